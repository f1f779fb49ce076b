// The Telnet/RFC 2217 client: the codec on hand-written bytes, and the network device against a
// small scripted server on the loopback address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/netserialdevice.h"
#include "platform/rfc2217.h"

namespace kp = kelmor::platform;
namespace rfc = kelmor::platform::rfc2217;
using Bytes = std::vector<uint8_t>;

namespace {

// ---------------------------------------------------------------------------------------------
// Codec

struct Recorder : rfc::TelnetDecoder::Sink {
    // OnData appends, so bytes from separate Feed calls join into one run. Each negotiation is
    // kept as its verb and option.
    Bytes data;
    std::vector<std::pair<uint8_t, uint8_t>> negotiations;
    std::vector<Bytes> subnegotiations;
    void OnData(const uint8_t* d, size_t n) override { data.insert(data.end(), d, d + n); }
    void OnNegotiation(uint8_t verb, uint8_t option) override {
        negotiations.emplace_back(verb, option);
    }
    // A subnegotiation body arrives whole, starting with its option byte, however the stream was
    // split.
    void OnSubnegotiation(const Bytes& body) override { subnegotiations.push_back(body); }
};

// 0xFF is doubled in either mode. Outside binary mode, a CR not followed by LF gets a NUL after
// it, a trailing CR included.
TEST(TelnetCodec, EscapesIacAndOutsideBinaryModeCrNul) {
    struct Case {
        Bytes in;
        bool binary;
        Bytes wire;
    } cases[] = {
        {{0x01, 0xFF, 0x02}, true, {0x01, 0xFF, 0xFF, 0x02}},
        {{0xFF, 0xFF}, true, {0xFF, 0xFF, 0xFF, 0xFF}},
        {{'\r', 'x'}, true, {'\r', 'x'}},
        {{'\r', 'x', '\r', '\n', '\r'}, false, {'\r', 0, 'x', '\r', '\n', '\r', 0}},
    };
    for (const Case& c : cases) {
        Bytes wire;
        rfc::AppendData(wire, c.in.data(), c.in.size(), c.binary);
        EXPECT_EQ(wire, c.wire);
    }
    // A com port frame is IAC SB 44, the command byte, the value with any 0xFF doubled, then IAC
    // SE. kSetBaudRate goes out as 1.
    Bytes sb;
    rfc::AppendComPort(sb, rfc::kSetBaudRate, {0x00, 0x01, 0xFF, 0x00});
    EXPECT_EQ(sb, (Bytes{255, 250, 44, 1, 0x00, 0x01, 0xFF, 0xFF, 0x00, 255, 240}));
}

TEST(TelnetCodec, DecodesAStreamCutAnywhere) {
    // Data with an escaped 0xFF, a negotiation, a NOP, a subnegotiation whose value holds an
    // escaped 0xFF, then data again.
    const Bytes wire = {'a', 0xFF, 0xFF, 'b', 255, 251,  0,    255, 241, 'c', 255,
                        250, 44,   101,  0,   0,   0xFF, 0xFF, 255, 240, 'd'};
    // Every cut from 0 to the full size, both ends included, checks that a half-read IAC,
    // negotiation or subnegotiation carries over to the next Feed. The NOP (241) gives no
    // callback, and the doubled 0xFF inside the subnegotiation comes out single.
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
        rfc::TelnetDecoder decoder;
        Recorder r;
        decoder.Feed(wire.data(), cut, r);
        decoder.Feed(wire.data() + cut, wire.size() - cut, r);
        EXPECT_EQ(r.data, (Bytes{'a', 0xFF, 'b', 'c', 'd'})) << "cut at " << cut;
        ASSERT_EQ(r.negotiations.size(), 1u);
        EXPECT_EQ(r.negotiations[0], std::make_pair(uint8_t{251}, uint8_t{0}));
        ASSERT_EQ(r.subnegotiations.size(), 1u);
        EXPECT_EQ(r.subnegotiations[0], (Bytes{44, 101, 0, 0, 0xFF}));
    }
}

