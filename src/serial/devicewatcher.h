#pragma once
// Keeps the list of serial devices current and tells when one arrives or leaves. One watcher
// serves the whole program (SystemDeviceWatcher); pickers and terminals listen to it.
#include <QObject>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "serial/serialdevices.h"

namespace kelmor::serial {

class SerialDeviceWatcher : public QObject {
    Q_OBJECT
  public:
    // Lists at once; watches the source for changes from then on.
    explicit SerialDeviceWatcher(std::unique_ptr<DeviceSource> source, QObject* parent = nullptr);
    ~SerialDeviceWatcher() override;

    const std::vector<SerialDeviceInfo>& Devices() const { return devices_; }
    DeviceSource& Source() { return *source_; }
    // What COM n stands for now (from the last listing).
    ComPortInfo DescribeComPort(int number);
    ComPortInfo DescribeComPort(int number, const std::string& path);

    // Lists again now and reports what changed (a picker does this as it opens, since
    // busy and free show in no event).
    void Rescan();
    // Lists again soon: a burst of system events becomes one listing.
    void RescanSoon();

  signals:
    void DeviceArrived(const kelmor::serial::SerialDeviceInfo& device);
    void DeviceLeft(const kelmor::serial::SerialDeviceInfo& device);
    // After every listing that differs from the one before (arrivals, departures, states).
    void Changed();

  private:
    std::unique_ptr<DeviceSource> source_;
    std::vector<SerialDeviceInfo> devices_;
    QTimer soon_;
};

// The program's watcher over the system's devices, made on first use and owned by the
// application object. Tests install their own (with a fake source) before anything asks.
SerialDeviceWatcher& SystemDeviceWatcher();
void InstallDeviceWatcher(SerialDeviceWatcher* watcher);

}  // namespace kelmor::serial
