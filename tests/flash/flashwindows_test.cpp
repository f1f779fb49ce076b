// The single and multi flash windows, offscreen, against simulated modems on pseudo-terminals in
// real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "fakeshellservices.h"
#include "flash/firmwarefile.h"
#include "flash/firmwarepack.h"
#include "flash/flashsetup.h"
#include "flash/ui/multiflash.h"
#include "flash/ui/singleflash.h"
#include "platform/inifile.h"
#include "platform/programdir.h"
#include "sim/ptyrunner.h"
#include "sim/srecordwriter.h"

namespace kelmor::testing {
namespace {

using flash::ui::TCMultiFlashDlg;
using flash::ui::TCSingleFlashDlg;
using platform::Answer;
using shell::MultiFlashKind;

// Both texts are compared whole or as prefixes below. kOk has 34 characters, so "Port1: " plus kOk
// makes the 41 characters compared in the two-window test.
constexpr const char* kOk = "Programming completed succesfully!";
constexpr const char* kInterrupted = "User interrupted flashing!";

// A simulated modem serving a pseudo-terminal, mapped to COM<port>.
struct PtyModem {
    // Setting KELMOR_COM<port> to the pseudo-terminal's device path makes COM<port> open the
    // simulator. The runner then serves the device on its own thread until stop is set.
    PtyModem(int port, sim::ModemConfig config) : runner(std::move(config)) {
        setenv(("KELMOR_COM" + std::to_string(port)).c_str(), runner.DevicePath().c_str(), 1);
        thread = std::thread([this] { runner.Run(stop); });
    }
    // Sets stop and joins, so the runner thread has left Run before the runner and its modem are
    // destroyed.
    ~PtyModem() {
        stop = true;
        thread.join();
    }
    // The modem's flash content, compared with the image by FlashHolds.
    const std::vector<uint8_t>& Flash() { return runner.Modem().FlashContent(); }

