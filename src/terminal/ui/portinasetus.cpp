/*
 * Builds the serial port setup dialog from titled radio-button groups, check boxes and spin boxes,
 * and moves settings between them and a TerminalPortSettings. Each radio button's id is its index
 * in its group's item list, so SetValues checks buttons by the stored indices and Values reads
 * them back with checkedId. ShowFor rescans serial devices, relabels the COM entries, loads the
 * terminal's settings from setup_.Begin and runs the dialog modally, or through runner. OKClick
 * passes the values to setup_.Accept. Clicks on the line-setting groups reach setup_ at once, and
 * device watcher changes relabel the ports.
 */
#include "terminal/ui/portinasetus.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "serial/devicewatcher.h"
#include "serial/ui/serialdevicesdlg.h"
#include "terminal/ui/scriptcolour.h"

namespace kelmor::terminal {

QButtonGroup* Tportinasetus::AddGroup(QWidget* parent, const QString& title,
                                      const QStringList& items, int columns, const QString& hint) {
    // The box and the group both take the title as object name, which ClickRadio matches. Buttons
    // fill column by column: rows = ceil(items / columns), and item i goes to row i % rows, column
    // i / rows. So 16 ports in 2 columns give 8 rows, with COM 10 (i = 9) at row 1, column 1.
    // parent must already have a layout, and the returned group belongs to the box.
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(title);
    SetHint(box, hint);
    auto* grid = new QGridLayout(box);
    auto* group = new QButtonGroup(box);
    group->setObjectName(title);
    int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i], box);
        SetHint(radio, hint);
        group->addButton(radio, i);
        grid->addWidget(radio, i % rows, i / rows);
    }
    parent->layout()->addWidget(box);
    return group;
}