TEST(TelnetCodec, DropsTheNulAfterCrOnlyOutsideBinaryAndSurvivesBrokenSubnegotiations) {
    const Bytes wire = {'\r', 0, 'x', 0, '\r', '\n'};
    // Only a NUL right after CR is dropped; the NUL after x stays. Without dropping, the bytes
    // pass unchanged.
    for (bool drop : {false, true}) {
        rfc::TelnetDecoder decoder;
        decoder.SetDropNulAfterCr(drop);
        Recorder r;
        decoder.Feed(wire.data(), wire.size(), r);
        EXPECT_EQ(r.data, drop ? (Bytes{'\r', 'x', 0, '\r', '\n'}) : wire);
    }
    // An endless subnegotiation is cut off without growing; IAC + a verb inside one ends it.
    rfc::TelnetDecoder decoder;
    // After 10000 bytes of one subnegotiation, IAC WILL 3 ends it. The body is never delivered,
    // the WILL is reported as a negotiation, and the z after it is data.
    Recorder r;
    Bytes broken = {255, 250, 44};
    broken.insert(broken.end(), 10000, 7);
    broken.insert(broken.end(), {255, 251, 3, 'z'});
    decoder.Feed(broken.data(), broken.size(), r);
    EXPECT_TRUE(r.subnegotiations.empty());
    EXPECT_EQ(r.negotiations.size(), 1u);
    EXPECT_EQ(r.data, Bytes{'z'});
}

TEST(TelnetClient, NegotiatesWithoutLoopsAndRefusesWhatItDoesNotUse) {
    rfc::Client client(true);
    // Start offers WILL for options 44, 0 and 3 and asks DO for 0 and 3, the five three-byte
    // requests expected below.
    client.Start();
    EXPECT_EQ(client.Outgoing(),
              (Bytes{255, 251, 44, 255, 251, 0, 255, 251, 3, 255, 253, 0, 255, 253, 3}));
    client.Outgoing().clear();
    // What ser2net sends on connect: the answers to the offers need no reply; ECHO is refused;
    // a DO for a terminal type is refused; a second WILL BINARY is not answered again.
    const Bytes greeting = {255, 251, 3,   255, 253, 3,   255, 251, 1,   255, 254, 1,   255, 253,
                            0,   255, 251, 0,   255, 253, 44,  255, 253, 24,  255, 251, 0};
    // Answers to its own offers (WILL and DO for 0 and 3, DO 44) need no reply. WILL ECHO gets
    // DONT ECHO and DO 24 gets WONT 24, while the server's DONT ECHO and repeated WILL BINARY get
    // nothing.
    client.Feed(greeting.data(), greeting.size());
    EXPECT_EQ(client.Outgoing(), (Bytes{255, 254, 1, 255, 252, 24}));
    EXPECT_EQ(client.ComPortState(), rfc::Client::ComPort::Accepted);

    // A DONT for option 44 leaves the com port option refused, and from then on line settings
    // produce no bytes.
    rfc::Client refused(true);
    refused.Start();
    const Bytes dont = {255, 254, 44};
    refused.Feed(dont.data(), dont.size());
    EXPECT_EQ(refused.ComPortState(), rfc::Client::ComPort::Refused);
    refused.Outgoing().clear();
    refused.SetBaudRate(9600);  // not sent to a server that refused the option
    EXPECT_TRUE(refused.Outgoing().empty());
}

TEST(NetworkPortPath, Parses) {
    struct Case {
        const char* path;
        bool ok;
        bool rfc2217;
        const char* host;
        const char* port;
    } cases[] = {
        {"rfc2217://127.0.0.1:4001", true, true, "127.0.0.1", "4001"},
        {"tcp://cabinet-7.example:2001/", true, false, "cabinet-7.example", "2001"},
        {"rfc2217://[::1]:4001", true, true, "::1", "4001"},
        {"rfc2217://::1:4001", false, false, "", ""},
        {"rfc2217://host", false, false, "", ""},
        {"rfc2217://host:", false, false, "", ""},
        {"rfc2217://:4001", false, false, "", ""},
        {"rfc2217://host:70000", false, false, "", ""},
        {"rfc2217://host:40a1", false, false, "", ""},
        {"/dev/ttyUSB0", false, false, "", ""},
    };
    for (const Case& c : cases) {
        // A host needs a port after it, and an IPv6 host needs brackets, which the parsed host
        // drops. The port must be all digits and no more than 65535, and a path without a scheme
        // is not a network port.
        auto a = kp::ParseNetworkPortPath(c.path);
        ASSERT_EQ(a.has_value(), c.ok) << c.path;
        if (!a) continue;
        EXPECT_EQ(a->rfc2217, c.rfc2217) << c.path;
        EXPECT_EQ(a->host, c.host) << c.path;
        EXPECT_EQ(a->port, c.port) << c.path;
    }
}

