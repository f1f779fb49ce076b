#pragma once
// The serial devices present on this computer, as a user chooses among them: stable
// /dev/serial/by-id names with what udev knows of the adapter, ttyUSB*, ttyACM* and the ttyS*
// ports that have a UART behind them, each present, busy or not permitted. Listing never opens
// a port (opening raises DTR on most drivers and may reset a modem); a probe that opens is a
// separate, explicit step.
//
// What the system tells comes from a DeviceSource: libudev and /proc on a real machine, a fake
// in tests. The listing rules and the COM-port mapping on top of it are plain logic.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelmor::serial {

enum class DeviceState {
    Present,       // there, and this user may open it
    Busy,          // another program (or another window of this one) holds it
    NoPermission,  // there, but this user may not open it (the dialout group)
    Absent,        // not there (or a ttyS name without a UART behind it)
    Network,       // a port on another machine: whether it answers shows only on connecting
};
// "present", "busy", "no permission", "absent", "network"
const char* DeviceStateText(DeviceState state);

// One tty node as the system describes it.
struct TtyRecord {
    std::string node;                // "/dev/ttyUSB0"
    std::string sysname;             // "ttyUSB0"
    std::vector<std::string> links;  // "/dev/serial/by-id/usb-…", "/dev/serial/by-path/…"
    std::string vendor, model, serial, usbPath, vendorId, modelId, driver;
    int uartType = -1;  // ttyS*: the UART type the kernel found, 0 = none behind it, -1 unknown
};

// A serial device a user may choose.
struct SerialDeviceInfo {
    std::string node;  // "/dev/ttyUSB0"
    std::string byId;  // "/dev/serial/by-id/usb-FTDI_…-if00-port0", "" when it has none
    std::vector<std::string> links;
    std::string vendor, model, serial, usbPath, vendorId, modelId, driver;
    DeviceState state = DeviceState::Present;
    std::string heldBy;  // when busy and the system tells: "minicom (pid 1234)"

    // The name to store for it: the by-id name when there is one (it survives replugging).
    const std::string& Name() const { return byId.empty() ? node : byId; }
    // "FTDI FT232R USB UART", "serial port" for a plain UART; "" when nothing is known.
    std::string Description() const;
    // Whether path names this device (its node, one of its links, or a link to its node).
    bool Matches(const std::string& path) const;
};

class DeviceSource {
  public:
    virtual ~DeviceSource() = default;
    // Every tty node the system has now (the listing picks the serial ones).
    virtual std::vector<TtyRecord> Enumerate() = 0;
    // Present, NoPermission or Absent for a path, without opening it.
    virtual DeviceState Access(const std::string& path) = 0;
    // The programs holding tty nodes open now: node → "name (pid N)", several joined by ", ".
    virtual std::map<std::string, std::string> Holders() = 0;
    // Where a path leads ("/dev/serial/by-id/…" → "/dev/ttyUSB0"); "" when it leads nowhere.
    virtual std::string Resolve(const std::string& path) = 0;
    // Calls changed whenever devices may have come or gone (from the owner's event loop).
    // Sources that cannot tell do nothing; their owner rescans when it needs to.
    virtual void Watch(std::function<void()> changed) { (void)changed; }
};

// libudev for the devices and their properties, /dev/serial/by-id for the stable names, access(2)
// for permissions, /proc and the lock files for who holds a port; udev's monitor and inotify on
// /dev for arrivals and departures (Watch needs a running Qt event loop). countOwnProcess false
// leaves out the files of the calling process itself (a command-line listing holds no port of
// its own; what it has open it inherited from whoever started it).
std::unique_ptr<DeviceSource> MakeSystemDeviceSource(bool countOwnProcess = true);

// The serial devices among what the source lists, with their state, in name order.
std::vector<SerialDeviceInfo> ListSerialDevices(DeviceSource& source);

// Which programs hold a tty node open now: "minicom (pid 1234)", "this program" for our own
// process; "" when none that this user may see.
std::string DeviceHolders(const std::string& path);

// What a COM number stands for now.
struct ComPortInfo {
    int number = 0;        // 1 … 16
    std::string path;      // the device path COMn maps to
    bool matched = false;  // device below is one of the listed devices
    SerialDeviceInfo device;
    DeviceState state = DeviceState::Absent;
    std::string heldBy;

    // "ttyUSB0 FTDI FT232R USB UART, busy (minicom (pid 12))", "ttyS3, absent".
    std::string Summary() const;
};

ComPortInfo DescribeComPort(int number, const std::string& path,
                            const std::vector<SerialDeviceInfo>& devices, DeviceSource& source);

// The sixteen COM ports as the settings map them now (platform::ComDevicePath).
std::vector<ComPortInfo> DescribeComPorts(const std::vector<SerialDeviceInfo>& devices,
                                          DeviceSource& source);

// A path that names a port on another machine ("rfc2217://host:port", "tcp://host:port").
bool IsNetworkPath(const std::string& path);

// The device node a path leads to, links followed; "" when it leads nowhere.
std::string ResolvePath(const std::string& path);

// Natural order of tty names: ttyS2 before ttyS10.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace kelmor::serial
