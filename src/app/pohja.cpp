/*
 * The main MDI window builds the Mode, Window and Help menus and a tool bar, then sends each
 * command to the active terminal, the designer or a flash dialog. Every command that opens a
 * window first asks MayOpen, the shared answer from buttonStates_. RefreshButtons and
 * RefreshOpeningEntries copy that answer onto the buttons and the matching menu entries. Changes
 * in the terminal registry reach the Window menu through its onEntriesChanged callback. Activating
 * a sub-window swaps the terminal's own menus into the menu bar. Closing first closes every child,
 * and the program stays open if any child stays visible; otherwise it saves the settings and the
 * script texts.
 */
#include "app/pohja.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

#ifdef KELMOR_HAVE_DBUS
#include <QDBusConnection>
#endif

#include "designer/ui/piirtopohja.h"
#include "modemcfg/definitiontool.h"
#include "platform/inifile.h"
#include "platform/programdir.h"
#include "platform/prompter.h"
#include "app/hintrelay.h"
#include "app/logindlock.h"
#include "app/singleinstances.h"
#include "flash/ui/multiflash.h"
#include "flash/ui/singleflash.h"
#include "terminal/ui/portinasetus.h"
#include "terminal/ui/rxtxsaat.h"
#include "terminal/ui/scriptsetup.h"
#include "terminal/ui/terminaali.h"
#include "serial/ui/serialdevicesdlg.h"

namespace kelmor::shell {

using terminal::Tterminaali;

namespace {
// The "&Window" menu's own entries: Cascade, Tile, separator, Redraw, separator.
constexpr int kFixedWindowEntries = 5;

// The menu entries that open a window, each with the tool button that opens the same window.
// An entry is usable exactly when its button is: a window that locks the button locks the
// entry too.
struct OpeningEntry {
    // Object name of the menu entry, as registered in entries_ by AddEntry and found by MenuEntry.
    const char* entry;
    // The tool button whose MayOpen answer also enables or disables this entry.
    ToolButton button;
    // When true, the entry is enabled only in factory mode, whatever MayOpen says.
    bool factoryOnly;
};
// RefreshOpeningEntries walks this table; an entry whose name is missing from entries_ is skipped.
constexpr OpeningEntry kOpeningEntries[] = {
    {"OpenTerminal", ToolButton::Open, false},
    {"SingleModemSetup", ToolButton::SingleModem, false},
    {"RoutingSetup", ToolButton::Drawing, false},
    {"FlashUpdate", ToolButton::Flash, false},
    {"MultiFlash", ToolButton::MultiFlash, true},
    {"MultiFlash2", ToolButton::MultiFlash2, true},
};

// Returns the text before the first '|', or the whole hint when there is none; "Setup|Change
// terminal window com port settings" gives "Setup".
QString ShortHint(const QString& hint) {
    int bar = hint.indexOf('|');
    return bar >= 0 ? hint.left(bar) : hint;
}

// The tool tip takes the short part and the status tip the part after the bar; "Single Setup|Setup
// properties for single modem." gives "Single Setup" and "Setup properties for single modem.". A
// hint with no bar sets both tips to the whole text.
void SplitHint(QAction* action, const QString& hint) {
    int bar = hint.indexOf('|');
    action->setToolTip(ShortHint(hint));
    action->setStatusTip(bar >= 0 ? hint.mid(bar + 1) : hint);
}
}  // namespace

// Members are built in declaration order, so registry_ already exists when sleepGuard_ receives
// it. buttonStates_ is handed RefreshButtons so that it can push its state onto the buttons.
TPohjafrm::TPohjafrm(std::vector<std::string> arguments, QWidget* parent)
    : QMainWindow(parent),
      arguments_(std::move(arguments)),
      buttonStates_([this] { RefreshButtons(); }),
      sleepGuard_(registry_, [this] { return TakeSleepLock(); }) {
    setObjectName("Pohjafrm");
    setWindowTitle(kMainCaption);
    setWindowIcon(QIcon(":/icons/kelmor.svg"));
    mdi_ = new QMdiArea(this);
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);
    // The filter on the client area's viewport lets eventFilter show ClientPopup when the left
    // button is released on the empty area.
    mdi_->viewport()->installEventFilter(this);
    connect(mdi_, &QMdiArea::subWindowActivated, this, &TPohjafrm::SubWindowActivated);
    // The single-panel status bar shows the long hints (Qt status tips), those of controls in
    // separate windows too.
    statusBar()->setSizeGripEnabled(true);
    new HintRelay(*this);
    // The menus come before the tool bar because BuildToolBar ends with RefreshButtons, which
    // looks up the menu entries by name.
    BuildMenus();
    BuildToolBar();
    // The active terminal's focus follows the application's activation. Becoming active also makes
    // the designer redraw.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (Tterminaali* t = ActiveTerminal()) t->SetFocused(s == Qt::ApplicationActive);
        if (s == Qt::ApplicationActive) ApplicationActivated();
    });
    // This is set after BuildMenus because RebuildWindowEntries appends to windowMenu_.
    registry_.onEntriesChanged = [this] { RebuildWindowEntries(); };
    // FormCreate must follow BuildMenus and BuildToolBar. ApplyCommandLine indexes buttons_ and
    // entries_ with operator[], which would insert null pointers for names not yet added.
    FormCreate();
    ConnectPowerEvents();
    // The application-wide windows, in their order, after the main window.
    CreateSingleInstances(*this, instances_);
}

