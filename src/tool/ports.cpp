// kelmor-tool ports: the serial devices present and where COM1 … COM16 lead. Listing opens no
// port (opening raises DTR and may reset a modem); --probe opens each COM port's device.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/serialdevice.h"
#include "serial/commport.h"
#include "serial/serialdevices.h"
#include "tool/command.h"

namespace {

using kelmor::serial::ComPortInfo;
using kelmor::serial::DeviceState;
using kelmor::serial::SerialDeviceInfo;

// Both flags are off by default: a plain-text listing that opens no device.
struct Options {
    bool json = false;
    bool probe = false;
};

// Every field is always present in the object, with held_by added only when something holds the
// device.
nlohmann::json DeviceJson(const SerialDeviceInfo& d) {
    nlohmann::json j = {{"name", d.Name()},
                        {"node", d.node},
                        {"by_id", d.byId},
                        {"vendor", d.vendor},
                        {"model", d.model},
                        {"serial", d.serial},
                        {"usb_path", d.usbPath},
                        {"vendor_id", d.vendorId},
                        {"model_id", d.modelId},
                        {"driver", d.driver},
                        {"state", kelmor::serial::DeviceStateText(d.state)}};
    if (!d.heldBy.empty()) j["held_by"] = d.heldBy;
    return j;
}

// Opens the device the way a port does and says what came of it.
std::string Probe(const std::string& path, std::string& detail) {
    auto device = kelmor::platform::MakePosixSerialDevice();
    const kelmor::platform::OpenResult result = device->Open(path);
    if (result == kelmor::platform::OpenResult::Ok) {
        device->Close();
        return "opens";
    }
    detail = kelmor::serial::OpenFailureCause(path, result, device->LastError());
    return "does not open";
}

void Run(const Options& options) {
    auto source = kelmor::serial::MakeSystemDeviceSource(false);
    // The devices are listed once, and the COM ports are described from that same list and source.
    const std::vector<SerialDeviceInfo> devices = kelmor::serial::ListSerialDevices(*source);
    const std::vector<ComPortInfo> ports = kelmor::serial::DescribeComPorts(devices, *source);
    // Collected over ports and devices alike. The hint goes to standard error after the listing,
    // so JSON on standard output stays parseable.
    bool anyDenied = false;
    nlohmann::json out = {{"ports", nlohmann::json::array()}, {"devices", nlohmann::json::array()}};
    if (!options.json) std::printf("Ports:\n");
    for (const ComPortInfo& p : ports) {
        anyDenied = anyDenied || p.state == DeviceState::NoPermission;
        std::string probe, detail;
        // Network paths are never probed, so their probe and detail stay empty and neither key nor
        // text field appears.
        if (options.probe && !kelmor::serial::IsNetworkPath(p.path)) probe = Probe(p.path, detail);
        // The JSON branch builds its entry and skips the text line. Device and probe keys are
        // added only when there is something to show.
        if (options.json) {
            nlohmann::json j = {{"port", "COM" + std::to_string(p.number)},
                                {"path", p.path},
                                {"state", kelmor::serial::DeviceStateText(p.state)}};
            if (!p.heldBy.empty()) j["held_by"] = p.heldBy;
            if (p.matched) j["device"] = p.device.Name();
            if (!probe.empty()) j["probe"] = probe;
            if (!detail.empty()) j["probe_detail"] = detail;
            out["ports"].push_back(j);
            continue;
        }
        // A tab-separated line: COMn, path and state, then the matched device's node and
        // description, the holder in parentheses, and the probe result with its cause.
        std::string line = "COM" + std::to_string(p.number) + "\t" + p.path + "\t" +
                           kelmor::serial::DeviceStateText(p.state);
        if (p.matched) {
            const std::string description = p.device.Description();
            line += "\t" + p.device.node + (description.empty() ? "" : " " + description);
        }
        if (!p.heldBy.empty()) line += "\t(" + p.heldBy + ")";
        if (!probe.empty()) line += "\t" + probe + (detail.empty() ? "" : ": " + detail);
        std::printf("%s\n", line.c_str());
    }
    if (!options.json) std::printf("\nSerial devices:\n");
    for (const SerialDeviceInfo& d : devices) {
        anyDenied = anyDenied || d.state == DeviceState::NoPermission;
        if (options.json) {
            out["devices"].push_back(DeviceJson(d));
            continue;
        }
        std::string line =
            d.Name() + "\t" + d.node + "\t" + kelmor::serial::DeviceStateText(d.state);
        const std::string description = d.Description();
        if (!description.empty()) line += "\t" + description;
        if (!d.serial.empty()) line += "\tserial " + d.serial;
        if (!d.usbPath.empty()) line += "\t" + d.usbPath;
        if (!d.heldBy.empty()) line += "\t(" + d.heldBy + ")";
        std::printf("%s\n", line.c_str());
    }
    // "(none)" is printed only under the device heading; an empty port list prints just its
    // header.
    if (!options.json && devices.empty()) std::printf("(none)\n");
    // In JSON mode nothing is printed until both arrays are complete, and then one document is
    // written.
    if (options.json) std::printf("%s\n", out.dump(2).c_str());
    if (anyDenied) std::fprintf(stderr, "%s\n", kelmor::serial::kDialoutHint);
}

const bool registered = kelmor::tool::Register([](CLI::App& app) {
    static Options options;
    auto* cmd = app.add_subcommand(
        "ports",
        "The serial devices present (by-id names, vendor and model) and COM1 to COM16: device "
        "path and present, absent, busy or no permission. Opens no port unless --probe.");
    cmd->add_flag("--json", options.json, "Print the listing as JSON");
    cmd->add_flag("--probe", options.probe,
                  "Also open each COM port's device to see whether it opens (raises DTR)");
    cmd->callback([] { Run(options); });
});

}  // namespace