    sim::PtyRunner runner;
    // Shared between the test thread, which sets it, and the runner thread, which is handed it;
    // hence atomic.
    std::atomic<bool> stop{false};
    std::thread thread;
};

// A device that goes away when the modem is about to answer a point for the (after + 1)th time.
sim::Fault Removal(sim::FaultPoint point, int after) {
    // For example, Removal(Packet, 4) lets four packet answers through and removes the device at
    // the fifth.
    sim::Fault f;
    f.point = point;
    f.kind = sim::FaultKind::Remove;
    f.after = after;
    return f;
}

// Only the chip, the mode and the flash token are set; every other field keeps its default. The
// token defaults to empty.
sim::ModemConfig Modem(sim::Chip chip, sim::Mode mode, std::string token = {}) {
    sim::ModemConfig c;
    c.chip = chip;
    c.mode = mode;
    c.flashToken = std::move(token);
    return c;
}

// An NMS modem: its crystal is the 33 MHz one.
sim::ModemConfig NmsModem() {
    // An H83069 update-mode modem with this token, with only the crystal frequency changed.
    sim::ModemConfig c = Modem(sim::Chip::H83069, sim::Mode::Update, "HQ7XUHF+");
    c.crystalHz = 33000000;
    return c;
}

// A prompter that lets a test act while a prompt is on screen (in the GUI thread).
struct HookPrompter : FakePrompter {
    std::function<void(const platform::Prompt&)> onAsk;
    // The hook runs before the scripted answer is taken, so a test can inspect the prompt or act
    // (close a window, wait for withdrawal) while the asker still waits for its answer.
    Answer Ask(const platform::Prompt& p) override {
        if (onAsk) onAsk(p);
        return FakePrompter::Ask(p);
    }
};

// Routes every message the windows show to hook, so tests read all of them from one list.
struct Shell : FakeShellServices {
    platform::Prompter& Prompter() override { return hook; }
    HookPrompter hook;
};

// Test files and settings all go in the program folder.
std::string Home() { return platform::ProgramDir(); }

// Each test starts from no settings (the windows remember ports, enables and options).
void ForgetSettings() { std::remove(platform::SettingsPath().c_str()); }

// A failed write is recorded as a test failure, but the path is still returned.
std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::string path = Home() + "/" + name;
    EXPECT_TRUE(platform::WriteFileAtomic(path, bytes));
    return path;
}

template <typename T>
T* Child(QWidget& w, const char* name) {
    // A child that is missing is reported as a failure naming it.
    T* c = w.findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

void Click(QWidget& w, const char* name) {
    auto* b = Child<QAbstractButton>(w, name);
    // The button must be enabled before the click, because a click on a disabled button does
    // nothing and would hide the real failure; the ASSERT ends this helper early.
    ASSERT_TRUE(b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
}

bool HasText(const FakePrompter& p, const std::string& text) {
    // Searches every text shown so far, not just the last one, for the text as a substring.
    for (const auto& t : p.Texts())
        if (t.find(text) != std::string::npos) return true;
    return false;
}

bool FlashHolds(const std::vector<uint8_t>& flash, const std::vector<uint8_t>& image, size_t n) {
    // Compares only the first n bytes, so the flash must hold at least n bytes.
    return std::equal(image.begin(), image.begin() + static_cast<long>(n), flash.begin());
}

// ---- single flash window ----

TEST(SingleFlashWindow, EachFileKindSetsItsBoxesAndFlashes) {
    ForgetSettings();
    constexpr uint32_t kLength = 0x900;
    auto image = sim::PatternImage(kLength);
    std::string records = sim::MakeSRecords(image, 0, kLength);
    flash::FirmwareKey key{};
    // The OEM packer draws bytes from this generator; a constant value makes the packed file the
    // same on every run.
    auto fixedByte = [] { return uint8_t{0x33}; };
    // Each case holds the file name and content, a modem that can take the file, and the box
    // states expected after choosing it. By extension: .sff sets no box, .sf2 sets h8_3069, .sf3
    // also sets the NMS box, and .sfo also sets the OEM box. veryslow is shown in every case where
    // h8_3069 is set.
    struct Case {
        const char* name;
        std::string bytes;
        sim::ModemConfig modem;
        bool h3069, oem, oemShown, nms, nmsShown, veryslowShown;
    } cases[] = {
        {"fw.sff", flash::PackContainer("ZorvaFlash", records, key),
         Modem(sim::Chip::H8, sim::Mode::Update), false, false, false, false, false, false},
        {"fw.sf2", flash::PackContainer("ZorvaFlash", records, key),
         Modem(sim::Chip::H83069, sim::Mode::Update), true, false, false, false, false, true},
        {"fw.sf3", flash::PackContainer("ZorvaUHFNMS", records, key), NmsModem(), true, false,
         false, true, true, true},
        {"fw.sfo", flash::PackOemFile(image, kLength, fixedByte),
         Modem(sim::Chip::H83069, sim::Mode::Update), true, true, true, false, false, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own modem on COM2 and a fresh shell and window. The modem is
        // destroyed at the end of the iteration, which stops its thread.
        PtyModem modem(2, c.modem);
        Shell shell;
        TCSingleFlashDlg dlg(shell);
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), "Flash Update");
        // Showing the window locks the shell's Open tool button.
        EXPECT_TRUE(shell.locks.Locked(shell::ToolButton::Open));
        std::string path = WriteFile(c.name, c.bytes);
        dlg.ChooseFile(QString::fromStdString(path));
        // Choosing a file puts its full path in the title.
        EXPECT_EQ(dlg.windowTitle().toStdString(), path);
        EXPECT_EQ(Child<QCheckBox>(dlg, "h8_3069")->isChecked(), c.h3069);
        EXPECT_EQ(Child<QCheckBox>(dlg, "OEM_flash1")->isChecked(), c.oem);
        EXPECT_EQ(Child<QCheckBox>(dlg, "OEM_flash1")->isVisible(), c.oemShown);
        EXPECT_EQ(Child<QCheckBox>(dlg, "HQ7Xnms")->isChecked(), c.nms);
        EXPECT_EQ(Child<QCheckBox>(dlg, "HQ7Xnms")->isVisible(), c.nmsShown);
        EXPECT_EQ(Child<QCheckBox>(dlg, "veryslow")->isVisible(), c.veryslowShown);
        // The combo index is the port number less one, the same mapping UseChannels relies on.
        Child<QComboBox>(dlg, "portti_id")->setCurrentIndex(1);  // COM2

        // The spy is made before the click so the end signal cannot be missed.
        QSignalSpy finished(&dlg, &TCSingleFlashDlg::runFinished);
        Click(dlg, "Flash_tiedosto");
        EXPECT_FALSE(Child<QPushButton>(dlg, "Luetiedosto")->isEnabled());
        // The pseudo-terminal exchange runs in real time, so the wait is up to 30 s.
        ASSERT_TRUE(finished.wait(30000));
        // Success ends with kOk in an Information box; afterwards the Flash button is enabled
        // again and the progress bar is back at 0.
        EXPECT_EQ(shell.hook.Texts().back(), kOk);
        EXPECT_EQ(shell.hook.Prompts().back().caption, "Information");
        EXPECT_TRUE(FlashHolds(modem.Flash(), image, kLength));
        EXPECT_TRUE(Child<QPushButton>(dlg, "Flash_tiedosto")->isEnabled());
        EXPECT_EQ(Child<QProgressBar>(dlg, "prog_bar")->value(), 0);
        // The settings remember the port and the file's folder.
        platform::IniFile ini(platform::SettingsPath());
        // The stored port is the combo index (1 for COM2), and Directory is the chosen file's
        // folder.
        EXPECT_EQ(ini.ReadInteger("Single Flash", "Serial port", -1), 1);
        EXPECT_EQ(ini.ReadString("Single Flash", "Directory", ""), Home());
    }
    // Removes the COM2 mapping so later tests do not inherit it.
    unsetenv("KELMOR_COM2");
}

TEST(SingleFlashWindow, WrongKeyOrBadKeyFieldStopsBeforeThePort) {
    ForgetSettings();
    auto image = sim::PatternImage(0x100);
    flash::FirmwareKey key{};
    key[0] = 0x11;
    // The file is packed with this key, which the text typed below does not match.
    std::string path = WriteFile(
        "fw.sf2", flash::PackContainer("ZorvaFlash", sim::MakeSRecords(image, 0, 0x100), key));
    Shell shell;
    {
        TCSingleFlashDlg dlg(shell);
        dlg.ChooseFile(QString::fromStdString(path));
        // The X makes the key text malformed, so it is refused before the file is tried, and Flash
        // stays enabled.
        Child<QLineEdit>(dlg, "key_id1")->setText("1234567X");
        Click(dlg, "Flash_tiedosto");
        EXPECT_EQ(shell.hook.Texts().back(), "The format of key is NOT valid! Check It!");
        EXPECT_TRUE(Child<QPushButton>(dlg, "Flash_tiedosto")->isEnabled());

        Child<QLineEdit>(dlg, "key_id1")->setText("00000000");  // not the file's key
        // A well-formed key is refused later, once the file is checked against it. Both buttons
        // then stay off, yet no run has started.
        Click(dlg, "Flash_tiedosto");
        EXPECT_EQ(shell.hook.Texts().back(), "ERROR: Wrong key or file isn't correct!");
        EXPECT_FALSE(Child<QPushButton>(dlg, "Luetiedosto")->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(dlg, "Flash_tiedosto")->isEnabled());
        EXPECT_FALSE(dlg.Running());
        // Closing now asks (the buttons are off) and closes at once on Yes: nothing runs.
        shell.hook.Script({Answer::Yes});
        // close asks the interrupt question. With no run going, Yes lets the window close at once,
        // so close returns true.
        EXPECT_TRUE(dlg.close());
        EXPECT_EQ(shell.hook.Texts().back(), flash::kInterruptQuestion);
    }
    // The window gave the tool buttons back.
    EXPECT_FALSE(shell.locks.Locked(shell::ToolButton::Open));
}

TEST(SingleFlashWindow, InterruptDuringSynchronisationEndsTheRunAndKeepsTheWindow) {
    ForgetSettings();
    // A boot program that never answers: the run would try for about 16 s.
    sim::ModemConfig silent = Modem(sim::Chip::H83069, sim::Mode::Boot);
    // A sync fault with count -1 keeps the boot program silent for the whole run.
    sim::Fault f;
    f.point = sim::FaultPoint::Sync;
    f.kind = sim::FaultKind::NoAnswer;
    f.count = -1;
    silent.faults = {f};
    // COM1 is not chosen here; with the settings forgotten, the window starts with the combo at
    // COM1.
    PtyModem modem(1, silent);
    auto image = sim::PatternImage(0x100);
    std::string path =
        WriteFile("fw.sf2", flash::PackContainer("ZorvaFlash", sim::MakeSRecords(image, 0, 0x100),
                                                 flash::FirmwareKey{}));
    Shell shell;
    TCSingleFlashDlg dlg(shell);
    dlg.show();
    dlg.ChooseFile(QString::fromStdString(path));
    // The boot-mode modems in this file are flashed with this box off.
    Child<QCheckBox>(dlg, "paivita")->setChecked(false);
    QSignalSpy finished(&dlg, &TCSingleFlashDlg::runFinished);
    Click(dlg, "Flash_tiedosto");
    // 800 ms is enough for the run to open the port and start synchronising.
    QTest::qWait(800);  // settled, synchronising
    ASSERT_TRUE(dlg.Running()) << ::testing::PrintToString(shell.hook.Texts());
    shell.hook.Script({Answer::Yes});
    auto asked = std::chrono::steady_clock::now();
    // close answers false while the run is still ending, and Stopping reports the pending stop.
    EXPECT_FALSE(dlg.close());  // the window stays while the run ends
    EXPECT_TRUE(dlg.Stopping());
    ASSERT_TRUE(finished.wait(5000));
    // The stop must take effect in under 2 s, not after the roughly 16 s of retries.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    EXPECT_EQ(shell.hook.Texts().back(), kInterrupted);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(Child<QPushButton>(dlg, "Flash_tiedosto")->isEnabled());
    unsetenv("KELMOR_COM1");
}

TEST(SingleFlashWindow, ADeviceRemovedMidRunEndsWithOneMessageNamingThePort) {
    ForgetSettings();
    auto image = sim::PatternImage(0x800);
    std::string path =
        WriteFile("fw.sff", flash::PackContainer("ZorvaFlash", sim::MakeSRecords(image, 0, 0x800),
                                                 flash::FirmwareKey{}));
    sim::ModemConfig pulled = Modem(sim::Chip::H8, sim::Mode::Update);
    // Four packet answers get through, and the device is removed at the fifth.
    pulled.faults = {Removal(sim::FaultPoint::Packet, 4)};
    PtyModem modem(2, pulled);
    Shell shell;
    TCSingleFlashDlg dlg(shell);
    dlg.show();
    dlg.ChooseFile(QString::fromStdString(path));
    Child<QComboBox>(dlg, "portti_id")->setCurrentIndex(1);
    QSignalSpy finished(&dlg, &TCSingleFlashDlg::runFinished);
    Click(dlg, "Flash_tiedosto");
    ASSERT_TRUE(finished.wait(30000));
    // Exactly one message is shown: the lost-port text naming COM2. No further error box follows
    // it.
    EXPECT_EQ(shell.hook.Texts(),
              std::vector<std::string>{
                  "ERROR: Serial port COM2 was lost (device removed)! The modem's flash is "
                  "erased: flash the modem again."});
    EXPECT_TRUE(Child<QPushButton>(dlg, "Flash_tiedosto")->isEnabled());
    unsetenv("KELMOR_COM2");
}

TEST(FlashWindows, TheInterruptQuestionClosesWhenTheRunEndsWhileItWaits) {
    ForgetSettings();
    auto image = sim::PatternImage(0x400);
    std::string path =
        WriteFile("fw.sff", flash::PackContainer("ZorvaFlash", sim::MakeSRecords(image, 0, 0x400),
                                                 flash::FirmwareKey{}));
    PtyModem modem(3, Modem(sim::Chip::H8, sim::Mode::Boot));
    Shell shell;
    TCSingleFlashDlg dlg(shell);
    dlg.show();
    dlg.ChooseFile(QString::fromStdString(path));
    Child<QCheckBox>(dlg, "paivita")->setChecked(false);
    // Index 2 is COM3, the port of the boot-mode modem above.
    Child<QComboBox>(dlg, "portti_id")->setCurrentIndex(2);
    // The question stays on screen, as a person who has gone for coffee leaves it, until the
    // window withdraws it.
    bool withdrawn = false;
    // The hook blocks inside Ask for up to 20 s, waiting for the window to set the prompt's
    // withdrawn flag. qWaitFor keeps processing events meanwhile, so the run can finish. Other
    // prompts pass straight through.
    shell.hook.onAsk = [&](const platform::Prompt& p) {
        if (p.text != flash::kInterruptQuestion) return;
        withdrawn = QTest::qWaitFor([&] { return p.withdrawn && p.withdrawn->load(); }, 20000);
    };
    QSignalSpy finished(&dlg, &TCSingleFlashDlg::runFinished);
    Click(dlg, "Flash_tiedosto");
    auto* bar = Child<QProgressBar>(dlg, "init_bar");
    // Waits for init_bar to move, so the run is under way before the close.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 10000));
    // close returns false once the hook's wait ends: the run finished while the question was on
    // screen, and the window stays.
    EXPECT_FALSE(dlg.close());
    EXPECT_TRUE(withdrawn);
    // The end signal may already have come during the hook's wait, so a count of 1 also passes.
    ASSERT_TRUE(finished.count() == 1 || finished.wait(10000));
    // All shown texts are searched, because the success message is not taken to be the last text.
    EXPECT_TRUE(HasText(shell.hook, kOk)) << ::testing::PrintToString(shell.hook.Texts());
    EXPECT_TRUE(dlg.isVisible());
    unsetenv("KELMOR_COM3");
}

TEST(FlashWindows, KeepTheirOwnSizeBesideAMaximisedWindowAndShowTheFile) {
    ForgetSettings();
    // The content does not matter; only the file's name and path are shown, and nothing is
    // flashed.
    std::string path = WriteFile("fw.sff", "x");
    QMdiArea area;
    area.resize(1200, 900);
    area.show();
    auto* other = area.addSubWindow(new QWidget);
    // With another sub-window maximised, each flash window is added and activated below, and it
    // must be neither maximised nor resized.
    other->showMaximized();
    Shell shell;
    // Raw new: the area takes these widgets over when addSubWindow wraps them.
    auto* single = new TCSingleFlashDlg(shell);
    auto* multi = new TCMultiFlashDlg(shell, MultiFlashKind::MultiFlash);
    for (QWidget* dlg : {static_cast<QWidget*>(single), static_cast<QWidget*>(multi)}) {
        SCOPED_TRACE(dlg->objectName().toStdString());
        const QSize own = dlg->size();
        QMdiSubWindow* sub = area.addSubWindow(dlg, Qt::Dialog);
        sub->show();
        area.setActiveSubWindow(sub);
        QTest::qWait(100);
        EXPECT_FALSE(sub->isMaximized());
        EXPECT_EQ(dlg->size(), own);
    }
    single->ChooseFile(QString::fromStdString(path));
    multi->ChooseFile(QString::fromStdString(path));
    for (QWidget* dlg : {static_cast<QWidget*>(single), static_cast<QWidget*>(multi)}) {
        auto* line = Child<QLabel>(*dlg, "fileName");
        // The label's tooltip carries the full path, while its text contains the file name.
        EXPECT_EQ(line->toolTip().toStdString(), path);
        EXPECT_NE(line->text().toStdString().find("fw.sff"), std::string::npos);
        EXPECT_TRUE(line->isVisible());
    }
}

// ---- multi flash windows ----

struct RecFile {
    // Members are initialised in declaration order, and path's initialiser reads image, so image
    // must stay declared before path.
    explicit RecFile(uint32_t length, const char* name = "fw.rec")
        : image(sim::PatternImage(length)),
          path(WriteFile(name, sim::MakeSRecords(image, 0, length))),
          length(length) {}
    std::vector<uint8_t> image;
    std::string path;
    uint32_t length;
};

// Enables the channels (1-based) on the given ports (1-based).
void UseChannels(TCMultiFlashDlg& dlg, std::initializer_list<std::pair<int, int>> channels) {
    // All four enables are cleared first, so after the call exactly the listed channels are on.
    // Channel n uses kayta<n> and portti_id<n>, and port p is combo index p - 1.
    for (int i = 1; i <= 4; ++i)
        Child<QCheckBox>(dlg, ("kayta" + std::to_string(i)).c_str())->setChecked(false);
    for (auto [channel, port] : channels) {
        std::string n = std::to_string(channel);
        Child<QCheckBox>(dlg, ("kayta" + n).c_str())->setChecked(true);
        Child<QComboBox>(dlg, ("portti_id" + n).c_str())->setCurrentIndex(port - 1);
    }
}

TEST(MultiFlashWindow, ChannelsOneAndThreeFlashAndTheOthersReportPortNotEnabled) {
    ForgetSettings();
    RecFile rec(0x1800);
    PtyModem a(3, Modem(sim::Chip::H83069, sim::Mode::Update));
    PtyModem b(5, Modem(sim::Chip::H83069, sim::Mode::Update));
    Shell shell;
    TCMultiFlashDlg dlg(shell, MultiFlashKind::MultiFlash);
    dlg.show();
    EXPECT_TRUE(shell.locks.Locked(shell::ToolButton::Flash));
    dlg.ChooseFile(QString::fromStdString(rec.path));
    // Choosing a .rec file checks the NMS box; the test then turns it off.
    EXPECT_TRUE(Child<QCheckBox>(dlg, "HQ7Xnms")->isChecked());  // a ".rec" file
    Child<QCheckBox>(dlg, "HQ7Xnms")->setChecked(false);
    // click is used rather than setChecked, so the window reacts as to a user's click. With
    // h8_3069 on, SpeedSelection becomes disabled.
    Child<QCheckBox>(dlg, "h8_3069")->click();
    EXPECT_FALSE(Child<QCheckBox>(dlg, "SpeedSelection")->isEnabled());
    Child<QCheckBox>(dlg, "Update")->setChecked(true);
    // Channel 1 runs on COM3 and channel 3 on COM5; channels 2 and 4 stay off.
    UseChannels(dlg, {{1, 3}, {3, 5}});

    QSignalSpy finished(&dlg, &TCMultiFlashDlg::flashingFinished);
    Click(dlg, "Flash_tiedosto");
    // The shell has been handed 2 and 4 as released right after the click; the same values come
    // back in reacquired once the run ends.
    EXPECT_EQ(shell.released, (std::vector<int>{2, 4}));
    ASSERT_TRUE(finished.wait(30000));
    // The summary has one line per channel, each ending in a newline, including the two unused
    // channels.
    EXPECT_EQ(shell.hook.Texts().back(), std::string("Port1: ") + kOk +
                                             "\nPort2: Port not enabled!\nPort3: " + kOk +
                                             "\nPort4: Port not enabled!\n");
    EXPECT_EQ(shell.hook.Prompts().back().caption, "Information");
    // LastSound is empty because ResultSoundPath gives a path only when its wav file is in the
    // program folder.
    EXPECT_EQ(dlg.LastSound(), "");  // no ok.wav in this program folder: no sound
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(dlg.ChannelRed(i));
    EXPECT_TRUE(FlashHolds(a.Flash(), rec.image, rec.length));
    EXPECT_TRUE(FlashHolds(b.Flash(), rec.image, rec.length));
    // reacquired is filled after the finish signal, so the test waits for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell.reacquired.size() == 2; }, 2000));
    EXPECT_EQ(shell.reacquired, (std::vector<int>{2, 4}));
    platform::IniFile ini(platform::SettingsPath());
    // Channel 3 is stored as "Enable 3" = "1". Filename keeps only the name, not the folder.
    // "Serial port3" holds index 4 for COM5.
    EXPECT_EQ(ini.ReadString("Multi Flash", "Enable 3", ""), "1");
    EXPECT_EQ(ini.ReadString("Multi Flash", "Filename", ""), "fw.rec");
    EXPECT_EQ(ini.ReadInteger("Multi Flash", "Serial port3", 0), 4);
    unsetenv("KELMOR_COM3");
    unsetenv("KELMOR_COM5");
}

TEST(MultiFlashWindow, RefusalsBeforeAnyPortIsTaken) {
    ForgetSettings();
    RecFile rec(0x100);
    std::string bad = sim::MakeSRecords(rec.image, 0, 0x100);
    bad[bad.find("\r\nS1") + 20] ^= 1;  // a data digit: the record's checksum no longer fits
    std::string badPath = WriteFile("bad.a37", bad);
    Shell shell;
    // The MultiFlash2 window refuses the same cases as the first kind.
    TCMultiFlashDlg dlg(shell, MultiFlashKind::MultiFlash2);
    dlg.ChooseFile(QString::fromStdString(rec.path));
    // The cases run in order on one window: no channel on, two channels on the same port, a
    // missing file, and a file with a bad record. Each must be refused with its message before any
    // port is released, and Flash must stay enabled.
    struct Case {
        std::initializer_list<std::pair<int, int>> channels;
        std::string file;
        std::string message;
    } cases[] = {
        {{}, rec.path, flash::kOnePortMustBeEnabled},
        {{{3, 2}, {4, 2}}, rec.path, flash::kPortsMustDiffer},
        {{{2, 7}}, Home() + "/gone.rec", flash::FileMissingText(Home() + "/gone.rec")},
        // The H8 kind judges records by the H8's own checks, and says why.
        {{{2, 7}}, badPath, flash::NotValidFileText(flash::kProblemChecksum)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // With the empty list every channel ends up off.
        UseChannels(dlg, c.channels);
        dlg.ChooseFile(QString::fromStdString(c.file));
        Click(dlg, "Flash_tiedosto");
        EXPECT_EQ(shell.hook.Texts().back(), c.message);
        EXPECT_TRUE(shell.released.empty());
        EXPECT_TRUE(Child<QPushButton>(dlg, "Flash_tiedosto")->isEnabled());
    }
}

TEST(MultiFlashWindow, InterruptDuringTheLoaderEndsEveryChannelAndClosesTheWindow) {
    ForgetSettings();
    RecFile rec(0x800);
    PtyModem a(1, Modem(sim::Chip::H8, sim::Mode::Boot));
    PtyModem b(2, Modem(sim::Chip::H8, sim::Mode::Boot));
    Shell shell;
    auto* dlg = new TCMultiFlashDlg(shell, MultiFlashKind::MultiFlash);
    // QPointer turns null once WA_DeleteOnClose has deleted the window after the run.
    QPointer<TCMultiFlashDlg> alive(dlg);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->show();
    dlg->ChooseFile(QString::fromStdString(rec.path));
    UseChannels(*dlg, {{1, 1}, {2, 2}});
    QSignalSpy finished(dlg, &TCMultiFlashDlg::flashingFinished);
    Click(*dlg, "Flash_tiedosto");
    // Channel 2's loader bar moving shows the loader stage is under way on both boot-mode modems.
    auto* bar = Child<QProgressBar>(*dlg, "loader2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 10000))
        << ::testing::PrintToString(shell.hook.Texts());
    // Yes to the interrupt question that close asks.
    shell.hook.Script({Answer::Yes});
    EXPECT_FALSE(dlg->close());
    EXPECT_TRUE(dlg->Stopping());
    ASSERT_TRUE(finished.wait(5000));
    // Both running channels report the interrupt; the other two report not enabled.
    EXPECT_EQ(shell.hook.Texts().back(), std::string("Port1: ") + kInterrupted +
                                             "\nPort2: " + kInterrupted +
                                             "\nPort3: Port not enabled!\nPort4: Port not "
                                             "enabled!\n");
    // The old firmware is still there and the window closes by itself.
    EXPECT_NE(a.Flash()[0], 0xFF);
    // The window deletes itself within 3 s after the summary.
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 3000));
    unsetenv("KELMOR_COM1");
    unsetenv("KELMOR_COM2");
}

TEST(MultiFlashWindow, InterruptDuringProgrammingAt9600) {
    ForgetSettings();
    // A larger image, so programming is still running when the interrupt comes.
    RecFile rec(0x6000);
    sim::ModemConfig paced = Modem(sim::Chip::H83069, sim::Mode::Update);
    paced.pacing = true;
    PtyModem modem(4, paced);
    Shell shell;
    TCMultiFlashDlg dlg(shell, MultiFlashKind::MultiFlash);
    dlg.show();
    dlg.ChooseFile(QString::fromStdString(rec.path));
    Child<QCheckBox>(dlg, "h8_3069")->click();
    Child<QCheckBox>(dlg, "veryslow")->setChecked(true);
    Child<QCheckBox>(dlg, "HQ7Xnms")->setChecked(false);
    Child<QCheckBox>(dlg, "Update")->setChecked(true);
    UseChannels(dlg, {{4, 4}});
    QSignalSpy finished(&dlg, &TCMultiFlashDlg::flashingFinished);
    Click(dlg, "Flash_tiedosto");
    auto* bar = Child<QProgressBar>(dlg, "softa4");
    // Waits up to 20 s for channel 4's program bar to move.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 20000))
        << ::testing::PrintToString(shell.hook.Texts()) << modem.runner.Modem().Describe();
    // Once programming has begun, the cancel button is off.
    EXPECT_FALSE(Child<QPushButton>(dlg, "peruuta")->isEnabled());  // flashing has begun
    shell.hook.Script({Answer::Yes});
    auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(dlg.close());
    ASSERT_TRUE(finished.wait(5000));
    // The stop takes effect in under 2 s, even in the middle of programming.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    EXPECT_NE(shell.hook.Texts().back().find(std::string("Port4: ") + kInterrupted),
              std::string::npos);
    // ChannelRed is 0-based, so index 3 is channel 4, marked red after the interrupt.
    EXPECT_TRUE(dlg.ChannelRed(3));
    unsetenv("KELMOR_COM4");
}

TEST(MultiFlashWindow, ClosingWhileAWorkerWaitsForAnAnswerNeverHangs) {
    ForgetSettings();
    // The firmware's odd reply makes the run ask; while that question is on screen the user
    // closes the window and interrupts. The GUI thread must not wait for the worker, which
    // itself waits for the GUI thread's answer.
    RecFile rec(0x200);
    // The "WHAT?" token is the odd reply that brings up the FLASH ERROR question.
    PtyModem modem(6, Modem(sim::Chip::H8, sim::Mode::Update, "WHAT?"));
    Shell shell;
    TCMultiFlashDlg dlg(shell, MultiFlashKind::MultiFlash);
    dlg.show();
    dlg.ChooseFile(QString::fromStdString(rec.path));
    Child<QCheckBox>(dlg, "Update")->setChecked(true);
    UseChannels(dlg, {{2, 6}});
    bool closedDuringQuestion = false;
    // Acts only once, inside the FLASH ERROR question. The two Yes answers are taken in order: the
    // first answers the interrupt question that close asks from within this hook, and the second
    // then answers the FLASH ERROR question still waiting.
    shell.hook.onAsk = [&](const platform::Prompt& p) {
        if (p.caption != "FLASH ERROR !!" || closedDuringQuestion) return;
        closedDuringQuestion = true;
        shell.hook.Script({Answer::Yes, Answer::Yes});  // interrupt, then continue anyway
        dlg.close();
    };
    QSignalSpy finished(&dlg, &TCMultiFlashDlg::flashingFinished);
    Click(dlg, "Flash_tiedosto");
    // Ending within 15 s shows that neither thread waited on the other.
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_TRUE(closedDuringQuestion);
    EXPECT_NE(shell.hook.Texts().back().find(std::string("Port2: ") + kInterrupted),
              std::string::npos);
    unsetenv("KELMOR_COM6");
}

TEST(MultiFlashWindow, BothWindowsFlashAtOnceOnDifferentPorts) {
    ForgetSettings();
    RecFile rec(0x1000);
    PtyModem a(7, Modem(sim::Chip::H8, sim::Mode::Boot));
    PtyModem b(8, Modem(sim::Chip::H8, sim::Mode::Boot));
    Shell shell;
    TCMultiFlashDlg first(shell, MultiFlashKind::MultiFlash);
    TCMultiFlashDlg second(shell, MultiFlashKind::MultiFlash2);
    // Each window runs channel 1 on its own port: the first on COM7, the second on COM8.
    for (auto [dlg, port] : {std::pair{&first, 7}, std::pair{&second, 8}}) {
        dlg->show();
        dlg->ChooseFile(QString::fromStdString(rec.path));
        UseChannels(*dlg, {{1, port}});
    }
    QSignalSpy firstDone(&first, &TCMultiFlashDlg::flashingFinished);
    QSignalSpy secondDone(&second, &TCMultiFlashDlg::flashingFinished);
    Click(first, "Flash_tiedosto");
    Click(second, "Flash_tiedosto");
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone.count() && secondDone.count(); }, 30000));
    // 41 characters is "Port1: " plus kOk.
    EXPECT_EQ(first.LastSummary().substr(0, 41), std::string("Port1: ") + kOk);
    EXPECT_EQ(second.LastSummary().substr(0, 41), std::string("Port1: ") + kOk);
    EXPECT_TRUE(FlashHolds(a.Flash(), rec.image, rec.length));
    EXPECT_TRUE(FlashHolds(b.Flash(), rec.image, rec.length));
    // Each window keeps its own settings section.
    platform::IniFile ini(platform::SettingsPath());
    // Channel 1's port is stored as plain "Serial port", under each window's own section: index 6
    // (COM7) for the first and index 7 (COM8) for the second.
    EXPECT_EQ(ini.ReadInteger("Multi Flash", "Serial port", 0), 6);
    EXPECT_EQ(ini.ReadInteger("Multi Flash2", "Serial port", 0), 7);
    unsetenv("KELMOR_COM7");
    unsetenv("KELMOR_COM8");
}

