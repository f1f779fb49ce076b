/*
 * Builds and runs one terminal's transmit window. The constructor lays out the source choice, file
 * panel, options, delay spinner and text box, and hands a TransmitSender callbacks: request reads
 * every widget afresh through Request, while onActiveChanged and onRepeatArmed switch the Send
 * button and the Cancel hint. After every edit the text box is held to a byte limit by a queued
 * check. On first show the saved text and flags are loaded. On close or cancel, sending stops,
 * SaveState writes the text and flags back once, and onTransmitWindowClosed tells the terminal the
 * window is gone.
 */
#include "terminal/ui/transmitwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/inifile.h"
#include "platform/programdir.h"
#include "platform/prompter.h"
#include "shell/shellservices.h"
#include "terminal/terminalcore.h"
#include "terminal/ui/scriptcolour.h"

namespace kelmor::terminal {

namespace {
constexpr const char* kNoFileCaption = "No file selected. Click to select.";
constexpr const char* kCancelHint = "Cancel|Exit transmit window.";
constexpr const char* kCancelRepeatHint = "Cancel repeat | Stop continous sending.";
constexpr const char* kExitHint = "Exit|Exit transmit window.";
}  // namespace

TLahetys::TLahetys(TransmitTarget& terminal, shell::ShellServices& services,
                   const QString& terminalCaption, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), services_(services) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("Lahetys");
    setWindowTitle(QString::fromStdString(TransmitCaption(terminalCaption.toStdString())));
    // Any locale whose decimal point is not "." gets ','. That one character then sets the default
    // delay, the separator the key filter inserts, and what NormaliseDelay and SpinDelay write.
    const QString point = QLocale().decimalPoint();
    separator_ = point == "." ? '.' : ',';

    // The three callbacks capture this, which is why the destructor empties them.
    sender_ = std::make_unique<TransmitSender>(terminal, services_.Prompter());
    sender_->request = [this] { return Request(); };
    sender_->onActiveChanged = [this](bool active) { ActiveChanged(active); };
    sender_->onRepeatArmed = [this] { SetHint(cancel_, kCancelRepeatHint); };

    auto* outer = new QVBoxLayout(this);
    menuBar_ = new QMenuBar(this);
    outer->setMenuBar(menuBar_);

    // Data from, and the file.
    auto* top = new QHBoxLayout;
    auto* source = new QGroupBox("Data from", this);
    SetHint(source, "Text/File|Send data from text window or file.");
    auto* sourceLayout = new QVBoxLayout(source);
    fromFile_ = new QRadioButton("&File", source);
    fromText_ = new QRadioButton("&Text", source);
    // Text is the source until the user picks File.
    fromText_->setChecked(true);
    sourceLayout->addWidget(fromFile_);
    sourceLayout->addWidget(fromText_);
    top->addWidget(source);
    auto* fileColumn = new QVBoxLayout;
    filePanel_ = new QPushButton(kNoFileCaption, this);
    filePanel_->setObjectName("FilePanel");
    filePanel_->setFlat(true);
    filePanel_->setMinimumWidth(300);
    browse_ = new QPushButton("&Browse...", this);
    fileColumn->addWidget(filePanel_);
    fileColumn->addWidget(browse_, 0, Qt::AlignLeft);
    top->addLayout(fileColumn, 1);
    outer->addLayout(top);
    // The flat panel and Browse open the same chooser, so clicking the caption also selects a
    // file.
    connect(filePanel_, &QPushButton::clicked, this, [this] { ChooseFile(); });
    connect(browse_, &QPushButton::clicked, this, [this] { ChooseFile(); });