// ---------------------------------------------------------------------------------------------
// A scripted server: greets like ser2net, answers com port commands unless told not to, and
// records what it was sent.

class FakeServer {
  public:
    // Binding port 0 of the loopback address lets the system pick a free port, which getsockname
    // reads back for Url. The serving thread starts at once but reads the greeting fields only
    // after a client connects, so tests set them and the unanswered sets before opening the
    // device.
    explicit FakeServer(bool telnet = true) : telnet_(telnet) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // Serve checks stop_ between polls of 20 ms, so the join returns soon after. conn_ is closed
    // only here, once the thread is gone.
    ~FakeServer() {
        stop_ = true;
        thread_.join();
        if (conn_ >= 0) ::close(conn_);
        ::close(listen_);
    }

    std::string Url() const {
        return std::string(telnet_ ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port_);
    }
    // Before the client connects: what it says first, and which commands it leaves unanswered
    // or answers with another value.
    Bytes greeting = {255, 251, 3, 255, 253, 3, 255, 253, 0, 255, 251, 0, 255, 253, 44};
    // The default greeting above offers and asks for options 3 and 0 and asks for 44, so the
    // client's com port option is accepted. afterGreeting goes out right after it; with
    // closeAfterGreeting the server then shuts the connection without reading.
    Bytes afterGreeting;
    bool closeAfterGreeting = false;
    std::set<uint8_t> unanswered;          // commands
    std::set<uint8_t> unansweredControls;  // SET-CONTROL values
    // Answers the command with this value from now on.
    void AnswerInstead(uint8_t command, Bytes value) {
        std::lock_guard lock(mutex_);
        answerInstead_[command] = std::move(value);
    }

