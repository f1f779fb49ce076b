// The designer window driven with mouse and key events, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

#include "designer/paint/graphpainter.h"
#include "designer/projectfile.h"
#include "designer/ui/arvotaulu.h"
#include "designer/ui/designercanvas.h"
#include "designer/ui/printcommands.h"
#include "designer/ui/piirtopohja.h"
#include "designer/ui/prjominaisuus.h"
#include "fakeshellservices.h"
#include "modemcfg/definition.h"
#include "modemcfg/ui/tominaisuus.h"
#include "platform/inifile.h"
#include "platform/programdir.h"

namespace kelmor::designer::ui {
namespace {

using platform::Answer;

// Every definition, project and data file of these tests lives in the program folder.
std::string Home(const std::string& name) { return platform::ProgramDir() + "/" + name; }

// A definition file the catalogue accepts, in the program folder.
void InstallType(const std::string& name, bool routable = true) {
    // The "Settings" line comes before the optional "Routable=false" line. KL160 is installed with
    // it below, so routing mode offers only KL450.
    std::string text = "[Version]\r\nName=" + name +
                       "\r\nVersion number=1\r\nSettings=9600,8,N,1\r\nKelmor ini=test\r\n";
    if (!routable) text += "Routable=false\r\n";
    text += "Number=0\r\n\r\n[Properties]\r\nB01=Channel\r\nB01_v=3\r\n";
    ASSERT_TRUE(platform::WriteFileAtomic(Home(name + ".smf"), text));
    // With its integrity number, so that no corruption message comes up.
    const int number = modemcfg::ComputeIntegrity(platform::ProgramDir(), name + ".smf").computed;
    // The 8 is the length of "Number=0". It is replaced by the number computed from the file as
    // first written.
    text.replace(text.find("Number=0"), 8, "Number=" + std::to_string(number));
    ASSERT_TRUE(platform::WriteFileAtomic(Home(name + ".smf"), text));
}

// Another project in a file: master "Far" (F0) with "Near" (A1) under it.
std::string WriteOtherProject(const std::string& path) {
    // The network is built and saved without a window, with a fake prompter. The bytes are
    // returned so a test can check later that saving the reopened file gives the same content.
    testing::FakePrompter prompter;
    Network net(prompter);
    TKuvio& m = net.NewNode(Kind::Plain, "KL450", 60, 60);
    m.name = "Far";
    m.SetAddress("F0");
    m.PutParameter('B', '0', true, true, "3");
    net.SetMaster(&m);
    TKuvio& a = net.NewNode(Kind::Plain, "KL450", 260, 60);
    a.name = "Near";
    a.SetAddress("A1");
    a.PutParameter('B', '0', true, true, "4");
    net.Connect(&m, &a);
    EXPECT_TRUE(SaveNetwork(net, path));
    std::string bytes;
    EXPECT_TRUE(platform::ReadFileBytes(path, bytes));
    return bytes;
}

// One parameter part of type KL450 (a single-modem file).
void WriteModemData(const std::string& path, const std::string& value) {
    // Writes a part holding one KL450 node with the B parameter set to the given value. Loading it
    // into a modem should set that parameter.
    std::string part;
    TKuvio node;
    node.typeName = "KL450";
    node.PutParameter('B', '0', true, true, value);
    WriteTo(part, node, true);
    ASSERT_TRUE(platform::WriteFileAtomic(path, part));
}

class DesignerWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // KL450.ssf is removed as well, since one test writes it as the type's default parameters
        // and it would reach the nodes of later tests.
        std::filesystem::remove(platform::SettingsPath());  // no recent files of other tests
        std::filesystem::remove(Home("KL450.ssf"));
        InstallType("KL450");
        InstallType("KL160", false);
    }
    void Open(bool single = false) {
        // single chooses single-modem mode. The window is not deleted on close because the
        // unique_ptr owns it.
        window = std::make_unique<Tpiirtopohja>(shell, single);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // Never a real file dialog in a test: cancelled unless the test chooses a file.
        window->fileDialog = [](const FileDialogRequest&) { return std::optional<std::string>(); };
        window->resize(900, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::processEvents();  // the first show
        QApplication::processEvents();
        canvas = window->Canvas();
        // The first show of a new project shows its properties; the user cancels them.
        if (auto* d = window->findChild<Tprj_ominaisuus*>(); d && d->isVisible()) {
            d->CancelBtnClick();
        }
        // Start-up messages are cleared, so prompt checks see only the test's own.
        shell.prompter.Clear();
    }
    // Clears modified so close() asks no save question. After reset the window is null, so a
    // second call does nothing; one test calls it midway.
    void TearDown() override {
        if (window) {
            window->Net().modified = false;
            window->close();
            window.reset();
        }
    }
    Network& Net() { return window->Net(); }
    // The type entry of a sub-menu ("Luouusi2", ...).
    void CreateFrom(const char* menu, int index = 0) {
        window->UpdateMenus();
        QAction* a = window->Menu(menu)->actions().at(index);
        ASSERT_TRUE(a->isEnabled() && window->Action(menu)->isEnabled()) << menu;
        a->trigger();
    }
    void Click(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
        // The move comes first so the canvas sees the pointer where the click lands, as a real
        // mouse would send it.
        QTest::mouseMove(canvas, p);
        QTest::mouseClick(canvas, b, {}, p);
        QApplication::processEvents();
    }
    void Drag(QPoint from, QPoint to) {
        // The press, the move and the release each get their own event, so the canvas's drag
        // handling sees the movement between them.
        QTest::mouseMove(canvas, from);
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
        QApplication::processEvents();
    }
    // Creates a plain node from the Modem menu and places it with its label at (x, y).
    TKuvio& Place(int x, int y, const char* menu = "Luouusi2") {
        // A modem made from the menu follows the mouse with its label 15 left of and 25 above the
        // pointer. Moving to (x+15, y+25) and clicking therefore puts the label at (x, y).
        CreateFrom(menu);
        QTest::mouseMove(canvas, QPoint(x + 15, y + 25));
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(x + 15, y + 25));
        QApplication::processEvents();
        TKuvio& node = *Net().nodes.back();
        EXPECT_FALSE(window->Editor().placing);
        return node;
    }
    // A point 15 right of and 25 below the node's left and top. The tests click it to hit the
    // node.
    QPoint Picture(const TKuvio& n) { return QPoint(n.left + 15, n.top + 25); }
    modemcfg::ui::Tominaisuus* Form() {
        return window->findChild<modemcfg::ui::Tominaisuus*>("Tominaisuus");
    }
    // The properties form's OK, clicked with the mouse.
    void ClickOk() {
        QTest::mouseClick(Form()->findChild<QPushButton*>("ok"), Qt::LeftButton);
        QApplication::processEvents();
    }
    // A pop-up whose action was triggered in code stays shown. Hiding both keeps it from taking
    // the next mouse events.
    void ClosePopups() {
        for (const char* name : {"PopupMenu1", "PopupMenu2"}) window->Menu(name)->hide();
    }

