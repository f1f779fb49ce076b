/*
 * Models the modem's end of the serial line in microsecond time. Deliver takes each host byte and
 * garbles it unless the rates match (or auto-baud adopts the host's rate), then passes it to the
 * chip-specific flash side. The side answers through Send, which queues paced bytes in out_.
 * TakeArrived and NextArrivalUs let the host side collect those bytes by arrival time. TakeFault
 * counts occurrences of each configured fault and applies Unplug or Remove as a side effect.
 */
#include "sim/simmodem.h"

#include <cmath>
#include <cstdlib>

namespace kelmor::sim {

bool RatesMatch(int a, int b) {
    if (a <= 0 || b <= 0) return false;
    // The tolerance is relative to b: with b=9600, a=9900 gives 30000 < 38400 (match), while
    // a=10000 gives 40000 (no match).
    return std::abs(a - b) * 100 < 4 * b;  // within 4 %, what a UART still samples right
}

SimulatedModem::SimulatedModem(ModemConfig config)
    : config_(std::move(config)), faultSeen_(config_.faults.size(), 0), flash_(kSimFlashSize) {
    if (config_.flashToken.empty())
        config_.flashToken = config_.chip == Chip::H8 ? "FLASH OK" : "H3069 OK";
    // Old firmware: anything but erased flash, so a missed erase or page shows in a comparison.
    for (size_t i = 0; i < flash_.size(); ++i) flash_[i] = static_cast<uint8_t>((i * 7 + 3) & 0x7F);
    flashSide_ = config_.chip == Chip::H8 ? MakeH8FlashSide(*this) : MakeH83069FlashSide(*this);
}

SimulatedModem::~SimulatedModem() = default;

int64_t SimulatedModem::ByteTimeUs(int rate) const {
    if (!config_.pacing || rate <= 0) return 0;
    // This is the ceiling of 10 bits' time in us: 115200 gives 87, and 9600 gives 1042.
    return (10'000'000 + rate - 1) / rate;
}

void SimulatedModem::Deliver(uint8_t byte, int hostRate, int64_t atUs) {
    // The modem's time never runs backwards, even for a late or stale timestamp.
    if (atUs > now_) now_ = atUs;
    if (unplugged_) return;
    if (autoBaud_) {
        rate_ = hostRate;
    } else if (!RatesMatch(hostRate, rate_)) {
        // A wrong rate samples other bits (not simply the inverse, so that a byte garbled on the
        // way in and echoed back garbled again never comes out right).
        byte = static_cast<uint8_t>(byte ^ 0x5A);
    }
    flashSide_->Receive(byte);
}

void SimulatedModem::Send(const std::vector<uint8_t>& bytes, int64_t delayUs) {
    if (unplugged_) return;
    // An answer leaves after its delay, but never before the previous answer has finished sending.
    int64_t t = std::max(now_ + delayUs, txFreeUs_);
    int64_t step = ByteTimeUs(rate_);
    for (uint8_t b : bytes) {
        t += step;
        out_.push_back(OutByte{t, b, rate_});
    }
    txFreeUs_ = t;
}

std::vector<uint8_t> SimulatedModem::TakeArrived(int64_t atUs, int hostRate) {
    std::vector<uint8_t> bytes;
    while (!out_.empty() && out_.front().atUs <= atUs) {
        const OutByte& b = out_.front();
        // Each byte is checked against the rate it was sent at, so a rate switch mid-queue garbles
        // only the bytes on the other side of it.
        bytes.push_back(RatesMatch(hostRate, b.bitRate) ? b.value : static_cast<uint8_t>(~b.value));
        out_.pop_front();
    }
    return bytes;
}

std::optional<int64_t> SimulatedModem::NextArrivalUs() const {
    if (out_.empty()) return std::nullopt;
    return out_.front().atUs;
}

const Fault* SimulatedModem::TakeFault(FaultPoint point, int command) {
    const Fault* hit = nullptr;
    for (size_t i = 0; i < config_.faults.size(); ++i) {
        const Fault& f = config_.faults[i];
        if (f.point != point) continue;
        if (point == FaultPoint::Command && f.command >= 0 && f.command != command) continue;
        // Every matching fault counts the occurrence, even after an earlier one has already hit,
        // so each keeps its own tally; only the first active one is returned.
        int seen = ++faultSeen_[i];
        // With after=2 and count=1, occurrences 1 and 2 pass, 3 is hit, and 4 onward pass; with
        // count=-1, every occurrence from 3 on is hit.
        bool active = seen > f.after && (f.count < 0 || seen <= f.after + f.count);
        if (active && !hit) hit = &f;
    }
    if (hit && hit->kind == FaultKind::Unplug) Unplug();
    if (hit && hit->kind == FaultKind::Remove) Remove();
    return hit;
}

void SimulatedModem::Unplug() {
    unplugged_ = true;
    // Answers already queued are dropped too, so nothing more reaches the host.
    out_.clear();
}

std::string SimulatedModem::Describe() const { return flashSide_->Describe(); }

}  // namespace kelmor::sim
