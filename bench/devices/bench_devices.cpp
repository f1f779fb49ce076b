// Serial devices as a user meets them: how long a listing takes (the system's, and one with
// the 32 ttyS names of a PC plus adapters), and how soon a terminal whose device went away
// has it open again once it is back.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "fakedevicesource.h"
#include "ptypair.h"
#include "serial/devicewatcher.h"
#include "serial/serialdevices.h"
#include "terminal/terminalcore.h"

using Clock = std::chrono::steady_clock;
using kelmor::testing::FakeDeviceSource;
using kelmor::testing::PtyPair;

namespace {

template <class Done>
bool PumpUntil(Done done, int timeoutMs = 5000) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// This machine's devices and the sixteen COM ports, as the port dialog lists them: udev's
// enumeration of every tty, /dev/serial, access checks and one walk of /proc.
void BM_ListSystemDevicesAndComPorts(benchmark::State& state) {
    auto source = kelmor::serial::MakeSystemDeviceSource();
    size_t found = 0;
    for (auto _ : state) {
        auto devices = kelmor::serial::ListSerialDevices(*source);
        auto ports = kelmor::serial::DescribeComPorts(devices, *source);
        found = devices.size();
        benchmark::DoNotOptimize(ports);
    }
    state.counters["devices"] = static_cast<double>(found);
}
BENCHMARK(BM_ListSystemDevicesAndComPorts)->Unit(benchmark::kMillisecond);

// The listing's own work over 32 ttyS nodes (two with a UART), four USB adapters and a CDC
// modem, with this machine's real /proc walk for who holds what.
class ThirtyTwoUarts : public FakeDeviceSource {
  public:
    ThirtyTwoUarts() {
        for (int n = 0; n < 32; ++n) records.push_back(Uart(n, n < 2 ? 4 : 0));
        for (int n = 0; n < 4; ++n)
            records.push_back(UsbAdapter("ttyUSB" + std::to_string(n), "A" + std::to_string(n)));
        kelmor::serial::TtyRecord acm;
        acm.node = "/dev/ttyACM0";
        acm.sysname = "ttyACM0";
        records.push_back(acm);
        system_ = kelmor::serial::MakeSystemDeviceSource();
    }
    std::map<std::string, std::string> Holders() override { return system_->Holders(); }

  private:
    std::unique_ptr<kelmor::serial::DeviceSource> system_;
};

void BM_ListThirtyTwoTtyS(benchmark::State& state) {
    ThirtyTwoUarts source;
    for (auto _ : state) {
        auto devices = kelmor::serial::ListSerialDevices(source);
        auto ports = kelmor::serial::DescribeComPorts(devices, source);
        benchmark::DoNotOptimize(ports);
    }
}
BENCHMARK(BM_ListThirtyTwoTtyS)->Unit(benchmark::kMillisecond);

// From the device's name coming back (a link to a new pty, as udev makes a by-id link) to the
// terminal's port open again, with the program's watcher over the system running.
void BM_ReconnectAfterReplug(benchmark::State& state) {
    const std::string link = std::string(std::getenv("KELMOR_HOME")) + "/bench-modem";
    std::filesystem::remove(link);
    kelmor::terminal::MemoryTextArea area;
    kelmor::terminal::TerminalDisplay display(area);
    kelmor::terminal::TerminalCore core(display);
    core.SetDeviceWatcher(&kelmor::serial::SystemDeviceWatcher());
    core.Port().SetDevicePath(link);
    auto pty = std::make_unique<PtyPair>();
    std::filesystem::create_symlink(pty->SlavePath(), link);
    if (!core.OpenPort()) state.SkipWithError("no first open");
    std::vector<std::unique_ptr<PtyPair>> gone;
    for (auto _ : state) {
        pty->CloseMaster();
        std::filesystem::remove(link);
        if (!PumpUntil([&] { return core.WaitingForDevice(); })) state.SkipWithError("not lost");
        gone.push_back(std::move(pty));
        pty = std::make_unique<PtyPair>();
        auto start = Clock::now();
        std::filesystem::create_symlink(pty->SlavePath(), link);
        if (!PumpUntil([&] { return core.Port().IsOpen(); })) state.SkipWithError("not back");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (gone.size() > 8) gone.erase(gone.begin());
    }
    core.ClosePort();
    std::filesystem::remove(link);
}
BENCHMARK(BM_ReconnectAfterReplug)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("KELMOR_HOME")) setenv("KELMOR_HOME", "/tmp", 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