TPohjafrm::~TPohjafrm() {
    // With closing_ set, SubWindowActivated ignores the activations that come while children are
    // deleted.
    closing_ = true;
    // Terminals still talk to the main window while they close.
    for (QMdiSubWindow* sub : mdi_->subWindowList()) delete sub;
    // Cleared after the children are gone, so no later registry change calls back into menus that
    // are being destroyed.
    registry_.onEntriesChanged = nullptr;
}

// Adds a menu entry and records it in entries_ under its object name; a repeated name replaces the
// earlier map entry. A null command leaves the entry unconnected.
QAction* TPohjafrm::AddEntry(QMenu* menu, const QString& name, const QString& caption,
                             const QString& hint, void (TPohjafrm::*command)()) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    SplitHint(action, hint);
    if (command) connect(action, &QAction::triggered, this, command);
    entries_[name] = action;
    return action;
}

void TPohjafrm::BuildMenus() {
    modeMenu_ = menuBar()->addMenu("&Mode");
    modeMenu_->menuAction()->setStatusTip("Select function.");
    AddEntry(modeMenu_, "OpenTerminal", "&Open terminal", "Open new terminal window.",
             &TPohjafrm::OpenTerminalCommand);
    AddEntry(modeMenu_, "SingleModemSetup", "&Single modem setup",
             "Single Setup|Setup properties for single modem.", &TPohjafrm::SingleModemCommand);
    AddEntry(modeMenu_, "RoutingSetup", "&Routing setup", "Designing routes and setting up modems.",
             &TPohjafrm::RoutingSetupCommand);
    AddEntry(modeMenu_, "FlashUpdate", "&Flash update", "Flash new software to the modem.",
             &TPohjafrm::FlashUpdateCommand);
    AddEntry(modeMenu_, "MultiFlash", "&MultiFlash", "Flashing multiply modems.",
             &TPohjafrm::MultiFlash1Command);
    AddEntry(modeMenu_, "MultiFlash2", "M&ultiFlash 2", "Flashing multiply modems 2.",
             &TPohjafrm::MultiFlash2Command);
    // This entry and LoaderToHex stay hidden until ApplyCommandLine shows them in factory mode.
    AddEntry(modeMenu_, "MakeSmf", "Make smf", "Muodostaa excel tiedostosta smf tiedoston.",
             &TPohjafrm::MakeSmfCommand)
        ->setVisible(false);
    AddEntry(modeMenu_, "LoaderToHex", "Loader to hex", "Muunna loader.bin Hex txt tiedostoksi.",
             &TPohjafrm::LoaderToHexCommand)
        ->setVisible(false);
    QAction* devices = modeMenu_->addAction("Serial de&vices...");
    devices->setObjectName("SerialDevices");
    devices->setStatusTip("Which device each COM port stands for.");
    // The serial devices entry is not in entries_, so it cannot be found by name, and nothing
    // disables it.
    connect(devices, &QAction::triggered, this, [this] { serial::ShowSerialDevicesDialog(this); });
    modeMenu_->addSeparator();
    AddEntry(modeMenu_, "Exit", "E&xit", "Exit program.", &TPohjafrm::ExitCommand);
    // Each time the Mode menu opens, the MultiFlash entries are shown or hidden by factory mode,
    // and every opening entry's enabled state is read again from MayOpen.
    connect(modeMenu_, &QMenu::aboutToShow, this, [this] {
        for (const char* name : {"MultiFlash", "MultiFlash2"})
            entries_[name]->setVisible(factoryMode_);
        RefreshOpeningEntries();
    });

    // The Window menu's fixed entries, counted by kFixedWindowEntries, come first;
    // RebuildWindowEntries appends the terminal entries after them.
    windowMenu_ = menuBar()->addMenu("&Window");
    windowMenu_->menuAction()->setStatusTip("Rearrange windows");
    AddEntry(windowMenu_, "Cascade", "&Cascade", "Cascade windows.", &TPohjafrm::CascadeCommand);
    AddEntry(windowMenu_, "Tile", "&Tile", "Tile windows.", &TPohjafrm::TileCommand);
    windowMenu_->addSeparator();
    AddEntry(windowMenu_, "Redraw", "&Redraw", "Redraw graph window", &TPohjafrm::RedrawCommand);
    windowMenu_->addSeparator();

    helpMenu_ = menuBar()->addMenu("&Help");
    helpMenu_->menuAction()->setStatusTip("Access informaion.");
    AddEntry(helpMenu_, "About", "&About..", "Information about program.",
             &TPohjafrm::AboutCommand);
}

