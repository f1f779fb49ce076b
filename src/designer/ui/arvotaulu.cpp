/*
 * Shows the property table window. Build turns the network into PropertyTab data through
 * BuildPropertyTable and gives each tab a read-only QTableWidget; row 0 and column 0 are painted
 * grey and kept in view by a FixedCells helper. tabs_ and the tab widget's pages are filled and
 * cleared together in the same order, so a tab index t addresses both. The menu commands read
 * their text from tabs_ and take only column widths and row heights from the grids. NodeRemoving
 * empties everything at once and defers a rebuild to the event loop through rebuildPending_, which
 * Build and closeEvent both clear. The save and print dialogs go through the replaceable
 * askSavePath and askPrinter.
 */
#include "designer/ui/arvotaulu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

#include "designer/network.h"
#include "designer/paint/printpages.h"
#include "designer/ui/designerhooks.h"
#include "designer/ui/piirtopohja.h"
#include "platform/ansi.h"
#include "platform/inifile.h"
#include "platform/programdir.h"
#include "shell/shellservices.h"

namespace kelmor::designer::ui {

namespace {

// Every cell, title and tab name passes through this conversion, because the network keeps its
// text ANSI-encoded and Qt needs it as UTF-8.
QString Text(const std::string& ansi) { return QString::fromStdString(platform::AnsiToUtf8(ansi)); }

// The grey of the fixed row and column.
const QColor kFixedColour(0xC0, 0xC0, 0xC0);

// Keeps row 0 and column 0 of a grid in view while the rest scrolls: three views of the same
// cells (the row, the column and their corner) stand over the grid's edges, share its selection
// and follow its scrolling and sizes.
class FixedCells : public QObject {
  public:
    // The helper is a child of the grid, so it and its three views are deleted with the grid. Each
    // two-way scroll connection below settles after one round, because a scroll bar emits
    // valueChanged only when its value actually changes.
    FixedCells(QTableWidget* grid, const std::function<void(int, int)>& doubleClicked)
        : QObject(grid), grid_(grid) {
        row_ = MakeView("FixedRow", doubleClicked);
        column_ = MakeView("FixedColumn", doubleClicked);
        corner_ = MakeView("FixedCorner", doubleClicked);
        // row_ keeps only row 0 and corner_ only cell (0,0).
        for (int r = 1; r < grid->rowCount(); ++r) {
            row_->setRowHidden(r, true);
            corner_->setRowHidden(r, true);
        }
        // column_ keeps only column 0.
        for (int c = 1; c < grid->columnCount(); ++c) {
            column_->setColumnHidden(c, true);
            corner_->setColumnHidden(c, true);
        }
        // Each strip follows the grid on one axis only, so the fixed row never leaves the top and
        // the fixed column never leaves the left.
        QObject::connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged,
                         row_->horizontalScrollBar(), &QScrollBar::setValue);
        QObject::connect(grid->verticalScrollBar(), &QScrollBar::valueChanged,
                         column_->verticalScrollBar(), &QScrollBar::setValue);
        // The views lay themselves out later than the grid: once their ranges are known they
        // take the grid's position again.
        QObject::connect(row_->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
            row_->horizontalScrollBar()->setValue(grid_->horizontalScrollBar()->value());
        });
        QObject::connect(column_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
            column_->verticalScrollBar()->setValue(grid_->verticalScrollBar()->value());
        });
        // A wheel turned over the fixed cells scrolls the grid.
        QObject::connect(row_->horizontalScrollBar(), &QScrollBar::valueChanged,
                         grid->horizontalScrollBar(), &QScrollBar::setValue);
        QObject::connect(column_->verticalScrollBar(), &QScrollBar::valueChanged,
                         grid->verticalScrollBar(), &QScrollBar::setValue);
        // A resize in the grid is copied into all three views so the fixed cells stay aligned with
        // the grid's cells. Place then runs because column 0's width and row 0's height set the
        // size of the strips.
        QObject::connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this,
                         [this](int column, int, int size) {
                             for (QTableView* v : {row_, column_, corner_})
                                 v->setColumnWidth(column, size);
                             Place();
                         });
        QObject::connect(grid->verticalHeader(), &QHeaderView::sectionResized, this,
                         [this](int row, int, int size) {
                             for (QTableView* v : {row_, column_, corner_})
                                 v->setRowHeight(row, size);
                             Place();
                         });
        // The viewport is kept so that eventFilter can recognise its events by pointer identity
        // alone.
        viewport_ = grid->viewport();
        grid->installEventFilter(this);
        viewport_->installEventFilter(this);  // resized after the grid itself
        Place();
    }

  protected:
    // The filter returns false, so the grid and the viewport still receive every event; it only
    // adds a re-placement on Resize and Show.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the events that place the views; none comes while the grid is being destroyed,
        // whose scroll area is then no longer there to ask.
        if ((watched == grid_ || watched == viewport_) &&
            (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            Place();
        return false;
    }

  private:
    // The view shares the grid's model and selection model, so a selection started on a fixed cell
    // shows on the grid and is what CopySelection reads. It takes no focus, so the keyboard stays
    // with the grid. Headers and scroll bars are hidden because Place positions the view and the
    // grid drives its scrolling. Sizes are copied only here; later changes arrive through
    // sectionResized.
    QTableView* MakeView(const char* name, const std::function<void(int, int)>& doubleClicked) {
        auto* view = new QTableView(grid_);
        view->setObjectName(name);
        view->setModel(grid_->model());
        view->setSelectionModel(grid_->selectionModel());
        view->setSelectionMode(grid_->selectionMode());
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setWordWrap(false);
        view->setFont(grid_->font());
        view->setFocusPolicy(Qt::NoFocus);
        view->horizontalHeader()->hide();
        view->verticalHeader()->hide();
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setHorizontalScrollMode(grid_->horizontalScrollMode());
        view->setVerticalScrollMode(grid_->verticalScrollMode());
        view->setFrameShape(QFrame::NoFrame);
        for (int c = 0; c < grid_->columnCount(); ++c)
            view->setColumnWidth(c, grid_->columnWidth(c));
        for (int r = 0; r < grid_->rowCount(); ++r) view->setRowHeight(r, grid_->rowHeight(r));
        // The model index carries the grid's own row and column, so a double click on a fixed cell
        // reaches the callback exactly as one on the grid would. An empty std::function is
        // skipped.
        QObject::connect(view, &QTableView::doubleClicked, grid_,
                         [doubleClicked](const QModelIndex& index) {
                             if (doubleClicked) doubleClicked(index.row(), index.column());
                         });
        view->show();
        return view;
    }

    // The strips are laid over the viewport's geometry, in the grid's coordinates, since the views
    // are the grid's children. Their sizes are capped by the visible area. Example: viewport
    // 400x300, column 0 120 wide and row 0 22 high give column_ 120x300, row_ 400x22 and corner_
    // 120x22. The corner is raised last, so it covers the spot where the row and the column
    // overlap.
    void Place() {
        const QRect area = grid_->viewport()->geometry();
        const int width = std::min(grid_->columnWidth(0), area.width());
        const int height = std::min(grid_->rowHeight(0), area.height());
        column_->setGeometry(area.left(), area.top(), width, area.height());
        row_->setGeometry(area.left(), area.top(), area.width(), height);
        corner_->setGeometry(area.left(), area.top(), width, height);
        column_->verticalScrollBar()->setValue(grid_->verticalScrollBar()->value());
        row_->horizontalScrollBar()->setValue(grid_->horizontalScrollBar()->value());
        column_->raise();
        row_->raise();
        corner_->raise();
    }

    QTableWidget* grid_;
    QObject* viewport_ = nullptr;
    QTableView* row_ = nullptr;
    QTableView* column_ = nullptr;
    QTableView* corner_ = nullptr;
};

}  // namespace