    // writeMutex_ orders sends from the test thread with the accept in Serve and with Drop.
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and a failed send is ignored.
    void Send(const Bytes& wire) {
        std::lock_guard lock(writeMutex_);
        if (conn_ >= 0) (void)!::send(conn_, wire.data(), wire.size(), MSG_NOSIGNAL);
    }
    // Both directions are shut so the client sees the end of the stream, while the descriptor
    // stays open until the destructor. Serve's next read returns 0 and serving stops.
    void Drop() {
        std::lock_guard lock(writeMutex_);
        ::shutdown(conn_, SHUT_RDWR);
    }
    // Copies are taken under mutex_ because the serving thread appends while tests read.
    Bytes Data() {
        std::lock_guard lock(mutex_);
        return data_;
    }
    std::vector<Bytes> Commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    // Polls every 2 ms for up to 20 s and checks once more at the end, so a condition that turns
    // true at the deadline still counts.
    bool WaitFor(const std::function<bool()>& condition) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    }

  private:
    // Runs on the serving thread for each decoded subnegotiation. It records the command, skips
    // the unanswered ones, tracks the rate and applies any AnswerInstead value. It answers the
    // rest with the command plus 100 and the value.
    struct Sink : rfc::TelnetDecoder::Sink {
        FakeServer* s;
        void OnData(const uint8_t* d, size_t n) override {
            std::lock_guard lock(s->mutex_);
            s->data_.insert(s->data_.end(), d, d + n);
        }
        void OnNegotiation(uint8_t, uint8_t) override {}
        void OnSubnegotiation(const Bytes& body) override {
            // Only option 44 bodies that carry a command byte are recorded or answered.
            if (body.size() < 2 || body[0] != 44) return;
            {
                std::lock_guard lock(s->mutex_);
                s->commands_.push_back(body);
            }
            const uint8_t command = body[1];
            Bytes value(body.begin() + 2, body.end());
            if (s->unanswered.count(command)) return;
            if (command == rfc::kSetControl && !value.empty() &&
                s->unansweredControls.count(value[0]))
                return;
            // A rate of all zeros asks for the current one and is answered with the last rate set.
            // Any other rate is remembered as asked, before an AnswerInstead value can replace the
            // answer.
            if (command == rfc::kSetBaudRate && value == Bytes{0, 0, 0, 0})
                value = s->baud_;
            else if (command == rfc::kSetBaudRate)
                s->baud_ = value;
            {
                std::lock_guard lock(s->mutex_);
                if (auto it = s->answerInstead_.find(command); it != s->answerInstead_.end())
                    value = it->second;
            }
            // The two masks and purge are recorded but get no answer.
            if (command == rfc::kSetLineStateMask || command == rfc::kSetModemStateMask ||
                command == rfc::kPurgeData)
                return;  // like ser2net
            Bytes answer;
            rfc::AppendComPort(answer, static_cast<uint8_t>(command + 100), value);
            s->Send(answer);
        }
    };

    // Waits for one connection in 20 ms polls, so a destructor that comes first ends the wait. The
    // accept runs under writeMutex_, so Send never sees conn_ while it changes.
    void Serve() {
        pollfd p{listen_, POLLIN, 0};
        while (!stop_ && ::poll(&p, 1, 20) <= 0) {
        }
        if (stop_) return;
        {
            std::lock_guard lock(writeMutex_);
            conn_ = ::accept(listen_, nullptr, nullptr);
        }
        // afterGreeting is empty unless a test fills it, and an empty send writes nothing.
        Send(greeting);
        Send(afterGreeting);
        if (closeAfterGreeting) {
            Drop();
            return;
        }
        rfc::TelnetDecoder decoder;
        Sink sink;
        sink.s = this;
        uint8_t buffer[4096];
        while (!stop_) {
            pollfd c{conn_, POLLIN, 0};
            // The 20 ms poll bounds how long a stop takes to be seen. A read of 0 or an error
            // means the client closed, and serving ends.
            if (::poll(&c, 1, 20) <= 0) continue;
            ssize_t n = ::read(conn_, buffer, sizeof buffer);
            if (n <= 0) return;
            // Plain TCP data bypasses the decoder, so 0xFF and CR NUL reach Data() unchanged.
            if (telnet_) {
                decoder.Feed(buffer, static_cast<size_t>(n), sink);
            } else {
                sink.OnData(buffer, static_cast<size_t>(n));
            }
        }
    }

    bool telnet_;
    int listen_ = -1;
    // Stays -1 until a client is accepted, which Send checks before writing.
    int conn_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_, writeMutex_;
    Bytes data_;
    std::vector<Bytes> commands_;
    // This is the answer to a rate query before any rate is set; the refusal test below labels
    // these four bytes 9600.
    Bytes baud_ = {0, 0, 0x25, 0x80};
    std::map<uint8_t, Bytes> answerInstead_;  // command -> value
};

// Collects the notes of the device under test.
struct Notes {
    std::mutex mutex;
    std::vector<std::string> texts;
    kp::NetworkNoteSink saved;
    // Swaps the process-wide note sink for one that collects texts and restores the saved one on
    // destruction, so each test starts with no notes. The mutex lets Texts read while notes are
    // being added.
    Notes() {
        saved = kp::NetworkSerialNotes();
        kp::NetworkSerialNotes() = [this](const std::string& t) {
            std::lock_guard lock(mutex);
            texts.push_back(t);
        };
    }
    ~Notes() { kp::NetworkSerialNotes() = saved; }
    std::vector<std::string> Texts() {
        std::lock_guard lock(mutex);
        return texts;
    }
};

// Answers that come are waited for as long as a loaded machine may need; the test with a
// server that leaves controls unanswered waits a shorter while for them.
kp::NetworkSerialOptions Patient() {
    kp::NetworkSerialOptions o;
    o.answerTimeoutMs = 15000;
    return o;
}
kp::NetworkSerialOptions Shorter() {
    kp::NetworkSerialOptions o;
    o.answerTimeoutMs = 2000;
    return o;
}

