// The modem exchange driven against the simulated modem on a virtual clock: every chain command
// by command, the questions, the time-outs and the route distribution.
#include <gtest/gtest.h>

#include "bench.h"
#include "core/crc16.h"
#include "designer/routes.h"

namespace kelmor::exchangetest {
namespace {

using modemcfg::PendingOperation;
using platform::Answer;

// Runs the exchange engine against an in-process simulated modem on a virtual clock, through the
// Bench helper. Each test sets up the modem (its values, faults, reported type, routing support)
// or replaces replies through intercept and refuse, starts a receive or transmit, and lets Run()
// advance time until the chain ends. Assertions read what Bench recorded: commands with their send
// times, status lines with their mode, prompts, tagged events, and the result, together with the
// simulated modem's values and EEPROM. Parameterised suites cover short lists, security levels,
// type questions and modem faults, and RoutedBench adds a three-modem route tree for the routing
// chains.
const char* kNoRoutingText = "Routing NOT available in this modem version !!";

// Returns the index of the first level-'9' group, or groups.size() when there is none: levels 0,
// 0, 9, 9 give 2. The tests treat every group from there on as a factory parameter.
size_t FirstFactory(const modemcfg::Definition& d) {
    size_t i = 0;
    while (i < d.groups.size() && d.groups[i].level != '9') ++i;
    return i;
}

// --- receive ---

TEST(ReceiveTest, LevelZeroRunsTheChainAndStoresOnlyShownEntries) {
    Bench b;
    // What the modem holds: values of salt 3; the node holds salt 7.
    b.LoadModem(3);
    // Node and modem values are filled with different salts (7 and 3), so every stored value shows
    // where it came from.
    FillValues(b.node->parameters, b.definition, 7);
    const modemcfg::ParameterList before = b.node->parameters;
    // Cleared so that the check below proves the receive itself marks the network modified.
    b.net.modified = false;

    ASSERT_TRUE(b.exchange.StartReceive());
    EXPECT_EQ(b.caption, "Receiving values from modem Modem 1");
    b.Run();

    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ParamsRequest", "ProgOff"}));
    // The programming-mode command goes out one second after the port opened.
    ASSERT_FALSE(b.sent.empty());
    // sent[i].at is virtual time, so the gap is exactly the one-second wait announced in the first
    // status line.
    EXPECT_EQ(b.sent[0].at - b.openedAt, 1000);
    EXPECT_EQ(b.StatusTexts(), (Lines{"Opening port COM1.. Wait 1 second..", "Modem 1",
                                      "Set the modem to the programming mode",
                                      "Modem turned to remote state response",
                                      "Requesting parameters from the modem.",
                                      "Response from the modem.", "Set programming mode off",
                                      "Modem to normal state response", "Serial port closed"}));
    EXPECT_EQ(b.status.back().second, StatusMode::Final);
    EXPECT_EQ(b.result, ExchangeResult::Completed);
    EXPECT_FALSE(b.open);
    EXPECT_EQ(b.prompter.Count(), 0u);
    // The form is hidden while the exchange runs and shown again at the end.
    EXPECT_EQ(b.Events({"form:"}), (Lines{"form:hide", "form:show"}));
    // The byte log: every frame sent, and every reply with a good CRC.
    ASSERT_EQ(b.loggedSent.size(), b.sent.size());
    for (size_t i = 0; i < b.sent.size(); ++i) EXPECT_EQ(b.loggedSent[i], b.sent[i].frame);
    // Three replies were logged, one for each command in the chain.
    EXPECT_EQ(b.loggedReceived.size(), 3u);

    size_t firstFactory = FirstFactory(b.definition);
    int hiddenKept = 0;
    // Shown ordinary entries take the modem's values; hidden and factory entries keep what the
    // node held.
    for (size_t i = 0; i < before.size(); ++i) {
        const auto& entry = b.node->parameters[i];
        if (i < firstFactory && before[i].shown) {
            EXPECT_EQ(entry.value, b.modem->State().values[i]) << i;
        } else {
            EXPECT_EQ(entry.value, before[i].value) << i;  // hidden or factory: kept
            ++hiddenKept;
        }
    }
    // More entries were kept than there are factory entries, so at least one ordinary entry was
    // hidden and skipped.
    EXPECT_GT(hiddenKept, static_cast<int>(before.size() - firstFactory));  // some hidden ones
    EXPECT_EQ(b.net.currentNode, b.node);
    EXPECT_TRUE(b.net.modified);
    EXPECT_EQ(b.settings->baudRate, 19200);
    EXPECT_EQ(b.settings->parity, 'E');
    EXPECT_EQ(b.portNumber, 1);
}

TEST(ReceiveTest, LevelNineAlsoRequestsTheFactoryParametersAndShowsThem) {
    Bench b;
    b.LoadModem(5);
    // Level 9 adds FactoryParamsRequest after ParamsRequest.
    b.exchange.SetSecurityLevel('9');

    ASSERT_TRUE(b.exchange.StartReceive());
    b.Run();

    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ParamsRequest", "FactoryParamsRequest", "ProgOff"}));
    EXPECT_EQ(b.result, ExchangeResult::Completed);
    size_t firstFactory = FirstFactory(b.definition);
    ASSERT_LT(firstFactory, b.node->parameters.size());
    for (size_t i = firstFactory; i < b.node->parameters.size(); ++i) {
        // Received factory entries become shown and take level '9'.
        EXPECT_TRUE(b.node->parameters[i].shown) << i;
        EXPECT_EQ(b.node->parameters[i].value, b.modem->State().values[i]) << i;
        EXPECT_EQ(b.node->parameters[i].level, '9');
    }
}

// A list that does not cover the reply: an empty one, one made for an older definition of the
// type (fewer parameters, as a file loads them: shown), and one whose hidden entry is of
// another type than the modem's parameter there.
struct ShortListCase {
    std::string name;
    // How many entries the node's list keeps before the receive; 0 clears it.
    size_t entries;
    // When set, entry 1 is hidden and given a type other than the definition's.
    bool hiddenOfAnotherType;
};

class ReceiveIntoShortListTest : public ::testing::TestWithParam<ShortListCase> {};

TEST_P(ReceiveIntoShortListTest, StoresEveryValueWithItsTypeAndLevelAndATransmitWritesThemBack) {
    const ShortListCase& c = GetParam();
    Bench b;
    b.LoadModem(3);
    const size_t firstFactory = FirstFactory(b.definition);
    auto& list = b.node->parameters;
    // resize cuts the list to c.entries, and every remaining entry is made shown with "77", a
    // value the modem does not hold.
    list.resize(c.entries);
    for (auto& p : list) {
        p.shown = true;
        p.value = "77";
    }
    if (c.hiddenOfAnotherType) {
        list[1].shown = false;
        // Picks 'B' when the definition says 'S' and 'S' otherwise, so the type always differs.
        list[1].type = b.definition.groups[1].type == 'S' ? 'B' : 'S';
    }

    ASSERT_TRUE(b.exchange.StartReceive());
    b.Run();
    EXPECT_EQ(b.result, ExchangeResult::Completed);
    EXPECT_EQ(b.prompter.Count(), 0u);
    // The receive grew the list to at least every ordinary parameter and set each entry's type and
    // level from the definition.
    ASSERT_GE(list.size(), firstFactory);
    for (size_t i = 0; i < firstFactory; ++i) {
        EXPECT_EQ(list[i].type, b.definition.groups[i].type) << i;
        EXPECT_EQ(list[i].level, b.definition.groups[i].level) << i;
        EXPECT_EQ(list[i].value, b.modem->State().values[i]) << i;
    }

    // Sending the received values back leaves the modem exactly as it was.
    const std::vector<std::string> held = b.modem->State().eeprom;
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    EXPECT_EQ(b.result, ExchangeResult::Completed);
    // Sending the received list back must leave the EEPROM as it was, which fails if any value or
    // type was stored wrongly.
    EXPECT_EQ(b.modem->State().eeprom, held);
}

INSTANTIATE_TEST_SUITE_P(Lists, ReceiveIntoShortListTest,
                         ::testing::Values(ShortListCase{"Empty", 0, false},
                                           ShortListCase{"OlderDefinition", 3, false},
                                           ShortListCase{"HiddenOfAnotherType", 3, true}),
                         [](const auto& info) { return info.param.name; });

// --- transmit ---

struct TransmitCase {
    std::string type;
    // Security level for the transmit; '9' also sends the factory parameters.
    char level;
    // The commands expected, in order.
    Lines commands;
};

class SingleTransmitTest : public ::testing::TestWithParam<TransmitCase> {};

TEST_P(SingleTransmitTest, SendsTheChainAndTheModemSavesEveryValue) {
    const TransmitCase& c = GetParam();
    Bench b(c.type);
    FillValues(b.node->parameters, b.definition, 11);
    b.exchange.SetSecurityLevel(c.level);

    ASSERT_TRUE(b.exchange.StartTransmit());
    EXPECT_EQ(b.caption, "Transfering values to modem Modem 1");
    b.Run();

    EXPECT_EQ(b.Commands(), c.commands);
    EXPECT_EQ(b.result, ExchangeResult::Completed);
    EXPECT_EQ(b.prompter.Count(), 0u);
    EXPECT_EQ(b.StatusTexts().back(), "Serial port closed");
    const size_t firstFactory = FirstFactory(b.definition);
    for (size_t i = 0; i < b.node->parameters.size(); ++i) {
        // A factory entry is sent only at level 9; otherwise the modem keeps the simulator's
        // default for that type.
        bool sent = i < firstFactory || c.level == '9';
        const std::string expected =
            sent ? b.node->parameters[i].value : sim::DefaultValue(b.definition.groups[i].type);
        EXPECT_EQ(b.modem->State().eeprom[i], expected) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, SingleTransmitTest,
    ::testing::Values(
        TransmitCase{"KL450", '0', {"ProgOn", "ParamsSend", "ParamsSave", "ProgOff"}},
        TransmitCase{
            "KL450", '9', {"ProgOn", "FactoryParamsSend", "ParamsSend", "ParamsSave", "ProgOff"}}),
    [](const auto& info) { return std::string("Level") + info.param.level; });

TEST(TransmitTest, LevelNineWithoutFactoryParametersSendsParametersDirectly) {
    Bench b;
    // The same type without its factory parameters.
    auto& groups = b.definition.groups;
    // All factory groups are cut off, and the modem is rebuilt from the shortened definition so
    // both sides agree.
    groups.erase(groups.begin() + static_cast<long>(FirstFactory(b.definition)), groups.end());
    b.modem = std::make_unique<sim::ProgrammingModem>(b.definition, sim::ProgrammingConfig{});
    b.node->parameters = modemcfg::NewParameterList(groups, false);
    FillValues(b.node->parameters, b.definition, 2);
    b.exchange.SetSecurityLevel('9');
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    // There is nothing for FactoryParamsSend to send, so the chain goes straight to ParamsSend.
    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ParamsSend", "ParamsSave", "ProgOff"}));
    EXPECT_EQ(b.result, ExchangeResult::Completed);
}

TEST(TransmitTest, LevelNineToATypeOfOnlyFactoryParametersSavesThem) {
    Bench b;
    // The same type with its factory parameters only.
    auto& groups = b.definition.groups;
    // Only the factory groups are kept.
    groups.erase(groups.begin(), groups.begin() + static_cast<long>(FirstFactory(b.definition)));
    ASSERT_FALSE(groups.empty());
    b.modem = std::make_unique<sim::ProgrammingModem>(b.definition, sim::ProgrammingConfig{});
    b.node->parameters = modemcfg::NewParameterList(groups, false);
    FillValues(b.node->parameters, b.definition, 5);
    b.exchange.SetSecurityLevel('9');
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    // With no ordinary groups, FactoryParamsSend is followed by ParamsSave and ParamsSend never
    // goes out.
    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "FactoryParamsSend", "ParamsSave", "ProgOff"}));
    EXPECT_EQ(b.result, ExchangeResult::Completed);
    EXPECT_EQ(b.prompter.Count(), 0u);
    for (size_t i = 0; i < groups.size(); ++i)
        EXPECT_EQ(b.modem->State().eeprom[i], b.node->parameters[i].value) << i;
}

