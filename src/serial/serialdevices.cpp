/*
 * Turns what a DeviceSource reports into the serial devices a user picks from, and maps COM
 * numbers onto them. ListSerialDevices filters the tty records from Enumerate, cleans udev's text,
 * asks Access for each node's state, reads Holders at most once per listing to mark busy ports,
 * and sorts the result with NaturalLess. DescribeComPort matches a COM path against that list and
 * falls back to Resolve, Access and Holders for paths the list does not hold. SystemDeviceSource
 * answers from libudev, the /dev/serial links, /proc fd links and UUCP lock files, and its Watch
 * joins udev's monitor and a directory watcher into one change callback.
 */
#include "serial/serialdevices.h"

#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <QFileSystemWatcher>
#include <QObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include "platform/netserialdevice.h"
#include "platform/programdir.h"

namespace kelmor::serial {

// The return after the switch is reached only for a value outside the enumerators, such as one
// cast from an int; it reads as "absent".
const char* DeviceStateText(DeviceState state) {
    switch (state) {
        case DeviceState::Present:
            return "present";
        case DeviceState::Busy:
            return "busy";
        case DeviceState::NoPermission:
            return "no permission";
        case DeviceState::Absent:
            return "absent";
        case DeviceState::Network:
            return "network";
    }
    return "absent";
}

bool IsNetworkPath(const std::string& path) { return platform::IsNetworkPortPath(path); }

// Walks both strings in step: where both hold a digit run at the same place, the runs compare as
// numbers, and everything else compares character by character. For "ttyS2" and "ttyS10", "ttyS"
// matches, and the runs "2" and "10" compare as 2 < 10.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            // Compare by value without overflow: strip leading zeros, then length, then digits.
            size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            // After leading zeros are stripped, the shorter run is the smaller number: "007"
            // against "10" leaves "7" (length 1) against "10" (length 2), so the result is true. A
            // run of zeros keeps its last digit.
            if (ei - si != ej - sj) return ei - si < ej - sj;
            // Runs of equal length compare correctly as text, digit by digit.
            int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0) return c < 0;
            // Runs of equal value such as "01" and "1" are stepped past, so leading zeros never
            // decide the order.
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // One string is used up: the one with fewer characters left is smaller, so "ttyS" precedes
    // "ttyS1". Equal strings give false, as std::sort needs.
    return a.size() - i < b.size() - j;
}

namespace {

// rfind from position 0 only tests for a match that starts at the beginning.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// udev escapes blanks in its ID_ values as "\x20"; vendors pad with underscores.
std::string Readable(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash, an 'x' and two more characters are read as one hex byte, so "\x20" becomes
        // a space. Underscores in the else branch become spaces, turning "FT232R_USB_UART" into
        // "FT232R USB UART".
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            char hex[3] = {text[i + 2], text[i + 3], 0};
            out.push_back(static_cast<char>(std::strtol(hex, nullptr, 16)));
            i += 3;
        } else {
            out.push_back(text[i] == '_' ? ' ' : text[i]);
        }
    }
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    size_t start = 0;
    while (start < out.size() && std::isspace(static_cast<unsigned char>(out[start]))) ++start;
    return out.substr(start);
}

// The serial ones among all tty nodes: adapters, modems, UARTs that exist, and whatever udev
// gave a by-id name. Virtual consoles, pty masters and the 32 ttyS names the kernel makes
// whether or not a UART is there are left out.
bool IsSerial(const TtyRecord& r) {
    // Takes the sysname when the source gave one, otherwise the last part of the node path.
    const std::string name = r.sysname.empty() ? BaseName(r.node) : r.sysname;
    for (const std::string& link : r.links)
        if (StartsWith(link, "/dev/serial/by-id/")) return true;
    if (StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM")) return true;
    // Only a positive type counts: 0 (no UART) and -1 (type unknown) both leave a ttyS name out.
    if (StartsWith(name, "ttyS")) return r.uartType > 0;
    return false;
}

}  // namespace

std::string SerialDeviceInfo::Description() const {
    std::string text = vendor;
    // Vendor and model are joined with a space only when both are non-empty.
    if (!model.empty()) text += (text.empty() ? "" : " ") + model;
    if (text.empty() && StartsWith(BaseName(node), "ttyS")) text = "serial port";
    return text;
}

// Compares strings only and does not follow links. DescribeComPort resolves the path itself when
// no device matches.
bool SerialDeviceInfo::Matches(const std::string& path) const {
    if (path.empty()) return false;
    if (path == node) return true;
    return std::find(links.begin(), links.end(), path) != links.end();
}

