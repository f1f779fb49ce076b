/*
 * Shows and assigns the device behind each of COM1 to COM16, using the program's device watcher as
 * the one source of device data. The helpers relabel combo boxes and menus from the watcher's
 * descriptions, both when the watcher signals Changed and when the user opens the picker. The
 * dialog fills two tables from the watcher and writes a chosen device name or typed network
 * address under "Serial devices" in the settings file. After each write it refills the tables and
 * asks the watcher to rescan.
 */
#include "serial/ui/serialdevicesdlg.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/inifile.h"
#include "platform/netserialdevice.h"
#include "platform/programdir.h"
#include "platform/prompter.h"
#include "serial/devicewatcher.h"

namespace kelmor::serial {

namespace {

// Converts with fromStdString, so the std::string bytes are read as UTF-8.
QString Text(const std::string& s) { return QString::fromStdString(s); }

// Lists again as a picker opens: a port another program took or let go shows in no event.
class RescanOnOpen : public QObject {
  public:
    using QObject::QObject;

  protected:
    // A mouse press or key press on the combo box triggers a rescan before the list drops down.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)
            SystemDeviceWatcher().Rescan();
        // The base filter is returned, so the press still reaches the combo box and the list opens
        // as usual.
        return QObject::eventFilter(watched, event);
    }
};

void LabelCombo(QComboBox* box) {
    // Only the first 16 items are relabelled, and item i becomes COM i+1. For example, item 0
    // becomes "COM1 — " followed by the watcher's summary of port 1.
    for (int i = 0; i < box->count() && i < 16; ++i)
        box->setItemText(i, QString("COM%1 — %2").arg(i + 1).arg(ComDeviceText(i + 1)));
}

}  // namespace

QString ComDeviceText(int number) {
    return Text(SystemDeviceWatcher().DescribeComPort(number).Summary());
}

// The labels are written once now and again on every Changed signal. Using box as the connection
// context ends the connection when the box is destroyed.
void AttachComLabels(QComboBox* box) {
    LabelCombo(box);
    QObject::connect(&SystemDeviceWatcher(), &SerialDeviceWatcher::Changed, box,
                     [box] { LabelCombo(box); });
    // The filter is parented to the box, so Qt deletes it along with the box.
    box->installEventFilter(new RescanOnOpen(box));
}

// item(n) gives the menu entry for COM n, and any number for which it returns null is skipped. The
// tab puts the device text in the menu's shortcut column.
void AttachComLabels(QMenu* menu, std::function<QAction*(int)> item) {
    auto label = [menu, item] {
        for (int n = 1; n <= 16; ++n)
            if (QAction* a = item(n)) a->setText(QString("COM%1\t%2").arg(n).arg(ComDeviceText(n)));
    };
    // The rescan runs before relabelling, so an open menu shows ports another program took or
    // released since the last event.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [label] {
        SystemDeviceWatcher().Rescan();
        label();
    });
    // Changed signals keep relabelling the entries while the menu stays open. The menu is the
    // context, so the connection ends with it.
    QObject::connect(&SystemDeviceWatcher(), &SerialDeviceWatcher::Changed, menu, label);
}

