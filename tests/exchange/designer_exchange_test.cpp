// The designer window hosting the modem exchange, offscreen, against kelmor-modem-sim on a
// pseudo-terminal in real time: receive into a new node through the properties form, edit,
// transmit and receive again; routes to the master and to another modem; a rejected parameter;
// no response; commands refused while a transfer runs; closing the window mid-transfer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "designer/ui/designerexchange.h"
#include "designer/ui/piirtopohja.h"
#include "designer/projectfile.h"
#include "designer/ui/prjominaisuus.h"
#include "fakeshellservices.h"
#include "modemcfg/definition.h"
#include "platform/inifile.h"
#include "platform/programdir.h"

namespace kelmor::designer::ui {
namespace {

using modemcfg::ExchangeResult;
using Lines = std::vector<std::string>;

// Drives the designer window, shown offscreen, against a modem simulator that runs as a child
// process on a pseudo-terminal, in real time. Simulator starts that child, puts the device path it
// prints into KELMOR_COM1, and reads back the JSON state file the child keeps.
// DesignerExchangeTest copies the definition into the program folder, opens the window and reaches
// its DesignerExchange. A test that talks to the modem builds a Simulator first, so KELMOR_COM1
// names the device when the exchange opens the port. It then starts a receive or transmit and
// waits on the engine's Running flag before checking the node, the form, the status lines and the
// simulator's saved values.
const std::string kDefinitions = KELMOR_SOURCE_DIR "/resources/definitions";

// kelmor-modem-sim as a child process; its first output line is the pty's device path.
struct Simulator {
    // Stays -1 when pipe() or fork() fails, and the destructor only signals a positive pid, so a
    // failed start sends no signal.
    pid_t pid = -1;
    // The child's first output line with trailing CR and LF removed. It stays empty when the pipe
    // fails or the child prints nothing, which tests catch with ASSERT_FALSE(sim.device.empty()).
    std::string device;
    // Path handed to the simulator with --state. It is removed before the start so State() never
    // reads a file left by an earlier test.
    std::string state;

    // extra is appended after the fixed arguments, for example a --prog-fault option that makes
    // the simulated modem misbehave.
    explicit Simulator(std::vector<std::string> extra = {}) {
        state = platform::ProgramDir() + "/modem.json";
        std::filesystem::remove(state);
        // argv[0] is both the program execv runs and the name the child sees as its first
        // argument.
        std::vector<std::string> argv = {KELMOR_SIM_PATH, "--smf",   "KL160", "--definitions",
                                         kDefinitions,    "--state", state};
        argv.insert(argv.end(), extra.begin(), extra.end());
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        // In the child, stdout is pointed at the pipe's write end so the parent can read the
        // device line. Both original pipe descriptors are then closed, since stdout now holds the
        // write side.
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> args;
            // execv takes non-const char pointers; each points into a string in argv, which lives
            // until the child's image is replaced or it exits.
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            // Reached only if execv fails. _exit ends the child without running exit handlers or
            // flushing stdio buffers copied from the test process.
            _exit(127);
        }
        // The parent drops its write end so that fgets sees end-of-file if the child exits without
        // printing, instead of blocking forever.
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        char line[512] = {};
        // Blocks until the simulator prints its first line. A line longer than 511 characters
        // would be cut short.
        if (out && fgets(line, sizeof line, out)) device = line;
        // Strips any mix of trailing newline and carriage return, so "/dev/pts/3\r\n" becomes
        // "/dev/pts/3".
        while (!device.empty() && (device.back() == '\n' || device.back() == '\r'))
            device.pop_back();
        // The rest of its output is not read; the pipe stays open until it ends.
        setenv("KELMOR_COM1", device.c_str(), 1);
    }
    // Sends SIGTERM and reaps the child with waitpid, so it is gone before the next test starts
    // another one. Removing KELMOR_COM1 keeps later tests that run without a simulator from
    // finding a stale device.
    ~Simulator() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        unsetenv("KELMOR_COM1");
    }
    // Parses with exceptions off. A missing or half-written file then gives a discarded value
    // instead of a throw, which the first test guards with is_object().
    nlohmann::json State() const {
        std::string text;
        platform::ReadFileBytes(state, text);
        return nlohmann::json::parse(text, nullptr, false);
    }
};