// Adds a tool button and records it in buttons_ by name. The created button widget gets the same
// object name and an accessible name, so it can be found and read on its own.
QAction* TPohjafrm::AddButton(const QString& name, const QString& icon, const QString& hint,
                              void (TPohjafrm::*command)()) {
    // The button's text is its short hint, which screen readers read as its name.
    QAction* action = toolBar_->addAction(QIcon(":/icons/" + icon + ".svg"), ShortHint(hint));
    action->setObjectName(name);
    SplitHint(action, hint);
    if (QWidget* button = toolBar_->widgetForAction(action)) {
        button->setObjectName(name);
        button->setAccessibleName(ShortHint(hint));
    }
    connect(action, &QAction::triggered, this, command);
    buttons_[name] = action;
    return action;
}

void TPohjafrm::BuildToolBar() {
    toolBar_ = addToolBar("Tools");
    toolBar_->setObjectName("ToolBar");
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setFixedHeight(30);
    toolBar_->setIconSize(QSize(22, 22));
    // The filter catches Shift+Ctrl+left clicks on the tool bar for the buffer settings dialog.
    toolBar_->installEventFilter(this);
    AddButton("OpenBtn", "open", "New Terminal|Open new terminal port.",
              &TPohjafrm::OpenTerminalCommand);
    // Setup and Program start disabled; RefreshButtons at the end then sets every button that
    // ToolButtonStates knows from its current state.
    AddButton("SetupBtn", "setup", "Setup|Change terminal window com port settings",
              &TPohjafrm::SetupCommand)
        ->setEnabled(false);
    AddButton("ProgramBtn", "program",
              "Toggle between Programing and Normal mode|Toggle between Programing and Normal "
              "mode settings.",
              &TPohjafrm::ProgramCommand)
        ->setEnabled(false);
    AddButton("DrawingBtn", "drawing", "Routing setup|Design routes and set up the modems.",
              &TPohjafrm::RoutingSetupCommand);
    AddButton("SingleModemBtn", "singlemodem",
              "Single modem setup|Setup properties for single modem.",
              &TPohjafrm::SingleModemCommand);
    AddButton("FlashBtn", "flash", "Flash update|Update Flash to modem.",
              &TPohjafrm::FlashUpdateCommand);
    // Both MultiFlash buttons stay hidden until ApplyCommandLine finds factory mode.
    AddButton("FlashmBtn", "flashm", "Multi Flash|Flashing multiply modems.",
              &TPohjafrm::MultiFlash1Command)
        ->setVisible(false);
    AddButton("Flashm2Btn", "flashm2", "Multi Flash 2|Flashing multiply modems 2.",
              &TPohjafrm::MultiFlash2Command)
        ->setVisible(false);
    AddButton("CopyBtn", "copy", "Copy|Copy selected text to clipboard.", &TPohjafrm::CopyCommand);
    AddButton("PasteBtn", "paste", "Paste|Paste contents of the clipboard to current insert point.",
              &TPohjafrm::PasteCommand);
    AddButton("PrintBtn", "print", "Print|Print contents of the current window",
              &TPohjafrm::PrintCommand);
    AddButton("SpeedButton1", "printersetup", "Printer setup|Change the printer settings.",
              &TPohjafrm::PrinterSetup);
    AddButton("TietojaBtn", "about", "Information about the program.", &TPohjafrm::AboutCommand);
    // The expanding spacer pushes the factory label to the right end of the tool bar.
    auto* spacer = new QWidget(toolBar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar_->addWidget(spacer);
    factoryLabel_ = new QLabel("Tehdasversio", toolBar_);
    factoryLabel_->setObjectName("Tehdasversio");
    QFont bold = factoryLabel_->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    factoryLabel_->setFont(bold);
    factoryLabel_->setStyleSheet("color: #ff0000;");
    factoryLabel_->setContentsMargins(0, 4, 8, 0);
    // The label is hidden through its tool bar action; ApplyCommandLine finds that action again
    // with widgetForAction.
    toolBar_->addWidget(factoryLabel_)->setVisible(false);
    RefreshButtons();
}

// Loops over every ToolButton value from 0 to kToolButtonCount - 1, so the enum must run
// contiguously from 0. Values with no registered action are skipped. The menu entries are
// refreshed afterwards so they match the buttons.
void TPohjafrm::RefreshButtons() {
    for (int i = 0; i < kToolButtonCount; ++i) {
        auto b = static_cast<ToolButton>(i);
        if (QAction* a = Button(b)) a->setEnabled(buttonStates_.Enabled(b));
    }
    RefreshOpeningEntries();
}

// MultiFlash with MayOpen true but factory mode off is disabled; with factory mode on, it follows
// MayOpen.
void TPohjafrm::RefreshOpeningEntries() {
    for (const OpeningEntry& e : kOpeningEntries) {
        if (QAction* a = MenuEntry(e.entry))
            a->setEnabled(MayOpen(e.button) && (!e.factoryOnly || factoryMode_));
    }
}

std::unique_ptr<ToolButtonLock> TPohjafrm::LockToolButtons(std::vector<ToolButton> buttons) {
    return buttonStates_.Lock(std::move(buttons));
}

// Falls back to the empty noStatus_ log while instances_.status is null, so callers always get a
// usable reference, even before CreateSingleInstances has run.
StatusLog& TPohjafrm::Status() {
    return instances_.status ? *instances_.status : static_cast<StatusLog&>(noStatus_);
}

platform::Prompter& TPohjafrm::Prompter() { return platform::DefaultPrompter(); }

// A lookup that never inserts, unlike the buttons_[...] calls in ApplyCommandLine; it returns null
// for an unknown name.
QAction* TPohjafrm::Button(const QString& name) const {
    auto it = buttons_.find(name);
    return it == buttons_.end() ? nullptr : it->second;
}

QAction* TPohjafrm::MenuEntry(const QString& name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : it->second;
}

// ---- creation, command line, closing ----

void TPohjafrm::FormCreate() {
    // Window state 2 means maximised. For any other value the stored geometry is applied first,
    // and 1 then minimises.
    platform::IniFile ini(platform::SettingsPath());
    StartPosition p = ReadStartPosition(ini);
    if (p.windowState == 2) {
        setWindowState(Qt::WindowMaximized);
    } else {
        move(p.left, p.top);
        // Sizes are clamped to at least 1, so a stored width of 0 gives a one-pixel-wide window.
        resize(std::max(p.width, 1), std::max(p.height, 1));
        if (p.windowState == 1) setWindowState(Qt::WindowMinimized);
    }
    loaderPath_ = ReadLoaderPath(ini);
    ApplyCommandLine();
    RefreshOpeningEntries();
}

void TPohjafrm::ApplyCommandLine() {
    // Without arguments, factory mode and the DSR option keep their false defaults, and the
    // factory-only items stay hidden.
    if (arguments_.empty()) return;
    CommandLine c = ParseCommandLine(arguments_);
    factoryMode_ = c.factoryMode;
    buttons_["FlashmBtn"]->setVisible(factoryMode_);
    buttons_["Flashm2Btn"]->setVisible(factoryMode_);
    entries_["MakeSmf"]->setVisible(factoryMode_);
    entries_["LoaderToHex"]->setVisible(factoryMode_);
    for (QAction* a : toolBar_->actions())
        if (toolBar_->widgetForAction(a) == factoryLabel_) a->setVisible(factoryMode_);
    // Queued so the remote flash runs from the event loop after the constructor has finished,
    // including CreateSingleInstances.
    if (c.remoteFlash)
        QMetaObject::invokeMethod(
            this, [this] { RemoteFlash(); }, Qt::QueuedConnection);
    dsrOption_ = c.dsrOption;
}

void TPohjafrm::RemoteFlash() {
    RemoteFlashRequest request;
    // The command line is parsed again here instead of keeping the earlier CommandLine value.
    if (!RemoteFlashArguments(ParseCommandLine(arguments_), request)) {
        platform::DefaultPrompter().Message(
            "Remote flash needs four arguments after the code: port, port set, update mode and "
            "firmware file.");
        // A remote start that cannot run ends the program, so that the rig's script goes on.
        exitCode_ = flash::ui::TCMultiFlashDlg::kRemoteRefused;
        // The exit code set just before this is what ExitCode reports once the window has closed.
        close();
        return;
    }
    RemoteFlashCommand(request);
}

bool TPohjafrm::SaveSettings() {
    platform::IniFile ini(platform::SettingsPath());
    StartPosition p;
    Qt::WindowStates s = windowState();
    // Maximised wins over minimised when both flags are set; 2, 1 and 0 match what FormCreate
    // reads back.
    p.windowState = s & Qt::WindowMaximized ? 2 : (s & Qt::WindowMinimized ? 1 : 0);
    p.left = x();
    p.top = y();
    p.width = width();
    p.height = height();
    return SaveStartPosition(ini, p, loaderPath_, platform::DefaultPrompter());
}

// The first close tries to close all children. Once closing_ is set, any later close is accepted
// at once without saving again.
void TPohjafrm::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        // A child that refuses to close (a flash run going on, a designer whose save question
        // was cancelled) keeps the program open: ending it would abort the run or lose the work.
        mdi_->closeAllSubWindows();
        // A child that refused to close is still visible, so the close is ignored and nothing is
        // saved.
        for (QMdiSubWindow* sub : mdi_->subWindowList()) {
            if (sub->isVisible()) {
                event->ignore();
                return;
            }
        }
        // closing_ is set before saving so that activations during teardown are ignored.
        closing_ = true;
        SaveSettings();
        // The script texts are saved at the end when their window is open.
        if (instances_.scriptSetup) instances_.scriptSetup->ProgramEnding();
    }
    event->accept();
}

