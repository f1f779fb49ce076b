// The property table window and the designer's print commands, driven offscreen: menus by
// their captions, keys, the clipboard, the saved file, and the printed PDF read back.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPrinter>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "designer/network.h"
#include "designer/propertytable.h"
#include "designer/ui/arvotaulu.h"
#include "designer/ui/piirtopohja.h"
#include "designer/ui/printcommands.h"
#include "designer/ui/prjominaisuus.h"
#include "fakeshellservices.h"
#include "modemcfg/definition.h"
#include "modemcfg/ui/tominaisuus.h"
#include "platform/inifile.h"
#include "platform/programdir.h"

namespace kelmor::designer::ui {
namespace {

// Every file a test writes or reads (definitions, saved text, PDFs) lives in the program folder,
// so the code under test and the checks find them at the same paths.
std::string Home(const std::string& name) { return platform::ProgramDir() + "/" + name; }

// Runs the command through popen and gathers its standard output in 4096-byte reads until fread
// returns 0. If popen fails, the result is an empty string, so a later find() check fails instead
// of the test crashing.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The -layout option keeps each printed line together, so a caption and its value come back as one
// line such as "Modem name: north". The "-" sends the text to standard output, where Shell
// collects it.
std::string PdfText(const std::string& path) { return Shell("pdftotext -layout '" + path + "' -"); }

// A definition with its integrity number, so that opening the form shows no message.
void InstallType(const std::string& name, const std::string& parameters) {
    // The definition is first written with the placeholder "Number=0" and CRLF line ends; the real
    // number can only be computed once the file exists.
    std::string text =
        "[Version]\r\nName=" + name +
        "\r\nVersion number=1\r\nKelmor ini=test\r\nNumber=0\r\n\r\n[Properties]\r\n" + parameters;
    ASSERT_TRUE(platform::WriteFileAtomic(Home(name + ".smf"), text));
    // ComputeIntegrity reads the file from disk by folder and name, which is why the first write
    // has to come before this call.
    const int number = modemcfg::ComputeIntegrity(platform::ProgramDir(), name + ".smf").computed;
    // The 8 is the length of "Number=0". For example, a computed value of 1234 turns that line
    // into "Number=1234".
    text.replace(text.find("Number=0"), 8, "Number=" + std::to_string(number));
    // The file is written a second time, now with the matching number in it.
    ASSERT_TRUE(platform::WriteFileAtomic(Home(name + ".smf"), text));
}

class PropertyTableWindow : public ::testing::Test {
  protected:
    // Removing the settings file keeps anything an earlier test stored there from carrying into
    // this one.
    void SetUp() override {
        std::filesystem::remove(platform::SettingsPath());
        // KL450 gets Channel (B01) and Station (S01), and KL160 gets Echo (M01). The tests below
        // check these captions in the grid, the clipboard and the PDFs.
        InstallType("KL450", "B01=Channel\r\nB01_v=3\r\nS01=Station\r\nS01_v=3\r\n");
        InstallType("KL160", "M01=Echo\r\nM01_v=3\r\n");
        // The false flag is the one the other fixture calls single, so this is the network
        // designer and not single-modem mode.
        window = std::make_unique<Tpiirtopohja>(shell, false);
        // The unique_ptr owns the window. With delete-on-close, closing it would free it a second
        // time.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->resize(900, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The event loop runs twice so that work queued by the first show, such as the project
        // properties dialog, has happened before the check below.
        QApplication::processEvents();
        QApplication::processEvents();
        // A new project shows its properties dialog on the first show. Cancelling it leaves the
        // designer idle for the test.
        if (auto* d = window->findChild<Tprj_ominaisuus*>(); d && d->isVisible()) {
            d->CancelBtnClick();
        }
        // Messages from start-up are cleared, so a test that counts prompts sees only its own.
        shell.prompter.Clear();
        // Printing() gives the base interface. The cast reaches PrintCommands, whose Table() and
        // askPrinter the tests need, and the assert stops the test if the type differs.
        printing = dynamic_cast<PrintCommands*>(&window->Printing());
        ASSERT_NE(printing, nullptr);
    }
    // Clearing modified first keeps close() from asking the save question, which would otherwise
    // consume a scripted answer or block.
    void TearDown() override {
        if (window) {
            window->Net().modified = false;
            window->close();
        }
    }
    // Puts a node straight into the network without the menus. It is drawn at (40*system,
    // 30*system), e.g. system 3 at (120, 90), and its address is "A" plus the number, e.g. "A3".
    TKuvio& Add(const std::string& name, const std::string& type, uint16_t system,
                const std::string& channel = "0") {
        TKuvio& n = window->Net().NewNode(Kind::Plain, type, 40 * system, 30 * system);
        n.isNew = false;
        n.name = name;
        n.systemAddress = system;
        n.SetAddress("A" + std::to_string(system));
        // Only KL450 nodes get parameters: Channel holds the given value and Station holds "St"
        // plus the name, e.g. "Stnorth". KL160 nodes keep none, which the table shows as <OFF>.
        if (type == "KL450") {
            n.PutParameter('B', '0', true, true, channel);
            n.PutParameter('S', '0', true, true, "St" + name);
        }
        return n;
    }
    // UpdateMenus runs first because the enabled state is set there. The asserts make a missing or
    // grey command fail the test, since triggering it would otherwise silently do nothing.
    void Trigger(const char* action) {
        window->UpdateMenus();
        QAction* a = window->Action(action);
        ASSERT_NE(a, nullptr) << action;
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
        QApplication::processEvents();
    }
    // Returns whatever table PrintCommands holds after the command, or null. Exposure is awaited
    // only when a table exists.
    Tarvotaulu* OpenTable() {
        Trigger("PropTable1");
        if (Tarvotaulu* table = printing->Table()) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(table));
            QApplication::processEvents();
        }
        return printing->Table();
    }
    // Every print goes to a PDF file instead of the print dialog.
    void PrintToPdf(const std::string& path) {
        // Each call makes a new PDF printer for the given path. The lambda reads pdf only when a
        // job asks, so the next print goes to the latest path.
        pdf = std::make_unique<QPrinter>(QPrinter::HighResolution);
        pdf->setOutputFormat(QPrinter::PdfFormat);
        pdf->setOutputFileName(QString::fromStdString(path));
        // Replaces the print dialog. Every job appends its title to jobs in call order, receives
        // the PDF device, and is accepted by returning true.
        printing->askPrinter = [this](const PrintJob& job, QPagedPaintDevice*& device) {
            jobs.push_back(job.title);
            device = pdf.get();
            return true;
        };
    }