    testing::FakeShellServices shell;
    std::unique_ptr<Tpiirtopohja> window;
    QWidget* canvas = nullptr;
};

TEST_F(DesignerWindowTest, CreatesAtTheMenuPointsPlacesAndLocksTheToolButtons) {
    Open();
    // An open designer locks some shell tool buttons and leaves others, such as Copy, free.
    EXPECT_TRUE(shell.locks.Locked(shell::ToolButton::Drawing));
    EXPECT_TRUE(shell.locks.Locked(shell::ToolButton::MultiFlash2));
    EXPECT_FALSE(shell.locks.Locked(shell::ToolButton::Copy));
    // Only the routable type is offered in routing mode.
    EXPECT_EQ(window->ModemTypes(), std::vector<std::string>{"KL450"});
    EXPECT_EQ(window->Menu("Luouusi2")->actions().at(0)->statusTip(), "modem KL450");

    // From the main menu: label at (15, 25), following the mouse until a click places it.
    CreateFrom("Luouusi2");
    ASSERT_EQ(Net().nodes.size(), 1u);
    TKuvio& first = *Net().nodes[0];
    EXPECT_EQ(first.LabelLeft(), 15);
    EXPECT_EQ(first.LabelTop(), 25);
    EXPECT_TRUE(window->Editor().placing);
    EXPECT_EQ(canvas->cursor().shape(), Qt::SizeAllCursor);
    // Moving to (115, 125) takes the label to (100, 100): the pointer minus the (15, 25) offset.
    QTest::mouseMove(canvas, QPoint(115, 125));
    EXPECT_EQ(first.LabelLeft(), 100);
    EXPECT_EQ(first.LabelTop(), 100);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(115, 125));
    EXPECT_FALSE(window->Editor().placing);
    // The first node gets system address 1 and the next gets 2.
    EXPECT_EQ(first.systemAddress, 1);
    // The end of placing opens the properties form (or says that this build has none).
    bool formShown = false;
    // Any visible widget named "Tominaisuus" counts. A build without the form shows
    // kNotAvailableText instead.
    for (QWidget* w : QApplication::allWidgets()) {
        formShown |= w->objectName() == "Tominaisuus" && w->isVisible();
    }
    EXPECT_TRUE(formShown ||
                shell.prompter.Texts() == std::vector<std::string>{kNotAvailableText});

    // From the canvas pop-up: label 15 left of and 25 above the right click.
    Click(QPoint(400, 300), Qt::RightButton);
    ASSERT_TRUE(window->Menu("PopupMenu1")->isVisible());
    window->Menu("Luouusi1")->actions().at(0)->trigger();
    ClosePopups();
    TKuvio& second = *Net().nodes.back();
    EXPECT_EQ(second.LabelLeft(), 385);
    EXPECT_EQ(second.LabelTop(), 275);
    EXPECT_EQ(second.systemAddress, 2);
    EXPECT_TRUE(Net().modified);

    // Enter places it; Escape then leaves the window as it was.
    QTest::keyClick(canvas, Qt::Key_Return);
    EXPECT_FALSE(window->Editor().placing);
}