TEST(TransmitTest, RejectedParameterSendsProgOffBeforeTheFormShowsTheModemsValues) {
    Bench b;
    FillValues(b.node->parameters, b.definition, 1);
    // Entry 2 is a choice of six entries: index 9 is out of its range.
    ASSERT_EQ(b.definition.groups[2].type, 'R');
    b.node->parameters[2].value = "9";
    // The modem's own values for entries 1 and 2 are set so the marks below can show them.
    b.modem->State().values[1] = b.modem->State().eeprom[1] = "1";
    b.modem->State().values[2] = b.modem->State().eeprom[2] = "4";
    const std::vector<std::string> saved = b.modem->State().eeprom;

    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();

    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ParamsSend", "ProgOff"}));
    EXPECT_EQ(b.result, ExchangeResult::ParameterError);
    // The modem answers its own values of the first three parameters; all three are marked.
    Lines order = b.Events({"send:ProgOff", "mark:", "form:show", "prompt:"});
    // Mark numbers count from 1: "mark:3:R:4" is entry 2 with the modem's value "4".
    EXPECT_EQ(order, (Lines{"send:ProgOff", "mark:1:B:0", "mark:2:R:1", "mark:3:R:4", "form:show",
                            "prompt:" + std::string(modemcfg::kParameterErrorText)}));
    auto texts = b.StatusTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Parameter error"), texts.end());
    // Nothing reached the modem's EEPROM.
    EXPECT_EQ(b.modem->State().eeprom, saved);
    EXPECT_EQ(b.modem->State().values, saved);
}