// Actions are found again later by object name through Action(). Close and Exit get no member
// command here and are connected separately below.
Tarvotaulu::Tarvotaulu(Tpiirtopohja& designer, NodeLister lister, QWidget* parent)
    : QWidget(parent), designer_(designer), lister_(std::move(lister)) {
    setObjectName("arvotaulu");
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(paint::PropertyTableFont());
    resize(700, 450);

    menuBar_ = new QMenuBar(this);
    QMenu* function = menuBar_->addMenu("&Function");
    function->setObjectName("Function1");
    function->setToolTipsVisible(true);
    AddAction(function, "PrintProTable1", "&Print pro table", "Print propertytable as is. ",
              &Tarvotaulu::PrintProTable);
    AddAction(function, "Closeprotable1", "&Close pro table", "Close propertytable.", nullptr);
    AddAction(function, "Saveastextfile1", "&Save as text file...",
              "Save grid to textfile for further use.", &Tarvotaulu::SaveAsTextFile);
    AddAction(function, "Exit1", "&Exit", "Exit Kelmor program.", nullptr);
    QMenu* edit = menuBar_->addMenu("&Edit");
    edit->setObjectName("Edit1");
    edit->setToolTipsVisible(true);
    AddAction(edit, "Copy1", "&Copy", "Copy selected area.", &Tarvotaulu::CopySelection)
        ->setShortcut(QKeySequence("Ctrl+C"));
    AddAction(edit, "Selectall1", "Select &all", "Select all cells (including gray cells).",
              &Tarvotaulu::SelectAll);
    connect(Action("Closeprotable1"), &QAction::triggered, this, &Tarvotaulu::CloseWindow);
    connect(Action("Exit1"), &QAction::triggered, this, [this] {
        // The program ends with its main window (the designer's top-level window).
        if (QWidget* main = designer_.window(); main && main != this) main->close();
    });

    // The tab widget stays hidden until Build has at least one tab to show.
    valilehdet_ = new QTabWidget(this);
    valilehdet_->setObjectName("valilehdet");
    valilehdet_->setAccessibleName("Modem types");
    valilehdet_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(menuBar_);
    layout->addWidget(valilehdet_);

    // An empty string means the dialog was cancelled or nothing was chosen, and SaveAsTextFile
    // then does nothing. The dialog starts in the program directory and appends .txt when the name
    // has no suffix.
    askSavePath = [this]() -> std::string {
        QFileDialog dialog(this, kSaveGridTitle, QString::fromStdString(platform::ProgramDir()),
                           "Text document (*.txt)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("txt");
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().first().toStdString();
    };
    // The dialog runs on the shell's shared printer, so the settings chosen in it stay on that
    // printer for later prints. On cancel it returns false and leaves device untouched.
    askPrinter = [this](QPagedPaintDevice*& device) {
        QPrinter& printer = designer_.Shell().Printer();
        printer.setDocName(Text(PropertyTableJob().title));
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted) return false;
        device = &printer;
        return true;
    };
}