    // Options and the buttons.
    auto* middle = new QHBoxLayout;
    auto* options = new QGroupBox("Options", this);
    auto* optionsLayout = new QGridLayout(options);
    counter_ = new QCheckBox("&Counter", options);
    SetHint(counter_, "Counter|Counter adds index to every tranmited data.");
    continuous_ = new QCheckBox("C&ontinuous", options);
    SetHint(continuous_, "Repeat|Repeat sending after given delay.");
    auto* delayLabel = new QLabel("&Delay (s):", options);
    // The default delay is written with the locale's separator, so it passes the filter and
    // normalisation unchanged.
    delay_ = new QLineEdit(separator_ == '.' ? "0.2" : "0,2", options);
    delay_->setObjectName("Delay");
    delay_->setMaximumWidth(70);
    SetHint(delay_, "Set delay between transmitted packets (end-> next start)");
    delayLabel->setBuddy(delay_);
    up_ = new QToolButton(options);
    up_->setArrowType(Qt::UpArrow);
    up_->setAccessibleName("Delay up");
    down_ = new QToolButton(options);
    down_->setArrowType(Qt::DownArrow);
    down_->setAccessibleName("Delay down");
    optionsLayout->addWidget(counter_, 0, 0, 1, 2);
    optionsLayout->addWidget(continuous_, 1, 0, 1, 2);
    optionsLayout->addWidget(delayLabel, 2, 0);
    optionsLayout->addWidget(delay_, 2, 1);
    auto* spin = new QVBoxLayout;
    spin->setSpacing(0);
    spin->addWidget(up_);
    spin->addWidget(down_);
    optionsLayout->addLayout(spin, 2, 2);
    middle->addWidget(options);
    auto* buttons = new QVBoxLayout;
    send_ = new QPushButton("&Send", this);
    SetHint(send_, "Send|Start sending data.");
    cancel_ = new QPushButton("Cancel", this);
    SetHint(cancel_, kCancelHint);
    buttons->addWidget(send_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    middle->addLayout(buttons);
    middle->addStretch();
    outer->addLayout(middle);
    connect(send_, &QPushButton::clicked, this, [this] { SendClick(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { CancelClick(); });
    connect(up_, &QToolButton::clicked, this, [this] { Spin(true); });
    connect(down_, &QToolButton::clicked, this, [this] { Spin(false); });
    // delayChanged_ is set only by user edits and spins. editingFinished also fires when focus
    // merely leaves the box, and the flag keeps an untouched delay from being rewritten then.
    // DelayEntered clears it.
    connect(delay_, &QLineEdit::textEdited, this, [this] { delayChanged_ = true; });
    connect(delay_, &QLineEdit::editingFinished, this, [this] {
        if (delayChanged_) DelayEntered();
    });
    // Delay keys go through eventFilter: Escape, Enter, separator mapping and non-digit dropping.
    delay_->installEventFilter(this);

    // The text box.
    auto* textGroup = new QGroupBox("Text box", this);
    auto* textLayout = new QVBoxLayout(textGroup);
    text_ = new QTextEdit(textGroup);
    text_->setObjectName("TextBox");
    text_->setAccessibleName("Text box");
    SetupScriptBox(text_);
    text_->setMinimumSize(440, 120);
    SetHint(text_, "Write text to transmit.");
    // Text-box keys are filtered so that Escape cancels and any other key queues a recolour.
    text_->installEventFilter(this);
    textLayout->addWidget(text_);
    auto* checks = new QHBoxLayout;
    crLf_ = new QCheckBox("&Put CR/LF to end", textGroup);
    SetHint(crLf_, "Select to add automaticly CR/LF to end of transmitted packet.");
    mixed_ = new QCheckBox("&Mixed text", textGroup);
    SetHint(mixed_, "Allowes hexadecimal values. Hexa values are shown as blue text.");
    crc_ = new QCheckBox("CRC", textGroup);
    // Outside factory mode the CRC box is hidden, and FirstActivation keeps it unchecked.
    crc_->setVisible(services_.FactoryMode());
    crc_->setChecked(false);
    checks->addWidget(crLf_);
    checks->addWidget(mixed_);
    checks->addWidget(crc_);
    checks->addStretch();
    textLayout->addLayout(checks);
    outer->addWidget(textGroup, 1);
    // The text box keeps what loads back next time, and no more: a change that would make
    // the text longer is taken back, with a message, before the window could save it cut. A
    // text already over (as loaded) may still be shortened.
    connect(text_, &QTextEdit::textChanged, this, [this] {
        // While a check is queued, further changes wait for RefuseOverlongText, which clears the
        // flag first.
        if (lengthCheckPosted_) return;
        const size_t size = BoxBytes(text_).size();
        // The limit follows the text down but never below the cap. For example, a text loaded at
        // cap+50 bytes has a limit of cap+50; deleting 10 bytes makes it cap+40, so it cannot grow
        // back past that.
        if (size <= sizeLimit_) {
            sizeLimit_ = std::max(kTransmitTextCap, size);
        } else {
            lengthCheckPosted_ = true;
            // The check is queued so it runs after the edit that raised textChanged has finished,
            // so undo then takes back that whole step.
            QMetaObject::invokeMethod(
                this, [this] { RefuseOverlongText(); }, Qt::QueuedConnection);
        }
    });
    connect(mixed_, &QCheckBox::toggled, this,
            [this] { RecolourMixed(text_, mixed_->isChecked()); });

    // "&Edit" and the text box's pop-up menu.
    QMenu* edit = menuBar_->addMenu("&Edit");
    // Called once for the menu bar and once for the pop-up, so each menu gets its own three
    // actions on the same text box.
    auto addEdit = [this](QMenu* menu) {
        QAction* cut = menu->addAction("Cu&t", text_, &QTextEdit::cut);
        cut->setShortcut(QKeySequence("Ctrl+X"));
        QAction* copy = menu->addAction("&Copy", text_, &QTextEdit::copy);
        copy->setShortcut(QKeySequence("Ctrl+C"));
        // A paste does not pass through the key filter, so it queues its own recolour of the
        // pasted text.
        QAction* paste = menu->addAction("&Paste", this, [this] {
            text_->paste();
            PostRecolour();
        });
        paste->setShortcut(QKeySequence("Ctrl+V"));
    };
    addEdit(edit);
    auto* popup = new QMenu(this);
    addEdit(popup);
    // The custom policy replaces QTextEdit's built-in menu, so pastes from the pop-up also
    // recolour.
    text_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(text_, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->popup(text_->mapToGlobal(at)); });

    // The window is fixed at the size its layout asks for and cannot be resized.
    adjustSize();
    setFixedSize(sizeHint());
}

// sender_ is destroyed after this body runs, and the child widgets only later in ~QWidget.
// Emptying the callbacks here means the sender cannot call into the window while it is torn down.
TLahetys::~TLahetys() {
    // The sender must not outlive the window's widgets it asks.
    sender_->request = nullptr;
    sender_->onActiveChanged = nullptr;
    sender_->onRepeatArmed = nullptr;
}

QString TLahetys::WindowName() const {
    return QString::fromStdString(TransmitWindowName(windowTitle().toStdString()));
}

// Called by the sender whenever it needs the settings, so each send sees the widgets as they are
// at that moment. The delay goes as raw text; parsing it is left to the sender.
TransmitRequest TLahetys::Request() const {
    TransmitRequest r;
    r.fromFile = fromFile_->isChecked();
    r.fileSelected = fileSelected_;
    r.filePath = filePath_.toStdString();
    r.text = BoxBytes(text_);
    r.options.counter = counter_->isChecked();
    r.options.mixed = mixed_->isChecked();
    r.options.crc = crc_->isChecked();
    r.options.crLf = crLf_->isChecked();
    r.continuous = continuous_->isChecked();
    r.delay = delay_->text().toStdString();
    return r;
}

void TLahetys::Notice(TransmitMessage message) { sender_->Notice(message); }

void TLahetys::SendClick() { sender_->Send(true); }

// When Cancel returns false the window stays open. Otherwise the flag is cleared here and again in
// closeEvent, so onTransmitWindowClosed may run more than once for one close.
void TLahetys::CancelClick() {
    if (!sender_->Cancel()) return;
    ClearTerminalFlag();
    close();
}

// While sending, Send is disabled, and ChooseFile reads that disabled state as "sending". The
// repeat hint set through onRepeatArmed is replaced by the exit hint once sending ends.
void TLahetys::ActiveChanged(bool active) {
    send_->setEnabled(!active);
    if (!active) SetHint(cancel_, kExitHint);
}

void TLahetys::ClearTerminalFlag() {
    if (onTransmitWindowClosed) onTransmitWindowClosed();
}

void TLahetys::ChooseFile() {
    if (!send_->isEnabled()) {
        services_.Prompter().Message(kNoFileChangeWhileSending);
        return;
    }
    // When a test sets fileChooser, the file dialog is never opened.
    const QString path =
        fileChooser ? fileChooser()
                    : QFileDialog::getOpenFileName(this, "Open file to transmit.",
                                                   QString::fromStdString(platform::ProgramDir()),
                                                   "kaikki (*)");
    // An empty path means the dialog was cancelled, and the earlier file stays selected.
    if (path.isEmpty()) return;
    filePath_ = path;
    fileSelected_ = true;
    filePanel_->setText(path);
}

// Rewrites the delay in the normalised form for the window's separator and marks it as handled.
void TLahetys::DelayEntered() {
    delay_->setText(
        QString::fromStdString(NormaliseDelay(delay_->text().toStdString(), separator_)));
    delayChanged_ = false;
}

// Marked as changed, so the next editingFinished normalises the spun value too.
void TLahetys::Spin(bool up) {
    delay_->setText(
        QString::fromStdString(SpinDelay(delay_->text().toStdString(), up, separator_)));
    delayChanged_ = true;
}

// Queued, so the recolour runs after the key or paste has changed the document, not before.
void TLahetys::PostRecolour() {
    // WM_TX_RECOLOUR: after the key has changed the text.
    QMetaObject::invokeMethod(
        this, [this] { RecolourMixed(text_, mixed_->isChecked()); }, Qt::QueuedConnection);
}

// Only key presses are examined; every other event goes to the base filter.
bool TLahetys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == text_) {
        if (key->key() == Qt::Key_Escape) {
            CancelClick();
            return true;
        }
        // The key is not consumed here; the text box still handles it, and the queued recolour
        // runs afterwards.
        PostRecolour();
    } else if (watched == delay_) {
        if (key->key() == Qt::Key_Escape) {
            CancelClick();
            return true;
        }
        // Enter is consumed after normalising, so it does not also reach the window.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            DelayEntered();
            return true;
        }
        const QString t = key->text();
        // Keys with no printable text (arrows, Backspace, Delete) skip this filter and edit the
        // box normally.
        if (t.size() == 1 && t[0].isPrint()) {
            const QChar c = t[0];
            if (c == '.' || c == ',') {
                // Either '.' or ',' inserts the locale's separator: typing '.' in a ',' locale
                // inserts ','.
                delay_->insert(QString(QChar(separator_)));
                delayChanged_ = true;
                return true;
            }
            if (!c.isDigit()) return true;  // dropped
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The flag is cleared first, so changes made from here on are checked again.
void TLahetys::RefuseOverlongText() {
    lengthCheckPosted_ = false;
    const size_t size = BoxBytes(text_).size();
    // A text as loaded is not the user's change (CR-only line breaks grow to CR LF).
    if (size <= sizeLimit_ || !text_->document()->isModified()) {
        sizeLimit_ = std::max(kTransmitTextCap, size);
        return;
    }
    QTextDocument* document = text_->document();
    while (BoxBytes(text_).size() > sizeLimit_ && document->isUndoAvailable()) document->undo();
    sizeLimit_ = std::max(kTransmitTextCap, BoxBytes(text_).size());
    // The message reports the refused size, taken before the undo.
    services_.Prompter().Message(
        "The text would be " + std::to_string(size) + " bytes long; the text box keeps at most " +
        std::to_string(kTransmitTextCap) + " bytes. The last change was not taken.");
}

// Loading runs on the first show only, so hiding and showing the window again keeps the user's
// edits.
void TLahetys::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (firstActivation_) {
        firstActivation_ = false;
        FirstActivation();
    }
}

void TLahetys::FirstActivation() {
    const std::string name = WindowName().toStdString();
    TransmitText text = LoadTransmitText(TransmitTextPath(platform::ProgramDir(), name));
    if (text.found) {
        // The loaded text is marked unmodified. RefuseOverlongText and SaveState both read that
        // flag as "not the user's change".
        SetBoxBytes(text_, text.text);
        text_->document()->setModified(false);
        sizeLimit_ = std::max(kTransmitTextCap, BoxBytes(text_).size());
        loadedCut_ = text.cut;
        // loadedCut_ makes SaveState leave the file alone while the box is untouched.
        if (text.cut)
            services_.Prompter().Message(
                "Only the first part of " + TransmitTextPath(platform::ProgramDir(), name) +
                " was loaded: the text box takes up to " + std::to_string(kTransmitTextCap) +
                " bytes of text and stops at a NUL byte.");
    }
    TransmitFlags flags = ReadTransmitFlags(platform::SettingsPath(), name);
    crLf_->setChecked(flags.crLf);
    mixed_->setChecked(flags.mixed);
    // The CRC box is a factory option: outside factory mode it is hidden and must not add bytes
    // to the packets; the stored choice is kept for the next factory session.
    storedCrc_ = flags.crc;
    crc_->setChecked(flags.crc && services_.FactoryMode());
    RecolourMixed(text_, mixed_->isChecked());
}

// Minimising is a spontaneous hide and changes nothing. A hide the program makes clears the
// terminal's flag and stops continuous sending, as closing does.
void TLahetys::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;  // minimised: still the terminal's transmit window
    ClearTerminalFlag();
    if (sender_->Active()) sender_->StopContinuous();
}