// Compares whole bodies, so the expected ones start with the option byte 44 and the command.
bool HasCommand(const std::vector<Bytes>& commands, const Bytes& body) {
    for (const Bytes& c : commands)
        if (c == body) return true;
    return false;
}

// Gives up after 20 s or when Read reports a lost device. It returns what it got, so a short
// result fails the comparison instead of blocking.
Bytes ReadAll(kp::SerialDevice& device, size_t wanted) {
    Bytes got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < wanted && std::chrono::steady_clock::now() < end) {
        device.WaitReadable(100);
        uint8_t b[256];
        ssize_t n = device.Read(b, sizeof b);
        if (n < 0) break;
        got.insert(got.end(), b, b + n);
    }
    return got;
}

TEST(NetworkSerialDevice, SetsTheLineAndCarriesEveryByteBothWays) {
    FakeServer server;
    Notes notes;
    auto device = kp::MakeNetworkSerialDevice(Patient());
    ASSERT_EQ(device->Open(server.Url()), kp::OpenResult::Ok) << device->LastError();
    kp::LineSettings s;
    s.baudRate = 115200;
    s.dataBits = 7;
    s.parity = kp::Parity::Mark;
    s.stopBits = 2;
    s.rtsCts = true;
    ASSERT_TRUE(device->Configure(s)) << device->LastError();
    // Expected bodies: rate 115200 as the big-endian bytes 00 01 C2 00, data size 7, parity 4 for
    // mark, stop size 2, and control 3 for RTS/CTS flow control.
    auto commands = server.Commands();
    EXPECT_TRUE(HasCommand(commands, {44, 1, 0x00, 0x01, 0xC2, 0x00}));
    EXPECT_TRUE(HasCommand(commands, {44, 2, 7}));
    EXPECT_TRUE(HasCommand(commands, {44, 3, 4}));
    EXPECT_TRUE(HasCommand(commands, {44, 4, 2}));
    EXPECT_TRUE(HasCommand(commands, {44, 5, 3}));

    // A bit-rate change in the middle of a run sends the rate alone.
    const size_t before = server.Commands().size();
    // Only the changed rate goes out: 256000 is 00 03 E8 00, and the settings already sent are not
    // repeated.
    s.baudRate = 256000;
    ASSERT_TRUE(device->Configure(s));
    commands = server.Commands();
    ASSERT_EQ(commands.size(), before + 1);
    EXPECT_EQ(commands.back(), (Bytes{44, 1, 0x00, 0x03, 0xE8, 0x00}));

    // Every byte value, 0xFF and CR among them, in both directions.
    Bytes all(256);
    // All 256 byte values, then a doubled 0xFF and a CR NUL pair, must reach the server untouched
    // because both sides negotiated binary mode.
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    all.insert(all.end(), {0xFF, 0xFF, '\r', 0, '\r'});
    ASSERT_EQ(device->Write(all.data(), all.size()), static_cast<ssize_t>(all.size()));
    EXPECT_TRUE(device->Drain(20000));
    ASSERT_TRUE(server.WaitFor([&] { return server.Data().size() >= all.size(); }));
    EXPECT_EQ(server.Data(), all);
    Bytes wire;
    // The server escapes in binary mode, so only 0xFF is doubled on the way back.
    rfc::AppendData(wire, all.data(), all.size(), true);
    server.Send(wire);
    EXPECT_EQ(ReadAll(*device, all.size()), all);
    // Every setting was answered, so no note was raised.
    EXPECT_TRUE(notes.Texts().empty());
}

