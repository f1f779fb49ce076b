// The network serial device: one TCP connection, the Telnet/RFC 2217 client state, a lock.
// TCommPort's poll thread and its owner's thread may call in at the same time; every call takes
// the lock, and waits let go of it while they sleep in poll().
#include "platform/netserialdevice.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/rfc2217.h"

namespace kelmor::platform {

namespace {

constexpr const char* kRfc2217Scheme = "rfc2217://";
constexpr const char* kTcpScheme = "tcp://";

bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

using SteadyClock = std::chrono::steady_clock;

int MsLeft(SteadyClock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return static_cast<int>(std::max<int64_t>(left.count(), 0));
}

// What the device keeps of the wire before it stops taking more data from its caller.
constexpr size_t kOutgoingLimit = 64 * 1024;
// What it reads ahead of its caller before it leaves the rest to the socket (and TCP's window).
constexpr size_t kReceivedLimit = 256 * 1024;
// Line errors and modem lines the server is asked to report.
constexpr uint8_t kLineStateMask =
    rfc2217::kLineBreak | rfc2217::kLineFraming | rfc2217::kLineParity | rfc2217::kLineOverrun;
constexpr uint8_t kModemStateMask = 0xFF;

// A TCP connection to the address, all its addresses tried within one connect time; fd is the
// non-blocking socket when the result is Ok, error the system's words otherwise.
OpenResult ConnectTcp(const NetworkPortAddress& address, int timeoutMs, int& fd,
                      std::string& error) {
    fd = -1;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int gai = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &list);
    if (gai != 0) {
        error = ::gai_strerror(gai);
        return OpenResult::NotFound;
    }
    int failure = ECONNREFUSED;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (addrinfo* a = list; a; a = a->ai_next) {
        int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         a->ai_protocol);
        if (s < 0) {
            failure = errno;
            continue;
        }
        if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                failure = errno;
                ::close(s);
                continue;
            }
            pollfd p{s, POLLOUT, 0};
            int r;
            do {
                r = ::poll(&p, 1, MsLeft(deadline));
            } while (r < 0 && errno == EINTR);
            int soError = 0;
            socklen_t len = sizeof soError;
            if (r <= 0) {
                soError = r == 0 ? ETIMEDOUT : errno;
            } else if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
                soError = errno;
            }
            if (soError != 0) {
                failure = soError;
                ::close(s);
                continue;
            }
        }
        fd = s;
        break;
    }
    ::freeaddrinfo(list);
    if (fd >= 0) return OpenResult::Ok;
    error = std::strerror(failure);
    switch (failure) {
        case ECONNREFUSED:
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case ENETUNREACH:
            return OpenResult::NotFound;
        default:
            return OpenResult::Failed;
    }
}

class NetworkSerialDevice final : public SerialDevice {
  public:
    explicit NetworkSerialDevice(NetworkSerialOptions options) : options_(options) {}
    ~NetworkSerialDevice() override { Close(); }

    OpenResult Open(const std::string& path) override {
        Close();
        std::unique_lock lock(mutex_);
        hungUp_ = false;
        path_ = path;
        silent_ = {};
        dueBy_ = {};
        applied_.reset();
        const std::optional<NetworkPortAddress> address = ParseNetworkPortPath(path);
        if (!address) {
            lastError_ = "not a network port name (rfc2217://host:port, tcp://host:port)";
            return OpenResult::NotFound;
        }
        const OpenResult connected = Connect(*address);
        if (connected != OpenResult::Ok) return connected;
        client_ = std::make_unique<rfc2217::Client>(address->rfc2217);
        client_->Start();
        if (!address->rfc2217) return OpenResult::Ok;

        // The server says whether it takes the com port option before anything else is worth
        // sending. A server that cannot give the port (in use, device missing) may still accept
        // the option and then close with a line of text: a bit-rate query tells the two apart,
        // since only a server that serves the port answers it.
        const auto deadline =
            SteadyClock::now() + std::chrono::milliseconds(options_.answerTimeoutMs);
        while (client_->ComPortState() == rfc2217::Client::ComPort::Asked && !hungUp_) {
            const int left = MsLeft(deadline);
            if (left == 0) break;
            PollUnlocked(lock, POLLIN, left);
            Pump();
        }
        if (ComPortUsable() && !hungUp_) {
            client_->QueryBaudRate();
            Flush();
            std::array<bool, kKinds> kinds{};
            kinds[Index(rfc2217::Ack::BaudRate)] = true;
            WaitForAnswers(lock, kinds);
        }
        if (hungUp_) {
            std::string said(client_->Received().begin(), client_->Received().end());
            while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
            lastError_ = "the server closed the connection" +
                         (said.empty() ? std::string() : " (\"" + said + "\")");
            CloseSocket();
            return OpenResult::Busy;
        }
        switch (client_->ComPortState()) {
            case rfc2217::Client::ComPort::Accepted:
                client_->SetMasks(kLineStateMask, kModemStateMask);
                Flush();
                break;
            case rfc2217::Client::ComPort::Refused:
                Note(
                    "the server refused the com port option; the line settings stay as the "
                    "server has them");
                break;
            case rfc2217::Client::ComPort::Asked:
                client_->GiveUpComPort();
                Note("the server did not answer the com port option within " +
                     std::to_string(options_.answerTimeoutMs) + " ms; going on without it");
                break;
        }
        return OpenResult::Ok;
    }

