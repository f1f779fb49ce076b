/*
 * Runs the window that flashes up to four modems at once, one per flash channel, each on its own
 * serial port and with an H8 or an H8/3069 engine. ReadSettings fills the controls from the
 * settings file. Flash_tiedostoClick checks the request, saves the settings, loads the file, takes
 * the ports from the terminals and configures the channels; 50 ms later StartChannels starts them.
 * A 100 ms timer copies the engines' progress counters into the bars. Each channel's end reaches
 * ChannelEnded in the GUI thread, and the summary that closes a run re-enables the buttons, plays
 * the result sound and hands the ports back. Closing during a run asks whether to interrupt.
 * RemoteStart drives the same path without a user and reports through remoteFinished.
 */
#include "flash/ui/multiflash.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "platform/programdir.h"
#include "serial/ui/serialdevicesdlg.h"

namespace kelmor::flash::ui {

namespace {

constexpr const char* kCaption = "MultiFlash Dialog";
// filterIndex_ is a 1-based index into this list split at ";;". The backslash keeps the two '?'
// and the ')' from forming a trigraph.
constexpr const char* kFilter =
    "Hitachi Flash Files (*.a?\?);;GCC Flash file (*.rec);;All Files (*)";

// An empty path is refused without touching the disk. The error_code overload turns a filesystem
// error into "missing" instead of an exception, and a directory counts as missing too.
bool Exists(const QString& path) {
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::is_regular_file(path.toStdString(), ec);
}

}  // namespace

TCMultiFlashDlg::TCMultiFlashDlg(shell::ShellServices& shell, shell::MultiFlashKind kind,
                                 QWidget* parent)
    : QWidget(parent), shell_(shell), kind_(static_cast<int>(kind)) {
    // The window's own questions go straight to the shell's prompter; only the workers go through
    // WorkerPrompter.
    channels_.prompter = &shell_.Prompter();
    // Each channel gets two prompters, each tied to one engine's abort flag, stored in slots 2i
    // and 2i+1: channel index 2 uses slots 4 and 5.
    for (int i = 0; i < 4; ++i) {
        FlashChannel& c = channels_.Channel(i);
        auto h8 = std::make_unique<WorkerPrompter>(this, shell_.Prompter(), c.h8.abort);
        auto h3069 = std::make_unique<WorkerPrompter>(this, shell_.Prompter(), c.h3069.abort);
        c.h8.link.prompter = h8.get();
        c.h3069.link.prompter = h3069.get();
        prompters_[static_cast<size_t>(2 * i)] = std::move(h8);
        prompters_[static_cast<size_t>(2 * i + 1)] = std::move(h3069);
        // Both engines of a channel share one observer. Its only handler is begun, which disables
        // Cancel once flashing has begun.
        auto observer = std::make_unique<QueuedObserver>(
            this, i, QueuedObserver::Handlers{{}, [this] { peruuta->setEnabled(false); }, {}});
        c.h8.observer = observer.get();
        c.h3069.observer = observer.get();
        observers_[static_cast<size_t>(i)] = std::move(observer);
    }
    // A separate observer with channel -1 whose only handler, ended, passes each channel's end to
    // ChannelEnded; it is the one given to channels_.Start.
    endObserver_ = std::make_unique<QueuedObserver>(
        this, -1, QueuedObserver::Handlers{{}, {}, [this](int c) { ChannelEnded(c); }});
    BuildWindow();
    using shell::ToolButton;
    // These buttons stay locked for the window's lifetime, while the Program button follows
    // activation through SetActive.
    buttonLock_ =
        shell_.LockToolButtons({ToolButton::Drawing, ToolButton::SingleModem, ToolButton::Flash});
    SetActive(true);
    // With the DSR option these controls stay disabled; h8_3069Click and ReadSettings re-enable
    // speed and OEM options only without it.
    if (shell_.DsrOption()) {
        for (QWidget* w : std::initializer_list<QWidget*>{Update, veryslow, OEM_flash,
                                                          SpeedSelection, freq_var, kidetaajuus})
            w->setEnabled(false);
    }
    // A default that ReadSettings may override with the saved radio states.
    freq_24->setChecked(true);
    ReadSettings();
}

TCMultiFlashDlg::~TCMultiFlashDlg() {
    // Interrupt is requested and the prompters closed first, so workers stop at their next abort
    // point and any new question gets its default answer at once.
    channels_.RequestInterrupt();
    for (auto& p : prompters_) p->Close();
    std::shared_ptr<RunState> runs = runs_;
    // The lambda holds its own copy of runs_ because runs_ itself is moved into the call;
    // KeepUntilEnded drops the lambda before the state goes to its thread.
    KeepUntilEnded(std::move(runs_), [runs] { return runs->channels.AnyRunning(); });
    sound_.Stop();
}

void TCMultiFlashDlg::BuildWindow() {
    setObjectName(kind_ == 2 ? "TCMultiFlashDlg2" : "TCMultiFlashDlg");
    setWindowTitle(kCaption);
    auto* layout = new QVBoxLayout(this);

    auto* menuBar = new QMenuBar(this);
    QMenu* mode = menuBar->addMenu("&Mode");
    mode->setStatusTip("Close Flash, Exit.");
    openTerminal_ = mode->addAction("&Open terminal");
    openTerminal_->setStatusTip("Open new terminal window");
    connect(openTerminal_, &QAction::triggered, this, [this] { shell_.OpenTerminal(); });
    QAction* closeFlash = mode->addAction("&Close flash");
    closeFlash->setStatusTip("Close flash-window.");
    connect(closeFlash, &QAction::triggered, this, [this] { CloseWindow(this); });
    QAction* multi1 = mode->addAction("MultiFlash");
    QAction* multi2 = mode->addAction("MultiFlash 2");
    for (QAction* a : {multi1, multi2}) a->setStatusTip("Flashing multiply modems.");
    connect(multi1, &QAction::triggered, this,
            [this] { shell_.OpenMultiFlash(shell::MultiFlashKind::MultiFlash); });
    connect(multi2, &QAction::triggered, this,
            [this] { shell_.OpenMultiFlash(shell::MultiFlashKind::MultiFlash2); });
    // The entry for this window's own kind is hidden and disabled, so only the other kind can be
    // opened from here.
    QAction* own = kind_ == 2 ? multi2 : multi1;
    own->setVisible(false);
    own->setEnabled(false);
    mode->addSeparator();
    QAction* exit = mode->addAction("E&xit");
    exit->setStatusTip("Exit program.");
    // Inside the main window this closes the top-level window, which ends the program; a
    // stand-alone window closes itself.
    connect(exit, &QAction::triggered, this, [this] {
        QWidget* top = window();
        (top != this ? top : this)->close();
    });
    // Visibility is checked again each time the menu opens, because factory mode can change while
    // the window is open.
    connect(mode, &QMenu::aboutToShow, this,
            [this] { openTerminal_->setVisible(shell_.FactoryMode()); });
    openTerminal_->setVisible(shell_.FactoryMode());
    layout->setMenuBar(menuBar);

    auto* grid = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        auto n = static_cast<size_t>(i);
        QString number = QString::number(i + 1);
        auto* g = new QGroupBox("Flash channel " + number, this);
        g->setObjectName("Flash_channel" + number);
        groups_[n] = g;
        auto* gl = new QGridLayout(g);
        auto* initLabel = new QLabel("Initialize", g);
        loader_[n] = new QProgressBar(g);
        loader_[n]->setObjectName("loader" + number);
        SetHint(loader_[n], "Initialize|Progress of initialize", true);
        auto* progLabel = new QLabel("Loading program file", g);
        softa_[n] = new QProgressBar(g);
        softa_[n]->setObjectName("softa" + number);
        SetHint(softa_[n], "Programming|Progress of programming.", true);
        kayta_[n] = new QCheckBox("ENABLED", g);
        kayta_[n]->setObjectName("kayta" + number);
        std::string hint =
            "Port " + std::to_string(i + 1) + "|Enable port " + std::to_string(i + 1);
        SetHint(kayta_[n], hint.c_str());
        kayta_[n]->setAccessibleName("ENABLED " + number);
        portti_id_[n] = new QComboBox(g);
        portti_id_[n]->setObjectName("portti_id" + number);
        // Combo index p-1 is COMp, so portIndex is 0-based: COM1 is index 0.
        for (int p = 1; p <= 16; ++p) portti_id_[n]->addItem(QString("COM%1").arg(p));
        serial::AttachComLabels(portti_id_[n]);
        SetHint(portti_id_[n], "Serial port|Select base serial port.");
        portti_id_[n]->setAccessibleName("Serial port " + number);
        gl->addWidget(initLabel, 0, 0);
        gl->addWidget(loader_[n], 0, 1, 1, 2);
        gl->addWidget(progLabel, 1, 0);
        gl->addWidget(softa_[n], 1, 1, 1, 2);
        gl->addWidget(kayta_[n], 2, 0);
        gl->addWidget(portti_id_[n], 2, 1);
        // Channels fill a 2×2 grid row by row: index 2 (channel 3) goes to row 1, column 0.
        grid->addWidget(g, i / 2, i % 2);
    }
    layout->addLayout(grid);