TEST_F(DesignerWindowTest, DragStartsOnlyPastFivePixels) {
    Open();
    TKuvio& n = Place(100, 100);
    const QPoint at = Picture(n);
    // A move of (5, -5) stays within the threshold: the label does not move, but the node becomes
    // active.
    Drag(at, at + QPoint(5, -5));
    EXPECT_EQ(n.LabelLeft(), 100);
    EXPECT_EQ(n.LabelTop(), 100);
    EXPECT_EQ(Net().activeNode, &n);
    // A move of (40, 6) passes it, and the label moves by exactly that much, from (100, 100) to
    // (140, 106).
    Drag(at, at + QPoint(40, 6));
    EXPECT_EQ(n.LabelLeft(), 140);
    EXPECT_EQ(n.LabelTop(), 106);
    EXPECT_FALSE(window->Editor().placing);
    EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(DesignerWindowTest, ConnectFromThePopupAndInConnectModeRefusingAMobileModem) {
    Open();
    TKuvio& a = Place(50, 50);
    TKuvio& b = Place(300, 60);
    TKuvio& c = Place(60, 300);
    shell.prompter.Clear();

    // Pop-up "&Connect", then a click on the target.
    Click(Picture(a), Qt::RightButton);
    ASSERT_TRUE(window->Menu("PopupMenu2")->isVisible());
    // Viiva1 is the pop-up's connect entry. It starts line mode from the node under the right
    // click, and the next click on a node ends it.
    window->Action("Viiva1")->trigger();
    ClosePopups();
    EXPECT_TRUE(window->Editor().lineMode);
    QTest::mouseMove(canvas, Picture(b));
    Click(Picture(b));
    // Connecting sets the target's routeParent to the source.
    EXPECT_EQ(b.routeParent, &a);
    EXPECT_FALSE(window->Editor().lineMode);

    // Connect mode: the click on the source keeps the band, the next click completes it.
    window->UpdateMenus();
    ASSERT_TRUE(window->Action("Yhdist1")->isEnabled());
    // In connect mode the first click picks the source and keeps line mode on, and the second
    // click connects.
    window->Action("Yhdist1")->trigger();
    Click(Picture(a));
    EXPECT_TRUE(window->Editor().lineMode);
    Click(Picture(c));
    EXPECT_EQ(c.routeParent, &a);
    EXPECT_FALSE(window->Editor().lineMode);

    // A mobile modem (shown in the mobile view) ends connect mode with the message.
    window->Action("MobileRoutes1")->trigger();
    ASSERT_TRUE(Net().mobileView);
    TKuvio& car = Place(400, 300, "NewMobile1");
    EXPECT_TRUE(car.isMobile);
    shell.prompter.Clear();
    window->Action("Yhdist1")->trigger();
    Click(Picture(car));
    EXPECT_EQ(shell.prompter.Texts(),
              std::vector<std::string>{"Mobile modem can't be in middle of route"});
    EXPECT_FALSE(window->Editor().connectMode || window->Editor().lineMode);
    // The node pop-up does not offer "&Connect" on it either.
    Click(Picture(car), Qt::RightButton);
    EXPECT_FALSE(window->Action("Viiva1")->isEnabled());
    ClosePopups();

    // Back in the normal view the mobile modem is neither drawn nor hit.
    window->Action("MobileRoutes1")->trigger();
    auto* dc = static_cast<DesignerCanvas*>(canvas);
    EXPECT_EQ(dc->NodeAt(Picture(car)), nullptr);
    EXPECT_EQ(dc->NodeAt(Picture(a)), &a);
}

TEST_F(DesignerWindowTest, DeleteAsksCopyFollowsTheMouseMasterFromThePopup) {
    Open();
    TKuvio& a = Place(50, 50);
    Place(300, 60);
    shell.prompter.Clear();

    // Delete mode: No keeps the modem, Yes deletes it.
    shell.prompter.Script({Answer::No});
    window->Action("Poista2")->trigger();
    Click(Picture(*Net().nodes[1]));
    EXPECT_EQ(Net().nodes.size(), 2u);
    shell.prompter.Script({Answer::Yes});
    window->Action("Poista2")->trigger();
    Click(Picture(*Net().nodes[1]));
    EXPECT_EQ(Net().nodes.size(), 1u);
    EXPECT_EQ(shell.prompter.Texts(),
              std::vector<std::string>(2, "Do you want to delete this modem ?"));

    // Copy mode: the copy follows the mouse until a click places it.
    Click(Picture(a));
    window->Action("Copy2")->trigger();
    Click(Picture(a));
    ASSERT_EQ(Net().nodes.size(), 2u);
    TKuvio& copy = *Net().nodes[1];
    EXPECT_TRUE(window->Editor().placing);
    // The copy follows the mouse like a new modem: a click at (415, 425) places its label at (400,
    // 400).
    QTest::mouseMove(canvas, QPoint(415, 425));
    Click(QPoint(415, 425));
    EXPECT_EQ(copy.LabelLeft(), 400);
    EXPECT_EQ(copy.LabelTop(), 400);
    EXPECT_EQ(copy.typeName, "KL450.smf");

    // Master from the node pop-up; the pop-up then refuses it again.
    Click(Picture(a), Qt::RightButton);
    ASSERT_TRUE(window->Action("Master1")->isEnabled());
    window->Action("Master1")->trigger();
    ClosePopups();
    EXPECT_EQ(Net().masterNode, &a);
    Click(Picture(a), Qt::RightButton);
    // Once a is the master, the pop-up's Master1 is disabled on it.
    EXPECT_FALSE(window->Action("Master1")->isEnabled());
    ClosePopups();

    // Delete key on the active node.
    shell.prompter.Script({Answer::Yes});
    Click(Picture(copy));
    // With a Yes scripted, the Delete key asks and removes the active node, which the click just
    // chose.
    QTest::keyClick(canvas, Qt::Key_Delete);
    EXPECT_EQ(Net().nodes.size(), 1u);
}

TEST_F(DesignerWindowTest, InsertRepeatsTheTypeWithoutReadingItsDefaultFileAgain) {
    // A default single-modem file for the type: its parameters go into the first new node.
    {
        std::string part;
        TKuvio node;
        node.typeName = "KL450";
        node.PutParameter('B', '1', true, true, "7");
        WriteTo(part, node, true);
        ASSERT_TRUE(platform::WriteFileAtomic(Home("KL450.ssf"), part));
    }
    Open();
    CreateFrom("Luouusi2");
    // Each Insert repeats the type of the last new modem. Nodes 2 and 3 have no parameters, so the
    // default file was read only once, and node 3 gets system address 3.
    QTest::keyClick(canvas, Qt::Key_Insert);
    QTest::keyClick(canvas, Qt::Key_Insert);
    ASSERT_EQ(Net().nodes.size(), 3u);
    EXPECT_EQ(Net().nodes[0]->parameters.size(), 1u);
    EXPECT_TRUE(Net().nodes[1]->parameters.empty());
    EXPECT_TRUE(Net().nodes[2]->parameters.empty());
    EXPECT_EQ(Net().nodes[2]->typeName, "KL450");
    EXPECT_EQ(Net().nodes[2]->systemAddress, 3);
}

TEST_F(DesignerWindowTest, WithoutAnyDefinitionTheDesignerSaysSoOnce) {
    // Builds and shows a new window like Open, but keeps messages from the first show. UpdateMenus
    // runs twice so a repeated message would show up as a second text.
    auto show = [this] {
        shell.prompter.Clear();
        window = std::make_unique<Tpiirtopohja>(shell, false);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->fileDialog = [](const FileDialogRequest&) { return std::optional<std::string>(); };
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::processEvents();
        QApplication::processEvents();
        if (auto* d = window->findChild<Tprj_ominaisuus*>(); d && d->isVisible())
            d->CancelBtnClick();
        window->UpdateMenus();
        window->UpdateMenus();
    };
    for (const char* type : {"KL450.smf", "KL160.smf"}) std::filesystem::remove(Home(type));
    show();
    // With both definitions removed, exactly one message names the folders that were searched, and
    // creating stays disabled.
    EXPECT_EQ(shell.prompter.Texts(), (std::vector<std::string>{modemcfg::NoDefinitionsText(
                                          platform::DefinitionFolders())}));
    EXPECT_FALSE(window->Action("Luouusi2")->isEnabled());
    TearDown();

    // A definition that routing does not offer: the menus are grey as before, without a word.
    InstallType("KL160", false);
    show();
    // The streamed Texts()[0] is only evaluated when the expectation fails, which means a text
    // exists to print.
    EXPECT_TRUE(shell.prompter.Texts().empty()) << shell.prompter.Texts()[0];
    EXPECT_FALSE(window->Action("Luouusi2")->isEnabled());
}

TEST_F(DesignerWindowTest, MenuEnablingWithAndWithoutAnActiveNodeInBothModes) {
    struct Expect {
        const char* item;
        bool enabled;
    };
    // Refreshes the menus, then compares each named action's enabled state. Actions that are not
    // listed are not checked.
    auto check = [this](std::initializer_list<Expect> expects) {
        window->UpdateMenus();
        for (const Expect& e : expects) {
            EXPECT_EQ(window->Action(e.item)->isEnabled(), e.enabled) << e.item;
        }
    };
    Open();
    check({{"Luouusi2", true},
           {"NewMobile1", false},
           {"Yhdist1", false},
           {"Poista2", false},
           {"Master2", false},
           {"Ominaisuudet4", false},
           {"LataaModeemi1", false},
           {"Haearvot1", false},
           {"Lhetarvot1", false},
           {"NytReitti2", false}});
    // In routing mode these actions are hidden rather than just disabled.
    EXPECT_FALSE(window->Action("Printproperties1")->isVisible());
    EXPECT_FALSE(window->Action("Reitit1")->isVisible());
    EXPECT_FALSE(window->Action("Suojaustaso1")->isVisible());
    EXPECT_EQ(window->Action("Uusi1")->text(), "&New project...");
    TKuvio& n = Place(40, 40);
    check({{"Yhdist1", true},
           {"Poista2", true},
           {"Copy2", true},
           {"Master2", true},
           {"Ominaisuudet4", true},
           {"TallennaModeemi1", true},
           {"NytReitti2", true},
           {"Haearvot1", true},
           {"Lhetarvot1", true}});
    // A Multi-kind node cannot be made master, so Master2 is disabled for it.
    n.SetKind(Kind::Multi);
    check({{"Master2", false}});
    Net().activeNode = nullptr;
    // With no active node, Poista2 stays enabled while Copy2, Master2 and Ominaisuudet4 turn grey.
    check({{"Poista2", true}, {"Master2", false}, {"Copy2", false}, {"Ominaisuudet4", false}});
    window->Net().modified = false;
    window->close();
    window.reset();

    // Single-modem mode: its own captions, one modem at most, no links.
    Open(true);
    // Single-modem mode renames the file actions and hides Print1 and Projekti1.
    EXPECT_EQ(window->Action("Uusi1")->text(), "&New single");
    EXPECT_EQ(window->Action("Tallennanimell1")->text(), "S&ave single as...");
    EXPECT_FALSE(window->Action("Print1")->isVisible());
    EXPECT_FALSE(window->Action("Projekti1")->isVisible());
    EXPECT_TRUE(shell.locks.Locked(shell::ToolButton::Paste));
    // Both types are offered outside routing mode.
    EXPECT_EQ(window->ModemTypes().size(), 2u);
    check({{"Luouusi2", true}, {"Yhdist1", false}, {"Poista2", false}});
    TKuvio& single = Place(40, 40);
    EXPECT_EQ(single.name, "");
    // After one modem, creating is disabled and only deleting and properties remain.
    check({{"Luouusi2", false},
           {"Yhdist1", false},
           {"Copy2", false},
           {"Master2", false},
           {"NytReitti2", false},
           {"Poista2", true},
           {"Ominaisuudet4", true}});
    Click(Picture(single), Qt::RightButton);
    // The node pop-up offers no linking, copying or route entries, only delete.
    check({{"Viiva1", false},
           {"Copy1", false},
           {"Master1", false},
           {"Nytreitti1", false},
           {"Deleteconnection1", false},
           {"Poista1", true}});
    ClosePopups();
    Click(QPoint(500, 400), Qt::RightButton);
    check({{"Luouusi1", false}, {"NewMobile2", false}, {"Ominaisuudet1", false}});
    ClosePopups();
}

TEST_F(DesignerWindowTest, SaveOpenRoundTripAndTheSaveQuestionsThreeAnswers) {
    Open();
    TKuvio& a = Place(50, 50);
    ClickOk();
    TKuvio& b = Place(300, 80);
    ClickOk();
    a.name = "Base";
    Net().SetMaster(&a);
    Net().Connect(&a, &b);
    const std::string path = Home("harbour.spf");
    std::vector<FileDialogRequest> asked;
    window->fileDialog = [&](const FileDialogRequest& r) -> std::optional<std::string> {
        asked.push_back(r);
        return path;
    };
    // The first save of an unnamed project goes through the "Save project as" dialog. The title
    // then shows the empty project name and the file path.
    window->SaveClick();  // not named yet: Save as
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Save project as");
    EXPECT_EQ(window->windowTitle().toStdString(), "Project:  | file: " + path);
    std::string first;
    ASSERT_TRUE(platform::ReadFileBytes(path, first));

    window->NewClick();
    // A new project shows its properties dialog. Cancelling it still leaves an empty network.
    window->findChild<Tprj_ominaisuus*>()->CancelBtnClick();
    EXPECT_TRUE(Net().nodes.empty());
    window->OpenClick();
    ASSERT_EQ(Net().nodes.size(), 2u);
    // The link and the master come back from the file. routesDirty is set after opening.
    EXPECT_EQ(Net().nodes[1]->routeParent, Net().nodes[0].get());
    EXPECT_EQ(Net().masterNode, Net().nodes[0].get());
    EXPECT_TRUE(Net().routesDirty);
    EXPECT_EQ(window->Action("File1"), nullptr);  // the open file is "Latest", not listed
    // A named project is saved without the dialog, and the bytes equal the first save, so save and
    // open round-trip.
    window->SaveClick();                          // named now: no dialog
    EXPECT_EQ(asked.size(), 2u);
    std::string second;
    ASSERT_TRUE(platform::ReadFileBytes(path, second));
    EXPECT_EQ(first, second);

    // The save question on close: Cancel keeps the window, Yes saves through the dialog,
    // No drops the work.
    Net().nodes[0]->name = "Changed";
    Net().modified = true;
    shell.prompter.Clear();
    // Cancel keeps the window open. The question is asked on every close of a modified network.
    shell.prompter.Script({Answer::Cancel});
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(shell.prompter.Texts(), std::vector<std::string>{"Save changes to file ?"});
    // Yes saves to the named file, so "Changed" is found in it, and closing frees the Drawing tool
    // button.
    shell.prompter.Script({Answer::Yes});
    window->close();
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(platform::ReadFileBytes(path, second));
    EXPECT_NE(second.find("Changed"), std::string::npos);
    EXPECT_FALSE(shell.locks.Locked(shell::ToolButton::Drawing));

    // The file saved as latest is opened again at the first show of the new window.
    Open();  // the latest file comes back at the first show
    ASSERT_EQ(Net().nodes.size(), 2u);
    Net().nodes[0]->name = "Dropped";
    Net().modified = true;
    // No closes without saving, so "Dropped" is not in the file.
    shell.prompter.Script({Answer::No});
    window->close();
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(platform::ReadFileBytes(path, second));
    EXPECT_EQ(second.find("Dropped"), std::string::npos);
}

TEST_F(DesignerWindowTest, ShowRouteTogglesTheMastersPanelAndEscapeHidesIt) {
    Open();
    TKuvio& m = Place(50, 50);
    TKuvio& a = Place(300, 60);
    Net().SetMaster(&m);
    m.SetAddress("F0");
    a.SetAddress("A1");
    Net().Connect(&m, &a);
    auto panels = [this] {
        int shown = 0;
        for (auto* p : canvas->findChildren<QListWidget*>()) shown += p->isVisible();
        return shown;
    };
    Click(Picture(m), Qt::RightButton);
    // The caption toggles between "&Show route" and "&Hide route" with the panel's state.
    EXPECT_EQ(window->Action("Nytreitti1")->text(), "&Show route");
    window->Action("Nytreitti1")->trigger();
    ClosePopups();
    ASSERT_EQ(panels(), 1);
    auto* panel = canvas->findChild<QListWidget*>();
    ASSERT_EQ(panel->count(), 1);
    // The master's panel lists one route for its one connected modem.
    EXPECT_EQ(panel->item(0)->text(), "000000A1 0002");
    Click(Picture(m), Qt::RightButton);
    EXPECT_EQ(window->Action("Nytreitti1")->text(), "&Hide route");
    ClosePopups();
    // Escape hides every shown route panel.
    QTest::keyClick(canvas, Qt::Key_Escape);
    EXPECT_EQ(panels(), 0);

    // A node under the master shows its route as a message.
    shell.prompter.Clear();
    Click(Picture(a), Qt::RightButton);
    window->Action("Nytreitti1")->trigger();
    ClosePopups();
    // For a node under the master, the route comes as a message, with "Route" and CRLF before the
    // same line.
    EXPECT_EQ(shell.prompter.Texts(), std::vector<std::string>{"Route\r\n000000A1 0002"});
}

TEST_F(DesignerWindowTest, ProjectPropertiesDialogAcceptsIntoTheTitle) {
    Open();
    window->ShowProjectProperties();
    auto* dialog = window->findChild<Tprj_ominaisuus*>();
    ASSERT_TRUE(dialog->isVisible());
    dialog->nimi->setText("Harbour");
    dialog->virtualRouting->click();
    // Clicking the virtual routing option marks the routes dirty at once, before OK is pressed.
    EXPECT_TRUE(Net().routesDirty);
    QTest::mouseClick(dialog->findChild<QWidget*>("OKBtn"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(window->windowTitle(), "Project: Harbour");
    EXPECT_TRUE(Net().properties.IsVirtualRouting());
    window->UpdateMenus();
    // Under virtual routing the mobile routes view is not offered.
    EXPECT_FALSE(window->Action("MobileRoutes1")->isEnabled());
}

TEST_F(DesignerWindowTest, NothingKeepsAModemOfANetworkThatWasReplacedOrDeleted) {
    const std::string other = Home("other.spf");
    const std::string otherBytes = WriteOtherProject(other);
    enum class Path { New, Open, Recent, Delete };
    for (Path path : {Path::New, Path::Open, Path::Recent, Path::Delete}) {
        // One pass for each way the network can be replaced or its node removed. SCOPED_TRACE
        // shows which path failed.
        SCOPED_TRACE(static_cast<int>(path));
        // The other project is the first recent file; no latest one, so the window starts new.
        platform::IniFile(platform::SettingsPath())
            .WriteStrings("File List", {{"Latest", ""}, {"File1", other}});
        Open();
        window->fileDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
            return other;
        };
        // A master with a modem under it, its route panel shown and the property table open.
        TKuvio& a = Place(50, 50);
        // The name is cleared and typed as "Home", so the master can later be recognised by that
        // name.
        Form()->findChild<QLineEdit*>("nimi")->clear();
        QTest::keyClicks(Form()->findChild<QLineEdit*>("nimi"), "Home");
        ClickOk();
        TKuvio& b = Place(300, 60);
        ClickOk();
        a.SetAddress("B0");
        b.SetAddress("B1");
        Net().SetMaster(&a);
        Net().Connect(&a, &b);
        window->ShowRouteFor(&a);
        ASSERT_EQ(canvas->findChildren<QListWidget*>().size(), 1u);
        window->Action("PropTable1")->trigger();
        auto* printing = dynamic_cast<PrintCommands*>(&window->Printing());
        ASSERT_NE(printing->Table(), nullptr);
        // The form stands open on the master.
        QTest::mouseDClick(canvas, Qt::LeftButton, {}, Picture(a));
        QApplication::processEvents();
        ASSERT_TRUE(Form()->isVisible());
        ASSERT_EQ(Form()->Node()->name, "Home");

        shell.prompter.Clear();
        // The save question: No. The delete question: Yes.
        shell.prompter.Script({path == Path::Delete ? Answer::Yes : Answer::No});
        switch (path) {
            case Path::New:
                window->Action("Uusi1")->trigger();
                window->findChild<Tprj_ominaisuus*>()->CancelBtnClick();
                break;
            case Path::Open:
                window->Action("Avaa1")->trigger();
                break;
            case Path::Recent:
                ASSERT_NE(window->Action("File1"), nullptr);
                window->Action("File1")->trigger();
                break;
            case Path::Delete:
                Click(Picture(a));
                QTest::keyClick(canvas, Qt::Key_Delete);
                break;
        }
        QApplication::processEvents();
        EXPECT_FALSE(Form()->isVisible());
        EXPECT_FALSE(Form()->HasNode());
        EXPECT_TRUE(canvas->findChildren<QListWidget*>().empty());
        // The table lists what the network holds now, nothing of what went.
        ASSERT_NE(printing->Table(), nullptr);
        std::vector<std::string> columns;
        // Row 0 holds the names and column 0 the captions, so names are read from column 1 onward
        // in every tab.
        for (const PropertyTab& tab : printing->Table()->Tabs()) {
            for (int c = 1; c < tab.ColumnCount(); ++c) columns.push_back(tab.cells[0][c]);
        }
        std::vector<std::string> names;
        for (const auto& n : Net().nodes) names.push_back(n->name);
        EXPECT_EQ(columns, names);

        // An OK that still reached the form stores nothing anywhere.
        ClickOk();
        for (const auto& n : Net().nodes) EXPECT_NE(n->name, "Home");
        if (path == Path::Open || path == Path::Recent) {
            ASSERT_EQ(Net().nodes.size(), 2u);
            EXPECT_EQ(Net().nodes[0]->name, "Far");
            // Saving the reopened project must reproduce the other file's bytes exactly, proving
            // the OK changed nothing.
            window->Action("Tallenna1")->trigger();
            std::string saved;
            ASSERT_TRUE(platform::ReadFileBytes(other, saved));
            EXPECT_EQ(saved, otherBytes);
        }
        Net().modified = false;
        window->close();
        window.reset();
    }
}

TEST_F(DesignerWindowTest, ReopeningTheCurrentFileAfterSavingItLoadsWhatWasSaved) {
    const std::string path = Home("current.spf");
    Open();
    window->fileDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
        return path;
    };
    TKuvio& a = Place(50, 50);
    ClickOk();
    window->Action("Tallenna1")->trigger();  // Save as: the file is named now
    a.name = "Changed";
    Net().modified = true;
    shell.prompter.Clear();
    // Opening a file while the network is modified first asks the save question. The Yes writes
    // the change before the file is read back.
    shell.prompter.Script({Answer::Yes});  // save the change first
    window->Action("Avaa1")->trigger();
    EXPECT_EQ(shell.prompter.Texts(), std::vector<std::string>{"Save changes to file ?"});
    ASSERT_EQ(Net().nodes.size(), 1u);
    EXPECT_EQ(Net().nodes[0]->name, "Changed");
    // The freshly opened network is not marked modified.
    EXPECT_FALSE(Net().modified);
}

TEST_F(DesignerWindowTest, ANewProjectSavedThroughTheCloseQuestionOpensNextTime) {
    const std::string path = Home("fresh.spf");
    Open();
    window->fileDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
        return path;
    };
    Place(50, 50);
    ClickOk();
    ASSERT_TRUE(Net().modified);
    // The close question's Yes saves the unnamed project through the dialog and records its path
    // as Latest in the settings.
    shell.prompter.Script({Answer::Yes});
    window->close();
    ASSERT_FALSE(window->isVisible());
    EXPECT_EQ(platform::IniFile(platform::SettingsPath()).ReadString("File List", "Latest", ""),
              path);
    window.reset();
    // The next window opens that latest file, so the one modem comes back.
    Open();
    EXPECT_EQ(Net().nodes.size(), 1u);
}