TEST(MultiFlashWindow, SettingsComeBackAndCrystalChoicesAreExclusive) {
    ForgetSettings();
    RecFile rec(0x100, "fw.a37");
    platform::IniFile ini(platform::SettingsPath());
    // These settings are written before the window exists, and its constructor reads them.
    ASSERT_TRUE(ini.WriteStrings("Multi Flash2", {{"Serial port2", "5"},
                                                  {"Directory", Home()},
                                                  {"Filename", "fw.a37"},
                                                  {"Enable 2", "1"},
                                                  {"Enable 3", "true"},
                                                  {"Enable h8 3069", "1"},
                                                  {"freq 24", "1"},
                                                  {"freq 33", "1"},
                                                  {"xtal freq", "30000000"}}));
    Shell shell;
    // With the DSR option on, the options listed at the end are disabled.
    shell.dsrOption = true;
    TCMultiFlashDlg dlg(shell, MultiFlashKind::MultiFlash2);
    // Directory and Filename together give the title path and enable Flash without a file being
    // chosen.
    EXPECT_EQ(dlg.windowTitle().toStdString(), rec.path);
    EXPECT_TRUE(Child<QPushButton>(dlg, "Flash_tiedosto")->isEnabled());
    EXPECT_FALSE(Child<QCheckBox>(dlg, "HQ7Xnms")->isChecked());
    // "Serial port2" = 5 restores index 5, which is COM6.
    EXPECT_EQ(Child<QComboBox>(dlg, "portti_id2")->currentIndex(), 5);
    EXPECT_TRUE(Child<QCheckBox>(dlg, "kayta2")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(dlg, "kayta3")->isChecked());  // only "1" is on
    EXPECT_TRUE(Child<QCheckBox>(dlg, "h8_3069")->isChecked());
    // "freq 24" and "freq 33" are both stored as on, but only freq_24 ends up checked.
    EXPECT_TRUE(Child<QAbstractButton>(dlg, "freq_24")->isChecked());
    EXPECT_FALSE(Child<QAbstractButton>(dlg, "freq_33")->isChecked());
    // DSR option: the options that would not suit the board test stay off.
    for (const char* name : {"Update", "veryslow", "OEM_flash", "SpeedSelection", "freq_var"})
        EXPECT_FALSE(Child<QWidget>(dlg, name)->isEnabled()) << name;
}

