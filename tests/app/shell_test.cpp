// The main window: settings, command line, tool buttons, the terminal list and port hand-over.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QThread>
#include <memory>

#include "designer/ui/piirtopohja.h"
#include "mainwindowfixture.h"
#include "fakeprompter.h"
#include "platform/inifile.h"
#include "platform/programdir.h"
#include "ptypair.h"
#include "shell/shellservices.h"
#include "shell/shellsettings.h"
#include "terminal/ui/portinasetus.h"
#include "terminal/ui/terminaali.h"

using namespace kelmor;
using kelmor::shell::TPohjafrm;
using kelmor::terminal::TerminalPortSettings;
using kelmor::terminal::Tportinasetus;
using kelmor::terminal::Tterminaali;
using kelmor::testing::FakePrompter;
using kelmor::testing::PtyPair;

namespace {

using kelmor::testing::Settle;
using kelmor::testing::WaitFor;

// The helpers read through main, so each needs Main to have been called earlier in the test.
class ShellTest : public kelmor::testing::MainWindowFixture {
  protected:
    // The Window menu has five fixed actions plus one per terminal window, so subtracting five
    // counts terminal entries: sixteen actions give eleven.
    int WindowEntries() const { return static_cast<int>(main->WindowMenu()->actions().size()) - 5; }
    // Counts non-null entries rather than the table's size, because closing a terminal leaves a
    // null gap that a later terminal can fill.
    int Slots() const {
        int n = 0;
        for (const auto* slot : main->Registry().Slots()) n += slot ? 1 : 0;
        return n;
    }
    bool Enabled(const char* button) const { return main->Button(button)->isEnabled(); }
};

}  // namespace

// SetUp deletes the settings file, so the window falls back to maximised; closing then writes only
// Start Position with WindowState 2, and no Testi section because no loader path was set.
TEST_F(ShellTest, FirstStartWithoutSettingsOpensMaximisedAndClosingWritesOnlyWindowState) {
    TPohjafrm& w = Main();
    EXPECT_EQ(w.windowTitle().toStdString(), "ZORVALINK Kelmor 4.0.7");
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    w.close();
    platform::IniFile ini(platform::SettingsPath());
    EXPECT_EQ(ini.ReadSection("Start Position"), std::vector<std::string>{"WindowState"});
    EXPECT_EQ(ini.ReadInteger("Start Position", "WindowState", -1), 2);
    EXPECT_FALSE(ini.SectionExists("Testi"));
}

// WindowState 0 with a stored rectangle opens at that size and writes it back on close; a second
// start with WindowState 2 opens maximised and leaves the stored Width of 700 as it was.
TEST_F(ShellTest, NormalPositionRoundTripsAndMaximisedKeepsIt) {
    platform::IniFile ini(platform::SettingsPath());
    ASSERT_TRUE(ini.WriteStrings("Start Position", {{"WindowState", "0"},
                                                    {"Left", "30"},
                                                    {"Top", "40"},
                                                    {"Width", "700"},
                                                    {"Height", "500"}}));
    TPohjafrm& w = Main();
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w.width(), 700);
    EXPECT_EQ(w.height(), 500);
    w.close();
    EXPECT_EQ(ini.ReadInteger("Start Position", "Width", 0), 700);
    EXPECT_EQ(ini.ReadInteger("Start Position", "Height", 0), 500);
    EXPECT_EQ(ini.ReadInteger("Start Position", "WindowState", -1), 0);
    // Maximised this time: the normal position stays as it was.
    ini.WriteString("Start Position", "WindowState", "2");
    // Main replaces the window held in main, destroying the first one, so w is not used after
    // this.
    TPohjafrm& again = Main();
    again.close();
    EXPECT_EQ(ini.ReadInteger("Start Position", "Width", 0), 700);
    EXPECT_EQ(ini.ReadInteger("Start Position", "WindowState", -1), 2);
}

// The loader path is read from Testi/loader at start and, being set, is written back unchanged on
// close.
TEST_F(ShellTest, LoaderPathIsWrittenOnlyWhenSet) {
    platform::IniFile ini(platform::SettingsPath());
    ini.WriteString("Testi", "loader", "/tmp/loader.bin");
    TPohjafrm& w = Main();
    EXPECT_EQ(w.LoaderPath(), "/tmp/loader.bin");
    w.close();
    EXPECT_EQ(ini.ReadString("Testi", "loader", ""), "/tmp/loader.bin");
}