// Each test gets a fresh window, a fake shell that records prompts and status lines, and the KL160
// definition read from the program folder.
class DesignerExchangeTest : public ::testing::Test {
  protected:
    // Removing the settings file makes stored choices such as the port number start from their
    // defaults. The definition is copied into the program folder because both ReadDefinition and
    // the window read it there, and one test alters that copy.
    void SetUp() override {
        std::filesystem::remove(platform::SettingsPath());
        std::filesystem::copy_file(kDefinitions + "/KL160.smf",
                                   platform::ProgramDir() + "/KL160.smf",
                                   std::filesystem::copy_options::overwrite_existing);
        def = modemcfg::ReadDefinition(platform::ProgramDir(), "KL160.smf");
        ASSERT_TRUE(def.Ok());
    }
    // single is passed to the window as its single-modem mode. WA_DeleteOnClose is turned off
    // because the unique_ptr owns the window: if Qt deleted it on close(), the pointer would be
    // deleted a second time.
    void Open(bool single) {
        window = std::make_unique<Tpiirtopohja>(shell, single);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->resize(900, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Events queued while the window was shown are handled first. Any project-properties
        // dialog that came up is then cancelled and its prompts cleared, so each test starts with
        // no dialog open and an empty prompt record.
        QApplication::processEvents();
        QApplication::processEvents();
        if (auto* d = window->findChild<Tprj_ominaisuus*>(); d && d->isVisible())
            d->CancelBtnClick();
        shell.prompter.Clear();
        // Exchange() returns a base reference; the tests need DesignerExchange's Form, Engine and
        // PortOpen accessors, and a failed cast stops the test.
        exchange = dynamic_cast<DesignerExchange*>(&window->Exchange());
        ASSERT_NE(exchange, nullptr);
    }
    void TearDown() override {
        if (window) {
            if (exchange) exchange->Forget(nullptr);  // no accept of a new node on close
            // Clearing modified leaves close() no unsaved changes to handle.
            window->Net().modified = false;
            window->close();
        }
    }
    // Creates a node at (x, 60) with one value per parameter, chosen by type: 'S' gets the name,
    // 'H' "12AB", 'R' and 'M' "1", and any other type x % 200 + i, so x = 100 gives "103" for
    // entry 3. Clearing isNew makes the exchange treat it as an existing node rather than one it
    // must accept first.
    TKuvio& AddNode(const std::string& name, const std::string& address, int x) {
        TKuvio& n = window->Net().NewNode(Kind::Plain, "KL160", x, 60);
        n.name = name;
        n.SetAddress(address);
        // The second argument is true only when the window is not in single-modem mode.
        n.parameters = modemcfg::NewParameterList(def.groups, !window->SingleMode());
        for (size_t i = 0; i < def.groups.size(); ++i) {
            const auto& g = def.groups[i];
            n.parameters[i].value = g.type == 'S'   ? name
                                    : g.type == 'H' ? "12AB"
                                    : g.type == 'R' ? "1"
                                    : g.type == 'M' ? "1"
                                                    : std::to_string(x % 200 + i);
        }
        n.isNew = false;
        return n;
    }
    // qWaitFor keeps the Qt event loop running while it polls, so serial I/O and timers go on. A
    // false return after ms (20 s by default) means the exchange never ended.
    bool WaitEnded(int ms = 20000) {
        return QTest::qWaitFor([&] { return !exchange->Engine().Running(); }, ms);
    }
    // The value the simulator saved for parameter i, as a string.
    static std::string Saved(const nlohmann::json& state, size_t i) {
        return state["parameters"][i]["saved"].get<std::string>();
    }

    // Records every prompt and status line; its prompter can be scripted with answers or given an
    // onAsk hook.
    testing::FakeShellServices shell;
    // Owned here; WA_DeleteOnClose is off, so closing the window does not free it.
    std::unique_ptr<Tpiirtopohja> window;
    DesignerExchange* exchange = nullptr;
    modemcfg::Definition def;
};

TEST_F(DesignerExchangeTest, ReceiveIntoANewNodeEditTransmitAndReceiveAgain) {
    Simulator sim;
    ASSERT_FALSE(sim.device.empty());
    Open(true);
    // A node created straight in the net is still new, so the form must accept it before a receive
    // can fill it.
    TKuvio& node = window->Net().NewNode(Kind::Plain, "KL160", 100, 100);
    ASSERT_TRUE(node.isNew);
    window->Exchange().OpenProperties(node);
    auto& form = exchange->Form();
    ASSERT_TRUE(form.isVisible());

    // Receive from the form: the new node is accepted first, then filled by the modem.
    QTest::mouseClick(form.findChild<QPushButton*>("receivebtn"), Qt::LeftButton);
    // The form's "pois" button is disabled while a transfer runs and enabled again when it ends.
    EXPECT_FALSE(form.findChild<QPushButton*>("pois")->isEnabled());
    EXPECT_TRUE(exchange->PortOpen());
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(exchange->LastResult(), ExchangeResult::Completed)
        << ::testing::PrintToString(shell.prompter.Texts());
    EXPECT_FALSE(exchange->PortOpen());
    nlohmann::json state = sim.State();
    ASSERT_TRUE(state.is_object());
    ASSERT_EQ(node.parameters.size(), def.groups.size());
    // Level-'9' entries are factory parameters, which a level-0 receive does not request. Only
    // shown entries are compared, because hidden ones keep the node's own values.
    for (size_t i = 0; i < def.groups.size(); ++i) {
        if (def.groups[i].level == '9') continue;
        if (node.parameters[i].shown) {
            EXPECT_EQ(node.parameters[i].value, Saved(state, i)) << def.groups[i].key;
        }
    }
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.findChild<QPushButton*>("pois")->isEnabled());
    EXPECT_EQ(shell.status.caption, "Receiving values from modem " + node.name);
    EXPECT_EQ(shell.status.lines.back(), "Serial port closed");

