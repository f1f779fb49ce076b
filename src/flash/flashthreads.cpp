#include "flash/flashthreads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kelmor::flash {

bool RaiseWorkerPriority() {
    // On Linux the nice value is per thread when addressed by thread id.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) return false;
    constexpr int kWanted = -10;
    if (current <= kWanted) return false;
    if (::setpriority(PRIO_PROCESS, tid, kWanted) == 0) return true;
    // Without the right to go below 0, RLIMIT_NICE may still allow some raise.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0) return false;
    const long floor = 20 - static_cast<long>(limit.rlim_cur);
    const int allowed = static_cast<int>(std::max<long>(floor, kWanted));
    if (allowed >= current) return false;
    return ::setpriority(PRIO_PROCESS, tid, allowed) == 0;
}

}  // namespace kelmor::flash