TEST(NetworkSerialDevice, ReportsModemLinesAndLineErrors) {
    FakeServer server;
    auto device = kp::MakeNetworkSerialDevice(Patient());
    ASSERT_EQ(device->Open(server.Url()), kp::OpenResult::Ok);
    // It asks for line errors and every modem line change.
    ASSERT_TRUE(server.WaitFor([&] {
        // Mask 0x1E covers the overrun, parity, framing and break bits of the line state reports
        // below, and 0xFF covers every modem line bit. The server answers neither.
        auto c = server.Commands();
        return HasCommand(c, {44, 10, 0x1E}) && HasCommand(c, {44, 11, 0xFF});
    }));
    EXPECT_EQ(device->ModemStatus(), std::nullopt);  // nothing reported yet
    Bytes wire;
    rfc::AppendComPort(wire, 107, {0x80 | 0x20 | 0x10 | 0x02});  // CD, DSR, CTS, delta DSR
    rfc::AppendComPort(wire, 106, {0x04 | 0x01});                // parity error, data ready
    rfc::AppendComPort(wire, 106, {0x08 | 0x02 | 0x10});         // framing, overrun, break
    server.Send(wire);
    // 107 and 106 are the modem state and line state reports. The status keeps CD, DSR and CTS but
    // drops the delta bit, and waiting for the break count makes sure the last report was taken
    // in.
    ASSERT_TRUE(server.WaitFor([&] { return device->ModemStatus().has_value(); }));
    ASSERT_TRUE(server.WaitFor([&] {
        auto c = device->ErrorCounts();
        return c && c->brk == 1;
    }));
    EXPECT_EQ(*device->ModemStatus(), kp::kLineCd | kp::kLineDsr | kp::kLineCts);
    auto counts = *device->ErrorCounts();
    // Data ready is not counted, and each error bit counts once.
    EXPECT_EQ(counts.parity, 1u);
    EXPECT_EQ(counts.framing, 1u);
    EXPECT_EQ(counts.overrun, 1u);
}

TEST(NetworkSerialDevice, AControlTheServerDoesNotConfirmCostsOneWaitAndANote) {
    FakeServer server;
    // Parity and all four DTR/RTS controls go unanswered, with the shorter 2000 ms answer time.
    server.unanswered = {rfc::kSetParity};
    server.unansweredControls = {rfc::kDtrOn, rfc::kDtrOff, rfc::kRtsOn, rfc::kRtsOff};
    Notes notes;
    auto device = kp::MakeNetworkSerialDevice(Shorter());
    ASSERT_EQ(device->Open(server.Url()), kp::OpenResult::Ok);
    kp::LineSettings s;
    s.parity = kp::Parity::Even;
    // The calls still succeed; a missing confirmation is noted later, not returned as a failure.
    EXPECT_TRUE(device->Configure(s));
    EXPECT_TRUE(device->SetDtr(true));
    EXPECT_TRUE(device->SetRts(false));
    EXPECT_TRUE(device->SetDtr(false));
    // The confirmations are looked for by later calls, once the answer time has passed.
    ASSERT_TRUE(server.WaitFor([&] {
        // InputQueue is called each round because notes come only from a later call, once the
        // answer time has passed.
        device->InputQueue();
        return notes.Texts().size() >= 3;
    }));
    s.parity = kp::Parity::Odd;
    EXPECT_TRUE(device->Configure(s));
    auto texts = notes.Texts();
    // DTR was left unconfirmed twice but is noted once.
    ASSERT_EQ(texts.size(), 3u);  // parity once, DTR once, RTS once
    EXPECT_NE(texts[0].find("did not confirm the parity"), std::string::npos) << texts[0];
    // Each note begins with the port's path and a colon.
    EXPECT_EQ(texts[0].rfind(server.Url() + ": ", 0), 0u) << texts[0];
    // The later change was still sent.
    ASSERT_TRUE(server.WaitFor([&] { return HasCommand(server.Commands(), {44, 3, 2}); }));
    // The odd parity went out as value 2, and each control as SET-CONTROL (5) with its own value.
    auto commands = server.Commands();
    EXPECT_TRUE(HasCommand(commands, {44, 5, rfc::kDtrOn}));
    EXPECT_TRUE(HasCommand(commands, {44, 5, rfc::kRtsOff}));
    EXPECT_TRUE(HasCommand(commands, {44, 5, rfc::kDtrOff}));
    // Data goes on as before.
    const Bytes hello = {'h', 'i'};
    ASSERT_EQ(device->Write(hello.data(), hello.size()), 2);
    ASSERT_TRUE(server.WaitFor([&] { return server.Data() == hello; }));
}

