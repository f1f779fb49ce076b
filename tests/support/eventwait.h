#pragma once
// Waiting in tests the way the program waits: the event loop runs (queued calls, timers, window
// events) while the test looks for what it expects.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

namespace kelmor::testing {

// Runs the event loop until condition() holds or ms have passed; true when it held.
template <class F>
bool WaitFor(F condition, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for ms.
inline void Settle(int ms = 50) {
    WaitFor([] { return false; }, ms);
}

}  // namespace kelmor::testing