    auto box = [this](const char* name, const char* text, const char* hint) {
        auto* b = new QCheckBox(text, this);
        b->setObjectName(name);
        if (hint) SetHint(b, hint);
        return b;
    };
    Update = box("Update", "&Update",
                 "Update. Don't need to open modem device|Update software. Don't need to turn 3 "
                 "switches.");
    SpeedSelection = box("SpeedSelection", "115200",
                         "Speed selection|If this is checked loading speed is 115200 baud else "
                         "38400 baud.");
    // 115200 baud is the default; veryslow is hidden and OEM_flash disabled until H8/3069 is
    // ticked (h8_3069Click).
    SpeedSelection->setChecked(true);
    h8_3069 = box("h8_3069", "H8/3069", nullptr);
    veryslow = box("veryslow", "9600",
                   "Speed selection|If this is checked loading speed is 9600 baud else 38400 "
                   "baud.");
    OEM_flash = box("OEM_flash", "OEM flash", nullptr);
    OEM_flash->setEnabled(false);
    HQ7Xnms = box("HQ7Xnms", "Q7X nms", nullptr);
    veryslow->setVisible(false);
    connect(h8_3069, &QCheckBox::clicked, this, [this] { h8_3069Click(); });

    freq_24 = new QRadioButton("24.576MHz", this);
    freq_24->setObjectName("freq_24");
    freq_33 = new QRadioButton("33.000MHz", this);
    freq_33->setObjectName("freq_33");
    freq_var = new QRadioButton(this);
    freq_var->setObjectName("freq_var");
    freq_var->setAccessibleName("Other crystal");
    kidetaajuus = new QSpinBox(this);
    kidetaajuus->setObjectName("kidetaajuus");
    // The crystal frequency is in hertz, between 24.576 MHz and 80 MHz.
    kidetaajuus->setRange(24576000, 80000000);
    kidetaajuus->setSingleStep(1000);
    kidetaajuus->setValue(24576000);
    kidetaajuus->setAccessibleName("Crystal frequency");