    // This fake records the prompter's messages and answers and the tool-button locks that the
    // tests inspect.
    testing::FakeShellServices shell;
    std::unique_ptr<Tpiirtopohja> window;
    PrintCommands* printing = nullptr;
    std::unique_ptr<QPrinter> pdf;
    // Print job titles, in the order the jobs asked for a printer.
    std::vector<std::string> jobs;
};

// Reads one grid row as strings, from column 0 (the caption) to the last column. It relies on
// every cell having an item.
std::vector<std::string> Row(QTableWidget* grid, int row) {
    std::vector<std::string> cells;
    for (int c = 0; c < grid->columnCount(); ++c) {
        cells.push_back(grid->item(row, c)->text().toStdString());
    }
    return cells;
}

TEST_F(PropertyTableWindow, TabsPerTypeColumnsInNetworkOrderAndMenus) {
    // The types are added in the order KL450, KL160, KL450. The tabs follow the first appearance
    // of each type, and the columns follow node order.
    Add("north", "KL450", 1, "3");
    Add("echo", "KL160", 2);
    Add("south", "KL450", 3, "9");
    Tarvotaulu* table = OpenTable();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isVisible());
    EXPECT_EQ(table->windowTitle(), "Property table of all the modems");
    QTabWidget* tabs = table->TabControl();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "KL450");
    EXPECT_EQ(tabs->tabText(1), "KL160");
    QTableWidget* grid = table->Grid(0);
    EXPECT_EQ(Row(grid, 0), (std::vector<std::string>{"Modem name:", "north", "south"}));
    // System addresses 1 and 3 are shown as "0001" and "0003".
    EXPECT_EQ(Row(grid, 2), (std::vector<std::string>{"Modem address:", "0001", "0003"}));
    EXPECT_EQ(Row(grid, 3), (std::vector<std::string>{"Channel:", "3", "9"}));
    // The echo node has no parameter, so its Echo row in the KL160 tab reads <OFF>.
    EXPECT_EQ(Row(table->Grid(1), 3), (std::vector<std::string>{"Echo", "<OFF>"}));
    // Every column is wide enough for its widest cell.
    const QFontMetrics fm(grid->font());
    // Column 0 must be at least as wide as its longest caption.
    EXPECT_GE(grid->columnWidth(0), fm.horizontalAdvance("Modem address:"));

    // Each entry holds the action's object name, its caption with the & mnemonic, and its status
    // tip. The strings must match exactly, including the trailing space of the first hint.
    struct Item {
        const char* name;
        const char* caption;
        const char* hint;
    };
    for (const Item& i :
         {Item{"PrintProTable1", "&Print pro table", "Print propertytable as is. "},
          Item{"Closeprotable1", "&Close pro table", "Close propertytable."},
          Item{"Saveastextfile1", "&Save as text file...",
               "Save grid to textfile for further use."},
          Item{"Exit1", "&Exit", "Exit Kelmor program."},
          Item{"Copy1", "&Copy", "Copy selected area."},
          Item{"Selectall1", "Select &all", "Select all cells (including gray cells)."}}) {
        QAction* a = table->Action(i.name);
        ASSERT_NE(a, nullptr) << i.name;
        EXPECT_EQ(a->text(), i.caption);
        EXPECT_EQ(a->statusTip(), i.hint);
    }
    // The Ctrl+C shortcut is what makes the key press in the next test reach Copy1.
    EXPECT_EQ(table->Action("Copy1")->shortcut(), QKeySequence("Ctrl+C"));

    // The command again brings the same table forward.
    EXPECT_EQ(OpenTable(), table);
}