// With the file read-only, closing cannot write it: the prompter records exactly these two
// messages in this order, and the file keeps the bytes written before start.
TEST_F(ShellTest, ReadOnlySettingsFileIsReportedAndKept) {
    std::string path = platform::SettingsPath();
    ASSERT_TRUE(platform::WriteFileAtomic(path, "[Start Position]\nWindowState=0\n"));
    chmod(path.c_str(), 0444);
    TPohjafrm& w = Main();
    w.close();
    EXPECT_EQ(prompter.Texts(), (std::vector<std::string>{
                                    " voi vain lukea", "Unable to write ini file. Access denied"}));
    std::string bytes;
    ASSERT_TRUE(platform::ReadFileBytes(path, bytes));
    EXPECT_EQ(bytes, "[Start Position]\nWindowState=0\n");
}

// With 'something' first and 'dsr' second, factory mode is off and the DSR option on; the second
// window, given only the factory argument, has the reverse, showing the extra flash buttons,
// LoaderToHex and a bold factory label.
TEST_F(ShellTest, CommandLineFactoryModeAndDsr) {
    TPohjafrm& plain = Main({"something", "dsr"});
    EXPECT_FALSE(plain.FactoryMode());
    EXPECT_TRUE(plain.DsrOption());
    EXPECT_FALSE(plain.Button("FlashmBtn")->isVisible());
    // isVisibleTo judges the label relative to the window, so the result depends only on the label
    // and its parents up to the window.
    Settle();
    EXPECT_FALSE(plain.FactoryLabel()->isVisibleTo(&plain));
    EXPECT_FALSE(plain.MenuEntry("MakeSmf")->isVisible());

    TPohjafrm& factory = Main({"xLUMORAy"});
    EXPECT_TRUE(factory.FactoryMode());
    EXPECT_FALSE(factory.DsrOption());
    EXPECT_TRUE(factory.Button("FlashmBtn")->isVisible());
    EXPECT_TRUE(factory.Button("Flashm2Btn")->isVisible());
    EXPECT_TRUE(factory.MenuEntry("LoaderToHex")->isVisible());
    Settle();
    EXPECT_TRUE(factory.FactoryLabel()->isVisibleTo(&factory));
    EXPECT_TRUE(factory.FactoryLabel()->font().bold());
}

// Each hint is split: the short part becomes the tool tip and the long part the status tip, for
// tool buttons and menu entries alike.
TEST_F(ShellTest, HintsAreSplitIntoToolTipAndStatusTip) {
    TPohjafrm& w = Main();
    EXPECT_EQ(w.Button("OpenBtn")->toolTip(), "New Terminal");
    EXPECT_EQ(w.Button("OpenBtn")->statusTip(), "Open new terminal port.");
    EXPECT_EQ(w.Button("TietojaBtn")->statusTip(), "Information about the program.");
    EXPECT_EQ(w.MenuEntry("SingleModemSetup")->toolTip(), "Single Setup");
    EXPECT_EQ(w.MenuEntry("SingleModemSetup")->statusTip(), "Setup properties for single modem.");
    EXPECT_FALSE(w.Button("OpenBtn")->icon().isNull());
}

// The designer opens maximised in the MDI area and disables these five buttons while it exists;
// once its sub-window closes and events settle, Drawing and SingleModem are enabled again.
TEST_F(ShellTest, DrawingButtonOpensTheDesignerWhichHoldsTheButtonsUntilItCloses) {
    TPohjafrm& w = Main();
    w.Button("DrawingBtn")->trigger();
    Settle();
    QMdiSubWindow* sub = w.MdiArea()->activeSubWindow();
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(qobject_cast<designer::ui::Tpiirtopohja*>(sub->widget()));
    EXPECT_TRUE(sub->isMaximized());
    for (const char* b : {"OpenBtn", "DrawingBtn", "SingleModemBtn", "FlashBtn", "FlashmBtn"}) {
        EXPECT_FALSE(Enabled(b)) << b;
    }
    sub->close();
    Settle();
    EXPECT_TRUE(Enabled("DrawingBtn"));
    EXPECT_TRUE(Enabled("SingleModemBtn"));
}

