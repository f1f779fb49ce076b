#include "serial/serialdevices.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <thread>

#include "eventwait.h"
#include "fakedevicesource.h"
#include "ptypair.h"
#include "serial/commport.h"
#include "serial/devicewatcher.h"

namespace kelmor::serial {
namespace {

using kelmor::testing::FakeDeviceSource;

// Devices come and go through the system's own notices: allow a loaded machine time.
template <class F>
bool PumpUntil(F done, int ms = 10000) {
    return kelmor::testing::WaitFor(done, ms);
}

// A machine with the 32 ttyS names of which two have a UART, two USB adapters, a CDC modem,
// a virtual console and a Bluetooth tty with no by-id name.
FakeDeviceSource Machine() {
    FakeDeviceSource s;
    for (int n = 0; n < 32; ++n)
        s.records.push_back(FakeDeviceSource::Uart(n, n == 0 || n == 4 ? 4 : 0));
    s.records.push_back(FakeDeviceSource::UsbAdapter("ttyUSB10", "B2"));
    s.records.push_back(FakeDeviceSource::UsbAdapter("ttyUSB2", "A1"));
    TtyRecord acm;
    acm.node = "/dev/ttyACM0";
    acm.sysname = "ttyACM0";
    acm.vendor = "Acme\\x20Radio";
    acm.model = "Modem_";
    s.records.push_back(acm);
    TtyRecord console;
    console.node = "/dev/tty1";
    console.sysname = "tty1";
    s.records.push_back(console);
    TtyRecord rfcomm;
    rfcomm.node = "/dev/rfcomm0";
    rfcomm.sysname = "rfcomm0";
    s.records.push_back(rfcomm);
    return s;
}

TEST(SerialDeviceListing, SerialOnesOnlyInNameOrderWithWhatTheSystemKnows) {
    FakeDeviceSource source = Machine();
    source.denied.insert("/dev/ttyS4");
    source.holders["/dev/ttyUSB10"] = "minicom (pid 77)";
    std::vector<SerialDeviceInfo> devices = ListSerialDevices(source);

    std::vector<std::string> nodes;
    for (const auto& d : devices) nodes.push_back(d.node);
    EXPECT_EQ(nodes, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS4",
                                               "/dev/ttyUSB2", "/dev/ttyUSB10"}));
    const SerialDeviceInfo& usb = devices[3];
    EXPECT_EQ(usb.byId, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
    EXPECT_EQ(usb.Name(), usb.byId);
    EXPECT_EQ(usb.Description(), "FTDI FT232R USB UART");
    EXPECT_EQ(usb.serial, "A1");
    EXPECT_EQ(usb.usbPath, "pci-0000:00:14.0-usb-0:2:1.0");
    EXPECT_EQ(usb.state, DeviceState::Present);

    EXPECT_EQ(devices[0].Description(), "Acme Radio Modem");  // udev's escapes and padding
    EXPECT_EQ(devices[0].Name(), "/dev/ttyACM0");             // no by-id name: the node
    EXPECT_EQ(devices[1].Description(), "serial port");
    EXPECT_EQ(devices[2].state, DeviceState::NoPermission);
    EXPECT_EQ(devices[4].state, DeviceState::Busy);
    EXPECT_EQ(devices[4].heldBy, "minicom (pid 77)");
}

TEST(SerialDeviceListing, ComPortsNameTheirDeviceAndState) {
    FakeDeviceSource source = Machine();
    source.holders["/dev/ttyUSB10"] = "minicom (pid 77)";
    source.resolves["/home/me/modem"] = "/dev/ttyUSB2";  // a link of the user's own
    source.resolves["/dev/pts/5"] = "/dev/pts/5";
    source.resolves["/dev/ttyS7"] = "/dev/ttyS7";  // the node is there, the UART is not
    std::vector<SerialDeviceInfo> devices = ListSerialDevices(source);
    struct Case {
        std::string path;
        DeviceState state;
        std::string summary;
    } cases[] = {
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0", DeviceState::Present,
         "ttyUSB2 FTDI FT232R USB UART, present"},
        {"/dev/ttyUSB10", DeviceState::Busy,
         "ttyUSB10 FTDI FT232R USB UART, busy: minicom (pid 77)"},
        {"/home/me/modem", DeviceState::Present, "ttyUSB2 FTDI FT232R USB UART, present"},
        {"/dev/ttyS0", DeviceState::Present, "ttyS0 serial port, present"},
        {"/dev/ttyS7", DeviceState::Absent, "ttyS7, absent"},
        {"/dev/ttyUSB5", DeviceState::Absent, "ttyUSB5, absent"},
        {"/dev/pts/5", DeviceState::Present, "/dev/pts/5, present"},
        {"rfc2217://lab:4001", DeviceState::Network, "rfc2217://lab:4001, network"},
    };
    for (const Case& c : cases) {
        ComPortInfo info = DescribeComPort(3, c.path, devices, source);
        EXPECT_EQ(info.state, c.state) << c.path;
        EXPECT_EQ(info.Summary(), c.summary) << c.path;
    }
}