Tarvotaulu::~Tarvotaulu() = default;

// The hint serves as both tooltip and status tip. With a null command the caller must connect
// triggered itself.
QAction* Tarvotaulu::AddAction(QMenu* menu, const char* name, const char* caption, const char* hint,
                               void (Tarvotaulu::*command)()) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setToolTip(hint);
    action->setStatusTip(hint);
    if (command) connect(action, &QAction::triggered, this, command);
    addAction(action);  // shortcuts work while the window has the focus
    return action;
}

// Searches the window's children by object name and gives null for an unknown name.
QAction* Tarvotaulu::Action(const char* name) const { return findChild<QAction*>(name); }

// Gives null for an index that has no page, since both QTabWidget::widget and qobject_cast then
// yield null.
QTableWidget* Tarvotaulu::Grid(int tab) const {
    return qobject_cast<QTableWidget*>(valilehdet_->widget(tab));
}

QTableWidget* Tarvotaulu::CurrentGrid() const {
    return qobject_cast<QTableWidget*>(valilehdet_->currentWidget());
}

// The tabs are emptied at once, because their cells and columns may still refer to the node. The
// rebuild is queued only once, however many removals arrive: deleting three nodes in one command
// calls this three times, and Build runs once after the command returns. The queued lambda checks
// the flag again, because closeEvent or a direct Build may have cleared it meanwhile.
void Tarvotaulu::NodeRemoving(const TKuvio* node) {
    (void)node;  // any removal changes the columns
    ClearTabs();
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (rebuildPending_) Build();
    });
}

// removeTab does not delete the page, so each grid is deleted here, taking its FixedCells and
// views with it. tabs_ is cleared with the pages so that indexes keep matching.
void Tarvotaulu::ClearTabs() {
    while (valilehdet_->count() > 0) {
        QWidget* page = valilehdet_->widget(0);
        valilehdet_->removeTab(0);
        delete page;
    }
    tabs_.clear();
}