    auto* options = new QGridLayout;
    options->addWidget(Update, 0, 0);
    options->addWidget(SpeedSelection, 0, 1);
    options->addWidget(h8_3069, 0, 2);
    options->addWidget(veryslow, 0, 3);
    options->addWidget(OEM_flash, 1, 0);
    options->addWidget(HQ7Xnms, 1, 1);
    options->addWidget(freq_24, 2, 0);
    options->addWidget(freq_33, 2, 1);
    options->addWidget(freq_var, 2, 2);
    options->addWidget(kidetaajuus, 2, 3);
    layout->addLayout(options);

    fileLine_ = AddFileLine(this, layout);
    const FlashButtons buttons = AddFlashButtons(this, layout);
    Luetiedosto = buttons.open;
    Flash_tiedosto = buttons.flash;
    peruuta = buttons.cancel;
    connect(Luetiedosto, &QPushButton::clicked, this, [this] { LuetiedostoClick(); });
    connect(Flash_tiedosto, &QPushButton::clicked, this, [this] { Flash_tiedostoClick(); });
    // Cancel closes the window. While flashing, closeEvent then asks whether to interrupt;
    // disabling first keeps the button from being pressed again meanwhile.
    connect(peruuta, &QPushButton::clicked, this, [this] {
        peruuta->setEnabled(false);
        CloseWindow(this);
    });

    state_ = new QLabel(this);
    state_->setObjectName("state");
    layout->addWidget(state_);

