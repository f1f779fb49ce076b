/*
 * A terminal window widget. It builds a chain of text edit, QtTextArea, TerminalDisplay and
 * TerminalCore, each built over the one before, and connects their callbacks to itself and to the
 * TerminalHost; menu actions are found by object name through Action. On first show it runs the
 * shared port settings dialog. A new terminal whose settings are rejected, or whose port is not
 * open, is closed again; otherwise it registers with the host under its caption, and later renames
 * keep that entry current. Shutdown runs once, from closeEvent or the destructor, closes the
 * transmit window and the port, and unregisters the terminal.
 */
#include "terminal/ui/terminaali.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ansi.h"
#include "platform/programdir.h"
#include "platform/prompter.h"
#include "serial/devicewatcher.h"
#include "shell/shellservices.h"
#include "terminal/ui/portinasetus.h"
#include "terminal/ui/scriptsetup.h"
#include "terminal/ui/transmitwindow.h"
#include "terminal/ui/txtestwindow.h"

namespace kelmor::terminal {

namespace {
// The text area's background while the port is closed.
const QColor kGrey(0x80, 0x80, 0x80);

// The transmit window's packets go through the terminal's SendBlock (chunks, echo, mirror).
class TerminalTransmitTarget : public TransmitTarget {
  public:
    // Keeps a reference to the terminal, which owns this target in transmitTarget_.
    explicit TerminalTransmitTarget(Tterminaali& terminal) : terminal_(terminal) {}
    void SendBlock(std::vector<uint8_t> bytes) override { terminal_.SendBlock(std::move(bytes)); }
    // Bytes already handed to the port finish; the rest of the packet is dropped.
    void DiscardPendingSend() override { terminal_.Core().DiscardPendingSend(); }

  private:
    Tterminaali& terminal_;
};
}  // namespace

Tterminaali::Tterminaali(TerminalHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    // Closing hides the widget but does not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle("Terminal");
    resize(550, 306);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    text_ = new TerminalTextEdit(this);
    text_->setObjectName("TextArea");
    text_->setAccessibleName("Terminal");
    layout->addWidget(text_);
    // Built in this order because each one is constructed over the one before.
    area_ = std::make_unique<QtTextArea>(*text_, focused_);
    display_ = std::make_unique<TerminalDisplay>(*area_);
    core_ = std::make_unique<TerminalCore>(*display_);

    // A strip above the text, not over it: the indicator must never hide received data.
    logIndicator_ = new QLabel(this);
    logIndicator_->setObjectName("LogIndicator");
    logIndicator_->setAutoFillBackground(true);
    QPalette pal = logIndicator_->palette();
    pal.setColor(QPalette::Window, QColor(0, 255, 255));
    pal.setColor(QPalette::WindowText, Qt::black);
    logIndicator_->setPalette(pal);
    logIndicator_->setContentsMargins(4, 1, 4, 1);
    // A fixed size: the total changes with every piece received, and a label that asks for a
    // new size each time would lay the window out again each time.
    logIndicator_->setText(QString("Log file write in progress    %1 Bytes").arg(999999999999));
    // The size is taken from a twelve-digit total, so totals up to that width fit.
    logIndicator_->setFixedSize(logIndicator_->sizeHint());
    logIndicator_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->insertWidget(0, logIndicator_);
    logIndicator_->hide();
    indicatorTimer_ = new QTimer(this);
    indicatorTimer_->setSingleShot(true);
    connect(indicatorTimer_, &QTimer::timeout, this, [this] { ShowLogTotal(); });
    // The display reports the log starting and stopping, and its running byte total.
    display_->onLogChanged = [this](bool on, uint64_t total) { ShowLogIndicator(on, total); };

    text_->onCharacter = [this](uint8_t ch) { TypedCharacter(ch); };
    text_->onScriptKey = [this](int n) { ScriptKey(n); };
    // focused_ is shared with the text area and gates key mirroring.
    text_->onFocusChanged = [this](bool f) { focused_ = f; };
    text_->onPopup = [this](const QPoint& pos) { popup_->popup(pos); };
    // Blocks the core mirrors go to the host along with this terminal.
    core_->onMirrorBlock = [this](std::vector<uint8_t> bytes) { host_.MirrorBlock(this, bytes); };
    core_->onDeviceLost = [this] { DeviceLost(); };
    core_->onPortChanged = [this](PortChange) { PortChanged(); };
    core_->SetDeviceWatcher(&serial::SystemDeviceWatcher());
    BuildMenus();
}

Tterminaali::~Tterminaali() {
    // Runs Shutdown only if closeEvent has not already done it.
    if (!closed_) Shutdown();
    // The text area outlives this object by a moment (QWidget destroys children later) and
    // still gets focus events then.
    text_->onCharacter = nullptr;
    text_->onScriptKey = nullptr;
    text_->onFocusChanged = nullptr;
    text_->onPopup = nullptr;
    display_->onLogChanged = nullptr;
    core_->onPortChanged = nullptr;
    core_->onDeviceLost = nullptr;
    // The transmit window is a child too and goes after the core.
    core_->onTransmitMessage = nullptr;
    if (transmit_) transmit_->onTransmitWindowClosed = nullptr;
}

QAction* Tterminaali::AddAction(QMenu* menu, const QString& name, const QString& caption,
                                const QString& hint, std::function<void()> command) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    // The hint splits at the first '|': "Reconnect|Open the port..." gives the tool tip
    // "Reconnect" and the rest as status tip. Without a bar, both get the whole hint.
    int bar = hint.indexOf('|');
    action->setToolTip(bar >= 0 ? hint.left(bar) : hint);
    action->setStatusTip(bar >= 0 ? hint.mid(bar + 1) : hint);
    connect(action, &QAction::triggered, this, [command = std::move(command)] { command(); });
    return action;
}