// Clearing the flag first turns any queued rebuild into a no-op. With an empty network tabs_ stays
// empty, so copy, print and save have nothing to work on.
void Tarvotaulu::Build() {
    rebuildPending_ = false;
    const Network& net = designer_.Net();
    setWindowTitle(Text(PropertyTableCaption(net)));
    ClearTabs();
    if (net.nodes.empty()) {
        valilehdet_->hide();
        return;
    }
    tabs_ = BuildPropertyTable(net, lister_);
    const QFontMetrics fm(font());
    // cells is indexed [row][column]; row 0 and column 0 are the grey fixed cells.
    for (const PropertyTab& tab : tabs_) {
        auto* grid = new QTableWidget(tab.RowCount(), tab.ColumnCount());
        grid->setObjectName(Text(tab.typeName));
        grid->setAccessibleName(Text(tab.typeName));
        grid->setFont(font());
        grid->horizontalHeader()->hide();
        grid->verticalHeader()->hide();
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
        grid->setWordWrap(false);
        // All rows take the font height plus 6 pixels.
        const int rowHeight = fm.height() + 6;
        for (int r = 0; r < tab.RowCount(); ++r) {
            grid->setRowHeight(r, rowHeight);
            for (int c = 0; c < tab.ColumnCount(); ++c) {
                auto* item = new QTableWidgetItem(Text(tab.cells[r][c]));
                if (r == 0 || c == 0) item->setBackground(kFixedColour);
                grid->setItem(r, c, item);
            }
        }
        // A column is as wide as its widest text plus one padding character ("i" in column 0, a
        // space elsewhere) plus 8 pixels. Example: a widest cell of 60 px and a 3 px space give 71
        // px.
        for (int c = 0; c < tab.ColumnCount(); ++c) {
            int width = 0;
            for (int r = 0; r < tab.RowCount(); ++r) {
                const QString cell = Text(tab.cells[r][c]);
                width = std::max(width, c == 0 ? fm.horizontalAdvance(cell + "i")
                                               : fm.horizontalAdvance(cell + " "));
            }
            grid->setColumnWidth(c, width + 8);
        }
        connect(grid, &QTableWidget::cellDoubleClicked, this, &Tarvotaulu::CellDoubleClicked);
        valilehdet_->addTab(grid, Text(tab.typeName));
        // This must come after the sizes are set above, because MakeView copies each column width
        // and row height when it creates a view.
        new FixedCells(grid, [this](int row, int column) { CellDoubleClicked(row, column); });
    }
    valilehdet_->setCurrentIndex(0);
    valilehdet_->show();
}

// Each tab adds up its column widths and row heights, both frame edges and one scroll-bar extent;
// the largest tab wins. Example: columns summing to 500 with a 1 px frame and a 16 px bar give
// 518, and the result is 526 wide, never less than 300.
QSize Tarvotaulu::ContentSize() const {
    // The widest tab whole, with room for the scroll bars that a larger grid would need.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int width = 0, height = 0;
    for (int t = 0; t < valilehdet_->count(); ++t) {
        const QTableWidget* grid = Grid(t);
        int w = 0, h = 0;
        for (int c = 0; c < grid->columnCount(); ++c) w += grid->columnWidth(c);
        for (int r = 0; r < grid->rowCount(); ++r) h += grid->rowHeight(r);
        width = std::max(width, w + 2 * grid->frameWidth() + bar);
        height = std::max(height, h + 2 * grid->frameWidth() + bar);
    }
    const int tabBar = valilehdet_->tabBar()->sizeHint().height();
    return {std::max(width + 8, 300), height + tabBar + menuBar_->sizeHint().height() + 8};
}

// Only the column matters, since each column stands for one node. Nothing opens when NodeOfColumn
// finds no node for it.
void Tarvotaulu::CellDoubleClicked(int /*row*/, int column) {
    const int index = valilehdet_->currentIndex();
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
    if (TKuvio* node = NodeOfColumn(designer_.Net(), tabs_[index], column)) {
        designer_.Exchange().OpenProperties(*node);
    }
}

