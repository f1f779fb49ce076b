#pragma once
// Port pickers name the device behind each COM number and its state, kept current as devices
// come and go; the "Serial devices" dialog lists the devices present and assigns one to a COM
// number (the settings file's "Serial devices" section, by-id names where there are some).
#include <QDialog>

#include <string>
#include <QString>
#include <functional>

class QComboBox;
class QLineEdit;
class QMenu;
class QTableWidget;
class QAction;

namespace kelmor::serial {

// "ttyUSB0 FTDI FT232R USB UART, present" for COM n, from the program's device watcher.
QString ComDeviceText(int number);

// A drop-down list of "COM1" … "COM16" (index n-1 is COM n): each item gets its device beside
// it ("COM1 — ttyUSB0 …, busy"), again whenever the devices change and as the list opens.
void AttachComLabels(QComboBox* box);

// A menu whose items stand for COM ports: each gets its device as its second column
// ("COM1\tttyUSB0 …, present") as the menu opens and while it is open.
void AttachComLabels(QMenu* menu, std::function<QAction*(int number)> item);

class TSerialDevicesDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TSerialDevicesDlg(QWidget* parent = nullptr);

    // Lists the devices and the COM ports again.
    void Refill();
    // Assigns the selected device (row of the device table) to COM number; false when no row
    // is selected or the settings file cannot be written (the user has been told).
    bool AssignSelected(int number);
    // Assigns the network port typed in "Network port" (rfc2217://host:port or tcp://host:port)
    // to COM number; false, with a message, when the text names none or the settings file
    // cannot be written.
    bool AssignNetworkPort(int number);
    QLineEdit* NetworkPortEdit() const { return network_; }
    QTableWidget* DeviceTable() const { return devices_; }
    QTableWidget* PortTable() const { return ports_; }
    QComboBox* ComBox() const { return com_; }

  private:
    bool StoreAssignment(int number, const std::string& name);

    QTableWidget* devices_ = nullptr;
    QTableWidget* ports_ = nullptr;
    QComboBox* com_ = nullptr;
    QLineEdit* network_ = nullptr;
};

// Shows the dialog modally (the main window's menu entry, the port settings dialog's button).
void ShowSerialDevicesDialog(QWidget* parent);

}  // namespace kelmor::serial