TSerialDevicesDlg::TSerialDevicesDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Serial devices");
    auto* layout = new QVBoxLayout(this);
    auto* devicesLabel = new QLabel("Devices present:", this);
    // The table starts with no rows, and Refill sets the row count to the number of devices the
    // watcher holds.
    devices_ = new QTableWidget(0, 6, this);
    devices_->setObjectName("Devices");
    devices_->setAccessibleName("Devices present");
    devices_->setHorizontalHeaderLabels(
        {"Device", "Node", "Description", "Serial number", "USB path", "State"});
    devices_->setSelectionBehavior(QAbstractItemView::SelectRows);
    devices_->setSelectionMode(QAbstractItemView::SingleSelection);
    devices_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    devices_->horizontalHeader()->setStretchLastSection(true);
    devicesLabel->setBuddy(devices_);
    layout->addWidget(devicesLabel);
    layout->addWidget(devices_);

    auto* assignRow = new QHBoxLayout;
    auto* assignLabel = new QLabel("Assign to:", this);
    com_ = new QComboBox(this);
    com_->setObjectName("AssignTo");
    // Combo index n-1 stands for COM n, which is why the button handlers pass currentIndex() + 1.
    for (int n = 1; n <= 16; ++n) com_->addItem(QString("COM%1").arg(n));
    assignLabel->setBuddy(com_);
    auto* assign = new QPushButton("Assign", this);
    assign->setObjectName("Assign");
    assign->setToolTip("Use the selected device as this COM port (kept in the settings file).");
    assignRow->addWidget(assignLabel);
    assignRow->addWidget(com_);
    assignRow->addWidget(assign);
    assignRow->addStretch();
    layout->addLayout(assignRow);

    // A serial port on another machine is not in the list above: it is typed.
    auto* networkRow = new QHBoxLayout;
    auto* networkLabel = new QLabel("Network port:", this);
    network_ = new QLineEdit(this);
    network_->setObjectName("NetworkPort");
    network_->setAccessibleName("Network port");
    network_->setPlaceholderText("rfc2217://host:port");
    network_->setToolTip(
        "A serial port on another machine: rfc2217://host:port (RFC 2217, as ser2net and serial "
        "device servers offer it), or tcp://host:port for the bytes only.");
    networkLabel->setBuddy(network_);
    auto* assignNetwork = new QPushButton("Assign network port", this);
    assignNetwork->setObjectName("AssignNetwork");
    assignNetwork->setToolTip("Use this network port as the COM port chosen in \"Assign to\".");
    networkRow->addWidget(networkLabel);
    networkRow->addWidget(network_, 1);
    networkRow->addWidget(assignNetwork);
    layout->addLayout(networkRow);

    auto* portsLabel = new QLabel("COM ports:", this);
    // The table has a fixed 16 rows, and row n-1 describes COM n.
    ports_ = new QTableWidget(16, 3, this);
    ports_->setObjectName("Ports");
    ports_->setAccessibleName("COM ports");
    ports_->setHorizontalHeaderLabels({"Port", "Device path", "Device"});
    ports_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ports_->verticalHeader()->hide();
    ports_->horizontalHeader()->setStretchLastSection(true);
    portsLabel->setBuddy(ports_);
    layout->addWidget(portsLabel);
    layout->addWidget(ports_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* refresh = new QPushButton("Refresh", this);
    refresh->setObjectName("Refresh");
    auto* close = new QPushButton("Close", this);
    close->setObjectName("Close");
    close->setDefault(true);
    buttons->addWidget(refresh);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(assign, &QPushButton::clicked, this,
            [this] { AssignSelected(com_->currentIndex() + 1); });
    connect(assignNetwork, &QPushButton::clicked, this,
            [this] { AssignNetworkPort(com_->currentIndex() + 1); });
    // Refresh only asks for a rescan, and the tables are refilled through the Changed connection
    // below.
    connect(refresh, &QPushButton::clicked, this, [] { SystemDeviceWatcher().Rescan(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(&SystemDeviceWatcher(), &SerialDeviceWatcher::Changed, this, [this] { Refill(); });
    resize(820, 520);
    // Refill is also called directly, so the tables are filled without waiting on a Changed
    // signal.
    SystemDeviceWatcher().Rescan();
    Refill();
}

void TSerialDevicesDlg::Refill() {
    const std::vector<SerialDeviceInfo>& devices = SystemDeviceWatcher().Devices();
    // The selected device's name is kept from column 0 so the same device can be reselected after
    // the rows are rebuilt, even if its row moved.
    const QString selected =
        devices_->currentRow() >= 0 && devices_->item(devices_->currentRow(), 0)
            ? devices_->item(devices_->currentRow(), 0)->text()
            : QString();
    // Each cell gets a new item, and setItem makes the table delete the item it replaces. Rows
    // come out in the same order as Devices(), which AssignSelected depends on.
    devices_->setRowCount(static_cast<int>(devices.size()));
    for (int row = 0; row < static_cast<int>(devices.size()); ++row) {
        const SerialDeviceInfo& d = devices[static_cast<size_t>(row)];
        std::string state = DeviceStateText(d.state);
        // The holder is appended to the state text, which gives state text + ": " + holder.
        if (!d.heldBy.empty()) state += ": " + d.heldBy;
        const std::string cells[] = {d.Name(), d.node, d.Description(), d.serial, d.usbPath, state};
        for (int col = 0; col < 6; ++col)
            devices_->setItem(row, col, new QTableWidgetItem(Text(cells[col])));
        if (Text(d.Name()) == selected) devices_->selectRow(row);
    }
    for (int n = 1; n <= 16; ++n) {
        ComPortInfo info = SystemDeviceWatcher().DescribeComPort(n);
        ports_->setItem(n - 1, 0, new QTableWidgetItem(QString("COM%1").arg(n)));
        ports_->setItem(n - 1, 1, new QTableWidgetItem(Text(info.path)));
        ports_->setItem(n - 1, 2, new QTableWidgetItem(Text(info.Summary())));
    }
    ports_->resizeColumnsToContents();
    devices_->resizeColumnsToContents();
    // The combo box in the dialog also gets its device labels refreshed.
    LabelCombo(com_);
}

bool TSerialDevicesDlg::AssignSelected(int number) {
    // The selected row indexes straight into the watcher's list, which matches the table because
    // Refill builds the rows in that order.
    const int row = devices_->currentRow();
    const std::vector<SerialDeviceInfo>& devices = SystemDeviceWatcher().Devices();
    // A missing selection or a number outside 1 to 16 returns false and shows no message.
    if (row < 0 || row >= static_cast<int>(devices.size()) || number < 1 || number > 16)
        return false;
    const std::string name = devices[static_cast<size_t>(row)].Name();
    return StoreAssignment(number, name);
}

// Writes COMn = name into the settings file and shows the new assignment everywhere.
bool TSerialDevicesDlg::StoreAssignment(int number, const std::string& name) {
    // The key is "COM" followed by the number, so number 3 writes key COM3 in the "Serial devices"
    // section.
    platform::IniFile ini(platform::SettingsPath());
    if (!ini.WriteString("Serial devices", "COM" + std::to_string(number), name)) {
        platform::DefaultPrompter().Message("Unable to write ini file. Access denied");
        return false;
    }
    // The tables are refilled first, then a rescan lets the watcher pick up the new assignment.
    Refill();
    SystemDeviceWatcher().Rescan();
    return true;
}

bool TSerialDevicesDlg::AssignNetworkPort(int number) {
    const std::string name = network_->text().trimmed().toStdString();
    // The range check comes before validation, so a bad COM number fails without any message.
    if (number < 1 || number > 16) return false;
    if (!platform::ParseNetworkPortPath(name)) {
        platform::DefaultPrompter().Message(
            "\"" + name + "\" is not a network port: rfc2217://host:port or tcp://host:port");
        return false;
    }
    return StoreAssignment(number, name);
}

void ShowSerialDevicesDialog(QWidget* parent) {
    // The dialog lives on the stack, so exec() blocks until it closes and the dialog is destroyed
    // on return.
    TSerialDevicesDlg dialog(parent);
    dialog.exec();
}

}  // namespace kelmor::serial