QAction* Tterminaali::Action(const QString& objectName) const {
    // Searches the three menus in turn and returns nullptr when no action has the name. Callers
    // use names made in BuildMenus and dereference the result directly.
    for (QMenu* menu : {modeMenu_, editMenu_, popup_})
        for (QAction* a : menu->actions())
            if (a->objectName() == objectName) return a;
    return nullptr;
}

void Tterminaali::BuildMenus() {
    modeMenu_ = new QMenu("&Mode", this);
    modeMenu_->menuAction()->setStatusTip(
        "New terminal, Settings, Close terminal, Transmit, Exit.");
    AddAction(modeMenu_, "OpenTerminal", "&Open terminal", "Opern new terminalwindow",
              [this] { host_.Services().OpenTerminal(); });
    AddAction(modeMenu_, "Settings", "&Settings", "Settings for serialport.",
              [this] { Settings(); });
    AddAction(modeMenu_, "Transmit", "&Transmit", "Open transmit window.",
              [this] { TransmitCommand(); });
    AddAction(modeMenu_, "ScriptSetup", "Scr&ipt setup",
              "You can define your own script text. Short cut to use these text is shift-F#.",
              [this] { ScriptSetupCommand(); });
    AddAction(modeMenu_, "MultiFlash", "MultiFlash", "Flash many modes at same time.",
              [this] { MultiFlashCommand(); });
    AddAction(modeMenu_, "RadioTest", "Radio test", "Start radio test by sendin continuous data.",
              [this] { RadioTestCommand(); });
    modeMenu_->addSeparator();
    logAction_ = AddAction(modeMenu_, "LogFile", "&Log file..", "Save received data to log file.",
                           [this] { LogFileCommand(); });
    logAction_->setCheckable(true);
    modeMenu_->addSeparator();
    AddAction(modeMenu_, "Print", "&Print..", "Print terminal window contents.",
              [this] { Print(); });
    AddAction(modeMenu_, "PrinterSetup", "P&rinter setup..", "Changes the printer setup.",
              [this] { host_.Services().PrinterSetup(); });
    QAction* reconnect = AddAction(
        modeMenu_, "ReconnectAutomatically", "Reconnect automatically",
        "Reconnect|Open the port again by itself when its device comes back.",
        [this] { core_->SetAutoReconnect(Action("ReconnectAutomatically")->isChecked()); });
    reconnect->setCheckable(true);
    // Starts from the core's current setting.
    reconnect->setChecked(core_->AutoReconnect());
    modeMenu_->addSeparator();
    AddAction(modeMenu_, "CloseTerminal", "&Close terminal", "Close terminal window.", [this] {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
            sub->close();
        else
            close();
    });
    AddAction(modeMenu_, "Exit", "E&xit", "Exit program.", [this] { host_.RequestExit(); });
    // Factory mode is checked each time the menu opens, so the two entries follow it.
    connect(modeMenu_, &QMenu::aboutToShow, this, [this] {
        bool factory = host_.Services().FactoryMode();
        for (const char* name : {"MultiFlash", "RadioTest"}) {
            Action(name)->setVisible(factory);
            Action(name)->setEnabled(factory);
        }
    });
    // Hidden until the menu is opened in factory mode.
    for (const char* name : {"MultiFlash", "RadioTest"}) Action(name)->setVisible(false);

    editMenu_ = new QMenu("&Edit", this);
    editMenu_->menuAction()->setStatusTip("Cut, Copy, Paste, Select all.");
    // The shortcut text is only part of the caption. The typed characters 3 and 22 reach Copy and
    // Paste through TypedCharacter.
    AddAction(editMenu_, "EditCopy", "&Copy    Ctrl+C", "", [this] { Copy(); });
    AddAction(editMenu_, "EditPaste", "&Paste   Ctrl+V", "", [this] { Paste(); });
    AddAction(editMenu_, "EditSelectAll", "&Select all", "", [this] { SelectAll(); });

    popup_ = new QMenu(this);
    AddAction(popup_, "PopupSettings", "Settings", "Settings for serialport.",
              [this] { Settings(); });
    AddAction(popup_, "PopupTransmit", "Transmit", "Open transmit window.",
              [this] { TransmitCommand(); });
    AddAction(popup_, "PopupScriptSetup", "Scr&ipt setup",
              "You can define your own script text. Short cut to use these text is shift-F#.",
              [this] { ScriptSetupCommand(); });
    AddAction(popup_, "Clear", "Clear", "Clear window buffer.", [this] { ClearArea(); });
    popup_->addSeparator();
    AddAction(popup_, "ProgSettings", "Prog settings",
              "Toggle between the Programing and the Normal mode|Toggle between Programing and "
              "Normal mode settings.",
              [this] { ToggleProgrammingMode(); });
    popup_->addSeparator();
    AddAction(popup_, "PopupCopy", "Copy", "", [this] { Copy(); });
    AddAction(popup_, "PopupPaste", "Paste", "", [this] { Paste(); });
    popup_->addSeparator();
    AddAction(popup_, "ClosePort", "Close port", "", [this] { ClosePortCommand(); });
    // Offered only while the user has closed the port; PortChanged swaps it with Close port.
    AddAction(popup_, "OpenPort", "Open port", "", [this] {
        OpenPortCommand();
    })->setVisible(false);
}