    void Close() override {
        std::unique_lock lock(mutex_);
        if (fd_ < 0) return;
        // What the caller wrote is on its way: give it to the socket (which sends it after the
        // close), as long as the socket keeps taking it, and for a connect time at the most.
        const auto deadline =
            SteadyClock::now() + std::chrono::milliseconds(options_.connectTimeoutMs);
        while (client_ && !client_->Outgoing().empty() && !hungUp_) {
            const size_t before = client_->Outgoing().size();
            const int left = MsLeft(deadline);
            if (left == 0) break;
            PollUnlocked(lock, POLLOUT, std::min(left, 1000));
            Flush();
            if (client_->Outgoing().size() == before) break;
        }
        CloseSocket();
    }

    bool IsOpen() const override {
        std::lock_guard lock(mutex_);
        return fd_ >= 0;
    }

    bool Configure(const LineSettings& s) override {
        std::unique_lock lock(mutex_);
        if (fd_ < 0) return Refuse("the port is not open");
        if (s.dataBits < 5 || s.dataBits > 8 || s.baudRate <= 0)
            return Refuse("no such line settings");
        if (client_->ComPortState() == rfc2217::Client::ComPort::Refused) {
            applied_ = s;  // data only: nothing to send
            return true;
        }
        const uint8_t stopBits = s.stopBits >= 2 ? 2 : 1;
        const uint8_t flow = FlowOf(s);
        const std::optional<LineSettings> old = applied_;
        std::array<bool, kKinds> sent{};
        // Only what changed goes out, so a bit-rate change in the middle of a run is one command.
        if (!old || old->baudRate != s.baudRate) {
            client_->SetBaudRate(static_cast<uint32_t>(s.baudRate));
            sent[Index(rfc2217::Ack::BaudRate)] = true;
        }
        if (!old || old->dataBits != s.dataBits) {
            client_->SetDataSize(static_cast<uint8_t>(s.dataBits));
            sent[Index(rfc2217::Ack::DataSize)] = true;
        }
        if (!old || old->parity != s.parity) {
            client_->SetParity(s.parity);
            sent[Index(rfc2217::Ack::Parity)] = true;
        }
        if (!old || (old->stopBits >= 2 ? 2 : 1) != stopBits) {
            client_->SetStopSize(stopBits);
            sent[Index(rfc2217::Ack::StopSize)] = true;
        }
        if (!old || FlowOf(*old) != flow) {
            client_->SetControl(flow);
            sent[Index(rfc2217::Ack::Flow)] = true;
        }
        Flush();
        WaitForAnswers(lock, sent);
        if (hungUp_) return Refuse("the connection was lost");

        // A server answers with the value it put in force; another value is a refusal.
        const uint32_t wanted[kKinds] = {static_cast<uint32_t>(s.baudRate),
                                         static_cast<uint32_t>(s.dataBits),
                                         static_cast<uint32_t>(s.parity) + 1,
                                         stopBits,
                                         flow,
                                         0,
                                         0};
        for (size_t k = 0; k < kKinds; ++k) {
            if (!sent[k] || silent_[k]) continue;
            const auto kind = static_cast<rfc2217::Ack>(k);
            const std::optional<uint32_t> got = client_->Confirmed(kind);
            if (got && !SameValue(kind, *got, wanted[k])) {
                const std::string why = std::string("the server set ") + rfc2217::AckName(kind) +
                                        " to " + std::to_string(*got) + " instead of " +
                                        std::to_string(wanted[k]);
                if (old) {
                    applied_.reset();
                    SendAll(*old);
                    applied_ = old;
                }
                return Refuse(why);
            }
        }
        applied_ = s;
        return true;
    }