// Queued, so the calling terminal finishes its own handler before the main window starts closing
// its children.
void TPohjafrm::RequestExit() {
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void TPohjafrm::ExitCommand() { close(); }

// ---- terminals ----

terminal::Tportinasetus& TPohjafrm::PortSettingsDialog() { return *instances_.portSettings; }

void TPohjafrm::OpenTerminalCommand() {
    if (MayOpen(ToolButton::Open)) OpenTerminalWindow();
}

// Opens a terminal without asking MayOpen; OpenTerminalCommand is the gated path. The sub-window
// deletes itself on close, and the registry and sleep guard learn of the terminal before it is
// shown.
Tterminaali* TPohjafrm::OpenTerminalWindow() {
    auto* terminal = new Tterminaali(*this);
    QMdiSubWindow* sub = mdi_->addSubWindow(terminal);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->resize(550, 306);
    toolBar_->setVisible(true);
    registry_.TerminalOpened(terminal);
    sleepGuard_.TerminalsChanged();
    sub->show();
    return terminal;
}

void TPohjafrm::RegisterTerminal(Tterminaali* terminal, const QString& caption) {
    registry_.RegisterTerminal(terminal, caption.toStdString());
}

// The caption is not needed because the registry finds the terminal by its pointer.
void TPohjafrm::UnregisterTerminal(Tterminaali* terminal, const QString& /*caption*/) {
    registry_.UnregisterTerminal(terminal);
}

void TPohjafrm::RenameTerminal(const QString& oldCaption, const QString& newCaption) {
    registry_.RenameTerminal(oldCaption.toStdString(), newCaption.toStdString());
}

// The Window menu's terminal entries follow the registry, in its order.
void TPohjafrm::RebuildWindowEntries() {
    for (const QPointer<QAction>& a : terminalEntries_) {
        if (!a) continue;
        windowMenu_->removeAction(a);
        a->deleteLater();
    }
    terminalEntries_.clear();
    for (const TerminalRegistry::WindowEntry& e : registry_.Entries()) {
        const QString caption = QString::fromStdString(e.caption);
        QAction* entry = windowMenu_->addAction(caption);
        entry->setStatusTip("Open window " + caption);
        entry->setToolTip("Open window " + caption);
        ShellTerminal* target = e.terminal;
        // The click checks the registry again, so a terminal that has left the registry since the
        // menu was built is never touched through the captured pointer.
        connect(entry, &QAction::triggered, this, [this, target] {
            for (const auto& current : registry_.Entries())
                if (current.terminal == target) return target->BringToFront();
        });
        terminalEntries_.push_back(entry);
    }
}

void TPohjafrm::MirrorKey(Tterminaali* source, uint8_t ch) { registry_.MirrorKey(source, ch); }

void TPohjafrm::MirrorBlock(Tterminaali* source, const std::vector<uint8_t>& bytes) {
    registry_.MirrorBlock(source, bytes);
}

void TPohjafrm::ReleasePort(int portIndex) {
    // The count passed is every MDI child, designer and flash dialogs included, not only
    // terminals.
    registry_.ReleasePort(portIndex, static_cast<int>(mdi_->subWindowList().size()));
}

void TPohjafrm::ReacquirePort(int portIndex) {
    registry_.ReacquirePort(portIndex, static_cast<int>(mdi_->subWindowList().size()));
}

void TPohjafrm::PrepareForSleep(bool start) { sleepGuard_.PrepareForSleep(start); }

// Only in builds with D-Bus; logind_ records whether the system-bus signal was connected.
void TPohjafrm::ConnectPowerEvents() {
#ifdef KELMOR_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    logind_ = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1",
                          "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                          SLOT(PrepareForSleep(bool)));
#endif
}

std::unique_ptr<SleepLock> TPohjafrm::TakeSleepLock() {
    // With no login manager connection there is no delay lock to take, and the sleep guard gets
    // null.
    if (!logind_) return nullptr;
    return TakeLogindDelayLock();
}

// The registry is updated first, so the sleep guard and button states see the count without the
// closed terminal.
void TPohjafrm::TerminalClosed(Tterminaali* terminal) {
    registry_.TerminalClosed(terminal);
    sleepGuard_.TerminalsChanged();
    // A closing terminal that was the active one is forgotten, so SubWindowActivated does not
    // unfocus it later.
    if (activeTerminal_ == terminal) activeTerminal_ = nullptr;
    buttonStates_.TerminalClosed(registry_.TerminalCount());
}

Tterminaali* TPohjafrm::ActiveTerminal() const {
    QMdiSubWindow* sub = mdi_->activeSubWindow();
    // Null when no sub-window is active or the active one holds something other than a terminal.
    return sub ? qobject_cast<Tterminaali*>(sub->widget()) : nullptr;
}

QWidget* TPohjafrm::ActiveOtherChild() const {
    QMdiSubWindow* sub = mdi_->activeSubWindow();
    if (sub == nullptr || qobject_cast<Tterminaali*>(sub->widget())) return nullptr;
    return sub->widget();
}

// Window is null when no sub-window is active. The previous terminal loses focus only if a
// different child became active, and the menu bar always follows the new choice.
void TPohjafrm::SubWindowActivated(QMdiSubWindow* window) {
    if (closing_) return;
    Tterminaali* terminal = window ? qobject_cast<Tterminaali*>(window->widget()) : nullptr;
    if (activeTerminal_ && activeTerminal_ != terminal) activeTerminal_->SetFocused(false);
    activeTerminal_ = terminal;
    if (terminal) {
        terminal->SetFocused(true);
        buttonStates_.TerminalActivated();
    }
    UseMenusOf(terminal);
}

// Removes the previous terminal's menus, using QPointer to skip any that were destroyed with their
// terminal. The main Mode menu is hidden while a terminal is active, and that terminal's Mode and
// Edit menus are inserted before the Window menu.
void TPohjafrm::UseMenusOf(Tterminaali* terminal) {
    for (const QPointer<QAction>& a : childMenuActions_)
        if (a) menuBar()->removeAction(a);
    childMenuActions_.clear();
    modeMenu_->menuAction()->setVisible(terminal == nullptr);
    if (terminal) {
        for (QMenu* menu : {terminal->ModeMenu(), terminal->EditMenu()}) {
            menuBar()->insertAction(windowMenu_->menuAction(), menu->menuAction());
            childMenuActions_.push_back(menu->menuAction());
        }
    }
}

// ---- commands ----

void TPohjafrm::MakeSmfCommand() {
    QString exportFile = QFileDialog::getOpenFileName(
        this, QString(), QString::fromStdString(platform::ProgramDir()), "text file (*.txt)");
    // A cancelled file dialog returns an empty name, and nothing is done.
    if (exportFile.isEmpty()) return;
    auto result = modemcfg::MakeSmf(exportFile.toStdString(), platform::ProgramDir());
    platform::DefaultPrompter().Message(result.ok ? result.message : result.error);
}

void TPohjafrm::LoaderToHexCommand() {
    // Until a loader has been chosen, the dialog starts in the program directory.
    QString start = loaderPath_ == kNoLoader ? QString::fromStdString(platform::ProgramDir())
                                             : QString::fromStdString(loaderPath_);
    QString loader = QFileDialog::getOpenFileName(this, QString(), start, "Loader file (*.bin)");
    if (loader.isEmpty()) return;
    // The chosen path is kept even if the conversion fails; SaveSettings writes it.
    loaderPath_ = loader.toStdString();
    std::string output, error;
    if (modemcfg::LoaderToHex(loaderPath_, output, error))
        platform::DefaultPrompter().Message(modemcfg::kLoaderDoneText);
    else
        platform::DefaultPrompter().Message(error);
}

void TPohjafrm::NotAvailable() { platform::DefaultPrompter().Message(kNotAvailable); }

// ---- commands of windows still to come: one function each ----

// Brought to the front, or created (routing mode maximised).
void TPohjafrm::OpenDesigner(bool singleMode) {
    // Only one designer exists at a time. A second request activates the existing one and ignores
    // the mode asked for.
    if (designer_) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(designer_->parentWidget())) {
            mdi_->setActiveSubWindow(sub);
        }
        return;
    }
    designer_ = new designer::ui::Tpiirtopohja(*this, singleMode);
    QMdiSubWindow* sub = mdi_->addSubWindow(designer_);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    if (singleMode) {
        sub->show();
    } else {
        sub->showMaximized();
    }
}

