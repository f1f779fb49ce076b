/*
 * Connects a host-side serial device to a SimulatedModem through a SimLine that holds all shared
 * state under one mutex. HostWrite queues each written byte with the time it finishes arriving.
 * PumpLocked, called by every host operation, hands the due bytes to the modem and moves the
 * answers that have reached the host into arrived_, from which reads, queue counts and purges
 * work. HostWaitReadable alternates pumping and sleeping on the clock until an answer is there or
 * the time-out passes. SimSerialDevice forwards to the line and fails once the modem reports its
 * device removed.
 */
#include "sim/simdevice.h"

#include <algorithm>

namespace kelmor::sim {

SimLine::SimLine(ModemConfig config, platform::Clock& clock)
    : modem_(std::move(config)), clock_(clock) {}

std::vector<uint8_t> SimLine::HostBytes() const {
    std::lock_guard lock(mutex_);
    return hostBytes_;
}

std::vector<int> SimLine::HostRates() const {
    std::lock_guard lock(mutex_);
    return hostRates_;
}

void SimLine::SetHostRate(int rate) {
    std::lock_guard lock(mutex_);
    hostRate_ = rate;
    // Every call is recorded, even a repeat of the current rate.
    hostRates_.push_back(rate);
}

void SimLine::HostWrite(const uint8_t* bytes, size_t count) {
    std::lock_guard lock(mutex_);
    int64_t now = NowUs();
    // The first pump settles everything due before the new bytes join the queue. The second
    // delivers new bytes already due (all of them when pacing is off, since step is 0), together
    // with zero-delay answers.
    PumpLocked(now);
    // Starting no earlier than hostTxFreeUs_ keeps consecutive writes from overlapping on the
    // line.
    int64_t t = std::max(now, hostTxFreeUs_);
    int64_t step = modem_.ByteTimeUs(hostRate_);
    for (size_t i = 0; i < count; ++i) {
        t += step;
        pendingIn_.push_back(InByte{t, bytes[i], hostRate_});
        hostBytes_.push_back(bytes[i]);
    }
    hostTxFreeUs_ = t;
    PumpLocked(now);
}

void SimLine::PumpLocked(int64_t nowUs) {
    // The modem reacts to each byte at the moment it has arrived; its answers queue up with
    // their own arrival times.
    while (pendingHead_ < pendingIn_.size() && pendingIn_[pendingHead_].atUs <= nowUs) {
        // A read index avoids erasing from the front of the vector. The vector is emptied only
        // once every entry is consumed.
        const InByte& b = pendingIn_[pendingHead_++];
        modem_.Deliver(b.value, b.rate, b.atUs);
    }
    if (pendingHead_ == pendingIn_.size()) {
        pendingIn_.clear();
        pendingHead_ = 0;
    }
    // Answers are judged against the host's current rate, so a rate change takes effect on bytes
    // not yet taken.
    auto bytes = modem_.TakeArrived(nowUs, hostRate_);
    arrived_.insert(arrived_.end(), bytes.begin(), bytes.end());
}

std::optional<int64_t> SimLine::NextEventLocked() const {
    std::optional<int64_t> next = modem_.NextArrivalUs();
    if (pendingHead_ < pendingIn_.size()) {
        int64_t in = pendingIn_[pendingHead_].atUs;
        if (!next || in < *next) next = in;
    }
    return next;
}

size_t SimLine::HostRead(uint8_t* buffer, size_t max) {
    std::lock_guard lock(mutex_);
    PumpLocked(NowUs());
    size_t n = std::min(max, arrived_.size());
    std::copy_n(arrived_.begin(), n, buffer);
    arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

size_t SimLine::HostQueued() {
    std::lock_guard lock(mutex_);
    PumpLocked(NowUs());
    return arrived_.size();
}

void SimLine::HostPurgeInput() {
    std::lock_guard lock(mutex_);
    PumpLocked(NowUs());
    arrived_.clear();
}

bool SimLine::HostWaitReadable(int timeoutMs) {
    std::unique_lock lock(mutex_);
    int64_t start = clock_.Now();
    // A negative time-out acts as 0: one pump and one check.
    int64_t deadline = start + std::max(timeoutMs, 0);
    for (;;) {
        int64_t now = clock_.Now();
        // The clock counts milliseconds and the modem counts microseconds.
        PumpLocked(now * 1000);
        if (!arrived_.empty()) return true;
        if (now >= deadline) return false;
        // Sleep until the next thing happens on the line (whole milliseconds, as clocks tick),
        // or the time-out.
        int64_t until = deadline;
        // Rounding up keeps the sleep from ending before the event: an event at 2500 us gives 3
        // ms.
        if (auto next = NextEventLocked()) until = std::min(until, (*next + 999) / 1000);
        // At least 1 ms, so the clock always moves on.
        int64_t step = std::max<int64_t>(until - now, 1);
        // The lock is released during the sleep so other threads can use the line meanwhile.
        lock.unlock();
        clock_.Sleep(step);
        lock.lock();
    }
}

platform::OpenResult SimSerialDevice::Open(const std::string&) {
    if (failOpen_ != platform::OpenResult::Ok) return failOpen_;
    open_ = true;
    return platform::OpenResult::Ok;
}

bool SimSerialDevice::Configure(const platform::LineSettings& settings) {
    if (line_->Modem().Removed()) return false;
    // Data bits outside 5 to 8 are refused before the host rate is changed.
    if (settings.dataBits < 5 || settings.dataBits > 8) return false;
    line_->SetHostRate(settings.baudRate);
    return true;
}

ssize_t SimSerialDevice::Read(uint8_t* buffer, size_t max) {
    if (!open_ || line_->Modem().Removed()) return -1;
    return static_cast<ssize_t>(line_->HostRead(buffer, max));
}

ssize_t SimSerialDevice::Write(const uint8_t* buffer, size_t count) {
    if (!open_ || line_->Modem().Removed()) return -1;
    line_->HostWrite(buffer, count);
    // The whole count is always reported written; pacing happens in the line, not here.
    return static_cast<ssize_t>(count);
}

bool SimSerialDevice::WaitReadable(int timeoutMs) {
    if (!open_ || line_->Modem().Removed()) return false;
    return line_->HostWaitReadable(timeoutMs);
}

// Unlike Read and Write, this does not check whether the device is open or removed.
int SimSerialDevice::InputQueue() { return static_cast<int>(line_->HostQueued()); }

bool SimSerialDevice::PurgeInput() {
    if (line_->Modem().Removed()) return false;
    line_->HostPurgeInput();
    return true;
}

std::optional<uint32_t> SimSerialDevice::ModemStatus() {
    // CTS is always reported raised; only DSR follows the modem's configuration.
    uint32_t lines = platform::kLineCts;
    if (line_->Modem().Dsr()) lines |= platform::kLineDsr;
    return lines;
}

}  // namespace kelmor::sim