    ssize_t Read(uint8_t* buffer, size_t max) override {
        std::lock_guard lock(mutex_);
        if (fd_ < 0) return Fail("the port is not open");
        if (max == 0) return 0;
        Pump();
        std::deque<uint8_t>& in = client_->Received();
        const size_t n = std::min(max, in.size());
        if (n == 0) return hungUp_ ? -1 : 0;
        std::copy_n(in.begin(), n, buffer);
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
        UpdateReady();
        return static_cast<ssize_t>(n);
    }

    ssize_t Write(const uint8_t* buffer, size_t count) override {
        std::lock_guard lock(mutex_);
        if (fd_ < 0) return Fail("the port is not open");
        if (hungUp_) return -1;
        if (count == 0) return 0;
        Flush();
        if (hungUp_) return -1;
        const size_t queued = client_->Outgoing().size();
        if (queued >= kOutgoingLimit) return 0;
        const size_t n = std::min(count, kOutgoingLimit - queued);
        client_->QueueData(buffer, n);
        Flush();
        return static_cast<ssize_t>(n);
    }

    bool WaitReadable(int timeoutMs) override {
        std::unique_lock lock(mutex_);
        if (fd_ < 0) return false;
        const auto deadline =
            SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            Pump();
            if (!client_->Received().empty()) return true;
            const int left = MsLeft(deadline);
            if (hungUp_ || left == 0) return false;
            PollUnlocked(lock, POLLIN, left);
            if (fd_ < 0) return false;
        }
    }

    bool WaitWritable(int timeoutMs) override {
        std::unique_lock lock(mutex_);
        if (fd_ < 0) return false;
        const auto deadline =
            SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            Flush();
            if (hungUp_) return false;
            if (client_->Outgoing().size() < kOutgoingLimit) return true;
            const int left = MsLeft(deadline);
            if (left == 0) return false;
            PollUnlocked(lock, POLLOUT, left);
            if (fd_ < 0) return false;
        }
    }

    int InputQueue() override {
        std::lock_guard lock(mutex_);
        if (fd_ < 0) return Fail("the port is not open");
        Pump();
        return static_cast<int>(std::min<size_t>(client_->Received().size(), 1 << 30));
    }

    // What this side still holds: bytes not yet handed to the socket and bytes the socket has
    // not sent. Bytes sent but not yet acknowledged count as gone; Drain() waits for those.
    int OutputQueue() override {
        std::lock_guard lock(mutex_);
        if (fd_ < 0) return Fail("the port is not open");
        Flush();
        int unsent = 0;
        if (::ioctl(fd_, SIOCOUTQNSD, &unsent) != 0) unsent = 0;
        return static_cast<int>(client_->Outgoing().size()) + unsent;
    }

    // Discards what the server's side received from the line and this side has not read. With
    // the com port option the purge is followed by a bit-rate query: everything that arrives
    // before its answer was sent before the purge and is dropped; what follows is new.
    bool PurgeInput() override {
        std::unique_lock lock(mutex_);
        if (fd_ < 0) return Refuse("the port is not open");
        if (ComPortUsable()) {
            client_->PurgeData(rfc2217::kPurgeReceive);
            if (!silent_[Index(rfc2217::Ack::BaudRate)]) {
                client_->QueryBaudRate();
                Flush();
                std::array<bool, kKinds> kinds{};
                kinds[Index(rfc2217::Ack::BaudRate)] = true;
                const uint64_t before = client_->BaudAnswers();
                WaitForAnswers(lock, kinds);
                if (client_->BaudAnswers() > before) {
                    std::deque<uint8_t>& in = client_->Received();
                    const uint64_t firstHeld = client_->ReceivedTotal() - in.size();
                    const uint64_t stale = client_->ReceivedTotalAtBaudAnswer() - firstHeld;
                    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min<uint64_t>(stale, in.size())));
                    UpdateReady();
                    return true;
                }
            }
            Flush();
        }
        Pump();
        client_->Received().clear();
        UpdateReady();
        return true;
    }

    // Discards what this side has not yet sent and asks the server to discard what it holds for
    // the line. Callers drain first when the bytes matter.
    bool PurgeOutput() override {
        std::lock_guard lock(mutex_);
        if (fd_ < 0) return Refuse("the port is not open");
        // Writes go to the socket at once, so this side holds nothing worth dropping (and what
        // it holds may be Telnet commands).
        if (ComPortUsable()) client_->PurgeData(rfc2217::kPurgeTransmit);
        Flush();
        return true;
    }

    // Waits until everything written has been handed to the socket, the server has acknowledged
    // it (TCP), and, with the com port option, the server has answered a bit-rate query sent
    // after it, which it does only once it has read all that came before. Whether the server has
    // also put the last byte on its line RFC 2217 does not tell.
    bool Drain(int timeoutMs) override {
        std::unique_lock lock(mutex_);
        if (fd_ < 0) return Refuse("the port is not open");
        const auto deadline =
            SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        while (!client_->Outgoing().empty()) {
            Flush();
            if (hungUp_) return false;
            if (client_->Outgoing().empty()) break;
            const int left = MsLeft(deadline);
            if (left == 0) return false;
            PollUnlocked(lock, POLLOUT, left);
            if (fd_ < 0) return false;
        }
        for (;;) {
            int unacknowledged = 0;
            if (::ioctl(fd_, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) break;
            if (MsLeft(deadline) == 0) return false;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.lock();
            if (fd_ < 0) return false;
            Pump();
            if (hungUp_) return false;
        }
        if (ComPortUsable() && !silent_[Index(rfc2217::Ack::BaudRate)]) {
            client_->QueryBaudRate();
            Flush();
            const uint64_t before = client_->BaudAnswers();
            while (client_->BaudAnswers() == before && !hungUp_) {
                const int left = MsLeft(deadline);
                if (left == 0) return false;
                PollUnlocked(lock, POLLIN, left);
                if (fd_ < 0) return false;
                Pump();
            }
        }
        return !hungUp_;
    }

    // RFC 2217 carries DTR and RTS in the stream, so the change reaches the line in order with
    // the data whether or not this side waits. It does not: the server's confirmation is looked
    // for by the calls that follow, and a server that never sends one gets a note.
    bool SetDtr(bool on) override {
        return SetLine(rfc2217::Ack::Dtr, on ? rfc2217::kDtrOn : rfc2217::kDtrOff);
    }
    bool SetRts(bool on) override {
        return SetLine(rfc2217::Ack::Rts, on ? rfc2217::kRtsOn : rfc2217::kRtsOff);
    }

    std::optional<uint32_t> ModemStatus() override {
        std::lock_guard lock(mutex_);
        if (fd_ < 0) return std::nullopt;
        Pump();
        return client_->ModemLines();
    }

    std::optional<LineErrorCounts> ErrorCounts() override {
        std::lock_guard lock(mutex_);
        if (fd_ < 0 || !ComPortUsable()) return std::nullopt;
        Pump();
        return client_->LineErrors();
    }

    bool HungUp() const override { return hungUp_; }
    // Every call takes the lock.
    bool Watchable() const override { return true; }
    // The socket and a flag for bytes already taken in, as one descriptor.
    int WatchFd() const override {
        std::lock_guard lock(mutex_);
        return watchFd_;
    }

    std::string LastError() const override {
        std::lock_guard lock(mutex_);
        return lastError_;
    }

  private:
    static constexpr size_t kKinds = static_cast<size_t>(rfc2217::Ack::Count);
    static constexpr size_t Index(rfc2217::Ack kind) { return static_cast<size_t>(kind); }

    // A server may answer with the bit rate its divisor gives rather than the one asked for;
    // within 2 % a UART on the other end still reads it.
    static bool SameValue(rfc2217::Ack kind, uint32_t got, uint32_t wanted) {
        if (kind != rfc2217::Ack::BaudRate) return got == wanted;
        const uint64_t diff = got > wanted ? got - wanted : wanted - got;
        return diff * 50 <= wanted;
    }

    static uint8_t FlowOf(const LineSettings& s) {
        // RFC 2217 has one flow setting; hardware flow wins when both are asked for.
        if (s.rtsCts) return rfc2217::kFlowHardware;
        if (s.xonXoff) return rfc2217::kFlowXonXoff;
        return rfc2217::kFlowNone;
    }

    bool ComPortUsable() const {
        return client_ && client_->ComPortState() == rfc2217::Client::ComPort::Accepted;
    }

    OpenResult Connect(const NetworkPortAddress& address) {
        const OpenResult connected =
            ConnectTcp(address, options_.connectTimeoutMs, fd_, lastError_);
        if (connected != OpenResult::Ok) return connected;
        const int one = 1;
        // Small packets go at once: the boot protocols wait for single-byte answers.
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A server or a network that goes away silently is noticed: idle probes, and a limit on
        // how long sent bytes may stay unacknowledged.
        ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
        const int idle = 10, interval = 5, count = 3;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
        const unsigned userTimeoutMs = 20000;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
        OpenWatch();
        return OpenResult::Ok;
    }

    // A watcher sleeps on one descriptor: an epoll set of the socket (something arrived) and an
    // eventfd that stays readable while bytes already taken from the socket wait for the reader
    // (another call may have taken them in) or the connection is lost. Without it the watcher
    // looks every tick.
    void OpenWatch() {
        readyFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        watchFd_ = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event socket{}, ready{};
        socket.events = EPOLLIN;
        socket.data.fd = fd_;
        ready.events = EPOLLIN;
        ready.data.fd = readyFd_;
        if (readyFd_ < 0 || watchFd_ < 0 ||
            ::epoll_ctl(watchFd_, EPOLL_CTL_ADD, fd_, &socket) != 0 ||
            ::epoll_ctl(watchFd_, EPOLL_CTL_ADD, readyFd_, &ready) != 0)
            CloseWatch();
        readySignalled_ = false;
    }

    void CloseWatch() {
        if (watchFd_ >= 0) ::close(watchFd_);
        if (readyFd_ >= 0) ::close(readyFd_);
        watchFd_ = readyFd_ = -1;
    }

    // With the lock held, after the received bytes or the connection's state may have changed.
    void UpdateReady() {
        if (readyFd_ < 0) return;
        const bool ready = hungUp_ || (client_ && !client_->Received().empty());
        if (ready == readySignalled_) return;
        uint64_t value = 1;
        const ssize_t n = ready ? ::write(readyFd_, &value, sizeof value)
                                : ::read(readyFd_, &value, sizeof value);
        (void)n;
        readySignalled_ = ready;
    }

    void CloseSocket() {
        CloseWatch();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        client_.reset();
    }

    // Sleeps in poll() without the lock, so that the other thread's calls go on meanwhile. The
    // owner closes the device only after its other threads have stopped using it.
    void PollUnlocked(std::unique_lock<std::mutex>& lock, short events, int timeoutMs) {
        pollfd p{fd_, events, 0};
        lock.unlock();
        int r;
        do {
            r = ::poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        lock.lock();
    }

    // Takes in whatever the socket holds, answers negotiations, and sends what is queued.
    void Pump() {
        if (fd_ < 0 || !client_) return;
        uint8_t buffer[16384];
        while (!hungUp_ && client_->Received().size() < kReceivedLimit) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                client_->Feed(buffer, static_cast<size_t>(n));
                AckAtOnce();
                continue;
            }
            if (n == 0) {
                Lost("the server closed the connection");
                break;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) Lost(std::strerror(errno));
            break;
        }
        Flush();
        CheckLineAnswers();
        UpdateReady();
    }

    // A server that keeps Nagle's algorithm on holds its next small packet until this side has
    // acknowledged the last one, and a delayed acknowledgement makes that up to 40 ms: longer
    // than the pauses by which the boot protocols tell that a reply has ended. Acknowledge at
    // once (the kernel forgets the setting now and then, so it is set after every read).
    void AckAtOnce() {
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }

    void Flush() {
        if (fd_ < 0 || !client_ || hungUp_) return;
        std::vector<uint8_t>& out = client_->Outgoing();
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n =
                ::send(fd_, out.data() + done, out.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) Lost(std::strerror(errno));
            break;
        }
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(done));
    }

    void Lost(const std::string& why) {
        hungUp_ = true;
        lastError_ = why;
        UpdateReady();
    }

    // Waits, at most the answer time, until the server has answered every command of the kinds
    // marked; a kind it leaves unanswered is noted and not waited for again on this connection.
    void WaitForAnswers(std::unique_lock<std::mutex>& lock, const std::array<bool, kKinds>& kinds) {
        auto waiting = [&] {
            for (size_t k = 0; k < kKinds; ++k)
                if (kinds[k] && !silent_[k] && client_->Waiting(static_cast<rfc2217::Ack>(k)))
                    return true;
            return false;
        };
        const auto deadline =
            SteadyClock::now() + std::chrono::milliseconds(options_.answerTimeoutMs);
        Pump();
        while (waiting() && !hungUp_) {
            const int left = MsLeft(deadline);
            if (left == 0) break;
            PollUnlocked(lock, POLLIN, left);
            if (fd_ < 0) return;
            Pump();
        }
        if (hungUp_) return;
        for (size_t k = 0; k < kKinds; ++k) {
            const auto kind = static_cast<rfc2217::Ack>(k);
            if (kinds[k] && !silent_[k] && client_->Waiting(kind)) GoSilent(kind);
        }
    }

    void GoSilent(rfc2217::Ack kind) {
        silent_[Index(kind)] = true;
        client_->GiveUp(kind);
        Note(std::string("the server did not confirm ") + rfc2217::AckName(kind) + " within " +
             std::to_string(options_.answerTimeoutMs) + " ms; going on without its confirmation");
    }

    bool SetLine(rfc2217::Ack kind, uint8_t control) {
        std::lock_guard lock(mutex_);
        if (fd_ < 0) return Refuse("the port is not open");
        if (!ComPortUsable()) return true;  // no modem lines to set: like a device without them
        client_->SetControl(control);
        Flush();
        auto& due = dueBy_[Index(kind)];
        if (!due && !silent_[Index(kind)])
            due = SteadyClock::now() + std::chrono::milliseconds(options_.answerTimeoutMs);
        return !hungUp_;
    }

    // The confirmations of DTR and RTS, looked for as the calls go by.
    void CheckLineAnswers() {
        for (rfc2217::Ack kind : {rfc2217::Ack::Dtr, rfc2217::Ack::Rts}) {
            auto& due = dueBy_[Index(kind)];
            if (!due) continue;
            if (!client_->Waiting(kind)) {
                due.reset();
            } else if (SteadyClock::now() >= *due) {
                due.reset();
                GoSilent(kind);
            }
        }
    }

    void SendAll(const LineSettings& s) {
        client_->SetBaudRate(static_cast<uint32_t>(s.baudRate));
        client_->SetDataSize(static_cast<uint8_t>(s.dataBits));
        client_->SetParity(s.parity);
        client_->SetStopSize(s.stopBits >= 2 ? 2 : 1);
        client_->SetControl(FlowOf(s));
        Flush();
    }

    void Note(const std::string& text) {
        const NetworkNoteSink& sink = NetworkSerialNotes();
        if (sink) sink(path_ + ": " + text);
    }

    bool Refuse(const std::string& why) {
        lastError_ = why;
        return false;
    }

    int Fail(const std::string& why) {
        Refuse(why);
        return -1;
    }

    NetworkSerialOptions options_;
    mutable std::mutex mutex_;
    int fd_ = -1;
    int watchFd_ = -1, readyFd_ = -1;
    bool readySignalled_ = false;
    std::string path_;
    std::unique_ptr<rfc2217::Client> client_;
    std::optional<LineSettings> applied_;
    std::array<bool, kKinds> silent_{};
    std::array<std::optional<SteadyClock::time_point>, kKinds> dueBy_{};
    std::atomic<bool> hungUp_{false};
    std::string lastError_;
};