TEST(FlashWindows, AWindowDestroyedMidRunLeavesItsRunsToEndSafely) {
    // The runs end on their own after the window has gone; what they call (observer, prompters)
    // must outlive them (the sanitizer build catches a run reporting to a freed observer).
    ForgetSettings();
    RecFile rec(0x800, "fw.a37");
    PtyModem a(15, Modem(sim::Chip::H8, sim::Mode::Boot));
    PtyModem b(16, Modem(sim::Chip::H8, sim::Mode::Boot));
    Shell shell;
    {
        // The window is destroyed at the end of this block while both runs are in their loader
        // stage.
        auto multi = std::make_unique<TCMultiFlashDlg>(shell, MultiFlashKind::MultiFlash);
        multi->show();
        multi->ChooseFile(QString::fromStdString(rec.path));
        UseChannels(*multi, {{1, 15}, {2, 16}});
        Click(*multi, "Flash_tiedosto");
        auto* bar = Child<QProgressBar>(*multi, "loader2");
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 10000));
    }
    // The runs have stopped once both ports are free again (a run holds its port locked).
    auto free = [](const std::string& path) {
        // O_NOCTTY keeps the test from taking the device as its controlling terminal, and
        // O_NONBLOCK keeps open from waiting.
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return false;
        // A non-blocking exclusive flock succeeds only when no run still holds the port's lock.
        bool unlocked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return unlocked;
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return free(a.runner.DevicePath()) && free(b.runner.DevicePath()); }, 20000));
    QTest::qWait(300);  // the thread that held the runs' state lets go of it
    unsetenv("KELMOR_COM15");
    unsetenv("KELMOR_COM16");
}