// The designer in routing mode ("&Routing setup" of either menu, DrawingBtn).
void TPohjafrm::RoutingSetupCommand() {
    if (MayOpen(ToolButton::Drawing)) OpenDesigner(false);
}

// The designer in single-modem mode ("&Single modem setup" of either menu, SingleModemBtn).
void TPohjafrm::SingleModemCommand() {
    if (MayOpen(ToolButton::SingleModem)) OpenDesigner(true);
}

namespace {

// A flash dialog's sub-window centred in the main window (halves rounded toward zero), then
// moved up by the tool bar's height when it would sit lower than that.
void CentreFlashWindow(QMdiSubWindow* sub, int mainWidth, int mainHeight, int toolBarHeight,
                       int offset) {
    QSize size = sub->sizeHint();
    sub->resize(size);
    int left = mainWidth / 2 - size.width() / 2 + offset;
    int top = mainHeight / 2 - size.height() / 2 + offset;
    if (top > toolBarHeight) top -= toolBarHeight;
    sub->move(std::max(left, 0), std::max(top, 0));
}

// Restores a minimised dialog and makes it the active sub-window; a dialog not inside a sub-window
// is left alone.
void BringToFront(QWidget* dialog) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(dialog->parentWidget())) {
        sub->showNormal();
        sub->mdiArea()->setActiveSubWindow(sub);
    }
}

}  // namespace