// Chooses the backend by the path it is opened with; until then it is a closed device.
class AnySerialDevice final : public SerialDevice {
  public:
    OpenResult Open(const std::string& path) override {
        if (device_) device_->Close();
        const bool network = IsNetworkPortPath(path);
        if (!device_ || network != network_) {
            device_ = network ? MakeNetworkSerialDevice() : MakePosixSerialDevice();
            network_ = network;
        }
        return device_->Open(path);
    }
    void Close() override {
        if (device_) device_->Close();
    }
    bool IsOpen() const override { return device_ && device_->IsOpen(); }
    bool Configure(const LineSettings& s) override { return device_ && device_->Configure(s); }
    ssize_t Read(uint8_t* b, size_t n) override { return device_ ? device_->Read(b, n) : -1; }
    ssize_t Write(const uint8_t* b, size_t n) override {
        return device_ ? device_->Write(b, n) : -1;
    }
    bool WaitReadable(int ms) override { return device_ && device_->WaitReadable(ms); }
    bool WaitWritable(int ms) override { return device_ && device_->WaitWritable(ms); }
    int InputQueue() override { return device_ ? device_->InputQueue() : -1; }
    int OutputQueue() override { return device_ ? device_->OutputQueue() : -1; }
    bool PurgeInput() override { return device_ && device_->PurgeInput(); }
    bool PurgeOutput() override { return device_ && device_->PurgeOutput(); }
    bool Drain(int ms) override { return device_ && device_->Drain(ms); }
    bool SetDtr(bool on) override { return device_ && device_->SetDtr(on); }
    bool SetRts(bool on) override { return device_ && device_->SetRts(on); }
    std::optional<uint32_t> ModemStatus() override {
        return device_ ? device_->ModemStatus() : std::nullopt;
    }
    std::optional<LineErrorCounts> ErrorCounts() override {
        return device_ ? device_->ErrorCounts() : std::nullopt;
    }
    bool HungUp() const override { return device_ && device_->HungUp(); }
    bool Watchable() const override { return device_ && device_->Watchable(); }
    int WatchFd() const override { return device_ ? device_->WatchFd() : -1; }
    bool LineErrorsFollowInput() const override {
        return device_ && device_->LineErrorsFollowInput();
    }
    std::string LastError() const override { return device_ ? device_->LastError() : ""; }