    // Change the radio channel in the form and transmit.
    auto* channel = qobject_cast<QSpinBox*>(form.EditorAt(0));
    ASSERT_NE(channel, nullptr);
    // Choosing 43 when the received value is already 42 guarantees the transmit sends a value the
    // modem does not yet hold.
    const int changed = channel->value() == 42 ? 43 : 42;
    channel->setValue(changed);
    QTest::mouseClick(form.findChild<QPushButton*>("transmitbtn"), Qt::LeftButton);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(exchange->LastResult(), ExchangeResult::Completed);
    EXPECT_EQ(Saved(sim.State(), 0), std::to_string(changed));
    EXPECT_EQ(shell.status.caption, "Transfering values to modem " + node.name);

    // And back again.
    node.parameters[0].value = "1";
    window->Exchange().ReceiveValues(node);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(node.parameters[0].value, std::to_string(changed));
    EXPECT_EQ(qobject_cast<QSpinBox*>(form.EditorAt(0))->value(), changed);
    // No prompt was raised over all three exchanges; on failure the first text is printed.
    EXPECT_TRUE(shell.prompter.Texts().empty()) << shell.prompter.Texts()[0];
}

TEST_F(DesignerExchangeTest, AFileOfAnOlderDefinitionReceivesAndSavesWhatTheModemHolds) {
    Simulator sim;
    ASSERT_FALSE(sim.device.empty());
    Open(true);
    // A single-modem file made for an older definition: the first three parameters only.
    const std::string path = platform::ProgramDir() + "/older.ssf";
    {
        testing::FakePrompter quiet;
        Network older(quiet);
        older.singleModemMode = true;
        TKuvio& n = older.NewNode(Kind::Plain, "KL160", 10, 10);
        for (size_t i = 0; i < 3; ++i)
            n.parameters.push_back({def.groups[i].type, def.groups[i].level, true, "1"});
        ASSERT_TRUE(SaveNetwork(older, path));
    }
    // Loading the file builds the window's node from the three saved entries.
    window->OpenRecent(path);
    ASSERT_EQ(window->Net().nodes.size(), 1u);
    TKuvio& node = *window->Net().nodes.front();
    ASSERT_EQ(node.parameters.size(), 3u);
    shell.prompter.Clear();

    window->Exchange().ReceiveValues(node);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(exchange->LastResult(), ExchangeResult::Completed)
        << ::testing::PrintToString(shell.prompter.Texts());
    EXPECT_TRUE(shell.prompter.Texts().empty()) << shell.prompter.Texts()[0];
    // Saving after the receive is what must carry the modem's values and the definition's types
    // and levels into the file.
    ASSERT_TRUE(SaveNetwork(window->Net(), path));

    // What the file holds now is what the modem holds, with the definition's types and levels.
    testing::FakePrompter quiet;
    Network back(quiet);
    back.singleModemMode = true;
    ASSERT_TRUE(LoadNetwork(back, path));
    ASSERT_EQ(back.nodes.size(), 1u);
    const auto& saved = back.nodes.front()->parameters;
    const nlohmann::json state = sim.State();
    size_t ordinary = 0;
    while (ordinary < def.groups.size() && def.groups[ordinary].level != '9') ++ordinary;
    // The receive grew the three-entry list to at least every ordinary parameter.
    ASSERT_GE(saved.size(), ordinary);
    for (size_t i = 0; i < ordinary; ++i) {
        EXPECT_EQ(saved[i].type, def.groups[i].type) << def.groups[i].key;
        EXPECT_EQ(saved[i].level, def.groups[i].level) << def.groups[i].key;
        EXPECT_EQ(saved[i].value, Saved(state, i)) << def.groups[i].key;
    }
}

