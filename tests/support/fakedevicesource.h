/*
 * Stands in for the system's serial device list so a test can set every answer directly. Enumerate
 * hands back the current records and counts how often it was asked. Access and Resolve both work
 * from the records, the denied set and the resolves map. Add and Remove change the records and
 * then fire the single callback stored by Watch. Until something has called Watch, Changed reaches
 * nobody, so code under test must register before a test adds or removes devices.
 */
#pragma once
// A DeviceSource whose devices, permissions and holders a test sets; Changed() is the system
// telling that something came or went.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "serial/serialdevices.h"

namespace kelmor::testing {

class FakeDeviceSource : public serial::DeviceSource {
  public:
    std::vector<serial::TtyRecord> records;
    std::set<std::string> denied;                 // paths this user may not open
    std::map<std::string, std::string> holders;   // node -> "prog (pid N)"
    std::map<std::string, std::string> resolves;  // path -> node, for links of the user's own
    // Lets a test check how many times the device list was read, for example that a change notice
    // led to exactly one new listing.
    int enumerations = 0;

    std::vector<serial::TtyRecord> Enumerate() override {
        ++enumerations;
        return records;
    }
    serial::DeviceState Access(const std::string& path) override {
        // The denied set is checked before resolution, so a denied path reports NoPermission even
        // when it resolves to nothing.
        if (denied.count(path)) return serial::DeviceState::NoPermission;
        // Example: after Uart(0, t), "/dev/ttyS0" resolves to itself and is Present, while a path
        // that no record or resolves entry knows comes back empty and is Absent.
        return Resolve(path).empty() ? serial::DeviceState::Absent : serial::DeviceState::Present;
    }
    std::map<std::string, std::string> Holders() override { return holders; }
    std::string Resolve(const std::string& path) override {
        // Explicit entries win over the records, so a test can point a path at a node that has no
        // record, and Access then reports Present for it.
        if (auto it = resolves.find(path); it != resolves.end()) return it->second;
        // The first record whose node equals the path, or whose links contain it, supplies the
        // node; later matches are never looked at.
        for (const serial::TtyRecord& r : records) {
            if (r.node == path) return r.node;
            if (std::find(r.links.begin(), r.links.end(), path) != r.links.end()) return r.node;
        }
        return {};
    }
    // Only one watcher is kept: a second Watch replaces the first.
    void Watch(std::function<void()> changed) override { changed_ = std::move(changed); }

    void Changed() {
        if (changed_) changed_();
    }
    void Add(serial::TtyRecord r) {
        records.push_back(std::move(r));
        Changed();
    }
    void Remove(const std::string& node) {
        // Every record with that node is dropped, and Changed fires even when none matched.
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&](const serial::TtyRecord& r) { return r.node == node; }),
                      records.end());
        Changed();
    }

    // Only the by-id link and the serial field depend on the arguments, so two adapters made here
    // share the same by-path link and usbPath.
    static serial::TtyRecord UsbAdapter(const std::string& name, const std::string& serial) {
        serial::TtyRecord r;
        r.node = "/dev/" + name;
        r.sysname = name;
        r.links = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_" + serial + "-if00-port0",
                   "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"};
        r.vendor = "FTDI";
        r.model = "FT232R_USB_UART";
        r.serial = serial;
        r.usbPath = "pci-0000:00:14.0-usb-0:2:1.0";
        r.vendorId = "0403";
        r.modelId = "6001";
        r.driver = "ftdi_sio";
        return r;
    }
    // The record has no links, so it resolves only by its own node.
    static serial::TtyRecord Uart(int n, int type) {
        serial::TtyRecord r;
        r.node = "/dev/ttyS" + std::to_string(n);
        r.sysname = "ttyS" + std::to_string(n);
        r.uartType = type;
        return r;
    }

  private:
    std::function<void()> changed_;
};

}  // namespace kelmor::testing