// The modified net makes the designer ask its save question. Cancel refuses, so close returns
// false, both windows stay visible and no Start Position section is written, so settings are saved
// only after the child agreed to close; No lets the same close go through.
TEST_F(ShellTest, ClosingTheProgramStopsAtAChildThatRefusesToClose) {
    TPohjafrm& w = Main();
    w.Button("DrawingBtn")->trigger();
    Settle();
    auto* designer =
        qobject_cast<designer::ui::Tpiirtopohja*>(w.MdiArea()->activeSubWindow()->widget());
    ASSERT_NE(designer, nullptr);
    designer->Net().modified = true;
    prompter.Script({platform::Answer::Cancel});  // the save question: keep working
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(designer->isVisible());
    EXPECT_FALSE(platform::IniFile(platform::SettingsPath()).SectionExists("Start Position"));

    prompter.Script({platform::Answer::No});  // now leave it unsaved
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(platform::IniFile(platform::SettingsPath()).SectionExists("Start Position"));
}

// SetupBtn and ProgramBtn need a terminal, while Drawing, SingleModem and Flash stay disabled
// while any terminal is open and return once the last one closes; FlashmBtn stays enabled with a
// terminal open.
TEST_F(ShellTest, ToolButtonsFollowTerminalsOpeningAndClosing) {
    TPohjafrm& w = Main({"XlumoraY"});
    Port(1);
    Port(2);
    EXPECT_FALSE(Enabled("SetupBtn"));
    EXPECT_FALSE(Enabled("ProgramBtn"));
    EXPECT_TRUE(Enabled("DrawingBtn"));
    Tterminaali* a = OpenTerminal(1);
    Tterminaali* b = OpenTerminal(2);
    ASSERT_TRUE(a && b);
    // A terminal's parent widget is its QMdiSubWindow, which the MDI area activates and the test
    // closes to close the terminal.
    w.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(a->parentWidget()));
    EXPECT_EQ(w.TerminalCount(), 2);
    EXPECT_TRUE(Enabled("SetupBtn"));
    EXPECT_TRUE(Enabled("ProgramBtn"));
    EXPECT_FALSE(Enabled("DrawingBtn"));
    EXPECT_FALSE(Enabled("SingleModemBtn"));
    EXPECT_FALSE(Enabled("FlashBtn"));
    // The active terminal's menus stand in for "&Mode".
    EXPECT_FALSE(w.ModeMenu()->menuAction()->isVisible());

    qobject_cast<QMdiSubWindow*>(a->parentWidget())->close();
    Settle();
    EXPECT_EQ(w.TerminalCount(), 1);
    EXPECT_FALSE(Enabled("DrawingBtn"));
    EXPECT_TRUE(Enabled("FlashmBtn"));
    qobject_cast<QMdiSubWindow*>(b->parentWidget())->close();
    Settle();
    EXPECT_EQ(w.TerminalCount(), 0);
    EXPECT_FALSE(Enabled("SetupBtn"));
    EXPECT_FALSE(Enabled("ProgramBtn"));
    EXPECT_TRUE(Enabled("DrawingBtn"));
    EXPECT_TRUE(Enabled("SingleModemBtn"));
    EXPECT_TRUE(Enabled("FlashBtn"));
    EXPECT_TRUE(w.ModeMenu()->menuAction()->isVisible());
    // With every terminal closed, only the five fixed Window actions remain.
    EXPECT_EQ(WindowEntries(), 0);
}

// The returned handle keeps the three named buttons disabled while it lives; resetting it
// re-enables them, and Flash, not named, stays enabled throughout.
TEST_F(ShellTest, WindowLocksOnToolButtonsEndWithTheLockWhateverTheRules) {
    TPohjafrm& w = Main({"XlumoraY"});
    shell::ShellServices& services = w;
    auto lock = services.LockToolButtons(
        {shell::ToolButton::Open, shell::ToolButton::Drawing, shell::ToolButton::MultiFlash});
    EXPECT_FALSE(Enabled("OpenBtn"));
    EXPECT_FALSE(Enabled("DrawingBtn"));
    EXPECT_FALSE(Enabled("FlashmBtn"));
    EXPECT_TRUE(Enabled("FlashBtn"));
    lock.reset();
    EXPECT_TRUE(Enabled("OpenBtn"));
    EXPECT_TRUE(Enabled("DrawingBtn"));
    EXPECT_TRUE(Enabled("FlashmBtn"));
    // Before the status window exists, status lines go nowhere and nothing breaks.
    services.Status().AddStatusLine("Serial port closed");
    services.Status().ShowStatus();
    EXPECT_EQ(services.TerminalCount(), 0);
}