std::vector<SerialDeviceInfo> ListSerialDevices(DeviceSource& source) {
    std::vector<TtyRecord> records = source.Enumerate();
    std::vector<SerialDeviceInfo> devices;
    std::map<std::string, std::string> holders;
    bool holdersRead = false;
    for (TtyRecord& r : records) {
        // Records without a node cannot be opened or stored, so they are dropped.
        if (r.node.empty() || !IsSerial(r)) continue;
        SerialDeviceInfo d;
        d.node = r.node;
        // Sorting keeps the links in the same order from one listing to the next. byId is then the
        // first by-id link in that order, and the watcher's comparison of links sees no change
        // from mere reordering.
        std::sort(r.links.begin(), r.links.end());
        d.links = r.links;
        for (const std::string& link : d.links)
            if (d.byId.empty() && StartsWith(link, "/dev/serial/by-id/")) d.byId = link;
        d.vendor = Readable(r.vendor);
        d.model = Readable(r.model);
        d.serial = r.serial;
        d.usbPath = r.usbPath;
        d.vendorId = r.vendorId;
        d.modelId = r.modelId;
        d.driver = r.driver;
        d.state = source.Access(d.node);
        if (d.state == DeviceState::Present) {
            // The /proc walk runs at most once per listing, and only once some node is Present.
            // NoPermission and Absent nodes are never marked Busy.
            if (!holdersRead) {
                holders = source.Holders();
                holdersRead = true;
            }
            // Holder keys are readlink targets, so they match the kernel node path held in d.node.
            if (auto it = holders.find(d.node); it != holders.end()) {
                d.state = DeviceState::Busy;
                d.heldBy = it->second;
            }
        }
        devices.push_back(std::move(d));
    }
    std::sort(devices.begin(), devices.end(),
              [](const SerialDeviceInfo& a, const SerialDeviceInfo& b) {
                  return NaturalLess(a.node, b.node);
              });
    return devices;
}

// For a matched device: the node's base name plus its description. For an unmatched path directly
// under /dev, only the base name: "/dev/ttyS3" gives "ttyS3", while a deeper path such as
// "/dev/serial/by-id/x" stays whole.
std::string ComPortInfo::Summary() const {
    std::string text;
    if (matched) {
        text = BaseName(device.node);
        const std::string description = device.Description();
        if (!description.empty()) text += " " + description;
    } else {
        text = StartsWith(path, "/dev/") && path.find('/', 5) == std::string::npos ? BaseName(path)
                                                                                   : path;
    }
    text += std::string(", ") + DeviceStateText(state);
    // The holder text is appended only for Busy.
    if (state == DeviceState::Busy && !heldBy.empty()) text += ": " + heldBy;
    return text;
}

// Tries in order: a network path, a direct match on node or link, and a match on the node the path
// resolves to. Only then does it judge the path by itself.
ComPortInfo DescribeComPort(int number, const std::string& path,
                            const std::vector<SerialDeviceInfo>& devices, DeviceSource& source) {
    ComPortInfo info;
    info.number = number;
    info.path = path;
    if (IsNetworkPath(path)) {
        info.state = DeviceState::Network;
        return info;
    }
    auto found = std::find_if(devices.begin(), devices.end(),
                              [&](const SerialDeviceInfo& d) { return d.Matches(path); });
    std::string resolved;
    // The second pass finds devices reached through links the listing never recorded, such as a
    // symlink the user made.
    if (found == devices.end()) {
        resolved = source.Resolve(path);
        if (!resolved.empty())
            found = std::find_if(devices.begin(), devices.end(),
                                 [&](const SerialDeviceInfo& d) { return d.node == resolved; });
    }
    if (found != devices.end()) {
        info.matched = true;
        info.device = *found;
        info.state = found->state;
        info.heldBy = found->heldBy;
        return info;
    }
    // Not a serial device the system lists: gone, a ttyS name without a UART, or something of
    // the user's own (a pty, a link of their own making).
    if (resolved.empty() || StartsWith(resolved, "/dev/ttyS")) {
        info.state = DeviceState::Absent;
        return info;
    }
    // Access checks the path as given. Holders are looked up by the resolved node, because holder
    // keys are link targets; a pty such as /dev/pts/3 can therefore show Busy.
    info.state = source.Access(path);
    if (info.state == DeviceState::Present) {
        std::map<std::string, std::string> holders = source.Holders();
        if (auto it = holders.find(resolved); it != holders.end()) {
            info.state = DeviceState::Busy;
            info.heldBy = it->second;
        }
    }
    return info;
}