TEST(TransmitTest, EmptyParameterListEndsWithAMessageInsteadOfAStall) {
    Bench b;
    b.node->parameters.clear();
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    // An empty list sends no ParamsSend: ProgOn is followed by ProgOff.
    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ProgOff"}));
    EXPECT_EQ(b.result, ExchangeResult::NothingToSend);
    EXPECT_EQ(b.prompter.Texts(), (Lines{modemcfg::kNothingToSendText}));
    // ProgOn goes out at 1000 ms, so the exchange ends soon after its reply, long before a
    // time-out would fire.
    EXPECT_LT(b.endedAt, 2000);
}

TEST(TransmitTest, FailedEepromSaveIsReported) {
    sim::ProgrammingConfig config;
    // The fault makes the modem report a failed save in its reply to ParamsSave.
    config.faults.push_back(*sim::ParseProgFault("ParamsSave:savefail"));
    Bench b("KL450", false, config);
    FillValues(b.node->parameters, b.definition, 4);
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ParamsSend", "ParamsSave", "ProgOff"}));
    EXPECT_EQ(b.prompter.Texts(), (Lines{modemcfg::kSaveErrorText}));
    EXPECT_EQ(b.result, ExchangeResult::SaveFailed);
}

// --- the programming-mode reply ---

struct TypeCase {
    // The "type/version" text the simulated modem reports in its programming-mode reply.
    std::string reported;  // type text the modem reports
    int version;
    std::optional<std::string> question;  // expected question, if any
    // Scripted answer, used only when the question comes.
    Answer answer;
    Lines commands;
    ExchangeResult result;
};

class TypeCheckTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TypeCheckTest, AsksOnlyWhenTypeOrVersionDiffers) {
    const TypeCase& c = GetParam();
    sim::ProgrammingConfig config;
    config.typeText = c.reported;
    config.version = c.version;
    Bench b("KL450", false, config);
    // The scripted answer is used only if the exchange asks.
    b.prompter.Script({c.answer});
    ASSERT_TRUE(b.exchange.StartReceive());
    b.Run();
    if (c.question) {
        ASSERT_EQ(b.prompter.Count(), 1u);
        EXPECT_EQ(b.prompter.Prompts()[0].text, *c.question);
        EXPECT_EQ(b.prompter.Prompts()[0].buttons, platform::Buttons::YesNo);
    } else {
        EXPECT_EQ(b.prompter.Count(), 0u);
    }
    EXPECT_EQ(b.Commands(), c.commands);
    EXPECT_EQ(b.result, c.result);
    EXPECT_FALSE(b.open);
}

const Lines kReceiveChain{"ProgOn", "ParamsRequest", "ProgOff"};

INSTANTIATE_TEST_SUITE_P(
    Cases, TypeCheckTest,
    ::testing::Values(
        // KL450 has "Version number" 5.
        TypeCase{"kl450/2.1", 5, std::nullopt, Answer::Yes, kReceiveChain,
                 ExchangeResult::Completed},
        TypeCase{"KL450", 6, std::string(modemcfg::kVersionQuestion), Answer::Yes, kReceiveChain,
                 ExchangeResult::Completed},
        TypeCase{"KL450",
                 6,
                 std::string(modemcfg::kVersionQuestion),
                 Answer::No,
                 {"ProgOn", "ProgOff"},
                 ExchangeResult::Declined},
        TypeCase{"KL160/1.0",
                 5,
                 "Smf-file type doesn't match.\r\nSelected KL450\r\nRadio modem software needs the "
                 "smf-file KL160\r\nIncorrect smf-file type may show wrong values.\r\nDo you want "
                 "to continue ?",
                 Answer::No,
                 {"ProgOn", "ProgOff"},
                 ExchangeResult::Declined}));

// --- time-outs and faults ---

TEST(FailureTest, SilenceAfterProgOnEndsTenSecondsAfterTheStart) {
    sim::ProgrammingConfig config;
    config.faults.push_back(*sim::ParseProgFault("ProgOn:silence:0:-1"));
    Bench b("KL450", false, config);
    ASSERT_TRUE(b.exchange.StartReceive());
    b.Run();
    // The clock starts at 0, so the exchange ends exactly ten seconds after the start.
    EXPECT_EQ(b.endedAt, 10000);
    EXPECT_EQ(b.result, ExchangeResult::NoResponse);
    EXPECT_EQ(b.prompter.Texts(), (Lines{modemcfg::kNoResponseText}));
    Lines texts = b.StatusTexts();
    Lines tail(texts.end() - 2, texts.end());
    EXPECT_EQ(tail, (Lines{"No response from the modem", "Port closed"}));
    // The cancel control was enabled once, at the end.
    EXPECT_EQ(b.Events({"cancel:"}), (Lines{"cancel:enabled"}));
    EXPECT_FALSE(b.open);
    // No timer is left scheduled once the exchange has ended.
    EXPECT_TRUE(b.due.empty());
    EXPECT_FALSE(b.exchange.Running());
}