// Every terminal gets a Window entry, but the slot table holds ten, so the eleventh has none.
// Closing the fourth terminal frees slot 3, and that slot goes to the next terminal opened, on COM
// 12, not to the eleventh already open without one.
TEST_F(ShellTest, EleventhTerminalHasAWindowEntryButNoSlot) {
    Main();
    std::vector<Tterminaali*> terminals;
    for (int n = 1; n <= 12; ++n) Port(n);
    for (int n = 1; n <= 11; ++n) {
        terminals.push_back(OpenTerminal(n));
        ASSERT_NE(terminals.back(), nullptr) << n;
    }
    EXPECT_EQ(WindowEntries(), 11);
    EXPECT_EQ(Slots(), 10);
    // Bound by reference, so table[3] at the end reads the table as it is after the later close
    // and open.
    auto& table = main->Registry().Slots();
    EXPECT_EQ(std::find(table.begin(), table.end(), terminals[10]), table.end());
    // A freed slot goes to the next terminal.
    qobject_cast<QMdiSubWindow*>(terminals[3]->parentWidget())->close();
    Settle();
    EXPECT_EQ(Slots(), 9);
    Tterminaali* twelfth = OpenTerminal(12);
    ASSERT_NE(twelfth, nullptr);
    EXPECT_EQ(table[3], twelfth);
    EXPECT_EQ(WindowEntries(), 11);
}

// Opening COM 1 a second time fails: the new terminal closes, so OpenTerminal returns null, a
// message is shown and the first terminal keeps its port and its Window entry.
TEST_F(ShellTest, SecondTerminalOnAHeldPortClosesAndLeavesTheFirstEntry) {
    TPohjafrm& w = Main();
    Port(1);
    Tterminaali* first = OpenTerminal(1);
    ASSERT_NE(first, nullptr);
    Tterminaali* second = OpenTerminal(1);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(w.TerminalCount(), 1);
    ASSERT_EQ(WindowEntries(), 1);
    EXPECT_FALSE(prompter.Texts().empty());
    EXPECT_TRUE(first->Port().IsOpen());
    // Its Window entry still brings it to the front.
    QAction* entry = w.WindowMenu()->actions()[5];
    EXPECT_EQ(entry->text(), first->windowTitle());
    EXPECT_EQ(entry->statusTip(), "Open window " + first->windowTitle());
    entry->trigger();
    EXPECT_EQ(w.ActiveTerminal(), first);
    // The failed one did not free COM 1 for the next proposal.
    EXPECT_TRUE(w.PortSettingsDialog().Setup().InUse().Contains(0));
}

// ReleasePort(0) takes COM 1 from its terminal only when a second terminal is open. Released, the
// terminal greys and closes its port but keeps its Close port entry; ReacquirePort reopens it
// unless the user closed the port.
TEST_F(ShellTest, ReleaseAndReacquireNeedTwoChildren) {
    TPohjafrm& w = Main();
    Port(1);
    Port(2);
    Tterminaali* a = OpenTerminal(1);
    ASSERT_NE(a, nullptr);
    w.ReleasePort(0);
    EXPECT_TRUE(a->Port().IsOpen());
    EXPECT_FALSE(a->Grey());

    Tterminaali* b = OpenTerminal(2);
    ASSERT_NE(b, nullptr);
    w.ReleasePort(0);
    EXPECT_FALSE(a->Port().IsOpen());
    EXPECT_TRUE(a->Grey());
    EXPECT_TRUE(a->ClosePortVisible());  // the entry stays as it was
    EXPECT_TRUE(b->Port().IsOpen());
    w.ReacquirePort(0);
    EXPECT_TRUE(a->Port().IsOpen());
    EXPECT_FALSE(a->Grey());

    // A port the user closed is not reopened.
    a->ClosePortCommand();
    w.ReleasePort(0);
    w.ReacquirePort(0);
    EXPECT_FALSE(a->Port().IsOpen());
}

