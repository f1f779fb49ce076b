// The main window keeps its promises: menus that agree with the tool buttons, hints from every
// window in its status bar, the tool bar's Copy and Paste on the designer, the printer setup and
// the status window's place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QThread>
#include <memory>

#include "mainwindowfixture.h"
#include "app/printersetup.h"
#include "designer/ui/piirtopohja.h"
#include "fakeprompter.h"
#include "flash/ui/multiflash.h"
#include "flash/ui/singleflash.h"
#include "platform/programdir.h"
#include "ptypair.h"
#include "terminal/ui/portinasetus.h"
#include "terminal/ui/scriptsetup.h"
#include "terminal/ui/terminaali.h"

using namespace kelmor;
using kelmor::shell::ToolButton;
using kelmor::shell::TPohjafrm;
using kelmor::terminal::TerminalPortSettings;
using kelmor::terminal::Tportinasetus;
using kelmor::terminal::Tterminaali;
using kelmor::testing::FakePrompter;
using kelmor::testing::PtyPair;

namespace {

using kelmor::testing::Settle;

class MainWindowTest : public kelmor::testing::MainWindowFixture {
  protected:
    TPohjafrm& Main(std::vector<std::string> args = {}) {
        MainWindowFixture::Main(std::move(args));
        RejectNewTerminals();
        return *main;
    }

    Tterminaali* OpenTerminalOn(int n) {
        Port(n);
        Tterminaali* t = OpenTerminal(n);
        RejectNewTerminals();
        return t;
    }

    // A terminal the lock-out lets through anyway answers its first settings dialog with
    // Cancel and closes, so a stray one shows up only in the counts.
    void RejectNewTerminals() {
        main->PortSettingsDialog().runner = [](Tportinasetus&) {
            return static_cast<int>(QDialog::Rejected);
        };
    }

    int Children() const { return static_cast<int>(main->MdiArea()->subWindowList().size()); }
};

// The main window's menu entries that open a window, with the button that opens the same one.
const std::pair<const char*, ToolButton> kOpeningEntries[] = {
    {"OpenTerminal", ToolButton::Open},     {"SingleModemSetup", ToolButton::SingleModem},
    {"RoutingSetup", ToolButton::Drawing},  {"FlashUpdate", ToolButton::Flash},
    {"MultiFlash", ToolButton::MultiFlash}, {"MultiFlash2", ToolButton::MultiFlash2},
};

// Every way of opening what the buttons forbid, tried: the entries of the "&Mode" menu and the
// commands other windows call. Nothing new may open.
void ExpectNothingOpensPastTheButtons(TPohjafrm& w, const char* situation) {
    SCOPED_TRACE(situation);
    const int children = static_cast<int>(w.MdiArea()->subWindowList().size());
    const int terminals = w.TerminalCount();
    emit w.ModeMenu()->aboutToShow();
    int locked = 0;
    for (const auto& [name, button] : kOpeningEntries) {
        QAction* entry = w.MenuEntry(name);
        ASSERT_NE(entry, nullptr) << name;
        if (w.Button(button)->isEnabled()) continue;
        ++locked;
        EXPECT_FALSE(entry->isEnabled()) << name;
        entry->trigger();
    }
    EXPECT_GT(locked, 0);
    shell::ShellServices& services = w;
    if (!w.Button(ToolButton::Open)->isEnabled()) services.OpenTerminal();
    if (!w.Button(ToolButton::MultiFlash)->isEnabled())
        services.OpenMultiFlash(shell::MultiFlashKind::MultiFlash);
    Settle();
    EXPECT_EQ(static_cast<int>(w.MdiArea()->subWindowList().size()), children);
    EXPECT_EQ(w.TerminalCount(), terminals);
}

}  // namespace

TEST_F(MainWindowTest, MenusOpenNothingThatTheToolButtonsLockOut) {
    {
        TPohjafrm& w = Main({"XlumoraY"});
        w.Button("DrawingBtn")->trigger();
        Settle();
        ASSERT_EQ(Children(), 1);
        ExpectNothingOpensPastTheButtons(w, "routing designer open");
    }
    {
        TPohjafrm& w = Main({"XlumoraY"});
        w.Button("FlashBtn")->trigger();
        Settle();
        ASSERT_NE(w.SingleFlashWindow(), nullptr);
        ExpectNothingOpensPastTheButtons(w, "single flash open");
    }
    {
        // A terminal and the multi flash window: the main window's own "&Mode" menu is back
        // while the flash window is active, yet the designer and single flash stay shut.
        TPohjafrm& w = Main({"XlumoraY"});
        ASSERT_NE(OpenTerminalOn(1), nullptr);
        w.Button("FlashmBtn")->trigger();
        Settle();
        ASSERT_NE(w.MultiFlashWindow(shell::MultiFlashKind::MultiFlash), nullptr);
        EXPECT_TRUE(w.ModeMenu()->menuAction()->isVisible());
        ExpectNothingOpensPastTheButtons(w, "terminal and multi flash open");
        EXPECT_EQ(w.SingleFlashWindow(), nullptr);
    }
    // With nothing open, every entry opens as its button does.
    TPohjafrm& w = Main();
    emit w.ModeMenu()->aboutToShow();
    EXPECT_TRUE(w.MenuEntry("RoutingSetup")->isEnabled());
    w.MenuEntry("RoutingSetup")->trigger();
    Settle();
    EXPECT_EQ(Children(), 1);
}

