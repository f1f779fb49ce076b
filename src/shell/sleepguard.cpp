#include "shell/sleepguard.h"

namespace kelmor::shell {

SleepGuard::SleepGuard(TerminalRegistry& registry, SleepLockSource takeLock)
    : registry_(registry), takeLock_(std::move(takeLock)) {}

void SleepGuard::TerminalsChanged() { Update(); }

void SleepGuard::PrepareForSleep(bool start) {
    if (start) {
        sleeping_ = true;
        // Closing drains what is being written to the line; only then may the computer sleep.
        registry_.SuspendPorts();
        lock_.reset();
    } else {
        sleeping_ = false;
        registry_.ResumePorts();
        Update();
    }
}

void SleepGuard::Update() {
    const bool wanted = !sleeping_ && registry_.TerminalCount() > 0;
    if (!wanted) {
        lock_.reset();
    } else if (!lock_ && takeLock_) {
        lock_ = takeLock_();
    }
}

}  // namespace kelmor::shell