// SuspendPorts closes and greys the terminal at once, while ResumePorts only schedules the
// reopening: the port is still closed on return and opens no sooner than about 790 ms after the
// call began.
TEST_F(ShellTest, SuspendAndResumeCloseAndReopenEveryTerminal) {
    TPohjafrm& w = Main();
    Port(1);
    Tterminaali* a = OpenTerminal(1);
    ASSERT_NE(a, nullptr);
    w.SuspendPorts();
    EXPECT_FALSE(a->Port().IsOpen());
    EXPECT_TRUE(a->Grey());
    QElapsedTimer timer;
    timer.start();
    w.ResumePorts();
    // Reopened from the event loop after the pause, not inside the call.
    EXPECT_FALSE(a->Port().IsOpen());
    ASSERT_TRUE(WaitFor([&] { return a->Port().IsOpen(); }, 3000));
    EXPECT_GE(timer.elapsed(), 790);
    EXPECT_FALSE(a->Grey());
}

// a and b mirror, c does not: a key typed in a is written to b's port, so COM 2's peer reads x, b
// shows its own echo, and c stays empty.
TEST_F(ShellTest, MirrorForwardsTypedKeysToOtherMirroringTerminals) {
    Main();
    Port(1);
    PtyPair& peer2 = Port(2);
    Port(3);
    auto mirror = [](TerminalPortSettings& s) { s.mirror = true; };
    Tterminaali* a = OpenTerminal(1, mirror);
    Tterminaali* b = OpenTerminal(2, mirror);
    Tterminaali* c = OpenTerminal(3, [](TerminalPortSettings& s) { s.mirror = false; });
    ASSERT_TRUE(a && b && c);
    a->SetFocused(true);
    b->SetFocused(false);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(&a->TextArea(), &key);
    std::string got;
    // Each poll appends what the peer has received and stops at the first bytes; the exact match
    // with x below shows that read carried only x.
    WaitFor([&] {
        uint8_t buf[16];
        ssize_t n = ::read(peer2.MasterFd(), buf, sizeof buf);
        if (n > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        return !got.empty();
    });
    EXPECT_EQ(got, "x");
    EXPECT_EQ(b->TextArea().toPlainText(), "x");  // its own echo
    EXPECT_EQ(c->TextArea().toPlainText(), "");
}

// With no children the popup has four actions; with a terminal open it shrinks to the single Open
// terminal action.
TEST_F(ShellTest, ClientAreaPopupDependsOnChildren) {
    TPohjafrm& w = Main();
    QMenu* popup = w.ClientPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->actions().size(), 4);
    Port(1);
    ASSERT_NE(OpenTerminal(1), nullptr);
    popup = w.ClientPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->actions().size(), 1);
    EXPECT_EQ(popup->actions()[0]->text(), "&Open terminal");
}

// Everything a screen reader can reach under an object: depth first, menus included.
void CollectAccessible(QAccessibleInterface* node, std::vector<QAccessibleInterface*>& out,
                       int depth = 0) {
    // Invalid nodes are skipped with their subtrees, and depth is capped at 30 so the recursion
    // stays bounded.
    if (node == nullptr || !node->isValid() || depth > 30) return;
    out.push_back(node);
    for (int i = 0; i < node->childCount(); ++i) CollectAccessible(node->child(i), out, depth + 1);
}

// Collects the whole tree under root, then returns the first node in depth-first order whose Name
// matches exactly and whose role is any of roles; null when none does.
QAccessibleInterface* FindAccessible(QObject* root, const QString& name,
                                     std::initializer_list<QAccessible::Role> roles) {
    std::vector<QAccessibleInterface*> all;
    CollectAccessible(QAccessible::queryAccessibleInterface(root), all);
    for (QAccessibleInterface* node : all) {
        if (node->text(QAccessible::Name) != name) continue;
        for (QAccessible::Role role : roles)
            if (node->role() == role) return node;
    }
    return nullptr;
}