TEST_F(MainWindowTest, LongHintsOfSeparateWindowsReachTheMainStatusBar) {
    TPohjafrm& w = Main();
    auto hover = [](QWidget* control) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), control->mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(control, &enter);
    };
    auto leave = [](QWidget* control) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(control, &event);
    };
    struct Case {
        QWidget* window;
        QString control;  // caption of a button in it
        QString longHint;
    };
    const Case cases[] = {
        {&w.PortSettingsDialog(), "OK", "Accept these settings."},
        {w.Instances().scriptSetup, "", ""},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.window, nullptr);
        ASSERT_TRUE(c.window->isWindow());
        c.window->show();
        // The control: the named button, or the first control with a long hint.
        QWidget* control = nullptr;
        QString expected = c.longHint;
        for (QWidget* child : c.window->findChildren<QWidget*>()) {
            auto* button = qobject_cast<QPushButton*>(child);
            if (!c.control.isEmpty() ? (button && button->text() == c.control)
                                     : !child->statusTip().isEmpty()) {
                control = child;
                if (expected.isEmpty()) expected = child->statusTip();
                break;
            }
        }
        ASSERT_NE(control, nullptr) << c.window->objectName().toStdString();
        EXPECT_EQ(control->statusTip(), expected);
        hover(control);
        EXPECT_EQ(w.statusBar()->currentMessage(), expected);
        leave(control);
        EXPECT_EQ(w.statusBar()->currentMessage(), "");
        c.window->hide();
    }
}

TEST_F(MainWindowTest, CopyAndPasteOnTheDesignerEnterItsCopyModeWithoutAnActiveModem) {
    TPohjafrm& w = Main();
    w.Button("DrawingBtn")->trigger();
    Settle();
    auto* designer =
        qobject_cast<designer::ui::Tpiirtopohja*>(w.MdiArea()->activeSubWindow()->widget());
    ASSERT_NE(designer, nullptr);
    ASSERT_EQ(designer->Net().activeNode, nullptr);
    for (const char* button : {"CopyBtn", "PasteBtn"}) {
        designer->Editor().copyMode = false;
        w.Button(button)->trigger();
        EXPECT_TRUE(designer->Editor().copyMode) << button;
    }
}

TEST_F(MainWindowTest, PrinterSetupOffersAChoiceOfPrinter) {
    TPohjafrm& w = Main();
    w.printerCatalogue.printers = [] { return QStringList{"Office", "Workshop"}; };
    w.printerCatalogue.defaultPrinter = [] { return QString("Office"); };
    w.printerCatalogue.pageSizes = [](const QString& name) {
        if (name == "Workshop") return QList<QPageSize>{QPageSize(QPageSize::A5)};
        return QList<QPageSize>{QPageSize(QPageSize::A4), QPageSize(QPageSize::Letter)};
    };
    QStringList selected;  // what the printer was told to print on
    w.printerCatalogue.select = [&](QPrinter&, const QString& name) { selected << name; };
    QStringList offered;
    QString proposed;
    w.printerSetupRunner = [&](shell::TPrinterSetupDlg& d) {
        for (int i = 0; i < d.PrinterBox()->count(); ++i) offered << d.PrinterBox()->itemText(i);
        proposed = d.PrinterBox()->currentText();
        d.PrinterBox()->setCurrentText("Workshop");
        // The paper follows the printer.
        EXPECT_EQ(d.PaperBox()->count(), 1);
        d.SetLandscape(true);
        d.OKClick();
    };
    w.Button("SpeedButton1")->trigger();
    EXPECT_EQ(offered, (QStringList{"Office", "Workshop"}));
    EXPECT_EQ(proposed, "Office");  // the system's default first
    EXPECT_EQ(selected, QStringList{"Workshop"});
    EXPECT_TRUE(w.Printer().pageLayout().pageSize().isEquivalentTo(QPageSize(QPageSize::A5)));
    EXPECT_EQ(w.Printer().pageLayout().orientation(), QPageLayout::Landscape);

    // Shown again: the printer chosen before; Cancel changes nothing.
    w.printerSetupRunner = [&](shell::TPrinterSetupDlg& d) {
        proposed = d.PrinterBox()->currentText();
        d.PrinterBox()->setCurrentText("Office");
        d.reject();
    };
    w.Button("SpeedButton1")->trigger();
    EXPECT_EQ(proposed, "Workshop");
    EXPECT_EQ(selected, QStringList{"Workshop"});
}

TEST_F(MainWindowTest, StatusWindowStaysAboveTheMainWindowOnly) {
    TPohjafrm& w = Main();
    auto* status = dynamic_cast<QWidget*>(w.Instances().status);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isWindow());
    EXPECT_EQ(status->parentWidget(), &w);  // kept above its main window
    // Staying above every window would also cover the modal dialogs.
    EXPECT_FALSE(status->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(status->isModal());
}