TEST(FailureTest, StallAfterTheProgrammingModeReplyEndsTenSecondsAfterTheLastStatusLine) {
    sim::ProgrammingConfig config;
    config.faults.push_back(*sim::ParseProgFault("ProgOn:stall"));
    Bench b("KL450", false, config);
    FillValues(b.node->parameters, b.definition, 1);
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ParamsSend"}));
    // ProgOn at 1000, its reply at 1020: the last line ("Parameters send to modem") then.
    EXPECT_EQ(b.endedAt, 1020 + 10000);
    EXPECT_EQ(b.result, ExchangeResult::DataflowInterrupted);
    EXPECT_EQ(b.prompter.Texts(), (Lines{modemcfg::kDataflowText}));
    EXPECT_EQ(b.StatusTexts().back(), modemcfg::kDataflowStatus);
    EXPECT_EQ(b.status.back().second, StatusMode::Final);
    EXPECT_FALSE(b.open);
}

TEST(FailureTest, BadReplyCrcShowsBothNumbersAndTheWatchdogEndsTheExchange) {
    sim::ProgrammingConfig config;
    config.faults.push_back(*sim::ParseProgFault("ParamsRequest:corrupt"));
    Bench b("KL450", false, config);
    std::optional<Bytes> corrupted;
    b.intercept = [&](const Bytes& frame) -> std::optional<Bytes> {
        // Code 3 is taken to be ParamsRequest, as the commands checked below show. A second modem
        // gets ProgOn first so that it answers the frame as in programming mode. Flipping every
        // bit of the last byte then breaks the reply's CRC.
        if (frame[1] == 3) {
            sim::ProgrammingModem copy(b.definition, {});
            copy.Receive(modemcfg::BuildMessage(modemcfg::Command::ProgOn));
            Bytes good = copy.Receive(frame);
            corrupted = good;
            corrupted->back() ^= 0xFF;
            return corrupted;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(b.exchange.StartReceive());
    b.Run();
    ASSERT_TRUE(corrupted);
    auto check = modemcfg::CheckCrc(*corrupted);
    EXPECT_EQ(b.prompter.Texts(),
              (Lines{"CRC error in modem -> PC message" + std::to_string(check.computed) + " " +
                         std::to_string(check.received),
                     modemcfg::kDataflowText}));
    EXPECT_EQ(b.result, ExchangeResult::CrcError);
    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ParamsRequest"}));
    // Nothing of the damaged reply was stored.
    for (const auto& p : b.node->parameters) EXPECT_EQ(p.value, "");
}

struct FaultCase {
    // Fault option given to the simulated modem, in the form "Command:kind".
    std::string fault;
    Lines commands;
    Lines prompts;
    ExchangeResult result;
};

class ModemFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ModemFaultTest, EndsWithTheModemsComplaint) {
    const FaultCase& c = GetParam();
    sim::ProgrammingConfig config;
    config.faults.push_back(*sim::ParseProgFault(c.fault));
    Bench b("KL450", false, config);
    FillValues(b.node->parameters, b.definition, 1);
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    EXPECT_EQ(b.Commands(), c.commands);
    EXPECT_EQ(b.prompter.Texts(), c.prompts);
    EXPECT_EQ(b.result, c.result);
    EXPECT_FALSE(b.open);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ModemFaultTest,
    ::testing::Values(
        // The modem's CRC-error reply: no resend; the watchdog ends the exchange.
        FaultCase{"ParamsSend:crc",
                  {"ProgOn", "ParamsSend"},
                  {modemcfg::kCrcReplyText, modemcfg::kDataflowText},
                  ExchangeResult::CrcError},
        FaultCase{"ParamsSave:unknown",
                  {"ProgOn", "ParamsSend", "ParamsSave", "ProgOff"},
                  {modemcfg::kUnknownReplyText},
                  ExchangeResult::UnknownReply}));

TEST(ExchangeTest, SecondStartIsRefusedWhileOneRuns) {
    Bench b;
    FillValues(b.node->parameters, b.definition, 1);
    ASSERT_TRUE(b.exchange.StartReceive());
    // Each refused start raises its own kExchangeRunningText prompt, and the running chain goes on
    // unchanged.
    EXPECT_FALSE(b.exchange.StartTransmit());
    EXPECT_FALSE(b.exchange.StartReceive());
    EXPECT_EQ(b.prompter.Texts(),
              (Lines{modemcfg::kExchangeRunningText, modemcfg::kExchangeRunningText}));
    b.Run();
    EXPECT_EQ(b.Commands(), kReceiveChain);
    // Once it has ended a new one starts.
    EXPECT_TRUE(b.exchange.StartTransmit());
}

TEST(ExchangeTest, InvalidSerialSettingsAndPortNumbersAreReportedAndTheOldValuesKept) {
    Bench b;
    // "600,8,X,3" gives an invalid baud rate, parity and stop bit count and a valid 8 data bits;
    // each invalid one is reported with its value.
    b.node->portSettings = "600,8,X,3";
    // 17 is refused with kPortNumberText.
    b.exchange.SetPortNumber(17);
    ASSERT_TRUE(b.exchange.StartReceive());
    EXPECT_EQ(b.prompter.Texts(), (Lines{"Check serial port baudrate !!\r\n600 is invalid value",
                                         "Check serial port parity !!\r\nX is invalid value",
                                         "Check serial port stopbits !!\r\n3 is invalid value",
                                         modemcfg::kPortNumberText}));
    // The rejected baud rate is left unset while the valid 8 data bits are taken, and the port
    // number was never set.
    EXPECT_FALSE(b.settings->baudRate);
    EXPECT_EQ(b.settings->dataBits, 8);
    EXPECT_EQ(b.portNumber, 0);  // never set

    // A port left open keeps its number.
    Bench c;
    // A port that is already open makes the start stop with kClosePortFirstText, and the port
    // number is not changed.
    c.open = true;
    c.exchange.SetPortNumber(3);
    ASSERT_TRUE(c.exchange.StartReceive());
    EXPECT_EQ(c.prompter.Texts(), (Lines{modemcfg::kClosePortFirstText}));
    EXPECT_EQ(c.portNumber, 0);
}

TEST(ExchangeTest, BytesBeforeTheProgrammingModeCommandAreDiscarded) {
    Bench b;
    ASSERT_TRUE(b.exchange.StartReceive());
    // The exchange is not active until the programming-mode command has gone out.
    EXPECT_FALSE(b.exchange.ExchangeActive());
    // A stale reply still in the line when the port opens.
    b.exchange.OnReceived(modemcfg::MessageBuilder(0x83).Add('B', '0', "1").Finish());
    EXPECT_TRUE(b.exchange.ReceiveBuffer().empty());
    b.Run();
    EXPECT_EQ(b.Commands(), kReceiveChain);
    EXPECT_EQ(b.result, ExchangeResult::Completed);
}

TEST(ExchangeTest, RepeatedReplyDoesNotAdvanceTheChain) {
    Bench b;
    FillValues(b.node->parameters, b.definition, 1);
    b.intercept = [&](const Bytes& frame) -> std::optional<Bytes> {
        if (frame[1] != 2) return std::nullopt;
        // The ParamsSend reply arrives twice.
        Bytes ok = modemcfg::MessageBuilder(0x82).Finish();
        // Besides the reply returned here, a copy is queued 10 ms later; the copy must not move
        // the chain on a second time.
        b.inbound.push_back({b.clock.Now() + 10, ok});
        return ok;
    };
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ParamsSend", "ParamsSave", "ProgOff"}));
    EXPECT_EQ(b.result, ExchangeResult::Completed);
}

TEST(ExchangeTest, AModemThatNeverSettlesIsEndedByTheWatchdog) {
    struct Case {
        const char* name;
        std::function<std::optional<Bytes>(const Bytes&)> reply;
    };
    const std::vector<Case> cases = {
        // Answers ProgOff with "unknown": ProgOff is not sent again and again.
        {"unknown ProgOff",
         [](const Bytes& f) -> std::optional<Bytes> {
             // Answered with an "unknown" reply, ProgOff is not sent again and again.
             if (f[1] == 0) return modemcfg::MessageBuilder(0x93).Finish();
             return std::nullopt;
         }},
        // Answers every command after ProgOn with a fresh remote-state reply.
        {"restarting",
         [](const Bytes& f) -> std::optional<Bytes> {
             // Every command except code 1 gets a remote-state reply, so each answer sends the
             // chain back to its start.
             if (f[1] != 1) return modemcfg::MessageBuilder(0x88).Finish();
             return std::nullopt;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        FillValues(b.node->parameters, b.definition, 1);
        b.intercept = c.reply;
        ASSERT_TRUE(b.exchange.StartTransmit());
        b.Run();
        EXPECT_FALSE(b.exchange.Running());
        // Fewer than 10 frames shows the watchdog ended both loops early, with the dataflow status
        // and the port closed.
        EXPECT_LT(b.sent.size(), 10u);
        EXPECT_EQ(b.StatusTexts().back(), modemcfg::kDataflowStatus);
        EXPECT_FALSE(b.open);
    }
}

// --- routing transmit ---

// Master M (F0, 1); A (A1, 2) under M; B (B2, 4) under A; all of the bench's type.
struct RoutedBench : Bench {
    // The members are bound in order after the Bench base is built: m to the bench's own node,
    // then a and c as added nodes with system addresses 2 and 4.
    designer::TKuvio& m = *node;
    designer::TKuvio& a = AddNode("A", "A1", 2);
    designer::TKuvio& c = AddNode("B", "B2", 4);
    explicit RoutedBench(sim::ProgrammingConfig config = {}) : Bench("KL450", true, config) {
        m.name = "M";
        m.SetAddress("F0");
        a.routeParent = &m;
        c.routeParent = &a;
        // Each node's system address is also its FillValues salt, so the three nodes hold
        // different values.
        for (auto* n : {&m, &a, &c}) FillValues(n->parameters, definition, n->systemAddress);
        net.properties.accepted.networkId = "NET1";
        net.properties.accepted.protocol = 1;
    }
};

TEST(RoutingTransmitTest, MasterGetsEveryRouteLineThenRoutesSave) {
    sim::ProgrammingConfig config;
    // wantsOffsetLength adds OffsetLengthSend after ProtocolSend.
    config.wantsOffsetLength = true;
    RoutedBench b(config);
    b.net.activeNode = &b.m;
    b.m.routesChanged = true;
    // As just loaded from a file: nothing marks the routes for computation.
    b.net.routesDirty = false;
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    EXPECT_EQ(b.Commands(),
              (Lines{"ProgOn", "ParamsSend", "ProtocolSend", "OffsetLengthSend", "ParamsSave",
                     "RoutesSendFirst", "RoutesSend", "RoutesSave", "ProgOff"}));
    EXPECT_EQ(b.result, ExchangeResult::Completed);
    EXPECT_EQ(b.prompter.Count(), 0u);
    const sim::ModemState& s = b.modem->State();
    // Each route lists, by system address, the modems on the way from the master: A1 through 2,
    // and B2 through 2 and then 4.
    EXPECT_EQ(s.sourceRoutes, (std::vector<sim::SourceRoute>{{0xA1, {2}}, {0xB2, {2, 4}}}));
    EXPECT_EQ(s.networkId, "NET1");
    EXPECT_EQ(s.protocol, 1);
    EXPECT_EQ(s.routingType, 0);
    EXPECT_EQ(s.systemAddress, 1);
    // A completed route transmit clears routesChanged, and no operation is left pending.
    EXPECT_FALSE(b.m.routesChanged);
    auto texts = b.StatusTexts();
    for (const char* line :
         {"Send protocol info to modem", "Send source routeinfo to modem 0",
          "Send source routeinfo to modem 1", "Send source route saving command"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
    EXPECT_EQ(b.exchange.Pending(), PendingOperation::None);
}

TEST(RoutingTransmitTest, OtherModemUnderSourceRoutingGetsSourceRoutesRemove) {
    RoutedBench b;
    // The modem starts with a stale route, which the transmit to A must remove.
    b.modem->State().sourceRoutes = {{0x12, {3}}};
    b.net.activeNode = &b.a;
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ParamsSend", "ProtocolSend", "ParamsSave",
                                   "SourceRoutesRemove", "ProgOff"}));
    EXPECT_EQ(b.result, ExchangeResult::Completed);
    EXPECT_TRUE(b.modem->State().sourceRoutes.empty());
    EXPECT_EQ(b.modem->State().systemAddress, 2);
}

TEST(RoutingTransmitTest, VirtualRoutingSendsTheNodesTable) {
    RoutedBench b;
    // Routing type 1 switches the chain to virtual routes, sent from the node's own table.
    b.net.properties.controls.routingType = 1;
    b.net.activeNode = &b.a;
    b.a.routesChanged = true;
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    ASSERT_TRUE(b.a.HasVirtualRoutes());
    const auto& table = b.a.VirtualRoutes();
    ASSERT_FALSE(table.empty());
    Lines expected{"ProgOn", "ParamsSend", "ProtocolSend", "ParamsSave", "VirtualRoutesSendFirst"};
    // One VirtualRoutesSendFirst, then one VirtualRoutesSend for each further row: a table of 3
    // rows gives First and 2 Send.
    for (size_t i = 1; i < table.size(); ++i) expected.push_back("VirtualRoutesSend");
    expected.insert(expected.end(), {"RoutesSave", "ProgOff"});
    EXPECT_EQ(b.Commands(), expected);
    EXPECT_EQ(b.modem->State().virtualRoutes, table);
    EXPECT_EQ(b.modem->State().routingType, 1);
    EXPECT_FALSE(b.a.routesChanged);
    EXPECT_EQ(b.result, ExchangeResult::Completed);
}

TEST(RoutingTransmitTest, ARouteMessageThePortCannotTakeIsReportedByItsKind) {
    struct Case {
        const char* name;
        int routingType;
        // Compared with frame[1], the byte that holds a frame's command code.
        uint8_t refused;  // command code of the frame the port does not take
        const char* status;
        const char* text;
    };
    for (const Case& c :
         {Case{"protocol info", 0, 11, "Send protocol error", "Protocol error"},
          Case{"source route", 0, 13, "Send source route error", "Source route transmit error"},
          Case{"virtual route", 1, 14, "Send virtual route error",
               "Virtual route transmit error"}}) {
        SCOPED_TRACE(c.name);
        RoutedBench b;
        b.net.properties.controls.routingType = c.routingType;
        // Virtual routes are sent to A and the other two kinds to the master.
        b.net.activeNode = c.routingType ? &b.a : &b.m;
        // refuse makes the port not take frames with that code, so the exchange ends on the send
        // itself and reports the kind of route message.
        b.refuse = [&](const Bytes& frame) { return frame.size() > 1 && frame[1] == c.refused; };
        ASSERT_TRUE(b.exchange.StartTransmit());
        b.Run();
        EXPECT_EQ(b.prompter.Texts(), (Lines{c.text}));
        EXPECT_EQ(b.status.back(),
                  (std::pair<std::string, StatusMode>{c.status, StatusMode::Final}));
        EXPECT_FALSE(b.open);
        EXPECT_EQ(b.exchange.Pending(), PendingOperation::None);
    }
}

TEST(RoutingTransmitTest, RoutingNotAvailableEndsTheChainAndKeepsTheRoutesMarked) {
    sim::ProgrammingConfig config;
    config.routingAvailable = false;
    RoutedBench b(config);
    b.net.activeNode = &b.m;
    b.m.routesChanged = true;
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ParamsSend", "ProtocolSend", "ParamsSave",
                                   "RoutesSendFirst", "ProgOff"}));
    EXPECT_EQ(b.prompter.Texts(), (Lines{kNoRoutingText}));
    EXPECT_EQ(b.result, ExchangeResult::RoutingNotAvailable);
    // routesChanged stays set after the failure, so the routes are still marked for a later
    // transmit.
    EXPECT_TRUE(b.m.routesChanged);
    EXPECT_FALSE(b.open);
}