TEST(NetworkSerialDevice, ASettingTheServerAnswersWithAnotherValueIsRefused) {
    FakeServer server;
    Notes notes;
    auto device = kp::MakeNetworkSerialDevice(Patient());
    ASSERT_EQ(device->Open(server.Url()), kp::OpenResult::Ok);
    kp::LineSettings s;
    // With default settings the server echoes each value, so the first Configure succeeds.
    ASSERT_TRUE(device->Configure(s));
    server.AnswerInstead(rfc::kSetDataSize, {8});
    s.dataBits = 5;
    // An answer of 8 to a request for 5 fails the call, and the error names both numbers.
    EXPECT_FALSE(device->Configure(s));
    EXPECT_NE(device->LastError().find("the data bits to 8 instead of 5"), std::string::npos)
        << device->LastError();
    // The rate its divisor gives is as good as the rate asked for; another rate is not.
    server.AnswerInstead(rfc::kSetDataSize, {8});
    server.AnswerInstead(rfc::kSetBaudRate, {0, 0x01, 0xC1, 0x9B});  // 115099
    s.dataBits = 8;
    s.baudRate = 115200;
    EXPECT_TRUE(device->Configure(s)) << device->LastError();
    server.AnswerInstead(rfc::kSetBaudRate, {0, 0, 0x25, 0x80});  // 9600
    s.baudRate = 256000;
    // An answer of 9600 to a request for 256000 is refused.
    EXPECT_FALSE(device->Configure(s));
    s.dataBits = 4;
    // Four data bits fail as well, with the answer still fixed at 8.
    EXPECT_FALSE(device->Configure(s));
}

TEST(NetworkSerialDevice, PurgeDropsWhatCameBeforeItAndKeepsWhatFollows) {
    FakeServer server;
    auto device = kp::MakeNetworkSerialDevice(Patient());
    ASSERT_EQ(device->Open(server.Url()), kp::OpenResult::Ok);
    server.Send({'o', 'l', 'd'});
    // InputQueue counts the three bytes the device holds before the purge.
    ASSERT_TRUE(server.WaitFor([&] { return device->InputQueue() == 3; }));
    // The local queue is empty right after, and the server records PURGE-DATA (12) with value 1
    // without answering it.
    ASSERT_TRUE(device->PurgeInput());
    EXPECT_EQ(device->InputQueue(), 0);
    EXPECT_TRUE(HasCommand(server.Commands(), {44, 12, 1}));
    server.Send({'n', 'e', 'w'});
    // Bytes sent after the purge are read in full.
    EXPECT_EQ(ReadAll(*device, 3), (Bytes{'n', 'e', 'w'}));
}

// A port's watcher sleeps on one descriptor: readable while something waits for the reader,
// whichever call took it from the socket, and quiet once it is read.
TEST(NetworkSerialDevice, TheWatchDescriptorIsReadableExactlyWhileSomethingWaits) {
    FakeServer server;
    auto device = kp::MakeNetworkSerialDevice(Patient());
    ASSERT_EQ(device->Open(server.Url()), kp::OpenResult::Ok);
    ASSERT_TRUE(device->Watchable());
    const int fd = device->WatchFd();
    ASSERT_GE(fd, 0);
    // The timeout is in milliseconds, and 0 checks without waiting.
    auto readable = [fd](int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    };
    device->InputQueue();  // takes in what the greeting left
    EXPECT_FALSE(readable(0));

    // A modem-line report alone wakes the watcher once; taken in, it leaves nothing to read.
    Bytes report;
    // A modem state report with CTS set carries no data, so once InputQueue takes it in nothing is
    // queued and the descriptor goes quiet.
    rfc::AppendComPort(report, 107, {0x10});
    server.Send(report);
    ASSERT_TRUE(readable(20000));
    EXPECT_EQ(device->InputQueue(), 0);
    EXPECT_FALSE(readable(0));

    // Bytes another call took in (a modem-line query) keep it readable until they are read.
    server.Send({'a', 'b', 'c'});
    ASSERT_TRUE(server.WaitFor([&] {
        device->ModemStatus();
        return device->InputQueue() == 3;
    }));
    EXPECT_TRUE(readable(0));
    uint8_t b[8];
    EXPECT_EQ(device->Read(b, sizeof b), 3);
    EXPECT_FALSE(readable(0));

    // The shutdown wakes the watcher, and InputQueue takes in the end of the stream before HungUp
    // is checked.
    server.Drop();
    EXPECT_TRUE(readable(20000));
    device->InputQueue();
    EXPECT_TRUE(device->HungUp());
    EXPECT_TRUE(readable(0));  // a lost connection stays something to look at
}