Tportinasetus::Tportinasetus(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Serial port setup");
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    auto* outer = new QVBoxLayout(this);
    auto* columns = new QWidget(this);
    auto* row = new QHBoxLayout(columns);
    row->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(columns);

    auto* c1 = new QWidget(columns);
    // Each column gets its layout here because AddGroup adds its box through parent->layout().
    c1->setLayout(new QVBoxLayout);
    auto* c2 = new QWidget(columns);
    c2->setLayout(new QVBoxLayout);
    auto* c3 = new QWidget(columns);
    c3->setLayout(new QVBoxLayout);
    for (QWidget* c : {c1, c2, c3}) {
        c->layout()->setContentsMargins(0, 0, 0, 0);
        row->addWidget(c, 0, Qt::AlignTop);
    }
    QStringList ports;
    // COM 1 to COM 16 get ids 0 to 15, so serialPort holds the zero-based index.
    for (int i = 1; i <= 16; ++i) ports << QString("COM %1").arg(i);
    port_ = AddGroup(c1, "Port number", ports, 2, "Port|Select serial port which to use.");
    // Beside each COM number, the device it stands for and its state (kept current).
    if (auto* grid = qobject_cast<QGridLayout*>(port_->button(0)->parentWidget()->layout())) {
        for (int i = 0; i < 16; ++i) {
            QAbstractButton* radio = port_->button(i);
            grid->removeWidget(radio);
            auto* device = new QLabel(radio->parentWidget());
            device->setObjectName(QString("PortDevice%1").arg(i + 1));
            device->setBuddy(radio);
            portDevices_.push_back(device);
            grid->addWidget(radio, i % 8, (i / 8) * 2);
            grid->addWidget(device, i % 8, (i / 8) * 2 + 1);
        }
    }
    // The labels are refreshed whenever the system device watcher reports a change, also while the
    // dialog is open.
    connect(&serial::SystemDeviceWatcher(), &serial::SerialDeviceWatcher::Changed, this,
            [this] { LabelPorts(); });
    baud_ = AddGroup(
        c2, "Baud rate",
        {"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}, 1,
        "Baudrate|Select baudrate.");
    handshake_ = AddGroup(c2, "Handshake", {"None", "Hardware", "Software", "Q5X/Q6X"}, 1,
                          "Handshake|Select handshake.");
    parity_ = AddGroup(c3, "Parity", {"None", "Odd", "Even", "Mark", "Space"}, 1,
                       "Parity|Select parity.");
    databits_ = AddGroup(c3, "Data bits", {"7", "8"}, 1, "Databits|Select databits.");
    stopbits_ = AddGroup(c3, "Stop bits", {"1", "2"}, 1, "Stopbits|Select stopbits.");
    view_ = AddGroup(c1, "View", {"ASCII", "HEX", "Mixed"}, 1, "View|Select view mode.");

    auto* misc = new QGroupBox("Miscellaneous", this);
    auto* grid = new QGridLayout(misc);
    mirror_ = new QCheckBox("Mirror", misc);
    SetHint(mirror_, "Mirror|Mirror send data to all other terminal windows.");
    echo_ = new QCheckBox("Local echo", misc);
    SetHint(echo_, "Local echo|Select if local echo is used terminal window.");
    crLf_ = new QCheckBox("CR->CR/LF", misc);
    SetHint(crLf_, "CR->CR/LF|Send converts CR character to CR/LF combination.");
    stamp_ = new QCheckBox("Time stamp", misc);
    SetHint(stamp_,
            "Add time stamp|Add time stamp to every incoming packet if interval is tricket.");
    interval_ = new QSpinBox(misc);
    // 0 is allowed; Values reads it as no packet interval.
    interval_->setRange(0, kMaxPacketInterval);
    SetHint(interval_,
            "Add linefeedm|Add linefeed after this time interval if no character is received.");
    scrollBack_ = new QSpinBox(misc);
    scrollBack_->setRange(kMinScrollBack, kMaxScrollBack);
    grid->addWidget(mirror_, 0, 0);
    grid->addWidget(echo_, 1, 0);
    grid->addWidget(crLf_, 2, 0);
    grid->addWidget(stamp_, 3, 0);
    // Labels are the spin edits' buddies: a screen reader names each edit by its label.
    auto* intervalLabel = new QLabel("Packet interval (s):", misc);
    intervalLabel->setBuddy(interval_);
    auto* scrollBackLabel = new QLabel("Scrollback buffer size (kB) :", misc);
    scrollBackLabel->setBuddy(scrollBack_);
    grid->addWidget(intervalLabel, 0, 1);
    grid->addWidget(interval_, 1, 1);
    grid->addWidget(scrollBackLabel, 2, 1);
    grid->addWidget(scrollBack_, 3, 1);
    outer->addWidget(misc);

    auto* buttons = new QHBoxLayout;
    auto* devices = new QPushButton("Serial devices...", this);
    devices->setObjectName("SerialDevices");
    SetHint(devices, "Serial devices|Which device each COM port stands for.");
    connect(devices, &QPushButton::clicked, this, [this] { serial::ShowSerialDevicesDialog(this); });
    buttons->addWidget(devices);
    buttons->addStretch();
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("OK");
    ok->setDefault(true);
    SetHint(ok, "OK|Accept these settings.");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("Cancel");
    SetHint(cancel, "Cancel|Cancel new port operation.");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    // OK goes through OKClick, so setup_ gets all the values before the dialog closes; Cancel only
    // rejects.
    connect(ok, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Line settings take effect on the port at once (Cancel keeps them).
    connect(baud_, &QButtonGroup::idClicked, this, [this](int i) { setup_.ClickBaudrate(i); });
    connect(databits_, &QButtonGroup::idClicked, this, [this](int i) { setup_.ClickDatabits(i); });
    connect(parity_, &QButtonGroup::idClicked, this, [this](int i) { setup_.ClickParity(i); });
    connect(stopbits_, &QButtonGroup::idClicked, this, [this](int i) { setup_.ClickStopbits(i); });
    connect(handshake_, &QButtonGroup::idClicked, this,
            [this](int i) { setup_.ClickHandshake(i); });

    // Default settings fill the controls before any ShowFor; an id with no button leaves its group
    // unchecked.
    SetValues(TerminalPortSettings{});
    LabelPorts();
    // Fixed to its content: the device texts beside the COM numbers change its width.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void Tportinasetus::ClickRadio(const QString& group, int index) {
    // The group is matched by its caption, and an index with no button does nothing. click() emits
    // idClicked, so a line setting reaches setup_ just as a user's click would.
    for (QButtonGroup* g : {port_, baud_, handshake_, parity_, databits_, stopbits_, view_}) {
        if (g->objectName() == group && g->button(index)) g->button(index)->click();
    }
}

TerminalPortSettings Tportinasetus::Values() const {
    TerminalPortSettings s;
    // checkedId is -1 for a group with no checked button.
    s.serialPort = port_->checkedId();
    s.baudrate = baud_->checkedId();
    s.handshake = handshake_->checkedId();
    s.parity = parity_->checkedId();
    s.databits = databits_->checkedId();
    s.stopbits = stopbits_->checkedId();
    s.viewType = view_->checkedId();
    s.mirror = mirror_->isChecked();
    s.localEcho = echo_->isChecked();
    s.crLf = crLf_->isChecked();
    s.timeStamp = stamp_->isChecked();
    s.packetInterval = interval_->value();
    // Derived: a packet interval of 0 means no interval, and any other value turns crInterval on.
    s.crInterval = s.packetInterval != 0;
    s.scrollBack = scrollBack_->value();
    return s;
}

void Tportinasetus::SetValues(const TerminalPortSettings& s) {
    // An index with no button, such as -1, leaves the group as it is, so the earlier check stays.
    auto check = [](QButtonGroup* g, int i) {
        if (QAbstractButton* b = g->button(i)) b->setChecked(true);
    };
    check(port_, s.serialPort);
    check(baud_, s.baudrate);
    check(handshake_, s.handshake);
    check(parity_, s.parity);
    check(databits_, s.databits);
    check(stopbits_, s.stopbits);
    check(view_, s.viewType);
    mirror_->setChecked(s.mirror);
    echo_->setChecked(s.localEcho);
    crLf_->setChecked(s.crLf);
    stamp_->setChecked(s.timeStamp);
    interval_->setValue(s.packetInterval);
    scrollBack_->setValue(s.scrollBack);
}

QString Tportinasetus::PortDeviceText(int n) const {
    // n counts from 1; outside 1 to the label count, or when no labels were made, the text is
    // empty.
    return n >= 1 && n <= static_cast<int>(portDevices_.size())
               ? portDevices_[static_cast<size_t>(n - 1)]->text()
               : QString();
}

void Tportinasetus::LabelPorts() {
    for (size_t i = 0; i < portDevices_.size(); ++i)
        portDevices_[i]->setText(serial::ComDeviceText(static_cast<int>(i) + 1));
}

int Tportinasetus::ShowFor(TerminalCore& terminal, bool newTerminal) {
    // The rescan comes first so the labels show the devices as they are now.
    serial::SystemDeviceWatcher().Rescan();
    LabelPorts();
    // Begin binds setup_ to the terminal and returns the settings that fill the controls.
    SetValues(setup_.Begin(terminal, newTerminal));
    if (runner) {
        int r = runner(*this);
        // setResult keeps result() in line with what runner returned, as exec() would.
        setResult(r);
        return r;
    }
    return exec();
}

void Tportinasetus::OKClick() {
    // Accept runs before accept(), so the settings are taken before exec or ShowFor returns.
    setup_.Accept(Values());
    accept();
}

}  // namespace kelmor::terminal
