#pragma once
// The printer setup dialog shared by every window: which printer, paper size and orientation.
// Printing itself still asks with the print dialog, starting from what was chosen here.
#include <QDialog>
#include <QPageSize>
#include <QStringList>
#include <functional>

class QButtonGroup;
class QComboBox;
class QPrinter;

namespace kelmor::shell {

// The printers this computer offers and the paper each takes (the print system by default;
// tests give their own).
struct PrinterCatalogue {
    std::function<QStringList()> printers;
    std::function<QList<QPageSize>(const QString& printer)> pageSizes;
    std::function<QString()> defaultPrinter;
    // Makes the printer print on the named one.
    std::function<void(QPrinter& printer, const QString& name)> select;
    static PrinterCatalogue System();
};

class TPrinterSetupDlg : public QDialog {
    Q_OBJECT
  public:
    // chosenBefore: the printer chosen the last time, proposed again while it is offered.
    TPrinterSetupDlg(QPrinter& printer, PrinterCatalogue catalogue, const QString& chosenBefore,
                     QWidget* parent = nullptr);

    QComboBox* PrinterBox() const { return printers_; }
    QComboBox* PaperBox() const { return papers_; }
    // Selects the orientation radio button (QPageLayout::Portrait / Landscape).
    void SetLandscape(bool landscape);
    // OK: the choices go to the printer.
    void OKClick();
    // The printer chosen with OK (empty when none is installed).
    QString ChosenPrinter() const { return chosen_; }

  private:
    void FillPapers(const QPageSize& keep);

    QPrinter& printer_;
    PrinterCatalogue catalogue_;
    QComboBox* printers_ = nullptr;
    QComboBox* papers_ = nullptr;
    QButtonGroup* orientation_ = nullptr;
    QString chosen_;
};

}  // namespace kelmor::shell