TEST(MultiFlashWindow, ADeviceRemovedMidRunEndsOnlyItsChannelWithOneSummary) {
    ForgetSettings();
    RecFile rec(0x1000, "fw.a37");
    sim::ModemConfig pulled = Modem(sim::Chip::H8, sim::Mode::Boot);
    // Six packet answers get through, and channel 1's device is removed at the seventh.
    pulled.faults = {Removal(sim::FaultPoint::Packet, 6)};
    PtyModem a(11, pulled);
    PtyModem b(12, Modem(sim::Chip::H8, sim::Mode::Boot));
    Shell shell;
    TCMultiFlashDlg dlg(shell, MultiFlashKind::MultiFlash);
    dlg.show();
    dlg.ChooseFile(QString::fromStdString(rec.path));
    UseChannels(dlg, {{1, 11}, {2, 12}});
    QSignalSpy finished(&dlg, &TCMultiFlashDlg::flashingFinished);
    Click(dlg, "Flash_tiedosto");
    // The pulled channel shows its end at once, while the other still runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.ChannelRed(0); }, 20000));
    // Channel 2 is either still running or the whole run has already ended.
    EXPECT_TRUE(dlg.Channels().Channel(1).Running() || finished.count() == 1);
    ASSERT_TRUE(finished.count() == 1 || finished.wait(30000));
    // One box: the summary, naming the channel, its port and the modem's state.
    EXPECT_EQ(shell.hook.Texts(),
              std::vector<std::string>{
                  "Port1: ERROR: Serial port COM11 was lost (device removed)! The modem's flash "
                  "is erased: flash the modem again.\nPort2: " +
                  std::string(kOk) + "\nPort3: Port not enabled!\nPort4: Port not enabled!\n"});
    EXPECT_TRUE(dlg.ChannelRed(0));
    EXPECT_FALSE(dlg.ChannelRed(1));
    EXPECT_TRUE(FlashHolds(b.Flash(), rec.image, rec.length));
    // The bars keep each channel's end after the summary.
    auto* done = Child<QProgressBar>(dlg, "softa2");
    // Channel 2's program bar is full, and channel 1's bar keeps the point it reached.
    EXPECT_EQ(done->value(), done->maximum());
    EXPECT_GT(Child<QProgressBar>(dlg, "softa1")->value(), 0);
    unsetenv("KELMOR_COM11");
    unsetenv("KELMOR_COM12");
}