std::vector<ComPortInfo> DescribeComPorts(const std::vector<SerialDeviceInfo>& devices,
                                          DeviceSource& source) {
    std::vector<ComPortInfo> ports;
    // COM1 to COM16, each mapped through the settings' device path.
    for (int n = 1; n <= 16; ++n)
        ports.push_back(DescribeComPort(n, platform::ComDevicePath(n), devices, source));
    return ports;
}

// ---------------------------------------------------------------------------------------------
// Who holds a port: the programs whose open files this user may read, and the UUCP lock files
// that older serial programs leave in /run/lock.

std::string ResolvePath(const std::string& path) {
    // realpath needs a PATH_MAX buffer. It fails, giving "", when any component is missing or a
    // link dangles.
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return {};
    return buffer;
}

namespace {

std::string ProgramName(const std::string& pid) {
    // /proc/<pid>/comm holds the process's short command name. An unreadable file yields "", and
    // HolderText then shows only the pid.
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string HolderText(const std::string& pid) {
    // The calling process is named "this program" rather than by its command name.
    if (pid == std::to_string(::getpid())) return "this program";
    std::string name = ProgramName(pid);
    return name.empty() ? "pid " + pid : name + " (pid " + pid + ")";
}

void AddHolder(std::map<std::string, std::string>& holders, const std::string& node,
               const std::string& text) {
    // operator[] creates an empty entry on first use. The substring check skips repeats, such as
    // one process holding a node through two descriptors or through both a descriptor and a lock
    // file.
    std::string& entry = holders[node];
    if (entry.find(text) != std::string::npos) return;
    entry += (entry.empty() ? "" : ", ") + text;
}

bool AllDigits(const char* s) {
    // An empty name is not a number, so "." and ".." entries are skipped too.
    if (*s == 0) return false;
    for (; *s; ++s)
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    return true;
}

// Every tty node some visible process has open. One walk of /proc serves the whole listing.
std::map<std::string, std::string> ScanHolders(bool countOwnProcess = true) {
    std::map<std::string, std::string> holders;
    const std::string self = std::to_string(::getpid());
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* p = ::readdir(proc)) {
            if (!AllDigits(p->d_name)) continue;
            const std::string pid = p->d_name;
            if (!countOwnProcess && pid == self) continue;
            const std::string fdDir = "/proc/" + pid + "/fd";
            DIR* fds = ::opendir(fdDir.c_str());
            if (fds == nullptr) continue;  // another user's process
            while (dirent* f = ::readdir(fds)) {
                if (!AllDigits(f->d_name)) continue;
                char target[PATH_MAX];
                const std::string link = fdDir + "/" + f->d_name;
                // readlink does not add a terminator, so one byte is kept free for it. n <= 5
                // skips failures (-1) and targets too short to be a /dev path.
                ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
                if (n <= 5) continue;
                target[n] = 0;
                // Terminals only (a pty may stand in for a port); other files do not matter.
                if (std::strncmp(target, "/dev/tty", 8) != 0 &&
                    std::strncmp(target, "/dev/pts/", 9) != 0)
                    continue;
                AddHolder(holders, target, HolderText(pid));
            }
            ::closedir(fds);
        }
        ::closedir(proc);
    }
    // Both lock folders are read. If one is a link to the other, AddHolder drops the repeated
    // text.
    for (const char* lockDir : {"/run/lock", "/var/lock"}) {
        DIR* dir = ::opendir(lockDir);
        if (dir == nullptr) continue;
        while (dirent* e = ::readdir(dir)) {
            // A lock named "LCK..ttyUSB0" stands for /dev/ttyUSB0. The file must begin with a
            // positive number, read as text, or it is skipped.
            if (std::strncmp(e->d_name, "LCK..", 5) != 0) continue;
            std::ifstream file(std::string(lockDir) + "/" + e->d_name);
            long pid = 0;
            if (!(file >> pid) || pid <= 0) continue;
            const std::string pidText = std::to_string(pid);
            // A pid with no /proc entry belongs to a process that has exited.
            if (::access(("/proc/" + pidText).c_str(), F_OK) != 0) continue;  // a stale lock
            AddHolder(holders, std::string("/dev/") + (e->d_name + 5), HolderText(pidText));
        }
        ::closedir(dir);
    }
    return holders;
}

