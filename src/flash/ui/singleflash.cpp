/*
 * Runs the window that flashes one modem on one COM port from one file, using either the H8 engine
 * or the H8/3069 engine, chosen by the h8_3069 box. The engines, their prompters, the shared
 * queued observer, the worker thread and the job all live in a RunState held by shared pointer, so
 * the destructor can hand a run still going to KeepUntilEnded. ChooseFile sets the boxes from the
 * file type, and Flash_tiedostoClick asks the job to prepare a request and then starts one thread.
 * A 100 ms timer copies that engine's atomic progress counters into the two bars. The observer's
 * end handler calls ThreadEnded, which joins the thread, shows the result and emits runFinished;
 * closing mid-run asks first and, on Yes, sets the engine's abort flag.
 */
#include "flash/ui/singleflash.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <system_error>

#include "platform/programdir.h"
#include "serial/ui/serialdevicesdlg.h"

namespace kelmor::flash::ui {

namespace {
constexpr const char* kCaption = "Flash Update";
}

// The observer's handlers are the window's reactions to the worker: one greys out the cancel
// button, another hands the run's end to ThreadEnded and ignores the int it is given.
TCSingleFlashDlg::TCSingleFlashDlg(shell::ShellServices& shell, QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      runs_(std::make_shared<RunState>(
          this, shell.Prompter(),
          QueuedObserver::Handlers{
              {}, [this] { peruuta->setEnabled(false); }, [this](int) { ThreadEnded(); }})) {
    // Each engine's link asks its questions through its own prompter, which RunState built around
    // that engine's abort flag; both engines report to the one observer, so a single end handler
    // serves either thread.
    h8_.link.prompter = &h8Prompter_;
    h3069_.link.prompter = &h3069Prompter_;
    h8_.observer = &observer_;
    h3069_.observer = &observer_;
    BuildWindow();
    // No terminal, no modem programming and no second flashing while this window is open.
    using shell::ToolButton;
    // The lock is held in buttonLock_, so it lasts exactly as long as this window object.
    buttonLock_ = shell_.LockToolButtons({ToolButton::Open, ToolButton::Drawing,
                                          ToolButton::SingleModem, ToolButton::Flash,
                                          ToolButton::MultiFlash, ToolButton::MultiFlash2});
    // This must come after BuildWindow, because it sets the port combo and the start folder of the
    // file dialog.
    ReadSettings();
}

// The window does not record which engine is running, so both abort flags are set and both
// prompters are closed.
TCSingleFlashDlg::~TCSingleFlashDlg() {
    // A run still going (the window is being torn down with the program) is asked to stop and
    // ends on its own.
    h8_.abort.store(true);
    h3069_.abort.store(true);
    h8Prompter_.Close();
    h3069Prompter_.Close();
    // The predicate keeps its own copy of the pointer, taken before runs_ is moved away and left
    // empty; it reports true while either thread exists and has not yet Ended.
    std::shared_ptr<RunState> runs = runs_;
    KeepUntilEnded(std::move(runs_), [runs] {
        return (runs->thread && !runs->thread->Ended()) ||
               (runs->thread3069 && !runs->thread3069->Ended());
    });
}

void TCSingleFlashDlg::BuildWindow() {
    setObjectName("TCSingleFlashDlg");
    setWindowTitle(kCaption);
    auto* layout = new QVBoxLayout(this);

    auto* menuBar = new QMenuBar(this);
    QMenu* mode = menuBar->addMenu("&Mode");
    mode->setStatusTip("Close Flash, Exit.");
    QAction* closeFlash = mode->addAction("&Close flash");
    closeFlash->setStatusTip("Close flash window.");
    connect(closeFlash, &QAction::triggered, this, [this] { CloseWindow(this); });
    mode->addSeparator();
    QAction* exit = mode->addAction("E&xit");
    exit->setStatusTip("Exit program.");
    // When the flash window is embedded, this closes the top-level window that holds it; otherwise
    // it closes this window.
    connect(exit, &QAction::triggered, this, [this] {
        QWidget* top = window();
        (top != this ? top : this)->close();
    });
    layout->setMenuBar(menuBar);

    auto* initGroup = new QGroupBox("Initialize", this);
    init_bar = new QProgressBar(initGroup);
    init_bar->setObjectName("init_bar");
    SetHint(init_bar, "Initialize|Progress of initialize.", true);
    (new QVBoxLayout(initGroup))->addWidget(init_bar);
    layout->addWidget(initGroup);

    auto* progGroup = new QGroupBox("Loading program file", this);
    prog_bar = new QProgressBar(progGroup);
    prog_bar->setObjectName("prog_bar");
    SetHint(prog_bar, "Programming|Progress of programming.", true);
    (new QVBoxLayout(progGroup))->addWidget(prog_bar);
    layout->addWidget(progGroup);

    auto* keyGroup = new QGroupBox("Key", this);
    auto* keyLayout = new QHBoxLayout(keyGroup);
    for (int i = 0; i < 4; ++i) {
        // Each key field starts as eight zeros, and its text is copied as-is into keyFields when
        // flashing starts.
        key_id[i] = new QLineEdit("00000000", keyGroup);
        key_id[i]->setObjectName(QString("key_id%1").arg(i + 1));
        SetHint(key_id[i], "Keycode|Input keycode to these fields.");
        key_id[i]->setAccessibleName(QString("Keycode %1").arg(i + 1));
        keyLayout->addWidget(key_id[i]);
    }
    layout->addWidget(keyGroup);

    auto* portRow = new QHBoxLayout;
    auto* portLabel = new QLabel("COM &port", this);
    portti_id = new QComboBox(this);
    portti_id->setObjectName("portti_id");
    // Item index 0 is COM1, so the portIndex from the settings and the request is this index, not
    // a port number.
    for (int n = 1; n <= 16; ++n) portti_id->addItem(QString("COM%1").arg(n));
    serial::AttachComLabels(portti_id);
    portLabel->setBuddy(portti_id);
    portRow->addWidget(portLabel);
    portRow->addWidget(portti_id);
    layout->addLayout(portRow);

    auto box = [this](const char* name, const char* text) {
        auto* b = new QCheckBox(text, this);
        b->setObjectName(name);
        return b;
    };
    h8_3069 = box("h8_3069", "h8_3069");
    paivita = box("paivita", "&Update");
    paivita->setChecked(true);
    SetHint(paivita, "Update|Update new program version.");
    veryslow = box("veryslow", "9600");
    SetHint(veryslow,
            "Speed selection|If this is checked loading speed is 9600 baud else 38400 baud.");
    OEM_flash1 = box("OEM_flash1", "OEM flash");
    HQ7Xnms = box("HQ7Xnms", "Q7X NMS");
    // The file type sets these three.
    h8_3069->setEnabled(false);
    OEM_flash1->setEnabled(false);
    HQ7Xnms->setEnabled(false);
    OEM_flash1->setVisible(false);
    HQ7Xnms->setVisible(false);
    veryslow->setVisible(false);
    // QCheckBox::clicked fires only for user clicks, not for setChecked, so ChooseFile calls
    // h8_3069Click itself.
    connect(h8_3069, &QCheckBox::clicked, this, [this] { h8_3069Click(); });
    auto* boxes = new QGridLayout;
    boxes->addWidget(h8_3069, 0, 0);
    boxes->addWidget(paivita, 0, 1);
    boxes->addWidget(veryslow, 0, 2);
    boxes->addWidget(OEM_flash1, 1, 0);
    boxes->addWidget(HQ7Xnms, 1, 1);
    layout->addLayout(boxes);

    const FlashButtons buttons = AddFlashButtons(this, layout);
    Luetiedosto = buttons.open;
    Flash_tiedosto = buttons.flash;
    peruuta = buttons.cancel;
    connect(Luetiedosto, &QPushButton::clicked, this, [this] { LuetiedostoClick(); });
    connect(Flash_tiedosto, &QPushButton::clicked, this, [this] { Flash_tiedostoClick(); });
    // Cancel takes the same close path as Close flash, so a run still going passes through the
    // question in closeEvent.
    connect(peruuta, &QPushButton::clicked, this, [this] { CloseWindow(this); });

    state_ = new QLabel(this);
    state_->setObjectName("state");
    layout->addWidget(state_);
    setFixedSize(sizeHint());

    // The bars follow the engine's progress counters; the line never waits for the screen.
    progressTimer_ = new QTimer(this);
    // The bars are refreshed ten times a second while a run lasts; the timer is started and
    // stopped around each run.
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, [this] { ShowProgress(); });
}

void TCSingleFlashDlg::ReadSettings() {
    platform::IniFile ini(platform::SettingsPath());
    SingleFlashSettings s = ReadSingleFlashSettings(ini);
    portti_id->setCurrentIndex(s.portIndex);
    startFolder_ = QString::fromStdString(StartFolderFor(s.directory));
}

void TCSingleFlashDlg::LuetiedostoClick() {
    QString path = QFileDialog::getOpenFileName(
        this, "Open file to flash", startFolder_,
        "Zorva Flash Files (*.sff/*.sf2/*.sf3*.sfo) (*.sff *.sf2 *.sf3 *.sfo)");
    // An empty path means the dialog was cancelled, and then the file, boxes and buttons are left
    // as they were.
    if (!path.isEmpty()) ChooseFile(path);
}

// Choosing a file enables the Flash button, shows the path as the title and takes every box state
// and visibility from BoxesForFile.
void TCSingleFlashDlg::ChooseFile(const QString& path) {
    fileName_ = path;
    Flash_tiedosto->setEnabled(true);
    setWindowTitle(path);
    FileBoxes b = BoxesForFile(path.toStdString());
    HQ7Xnms->setChecked(b.nms);
    HQ7Xnms->setVisible(b.nmsShown);
    h8_3069->setChecked(b.h3069);
    OEM_flash1->setChecked(b.oem);
    OEM_flash1->setVisible(b.oemShown);
    // This keeps veryslow in step with the new h8_3069 state: it is hidden and unchecked for any
    // file that is not H8/3069.
    h8_3069Click();
}

void TCSingleFlashDlg::h8_3069Click() {
    if (h8_3069->isChecked()) {
        veryslow->setVisible(true);
    } else {
        veryslow->setChecked(false);
        veryslow->setVisible(false);
    }
}

// The job decides from the request whether the run may start; Refused leaves the buttons as they
// were, RefusedDisabled leaves Open and Flash greyed, and any other outcome starts a thread.
void TCSingleFlashDlg::Flash_tiedostoClick() {
    SingleFlashRequest r;
    r.path = fileName_.toStdString();
    r.portIndex = portti_id->currentIndex();
    r.update = paivita->isChecked();
    r.h3069 = h8_3069->isChecked();
    r.veryslow = veryslow->isChecked();
    r.oem = OEM_flash1->isChecked();
    r.nms = HQ7Xnms->isChecked();
    for (int i = 0; i < 4; ++i)
        r.keyFields[static_cast<size_t>(i)] = key_id[i]->text().toStdString();
    auto outcome = job_.Prepare(r, platform::SettingsPath(), h8_, h3069_, shell_.Prompter());
    if (outcome == SingleFlashJob::Outcome::Refused) return;
    Luetiedosto->setEnabled(false);
    Flash_tiedosto->setEnabled(false);
    if (outcome == SingleFlashJob::Outcome::RefusedDisabled) return;

    init_bar->setMaximum(job_.LoaderMaximum());
    // A program maximum of 0 becomes 1, so the bar gets the range 0..1 rather than 0..0, which
    // QProgressBar draws as a busy indicator.
    prog_bar->setMaximum(std::max(job_.ProgramMaximum(), 1));
    init_bar->setValue(0);
    prog_bar->setValue(0);
    // The counters of both engines are zeroed before the thread starts, so the first timer tick
    // cannot show the previous run.
    observer_.Reset();
    h8_.loaderProgress.store(0);
    h8_.programProgress.store(0);
    h3069_.loaderProgress.store(0);
    h3069_.programProgress.store(0);
    progressTimer_->start();
    stopping_ = false;
    // A thread that fails to start throws std::system_error; both pointers are dropped so
    // Running() is false, the timer stops and the buttons come back before the error code is
    // reported.
    try {
        if (r.h3069) {
            thread3069_ = std::make_unique<TFlash_event_3069>(&observer_, h3069_);
            thread3069_->Start();
        } else {
            thread_ = std::make_unique<TFlash_event>(&observer_, h8_);
            thread_->Start();
        }
    } catch (const std::system_error& e) {
        thread_.reset();
        thread3069_.reset();
        progressTimer_->stop();
        shell_.Prompter().Message(ThreadNotStartedText(1, e.code().value()));
        Luetiedosto->setEnabled(true);
        Flash_tiedosto->setEnabled(true);
    }
}

// The counters are read from the engine the box names; each value is capped at its bar's maximum,
// so a loader count of 130 against a maximum of 120 shows 120.
void TCSingleFlashDlg::ShowProgress() {
    bool h3069 = h8_3069->isChecked();
    int loader = h3069 ? h3069_.loaderProgress.load() : h8_.loaderProgress.load();
    int program = h3069 ? h3069_.programProgress.load() : h8_.programProgress.load();
    init_bar->setValue(std::min(loader, init_bar->maximum()));
    prog_bar->setValue(std::min(program, prog_bar->maximum()));
}

// Cancel is enabled again here because an observer handler greyed it out during the run.
void TCSingleFlashDlg::ThreadEnded() {
    progressTimer_->stop();
    Luetiedosto->setEnabled(true);
    Flash_tiedosto->setEnabled(true);
    peruuta->setEnabled(true);
    bool h3069 = h8_3069->isChecked();
    int code = h3069 ? h3069_.result.load() : h8_.result.load();
    std::string text = h3069 ? h3069_.ResultText(code) : CMassFlash::ResultText(code);
    // The end was the thread's last action: these joins only see it return.
    thread_.reset();
    thread3069_.reset();
    stopping_ = false;
    state_->clear();
    init_bar->setValue(0);
    prog_bar->setValue(0);
    // The message is shown before runFinished is emitted, so listeners only hear of the end after
    // the Message call has returned.
    shell_.Prompter().Message(text, "Information", platform::Icon::Information);
    emit runFinished(code);
}

// An enabled Open button means no run is active. After a RefusedDisabled outcome it stays
// disabled, so closing still asks, and a Yes then closes at once because no thread exists.
void TCSingleFlashDlg::closeEvent(QCloseEvent* event) {
    if (Luetiedosto->isEnabled()) {
        event->accept();
        return;
    }
    if (stopping_) {  // already asked; the run ends at its next abort point
        event->ignore();
        return;
    }
    platform::Answer a =
        shell_.Prompter().Ask({kInterruptQuestion, "Warning", platform::Icon::Warning,
                               platform::Buttons::YesNoCancel, platform::Answer::No});
    if (a != platform::Answer::Yes) {
        event->ignore();
        return;
    }
    // Only the engine the box names is running, so only its abort flag is set.
    if (h8_3069->isChecked())
        h3069_.abort.store(true);
    else
        h8_.abort.store(true);
    if (Running()) {
        // The run reports "User interrupted flashing!" through its end; the window stays.
        stopping_ = true;
        state_->setText("Stopping the flashing...");
        event->ignore();
        return;
    }
    // No thread was running, so the window closes at once.
    event->accept();
}

}  // namespace kelmor::flash::ui