TEST_F(DesignerWindowTest, ModemDataLoadsIntoACopyMarksTheProjectAndReachesTheOpenForm) {
    const std::string data = Home("data.ssf");
    WriteModemData(data, "7");
    Open();
    TKuvio& a = Place(50, 50);
    ClickOk();
    // A copy placed with the mouse.
    window->Action("Copy2")->trigger();
    Click(Picture(a));
    // The second click places the copy, with its label at (300, 100).
    Click(QPoint(315, 125));
    ClickOk();
    TKuvio& copy = *Net().nodes.back();
    ASSERT_NE(&copy, &a);
    // The flag is cleared so that the check below sees the marking made by loading the data.
    Net().modified = false;
    // Its form stands open while the data are loaded into it.
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, Picture(copy));
    QApplication::processEvents();
    ASSERT_TRUE(Form()->isVisible());
    window->fileDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
        return data;
    };
    shell.prompter.Clear();
    // LataaModeemi1 loads the chosen file into the active node, the copy, whose form is open.
    window->Action("LataaModeemi1")->trigger();
    EXPECT_TRUE(shell.prompter.Texts().empty());  // no type mismatch
    ASSERT_EQ(copy.parameters.size(), 1u);
    EXPECT_EQ(copy.parameters[0].value, "7");
    EXPECT_TRUE(Net().modified);
    // OK in the form keeps the loaded value instead of writing the old one back.
    ASSERT_TRUE(Form()->isVisible());
    // The form must take the loaded value, so its OK leaves "7" in place.
    ClickOk();
    ASSERT_EQ(copy.parameters.size(), 1u);
    EXPECT_EQ(copy.parameters[0].value, "7");
}

