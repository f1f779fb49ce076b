#pragma once
// A simulated H8/3069 modem in update mode on a pty of its own, paced like the real line, its
// flash erased at once: what the flash benchmarks flash.
#include <atomic>
#include <thread>

#include "sim/ptyrunner.h"

namespace kelmor::bench {

struct PacedModem {
    PacedModem() : runner(Config()) {
        thread = std::thread([this] { runner.Run(stop); });
    }
    ~PacedModem() {
        stop = true;
        thread.join();
    }
    PacedModem(const PacedModem&) = delete;
    PacedModem& operator=(const PacedModem&) = delete;
    static sim::ModemConfig Config() {
        sim::ModemConfig c;
        c.chip = sim::Chip::H83069;
        c.mode = sim::Mode::Update;
        c.pacing = true;
        c.blockEraseMs = 0;
        return c;
    }
    sim::PtyRunner runner;
    std::atomic<bool> stop{false};
    std::thread thread;
};

}  // namespace kelmor::bench
