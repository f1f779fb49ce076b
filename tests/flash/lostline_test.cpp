// The ends of a run that real lines bring: the last byte of an update run on a pseudo-terminal,
// two update runs in a row on one modem, a device pulled out mid-run, and the worker threads'
// end order and priority.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fakeprompter.h"
#include "flash/directserial.h"
#include "flash/flashthreads.h"
#include "flash/massflash.h"
#include "flash/massflash_3069.h"
#include "flash/srecord.h"
#include "flashrig.h"
#include "platform/clock.h"
#include "ptypair.h"
#include "sim/ptyrunner.h"
#include "sim/srecordwriter.h"

namespace kelmor::testing {
namespace {

using sim::FaultKind;
using sim::FaultPoint;

TEST(DirectSerialOnPty, TheLastByteBeforeACloseReachesTheLine) {
    // A close used to purge the output at once: a pty passes a write on through a buffer of its
    // own, which the purge empties before the far end has read it.
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    FakePrompter prompter;
    flash::DirectSerialSetup setup;
    setup.prompter = &prompter;
    setup.devicePath = pty.SlavePath();
    constexpr int kRuns = 40;
    for (int i = 0; i < kRuns; ++i) {
        flash::CDirectSerial link(setup);
        ASSERT_TRUE(link.Open(1, 9600, 8, 0));
        const uint8_t done = 0xFE;
        ASSERT_EQ(link.Write(&done, 1), 1);
        link.Close();
    }
    std::vector<uint8_t> arrived = pty.Read(kRuns, 2000);
    EXPECT_EQ(arrived, std::vector<uint8_t>(kRuns, 0xFE));
    EXPECT_EQ(prompter.Count(), 0u);
}

TEST(DirectSerialOnPty, ARemovedDeviceEndsWaitsAtOnceAndClosesWithoutMessages) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    FakePrompter prompter;
    flash::DirectSerialSetup setup;
    setup.prompter = &prompter;
    setup.devicePath = pty.SlavePath();
    flash::CDirectSerial link(setup);
    ASSERT_TRUE(link.Open(1, 9600, 8, 0));
    pty.CloseMaster();
    uint8_t b = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.ReadTimed(&b, 1, 20000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(link.Lost());
    link.SetBitRate(38400);
    link.Close();
    EXPECT_EQ(prompter.Count(), 0u) << ::testing::PrintToString(prompter.Texts());
}

// A simulated modem serving a pseudo-terminal in real time.
struct PtyModem {
    explicit PtyModem(sim::ModemConfig config) : runner(std::move(config)) {
        thread = std::thread([this] { runner.Run(stop); });
    }
    ~PtyModem() {
        stop = true;
        thread.join();
    }
    sim::PtyRunner runner;
    std::atomic<bool> stop{false};
    std::thread thread;
};

TEST(UpdateRuns, TwoInARowOnOneModemBothLeaveTheImage) {
    // The closing 0xFE restarts the firmware at its own bit rate; only then does a second
    // update run find the firmware to ask.
    constexpr uint32_t kLength = 0x600;
    for (sim::Chip chip : {sim::Chip::H8, sim::Chip::H83069}) {
        const bool h3069 = chip == sim::Chip::H83069;
        SCOPED_TRACE(h3069 ? "H8/3069" : "H8");
        sim::ModemConfig config;
        config.chip = chip;
        config.mode = sim::Mode::Update;
        PtyModem modem(config);
        ASSERT_TRUE(modem.runner.Ok());
        FakePrompter prompter;
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            auto image = sim::PatternImage(kLength, static_cast<uint32_t>(run));
            std::string records = sim::MakeSRecords(image, 0, kLength);
            int code = -1;
            if (h3069) {
                flash::CMassFlash_3069 engine;
                engine.link.prompter = &prompter;
                engine.link.devicePath = modem.runner.DevicePath();
                engine.update = true;
                auto flashImage = flash::NewFlashImage();
                engine.programSize = flash::ParseSRecordLines(records, flashImage, prompter);
                engine.image = flashImage.data();
                engine.imageSize = static_cast<uint32_t>(flashImage.size());
                code = engine.Run();
            } else {
                flash::CMassFlash engine;
                engine.link.prompter = &prompter;
                engine.link.devicePath = modem.runner.DevicePath();
                engine.update = true;
                engine.data = reinterpret_cast<const uint8_t*>(records.data());
                engine.fileSize = static_cast<int32_t>(records.size());
                code = engine.Run();
            }
            EXPECT_EQ(code, 0) << ::testing::PrintToString(prompter.Texts());
            // The modem has taken the 0xFE once the host's side is closed: its firmware runs.
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (modem.runner.Modem().Describe() != "firmware" &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(modem.runner.Modem().Describe(), "firmware");
            EXPECT_TRUE(std::equal(image.begin(), image.begin() + kLength,
                                   modem.runner.Modem().FlashContent().begin()));
        }
    }
}

TEST(DeviceRemoved, EndsTheRunWithOneReportNamingThePortAndTheFlashState) {
    auto image = sim::PatternImage(0x800);
    std::string records = sim::MakeSRecords(image, 0, 0x800);
    struct Case {
        const char* what;
        sim::Chip chip;
        sim::Mode mode;
        FaultPoint point;
        int after;
        int code;
        const char* state;
    } cases[] = {
        {"H8, during the loader", sim::Chip::H8, sim::Mode::Boot, FaultPoint::LoaderEcho, 100,
         flash::h8result::kDeviceLost, "unchanged"},
        {"H8, during the records", sim::Chip::H8, sim::Mode::Update, FaultPoint::Packet, 5,
         flash::h8result::kDeviceLostErased, "erased"},
        {"H8/3069, during synchronisation", sim::Chip::H83069, sim::Mode::Boot, FaultPoint::Sync, 0,
         flash::h3069result::kDeviceLost, "unchanged"},
        {"H8/3069, during programming", sim::Chip::H83069, sim::Mode::Update, FaultPoint::Frame, 3,
         flash::h3069result::kDeviceLostErased, "erased"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::ModemConfig config;
        config.chip = c.chip;
        config.mode = c.mode;
        config.faults = {MakeFault(c.point, FaultKind::Remove, c.after)};
        FlashRig rig(config);
        std::string text;
        if (c.chip == sim::Chip::H8) {
            flash::CMassFlash engine;
            engine.link = rig.Setup();
            engine.port = 7;
            engine.update = c.mode == sim::Mode::Update;
            engine.data = reinterpret_cast<const uint8_t*>(records.data());
            engine.fileSize = static_cast<int32_t>(records.size());
            EXPECT_EQ(engine.Run(), c.code);
            text = engine.ResultTextOnPort(c.code);
        } else {
            flash::CMassFlash_3069 engine;
            engine.link = rig.Setup();
            engine.port = 7;
            engine.update = c.mode == sim::Mode::Update;
            auto flashImage = flash::NewFlashImage();
            engine.programSize = flash::ParseSRecordLines(records, flashImage, rig.prompter);
            engine.image = flashImage.data();
            engine.imageSize = static_cast<uint32_t>(flashImage.size());
            EXPECT_EQ(engine.Run(), c.code);
            text = engine.ResultText(c.code);
        }
        EXPECT_NE(text.find("COM7"), std::string::npos) << text;
        EXPECT_NE(text.find(c.state), std::string::npos) << text;
        // The run's end is the one report: no box from the port on the way out.
        EXPECT_EQ(rig.prompter.Count(), 0u) << ::testing::PrintToString(rig.prompter.Texts());
    }
}

// The nice value of the calling thread.
int ThreadNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

TEST(FlashThreads, ReportTheEndBeforeCountingAsEndedAndRunRaisedWhereAllowed) {
    // Whether this user may raise a thread's priority, tried on a thread of its own.
    bool mayRaise = false;
    int normal = 0;
    std::thread([&] {
        normal = ThreadNice();
        mayRaise = flash::RaiseWorkerPriority();
    }).join();

    struct Watcher : flash::FlashObserver {
        flash::TFlash_event* thread = nullptr;
        std::atomic<bool> endedDuringReport{true};
        std::atomic<int> nice{0};
        void RunEnded(int) override {
            nice = ThreadNice();
            // Whoever frees this observer once the thread counts as ended must wait for this.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            endedDuringReport = thread->Ended();
        }
    } watcher;
    FlashRig rig(sim::ModemConfig{});
    flash::CMassFlash engine;
    engine.link = rig.Setup();  // no data: the run ends at once with "not a valid file"
    flash::TFlash_event thread(&watcher, engine);
    watcher.thread = &thread;
    thread.Start();
    thread.WaitFor();
    EXPECT_FALSE(watcher.endedDuringReport.load());
    EXPECT_TRUE(thread.Ended());
    if (mayRaise)
        EXPECT_LT(watcher.nice.load(), normal);
    else
        EXPECT_EQ(watcher.nice.load(), normal);
}

}  // namespace
}  // namespace kelmor::testing