// Links under /dev/serial (by-id, by-path) and the nodes they lead to. udev makes them; where
// its database cannot be read (a container) the links on disk still tell the names.
std::map<std::string, std::vector<std::string>> SerialLinks() {
    // Keys are the resolved nodes, so Record can look up a node's links by its devnode string.
    std::map<std::string, std::vector<std::string>> links;
    for (const char* folder : {"/dev/serial/by-id", "/dev/serial/by-path"}) {
        DIR* dir = ::opendir(folder);
        if (dir == nullptr) continue;
        while (dirent* e = ::readdir(dir)) {
            // Skips "." and ".." and any hidden entry.
            if (e->d_name[0] == '.') continue;
            const std::string link = std::string(folder) + "/" + e->d_name;
            const std::string node = ResolvePath(link);
            if (!node.empty()) links[node].push_back(link);
        }
        ::closedir(dir);
    }
    return links;
}

std::string Property(udev_device* device, const char* name) {
    const char* value = udev_device_get_property_value(device, name);
    return value ? value : "";
}

std::string Attribute(udev_device* device, const char* name) {
    // A null device gives "" rather than a call into libudev.
    const char* value = device ? udev_device_get_sysattr_value(device, name) : nullptr;
    return value ? value : "";
}

// Names that are never serial ports: virtual consoles tty0 … tty63, the console, ptmx.
bool NeverSerial(const char* name) {
    if (std::strcmp(name, "tty") == 0 || std::strcmp(name, "console") == 0 ||
        std::strcmp(name, "ptmx") == 0)
        return true;
    // "tty" followed only by digits means a virtual console. Bare "tty" is caught above, since
    // AllDigits rejects the empty rest.
    return std::strncmp(name, "tty", 3) == 0 && AllDigits(name + 3);
}

class SystemDeviceSource final : public DeviceSource {
  public:
    // udev_new may return null; Enumerate and Watch check udev_ before using it.
    explicit SystemDeviceSource(bool countOwnProcess)
        : udev_(udev_new()), countOwnProcess_(countOwnProcess) {}
    // The notifier goes before the monitor whose descriptor it watches, and the monitor before the
    // udev context it came from.
    ~SystemDeviceSource() override {
        notifier_.reset();
        watcher_.reset();
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
    }