  private:
    std::unique_ptr<SerialDevice> device_;
    bool network_ = false;
};

}  // namespace

std::optional<NetworkPortAddress> ParseNetworkPortPath(const std::string& path) {
    NetworkPortAddress a;
    std::string rest;
    if (StartsWith(path, kRfc2217Scheme)) {
        a.rfc2217 = true;
        rest = path.substr(std::strlen(kRfc2217Scheme));
    } else if (StartsWith(path, kTcpScheme)) {
        rest = path.substr(std::strlen(kTcpScheme));
    } else {
        return std::nullopt;
    }
    // Anything after the port (a path, options) is not ours to guess at.
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    size_t colon;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return std::nullopt;
        a.host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string::npos) return std::nullopt;
        a.host = rest.substr(0, colon);
        if (a.host.find(':') != std::string::npos) return std::nullopt;  // IPv6 needs brackets
    }
    a.port = rest.substr(colon + 1);
    if (a.host.empty() || a.port.empty() || a.port.size() > 5 ||
        !std::all_of(a.port.begin(), a.port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int number = std::stoi(a.port);
    if (number < 1 || number > 65535) return std::nullopt;
    return a;
}

bool IsNetworkPortPath(const std::string& path) {
    return StartsWith(path, kRfc2217Scheme) || StartsWith(path, kTcpScheme);
}

NetworkNoteSink& NetworkSerialNotes() {
    static NetworkNoteSink sink = [](const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
    };
    return sink;
}

bool NetworkPortAnswers(const std::string& path, int timeoutMs) {
    const std::optional<NetworkPortAddress> address = ParseNetworkPortPath(path);
    if (!address) return false;
    int fd = -1;
    std::string error;
    if (ConnectTcp(*address, timeoutMs, fd, error) != OpenResult::Ok) return false;
    ::close(fd);
    return true;
}

std::unique_ptr<SerialDevice> MakeNetworkSerialDevice(NetworkSerialOptions options) {
    return std::make_unique<NetworkSerialDevice>(options);
}

std::unique_ptr<SerialDevice> MakeAnySerialDevice() { return std::make_unique<AnySerialDevice>(); }

}  // namespace kelmor::platform
