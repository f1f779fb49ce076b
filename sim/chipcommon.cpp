/*
 * Implements the pieces both simulated chips share. A received RAM loader is matched against every
 * loader image, and the firmware's seven-character flash request is spotted in a sliding window. A
 * fault is turned into an altered, delayed or suppressed reply. The additive frame check used by
 * the H8/3069 command protocol lives here too.
 */
#include "sim/chipcommon.h"

#include <algorithm>
#include <numeric>

#include "flash/loaders.h"

namespace kelmor::sim {

// Walks the loader ids in order and returns the info of the first one whose built-in image or
// loaded override equals bytes exactly. If nothing matches, it returns a default LoaderInfo with
// known false, which the chips treat as a program that runs wild.
LoaderInfo IdentifyLoader(const std::vector<uint8_t>& bytes) {
    using flash::LoaderId;
    for (int i = 0; i < flash::kLoaderCount; ++i) {
        auto id = static_cast<LoaderId>(i);
        auto builtIn = flash::BuiltInLoader(id);
        // The size test must come first, because three-iterator std::equal reads builtIn.size()
        // bytes from the received buffer.
        bool same = builtIn.size() == bytes.size() &&
                    std::equal(builtIn.begin(), builtIn.end(), bytes.begin());
        if (!same) {
            auto loaded = flash::LoadLoader(id);
            // An empty loaded image never counts as a match, so an id without an override cannot
            // match an empty download.
            same = !loaded.bytes.empty() && loaded.bytes == bytes;
        }
        if (!same) continue;
        LoaderInfo info;
        info.known = true;
        switch (id) {
            case LoaderId::H8_38400:
                info.nominalRate = 38400;
                break;
            case LoaderId::H8_115200:
                info.nominalRate = 115200;
                break;
            // Every id other than the two plain-H8 ones is taken as an H8/3069 loader. For these,
            // the High variants assume a 33 MHz crystal and the rest assume 24.576 MHz.
            default: {
                info.h83069 = true;
                bool high = id == LoaderId::H83069_Speed0High ||
                            id == LoaderId::H83069_Speed1High || id == LoaderId::H83069_Speed2High;
                info.designCrystal = high ? 33000000u : 24576000u;
                if (id == LoaderId::H83069_Speed0Low || id == LoaderId::H83069_Speed0High)
                    info.nominalRate = 38400;
                else if (id == LoaderId::H83069_Speed1Low || id == LoaderId::H83069_Speed1High)
                    info.nominalRate = 115200;
                else
                    info.nominalRate = 9600;
            }
        }
        return info;
    }
    return {};
}

// Keeps only the last seven bytes, so a request is found however much other input came before it.
// For example, feeding "xxQVFLASH" returns "QVFLASH" on the final byte. Clearing the window after
// a match means the next request needs seven fresh bytes.
std::string RequestMatcher::Feed(uint8_t byte) {
    window_.push_back(static_cast<char>(byte));
    if (window_.size() > 7) window_.erase(0, window_.size() - 7);
    if (window_ == "QVFLASH" || window_ == "QVFLOEM") {
        std::string done = window_;
        window_.clear();
        return done;
    }
    return {};
}

bool Silences(const Fault* fault) {
    return fault && (fault->kind == FaultKind::NoAnswer || fault->kind == FaultKind::Unplug ||
                     fault->kind == FaultKind::Remove);
}

// A null fault sends the reply unchanged, and silencing kinds send nothing. Late sends the same
// reply delayed by delayMs, converted to microseconds. Garbage sends a single '?' and ErrorReply
// sends the fault's own bytes. WrongEcho inverts every byte, so 0x55 goes out as 0xAA. Any other
// kind sends the reply as it is and leaves its effect to the caller.
void SendWithFault(ChipContext& ctx, const std::vector<uint8_t>& reply, const Fault* fault) {
    if (!fault) {
        ctx.Send(reply);
        return;
    }
    if (Silences(fault)) return;
    switch (fault->kind) {
        case FaultKind::Late:
            ctx.Send(reply, int64_t{fault->delayMs} * 1000);
            return;
        case FaultKind::Garbage:
            ctx.Send({'?'});
            return;
        case FaultKind::ErrorReply:
            ctx.Send(fault->reply);
            return;
        case FaultKind::WrongEcho: {
            std::vector<uint8_t> wrong = reply;
            for (auto& b : wrong) b = static_cast<uint8_t>(~b);
            ctx.Send(wrong);
            return;
        }
        default:
            ctx.Send(reply);
    }
}

// Gives the byte that brings the total to 0 modulo 256. For {0x30, 0x02, 0x01, 0x00} the sum is
// 0x33, so the result is 0xCD. When the sum is a multiple of 256, the value 0x100 narrows to 0.
uint8_t SumByte(const std::vector<uint8_t>& bytes) {
    unsigned sum = std::accumulate(bytes.begin(), bytes.end(), 0u);
    return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

bool SumOk(const std::vector<uint8_t>& frame) {
    unsigned sum = std::accumulate(frame.begin(), frame.end(), 0u);
    return (sum & 0xFF) == 0;
}

}  // namespace kelmor::sim
