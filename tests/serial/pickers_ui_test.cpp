// Port pickers and the "Serial devices" dialog over a fake set of devices.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>

#include "eventwait.h"
#include "fakedevicesource.h"
#include "fakeprompter.h"
#include "platform/inifile.h"
#include "platform/programdir.h"
#include "serial/devicewatcher.h"
#include "serial/ui/serialdevicesdlg.h"
#include "terminal/ui/portinasetus.h"

using namespace kelmor;
using kelmor::testing::FakeDeviceSource;

namespace {

// Devices come and go through the system's own notices: allow a loaded machine time.
template <class F>
bool WaitFor(F condition, int ms = 10000) {
    // Forwards to the shared helper; the 10 second default covers the watcher's notice arriving
    // late on a busy machine.
    return kelmor::testing::WaitFor(condition, ms);
}

// The by-id name the fake source gives a USB adapter with node ttyUSB0 and serial A1; tests
// compare the dialog and settings file against it.
const char* kById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0";

// Each test sees one USB adapter, published through the installed watcher that the dialogs and
// pickers read from.
class PickerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto owned = std::make_unique<FakeDeviceSource>();
        // A raw pointer is kept before ownership moves to the watcher, so tests can still add and
        // remove devices; it stays valid while the watcher lives.
        source = owned.get();
        source->records.push_back(FakeDeviceSource::UsbAdapter("ttyUSB0", "A1"));
        watcher = std::make_unique<serial::SerialDeviceWatcher>(std::move(owned));
        serial::InstallDeviceWatcher(watcher.get());
    }
    // TearDown runs before the fixture's members are destroyed, so the installed pointer is
    // cleared while the watcher still exists.
    void TearDown() override { serial::InstallDeviceWatcher(nullptr); }
    FakeDeviceSource* source = nullptr;
    std::unique_ptr<serial::SerialDeviceWatcher> watcher;
};

}  // namespace

TEST_F(PickerTest, DialogAssignsTheByIdNameAndEveryPickerShowsIt) {
    serial::TSerialDevicesDlg dialog;
    QTableWidget* devices = dialog.DeviceTable();
    ASSERT_EQ(devices->rowCount(), 1);
    EXPECT_EQ(devices->item(0, 0)->text().toStdString(), kById);
    EXPECT_EQ(devices->item(0, 2)->text(), "FTDI FT232R USB UART");
    // AssignSelected returns false with no table row selected, and the settings file is left
    // alone.
    EXPECT_FALSE(dialog.AssignSelected(2));  // nothing selected, nothing written
    devices->selectRow(0);
    ASSERT_TRUE(dialog.AssignSelected(2));
    EXPECT_EQ(platform::IniFile(platform::SettingsPath()).ReadString("Serial devices", "COM2", ""),
              kById);
    // Port table rows are zero-based: row 1 is COM2 and row 0 is COM1, which names an absent
    // ttyS0.
    EXPECT_EQ(dialog.PortTable()->item(1, 2)->text(), "ttyUSB0 FTDI FT232R USB UART, present");
    EXPECT_EQ(dialog.PortTable()->item(0, 2)->text(), "ttyS0, absent");

    // The port settings dialog names the device beside COM 2; a flash window's list too.
    terminal::Tportinasetus settings;
    EXPECT_EQ(settings.PortDeviceText(2), "ttyUSB0 FTDI FT232R USB UART, present");
    QComboBox box;
    // Sixteen entries, COM1 to COM16, so index 1 is COM2.
    for (int n = 1; n <= 16; ++n) box.addItem(QString("COM%1").arg(n));
    serial::AttachComLabels(&box);
    EXPECT_EQ(box.itemText(1), "COM2 — ttyUSB0 FTDI FT232R USB UART, present");

    // Unplugged, taken by another program, back: open pickers follow without a click.
    source->Remove("/dev/ttyUSB0");
    EXPECT_TRUE(WaitFor([&] {
        return settings.PortDeviceText(2) ==
               "/dev/serial/by-id/"
               "usb-FTDI_FT232R_USB_UART_A1-if00-"
               "port0, absent";
    }));
    EXPECT_TRUE(box.itemText(1).endsWith(", absent"));
    // The holder is set before Add, so the listing that follows the arrival already reports the
    // port as busy.
    source->holders["/dev/ttyUSB1"] = "minicom (pid 5)";
    auto replugged = FakeDeviceSource::UsbAdapter("ttyUSB1", "A1");
    // Same serial A1 on a new node keeps the by-id name, so COM2 follows the device to ttyUSB1.
    source->Add(replugged);
    EXPECT_TRUE(WaitFor([&] {
        return settings.PortDeviceText(2) == "ttyUSB1 FTDI FT232R USB UART, busy: minicom (pid 5)";
    }));
    EXPECT_EQ(box.itemText(1), "COM2 — ttyUSB1 FTDI FT232R USB UART, busy: minicom (pid 5)");
}

TEST_F(PickerTest, DialogAssignsANetworkPortTypedByHand) {
    kelmor::testing::FakePrompter prompter;
    // Messages go to the fake prompter so they can be counted; it is cleared only after the
    // dialog's scope closes.
    platform::SetDefaultPrompter(&prompter);
    {
        serial::TSerialDevicesDlg dialog;
        // Index 4 selects COM5.
        dialog.ComBox()->setCurrentIndex(4);
        auto* assign = dialog.findChild<QPushButton*>("AssignNetwork");
        ASSERT_NE(assign, nullptr);
        auto com5 = [] {
            return platform::IniFile(platform::SettingsPath())
                .ReadString("Serial devices", "COM5", "");
        };

        dialog.NetworkPortEdit()->setText("cabinet:4001");
        assign->click();
        EXPECT_EQ(prompter.Texts(),
                  std::vector<std::string>{"\"cabinet:4001\" is not a network port: "
                                           "rfc2217://host:port or tcp://host:port"});
        EXPECT_EQ(com5(), "");

        // Surrounding spaces are trimmed; the prompter count staying at 1 shows no new message was
        // raised.
        dialog.NetworkPortEdit()->setText(" rfc2217://cabinet:4001 ");
        assign->click();
        EXPECT_EQ(prompter.Count(), 1u);
        EXPECT_EQ(com5(), "rfc2217://cabinet:4001");
        EXPECT_EQ(dialog.PortTable()->item(4, 1)->text(), "rfc2217://cabinet:4001");
    }
    platform::SetDefaultPrompter(nullptr);
}