// Several selected ranges are merged into their bounding rectangle. Example: rows 1–2 of column 1
// together with cell (4,3) copy rows 1–4 of columns 1–3, including cells that were never selected.
// The text comes from tabs_, not from the grid items.
void Tarvotaulu::CopySelection() {
    QTableWidget* grid = CurrentGrid();
    const int index = valilehdet_->currentIndex();
    if (!grid || index < 0 || index >= static_cast<int>(tabs_.size())) return;
    const auto ranges = grid->selectedRanges();
    CellRange range;
    // A current row or column of -1 (no current cell) falls back to 0.
    if (ranges.isEmpty()) {
        // No selection: the cell with the focus, as a grid always has one selected.
        range = {std::max(grid->currentRow(), 0), std::max(grid->currentColumn(), 0),
                 std::max(grid->currentRow(), 0), std::max(grid->currentColumn(), 0)};
    } else {
        range = {ranges[0].topRow(), ranges[0].leftColumn(), ranges[0].bottomRow(),
                 ranges[0].rightColumn()};
        for (const auto& r : ranges) {
            range.top = std::min(range.top, r.topRow());
            range.left = std::min(range.left, r.leftColumn());
            range.bottom = std::max(range.bottom, r.bottomRow());
            range.right = std::max(range.right, r.rightColumn());
        }
    }
    QApplication::clipboard()->setText(Text(CopyCells(tabs_[index], range)));
}

// The grey cells are cells of the same grid, so they are selected too.
void Tarvotaulu::SelectAll() {
    if (QTableWidget* grid = CurrentGrid()) grid->selectAll();
}

// Without askSavePath, or with an empty answer, nothing is written.
void Tarvotaulu::SaveAsTextFile() {
    const std::string path = askSavePath ? askSavePath() : std::string();
    if (!path.empty()) SaveTo(path);
}

// Every tab is written, not just the current one. On failure the path is shown converted back to
// ANSI and the call returns false.
bool Tarvotaulu::SaveTo(const std::string& path) {
    if (platform::WriteFileAtomic(path, TableText(tabs_))) return true;
    designer_.Prompter().Message("Unable to write " + platform::Utf8ToAnsi(path));
    return false;
}

// Text comes from tabs_, while widths and heights come from the on-screen grid with the same
// index, so the print keeps any sizes the user changed.
std::vector<GridToPrint> Tarvotaulu::GridsToPrint() const {
    std::vector<GridToPrint> grids;
    for (size_t t = 0; t < tabs_.size(); ++t) {
        GridToPrint g{tabs_[t].typeName, tabs_[t].cells, {}, {}};
        QTableWidget* grid = Grid(static_cast<int>(t));
        for (int c = 0; c < tabs_[t].ColumnCount(); ++c)
            g.columnWidths.push_back(grid->columnWidth(c));
        for (int r = 0; r < tabs_[t].RowCount(); ++r) g.rowHeights.push_back(grid->rowHeight(r));
        grids.push_back(std::move(g));
    }
    return grids;
}

// A font sized in pixels gets a point size at 96 dpi (16 px becomes 12 pt, and never less than 1)
// so that it can be measured on the device. The scales are the printer-to-screen ratios of the
// width of "Wg" and of the line height, with each divisor at least 1.
bool Tarvotaulu::PrintOn(QPagedPaintDevice& device) {
    if (tabs_.empty()) return false;
    // Screen sizes become printer sizes by the ratio of "Wg" on each.
    QFont printerFont = font();
    if (font().pixelSize() > 0) {
        printerFont.setPointSize(std::max(1, int(std::lround(font().pixelSize() * 72.0 / 96.0))));
    }
    const QFontMetrics printer(printerFont, &device);
    const QFontMetrics screen(font());
    const double scaleX =
        double(printer.horizontalAdvance("Wg")) / std::max(1, screen.horizontalAdvance("Wg"));
    const double scaleY = double(printer.height()) / std::max(1, screen.height());
    const Network& net = designer_.Net();
    return paint::PrintPropertyTableOn(device, GridsToPrint(), scaleX, scaleY, !net.singleModemMode,
                                       net.properties.accepted.name, font());
}

// Nothing prints without tabs, without askPrinter, on a cancelled dialog or with a null device.
void Tarvotaulu::PrintProTable() {
    if (tabs_.empty()) return;
    QPagedPaintDevice* device = nullptr;
    if (askPrinter && askPrinter(device) && device) PrintOn(*device);
}

// Inside an MDI sub-window the sub-window is closed, so its frame goes too; otherwise only the
// widget closes.
void Tarvotaulu::CloseWindow() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        sub->close();
    } else {
        close();
    }
}

// Closed is emitted before the base handler accepts the close.
void Tarvotaulu::closeEvent(QCloseEvent* event) {
    // A closed table builds nothing more: the designer may be gone before it is deleted.
    rebuildPending_ = false;
    emit Closed();
    QWidget::closeEvent(event);
}

}  // namespace kelmor::designer::ui