TEST_F(DesignerExchangeTest, AFormMessageReadForElevenSecondsHoldsTheReceive) {
    Simulator sim;
    ASSERT_FALSE(sim.device.empty());
    // The program folder's copy of the definition has a wrong integrity number: the form
    // shows its message when it is built at the end of the receive.
    std::string text;
    ASSERT_TRUE(platform::ReadFileBytes(platform::ProgramDir() + "/KL160.smf", text));
    // "Number=" is 7 characters long, so the "1" goes in front of the stored number and changes
    // it: "Number=25" would become "Number=125".
    const size_t at = text.find("Number=");
    ASSERT_NE(at, std::string::npos);
    text.insert(at + 7, "1");
    ASSERT_TRUE(platform::WriteFileAtomic(platform::ProgramDir() + "/KL160.smf", text));
    Open(true);
    TKuvio& node = AddNode("Single", "01", 100);
    shell.prompter.Clear();
    int held = 0;
    // Acts only on the corrupted-file message, and only while the engine runs. Firing both timers
    // by hand stands in for the time the user spends reading. The port must still be open
    // afterwards, because the open message box holds the exchange.
    shell.prompter.onAsk = [&](const platform::Prompt& p) {
        if (p.text.rfind("Ini file", 0) != 0 || !exchange->Engine().Running()) return;
        ++held;
        // The user reads for 11 s: the watchdog and the no-response timer expire meanwhile,
        // and the event loop runs.
        exchange->Engine().OnTimer(modemcfg::ExchangeTimer::Rsptmr);
        exchange->Engine().OnTimer(modemcfg::ExchangeTimer::Tilasiirto);
        QTest::qWait(200);
        EXPECT_TRUE(exchange->PortOpen());
    };
    window->Exchange().ReceiveValues(node);
    ASSERT_TRUE(WaitEnded());
    shell.prompter.onAsk = nullptr;
    // The message came once, so the hook ran its check exactly once.
    EXPECT_EQ(held, 1);
    EXPECT_EQ(exchange->LastResult(), ExchangeResult::Completed);
    // The timers fired during the message raised no no-response or dataflow prompt of their own.
    ASSERT_EQ(shell.prompter.Count(), 1u) << ::testing::PrintToString(shell.prompter.Texts());
    EXPECT_EQ(shell.prompter.Texts()[0].rfind("Ini file KL160.smf has been corrupted", 0), 0u);
    // The modem was put back to its normal state.
    const auto& lines = shell.status.lines;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Modem to normal state response"),
              lines.end());
    EXPECT_FALSE(exchange->PortOpen());
}

