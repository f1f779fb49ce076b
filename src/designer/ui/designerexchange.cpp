/*
 * Connects the modem exchange engine to the designer window: it owns the serial port, three
 * precise single-shot timers and the properties and security-level dialogs, and carries the
 * engine's port, timer and status requests to them. Received bytes and timer expiries flow from
 * the port callback and the timers into the engine, which calls back to open, mark or hide the
 * form and to report its end. The form is tied to its node by NodeId and looked up in the current
 * network on each use, so a deleted or replaced node is dropped rather than touched. A
 * HoldingPrompter wraps every box so input arriving while one is open waits until it closes.
 */
#include "designer/ui/designerexchange.h"

#include "designer/ui/piirtopohja.h"
#include "modemcfg/propertiesform.h"
#include "platform/programdir.h"

namespace kelmor::designer::ui {

namespace {

using modemcfg::ExchangeTimer;
using modemcfg::StatusMode;

// The transmit buffer before any definition is known; ReserveTransmit grows it per exchange.
constexpr int kTransmitBuffer = 4096;

}  // namespace

// Brackets the blocking inner Ask with BoxOpened and BoxClosed on the held engine; with no engine
// held the prompt is only forwarded.
platform::Answer HoldingPrompter::Ask(const platform::Prompt& prompt) {
    if (exchange_) exchange_->BoxOpened();
    const platform::Answer answer = inner_.Ask(prompt);
    if (exchange_) {
        exchange_->BoxClosed();
        // What came while the box was open is handled from the event loop, once the code that
        // showed the box has finished with its widgets.
        if (exchange_->InputHeld()) {
            // The engine pointer is copied into the lambda and guard_ is the context object, so
            // the queued call is dropped if the prompter is destroyed before the event loop
            // reaches it.
            QTimer::singleShot(0, &guard_, [exchange = exchange_] { exchange->HandleHeld(); });
        }
    }
    return answer;
}

DesignerExchange::DesignerExchange(Tpiirtopohja& window)
    : ExchangeHooks(window),
      target_(window.Net()),
      prompter_(window.Prompter()),
      exchange_(*this, target_, prompter_) {
    // The prompter is built before the engine, so it can only be pointed at the engine here; a box
    // shown before this line holds nothing.
    prompter_.Hold(&exchange_);
    port_.SetBaudrate(serial::br__9600);
    port_.SetRX_puskurin_koko(2048);
    port_.SetRX_notify(2048);
    port_.SetTX_puskurin_koko(kTransmitBuffer);
    port_.SetDTRmode(serial::dtrENABLE);
    port_.Setvaliaika(50);
    port_.Settaustaajo(true);
    port_.SetPrompter(&prompter_);
    // Called by the port when characters arrive; a count of zero or less is ignored, so the engine
    // only ever sees non-empty input.
    port_.tulleet_merkit = [this](serial::TCommPort* p) {
        if (p->ReceivedCount() <= 0) return;
        exchange_.OnReceived(p->TakeReceived());
    };
    // A timer's index in timers_ is its ExchangeTimer value; the index is captured so each timer
    // reports as itself.
    for (size_t i = 0; i < timers_.size(); ++i) {
        timers_[i].setSingleShot(true);
        // The time-outs are the modem's: a coarse timer would fire up to 5 % late.
        timers_[i].setTimerType(Qt::PreciseTimer);
        connect(&timers_[i], &QTimer::timeout, this,
                [this, i] { exchange_.OnTimer(static_cast<ExchangeTimer>(i)); });
    }
    // After a final status line the status buttons come back one second later, unless a new
    // exchange begins within that second and stops this timer.
    reenable_.setSingleShot(true);
    reenable_.setInterval(1000);
    connect(&reenable_, &QTimer::timeout, this,
            [this] { window_.Shell().Status().SetStatusButtons({}, true); });
    exchange_.SetPortNumber(window.PortNumber());

    form_ = std::make_unique<modemcfg::ui::Tominaisuus>(*this, prompter_, &window);
    if (window.Shell().FactoryMode()) {
        security_ = std::make_unique<modemcfg::ui::Tsuoja>(true, prompter_, &window);
        security_->levelChanged = [this](int level) {
            // The level is kept as one digit character: level 3 becomes '3', and level 9 gives the
            // '9' that SecurityLevelNine tests.
            level_ = static_cast<char>('0' + level);
            exchange_.SetSecurityLevel(level_);
        };
        security_->accepted = [this] {
            // The form shows the new level's editors.
            if (TKuvio* node = LiveFormNode(); node && form_->isVisible() && !form_->Converting())
                OpenForm(*node);
        };
    }
}

DesignerExchange::~DesignerExchange() {
    // The engine is aborted before the timers stop and the port callback is cleared, so no expiry
    // or input reaches it during destruction; the port is closed last.
    exchange_.Abort();
    for (QTimer& t : timers_) t.stop();
    port_.tulleet_merkit = nullptr;
    port_.SetOpen(false);
}

// --- the form ---

modemcfg::ui::FormNode DesignerExchange::Snapshot(const TKuvio& node) const {
    // The form gets a copy of the node's fields, so editing in the form leaves the node unchanged
    // until FormAccepted writes a result back.
    modemcfg::ui::FormNode n;
    n.name = node.name;
    n.addresses = node.addresses;
    n.noAddress = node.noAddress;
    n.isMulti = node.isMulti;
    n.isMaster = node.isMaster;
    n.systemAddress = node.systemAddress;
    n.typeFileName = node.DefinitionFileName();
    n.typeVersion = node.typeVersion;
    n.parameters = node.parameters;
    n.isNew = node.isNew;
    return n;
}

modemcfg::ui::FormContext DesignerExchange::Context(const TKuvio& node) const {
    modemcfg::ui::FormContext c;
    // The form is placed at the main window's top-left frame corner and kept no taller than the
    // designer window; its folder follows the node's definition file.
    c.folder = platform::DefinitionFolderFor(node.DefinitionFileName());
    c.securityLevel = level_;
    c.singleView = window_.SingleMode();
    c.factoryMode = window_.Shell().FactoryMode();
    c.virtualRouting = window_.Net().properties.IsVirtualRouting();
    c.designerCaption = window_.windowTitle().toStdString();
    c.maxHeight = window_.height();
    const QRect main = window_.window()->frameGeometry();
    c.placeOnMain = true;
    c.mainLeft = main.left();
    c.mainTop = main.top();
    return c;
}

void DesignerExchange::OpenForm(TKuvio& node, const std::string& convertType) {
    // The id is recorded before Open so host callbacks made while the form opens already find this
    // node.
    formNodeId_ = node.Id();
    form_->Open(Snapshot(node), Context(node), convertType);
}

void DesignerExchange::OpenProperties(TKuvio& node) { OpenForm(node); }

void DesignerExchange::ConvertType(TKuvio& node, const std::string& targetType) {
    if (RefuseWhileRunning()) return;
    OpenForm(node, targetType);
}

bool DesignerExchange::ConversionMode() const { return form_->isVisible() && form_->Converting(); }

void DesignerExchange::ActiveNodeChanged(TKuvio* node) {
    TKuvio* shown = LiveFormNode();
    // A visible form whose node has gone is detached even when the new active node is null.
    if (!shown && form_->isVisible()) form_->Detach();  // its node is gone
    // The form follows the active node only while visible and not converting; a conversion stays
    // on its node.
    if (!node || !form_->isVisible() || form_->Converting() || node == shown) return;
    OpenForm(*node);
}

void DesignerExchange::Forget(const TKuvio* node) {
    // An exchange never outlives the node it works on.
    if (exchange_.Running() && (!node || node == target_.Node())) exchange_.Abort();
    // The form is detached only for null or for the node it shows.
    if (node && (!formNodeId_ || node->Id() != *formNodeId_)) return;
    formNodeId_.reset();
    form_->Detach();
}

void DesignerExchange::NodeReloaded(TKuvio& node) {
    if (LiveFormNode() != &node || !form_->isVisible()) return;
    // An OK on the old values would write them back over the loaded ones.
    if (form_->Converting()) {
        // Forget detaches the converting form; a plain form is reopened from a fresh snapshot of
        // the loaded values.
        Forget(&node);
    } else {
        OpenForm(node);
    }
}

TKuvio* DesignerExchange::LiveFormNode() {
    // Looked up by identity: a node deleted while the form stood for it, or the node of a network
    // since replaced (whose memory a new node may now occupy), is not found.
    TKuvio* node = FormNode();
    // A stale id is cleared so later calls skip the lookup.
    if (!node) formNodeId_.reset();
    return node;
}

void DesignerExchange::FormAccepted(const modemcfg::ui::FormResult& r) {
    TKuvio* node = LiveFormNode();
    if (!node) return;
    Network& net = window_.Net();
    node->name = r.name;
    node->noAddress = r.noAddress;
    if (r.isMulti) {
        // For a multi node PutAddressAt is called with index -1, then with each address at 0, 1,
        // …; a single node takes only the first address, and an empty list leaves it unchanged.
        node->PutAddressAt(-1, "");
        for (size_t i = 0; i < r.addresses.size(); ++i)
            node->PutAddressAt(static_cast<int>(i), r.addresses[i]);
    } else if (!r.addresses.empty()) {
        node->SetAddress(r.addresses[0]);
    }
    node->systemAddress = r.systemAddress;
    // With clearList the old parameters are cleared before the entries go in; otherwise they are
    // rewound and the entries put over them.
    if (r.clearList) {
        node->ClearParameters();
    } else {
        node->RewindParameters();
    }
    // A new type file renames the type and reloads its type info before the parameters are put.
    if (r.newTypeFileName) {
        node->typeName = modemcfg::TypeNameOf(*r.newTypeFileName);
        net.LoadTypeInfo(*node);
    }
    for (const modemcfg::ModemParam& p : r.entries)
        node->PutParameter(p.type, p.level, true, p.shown, p.value);
    // Only results not produced by an exchange count as edits: they clear isNew, mark the network
    // modified, dirty the routes when an address changed and refresh the property table.
    if (!r.fromExchange) {
        node->isNew = false;
        net.modified = true;
        if (r.addressChanged) net.routesDirty = true;
        window_.Printing().RefreshPropertyTable();
    }
    window_.FullRedraw();
}

void DesignerExchange::FormHidden() { formNodeId_.reset(); }

void DesignerExchange::ReceiveRequested() {
    if (TKuvio* node = LiveFormNode()) ReceiveValues(*node);
}

void DesignerExchange::TransmitRequested() {
    if (TKuvio* node = LiveFormNode()) TransmitValues(*node);
}

// --- commands ---

void DesignerExchange::Start(TKuvio& node, bool transmit) {
    // A second start while one runs only shows a message and re-enables the form's Cancel.
    if (exchange_.Running()) {
        prompter_.Message(modemcfg::kExchangeRunningText);
        form_->EnableCancel();
        return;
    }
    // The exchange fixes the active node as its own when it begins.
    window_.Net().activeNode = &node;
    // Level and port are pushed on every start so changes since the last exchange apply; marked_
    // and lastResult_ are reset so ShowForm and LastResult concern only this exchange.
    exchange_.SetSecurityLevel(level_);
    exchange_.SetPortNumber(window_.PortNumber());
    marked_ = false;
    lastResult_.reset();
    const bool started = transmit ? exchange_.StartTransmit() : exchange_.StartReceive();
    if (!started) form_->EnableCancel();
    window_.UpdateMenus();
}

void DesignerExchange::ReceiveValues(TKuvio& node) { Start(node, false); }
void DesignerExchange::TransmitValues(TKuvio& node) { Start(node, true); }

void DesignerExchange::SelectPort(int number) {
    // The number is stored in the settings file before the engine gets it; the window has already
    // set its own portNumber_ and check mark.
    modemcfg::StorePortNumber(platform::SettingsPath(), number, prompter_);
    exchange_.SetPortNumber(number);
}

void DesignerExchange::SecurityLevel() {
    if (!security_) return;  // the menu item exists only in factory mode
    security_->show();
    security_->raise();
}

bool DesignerExchange::RefuseWhileRunning() {
    if (!exchange_.Running()) return false;
    prompter_.Message(kExchangeRunsText);
    return true;
}

bool DesignerExchange::CloseForms() {
    // A visible form on a live node marked isNew is accepted before the window closes, so its
    // values are kept; the close is never vetoed here.
    if (form_->isVisible() && LiveFormNode() && form_->Node() && form_->Node()->isNew) {
        form_->Accept();
    }
    return true;
}

void DesignerExchange::Closing() {
    // Aborts unconditionally, then drops the form's node, hides the security dialog and closes the
    // port.
    exchange_.Abort();
    formNodeId_.reset();
    form_->Detach();
    if (security_) security_->hide();
    port_.SetOpen(false);
}

// --- the engine's host ---

void DesignerExchange::ApplySerialSettings(const modemcfg::SerialSettings& s) {
    // Only the settings present change the port; an absent optional keeps the port's current
    // value.
    if (s.baudRate) port_.SetBaudrate(serial::BaudRateOf(*s.baudRate));
    // The bit count is shifted down by four: 8 data bits give value 4, 5 data bits give 0.
    if (s.dataBits) port_.SetDatabits(static_cast<serial::TDataBits>(*s.dataBits - 4));
    if (s.parity) port_.Setpariteetti(serial::ParityOf(*s.parity));
    if (s.stopBits) {
        // Any stop-bit setting other than One or Two maps to one and a half.
        port_.SetStopbits(*s.stopBits == modemcfg::StopBitsSetting::One   ? serial::sbOne
                          : *s.stopBits == modemcfg::StopBitsSetting::Two ? serial::sbTwo
                                                                          : serial::sbOnePointFive);
    }
    // Lines and flow control are reset on every apply: DTR and RTS low, DTR enabled, RTS disabled,
    // no handshake.
    port_.SetDTRline(false);
    port_.SetDTRmode(serial::dtrENABLE);
    port_.SetKattely(serial::fcNone);
    port_.SetRTSline(false);
    port_.SetRTSmode(serial::rtsDISABLE);
}

void DesignerExchange::SetPortNumber(int number) {
    // Engine port numbers are 1-based, the port's 0-based: COM3 becomes 2.
    port_.SetPortin_nro(static_cast<serial::TPortnro>(number - 1));
}

void DesignerExchange::OpenPort() {
    port_.SetOpen(true);
    window_.UpdateMenus();
}

void DesignerExchange::ClosePort() {
    port_.SetOpen(false);
    window_.UpdateMenus();
}

void DesignerExchange::ReserveTransmit(size_t bytes) {
    // The buffer only grows: from 4096, a request of 6000 sets 6000 and a later 3000 leaves 6000.
    if (static_cast<int>(bytes) > port_.TX_puskurin_koko())
        port_.SetTX_puskurin_koko(static_cast<int>(bytes));
}

bool DesignerExchange::QueueBytes(const modemcfg::Bytes& frame) { return port_.QueueWrite(frame); }

void DesignerExchange::StatusLine(const std::string& line, StatusMode mode,
                                  const std::string& caption) {
    shell::StatusLog& status = window_.Shell().Status();
    status.ShowStatus();
    // A beginning exchange cancels a pending re-enable and disables the status buttons under its
    // caption; a final line starts the one-second re-enable, which clears the caption.
    if (mode == StatusMode::TransmitBegins || mode == StatusMode::ReceiveBegins) {
        reenable_.stop();
        status.SetStatusButtons(caption, false);
    }
    status.AddStatusLine(line);
    if (mode == StatusMode::Final) reenable_.start();
}

void DesignerExchange::StatusBytes(const modemcfg::Bytes& frame, bool sent) {
    window_.Shell().Status().AddStatusBytes(frame, sent);
}

void DesignerExchange::StartTimer(ExchangeTimer timer, int intervalMs) {
    timers_[static_cast<size_t>(timer)].start(intervalMs);
}

void DesignerExchange::StopTimer(ExchangeTimer timer) {
    timers_[static_cast<size_t>(timer)].stop();
}

void DesignerExchange::HideForm() { form_->hide(); }

void DesignerExchange::ShowForm() {
    TKuvio* node = target_.Node();
    if (!node) return;
    // When fields were marked for this node the form is shown as it stands so the marks stay;
    // otherwise it reopens from a fresh snapshot.
    if (marked_ && FormNode() == node) {
        form_->ShowAgain();  // the marks stay
        return;
    }
    OpenForm(*node);
}

void DesignerExchange::MarkField(int index, const modemcfg::Field& field) {
    TKuvio* node = target_.Node();
    if (!node) return;
    // The form is opened on the target first if it shows another node or none, then the field at
    // index is marked.
    if (FormNode() != node || !form_->HasNode()) OpenForm(*node);
    marked_ = true;
    form_->MarkField(index, field);
}

void DesignerExchange::EnableFormCancel() { form_->EnableCancel(); }

void DesignerExchange::ExchangeEnded(modemcfg::ExchangeResult result) {
    // The result stays readable through LastResult until the next Start resets it.
    lastResult_ = result;
    form_->EnableCancel();
    // Later, from the event loop: the engine is still on the stack.
    QTimer::singleShot(0, this, [this] {
        window_.UpdateMenus();
        window_.FullRedraw();
    });
}

}  // namespace kelmor::designer::ui