TEST(NetworkSerialDevice, ADroppedConnectionIsALostDevice) {
    FakeServer server;
    auto device = kp::MakeNetworkSerialDevice(Patient());
    ASSERT_EQ(device->Open(server.Url()), kp::OpenResult::Ok);
    // x is sent before the shutdown, so it reaches the device first.
    server.Send({'x'});
    server.Drop();
    // What came before the drop is still read, then -1.
    EXPECT_EQ(ReadAll(*device, 1), Bytes{'x'});
    uint8_t b[8];
    // Read is retried until it reports -1, since the end of the stream can arrive after x was
    // read.
    ASSERT_TRUE(server.WaitFor([&] { return device->Read(b, sizeof b) == -1; }));
    EXPECT_TRUE(device->HungUp());
    const uint8_t y = 'y';
    // A lost device refuses writes with -1, and Drain reports false.
    EXPECT_EQ(device->Write(&y, 1), -1);
    EXPECT_FALSE(device->Drain(1000));
}

TEST(NetworkSerialDevice, OpenFailsClearlyWhenNobodyServesOrThePortIsTaken) {
    {
        FakeServer busy;
        // The server greets, sends this text, then shuts the connection; Open treats the text as a
        // busy port and puts it in LastError.
        busy.afterGreeting = {'P', 'o', 'r', 't', ' ', 'i', 'n', ' ', 'u', 's', 'e', '\r', '\n'};
        busy.closeAfterGreeting = true;
        auto device = kp::MakeNetworkSerialDevice(Patient());
        EXPECT_EQ(device->Open(busy.Url()), kp::OpenResult::Busy);
        EXPECT_NE(device->LastError().find("Port in use"), std::string::npos)
            << device->LastError();
        EXPECT_FALSE(device->IsOpen());
    }
    int port;
    {
        // A server made and destroyed leaves a loopback port with no listener, so connecting there
        // is refused.
        FakeServer gone;
        port = std::stoi(gone.Url().substr(gone.Url().rfind(':') + 1));
    }
    auto device = kp::MakeNetworkSerialDevice(Patient());
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(device->Open(url), kp::OpenResult::NotFound);
    EXPECT_EQ(device->LastError(), "Connection refused");
    // A path without a port fails to parse, which Open also reports as NotFound.
    EXPECT_EQ(device->Open("rfc2217://nohost"), kp::OpenResult::NotFound);
}

TEST(NetworkSerialDevice, PlainTcpCarriesTheBytesUntouched) {
    // A plain server with no greeting, so no Telnet bytes travel either way.
    FakeServer server(false);
    server.greeting.clear();
    Notes notes;
    // Through the device every component gets: it picks the network backend by the name.
    auto device = kp::MakeAnySerialDevice();
    ASSERT_EQ(device->Open(server.Url()), kp::OpenResult::Ok);
    // Configure and SetDtr succeed, and since Data later holds exactly the written bytes, nothing
    // was sent for them.
    EXPECT_TRUE(device->Configure(kp::LineSettings{}));
    EXPECT_TRUE(device->SetDtr(true));
    // Bytes that Telnet would treat as commands (IAC, SB, 44) and a CR NUL pair pass both ways
    // unescaped.
    const Bytes bytes = {0xFF, 250, 44, '\r', 0};
    ASSERT_EQ(device->Write(bytes.data(), bytes.size()), 5);
    ASSERT_TRUE(server.WaitFor([&] { return server.Data() == bytes; }));
    server.Send(bytes);
    EXPECT_EQ(ReadAll(*device, bytes.size()), bytes);
    // Plain TCP reports neither modem status nor error counts.
    EXPECT_EQ(device->ModemStatus(), std::nullopt);
    EXPECT_EQ(device->ErrorCounts(), std::nullopt);
    EXPECT_TRUE(server.Commands().empty());
    EXPECT_TRUE(notes.Texts().empty());
}

}  // namespace