// ASSERT_NE in a void helper returns from Press on failure, so doAction is never called on a null
// action interface.
void Press(QAccessibleInterface* node) {
    ASSERT_NE(node->actionInterface(), nullptr);
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// Tool buttons are found by their short hint under either button role, menu entries by their
// caption without the ampersand.
TEST_F(ShellTest, EveryCommandIsReachableByItsCaptionThroughAccessibility) {
    TPohjafrm& w = Main();
    const auto button = {QAccessible::Button, QAccessible::ButtonMenu};
    const auto entry = {QAccessible::MenuItem};
    // Tool buttons by their short hints, menu entries by their captions.
    for (const char* name : {"New Terminal", "Setup", "Toggle between Programing and Normal mode",
                             "Routing setup", "Single modem setup", "Flash update", "Copy", "Paste",
                             "Print", "Printer setup", "Information about the program."})
        EXPECT_NE(FindAccessible(&w, name, button), nullptr) << name;
    for (const char* name :
         {"Mode", "Open terminal", "Single modem setup", "Routing setup", "Flash update", "Exit",
          "Window", "Cascade", "Tile", "Redraw", "Help", "About.."})
        EXPECT_NE(FindAccessible(&w, name, entry), nullptr) << name;
    // The port settings dialog: groups' radio buttons, check boxes, labelled spin edits, buttons.
    Tportinasetus& dialog = w.PortSettingsDialog();
    EXPECT_NE(FindAccessible(&dialog, "COM 16", {QAccessible::RadioButton}), nullptr);
    EXPECT_NE(FindAccessible(&dialog, "115200", {QAccessible::RadioButton}), nullptr);
    EXPECT_NE(FindAccessible(&dialog, "Q5X/Q6X", {QAccessible::RadioButton}), nullptr);
    EXPECT_NE(FindAccessible(&dialog, "Mirror", {QAccessible::CheckBox}), nullptr);
    EXPECT_NE(FindAccessible(&dialog, "CR->CR/LF", {QAccessible::CheckBox}), nullptr);
    EXPECT_NE(FindAccessible(&dialog, "Packet interval (s):", {QAccessible::SpinBox}), nullptr);
    EXPECT_NE(FindAccessible(&dialog, "Scrollback buffer size (kB) :", {QAccessible::SpinBox}),
              nullptr);
    EXPECT_NE(FindAccessible(&dialog, "OK", {QAccessible::Button}), nullptr);

    // Operated through the interface: the tool button opens a terminal, whose own menus then
    // stand in the main window's menu bar and close it again.
    Port(1);
    // The button is pressed through accessibility instead of OpenTerminal, so the runner is set by
    // hand to pick COM 1, index 0, and accept.
    w.PortSettingsDialog().runner = [](Tportinasetus& d) {
        TerminalPortSettings s = d.Values();
        s.serialPort = 0;
        d.SetValues(s);
        d.OKClick();
        return static_cast<int>(QDialog::Accepted);
    };
    QAccessibleInterface* open = FindAccessible(&w, "New Terminal", button);
    ASSERT_NE(open, nullptr);
    Press(open);
    ASSERT_TRUE(WaitFor([&] { return w.Registry().Entries().size() == 1; }));
    Settle();
    Tterminaali* t = w.ActiveTerminal();
    ASSERT_NE(t, nullptr);
    EXPECT_NE(FindAccessible(&t->TextArea(), t->windowTitle(), {QAccessible::EditableText}),
              nullptr);
    // Once a terminal is active its menus stand in the main window's menu bar, so their entries
    // are found under w.
    for (const char* name : {"Settings", "Transmit", "Script setup", "Log file..", "Print..",
                             "Printer setup..", "Close terminal", "Edit", "Select all"})
        EXPECT_NE(FindAccessible(&w, name, entry), nullptr) << name;
    // A terminal's window entry, by its caption.
    EXPECT_NE(FindAccessible(&w, t->windowTitle(), entry), nullptr);
    QAccessibleInterface* close = FindAccessible(&w, "Close terminal", entry);
    ASSERT_NE(close, nullptr);
    Press(close);
    EXPECT_TRUE(WaitFor([&] { return w.TerminalCount() == 0; }));
}

// After the remote flash argument come port selection, port set and update mode, then the firmware
// file; portSet takes the digit value of the first character of 15, giving 1.
TEST(ShellCommandLine, RemoteFlashArguments) {
    auto c = shell::ParseCommandLine({"XVENATOPIRY", "2", "15", "1", "fw.sff"});
    EXPECT_TRUE(c.remoteFlash);
    EXPECT_FALSE(c.factoryMode);
    shell::RemoteFlashRequest r;
    ASSERT_TRUE(shell::RemoteFlashArguments(c, r));
    EXPECT_EQ(r.portSelection, 2);
    EXPECT_EQ(r.portSet, 1);  // the digit value of the first character
    EXPECT_EQ(r.updateMode, 1);
    EXPECT_EQ(r.firmwareFile, "fw.sff");
    // This command line, with a single argument after the first, makes RemoteFlashArguments return
    // false.
    EXPECT_FALSE(shell::RemoteFlashArguments(shell::ParseCommandLine({"XvenatopirY", "1"}), r));
}