TEST(SerialDeviceListing, NaturalOrder) {
    EXPECT_TRUE(NaturalLess("ttyS2", "ttyS10"));
    EXPECT_FALSE(NaturalLess("ttyS10", "ttyS2"));
    EXPECT_TRUE(NaturalLess("ttyACM0", "ttyS0"));
    EXPECT_TRUE(NaturalLess("ttyS", "ttyS0"));
    EXPECT_FALSE(NaturalLess("ttyS01", "ttyS1"));
    EXPECT_FALSE(NaturalLess("ttyS1", "ttyS01"));
}

TEST(SerialDeviceWatcher, ArrivalsAndDeparturesFromTheSourcesNotice) {
    auto owned = std::make_unique<FakeDeviceSource>(Machine());
    FakeDeviceSource& source = *owned;
    SerialDeviceWatcher watcher(std::move(owned));
    EXPECT_EQ(watcher.Devices().size(), 5u);
    std::vector<std::string> arrived, left;
    int changes = 0;
    QObject::connect(&watcher, &SerialDeviceWatcher::DeviceArrived,
                     [&](const SerialDeviceInfo& d) { arrived.push_back(d.Name()); });
    QObject::connect(&watcher, &SerialDeviceWatcher::DeviceLeft,
                     [&](const SerialDeviceInfo& d) { left.push_back(d.node); });
    QObject::connect(&watcher, &SerialDeviceWatcher::Changed, [&] { ++changes; });

    // Unplug and replug: the system's notices come in bursts and make one listing each.
    source.Remove("/dev/ttyUSB2");
    source.Changed();
    ASSERT_TRUE(PumpUntil([&] { return changes == 1; }));
    EXPECT_EQ(left, std::vector<std::string>{"/dev/ttyUSB2"});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(watcher.DescribeComPort(1, "/dev/ttyUSB2").state, DeviceState::Absent);

    source.Add(FakeDeviceSource::UsbAdapter("ttyUSB0", "A1"));
    ASSERT_TRUE(PumpUntil([&] { return changes == 2; }));
    EXPECT_EQ(arrived,
              std::vector<std::string>{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"});
    // Stored by its by-id name, the COM port finds it under its new node.
    EXPECT_EQ(watcher.DescribeComPort(1, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0")
                  .Summary(),
              "ttyUSB0 FTDI FT232R USB UART, present");

    // A port taken by another program shows in no event; a rescan finds it, and nothing else
    // changed means no notice at all.
    source.holders["/dev/ttyUSB0"] = "screen (pid 9)";
    watcher.Rescan();
    EXPECT_EQ(changes, 3);
    watcher.Rescan();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(arrived.size(), 1u);
    EXPECT_EQ(left.size(), 1u);
}

// The system's own listing never opens a port: opening raises DTR and may reset a modem. A
// pty stands in for the port; inotify would see any open of it.
TEST(SerialDeviceListing, ListingTheSystemOpensNoPort) {
    kelmor::testing::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    const std::string link = std::string(std::getenv("KELMOR_HOME")) + "/modem-link";
    std::filesystem::create_symlink(pty.SlavePath(), link);
    setenv("KELMOR_COM3", link.c_str(), 1);
    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, pty.SlavePath().c_str(), IN_OPEN), 0);

    auto source = MakeSystemDeviceSource();
    std::vector<SerialDeviceInfo> devices = ListSerialDevices(*source);
    std::vector<ComPortInfo> ports = DescribeComPorts(devices, *source);

    char buffer[4096];
    EXPECT_LT(read(watch, buffer, sizeof buffer), 0) << "the listing opened the port";
    close(watch);
    unsetenv("KELMOR_COM3");
    ASSERT_EQ(ports.size(), 16u);
    // The pair keeps its slave open: this process holds it, and the listing says so.
    EXPECT_EQ(ports[2].state, DeviceState::Busy);
    EXPECT_EQ(ports[2].heldBy, "this program");
    EXPECT_EQ(DeviceHolders(link), "this program");
}

}  // namespace
}  // namespace kelmor::serial

namespace kelmor::serial {
namespace {

// The line an open failure adds: the device and the cause, in the user's terms.
TEST(OpenFailureCauseTest, NamesTheDeviceAndWhy) {
    kelmor::testing::PtyPair pty;  // keeps its slave open: held by this program
    ASSERT_TRUE(pty.Ok());
    const std::string home = std::getenv("KELMOR_HOME");
    std::filesystem::create_symlink("/dev/kelmor-unplugged", home + "/dangling");
    using R = platform::OpenResult;
    struct Case {
        std::string path;
        R result;
        std::string system, cause;
    } cases[] = {
        {"/dev/kelmor-none", R::NotFound, "", "/dev/kelmor-none: no such device."},
        {home + "/dangling", R::NotFound, "",
         home + "/dangling: the device it names is not there."},
        {"/dev/null", R::NotFound, "", "/dev/null: no serial hardware behind it."},
        {pty.SlavePath(), R::Busy, "", pty.SlavePath() + " is in use by this program."},
        {"/dev/null", R::Failed, "Inappropriate ioctl for device",
         "/dev/null: Inappropriate ioctl for device."},
        {"rfc2217://lab:4001", R::Failed, "Connection refused",
         "rfc2217://lab:4001: Connection refused."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenFailureCause(c.path, c.result, c.system), c.cause) << c.path;
}

}  // namespace
}  // namespace kelmor::serial