TEST_F(PropertyTableWindow, CopyOfASelectionAndSelectAllGoToTheClipboardAsCells) {
    Add("a", "KL450", 1, "5");
    Add("b", "KL450", 2, "6");
    Tarvotaulu* table = OpenTable();
    QTableWidget* grid = table->Grid(0);
    grid->setFocus();
    // A click on (3,1) and a shift-click on (4,2) select rows 3–4 and columns 1–2. That is the
    // channels 5 and 6 and the stations "Sta" and "Stb".
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(3, 1)).center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      grid->visualRect(grid->model()->index(4, 2)).center());
    // The keys go to the table window, and its Copy1 shortcut handles them.
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    // Cells are separated by tabs and rows end with CRLF. One more CRLF follows the last row of
    // the block.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "5\t6\r\nSta\tStb\r\n\r\n");

    // Select all also takes the grey name row and caption column, so the text starts with the
    // names row. The rfind(...,0)==0 check is a "starts with" test.
    table->Action("Selectall1")->trigger();
    table->Action("Copy1")->trigger();
    const std::string all = QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(all.rfind("Modem name:\ta\tb\r\n", 0), 0u) << all;
    EXPECT_NE(all.find("Station:\tSta\tStb\r\n\r\n"), std::string::npos) << all;
}

