#include "app/logindlock.h"

#ifdef KELMOR_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#endif

#include "shell/shellsettings.h"

namespace kelmor::shell {

#ifdef KELMOR_HAVE_DBUS
namespace {

// The lock is the file descriptor the login manager hands out: it holds while the descriptor
// is open. The call is asynchronous so the window never waits on the bus.
class LogindDelayLock : public SleepLock {
  public:
    explicit LogindDelayLock(const QDBusConnection& bus) {
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "Inhibit");
        call << QString("sleep") << QString(kApplicationTitle)
             << QString("Closing the serial ports first") << QString("delay");
        watcher_ = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher_, &QDBusPendingCallWatcher::finished, watcher_,
                         [this](QDBusPendingCallWatcher* w) {
                             QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                             if (reply.isValid()) descriptor_ = reply.value();
                             // The answer's own copy of the descriptor goes with the watcher.
                             w->deleteLater();
                             watcher_ = nullptr;
                         });
    }
    ~LogindDelayLock() override {
        // An answer still on its way is dropped, and its descriptor closed with it.
        delete watcher_;
    }

  private:
    QDBusPendingCallWatcher* watcher_ = nullptr;
    QDBusUnixFileDescriptor descriptor_;
};

}  // namespace

std::unique_ptr<SleepLock> TakeLogindDelayLock() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return nullptr;
    return std::make_unique<LogindDelayLock>(bus);
}
#else
std::unique_ptr<SleepLock> TakeLogindDelayLock() { return nullptr; }
#endif

}  // namespace kelmor::shell
