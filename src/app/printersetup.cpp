/*
 * Builds a modal dialog for choosing a printer, a paper size and an orientation, and writes those
 * choices into a QPrinter when OK is pressed. PrinterCatalogue holds four std::function hooks.
 * System() wires them to QPrinterInfo, and the dialog reaches printers only through these hooks,
 * skipping any hook that is empty. The constructor fills the printer list and picks the starting
 * printer, then FillPapers fills the paper list. FillPapers runs again whenever the printer
 * selection changes and keeps the previous size where it can. OKClick copies the selections into
 * the printer and accepts; Cancel leaves the printer untouched.
 */
#include "app/printersetup.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kelmor::shell {

namespace {
// The sizes offered when the printer does not tell its own (no printer, or printing to a file).
QList<QPageSize> StandardSizes() {
    // The sizes appear in the combo box in this order, so A4 is first and is selected when nothing
    // else matches.
    QList<QPageSize> sizes;
    for (QPageSize::PageSizeId id : {QPageSize::A4, QPageSize::A3, QPageSize::A5, QPageSize::B5,
                                     QPageSize::Letter, QPageSize::Legal, QPageSize::Executive})
        sizes.push_back(QPageSize(id));
    return sizes;
}
}  // namespace

// Each hook queries QPrinterInfo at the moment it is called, so the lists reflect the printers
// present when the dialog asks, not when System() ran.
PrinterCatalogue PrinterCatalogue::System() {
    PrinterCatalogue c;
    c.printers = [] { return QPrinterInfo::availablePrinterNames(); };
    c.pageSizes = [](const QString& name) {
        return QPrinterInfo::printerInfo(name).supportedPageSizes();
    };
    c.defaultPrinter = [] { return QPrinterInfo::defaultPrinterName(); };
    // Only the name is set here; paper size and orientation are applied afterwards in OKClick.
    c.select = [](QPrinter& printer, const QString& name) { printer.setPrinterName(name); };
    return c;
}