flash::ui::TCSingleFlashDlg* TPohjafrm::SingleFlashWindow() const { return singleFlash_.data(); }

flash::ui::TCMultiFlashDlg* TPohjafrm::MultiFlashWindow(MultiFlashKind kind) const {
    // Index 1 holds MultiFlash 2 and index 0 holds MultiFlash.
    return multiFlash_[kind == MultiFlashKind::MultiFlash2 ? 1 : 0].data();
}

// The single flash dialog: brought to the front, or created and centred.
void TPohjafrm::FlashUpdateCommand() {
    if (!MayOpen(ToolButton::Flash)) return;
    // An open dialog is only brought forward; a destroyed one has cleared the QPointer, so a new
    // one is made.
    if (singleFlash_) return BringToFront(singleFlash_);
    singleFlash_ = new flash::ui::TCSingleFlashDlg(*this);
    QMdiSubWindow* sub = mdi_->addSubWindow(singleFlash_, Qt::Dialog);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    CentreFlashWindow(sub, width(), frameGeometry().height(), toolBar_->height(), 0);
    sub->show();
}

// "&MultiFlash", "M&ultiFlash 2", their buttons, and the same commands of other windows.
void TPohjafrm::OpenMultiFlash(MultiFlashKind kind) {
    if (MayOpen(kind == MultiFlashKind::MultiFlash2 ? ToolButton::MultiFlash2
                                                    : ToolButton::MultiFlash))
        MultiFlashCommand(kind);
}