    // The bars follow the engines' progress counters; the lines never wait for the screen.
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, [this] { ShowProgress(); });

    pakko = new QTimer(this);
    pakko->setObjectName("pakko");
    pakko->setInterval(1000);
    pakko->setSingleShot(false);
    // The first tick stops the timer, so it acts once, one second after it starts. forced_ makes
    // closeEvent accept without asking.
    connect(pakko, &QTimer::timeout, this, [this] {
        pakko->stop();
        forced_ = true;
        CloseWindow(this);
    });
    // The size is fixed to the layout's size hint; AddFileLine's ignored width policy keeps a long
    // file name from changing it.
    setFixedSize(sizeHint());
    KeepOwnSizeAndPlace(this);
}

void TCMultiFlashDlg::ReadSettings() {
    platform::IniFile ini(platform::SettingsPath());
    // kind_ selects which kind's section of the settings file is read.
    MultiFlashSettings s = ReadMultiFlashSettings(ini, kind_);
    for (size_t i = 0; i < 4; ++i) {
        portti_id_[i]->setCurrentIndex(s.portIndex[i]);
        kayta_[i]->setChecked(s.enabled[i]);
    }
    startFolder_ = QString::fromStdString(StartFolderFor(s.directory));
    std::string file = SettingsFile(s);
    // An empty result means no file is preselected, so Flash stays disabled.
    if (!file.empty()) {
        fileName_ = QString::fromStdString(file);
        setWindowTitle(fileName_);
        ShowFile(fileLine_, fileName_);
        Flash_tiedosto->setEnabled(true);
        // The Q7X nms box follows the file's type: ticked for a GCC record file.
        HQ7Xnms->setChecked(IsGccRecordFile(file));
    }
    filterIndex_ = s.type;
    h8_3069->setChecked(s.h3069);
    // Mirrors h8_3069Click's ticked branch, so a saved H8/3069 choice restores the same control
    // states.
    if (s.h3069) {
        SpeedSelection->setChecked(false);
        SpeedSelection->setEnabled(false);
        if (!shell_.DsrOption()) {
            OEM_flash->setEnabled(true);
            veryslow->setVisible(true);
        }
    }
    freq_24->setChecked(s.freq24);
    freq_33->setChecked(s.freq33);
    freq_var->setChecked(s.freqVar);
    kidetaajuus->setValue(s.xtal);
}

MultiFlashSettings TCMultiFlashDlg::CurrentSettings() const {
    MultiFlashSettings s;
    for (size_t i = 0; i < 4; ++i) {
        s.portIndex[i] = portti_id_[i]->currentIndex();
        s.enabled[i] = kayta_[i]->isChecked();
    }
    std::string path = fileName_.toStdString();
    // The chosen path is saved as folder and name separately.
    s.directory = FolderOf(path);
    s.filename = NameOf(path);
    s.type = filterIndex_;
    s.h3069 = h8_3069->isChecked();
    s.freq24 = freq_24->isChecked();
    s.freq33 = freq_33->isChecked();
    s.freqVar = freq_var->isChecked();
    s.xtal = kidetaajuus->value();
    return s;
}

MultiFlashRequest TCMultiFlashDlg::CurrentRequest() const {
    MultiFlashRequest r;
    r.path = fileName_.toStdString();
    for (size_t i = 0; i < 4; ++i) {
        r.enabled[i] = kayta_[i]->isChecked();
        r.portIndex[i] = portti_id_[i]->currentIndex();
    }
    r.update = Update->isChecked();
    r.speed115200 = SpeedSelection->isChecked();
    r.h3069 = h8_3069->isChecked();
    r.veryslow = veryslow->isChecked();
    r.oem = OEM_flash->isChecked();
    r.nms = HQ7Xnms->isChecked();
    // freq_33 wins, then the spin box, else 24.576 MHz: with "other" chosen and 30000000 in the
    // box, crystal is 30000000.
    r.crystal = freq_33->isChecked()    ? kCrystal33
                : freq_var->isChecked() ? static_cast<uint32_t>(kidetaajuus->value())
                                        : kCrystal24;
    // The board check is requested exactly when the DSR option is on.
    r.boardCheck = shell_.DsrOption();
    return r;
}