// The printer is held by reference and written in OKClick, so it must outlive the dialog.
TPrinterSetupDlg::TPrinterSetupDlg(QPrinter& printer, PrinterCatalogue catalogue,
                                   const QString& chosenBefore, QWidget* parent)
    : QDialog(parent), printer_(printer), catalogue_(std::move(catalogue)) {
    setObjectName("PrinterSetupDialog");
    setWindowTitle("Printer setup");
    auto* layout = new QVBoxLayout(this);

    auto* printerGroup = new QGroupBox("Printer", this);
    auto* printerForm = new QFormLayout(printerGroup);
    printers_ = new QComboBox(printerGroup);
    printers_->setObjectName("PrinterName");
    printers_->setAccessibleName("Name:");
    // QFormLayout makes the created label the buddy of the combo box, so the ampersand gives Alt+N
    // focus to it.
    printerForm->addRow("&Name:", printers_);
    layout->addWidget(printerGroup);

    auto* paperGroup = new QGroupBox("Paper", this);
    auto* paperForm = new QFormLayout(paperGroup);
    papers_ = new QComboBox(paperGroup);
    papers_->setObjectName("PaperSize");
    papers_->setAccessibleName("Size:");
    paperForm->addRow("Si&ze:", papers_);
    layout->addWidget(paperGroup);

    auto* orientationGroup = new QGroupBox("Orientation", this);
    auto* orientationRow = new QHBoxLayout(orientationGroup);
    orientation_ = new QButtonGroup(this);
    auto* portrait = new QRadioButton("P&ortrait", orientationGroup);
    auto* landscape = new QRadioButton("&Landscape", orientationGroup);
    // The button ids are the QPageLayout::Orientation values, so checkedId() and button() work
    // directly with those enum values.
    orientation_->addButton(portrait, QPageLayout::Portrait);
    orientation_->addButton(landscape, QPageLayout::Landscape);
    orientationRow->addWidget(portrait);
    orientationRow->addWidget(landscape);
    layout->addWidget(orientationGroup);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // OK goes through OKClick, which writes the printer before accept(); Cancel rejects without
    // touching it.
    connect(buttons, &QDialogButtonBox::accepted, this, &TPrinterSetupDlg::OKClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The printer chosen before, else the one the printer prints on, else the system's
    // default, else the first one.
    const QStringList names = catalogue_.printers ? catalogue_.printers() : QStringList();
    printers_->addItems(names);
    // Example: names {"A","B"}, chosenBefore "C" (not offered), printer name "B" gives "B". If no
    // candidate matches, findText returns -1 and the combo keeps index 0, which addItems selected
    // on the empty box.
    QString current = chosenBefore;
    if (!names.contains(current)) current = printer_.printerName();
    if (!names.contains(current) && catalogue_.defaultPrinter)
        current = catalogue_.defaultPrinter();
    if (int i = printers_->findText(current); i >= 0) printers_->setCurrentIndex(i);
    // With no printers the box is disabled and its index is -1; FillPapers and OKClick both read
    // -1 as "no printer".
    printers_->setEnabled(!names.isEmpty());
    if (names.isEmpty()) printers_->setPlaceholderText("No printer installed");

    // This runs after the printer index is set, so the sizes come from the starting printer, and
    // the printer's present page size is kept selected.
    FillPapers(printer_.pageLayout().pageSize());
    // This is connected only after the first fill, so the setCurrentIndex above does not refill.
    // The paper selected now is passed on so that it survives a printer change when the new
    // printer offers an equivalent size.
    connect(printers_, &QComboBox::currentIndexChanged, this,
            [this] { FillPapers(papers_->currentData().value<QPageSize>()); });
    // Any orientation other than Landscape is shown as Portrait.
    SetLandscape(printer_.pageLayout().orientation() == QPageLayout::Landscape);
}

// Empties and refills the paper box. If several sizes are equivalent to keep, the last one wins.
// If none is, the first added item stays selected.
void TPrinterSetupDlg::FillPapers(const QPageSize& keep) {
    QList<QPageSize> sizes;
    if (printers_->currentIndex() >= 0 && catalogue_.pageSizes)
        sizes = catalogue_.pageSizes(printers_->currentText());
    // An empty reply, including one from a printer that reports no sizes, falls back to the
    // standard list.
    if (sizes.isEmpty()) sizes = StandardSizes();
    // Only printers_ is connected, so the index changes of papers_ during clear and refill trigger
    // nothing.
    papers_->clear();
    for (const QPageSize& size : sizes) {
        papers_->addItem(size.name(), QVariant::fromValue(size));
        // isEquivalentTo compares dimensions rather than names, so a printer's own A4 entry
        // matches a standard A4.
        if (size.isEquivalentTo(keep)) papers_->setCurrentIndex(papers_->count() - 1);
    }
}

void TPrinterSetupDlg::SetLandscape(bool landscape) {
    // Both ids were registered in the constructor, so button() finds a button for either value.
    orientation_->button(landscape ? QPageLayout::Landscape : QPageLayout::Portrait)
        ->setChecked(true);
}

void TPrinterSetupDlg::OKClick() {
    if (printers_->currentIndex() >= 0) {
        chosen_ = printers_->currentText();
        // select is called only when the name changes, and before the paper and orientation are
        // set, so those are applied to the newly selected printer.
        if (chosen_ != printer_.printerName() && catalogue_.select)
            catalogue_.select(printer_, chosen_);
    }
    // The paper box is always filled with at least the standard sizes, so this holds whenever the
    // dialog was built normally.
    if (papers_->currentIndex() >= 0)
        printer_.setPageSize(papers_->currentData().value<QPageSize>());
    // A checkedId of -1 (nothing checked) is treated as Portrait.
    printer_.setPageOrientation(orientation_->checkedId() == QPageLayout::Landscape
                                    ? QPageLayout::Landscape
                                    : QPageLayout::Portrait);
    // ChosenPrinter stays empty when no printer was selectable.
    accept();
}

}  // namespace kelmor::shell
