/*
 * Puts a simulated modem behind a pseudo-terminal so that a real program can open slavePath_ as
 * its serial port. The constructor makes the pair raw at 9600 bit/s and makes the master
 * non-blocking. Run is a single loop until stop is set or the device is removed. In it, bytes read
 * from the master are queued with paced arrival times and handed to the modem when due. The
 * modem's answers that have reached the host are written back to the master. ppoll sleeps until
 * the earlier of the next due byte or 50 ms.
 */
#include "sim/ptyrunner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>

#include "sim/ptyline.h"

namespace kelmor::sim {

PtyRunner::PtyRunner(ModemConfig config) : modem_(std::move(config)) {
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        cfsetspeed(&t, B9600);
        tcsetattr(slave, TCSANOW, &t);
    }
    // Non-blocking, so a write to a full pty returns at once instead of stalling the loop; the
    // unwritten rest stays in outBuffer.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    master_ = master;
    // HostRate reads the line settings through this descriptor, so it stays open as long as the
    // runner.
    slaveKeep_ = slave;
    slavePath_ = name;
}

PtyRunner::~PtyRunner() {
    if (master_ >= 0) ::close(master_);
    if (slaveKeep_ >= 0) ::close(slaveKeep_);
}

int PtyRunner::HostRate() {
    // The master shares the slave's line settings on Linux.
    termios t{};
    if (tcgetattr(slaveKeep_, &t) == 0) {
        int rate = RateOf(cfgetospeed(&t));
        // A speed RateOf cannot map leaves the last known rate in use.
        if (rate > 0) lastRate_ = rate;
    }
    return lastRate_;
}

void PtyRunner::Run(const std::atomic<bool>& stop) {
    struct InByte {
        int64_t atUs;
        uint8_t value;
        int rate;
    };
    std::deque<InByte> pending;
    std::vector<uint8_t> outBuffer;
    int64_t hostTxFree = 0;
    uint8_t buffer[4096];
    while (!stop.load() && master_ >= 0) {
        int64_t now = NowUs();
        // Bytes from the host reach the modem one line time apart.
        while (!pending.empty() && pending.front().atUs <= now) {
            modem_.Deliver(pending.front().value, pending.front().rate, pending.front().atUs);
            pending.pop_front();
        }
        if (modem_.Removed()) {
            // The device goes away: closing the master hangs the host's side up.
            ::close(master_);
            master_ = -1;
            if (slaveKeep_ >= 0) ::close(slaveKeep_);
            slaveKeep_ = -1;
            return;
        }
        auto due = modem_.TakeArrived(now, HostRate());
        outBuffer.insert(outBuffer.end(), due.begin(), due.end());
        while (!outBuffer.empty()) {
            ssize_t n = ::write(master_, outBuffer.data(), outBuffer.size());
            // A short or failed write (EAGAIN when the host is not reading) ends this pass;
            // POLLOUT below wakes the loop once there is room.
            if (n <= 0) break;
            outBuffer.erase(outBuffer.begin(), outBuffer.begin() + n);
        }
        // Waking at least every 50 ms lets a set stop flag end the loop even when the line is
        // quiet.
        int64_t next = now + 50'000;
        if (!pending.empty()) next = std::min(next, pending.front().atUs);
        if (auto a = modem_.NextArrivalUs()) next = std::min(next, *a);
        int64_t waitUs = std::max<int64_t>(next - now, 0);
        pollfd p{master_, POLLIN, 0};
        if (!outBuffer.empty()) p.events |= POLLOUT;
        // For example, waitUs 1'234'567 becomes 1 s and 234'567'000 ns.
        timespec ts{static_cast<time_t>(waitUs / 1'000'000),
                    static_cast<long>(waitUs % 1'000'000) * 1000};
        int r = ::ppoll(&p, 1, &ts, nullptr);
        // An interrupted wait simply goes round again.
        if (r < 0 && errno != EINTR) break;
        if (r > 0 && (p.revents & POLLIN)) {
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) {
                int64_t t = NowUs();
                int rate = HostRate();
                int64_t step = modem_.ByteTimeUs(rate);
                // A new burst starts when the host's previous bytes finish, each byte one step
                // later: at 9600 bit/s with pacing, step is 1042, so three bytes read at t=0
                // arrive at 1042, 2084 and 3126 us. Without pacing, step is 0 and all arrive at t.
                int64_t at = std::max(t, hostTxFree);
                for (ssize_t i = 0; i < n; ++i) {
                    at += step;
                    pending.push_back(InByte{at, buffer[i], rate});
                }
                hostTxFree = at;
            }
        }
    }
}

}  // namespace kelmor::sim