TEST_F(DesignerWindowTest, InsertMakesNoSecondModemInSingleModemMode) {
    Open(true);
    Place(40, 40);
    ClickOk();
    // In single-modem mode Insert adds no node once the single modem exists.
    QTest::keyClick(canvas, Qt::Key_Insert);
    EXPECT_EQ(Net().nodes.size(), 1u);
}

TEST_F(DesignerWindowTest, EnterPlacesAModemMadeFromTheMenuWithoutAClickFirst) {
    Open();
    CreateFrom("Luouusi2");
    ASSERT_TRUE(window->Editor().placing);
    // The keys go wherever the keyboard is in the designer, as a user's would.
    QWidget* focus = QApplication::focusWidget();
    // The key goes to the focused widget when it lies inside the designer, otherwise to the window
    // itself.
    QTest::keyClick(focus && window->isAncestorOf(focus) ? focus : window.get(), Qt::Key_Return);
    EXPECT_FALSE(window->Editor().placing);
    EXPECT_TRUE(Form()->isVisible());
}

TEST_F(DesignerWindowTest, RoutePanelsStandBelowThePictureAndFollowAMove) {
    Open();
    TKuvio& m = Place(50, 50);
    ClickOk();
    TKuvio& a = Place(300, 60);
    ClickOk();
    Net().SetMaster(&m);
    m.SetAddress("F0");
    a.SetAddress("A1");
    Net().Connect(&m, &a);
    window->ShowRouteFor(&m);
    auto* panel = canvas->findChild<QListWidget*>();
    ASSERT_NE(panel, nullptr);
    // The panel stands at the node's left and 56 below its top.
    EXPECT_EQ(panel->geometry().topLeft(), QPoint(m.left, m.top + 56));
    // A drag of (40, 30) moves the label from 50 to 90.
    Drag(Picture(m), Picture(m) + QPoint(40, 30));
    ASSERT_EQ(m.LabelLeft(), 90);
    // The panel is looked up again after the move, and must stand at the moved label's left, 69
    // below its top.
    panel = canvas->findChild<QListWidget*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry().topLeft(), QPoint(m.LabelLeft(), m.LabelTop() + 69));
}

}  // namespace
}  // namespace kelmor::designer::ui