TEST_F(DesignerExchangeTest, APortThatDoesNotOpenGivesOneMessage) {
    // The device named does not exist, so opening the port fails before any frame is sent.
    setenv("KELMOR_COM1", (platform::ProgramDir() + "/no-such-device").c_str(), 1);
    Open(true);
    TKuvio& node = AddNode("Single", "01", 100);
    shell.prompter.Clear();
    window->Exchange().TransmitValues(node);
    ASSERT_TRUE(WaitEnded());
    unsetenv("KELMOR_COM1");
    EXPECT_EQ(exchange->LastResult(), ExchangeResult::PortNotOpened);
    ASSERT_EQ(shell.prompter.Count(), 1u) << ::testing::PrintToString(shell.prompter.Texts());
    EXPECT_NE(shell.prompter.Texts()[0].find("COM1"), std::string::npos);
    EXPECT_EQ(shell.status.lines.back(), modemcfg::kPortNotOpenStatus);
    EXPECT_FALSE(exchange->PortOpen());
    // After the failure the form's "pois" button is enabled again, as at the end of a normal
    // exchange.
    EXPECT_TRUE(exchange->Form().findChild<QPushButton*>("pois")->isEnabled());
    // The exchange's time-outs are the modem's, to the millisecond.
    for (auto t : {modemcfg::ExchangeTimer::Alkutmr, modemcfg::ExchangeTimer::Tilasiirto,
                   modemcfg::ExchangeTimer::Rsptmr})
        EXPECT_EQ(exchange->Timer(t).timerType(), Qt::PreciseTimer);
}

TEST_F(DesignerExchangeTest, RoutingTransmitToTheMasterAndToAnotherModem) {
    Simulator sim;
    // false opens the window in network mode, where routes between nodes are sent.
    Open(false);
    Network& net = window->Net();
    TKuvio& m = AddNode("M", "F0", 100);
    TKuvio& a = AddNode("A", "A1", 200);
    TKuvio& b = AddNode("B", "B2", 300);
    net.SetMaster(&m);
    a.routeParent = &m;
    b.routeParent = &a;
    // routesDirty makes the exchange compute the routes from the routeParent links before sending.
    net.routesDirty = true;

    window->Exchange().TransmitValues(m);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(exchange->LastResult(), ExchangeResult::Completed)
        << ::testing::PrintToString(shell.prompter.Texts());
    nlohmann::json state = sim.State();
    EXPECT_EQ(state["protocol"]["systemAddress"], m.systemAddress);
    // The master gets one source route for A and one for B. B's route carries its address padded
    // to eight hex digits, "000000B2", and its path lists the system addresses of A and then B.
    EXPECT_EQ(state["sourceRoutes"].size(), 2u);
    EXPECT_EQ(state["sourceRoutes"][1]["address"], "000000B2");
    EXPECT_EQ(state["sourceRoutes"][1]["path"],
              nlohmann::json::array({a.systemAddress, b.systemAddress}));

    // The same simulator still holds the master's two routes. A transmit to A, which is not the
    // master, must remove them, so the route list ends up empty.
    window->Exchange().TransmitValues(a);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(exchange->LastResult(), ExchangeResult::Completed);
    state = sim.State();
    EXPECT_EQ(state["protocol"]["systemAddress"], a.systemAddress);
    EXPECT_TRUE(state["sourceRoutes"].empty());
}

