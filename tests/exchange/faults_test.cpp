// Faults of the exchange around the user and the port: the node fixed at the start, replies
// the modem sends unasked, frames the port cannot take, events that arrive while a question is
// open, and stopping a running exchange.
#include <gtest/gtest.h>

#include "bench.h"

namespace kelmor::exchangetest {
namespace {

using platform::Answer;

// Master M (F0, 1) and A (A1, 2) under it.
struct TwoNodes : Bench {
    // m is the Bench's own node and a is added with system address 2; both are initialised before
    // the constructor body below runs, so that body can rename and readdress m and link a under
    // it.
    designer::TKuvio& m = *node;
    designer::TKuvio& a = AddNode("A", "A1", 2);
    TwoNodes() : Bench("KL450", true) {
        m.name = "M";
        m.SetAddress("F0");
        a.routeParent = &m;
        // Filling each list from its own node's system address gives M and A different values, so
        // the EEPROM check in the first test would catch A's parameters being sent in M's place.
        for (auto* n : {&m, &a}) FillValues(n->parameters, definition, n->systemAddress);
    }
};

TEST(FixedNodeTest, ClickingAnotherModemDuringATransmitChangesNothingOfWhatIsSent) {
    TwoNodes b;
    // The exchange starts with M as the active node; the intercept then switches the active node
    // to A partway through.
    b.net.activeNode = &b.m;
    b.intercept = [&](const Bytes& frame) -> std::optional<Bytes> {
        // This fires when an outgoing frame has 2 in byte 1, the same code QueueTest builds its
        // parameter frame with, so A becomes active while the transmit is already under way.
        if (frame[1] == 2) b.net.activeNode = &b.a;  // the user clicks A meanwhile
        return std::nullopt;
    };
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    // The full sequence still runs through the route commands and ProgOff, so switching nodes
    // neither stops nor reshapes the exchange.
    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ParamsSend", "ProtocolSend", "ParamsSave",
                                   "RoutesSendFirst", "RoutesSave", "ProgOff"}));
    EXPECT_EQ(b.result, ExchangeResult::Completed);
    // The master's own system address and the master's table, not A's.
    EXPECT_EQ(b.modem->State().systemAddress, 1);
    // The route table holds A's hex address A1 reached through system address 2, which is the
    // table built for M as master.
    EXPECT_EQ(b.modem->State().sourceRoutes, (std::vector<sim::SourceRoute>{{0xA1, {2}}}));
    for (size_t i = 0; i < b.m.parameters.size(); ++i) {
        // Comparison stops at the first level '9' parameter, so entries after it go unchecked;
        // QueueTest likewise leaves level '9' out of the parameter frame.
        if (b.m.parameters[i].level == '9') break;
        // Streaming i names the failing parameter index in the test output.
        EXPECT_EQ(b.modem->State().eeprom[i], b.m.parameters[i].value) << i;
    }
}

TEST(UnaskedReplyTest, ProgrammingModeRepliesNeverTakeThePlaceOfTheAwaitedOne) {
    struct Case {
        const char* name;
        bool transmit;
        // This is matched against byte 1 of each outgoing frame in the intercept below.
        uint8_t before;       // the command whose reply is preceded by an unasked one
        uint8_t unaskedCode;  // 0x81 or 0x88
        Lines commands;
    };
    const std::vector<Case> cases = {
        {"remote state before the save reply",
         true,
         6,
         0x88,
         {"ProgOn", "ParamsSend", "ParamsSave", "ProgOff"}},
        {"programming mode before the parameter reply",
         false,
         3,
         0x81,
         {"ProgOn", "ParamsRequest", "ProgOff"}},
        {"remote state before the parameter reply",
         false,
         3,
         0x88,
         {"ProgOn", "ParamsRequest", "ProgOff"}},
    };
    // Each case builds a fresh Bench, so queued input, clock and results never carry over from one
    // case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.LoadModem(4);
        FillValues(b.node->parameters, b.definition, 9);
        b.intercept = [&](const Bytes& frame) -> std::optional<Bytes> {
            // When the chosen command goes out, an unasked message is queued 5 ms after the
            // current clock time, so the exchange sees it while it waits for that command's reply.
            if (frame[1] == c.before) {
                Bytes unasked = modemcfg::MessageBuilder(c.unaskedCode)
                                    .Add('S', '0', "KL450/SIM")
                                    .Add('B', '0', "5")
                                    .Finish();
                b.inbound.push_back({b.clock.Now() + 5, unasked});
            }
            return std::nullopt;
        };
        ASSERT_TRUE(c.transmit ? b.exchange.StartTransmit() : b.exchange.StartReceive());
        b.Run();
        EXPECT_EQ(b.Commands(), c.commands);
        EXPECT_EQ(b.result, ExchangeResult::Completed);
        // No prompt is shown at all: the unasked message raises neither an error box nor a
        // question.
        EXPECT_EQ(b.prompter.Count(), 0u);
        // The last status line is the ordinary port-closed text, the same ending as an undisturbed
        // run.
        EXPECT_EQ(b.StatusTexts().back(), "Serial port closed");
    }
}

