#pragma once
// Suspend with the terminals' ports closed first. The login manager announces sleep and goes
// on at once unless someone holds a delay lock; so a lock is held while terminals are open,
// and given back only once their ports are closed. Plain logic: the lock itself comes from
// a function (logind over D-Bus in the program, a fake in tests).
#include <functional>
#include <memory>

#include "shell/terminalregistry.h"

namespace kelmor::shell {

// A held delay lock; destroying it lets the computer sleep.
class SleepLock {
  public:
    virtual ~SleepLock() = default;
};

// Takes a delay lock; null when there is no one to ask (no system bus, no login manager).
using SleepLockSource = std::function<std::unique_ptr<SleepLock>()>;

class SleepGuard {
  public:
    SleepGuard(TerminalRegistry& registry, SleepLockSource takeLock);

    // The set of open terminals changed: take the lock with the first, give it back with the
    // last.
    void TerminalsChanged();
    // The login manager's announcement: start = true before sleeping (the ports are closed,
    // then the lock goes), false after waking (the ports reopen one by one and the lock is
    // taken again).
    void PrepareForSleep(bool start);

    bool Holding() const { return lock_ != nullptr; }
    bool Sleeping() const { return sleeping_; }

  private:
    void Update();

    TerminalRegistry& registry_;
    SleepLockSource takeLock_;
    std::unique_ptr<SleepLock> lock_;
    bool sleeping_ = false;
};

}  // namespace kelmor::shell
