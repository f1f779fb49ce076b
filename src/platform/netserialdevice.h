#pragma once
// A serial port on another machine, reached over TCP:
//   rfc2217://host:port  Telnet with the com port option (RFC 2217), as ser2net and serial device
//                        servers offer it: bit rate, data format, flow control, DTR/RTS, modem
//                        lines and line errors travel with the data;
//   tcp://host:port      the bytes only; the line settings are whatever the server has.
// Host may be a name, an IPv4 address or an IPv6 address in brackets ([::1]:4001).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/serialdevice.h"

namespace kelmor::platform {

struct NetworkPortAddress {
    bool rfc2217 = false;  // false: tcp://, data only
    std::string host;
    std::string port;
};
// Nothing when the path is not a network port name (or names no host or no port).
std::optional<NetworkPortAddress> ParseNetworkPortPath(const std::string& path);
// True when the path starts like a network port name (rfc2217:// or tcp://).
bool IsNetworkPortPath(const std::string& path);

struct NetworkSerialOptions {
    int connectTimeoutMs = 5000;
    // How long a control waits for the server's confirmation. A server that never confirms a
    // kind of control (ser2net does not answer DTR/RTS on a pseudo-terminal) costs this once per
    // connection and kind, and a note; later controls of that kind do not wait again.
    int answerTimeoutMs = 1000;
};

// Where the device's notes go (a control the server did not confirm, an option it refused):
// standard error unless replaced. Called from whichever thread uses the device.
using NetworkNoteSink = std::function<void(const std::string&)>;
NetworkNoteSink& NetworkSerialNotes();

std::unique_ptr<SerialDevice> MakeNetworkSerialDevice(NetworkSerialOptions options = {});

// True when something takes a TCP connection at the port's address within timeoutMs (the
// connection is closed at once). Blocks: for a thread that waits for a server to come back.
bool NetworkPortAnswers(const std::string& path, int timeoutMs);

// The device that DefaultSerialDeviceFactory() hands out: it chooses by the path at Open time,
// a network port for rfc2217:// and tcp:// names, the termios device for anything else.
std::unique_ptr<SerialDevice> MakeAnySerialDevice();

}  // namespace kelmor::platform
