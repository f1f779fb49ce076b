// An H8/3069 update-path run (256 KiB at 115200 bit/s, paced simulator on a pty) over a network
// port, rfc2217://127.0.0.1 through ser2net, against the same run on the pty itself; and four
// network ports in parallel against one.
//
// Counters: wall_s; ratio_to_direct (network / pty) and ratio_to_single (four / one network port).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "flash/massflash_3069.h"
#include "pacedmodem.h"
#include "platform/netserialdevice.h"
#include "platform/prompter.h"
#include "ser2netserver.h"
#include "sim/srecordwriter.h"

namespace {

using namespace kelmor;

constexpr uint32_t kImage = 256 * 1024;

class QuietPrompter : public platform::Prompter {
  public:
    platform::Answer Ask(const platform::Prompt& p) override { return p.defaultButton; }
};

using Modem = kelmor::bench::PacedModem;

// Runs one engine per modem, each on the pty itself or through ser2net; false when a run failed
// or a flash differs from the image.
bool RunPorts(int ports, bool network, const std::vector<uint8_t>& image, double& seconds,
              std::string& error) {
    std::vector<std::unique_ptr<Modem>> modems;
    std::vector<std::string> devices;
    for (int i = 0; i < ports; ++i) {
        modems.push_back(std::make_unique<Modem>());
        devices.push_back(modems.back()->runner.DevicePath());
    }
    std::unique_ptr<testing::Ser2netServer> server;
    const char* home = std::getenv("KELMOR_HOME");
    if (network) {
        server = std::make_unique<testing::Ser2netServer>(devices, home ? home : "/tmp");
        if (!server->Ok()) {
            error = server->Error();
            return false;
        }
    }
    // ser2net does not confirm DTR/RTS on a pty: that is expected here.
    platform::NetworkSerialNotes() = nullptr;
    QuietPrompter prompter;
    std::vector<std::unique_ptr<flash::CMassFlash_3069>> engines;
    for (int i = 0; i < ports; ++i) {
        auto e = std::make_unique<flash::CMassFlash_3069>();
        e->link.prompter = &prompter;
        e->link.devicePath =
            network ? server->Url(static_cast<size_t>(i)) : devices[static_cast<size_t>(i)];
        e->update = true;
        e->speedMode = 1;
        e->image = image.data();
        e->imageSize = static_cast<uint32_t>(image.size());
        e->programSize = kImage;
        engines.push_back(std::move(e));
    }
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (auto& e : engines) threads.emplace_back([&e] { e->Run(); });
    for (auto& t : threads) t.join();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int i = 0; i < ports; ++i) {
        const auto& f = modems[static_cast<size_t>(i)]->runner.Modem().FlashContent();
        const int result = engines[static_cast<size_t>(i)]->result.load();
        if (result != 0) {
            error = "port " + std::to_string(i + 1) + ": " +
                    engines[static_cast<size_t>(i)]->ResultText(result);
            return false;
        }
        if (!std::equal(image.begin(), image.begin() + kImage, f.begin())) {
            error = "port " + std::to_string(i + 1) + ": the flash differs from the image";
            return false;
        }
    }
    return true;
}

double directSeconds = 0, networkSeconds = 0;

void Run(benchmark::State& state, int ports, bool network) {
    auto image = sim::PatternImage(kImage);
    for (auto _ : state) {
        double s = 0;
        std::string error;
        if (!RunPorts(ports, network, image, s, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.counters["wall_s"] = s;
        if (ports == 1 && !network) directSeconds = s;
        if (ports == 1 && network) {
            networkSeconds = s;
            if (directSeconds > 0) state.counters["ratio_to_direct"] = s / directSeconds;
        }
        if (ports > 1 && networkSeconds > 0) state.counters["ratio_to_single"] = s / networkSeconds;
    }
}

void BM_UpdatePath256KiBOnThePty(benchmark::State& state) { Run(state, 1, false); }
void BM_UpdatePath256KiBOverRfc2217(benchmark::State& state) { Run(state, 1, true); }
void BM_FourNetworkPortsInParallel(benchmark::State& state) { Run(state, 4, true); }

BENCHMARK(BM_UpdatePath256KiBOnThePty)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_UpdatePath256KiBOverRfc2217)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FourNetworkPortsInParallel)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