TEST(MultiFlashWindow, AFinishedChannelShowsItsEndWhileAnotherRuns) {
    ForgetSettings();
    RecFile rec(0x800, "fw.a37");
    sim::ModemConfig slow = Modem(sim::Chip::H8, sim::Mode::Boot);
    slow.pacing = true;
    // Paced with 20 ms per program step, channel 2 runs well after channel 1 ends.
    slow.programMs = 20;
    PtyModem a(13, Modem(sim::Chip::H8, sim::Mode::Boot));
    PtyModem b(14, slow);
    Shell shell;
    TCMultiFlashDlg dlg(shell, MultiFlashKind::MultiFlash);
    dlg.show();
    dlg.ChooseFile(QString::fromStdString(rec.path));
    UseChannels(dlg, {{1, 13}, {2, 14}});
    QSignalSpy finished(&dlg, &TCMultiFlashDlg::flashingFinished);
    Click(dlg, "Flash_tiedosto");
    auto* loader = Child<QProgressBar>(dlg, "loader1");
    auto* program = Child<QProgressBar>(dlg, "softa1");
    // Channel 1 has stopped running while its thread object is still present, so its end is shown
    // before the run as a whole finishes.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !dlg.Channels().Channel(0).Running() && dlg.Channels().Channel(0).thread; },
        30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program->value() == program->maximum(); }, 2000))
        << program->value() << " of " << program->maximum();
    EXPECT_EQ(loader->value(), loader->maximum());
    EXPECT_EQ(finished.count(), 0);  // channel 2 still runs
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(program->value(), program->maximum());
    unsetenv("KELMOR_COM13");
    unsetenv("KELMOR_COM14");
}

