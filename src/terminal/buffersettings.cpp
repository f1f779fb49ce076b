/*
 * Clamps the dialog's values and sets them on the port: RX 1–10240, TX 0–10240, and a negative
 * delay becomes 0. For example, an RX of 0 becomes 1.
 */
#include "terminal/buffersettings.h"

#include <algorithm>

namespace kelmor::terminal {

void ApplyBufferSettings(serial::TCommPort& port, const BufferSettings& settings) {
    const int rx = std::clamp(settings.rxLength, kMinRxBufferLength, kMaxBufferLength);
    const int tx = std::clamp(settings.txLength, 0, kMaxBufferLength);
    port.SetRX_puskurin_koko(rx);
    port.SetTX_puskurin_koko(tx);
    port.SetRX_notify(rx);
    port.Setvaliaika(std::max(settings.pollDelayMs, 0));
}

}  // namespace kelmor::terminal