// ---- settings and caption ----

void Tterminaali::Settings(bool firstShow) {
    // The dialog is shared by all terminals through the host, and is placed relative to the main
    // window's origin plus this window's position.
    Tportinasetus& dialog = host_.PortSettingsDialog();
    QPoint own = parentWidget() ? parentWidget()->pos() : pos();
    dialog.move(host_.MainOrigin() + own + QPoint(8, 80));
    // firstShow tells the dialog this is a new terminal.
    int result = dialog.ShowFor(*core_, firstShow);
    if (result == QDialog::Accepted) {
        core_->SettingsAccepted();
        // Only an existing terminal renames its host entry; a new one registers further down with
        // the caption set here.
        UpdateCaption(!firstShow);
        UpdateProgramEntry();
    }
    if (!firstShow) return;
    settingsPending_ = false;
    if (result != QDialog::Accepted || !core_->Port().IsOpen()) {
        // A new terminal without its port is no terminal: close it again.
        QTimer::singleShot(0, this, [this] {
            if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
                sub->close();
            else
                close();
        });
        return;
    }
    // Registration happens only after accepted settings and an open port.
    registered_ = true;
    host_.RegisterTerminal(this, registeredCaption_);
}

void Tterminaali::UpdateCaption(bool rename) {
    QString caption = QString::fromStdString(platform::AnsiToUtf8(core_->NormalCaption()));
    // The host is given the old caption before registeredCaption_ takes the new one.
    if (rename && registered_) host_.RenameTerminal(registeredCaption_, caption);
    registeredCaption_ = caption;
    setWindowTitle(caption);
    text_->setAccessibleName(caption);
}

void Tterminaali::UpdateProgramEntry() {
    // The entry names the mode that a click switches to.
    Action("ProgSettings")->setText(core_->ProgrammingMode() ? "Normal settings" : "Prog settings");
}