TEST(QueueTest, PortIsSizedForTheLargestFrameAndAFrameItCannotTakeEndsTheExchangeAtOnce) {
    Bench b;
    FillValues(b.node->parameters, b.definition, 2);
    std::vector<modemcfg::Field> fields;
    // This mirrors the fields the parameter frame carries, skipping level '9', so the frame's
    // exact byte size can be computed.
    for (const auto& p : b.node->parameters)
        if (p.level != '9') fields.push_back({p.type, p.level, p.value});
    const size_t paramsFrame = modemcfg::BuildMessage(2, fields).size();
    // Making the buffer one byte short means the largest frame can never be queued, however long
    // the test runs.
    b.transmitBuffer = paramsFrame - 1;  // a port that stays too small

    ASSERT_TRUE(b.exchange.StartTransmit());
    // The size requested for the port is checked right after start, before Run, so the space is
    // requested up front rather than frame by frame.
    EXPECT_GE(b.reserved, paramsFrame);
    b.Run();
    EXPECT_EQ(b.Commands(), (Lines{"ProgOn"}));
    EXPECT_EQ(b.result, ExchangeResult::QueueFailed);
    // Ended on the programming-mode reply, not by the watchdog ten seconds later.
    EXPECT_LT(b.endedAt - b.sent[0].at, 1000);
    EXPECT_FALSE(b.open);
    // No timers remain pending, so nothing can fire after the exchange has ended.
    EXPECT_TRUE(b.due.empty());
    EXPECT_EQ(b.prompter.Texts(), (Lines{modemcfg::kQueueFailedText}));
    EXPECT_EQ(b.status.back(), (std::pair<std::string, StatusMode>{modemcfg::kQueueFailedStatus,
                                                                   StatusMode::Final}));
}

TEST(QuestionTest, BytesAndTimersArrivingWhileTheTypeQuestionIsOpenDoNotReenterTheEngine) {
    sim::ProgrammingConfig config;
    config.version = 9;  // asks the version question
    Bench b("KL450", false, config);
    b.LoadModem(6);
    // The simulated modem's reply to a ProgOn frame is captured here so it can be fed in again
    // during the question.
    const Bytes repeated = b.modem->Receive(modemcfg::BuildMessage(modemcfg::Command::ProgOn));
    int questions = 0;
    // whileOpen runs while a prompt is on screen, standing in for events delivered during a modal
    // box.
    b.prompter.whileOpen = [&](const platform::Prompt&) {
        ++questions;
        EXPECT_TRUE(b.exchange.QuestionOpen());
        // The modem repeats its programming-mode reply and the watchdog fires while the user
        // reads the question.
        b.exchange.OnReceived(repeated);
        b.exchange.OnTimer(ExchangeTimer::Rsptmr);
        EXPECT_TRUE(b.exchange.Running());
        EXPECT_EQ(b.Commands(), (Lines{"ProgOn"}));
    };
    // Answering Yes lets the exchange go on to ParamsRequest.
    b.prompter.Script({Answer::Yes});
    ASSERT_TRUE(b.exchange.StartReceive());
    b.Run();
    // The repeated reply does not raise the question a second time.
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ParamsRequest", "ProgOff"}));
    EXPECT_EQ(b.result, ExchangeResult::Completed);
}