TEST(MultiFlashWindow, EveryRefusedRemoteStartEndsWithItsExitCode) {
    ForgetSettings();
    RecFile rec(0x200, "fw.a37");
    std::string bad = sim::MakeSRecords(rec.image, 0, 0x200);
    bad[bad.find("\r\nS1") + 20] ^= 1;
    std::string badPath = WriteFile("bad.a37", bad);
    platform::IniFile ini(platform::SettingsPath());
    // Channel 2 is stored on index 1 (COM2), and RemoteStart gives channel 1 port 2 below. So mask
    // 0b0011 puts both channels on COM2, and mask 0 enables none.
    ASSERT_TRUE(ini.WriteInteger("Multi Flash", "Serial port2", 1));  // COM2, as channel 1 below
    struct Case {
        int mask;
        std::string file;
        std::string message;
    } cases[] = {
        {0, rec.path, flash::kOnePortMustBeEnabled},
        {0b0011, rec.path, flash::kPortsMustDiffer},
        {0b0001, badPath, flash::NotValidFileText(flash::kProblemChecksum)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Shell shell;
        TCMultiFlashDlg dlg(shell, MultiFlashKind::MultiFlash);
        QSignalSpy ended(&dlg, &TCMultiFlashDlg::remoteFinished);
        // Mask bit 0 is channel 1 and bit 1 is channel 2.
        dlg.RemoteStart(2, c.mask, QString::fromStdString(c.file), 0);
        ASSERT_TRUE(ended.wait(5000));
        // Each refusal ends with kRemoteRefused, exactly one message, and no port released.
        EXPECT_EQ(ended.at(0).at(0).toInt(), TCMultiFlashDlg::kRemoteRefused);
        EXPECT_EQ(shell.hook.Texts(), std::vector<std::string>{c.message});
        EXPECT_TRUE(shell.released.empty());
    }
}

TEST(MultiFlashWindow, RemoteStartEndsWithTheExitCode) {
    ForgetSettings();
    RecFile rec(0x400);
    {
        PtyModem modem(9, Modem(sim::Chip::H8, sim::Mode::Boot));
        Shell shell;
        TCMultiFlashDlg dlg(shell, MultiFlashKind::MultiFlash);
        QSignalSpy ended(&dlg, &TCMultiFlashDlg::remoteFinished);
        // Channel 1 on COM9 alone: exit code 0, no box and no sound.
        dlg.RemoteStart(9, 0b0001, QString::fromStdString(rec.path), 0);
        ASSERT_TRUE(ended.wait(20000));
        EXPECT_EQ(ended.at(0).at(0).toInt(), 0);
        EXPECT_EQ(shell.hook.Count(), 0u);  // no box
        EXPECT_TRUE(dlg.LastSound().empty());
    }
    {
        // Channel 2 has no modem behind its port: the summary is shown, then the end.
        PtyModem modem(9, Modem(sim::Chip::H8, sim::Mode::Boot));
        Shell shell;
        TCMultiFlashDlg dlg(shell, MultiFlashKind::MultiFlash);
        QSignalSpy ended(&dlg, &TCMultiFlashDlg::remoteFinished);
        // COM10 points at a path that does not exist, and index 9 puts channel 2 on it. Channel 1
        // succeeds while channel 2 fails, and the exit code is non-zero.
        setenv("KELMOR_COM10", "/nonexistent/ttyKelmor", 1);
        Child<QComboBox>(dlg, "portti_id2")->setCurrentIndex(9);
        dlg.RemoteStart(9, 0b0011, QString::fromStdString(rec.path), 0);
        ASSERT_TRUE(ended.wait(20000));
        EXPECT_NE(ended.at(0).at(0).toInt(), 0);
        EXPECT_TRUE(HasText(shell.hook, "Port1: " + std::string(kOk)))
            << ::testing::PrintToString(shell.hook.Texts());
        // In a remote run the summary is a plain message with an empty caption.
        EXPECT_EQ(shell.hook.Prompts().back().caption, "");  // a plain message
    }
    {
        Shell shell;
        TCMultiFlashDlg dlg(shell, MultiFlashKind::MultiFlash);
        QSignalSpy ended(&dlg, &TCMultiFlashDlg::remoteFinished);
        // A missing file is refused quickly with its message and a non-zero code.
        dlg.RemoteStart(9, 1, QString::fromStdString(Home() + "/none.rec"), 0);
        ASSERT_TRUE(ended.wait(2000));
        EXPECT_NE(ended.at(0).at(0).toInt(), 0);
        EXPECT_EQ(shell.hook.Texts(),
                  std::vector<std::string>{"File does not exists !! " + Home() + "/none.rec"});
    }
    // Removes both mappings, including the COM10 one set in the second block.
    unsetenv("KELMOR_COM9");
    unsetenv("KELMOR_COM10");
}

}  // namespace
}  // namespace kelmor::testing
