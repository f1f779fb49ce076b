#include "designer/ui/printcommands.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <memory>

#include "designer/network.h"
#include "designer/nodelisting.h"
#include "designer/paint/printpages.h"
#include "designer/ui/arvotaulu.h"
#include "designer/ui/piirtopohja.h"
#include "modemcfg/listing.h"
#include "platform/ansi.h"
#include "platform/programdir.h"
#include "shell/shellservices.h"

namespace kelmor::designer::ui {

PrintCommands::PrintCommands(Tpiirtopohja& window) : PrintHooks(window) {
    askPrinter = [this](const PrintJob& job, QPagedPaintDevice*& device) {
        QPrinter& printer = window_.Shell().Printer();
        printer.setDocName(QString::fromStdString(platform::AnsiToUtf8(job.title)));
        printer.setPageOrientation(job.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        QPrintDialog dialog(&printer, &window_);
        if (dialog.exec() != QDialog::Accepted) return false;
        device = &printer;
        return true;
    };
}

PrintCommands::~PrintCommands() {
    if (table_) {
        // The table reads the network that goes with the designer.
        table_->disconnect();
        if (auto* sub = qobject_cast<QMdiSubWindow*>(table_->parentWidget())) {
            delete sub;
        } else {
            delete table_.data();
        }
    }
}

Tarvotaulu* PrintCommands::Table() const { return table_; }

NodeLister PrintCommands::Lister() {
    const Network& net = window_.Net();
    auto source = std::make_shared<NodeListingSource>(
        platform::DefinitionFolders(), window_.Exchange().SecurityLevelNine() ? '9' : '0',
        net.singleModemMode,
        modemcfg::FileNameFromCaption(platform::Utf8ToAnsi(window_.windowTitle().toStdString())));
    return [source](const TKuvio& node) { return (*source)(node); };
}

// The frame whose state the table changes: the designer's sub-window in the main window, or
// the designer itself when it stands alone.
QWidget* PrintCommands::DesignerFrame() const {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window_.parentWidget())) return sub;
    return &window_;
}

void PrintCommands::PropertyTable() {
    QWidget* frame = DesignerFrame();
    // The state to give back is the one before the table first opened: bringing the open table
    // forward again must not take the normal size it left the designer in for it.
    if (!table_) designerState_ = frame->windowState();
    frame->setWindowState(frame->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    if (table_) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(table_->parentWidget())) {
            sub->show();
            sub->raise();
            if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
        }
        table_->show();
        table_->raise();
        return;
    }
    auto* table = new Tarvotaulu(window_, Lister());
    table_ = table;
    QObject::connect(table, &Tarvotaulu::Closed, table, [this] { TableClosed(); });
    table->Build();
    auto* designerSub = qobject_cast<QMdiSubWindow*>(window_.parentWidget());
    if (QMdiArea* area = designerSub ? designerSub->mdiArea() : nullptr) {
        QMdiSubWindow* sub = area->addSubWindow(table);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        // Large enough for the table, as far as the main window has room.
        const int frame =
            sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
        const int title = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
        const QSize wanted = table->ContentSize() + QSize(2 * frame, title + frame);
        sub->resize(wanted.boundedTo(area->viewport()->size()));
        sub->show();
        area->setActiveSubWindow(sub);
    } else {
        table->resize(table->ContentSize().boundedTo(table->screen()->availableSize()));
        table->show();
    }
}

void PrintCommands::TableClosed() {
    table_ = nullptr;
    // Once the table's sub-window has gone: the main window's area activates another sub-window
    // as it closes, which would otherwise undo the state given back here.
    QPointer<QWidget> frame = DesignerFrame();
    const Qt::WindowStates state = designerState_;
    QTimer::singleShot(0, &window_, [frame, state] {
        if (frame) frame->setWindowState(state);
    });
}

void PrintCommands::RefreshPropertyTable() {
    if (!table_) return;
    // A new lister: the security level or the single-modem file may have changed.
    table_->SetLister(Lister());
    table_->Build();
}

void PrintCommands::PrintGraph() {
    const Network& net = window_.Net();
    QPagedPaintDevice* device = nullptr;
    if (!askPrinter || !askPrinter(GraphJob(net), device) || !device) return;
    paint::PrintGraphOn(*device, net);
}

void PrintCommands::PrintAllProperties() {
    const Network& net = window_.Net();
    if (net.nodes.empty()) return;  // nothing to print, and no question about it
    QPagedPaintDevice* device = nullptr;
    if (!askPrinter || !askPrinter(AllPropertiesJob(), device) || !device) return;
    paint::PrintAllPropertiesOn(*device, net, Lister());
}

void PrintCommands::PrintNodeProperties(TKuvio& node) {
    QPagedPaintDevice* device = nullptr;
    if (!askPrinter || !askPrinter(NodePropertiesJob(), device) || !device) return;
    paint::PrintNodePropertiesOn(*device, Lister()(node));
}

void PrintCommands::NodeRemoving(const TKuvio* node) {
    if (table_) table_->NodeRemoving(node);
}

void PrintCommands::Closing() {
    if (table_) table_->CloseWindow();
}

}  // namespace kelmor::designer::ui
