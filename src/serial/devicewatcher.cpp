#include "serial/devicewatcher.h"

#include <QCoreApplication>
#include <QPointer>
#include <map>

#include "platform/programdir.h"

namespace kelmor::serial {

namespace {
// Long enough to gather udev's add event and the inotify events of the same plug-in, short
// enough that a picker shows the device well within a second.
constexpr int kRescanDelayMs = 60;

bool SameDevice(const SerialDeviceInfo& a, const SerialDeviceInfo& b) {
    return a.node == b.node && a.byId == b.byId && a.state == b.state && a.heldBy == b.heldBy &&
           a.vendor == b.vendor && a.model == b.model && a.links == b.links;
}

QPointer<SerialDeviceWatcher>& Installed() {
    static QPointer<SerialDeviceWatcher> watcher;
    return watcher;
}
}  // namespace

SerialDeviceWatcher::SerialDeviceWatcher(std::unique_ptr<DeviceSource> source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {
    soon_.setSingleShot(true);
    soon_.setInterval(kRescanDelayMs);
    connect(&soon_, &QTimer::timeout, this, [this] { Rescan(); });
    devices_ = ListSerialDevices(*source_);
    source_->Watch([this] { RescanSoon(); });
}

SerialDeviceWatcher::~SerialDeviceWatcher() = default;

ComPortInfo SerialDeviceWatcher::DescribeComPort(int number) {
    return DescribeComPort(number, platform::ComDevicePath(number));
}

ComPortInfo SerialDeviceWatcher::DescribeComPort(int number, const std::string& path) {
    return serial::DescribeComPort(number, path, devices_, *source_);
}

void SerialDeviceWatcher::RescanSoon() {
    if (!soon_.isActive()) soon_.start();
}

void SerialDeviceWatcher::Rescan() {
    soon_.stop();
    std::vector<SerialDeviceInfo> now = ListSerialDevices(*source_);
    std::map<std::string, const SerialDeviceInfo*> before;
    for (const SerialDeviceInfo& d : devices_) before[d.node] = &d;
    std::vector<SerialDeviceInfo> arrived, left;
    bool changed = now.size() != devices_.size();
    for (const SerialDeviceInfo& d : now) {
        auto it = before.find(d.node);
        if (it == before.end()) {
            arrived.push_back(d);
            changed = true;
            continue;
        }
        if (!SameDevice(*it->second, d)) changed = true;
        before.erase(it);
    }
    for (const auto& [node, d] : before) left.push_back(*d);
    if (!left.empty()) changed = true;
    devices_ = std::move(now);
    // Departures first: a device replugged between two listings under another node is gone
    // from its old name before it is offered under the new one.
    for (const SerialDeviceInfo& d : left) emit DeviceLeft(d);
    for (const SerialDeviceInfo& d : arrived) emit DeviceArrived(d);
    if (changed) emit Changed();
}

SerialDeviceWatcher& SystemDeviceWatcher() {
    QPointer<SerialDeviceWatcher>& watcher = Installed();
    if (!watcher)
        watcher = new SerialDeviceWatcher(MakeSystemDeviceSource(), QCoreApplication::instance());
    return *watcher;
}

void InstallDeviceWatcher(SerialDeviceWatcher* watcher) { Installed() = watcher; }

}  // namespace kelmor::serial