// askSavePath takes the place of the file dialog. Each tab is written under a "Modem type" heading
// line, with the same tab and CRLF layout.
TEST_F(PropertyTableWindow, SaveAsTextFileRoundTripsTheCells) {
    Add("a", "KL450", 1, "5");
    Add("e", "KL160", 2);
    Tarvotaulu* table = OpenTable();
    const std::string path = Home("grid.txt");
    table->askSavePath = [&] { return path; };
    table->Action("Saveastextfile1")->trigger();
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(text.rfind("Modem type KL450\r\nModem name:\ta\r\n", 0), 0u) << text;
    // ParseTableText reads the file back into one entry per tab. Every row must equal what the
    // grid shows, cell for cell.
    auto back = ParseTableText(text);
    ASSERT_EQ(back.size(), 2u);
    for (int t = 0; t < 2; ++t) {
        QTableWidget* grid = table->Grid(t);
        ASSERT_EQ(static_cast<int>(back[t].cells.size()), grid->rowCount());
        for (int r = 0; r < grid->rowCount(); ++r) EXPECT_EQ(back[t].cells[r], Row(grid, r));
    }
    // A cancelled dialog writes nothing.
    std::filesystem::remove(path);
    // An empty path counts as a cancelled dialog.
    table->askSavePath = [] { return std::string(); };
    table->Action("Saveastextfile1")->trigger();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(PropertyTableWindow, RefreshShowsNewValuesAndCloseGivesTheDesignerItsStateBack) {
    TKuvio& a = Add("a", "KL450", 1, "5");
    // The designer is maximised before the table opens, so the test can see opening take that
    // state away and closing give it back.
    window->showMaximized();
    QApplication::processEvents();
    Tarvotaulu* table = OpenTable();
    EXPECT_FALSE(window->isMaximized());
    // A change to the node alone does not reach the grid. RefreshPropertyTable rebuilds the cells
    // from the network.
    a.name = "renamed";
    window->Printing().RefreshPropertyTable();
    EXPECT_EQ(Row(table->Grid(0), 0)[1], "renamed");

    // The QPointer turns null once the table is deleted. sendPostedEvents with DeferredDelete runs
    // pending deleteLater deletions now, so the check can follow at once.
    QPointer<Tarvotaulu> watch = table;
    table->Action("Closeprotable1")->trigger();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(printing->Table(), nullptr);
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
}

TEST_F(PropertyTableWindow, DoubleClickOpensTheColumnsNodeAndAcceptingRefreshesTheTable) {
    Add("north", "KL450", 1, "3");
    Add("south", "KL450", 2, "4");
    Tarvotaulu* table = OpenTable();
    QTableWidget* grid = table->Grid(0);
    // The node form is a child of the designer, found by its type. Double-clicking the grid shows
    // it instead of creating it.
    auto* form = window->findChild<modemcfg::ui::Tominaisuus*>();
    ASSERT_NE(form, nullptr);

    // Press, release, double click, release: what a mouse sends the grid.
    auto doubleClick = [&](int row, int column) {
        QWidget* viewport = grid->viewport();
        const QPoint at = grid->visualRect(grid->model()->index(row, column)).center();
        // A plain click first and a release after the double click, so the grid gets the full
        // sequence that a double click sends.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &dbl);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QApplication::processEvents();
    };
    // Column 0 holds captions: nothing opens.
    doubleClick(1, 0);
    EXPECT_FALSE(form->isVisible());

    // Column 2 is the second node, "south".
    doubleClick(1, 2);
    ASSERT_TRUE(form->isVisible());
    ASSERT_TRUE(form->HasNode());
    EXPECT_EQ(form->Node()->name, "south");

    form->findChild<QLineEdit*>("nimi")->setText("west");
    // Accepting the form writes the new name to the node and refreshes the open table, which the
    // next check sees without calling RefreshPropertyTable.
    form->Accept();
    QApplication::processEvents();
    EXPECT_EQ(Row(printing->Table()->Grid(0), 0),
              (std::vector<std::string>{"Modem name:", "north", "west"}));
}

// In the main window: the table opens large enough for six modems, and closing it with its
// sub-window's close button gives the designer back its maximised state.
TEST_F(PropertyTableWindow, InTheMainWindowItShowsSixModemsAndTheCloseButtonRestoresTheDesigner) {
    // Six KL450 modems give seven grid columns: the captions and one column per modem.
    for (uint16_t i = 1; i <= 6; ++i) Add("modem" + std::to_string(i), "KL450", i, "5");
    QMdiArea area;
    area.resize(1200, 800);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    // The MDI area plays the main window. The designer goes into a maximised sub-window, and the
    // table then opens in a sub-window of its own.
    QMdiSubWindow* designer = area.addSubWindow(window.get());
    designer->showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(designer->isMaximized());

    Tarvotaulu* table = OpenTable();
    ASSERT_NE(table, nullptr);
    auto* sub = qobject_cast<QMdiSubWindow*>(table->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_FALSE(designer->isMaximized());
    QTableWidget* grid = table->Grid(0);
    ASSERT_EQ(grid->columnCount(), 7);
    // Both scroll maxima of 0 mean the whole grid fits. The window size is printed on failure.
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0) << table->width();
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), 0) << table->height();

    QPointer<Tarvotaulu> watch = table;
    sub->close();  // what the sub-window's close button does
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_TRUE(watch.isNull());
    // Width of at least 1000 in the 1200-wide area shows that the designer really fills the area
    // again, not just carries the flag.
    EXPECT_TRUE(designer->isMaximized());
    EXPECT_GE(designer->width(), 1000);
    // The area is destroyed at the end of the test and would take its sub-windows with it.
    // Detaching the window keeps the unique_ptr its only owner.
    window->setParent(nullptr);  // the fixture closes and deletes it
}

// Row 0 (names) and column 0 (captions) stay in view however far the grid scrolls.
TEST_F(PropertyTableWindow, TheGreyRowAndColumnStayInViewWhileTheGridScrolls) {
    // Thirty modems in a 400×160 window make both scroll bars appear. The asserts confirm this
    // before scrolling to both ends.
    for (uint16_t i = 1; i <= 30; ++i) Add("modem" + std::to_string(i), "KL450", i, "5");
    Tarvotaulu* table = OpenTable();
    table->resize(400, 160);
    QApplication::processEvents();
    QTableWidget* grid = table->Grid(0);
    ASSERT_GT(grid->horizontalScrollBar()->maximum(), 0);
    ASSERT_GT(grid->verticalScrollBar()->maximum(), 0);
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    QApplication::processEvents();
    // The cell a user sees at a point of the grid, whichever view draws it.
    auto cellAt = [grid](QPoint at) {
        QWidget* w = grid->childAt(at);
        while (w && !qobject_cast<QTableView*>(w)) w = w->parentWidget();
        auto* view = qobject_cast<QTableView*>(w);
        return view ? view->indexAt(view->viewport()->mapFrom(grid, at)) : QModelIndex();
    };
    const QRect view = grid->viewport()->geometry();
    // At the left edge, the captions; at the top edge, the names.
    const QModelIndex caption = cellAt(QPoint(view.left() + 3, view.bottom() - 3));
    const QModelIndex name = cellAt(QPoint(view.right() - 3, view.top() + 3));
    EXPECT_EQ(caption.column(), 0);
    EXPECT_EQ(caption.row(), grid->rowCount() - 1);
    EXPECT_EQ(name.row(), 0);
    EXPECT_EQ(name.column(), grid->columnCount() - 1);
    EXPECT_EQ(name.data().toString(), "modem30");
}