    // Returns an empty list when there is no udev context or the enumeration cannot be made.
    std::vector<TtyRecord> Enumerate() override {
        std::vector<TtyRecord> records;
        std::map<std::string, std::vector<std::string>> onDisk = SerialLinks();
        if (udev_ == nullptr) return records;
        udev_enumerate* e = udev_enumerate_new(udev_);
        if (e == nullptr) return records;
        udev_enumerate_add_match_subsystem(e, "tty");
        udev_enumerate_scan_devices(e);
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
            const char* syspath = udev_list_entry_get_name(entry);
            const char* slash = std::strrchr(syspath, '/');
            // The sysname is filtered from the syspath's last part before a udev_device is built
            // for it.
            if (slash == nullptr || NeverSerial(slash + 1)) continue;
            udev_device* device = udev_device_new_from_syspath(udev_, syspath);
            if (device == nullptr) continue;
            records.push_back(Record(device, onDisk));
            udev_device_unref(device);
        }
        udev_enumerate_unref(e);
        return records;
    }

    DeviceState Access(const std::string& path) override {
        // AT_EACCESS checks against the effective user and group, so membership of the dialout
        // group counts.
        if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0)
            return DeviceState::Present;
        if (errno == EACCES || errno == EPERM) return DeviceState::NoPermission;
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return DeviceState::Absent;
        // Any error other than these counts as Present, so the device stays listed.
        return DeviceState::Present;
    }

    std::map<std::string, std::string> Holders() override { return ScanHolders(countOwnProcess_); }

    std::string Resolve(const std::string& path) override { return ResolvePath(path); }

    // May be called again. The callback is replaced, but the monitor and the directory watcher are
    // each made only once.
    void Watch(std::function<void()> changed) override {
        changed_ = std::move(changed);
        if (udev_ && !monitor_) {
            monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
            if (monitor_) {
                udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr);
                if (udev_monitor_enable_receiving(monitor_) == 0) {
                    notifier_ = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_),
                                                                  QSocketNotifier::Read);
                    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
                        // Drain what is queued; the listing tells what it meant.
                        while (udev_device* d = udev_monitor_receive_device(monitor_))
                            udev_device_unref(d);
                        if (changed_) changed_();
                    });
                }
            }
        }
        // Nodes appear in /dev before udev has set their group, and where no udev daemon runs
        // (a container) the monitor stays silent: the folders themselves tell as well.
        if (!watcher_) {
            watcher_ = std::make_unique<QFileSystemWatcher>();
            QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, [this] {
                // Adds folders that have appeared since, such as /dev/serial after the first
                // adapter is plugged in.
                WatchFolders();
                if (changed_) changed_();
            });
        }
        WatchFolders();
    }

  private:
    // Builds one record from udev properties, adding the on-disk links. Properties the udev
    // database lacks are filled from the USB parent's sysfs attributes, and the driver comes from
    // the parent device.
    TtyRecord Record(udev_device* device,
                     const std::map<std::string, std::vector<std::string>>& onDisk) {
        TtyRecord r;
        const char* node = udev_device_get_devnode(device);
        r.node = node ? node : "";
        const char* sysname = udev_device_get_sysname(device);
        r.sysname = sysname ? sysname : "";
        udev_list_entry* link = nullptr;
        udev_list_entry_foreach(link, udev_device_get_devlinks_list_entry(device)) {
            r.links.push_back(udev_list_entry_get_name(link));
        }
        // Adds by-id and by-path links found on disk that udev did not report, without repeats.
        if (auto it = onDisk.find(r.node); it != onDisk.end())
            for (const std::string& l : it->second)
                if (std::find(r.links.begin(), r.links.end(), l) == r.links.end())
                    r.links.push_back(l);
        // The database names come first, then the names the device reports itself.
        r.vendor = Property(device, "ID_VENDOR_FROM_DATABASE");
        if (r.vendor.empty()) r.vendor = Property(device, "ID_VENDOR");
        r.model = Property(device, "ID_MODEL_FROM_DATABASE");
        if (r.model.empty()) r.model = Property(device, "ID_MODEL");
        r.serial = Property(device, "ID_SERIAL_SHORT");
        r.usbPath = Property(device, "ID_PATH");
        r.vendorId = Property(device, "ID_VENDOR_ID");
        r.modelId = Property(device, "ID_MODEL_ID");
        r.driver = Property(device, "ID_USB_DRIVER");
        if (StartsWith(r.sysname, "ttyS")) {
            const std::string type = Attribute(device, "type");
            // type is read only for ttyS. -1 stands for a missing attribute, so IsSerial leaves
            // such a port out.
            r.uartType = type.empty() ? -1 : std::atoi(type.c_str());
        }
        if (r.vendor.empty() && r.model.empty()) {
            // No udev database: the USB device's own descriptors in sysfs.
            udev_device* usb =
                udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
            if (usb) {
                r.vendor = Attribute(usb, "manufacturer");
                r.model = Attribute(usb, "product");
                if (r.serial.empty()) r.serial = Attribute(usb, "serial");
                if (r.vendorId.empty()) r.vendorId = Attribute(usb, "idVendor");
                if (r.modelId.empty()) r.modelId = Attribute(usb, "idProduct");
                if (r.usbPath.empty()) {
                    const char* usbSysname = udev_device_get_sysname(usb);
                    // Falls back to "usb-" plus the USB device's sysfs name as the path.
                    if (usbSysname) r.usbPath = std::string("usb-") + usbSysname;
                }
            }
        }
        if (r.driver.empty()) {
            udev_device* parent = udev_device_get_parent(device);
            const char* driver = parent ? udev_device_get_driver(parent) : nullptr;
            if (driver) r.driver = driver;
        }
        return r;
    }

    void WatchFolders() {
        // Only folders that exist and are not yet watched are added, so repeated calls add nothing
        // twice.
        for (const char* folder : {"/dev", "/dev/serial", "/dev/serial/by-id"}) {
            if (!watcher_->directories().contains(folder) && ::access(folder, F_OK) == 0)
                watcher_->addPath(folder);
        }
    }

    // May be null when udev_new failed. It is released in the destructor, as is monitor_.
    udev* udev_ = nullptr;
    bool countOwnProcess_ = true;
    udev_monitor* monitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    std::function<void()> changed_;
};

}  // namespace

std::unique_ptr<DeviceSource> MakeSystemDeviceSource(bool countOwnProcess) {
    return std::make_unique<SystemDeviceSource>(countOwnProcess);
}

// Resolves the path first, so a by-id link finds its node. Runs a fresh /proc scan that counts
// this process, and gives "" when the path leads nowhere or no holder is seen.
std::string DeviceHolders(const std::string& path) {
    std::string node = ResolvePath(path);
    if (node.empty()) return {};
    std::map<std::string, std::string> holders = ScanHolders();
    auto it = holders.find(node);
    return it == holders.end() ? std::string() : it->second;
}

}  // namespace kelmor::serial