TEST(QuestionTest, AFormQuestionAnsweredAfterElevenSecondsHoldsTheExchangeUntilItCloses) {
    Bench b;
    b.LoadModem(4);
    b.formQuestion = "Conflict between modem data structure and KL450.smf file.";
    int boxes = 0;
    b.prompter.whileOpen = [&](const platform::Prompt& p) {
        // Only the form question takes part in this scenario; any other prompt returns without
        // doing anything.
        if (p.text != b.formQuestion) return;
        ++boxes;
        // The user reads for 11 s: the watchdog and the no-response timer expire meanwhile.
        b.clock.Advance(11000);
        b.exchange.OnTimer(ExchangeTimer::Rsptmr);
        b.exchange.OnTimer(ExchangeTimer::Tilasiirto);
        EXPECT_TRUE(b.open);
        EXPECT_TRUE(b.exchange.Running());
    };
    ASSERT_TRUE(b.exchange.StartReceive());
    b.Run();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ParamsRequest", "ProgOff"}));
    EXPECT_EQ(b.result, ExchangeResult::Completed);
    // The form question is the only prompt shown, so no no-response message was raised.
    EXPECT_EQ(b.prompter.Texts(), (Lines{b.formQuestion}));
    EXPECT_FALSE(b.open);
    // ProgOff reached the modem and took it out of programming mode.
    EXPECT_FALSE(b.modem->InProgrammingMode());
}

TEST(QuestionTest, ABoxShownOutsideTheEngineHoldsWhatArrivesUntilTheHostHandsItOver) {
    Bench b;
    b.LoadModem(4);
    ASSERT_TRUE(b.exchange.StartReceive());
    b.clock.Advance(modemcfg::kAlkutmrMs);
    // Erasing the pending Alkutmr before firing it by hand keeps Run from firing it a second time.
    b.due.erase(ExchangeTimer::Alkutmr);
    b.exchange.OnTimer(ExchangeTimer::Alkutmr);
    ASSERT_EQ(b.Commands(), (Lines{"ProgOn"}));
    // The modem's ProgOn reply sits queued and has not yet been delivered.
    ASSERT_EQ(b.inbound.size(), 1u);
    b.prompter.whileOpen = [&](const platform::Prompt&) {
        // The programming-mode reply and the no-response time-out come while the user reads.
        Bytes reply = b.inbound.front().second;
        b.inbound.clear();
        b.clock.Advance(11000);
        b.exchange.OnReceived(reply);
        b.exchange.OnTimer(ExchangeTimer::Tilasiirto);
    };
    // HostBox shows a box that does not come from the exchange; the reply and the Tilasiirto timer
    // fire inside it.
    b.HostBox("Not allowed hexadesimal value");
    b.prompter.whileOpen = nullptr;
    // The exchange reports that it held what arrived during the box and sent nothing in response.
    EXPECT_TRUE(b.heldAfterBox);
    EXPECT_EQ(b.Commands(), (Lines{"ProgOn"}));
    // HandleHeld processes the held input, after which Run drives the exchange to completion.
    b.exchange.HandleHeld();
    b.Run();
    EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ParamsRequest", "ProgOff"}));
    EXPECT_EQ(b.result, ExchangeResult::Completed);
    // The single prompt is the host box itself; the timeout produced no message.
    EXPECT_EQ(b.prompter.Count(), 1u);
}

TEST(PortTest, APortThatDoesNotOpenGivesItsOneMessageAndEndsTheExchange) {
    Bench b;
    FillValues(b.node->parameters, b.definition, 2);
    b.openFails = true;
    // Start still returns true; the failure is reported afterwards through result, the prompt and
    // the status line.
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    EXPECT_FALSE(b.exchange.Running());
    EXPECT_EQ(b.result, ExchangeResult::PortNotOpened);
    EXPECT_EQ(b.prompter.Texts(), (Lines{"Port COM1 doesn't exist or is already in use"}));
    // Nothing was sent and no timer is pending, so the exchange ended before any frame went out.
    EXPECT_TRUE(b.sent.empty());
    EXPECT_TRUE(b.due.empty());
    EXPECT_EQ(b.status.back(), (std::pair<std::string, StatusMode>{modemcfg::kPortNotOpenStatus,
                                                                   StatusMode::Final}));
    // The only cancel event recorded is cancel:enabled.
    EXPECT_EQ(b.Events({"cancel:"}), (Lines{"cancel:enabled"}));
}