void TCMultiFlashDlg::h8_3069Click() {
    bool dsr = shell_.DsrOption();
    if (h8_3069->isChecked()) {
        // H8/3069 turns 115200 off and locks it, so loading runs at 38400, or 9600 when veryslow
        // is ticked.
        SpeedSelection->setChecked(false);
        SpeedSelection->setEnabled(false);
        if (!dsr) {
            OEM_flash->setEnabled(true);
            veryslow->setVisible(true);
        }
    } else {
        // Under the DSR option, speed selection stays disabled after unticking.
        if (!dsr) SpeedSelection->setEnabled(true);
        // Unticking clears veryslow and OEM so that neither reaches a later H8 request hidden or
        // disabled.
        veryslow->setChecked(false);
        veryslow->setVisible(false);
        OEM_flash->setEnabled(false);
        OEM_flash->setChecked(false);
    }
}

void TCMultiFlashDlg::LuetiedostoClick() {
    QStringList filters = QString(kFilter).split(";;");
    // max(…,1) makes an index of 0 or below pick the first filter; value() gives an empty string
    // past the list's end.
    QString selected = filters.value(std::max(filterIndex_, 1) - 1);
    QString path =
        QFileDialog::getOpenFileName(this, "Open file to flash", startFolder_, kFilter, &selected);
    // The chosen filter's position becomes 1-based: "GCC Flash file (*.rec)" is at 1, so
    // filterIndex_ becomes 2. A filter not in the list gives 0.
    if (!path.isEmpty()) ChooseFile(path, static_cast<int>(filters.indexOf(selected)) + 1);
}

void TCMultiFlashDlg::ChooseFile(const QString& path, int filterIndex) {
    fileName_ = path;
    filterIndex_ = filterIndex;
    Flash_tiedosto->setEnabled(true);
    startFolder_ = QString::fromStdString(FolderOf(path.toStdString()));
    setWindowTitle(path);
    ShowFile(fileLine_, path);
    HQ7Xnms->setChecked(IsGccRecordFile(path.toStdString()));
}

void TCMultiFlashDlg::PaintGroup(int channel, bool red) {
    auto n = static_cast<size_t>(channel);
    // red_ records which groups are red; an empty style sheet clears the colour.
    red_[n] = red;
    groups_[n]->setStyleSheet(red ? "QGroupBox { background-color: red; }" : QString());
}

// Returns false when a check or the load refuses the start, with nothing started; RemoteStart
// turns that into a refused exit code.
bool TCMultiFlashDlg::Flash_tiedostoClick() {
    platform::Prompter& prompter = shell_.Prompter();
    MultiFlashRequest r = CurrentRequest();
    // With no channel enabled, the message comes before the groups are repainted, so red groups
    // from the last run stay.
    if (std::none_of(r.enabled.begin(), r.enabled.end(), [](bool e) { return e; })) {
        prompter.Message(kOnePortMustBeEnabled);
        return false;
    }
    for (int i = 0; i < 4; ++i) PaintGroup(i, false);
    sound_.Stop();
    if (!ChannelsOnDistinctPorts(r.enabled, r.portIndex)) {
        prompter.Message(kPortsMustDiffer);
        return false;
    }
    if (!Exists(fileName_)) {
        prompter.Message(FileMissingText(r.path));
        return false;
    }
    platform::IniFile ini(platform::SettingsPath());
    // A failed settings write is reported but does not stop the flashing.
    if (!WriteMultiFlashSettings(ini, kind_, CurrentSettings()))
        prompter.Message(platform::kIniWriteFailed);
    // The whole file is read and checked before any port is taken from the terminals.
    if (!job_.Load(r, prompter)) return false;
    // A port index below 0 (no combo selection) is not released.
    for (size_t i = 0; i < 4; ++i)
        if (r.enabled[i] && r.portIndex[i] >= 0) shell_.ReleasePort(r.portIndex[i]);
    Luetiedosto->setEnabled(false);
    Flash_tiedosto->setEnabled(false);
    interrupted_ = false;
    job_.Configure(r, channels_);
    for (int i = 0; i < 4; ++i) {
        auto n = static_cast<size_t>(i);
        FlashChannel& c = channels_.Channel(i);
        // The loader bar's maximum follows the engine kind in use. The program bar's maximum is at
        // least 1, since a QProgressBar whose minimum and maximum are both 0 shows a busy
        // indicator.
        loader_[n]->setMaximum(r.h3069 ? c.h3069.LoaderSteps() : c.h8.LoaderSteps());
        softa_[n]->setMaximum(static_cast<int>(std::max<uint32_t>(job_.Size(), 1)));
        loader_[n]->setValue(0);
        softa_[n]->setValue(0);
        observers_[n]->Reset();
    }
    // The terminals close their ports first.
    QTimer::singleShot(50, this, [this] { StartChannels(); });
    return true;
}