TEST(RoutingTransmitTest, RouteErrorStopsBeforeThePortOpens) {
    RoutedBench b;
    // c now shares A's address "A1", so route computation fails.
    b.c.SetAddress("A1");  // duplicate address
    b.net.activeNode = &b.m;
    // The start is refused with kDuplicateAddressText before the port opens, and nothing runs.
    EXPECT_FALSE(b.exchange.StartTransmit());
    EXPECT_EQ(b.prompter.Texts(), (Lines{designer::kDuplicateAddressText}));
    EXPECT_TRUE(b.log.empty() || b.Events({"open"}).empty());
    EXPECT_FALSE(b.exchange.Running());
}

TEST(RoutingTransmitTest, RemoteStateReplyDuringRoutesRestartsTheSequence) {
    RoutedBench b;
    b.net.activeNode = &b.m;
    int routeFrames = 0;
    b.intercept = [&](const Bytes& frame) -> std::optional<Bytes> {
        // The modem restarts after the second route line: it answers as a fresh remote state.
        if ((frame[1] == 13 || frame[1] == 4) && ++routeFrames == 2)
            return modemcfg::MessageBuilder(0x88).Finish();
        return std::nullopt;
    };
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    // After the remote-state reply the route sequence starts again at RoutesSendFirst. The modem
    // ends with 2 routes, not 4, so the resent lines replaced the first ones.
    EXPECT_EQ(b.Commands(),
              (Lines{"ProgOn", "ParamsSend", "ProtocolSend", "ParamsSave", "RoutesSendFirst",
                     "RoutesSend", "RoutesSendFirst", "RoutesSend", "RoutesSave", "ProgOff"}));
    EXPECT_EQ(b.result, ExchangeResult::Completed);
    EXPECT_EQ(b.modem->State().sourceRoutes.size(), 2u);
}

// --- port number setting ---

TEST(PortNumberTest, StoredInTheSettingsFileAndReadBack) {
    std::string ini = std::string(std::getenv("KELMOR_HOME")) + "/kelmor.ini";
    testing::FakePrompter prompter;
    // With nothing stored the port number reads as 1.
    EXPECT_EQ(modemcfg::ReadPortNumber(ini), 1);
    EXPECT_TRUE(modemcfg::StorePortNumber(ini, 7, prompter));
    EXPECT_EQ(modemcfg::ReadPortNumber(ini), 7);
    // A file in a folder that does not exist cannot be written: the store returns false and the
    // prompter gets the access-denied text.
    EXPECT_FALSE(modemcfg::StorePortNumber("/nonexistent/dir/kelmor.ini", 3, prompter));
    EXPECT_EQ(prompter.Texts(), (Lines{"Unable to write ini file. Access denied"}));
}

}  // namespace
}  // namespace kelmor::exchangetest