// The multi flash dialog of a kind: brought to the front, or created and centred.
void TPohjafrm::MultiFlashCommand(MultiFlashKind kind) {
    // A reference into multiFlash_, so assigning the new dialog stores it in the array.
    QPointer<flash::ui::TCMultiFlashDlg>& dialog =
        multiFlash_[kind == MultiFlashKind::MultiFlash2 ? 1 : 0];
    if (dialog) return BringToFront(dialog);
    dialog = new flash::ui::TCMultiFlashDlg(*this, kind);
    QMdiSubWindow* sub = mdi_->addSubWindow(dialog, Qt::Dialog);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // MultiFlash 2 is offset by 16 pixels so that it does not sit exactly over the first dialog.
    CentreFlashWindow(sub, width(), height(), toolBar_->height(),
                      kind == MultiFlashKind::MultiFlash2 ? 16 : 0);
    sub->show();
}

// A start with the remote-flash code: the MultiFlash command, then the dialog's remote start.
// The program ends when the dialog says the run is over, with its exit code.
void TPohjafrm::RemoteFlashCommand(const RemoteFlashRequest& request) {
    // This path skips the MayOpen check and goes straight to the command.
    MultiFlashCommand(MultiFlashKind::MultiFlash);
    // The dialog is read from the array in case MultiFlashCommand made no new one or it is already
    // gone.
    flash::ui::TCMultiFlashDlg* dialog = multiFlash_[0];
    if (!dialog) return;
    connect(dialog, &flash::ui::TCMultiFlashDlg::remoteFinished, this, [this](int code) {
        exitCode_ = code;
        close();
    });
    dialog->RemoteStart(request.portSelection, request.portSet,
                        QString::fromStdString(request.firmwareFile), request.updateMode);
}

// "&Redraw": the active designer redraws its drawing.
void TPohjafrm::RedrawCommand() {
    if (designer_) designer_->FullRedraw();
}

// Copy and Paste with the designer active: its "&Copy" command, which puts it into copy mode
// (the next modem clicked is copied), whether or not a modem is active now.
void TPohjafrm::DesignerCopyCommand() {
    // Acts only when the designer itself is the active child; any other active child leaves copy
    // mode untouched.
    if (!designer_ || ActiveOtherChild() != designer_) return;
    designer_->Editor().EnterCopyMode();
}

// Print with the designer active: its graph print command.
void TPohjafrm::DesignerPrintCommand() {
    if (designer_ && ActiveOtherChild() == designer_) designer_->PrintGraph();
}