void TCMultiFlashDlg::StartChannels() {
    for (int i = 0; i < 4; ++i) {
        FlashChannel& c = channels_.Channel(i);
        // Both engines' counters are zeroed just before starting, so the first timer tick does not
        // show the last run's positions.
        c.h8.loaderProgress.store(0);
        c.h8.programProgress.store(0);
        c.h3069.loaderProgress.store(0);
        c.h3069.programProgress.store(0);
    }
    progressTimer_->start();
    channels_.Start(endObserver_.get());
}

void TCMultiFlashDlg::ShowProgress() {
    // Only running channels are updated; an ended channel keeps what ShowChannelEnd set.
    for (int i = 0; i < 4; ++i)
        if (channels_.Channel(i).Running()) ShowBars(i);
}

// The channel's bars where its engines are now.
void TCMultiFlashDlg::ShowBars(int channel) {
    auto n = static_cast<size_t>(channel);
    const FlashChannel& c = channels_.Channel(channel);
    const bool h3069 = channels_.h3069Active;
    // h3069Active picks which engine's counters this run uses.
    const int loader = h3069 ? c.h3069.loaderProgress.load() : c.h8.loaderProgress.load();
    const int program = h3069 ? c.h3069.programProgress.load() : c.h8.programProgress.load();
    // Counters are clamped to the bar's maximum: a program counter of 120 with a maximum of 100
    // shows 100.
    loader_[n]->setValue(std::min(loader, loader_[n]->maximum()));
    softa_[n]->setValue(std::min(program, softa_[n]->maximum()));
}

// A channel that has ended shows its end at once, while the others still run: full bars after
// a success; after a failure the bars keep where the run stopped and the group turns red.
void TCMultiFlashDlg::ShowChannelEnd(int channel) {
    // Channel -1 or any index past the channel count is ignored here.
    if (channel < 0 || channel >= channels_.Count()) return;
    auto n = static_cast<size_t>(channel);
    // A result of 0 is a success.
    if (channels_.ResultOf(channel) == 0) {
        loader_[n]->setValue(loader_[n]->maximum());
        softa_[n]->setValue(softa_[n]->maximum());
        return;
    }
    ShowBars(channel);
    // Only an enabled channel that failed turns red.
    if (channels_.Failed(channel) && channels_.Channel(channel).enabled) PaintGroup(channel, true);
}

void TCMultiFlashDlg::ChannelEnded(int channel) {
    ShowChannelEnd(channel);
    std::optional<FlashSummary> summary = channels_.ChannelEnded(channel);
    // Without a summary only this channel's end is shown; the buttons stay disabled.
    if (!summary) {
        // A channel whose thread never started never reports: an interrupt ends the window
        // once the others have ended.
        if (interrupted_ && !channels_.AnyRunning() && !pakko->isActive()) pakko->start();
        return;
    }
    // Withdraws an interrupt question still open from closeEvent, whose answer is then ignored.
    questionWithdrawn_.store(true);
    progressTimer_->stop();
    // Each group's colour is set from the summary, so all four match its verdict.
    for (int i = 0; i < 4; ++i) PaintGroup(i, summary->red[static_cast<size_t>(i)]);
    lastSummary_ = summary->text;
    // The bars keep each channel's end (a run that failed stays visible beside its red group)
    // until the next flashing starts.
    Luetiedosto->setEnabled(true);
    Flash_tiedosto->setEnabled(true);
    peruuta->setEnabled(true);
    state_->clear();
    std::vector<int> ports = summary->portsToReacquire;
    // The modems' ports go back to the terminals a moment after the summary.
    QTimer::singleShot(500, this, [this, ports] {
        for (int port : ports)
            if (port >= 1) shell_.ReacquirePort(port - 1);
    });
    // A remote run shows a message only on failure, plays no sound, and ends with kRemoteFailed or
    // 0.
    if (remote_) {
        if (summary->anyFailed) shell_.Prompter().Message(summary->text);
        emit flashingFinished(summary->anyFailed);
        Finish(summary->anyFailed ? kRemoteFailed : 0);
        return;
    }
    sound_.Play(ResultSoundPath(summary->anyFailed));
    shell_.Prompter().Message(summary->text, "Information", platform::Icon::Information);
    emit flashingFinished(summary->anyFailed);
    // After an interrupt, the window closes one second after the summary.
    if (interrupted_) pakko->start();
}