void Tterminaali::ToggleProgrammingMode() {
    if (core_->ProgrammingMode()) {
        core_->LeaveProgrammingMode();
        UpdateCaption(false);
    } else {
        core_->EnterProgrammingMode();
        // In programming mode the title comes from Caption() as it is, with no ANSI conversion.
        setWindowTitle(QString::fromStdString(core_->Caption()));
    }
    UpdateProgramEntry();
}

// ---- typing and sending ----

void Tterminaali::TypedCharacter(uint8_t ch, bool fromMirror) {
    // The core gets every character first. Characters 3 and 22 then also copy and paste, and 8 is
    // applied to the text as a backspace after the core has it.
    core_->TypeCharacter(ch);
    if (ch == 3) Copy();
    if (ch == 22) Paste();
    // Only keys typed here while the text area has focus are mirrored. Mirrored keys are not
    // passed on again, so terminals can't echo to each other without end.
    if (!fromMirror && core_->Options().mirror && focused_) host_.MirrorKey(this, ch);
    if (ch == 8) text_->ApplyBackspace();
}

void Tterminaali::SendBlock(std::vector<uint8_t> bytes, bool fromMirror) {
    core_->SendBlock(std::move(bytes), fromMirror);
}

void Tterminaali::Copy() { text_->copy(); }

void Tterminaali::Paste() {
    QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) return;
    // Clipboard text goes from UTF-8 to ANSI and then through PasteBytes; an empty clipboard sends
    // nothing.
    SendBlock(PasteBytes(platform::Utf8ToAnsi(text.toStdString())));
}

void Tterminaali::ClearArea() { text_->clear(); }

void Tterminaali::SelectAll() { text_->selectAll(); }

void Tterminaali::Print() {
    QPrinter& printer = host_.Services().Printer();
    QPrintDialog dialog(&printer, this);
    bool selection = text_->textCursor().hasSelection();
    // Printing the selection is offered only when text is selected, and is then preselected.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, selection);
    if (selection) dialog.setPrintRange(QAbstractPrintDialog::Selection);
    if (dialog.exec() != QDialog::Accepted) return;
    printer.setDocName(windowTitle());
    if (selection && dialog.printRange() == QAbstractPrintDialog::Selection) {
        // The selection is printed from a separate plain-text document in the terminal's font;
        // otherwise the whole document is printed.
        QTextDocument part;
        part.setDefaultFont(text_->font());
        part.setPlainText(text_->textCursor().selection().toPlainText());
        part.print(&printer);
    } else {
        text_->document()->print(&printer);
    }
}

// ---- log ----

void Tterminaali::LogFileCommand() {
    // The menu entry toggles, so with a log running it stops the log.
    if (display_->LogOn()) {
        display_->StopLog();
        return;
    }
    // The dialog's own overwrite question would ask about the name as typed; the file written
    // may get ".txt" added, so the question comes here, about that file.
    QString chosen;
    if (logFileChooser) {
        // logFileChooser, when set, replaces the save dialog.
        chosen = logFileChooser();
    } else {
        QString start = QString::fromStdString(platform::ProgramDir()) + "/logifile.txt";
        chosen =
            QFileDialog::getSaveFileName(this, "Save file", start, "Text file (*.txt);;All (*.*)",
                                         nullptr, QFileDialog::DontConfirmOverwrite);
    }
    const QString path = QString::fromStdString(LogFilePath(chosen.toStdString()));
    // LogFilePath gives the file actually written, and an empty path means cancelled. An existing
    // file is replaced only after a Yes, with No as the default answer.
    if (path.isEmpty() || (QFileInfo::exists(path) &&
                           !platform::DefaultPrompter().Question(
                               platform::Utf8ToAnsi(path.toStdString()) +
                                   " already exists.\r\nDo you want to replace it?",
                               "Save file", platform::Icon::Warning, platform::Answer::No))) {
        // Triggering the checkable entry has already checked it, so it is unchecked again because
        // no log started.
        logAction_->setChecked(false);
        return;
    }
    StartLog(path);
}

bool Tterminaali::StartLog(const QString& path) { return display_->StartLog(path.toStdString()); }