TEST_F(PropertyTableWindow, EmptyNetworkGivesAnEmptyTable) {
    Tarvotaulu* table = OpenTable();
    ASSERT_NE(table, nullptr);
    // With no modems there are no tabs and the tab widget stays hidden, but the window title is
    // set as usual.
    EXPECT_EQ(table->TabControl()->count(), 0);
    EXPECT_FALSE(table->TabControl()->isVisible());
    EXPECT_EQ(table->windowTitle(), "Property table of all the modems");
}

TEST_F(PropertyTableWindow, DesignerPrintCommandsWriteTheThreeDocuments) {
    // The project name appears in each document's heading and as the drawing job's title.
    window->Net().properties.accepted.name = "Harbour";
    TKuvio& a = Add("north", "KL450", 1, "3");
    Add("echo", "KL160", 2);

    const std::string graph = Home("graph.pdf");
    PrintToPdf(graph);
    Trigger("Drawing1");
    ASSERT_TRUE(std::filesystem::exists(graph));
    std::string text = PdfText(graph);
    EXPECT_NE(text.find("Project Harbour"), std::string::npos) << text;
    EXPECT_NE(text.find("north"), std::string::npos);
    // 842 x 595 points is A4 in landscape.
    EXPECT_NE(Shell("pdfinfo '" + graph + "'").find("842 x 595"), std::string::npos);

    const std::string all = Home("all.pdf");
    PrintToPdf(all);
    // Properties1 prints every modem. pdftotext shows each caption and its value on one line, e.g.
    // "Channel: 3".
    Trigger("Properties1");
    text = PdfText(all);
    for (const char* line : {"Project Harbour", "Modem name: north", "Channel: 3",
                             "Station: Stnorth", "Modem name: echo", "Echo <OFF>"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }

    const std::string one = Home("one.pdf");
    PrintToPdf(one);
    // Print2 prints only the active node, so the text has north and no "echo".
    window->Net().activeNode = &a;
    Trigger("Print2");
    text = PdfText(one);
    EXPECT_NE(text.find("Modem name: north"), std::string::npos) << text;
    EXPECT_EQ(text.find("echo"), std::string::npos);
    // One title per job in order: the project name for the drawing, then the all-modems list, then
    // the single modem.
    EXPECT_EQ(jobs, (std::vector<std::string>{"Harbour", "List of modem properties",
                                              "Properties of modem"}));

    // The table prints as it stands, one tab after the other.
    Tarvotaulu* table = OpenTable();
    const std::string grid = Home("grid.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(grid));
    // The table's own askPrinter takes no job. It receives the local PDF printer, which lives
    // until the end of the test.
    table->askPrinter = [&](QPagedPaintDevice*& device) {
        device = &printer;
        return true;
    };
    table->Action("PrintProTable1")->trigger();
    text = PdfText(grid);
    // Each tab gets its own page, headed with the project, the type and the page number.
    EXPECT_NE(text.find("Project: Harbour Modem type KL450 page 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Modem type KL160 page 2"), std::string::npos) << text;
    EXPECT_NE(text.find("Stnorth"), std::string::npos);
}

TEST_F(PropertyTableWindow, AllModemsOfAnEmptyNetworkAsksForNoPrinter) {
    PrintToPdf(Home("none.pdf"));
    // With no nodes, nothing is printed: no job asks for a printer, no file is written and no
    // message is shown.
    printing->PrintAllProperties();
    EXPECT_TRUE(jobs.empty());
    EXPECT_FALSE(std::filesystem::exists(Home("none.pdf")));
    EXPECT_EQ(shell.prompter.Count(), 0u);
}

}  // namespace
}  // namespace kelmor::designer::ui
