// What terminals cost the computer at line rate: real terminal windows (offscreen) on ptys whose
// far ends a separate process feeds at 115200 bit/s (11520 bytes a second, 8N1), each terminal
// logging to a file. The figure is the CPU time of this process (user + system, all its
// threads) over the run, per terminal, in percent of one core; the feeding process is not
// counted. Also idle terminals: ports open, nothing arriving; with no parity, with even
// parity (line errors watched), and on network ports (rfc2217:// through a local ser2net that
// serves the ptys; the server's own time is not counted).
//
// KELMOR_BENCH_SECONDS sets the measured time per case (default 10; a first second is not
// counted while the windows settle).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fakeshellservices.h"
#include "platform/programdir.h"
#include "ptypair.h"
#include "quietterminalhost.h"
#include "ser2netserver.h"
#include "terminal/display.h"
#include "terminal/ui/portinasetus.h"
#include "terminal/ui/terminaali.h"

using namespace kelmor;
using namespace kelmor::terminal;

namespace {

constexpr int kBytesPerSecond = 11520;  // 115200 bit/s, 10 bits a byte
constexpr int kTickMs = 10;             // the feeder writes every 10 ms

int Seconds() {
    const char* s = std::getenv("KELMOR_BENCH_SECONDS");
    const int n = s ? std::atoi(s) : 0;
    return n > 0 ? n : 10;
}

// Printable lines of 20 to 80 characters ending in CR LF, as a modem's console prints them;
// with `controls`, a framing byte (STX, ETX, NUL, 0xFF) now and then, as packets carry.
std::vector<uint8_t> Lines(size_t size, bool controls) {
    std::mt19937 rng(11);
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    const uint8_t framing[] = {0x02, 0x03, 0x00, 0xFF};
    while (bytes.size() < size) {
        size_t line = 20 + rng() % 60;
        for (size_t i = 0; i < line; ++i) {
            if (controls && rng() % 16 == 0)
                bytes.push_back(framing[rng() % 4]);
            else
                bytes.push_back(static_cast<uint8_t>(' ' + rng() % 95));
        }
        bytes.push_back(13);
        bytes.push_back(10);
    }
    bytes.resize(size);
    return bytes;
}

// Writes `data` round and round to every fd at line rate, until killed. Runs in a child
// process: only async-signal-safe calls after fork.
[[noreturn]] void Feed(const std::vector<int>& fds, const std::vector<uint8_t>& data) {
    uint64_t ticks = 0, sent = 0;
    size_t offset = 0;
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        ++ticks;
        const uint64_t due = ticks * kBytesPerSecond * kTickMs / 1000;
        const size_t perTick = static_cast<size_t>(due - sent);
        sent = due;
        for (int fd : fds) {
            size_t done = 0;
            while (done < perTick) {
                size_t at = (offset + done) % data.size();
                size_t n = std::min(perTick - done, data.size() - at);
                ssize_t w = ::write(fd, data.data() + at, n);
                if (w < 0 && errno != EINTR && errno != EAGAIN) _exit(0);
                if (w > 0) done += static_cast<size_t>(w);
            }
        }
        offset = (offset + perTick) % data.size();
        next.tv_nsec += kTickMs * 1000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop (sleeping while nothing happens, as the program does) for ms.
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

enum Load { kIdle = -1, kIdleParity = -2, kIdleNetwork = -3 };

// range(0): terminals; range(1): view type, or one of the idle loads for terminals that receive
// nothing.
void BM_TerminalCpu(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int view = static_cast<int>(state.range(1));
    const bool idle = view < 0;
    std::vector<std::unique_ptr<testing::PtyPair>> ptys;
    std::vector<std::string> slaves;
    for (int n = 1; n <= count; ++n) {
        ptys.push_back(std::make_unique<testing::PtyPair>());
        slaves.push_back(ptys.back()->SlavePath());
    }
    std::unique_ptr<testing::Ser2netServer> server;
    if (view == kIdleNetwork) {
        if (testing::Ser2netServer::Program().empty()) {
            state.SkipWithError("ser2net is not installed");
            return;
        }
        server = std::make_unique<testing::Ser2netServer>(slaves, platform::ProgramDir());
        if (!server->Ok()) {
            state.SkipWithError(server->Error().c_str());
            return;
        }
    }
    for (int n = 1; n <= count; ++n) {
        const std::string path = server ? server->Url(static_cast<size_t>(n - 1)) : slaves[n - 1];
        setenv(("KELMOR_COM" + std::to_string(n)).c_str(), path.c_str(), 1);
    }
    kelmor::testing::QuietTerminalHost host;
    std::vector<std::unique_ptr<Tterminaali>> terminals;
    for (int n = 0; n < count; ++n) {
        host.dialog.runner = [n, view, idle](Tportinasetus& d) {
            TerminalPortSettings s = d.Values();
            s.serialPort = n;
            s.baudrate = 9;  // 115200
            s.viewType = idle ? kViewText : view;
            s.localEcho = false;
            if (view == kIdleParity) s.parity = 2;  // even
            d.SetValues(s);
            d.OKClick();
            return static_cast<int>(QDialog::Accepted);
        };
        terminals.push_back(std::make_unique<Tterminaali>(host));
        Tterminaali& t = *terminals.back();
        t.resize(550, 306);
        t.move(20 * n, 20 * n);
        t.show();
        QElapsedTimer wait;
        wait.start();
        while (!t.Port().IsOpen() && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!t.Port().IsOpen()) {
            state.SkipWithError("a terminal did not open its pty");
            return;
        }
        if (!idle)
            t.StartLog(QString::fromStdString(platform::ProgramDir() + "/bench-cpu-" +
                                              std::to_string(n) + ".txt"));
    }

    const std::vector<uint8_t> data = Lines(1 << 20, view == kViewMixed);
    std::vector<int> fds;
    for (auto& p : ptys) fds.push_back(p->MasterFd());
    pid_t feeder = -1;
    if (!idle) {
        feeder = fork();
        if (feeder == 0) Feed(fds, data);
    }

    const int seconds = Seconds();
    double cpu = 0, wall = 0;
    uint64_t logged = 0;
    for (auto _ : state) {
        RunFor(1000);  // windows laid out, the first data shown
        std::vector<uint64_t> before;
        for (auto& t : terminals) before.push_back(t->Display().LogTotal());
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = CpuSeconds();
        RunFor(seconds * 1000);
        cpu = CpuSeconds() - cpu0;
        wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(wall);
        for (size_t i = 0; i < terminals.size(); ++i)
            logged += terminals[i]->Display().LogTotal() - before[i];
    }
    if (feeder > 0) {
        kill(feeder, SIGKILL);
        waitpid(feeder, nullptr, 0);
    }
    const double percent = cpu / wall * 100.0;
    state.counters["cpu_pct_per_terminal"] = percent / count;
    state.counters["cpu_pct_all"] = percent;
    // Text the terminals showed (and logged) per second each: about 11.5 k in text view.
    state.counters["logged_per_s_each"] = static_cast<double>(logged) / wall / count;
    for (auto& t : terminals) {
        t->Display().StopLog();
        t->close();
    }
    terminals.clear();
    for (int n = 0; n < count; ++n) {
        std::remove((platform::ProgramDir() + "/bench-cpu-" + std::to_string(n) + ".txt").c_str());
        unsetenv(("KELMOR_COM" + std::to_string(n + 1)).c_str());
    }
}
BENCHMARK(BM_TerminalCpu)
    ->Args({1, kViewText})
    ->Args({4, kViewText})
    ->Args({4, kViewHex})
    ->Args({4, kViewMixed})
    ->Args({4, kIdle})
    ->Args({4, kIdleParity})
    ->Args({4, kIdleNetwork})
    ->ArgNames({"terminals", "view"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
