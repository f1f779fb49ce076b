/*
 * A dialog for a serial port's receive and transmit buffer lengths and poll delay. Serve binds it
 * to a port and loads that port's current values. OKClick checks the receive length, applies all
 * three values to the bound port and closes the dialog.
 */
#include "terminal/ui/rxtxsaat.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "platform/prompter.h"
#include "terminal/buffersettings.h"

namespace kelmor::terminal {

Tpuskuriensaato::Tpuskuriensaato(QWidget* parent) : QDialog(parent) {
    setObjectName("puskuriensaato");
    setWindowTitle("CommPort buffers");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* grid = new QGridLayout(this);
    // Each row has a caption label that is the spin box's buddy and its accessible name, a range
    // of 0 to max, and a unit label only when unit is non-empty.
    auto row = [this, grid](int r, const QString& caption, int max, const QString& unit) {
        auto* label = new QLabel(caption, this);
        auto* spin = new QSpinBox(this);
        spin->setRange(0, max);
        label->setBuddy(spin);
        spin->setAccessibleName(caption);
        grid->addWidget(label, r, 0);
        grid->addWidget(spin, r, 1);
        if (!unit.isEmpty()) grid->addWidget(new QLabel(unit, this), r, 2);
        return spin;
    };
    rx_ = row(0, "RX buffer length:", kMaxBufferLength, "bytes");
    tx_ = row(1, "TX buffer length:", kMaxBufferLength, "bytes");
    poll_ = row(2, "RS poll delay", 60000, "");
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 3, 0, 1, 3);
    connect(ok, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
}

void Tpuskuriensaato::Serve(serial::TCommPort* port) {
    port_ = port;
    // A null port only clears the binding; the controls keep their values.
    if (!port) return;
    const BufferSettings s = ReadBufferSettings(*port);
    rx_->setValue(s.rxLength);
    tx_->setValue(s.txLength);
    poll_->setValue(s.pollDelayMs);
}

void Tpuskuriensaato::OKClick() {
    // A receive length of 0 would leave the port reading nothing: refused, the dialog stays.
    if (rx_->value() < kMinRxBufferLength) {
        platform::DefaultPrompter().Message(kRxBufferTooSmall);
        rx_->setFocus();
        return;
    }
    // The terminal may have closed meanwhile: then there is nothing to change.
    if (port_) ApplyBufferSettings(*port_, {rx_->value(), tx_->value(), poll_->value()});
    // The controls are zeroed after applying; Serve loads them again from a port.
    rx_->setValue(0);
    tx_->setValue(0);
    accept();
}

void Tpuskuriensaato::CancelClick() { reject(); }

}  // namespace kelmor::terminal