void Tterminaali::ShowLogIndicator(bool on, uint64_t total) {
    // The menu check and the strip follow the display's log state.
    logAction_->setChecked(on);
    logIndicator_->setVisible(on);
    indicatorTotal_ = total;
    if (!on) {
        indicatorTimer_->stop();
        return;
    }
    // The first count after a pause is shown at once, later ones with the timer.
    if (!indicatorTimer_->isActive()) ShowLogTotal();
}

void Tterminaali::ShowLogTotal() {
    // A text change starts the timer, and its timeout shows the latest total, so the strip changes
    // at most once per kIndicatorMs. For example, totals 100 then 200 within that time show 100 at
    // once and 200 at the timeout. When the text is already current the timer is not restarted, so
    // the next total shows at once.
    const QString text = QString("Log file write in progress    %1 Bytes").arg(indicatorTotal_);
    if (logIndicator_->text() == text) return;
    logIndicator_->setText(text);
    indicatorTimer_->start(kIndicatorMs);
}

// ---- port ----

void Tterminaali::SetGrey(bool grey) {
    grey_ = grey;
    QPalette pal = text_->palette();
    // When not greyed, the base colour comes from the terminal widget's own palette.
    pal.setColor(QPalette::Base, grey ? kGrey : palette().color(QPalette::Base));
    text_->setPalette(pal);
}

bool Tterminaali::ClosePortVisible() const { return Action("ClosePort")->isVisible(); }

void Tterminaali::ClosePortCommand() { core_->ClosePort(PortChange::User); }

void Tterminaali::OpenPortCommand() { core_->OpenPort(PortChange::User); }

// Grey while the port is held closed; "Open port" offered while only the user can open it.
void Tterminaali::PortChanged() {
    SetGrey(!core_->Port().IsOpen());
    // The caption is set only after the first show.
    if (shown_) ShowCaption();
    const bool userClosed = core_->UserClosed();
    // Close port and Open port swap places with the user's close.
    Action("ClosePort")->setVisible(!userClosed);
    Action("OpenPort")->setVisible(userClosed);
}

int Tterminaali::PortIndex() const { return static_cast<int>(core_->Port().Portin_nro()); }

bool Tterminaali::Mirroring() const { return core_->Options().mirror; }

void Tterminaali::MirrorCharacter(uint8_t ch) {
    // Queued, so the character is typed from the event loop; the QPointer drops it if this
    // terminal has been deleted by then. fromMirror stops it from being mirrored again.
    QPointer<Tterminaali> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, ch] {
            if (self) self->TypedCharacter(ch, true);
        },
        Qt::QueuedConnection);
}

// Sent with fromMirror, so the block is not mirrored back.
void Tterminaali::MirrorBytes(const std::vector<uint8_t>& bytes) { SendBlock(bytes, true); }

void Tterminaali::ClosePortFor(shell::PortHandOver why) {
    // Suspend maps to Suspended, and its reopen to Resumed; any other hand-over maps to Released
    // and Reacquired.
    core_->ClosePort(why == shell::PortHandOver::Suspend ? PortChange::Suspended
                                                         : PortChange::Released);
}

void Tterminaali::ReopenPortAfter(shell::PortHandOver why) {
    core_->OpenPort(why == shell::PortHandOver::Suspend ? PortChange::Resumed
                                                        : PortChange::Reacquired);
}

bool Tterminaali::ClosedByShell() const { return core_->ClosedBy() == PortClosedBy::Shell; }

void Tterminaali::BringToFront() {
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    // Outside an MDI area the widget is only raised; inside one, a minimized frame is restored and
    // made active.
    if (sub == nullptr) {
        raise();
        return;
    }
    if (sub->isMinimized()) sub->showNormal();
    if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
}

// ---- other windows ----

// The transmit window of this terminal (at most one).
void Tterminaali::TransmitCommand() {
    // A second command only brings the existing window forward.
    if (transmit_) {
        transmit_->raise();
        transmit_->activateWindow();
        return;
    }
    // The target is created once and reused by later transmit windows.
    if (!transmitTarget_) transmitTarget_ = std::make_unique<TerminalTransmitTarget>(*this);
    auto* window = new TLahetys(*transmitTarget_, host_.Services(), windowTitle(), this);
    transmit_ = window;
    QPoint own = parentWidget() ? parentWidget()->pos() : pos();
    window->move(host_.MainOrigin() + own + QPoint(8, 80));
    // Both Transmit entries stay disabled while the window is open; this callback enables them
    // again and clears the core's flag.
    window->onTransmitWindowClosed = [this] {
        core_->transmitWindowOpen = false;
        if (QAction* a = Action("Transmit")) a->setEnabled(true);
        if (QAction* a = Action("PopupTransmit")) a->setEnabled(true);
    };
    core_->onTransmitMessage = [this](TransmitMessage m) {
        if (transmit_) transmit_->Notice(m);
    };
    // Focus is taken as lost, so typed keys are not mirrored until the text area reports focus
    // again.
    focused_ = false;
    core_->transmitWindowOpen = true;
    if (QAction* a = Action("Transmit")) a->setEnabled(false);
    if (QAction* a = Action("PopupTransmit")) a->setEnabled(false);
    window->show();
}

