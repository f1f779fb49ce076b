#pragma once
// A delay lock on sleep from the login manager (logind) over the system bus.
#include <memory>

#include "shell/sleepguard.h"

namespace kelmor::shell {

// Asks for the lock without waiting for the answer; the lock holds from the answer on until the
// returned object is destroyed. Null without a system bus.
std::unique_ptr<SleepLock> TakeLogindDelayLock();

}  // namespace kelmor::shell