void TCMultiFlashDlg::Finish(int exitCode) {
    // Cleared at once so that later ends in this window act as local runs.
    remote_ = false;
    // Queued, so whoever ends the program does so after this handler has returned.
    QMetaObject::invokeMethod(
        this, [this, exitCode] { emit remoteFinished(exitCode); }, Qt::QueuedConnection);
}

// port is 1-based and sets only channel 1's port. Bit i of mask enables channel i+1: mask 5
// (binary 101) enables channels 1 and 3, and clears 2 and 4. A nonzero update ticks Update but
// never unticks it.
void TCMultiFlashDlg::RemoteStart(int port, int mask, const QString& file, int update) {
    fileName_ = file;
    if (!Exists(file)) {
        shell_.Prompter().Message(kRemoteFileMissing + file.toStdString(), "Warning",
                                  platform::Icon::Warning);
        Finish(kRemoteRefused);
        return;
    }
    remote_ = true;
    setWindowTitle(file);
    ShowFile(fileLine_, file);
    if (update != 0) Update->setChecked(true);
    portti_id_[0]->setCurrentIndex(port - 1);
    for (int i = 0; i < 4; ++i) kayta_[static_cast<size_t>(i)]->setChecked((mask >> i) & 1);
    // A start its own checks refuse ends the program after their message, as a missing file
    // does: nobody is there to choose again.
    if (!Flash_tiedostoClick()) Finish(kRemoteRefused);
}

void TCMultiFlashDlg::closeEvent(QCloseEvent* event) {
    // Open is disabled only while a run is going (set in Flash_tiedostoClick, re-enabled in
    // ChannelEnded), so an enabled Open means there is nothing to interrupt.
    if (forced_ || Luetiedosto->isEnabled()) {
        sound_.Stop();
        event->accept();
        return;
    }
    if (interrupted_) {  // already asked; the runs end at their next abort point
        event->ignore();
        return;
    }
    // The question goes when the run ends while it waits: there is nothing left to interrupt.
    questionWithdrawn_.store(false);
    // The question defaults to No, so closing the prompt without choosing does not interrupt.
    platform::Prompt question{kInterruptQuestion, "Warning", platform::Icon::Warning,
                              platform::Buttons::YesNoCancel, platform::Answer::No};
    question.withdrawn = &questionWithdrawn_;
    platform::Answer a = shell_.Prompter().Ask(question);
    // Any answer but Yes, or a run that ended while the question was open, keeps the window.
    if (a != platform::Answer::Yes || questionWithdrawn_.load()) {
        event->ignore();
        return;
    }
    interrupted_ = true;
    channels_.RequestInterrupt();
    // If every run ended while the question was open, the window closes at once.
    if (!channels_.AnyRunning()) {
        forced_ = true;
        sound_.Stop();
        event->accept();
        return;
    }
    // Each run reports "User interrupted flashing!" through its end; after the summary the
    // force-close timer ends the window. Until then the window stays responsive.
    state_->setText("Stopping the flashing...");
    event->ignore();
}

void TCMultiFlashDlg::SetActive(bool active) {
    using shell::ToolButton;
    // The Program button is locked only while this window is active; resetting the lock releases
    // it.
    if (active && !programLock_)
        programLock_ = shell_.LockToolButtons({ToolButton::Program});
    else if (!active)
        programLock_.reset();
}

bool TCMultiFlashDlg::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::WindowActivate:
            SetActive(true);
            break;
        case QEvent::WindowDeactivate:
            SetActive(false);
            break;
        case QEvent::ParentChange:
            // Inside the main window the sub-window's activation is what counts.
            if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
                connect(sub, &QMdiSubWindow::windowStateChanged, this,
                        [this](Qt::WindowStates, Qt::WindowStates now) {
                            SetActive(now.testFlag(Qt::WindowActive));
                        });
            break;
        default:
            break;
    }
    // The base class still handles every event, activation included.
    return QWidget::event(e);
}

}  // namespace kelmor::flash::ui