TEST_F(DesignerExchangeTest, OtherNodeClickedAndDeleteRefusedDuringATransmit) {
    Simulator sim;
    Open(false);
    Network& net = window->Net();
    TKuvio& m = AddNode("M", "F0", 100);
    TKuvio& a = AddNode("A", "A1", 200);
    net.SetMaster(&m);
    a.routeParent = &m;
    net.routesDirty = true;

    window->Exchange().TransmitValues(m);
    // TransmitValues returns while the exchange goes on in the event loop, so the engine is
    // already running here.
    ASSERT_TRUE(exchange->Engine().Running());
    // While the port is open the exchange commands are off.
    EXPECT_FALSE(window->Action("Lhetarvot1")->isEnabled());
    EXPECT_FALSE(window->Action("Haearvot1")->isEnabled());
    // The user clicks A, then tries to delete the master and to start a new project.
    window->Editor().Select(&a);
    EXPECT_EQ(net.activeNode, &a);
    window->Editor().DeleteWithQuestion(&m);
    window->NewClick();
    EXPECT_EQ(net.IndexOf(&m), 0);
    EXPECT_EQ(shell.prompter.Texts().front(), kExchangeRunsText);

    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(exchange->LastResult(), ExchangeResult::Completed);
    // Lets queued events run so the exchange actions are enabled again after the end.
    QApplication::processEvents();
    EXPECT_TRUE(window->Action("Lhetarvot1")->isEnabled());
    nlohmann::json state = sim.State();
    EXPECT_EQ(state["protocol"]["systemAddress"], m.systemAddress);
    // Parameter 9's value reached the simulator, and the master holds one source route, the one
    // for A.
    EXPECT_EQ(Saved(state, 9), m.parameters[9].value);
    EXPECT_EQ(state["sourceRoutes"].size(), 1u);
}