// The script texts dialog (host_.Instances().scriptSetup).
void Tterminaali::ScriptSetupCommand() {
    TScriptSetup* scripts = host_.Instances().scriptSetup;
    // Without a script setup dialog, the host reports it as not available.
    if (!scripts) return host_.NotAvailable();
    scripts->show();
    scripts->raise();
    scripts->activateWindow();
}

// The multi flash dialog, brought to the front or created centred on the main window.
void Tterminaali::MultiFlashCommand() {
    host_.Services().OpenMultiFlash(shell::MultiFlashKind::MultiFlash);
}

// The TX test window, brought to the front or created centred on the main window.
void Tterminaali::RadioTestCommand() {
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    QMdiArea* area = sub ? sub->mdiArea() : nullptr;
    // Outside an MDI area, a new standalone window is shown each time.
    if (!area) {
        (new Ttxtestfrm(host_.Services()))->show();
        return;
    }
    // Inside one, an existing TX test window is restored and activated instead of opening a
    // second.
    for (QMdiSubWindow* other : area->subWindowList()) {
        if (qobject_cast<Ttxtestfrm*>(other->widget())) {
            if (other->isMinimized()) other->showNormal();
            area->setActiveSubWindow(other);
            return;
        }
    }
    auto* window = new Ttxtestfrm(host_.Services());
    QMdiSubWindow* frame = area->addSubWindow(window);
    // The frame deletes itself and its window on close, and is centred in the area after sizing to
    // its content.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->adjustSize();
    frame->move(area->width() / 2 - frame->width() / 2, area->height() / 2 - frame->height() / 2);
    frame->show();
}

// SendScript(n, this) of the script texts dialog.
void Tterminaali::ScriptKey(int n) {
    // Script keys do nothing without a script setup dialog.
    if (TScriptSetup* scripts = host_.Instances().scriptSetup) scripts->SendScript(n, this);
}

// The terminal's text has the line; the caption says it as long as the device is away (the
// Window menu keeps the registered caption).
void Tterminaali::DeviceLost() { ShowCaption(); }

void Tterminaali::ShowCaption() {
    QString caption = core_->ProgrammingMode()
                          ? QString::fromStdString(core_->Caption())
                          : QString::fromStdString(platform::AnsiToUtf8(core_->NormalCaption()));
    // Appended only while the port is closed because its device was lost.
    if (core_->ClosedBy() == PortClosedBy::DeviceLost) caption += " | Device gone";
    setWindowTitle(caption);
}

// ---- lifecycle ----

void Tterminaali::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // Deferred so the window is on screen before the modal settings dialog runs.
    QTimer::singleShot(0, this, [this] { Settings(true); });
}

void Tterminaali::closeEvent(QCloseEvent* event) {
    // closed_ keeps Shutdown to a single run, whether the close or the destructor comes first.
    if (!closed_) Shutdown();
    event->accept();
}

void Tterminaali::Shutdown() {
    // Set first, so the destructor does not run Shutdown again.
    closed_ = true;
    // The transmit window saves its text and settings as it closes.
    if (transmit_) transmit_->close();
    // The port closes before the settings dialog's setup releases this core.
    core_->ClosePort();
    host_.PortSettingsDialog().Setup().Release(*core_);
    // Back to the normal caption, so the Window menu entry is found by it.
    if (core_->ProgrammingMode()) {
        core_->LeaveProgrammingMode();
        UpdateCaption(false);
    }
    host_.UnregisterTerminal(this, registeredCaption_);
    host_.TerminalClosed(this);
    // The log stops last, after the port has closed.
    display_->StopLog();
}

}  // namespace kelmor::terminal