// Shift+Ctrl+click on the tool bar: the buffer settings dialog (Instances().bufferSettings)
// for the active terminal's port.
void TPohjafrm::BufferSettingsCommand(Tterminaali* terminal) {
    terminal::Tpuskuriensaato* dialog = instances_.bufferSettings;
    // With no dialog or no terminal, the user gets the not-available message instead.
    if (!dialog || !terminal) return NotAvailable();
    dialog->Serve(&terminal->Port());
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// The application became active: the active designer is told so.
void TPohjafrm::ApplicationActivated() {
    if (designer_) designer_->FullRedraw();
}

// ---- commands ----

void TPohjafrm::SetupCommand() {
    if (Tterminaali* t = ActiveTerminal()) t->Settings();
}

void TPohjafrm::ProgramCommand() {
    if (Tterminaali* t = ActiveTerminal()) t->ToggleProgrammingMode();
}

void TPohjafrm::CopyCommand() {
    // OpenBtn's enabled state picks the target: enabled sends the command to the active terminal,
    // disabled sends it to the designer's copy mode when a non-terminal child is active.
    if (mdi_->subWindowList().isEmpty()) return;
    const bool openEnabled = buttons_["OpenBtn"]->isEnabled();
    if (Tterminaali* t = ActiveTerminal(); t && openEnabled)
        t->Copy();
    else if (!openEnabled && ActiveOtherChild())
        DesignerCopyCommand();
}

void TPohjafrm::PasteCommand() {
    if (mdi_->subWindowList().isEmpty()) return;
    const bool openEnabled = buttons_["OpenBtn"]->isEnabled();
    // Paste with the designer active starts the designer's copy mode, the same as Copy.
    if (Tterminaali* t = ActiveTerminal(); t && openEnabled)
        t->Paste();
    else if (!openEnabled && ActiveOtherChild())
        DesignerCopyCommand();
}

void TPohjafrm::PrintCommand() {
    if (Tterminaali* t = ActiveTerminal())
        t->Print();
    else if (ActiveOtherChild())
        DesignerPrintCommand();
}

void TPohjafrm::PrinterSetup() {
    // printerSetupRunner lets tests drive the dialog themselves. The chosen printer is stored only
    // when the dialog was accepted.
    TPrinterSetupDlg dialog(printer_, printerCatalogue, chosenPrinter_, this);
    if (printerSetupRunner)
        printerSetupRunner(dialog);
    else
        dialog.exec();
    if (dialog.result() == QDialog::Accepted) chosenPrinter_ = dialog.ChosenPrinter();
}

void TPohjafrm::AboutCommand() {
    QDialog* about = instances_.about;
    if (about == nullptr) return;
    about->adjustSize();
    // Centred on the main window: x 100, width 800 and dialog width 300 give 100 + 400 - 150 =
    // 350.
    about->move(x() + width() / 2 - about->width() / 2, y() + height() / 2 - about->height() / 2);
    about->exec();
}

void TPohjafrm::CascadeCommand() { mdi_->cascadeSubWindows(); }

void TPohjafrm::TileCommand() { mdi_->tileSubWindows(); }

// The one pop-up menu is cleared and refilled on every call. With no children it offers every
// opening command, the MultiFlash ones only in factory mode. When the first child in creation
// order is a terminal, it offers only "Open terminal". Otherwise it returns null and no menu is
// shown. Each entry's enabled state comes from MayOpen.
QMenu* TPohjafrm::ClientPopup() {
    if (clientPopup_ == nullptr) clientPopup_ = new QMenu(this);
    clientPopup_->clear();
    auto add = [this](const QString& caption, ToolButton button, void (TPohjafrm::*command)()) {
        QAction* entry = clientPopup_->addAction(caption);
        entry->setEnabled(MayOpen(button));
        connect(entry, &QAction::triggered, this, command);
    };
    QList<QMdiSubWindow*> children = mdi_->subWindowList(QMdiArea::CreationOrder);
    if (children.isEmpty()) {
        add("&Open terminal", ToolButton::Open, &TPohjafrm::OpenTerminalCommand);
        add("&Routing setup", ToolButton::Drawing, &TPohjafrm::RoutingSetupCommand);
        add("&Single modem setup", ToolButton::SingleModem, &TPohjafrm::SingleModemCommand);
        add("&Flash update", ToolButton::Flash, &TPohjafrm::FlashUpdateCommand);
        if (factoryMode_) {
            add("&MultiFlash", ToolButton::MultiFlash, &TPohjafrm::MultiFlash1Command);
            add("MultiFlash 2", ToolButton::MultiFlash2, &TPohjafrm::MultiFlash2Command);
        }
        return clientPopup_;
    }
    if (qobject_cast<Tterminaali*>(children.first()->widget())) {
        add("&Open terminal", ToolButton::Open, &TPohjafrm::OpenTerminalCommand);
        return clientPopup_;
    }
    return nullptr;
}

bool TPohjafrm::eventFilter(QObject* watched, QEvent* event) {
    // A left-button release on the empty client area pops up the menu at the cursor.
    if (watched == mdi_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            if (QMenu* menu = ClientPopup()) menu->popup(mouse->globalPosition().toPoint());
        }
    } else if (watched == toolBar_ && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        Qt::KeyboardModifiers both = Qt::ShiftModifier | Qt::ControlModifier;
        // Both Shift and Ctrl must be held and a terminal must be active. The press is then
        // consumed so the tool bar does not handle it further.
        if (mouse->button() == Qt::LeftButton && (mouse->modifiers() & both) == both &&
            ActiveTerminal()) {
            BufferSettingsCommand(ActiveTerminal());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace kelmor::shell