TEST(QuestionTest, AStalledModemStillEndsWhenAMessageWasOpenDuringTheWatchdog) {
    // The modem never answers ProgOff after a failed save; the watchdog expires while the
    // save-error message is open and must still end the exchange once it closes.
    sim::ProgrammingConfig config;
    // ParamsSave is given a SaveFails fault and ProgOff a Silence fault.
    config.faults = {
        {static_cast<int>(modemcfg::Command::ParamsSave), sim::ProgFaultKind::SaveFails, 0, 1},
        {static_cast<int>(modemcfg::Command::ProgOff), sim::ProgFaultKind::Silence, 0, -1}};
    Bench b("KL450", false, config);
    FillValues(b.node->parameters, b.definition, 3);
    b.prompter.whileOpen = [&](const platform::Prompt& p) {
        // Rsptmr fires only while the save-error message is open.
        if (p.text == modemcfg::kSaveErrorText) b.exchange.OnTimer(ExchangeTimer::Rsptmr);
    };
    ASSERT_TRUE(b.exchange.StartTransmit());
    b.Run();
    EXPECT_FALSE(b.exchange.Running());
    // The final status is the dataflow text, not a completion line.
    EXPECT_EQ(b.StatusTexts().back(), modemcfg::kDataflowStatus);
    EXPECT_FALSE(b.open);
}

TEST(AbortTest, StopsTimersClosesThePortAndWritesTheFinalLine) {
    struct Case {
        const char* name;
        bool duringQuestion;
    };
    // Each case aborts at a different point: straight after start, or from inside the version
    // question.
    for (const Case& c : {Case{"while opening", false}, Case{"while the question is open", true}}) {
        SCOPED_TRACE(c.name);
        sim::ProgrammingConfig config;
        config.version = 9;
        Bench b("KL450", false, config);
        if (c.duringQuestion) {
            // The abort is called from within the prompt callback, while the question is still
            // open.
            b.prompter.whileOpen = [&](const platform::Prompt&) { b.exchange.Abort(); };
            b.prompter.Script({Answer::Yes});
        }
        ASSERT_TRUE(b.exchange.StartReceive());
        // This abort comes before Run, so no frame has been sent yet.
        if (!c.duringQuestion) b.exchange.Abort();
        b.Run();
        EXPECT_FALSE(b.exchange.Running());
        EXPECT_EQ(b.result, ExchangeResult::Aborted);
        EXPECT_FALSE(b.open);
        EXPECT_TRUE(b.due.empty());
        EXPECT_EQ(b.status.back(), (std::pair<std::string, StatusMode>{modemcfg::kAbortedStatus,
                                                                       StatusMode::Final}));
        // The question comes after the ProgOn reply, so ProgOn has already been sent in that case.
        EXPECT_EQ(b.Commands(), c.duringQuestion ? Lines{"ProgOn"} : Lines{});
        // Nothing more reaches the modem afterwards.
        b.exchange.OnTimer(ExchangeTimer::Alkutmr);
        EXPECT_EQ(b.Commands().size(), c.duringQuestion ? 1u : 0u);
    }
}

}  // namespace
}  // namespace kelmor::exchangetest

namespace kelmor::exchangetest {
namespace {

TEST(LateReplyTest, ALateReplyWithinTheTimeOutsStillCompletesAndOneAfterThemIsIgnored) {
    {
        Bench b;
        b.LoadModem(2);
        // Every reply arrives 8000 ms late, still inside the ten-second limit.
        b.replyDelayMs = 8000;  // every reply just inside the ten seconds
        ASSERT_TRUE(b.exchange.StartReceive());
        b.Run();
        EXPECT_EQ(b.result, ExchangeResult::Completed);
        EXPECT_EQ(b.Commands(), (Lines{"ProgOn", "ParamsRequest", "ProgOff"}));
    }
    {
        Bench b;
        // With a 12000 ms delay, the no-response timeout ends the exchange before the reply
        // arrives.
        b.replyDelayMs = 12000;  // the programming-mode reply comes after the no-response end
        ASSERT_TRUE(b.exchange.StartReceive());
        b.Run();
        EXPECT_EQ(b.result, ExchangeResult::NoResponse);
        // The port is closed, so nothing reaches the engine; were it fed anyway, it is ignored.
        b.exchange.OnReceived(b.modem->Receive(modemcfg::BuildMessage(modemcfg::Command::ProgOn)));
        EXPECT_FALSE(b.exchange.Running());
        EXPECT_EQ(b.Commands(), (Lines{"ProgOn"}));
        // The no-response message is the only prompt shown; the late reply adds no prompt.
        EXPECT_EQ(b.prompter.Texts(), (Lines{modemcfg::kNoResponseText}));
    }
}

}  // namespace
}  // namespace kelmor::exchangetest