TEST_F(DesignerExchangeTest, RejectedParameterTurnsItsEditorRed) {
    Simulator sim;
    Open(true);
    TKuvio& node = AddNode("Single", "01", 100);
    // Entry 1 is a choice of three: index 7 is no valid value for the modem.
    ASSERT_EQ(def.groups[1].type, 'R');
    // "7" lies outside that three-way choice, so the modem rejects the transmit.
    node.parameters[1].value = "7";
    window->Exchange().TransmitValues(node);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(exchange->LastResult(), ExchangeResult::ParameterError);
    EXPECT_EQ(shell.prompter.Texts(), (Lines{modemcfg::kParameterErrorText}));
    auto& form = exchange->Form();
    EXPECT_TRUE(form.isVisible());
    // The form marks the rejected entry's editor with a "marked" property and red text.
    EXPECT_TRUE(form.EditorAt(1)->property("marked").toBool());
    EXPECT_EQ(form.EditorAt(1)->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_FALSE(exchange->PortOpen());
}

TEST_F(DesignerExchangeTest, NoResponseClosesThePortWithTheMessage) {
    // The fault makes the simulated modem stay silent after the programming-mode command.
    Simulator sim({"--prog-fault", "ProgOn:silence:0:-1"});
    Open(true);
    TKuvio& node = AddNode("Single", "01", 100);
    window->Exchange().ReceiveValues(node);
    // A no-response end comes ten seconds after the start, which fits inside this 15 s wait.
    ASSERT_TRUE(WaitEnded(15000));
    EXPECT_EQ(exchange->LastResult(), ExchangeResult::NoResponse);
    EXPECT_EQ(shell.prompter.Texts(), (Lines{modemcfg::kNoResponseText}));
    EXPECT_EQ(shell.status.lines.back(), "Port closed");
    EXPECT_FALSE(exchange->PortOpen());
}

TEST_F(DesignerExchangeTest, ClosingTheWindowStopsTheTransfer) {
    Simulator sim;
    Open(true);
    TKuvio& node = AddNode("Single", "01", 100);
    // The port is open straight after TransmitValues, so the close below happens in the middle of
    // the transfer.
    window->Exchange().TransmitValues(node);
    ASSERT_TRUE(exchange->PortOpen());
    window->Net().modified = false;
    // close() stops the exchange at once: it has ended, with the port closed, when close returns,
    // without any waiting.
    window->close();
    EXPECT_FALSE(exchange->Engine().Running());
    EXPECT_EQ(exchange->LastResult(), ExchangeResult::Aborted);
    EXPECT_FALSE(exchange->PortOpen());
    EXPECT_EQ(shell.status.lines.back(), modemcfg::kAbortedStatus);
}

TEST_F(DesignerExchangeTest, LevelNineFromTheDialogRebuildsTheFormAndReceivesFactoryValues) {
    Simulator sim;
    // factoryMode in the fake shell allows the level-9 choice in the security dialog.
    shell.factoryMode = true;
    Open(true);
    TKuvio& node = AddNode("Single", "01", 100);
    window->Exchange().OpenProperties(node);
    auto& form = exchange->Form();
    const int builds = form.BuildCount();
    size_t firstFactory = 0;
    while (def.groups[firstFactory].level != '9') ++firstFactory;
    EXPECT_FALSE(form.EditorAt(firstFactory)->isVisible());

    // The security dialog is opened and filled through its widgets: the level-9 radio button, the
    // password field and OK.
    window->Exchange().SecurityLevel();
    auto* dialog = exchange->SecurityDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    dialog->taso_9->click();
    QTest::keyClicks(dialog->salasana, "drolnexi");
    dialog->ok->click();
    EXPECT_EQ(exchange->Level(), '9');
    EXPECT_TRUE(window->Exchange().SecurityLevelNine());
    // Accepting level 9 rebuilds the form exactly once, which makes the factory editors visible.
    EXPECT_EQ(form.BuildCount(), builds + 1);
    EXPECT_TRUE(form.EditorAt(firstFactory)->isVisible());

    window->Exchange().ReceiveValues(node);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(exchange->LastResult(), ExchangeResult::Completed);
    nlohmann::json state = sim.State();
    // The level-9 receive also requested the factory parameters, so each of them now holds the
    // simulator's saved value.
    for (size_t i = firstFactory; i < def.groups.size(); ++i)
        EXPECT_EQ(node.parameters[i].value, Saved(state, i)) << def.groups[i].key;
}

TEST_F(DesignerExchangeTest, ConversionChangesTheNodesType) {
    // Conversion reads the target definition from the program folder, so KL450 is copied there.
    std::filesystem::copy_file(kDefinitions + "/KL450.smf", platform::ProgramDir() + "/KL450.smf",
                               std::filesystem::copy_options::overwrite_existing);
    Open(false);
    TKuvio& node = AddNode("N", "0A", 100);
    node.parameters[0].value = "17";
    window->Exchange().ConvertType(node, "KL450");
    auto& form = exchange->Form();
    ASSERT_TRUE(form.Converting());
    EXPECT_TRUE(window->Exchange().ConversionMode());
    // The scripted Yes answers the one question that the OK click raises during conversion.
    shell.prompter.Script({platform::Answer::Yes});
    QTest::mouseClick(form.findChild<QPushButton*>("ConvAll"), Qt::LeftButton);
    QTest::mouseClick(form.findChild<QPushButton*>("ok"), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    // OK finishes the conversion: the node now uses KL450's file, title and parameter count.
    EXPECT_EQ(node.DefinitionFileName(), "KL450.smf");
    modemcfg::Definition kl450 = modemcfg::ReadDefinition(platform::ProgramDir(), "KL450.smf");
    ASSERT_EQ(node.parameters.size(), kl450.groups.size());
    EXPECT_EQ(node.typeTitle, kl450.name);
    EXPECT_EQ(node.parameters[0].type, kl450.groups[0].type);
    EXPECT_EQ(node.parameters[0].value, "17");  // both types start with a byte: Conv all
}

TEST_F(DesignerExchangeTest, DeletingTheFormsNodeClosesTheForm) {
    Open(false);
    TKuvio& a = AddNode("A", "A1", 100);
    window->Exchange().OpenProperties(a);
    ASSERT_TRUE(exchange->Form().isVisible());
    shell.prompter.Script({platform::Answer::Yes});  // "Do you want to delete this modem ?"
    window->Editor().DeleteWithQuestion(&a);
    ASSERT_TRUE(window->Net().nodes.empty());
    EXPECT_FALSE(exchange->Form().isVisible());
    // The form no longer has a node; FormNode() returns null.
    exchange->Form().Accept();  // nothing is written anywhere
    EXPECT_EQ(exchange->FormNode(), nullptr);
}

TEST_F(DesignerExchangeTest, PortMenuStoresTheChoice) {
    Open(true);
    QAction* com5 = window->Action("COM5");
    ASSERT_NE(com5, nullptr);
    // Triggering the COM5 menu action writes port 5 to the settings file and sets it in the
    // engine.
    com5->trigger();
    EXPECT_EQ(modemcfg::ReadPortNumber(platform::SettingsPath()), 5);
    EXPECT_EQ(exchange->Engine().PortNumber(), 5);
}

}  // namespace
}  // namespace kelmor::designer::ui
