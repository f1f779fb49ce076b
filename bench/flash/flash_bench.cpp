// Wall time of an H8/3069 update-path run (256 KiB at 115200 bit/s, paced simulator on a pty)
// against the least time the protocol allows, and four such runs in parallel.
//
// The least time: every byte's line time on the critical path (10 bits a byte at the rate in
// use) plus the waits and time-outs the run itself always spends. Counters: wall_s, model_s and
// ratio (wall / model); the parallel case also reports ratio_to_single.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "flash/directserial.h"
#include "flash/loaders.h"
#include "flash/massflash_3069.h"
#include "pacedmodem.h"
#include "platform/prompter.h"
#include "sim/srecordwriter.h"

namespace {

using namespace kelmor;

constexpr uint32_t kImage = 256 * 1024;
constexpr int kRate = 115200;

double ByteMs(int rate) { return 10000.0 / rate; }

// The critical path of one update run as the run's own steps fix it.
double ModelSeconds() {
    double ms = 10 + 1800;                               // open, settle
    ms += 7 * ByteMs(9600) + 500 + 300 + 50 + 200 + 50;  // request, reply reads, pause
    ms += 3 + 2 * ByteMs(9600);                          // one sync byte answered
    ms += ByteMs(9600) + 10 + 2 + 10;                    // 0x55, its answer read out
    ms += 2 * ByteMs(9600) + 50 + 2 * ByteMs(9600);      // loader length (first read waits it out)
    for (int sent = 0; sent < 1748; sent += 32) {
        int n = std::min(32, 1748 - sent);
        ms += n * ByteMs(9600) + 50 + ByteMs(9600);  // chunk on the line, pause, last echo byte
    }
    ms += 100 + 2 * ByteMs(kRate) + 100;  // loader start, ENQ/ACK, pause before the CRC
    int blocks = 0;
    for (uint32_t erased = 0; erased < kImage; erased += flash::kH83069Blocks[blocks++]) {
    }
    // 0x48, the erase frames, the end-of-erase frame, 0x43: each answered by one ACK, 5 ms pause.
    ms += (1 + ByteMs(kRate) + 5) + blocks * (4 * ByteMs(kRate) + ByteMs(kRate) + 5) +
          (4 * ByteMs(kRate) + ByteMs(kRate) + 5) + (ByteMs(kRate) * 2 + 5);
    int frames = kImage / 128;
    ms += frames * (134 * ByteMs(kRate) + ByteMs(kRate) + 5);     // frame, ACK, pause
    ms += 6 * ByteMs(kRate) + ByteMs(kRate) + 5 + ByteMs(kRate);  // end frame, 0xFE
    return ms / 1000.0;
}

class QuietPrompter : public platform::Prompter {
  public:
    platform::Answer Ask(const platform::Prompt& p) override { return p.defaultButton; }
};

using Modem = kelmor::bench::PacedModem;

double RunPorts(int ports, const std::vector<uint8_t>& image, bool& ok) {
    std::vector<std::unique_ptr<Modem>> modems;
    std::vector<std::unique_ptr<flash::CMassFlash_3069>> engines;
    QuietPrompter prompter;
    for (int i = 0; i < ports; ++i) {
        modems.push_back(std::make_unique<Modem>());
        auto e = std::make_unique<flash::CMassFlash_3069>();
        e->link.prompter = &prompter;
        e->link.devicePath = modems.back()->runner.DevicePath();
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
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ok = true;
    for (int i = 0; i < ports; ++i) {
        const auto& f = modems[static_cast<size_t>(i)]->runner.Modem().FlashContent();
        ok = ok && engines[static_cast<size_t>(i)]->result.load() == 0 &&
             std::equal(image.begin(), image.begin() + kImage, f.begin());
    }
    return s;
}

double singleSeconds = 0;

void BM_UpdatePath256KiBAt115200(benchmark::State& state) {
    auto image = sim::PatternImage(kImage);
    for (auto _ : state) {
        bool ok = false;
        double s = RunPorts(1, image, ok);
        if (!ok) state.SkipWithError("run failed or flash differs from the image");
        singleSeconds = s;
        state.counters["wall_s"] = s;
        state.counters["model_s"] = ModelSeconds();
        state.counters["ratio"] = s / ModelSeconds();
    }
}
BENCHMARK(BM_UpdatePath256KiBAt115200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FourPortsInParallel(benchmark::State& state) {
    auto image = sim::PatternImage(kImage);
    for (auto _ : state) {
        bool ok = false;
        double s = RunPorts(4, image, ok);
        if (!ok) state.SkipWithError("a run failed or a flash differs from the image");
        state.counters["wall_s"] = s;
        state.counters["ratio"] = s / ModelSeconds();
        if (singleSeconds > 0) state.counters["ratio_to_single"] = s / singleSeconds;
    }
}
BENCHMARK(BM_FourPortsInParallel)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// What the drain before a close adds to a run: the close of a link whose last write is the
// update's closing byte, on a pty whose far end is read by a modem (the simulator) in real time.
// Counters: close_ms (the close with its drain) against budget_ms = one byte time at the rate in
// use + 20 ms.
void BM_CloseAfterTheLastByte(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    Modem modem;
    QuietPrompter prompter;
    flash::DirectSerialSetup setup;
    setup.prompter = &prompter;
    setup.devicePath = modem.runner.DevicePath();
    double worst = 0, total = 0;
    int closes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        flash::CDirectSerial link(setup);
        if (!link.Open(1, 9600, 8, 0)) {
            state.SkipWithError("the pty did not open");
            break;
        }
        link.SetBitRate(rate);
        const uint8_t done = 0xFE;
        link.Write(&done, 1);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        link.Close();
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        worst = std::max(worst, ms);
        total += ms;
        ++closes;
    }
    state.counters["close_ms"] = closes ? total / closes : 0;
    state.counters["worst_close_ms"] = worst;
    state.counters["budget_ms"] = ByteMs(rate) + 20;
}
BENCHMARK(BM_CloseAfterTheLastByte)
    ->Arg(9600)
    ->Arg(115200)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
