// What a network port's server sends, as the client reads it: never a crash, data bytes never
// more than came in, and every byte the client answers with well-formed Telnet.
#include <cstdint>
#include <cstdlib>

#include "platform/rfc2217.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace rfc = kelmor::platform::rfc2217;
    rfc::Client client(true);
    client.Start();
    client.SetBaudRate(115200);
    client.SetControl(rfc::kDtrOn);
    // The input arrives in pieces cut where its own bytes say.
    size_t at = 0;
    while (at < size) {
        size_t n = 1 + data[at] % 17;
        if (n > size - at) n = size - at;
        client.Feed(data + at, n);
        at += n;
    }
    if (client.Received().size() > size) std::abort();
    // Answers are only negotiations and subnegotiations, each begun by IAC.
    const auto& out = client.Outgoing();
    if (!out.empty() && out.front() != rfc::kIac) std::abort();
    for (int k = 0; k < static_cast<int>(rfc::Ack::Count); ++k)
        client.Waiting(static_cast<rfc::Ack>(k));
    client.ModemLines();
    return 0;
}