void TLahetys::SaveState() {
    // Close may run more than once; only the first call writes.
    if (saved_) return;
    saved_ = true;
    const std::string name = WindowName().toStdString();
    // A file that loaded only in part keeps its whole text until the user changes the box.
    const std::string text = BoxBytes(text_);
    // For example, a file cut on load and left untouched is not rewritten, so the full text on
    // disk survives. Once the box is edited, the box's text is written.
    const bool keepFile =
        !text_->document()->isModified() && (loadedCut_ || text.size() > kTransmitTextCap);
    bool textOk = true;
    // An edited text over the cap is not written, and the file keeps its earlier text. textOk
    // stays true, so the write-failure message is not shown as well.
    if (!keepFile && text.size() > kTransmitTextCap) {
        services_.Prompter().Message(
            "The text box holds " + std::to_string(text.size()) + " bytes, more than the " +
            std::to_string(kTransmitTextCap) + " that load back: it was not saved, " +
            TransmitTextPath(platform::ProgramDir(), name) + " keeps its earlier text.");
    } else if (!keepFile) {
        textOk = SaveTransmitText(TransmitTextPath(platform::ProgramDir(), name), text);
    }
    // Outside factory mode the hidden box is always unchecked, so the CRC choice read at load is
    // written back as it was.
    const bool flagsOk =
        WriteTransmitFlags(platform::SettingsPath(), name,
                           {crLf_->isChecked(), mixed_->isChecked(),
                            services_.FactoryMode() ? crc_->isChecked() : storedCrc_});
    // A failure of either write gets the same single message.
    if (!textOk || !flagsOk) services_.Prompter().Message(platform::kIniWriteFailed);
}

// Sending is stopped before the save, so the saved state is not read while a continuous send runs.
// The flag is cleared before Qt finishes the close.
void TLahetys::closeEvent(QCloseEvent* event) {
    if (sender_->Active()) sender_->StopContinuous();
    SaveState();
    ClearTerminalFlag();
    QWidget::closeEvent(event);
}

}  // namespace kelmor::terminal
