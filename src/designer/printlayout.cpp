/*
 * Lays out and draws the designer's printouts on a PrintCanvas: the network graph scaled onto one
 * page, modem property listings that flow down two columns and across pages, and property tables
 * cut into page-sized tiles. For the graph, LayoutGraph measures the labels and the title first,
 * and PrintGraph then draws the frame, the caller's network drawing and the title. For the
 * listings, PrintListing and BreakIfFull share a ColumnCursor: each printed line moves it down,
 * and BreakIfFull moves it to the right column or to a new page. For the tables, the screen sizes
 * are scaled to printer pixels, tiled by TileGrid, and each tile is drawn on its own page.
 * Measurements depend on the canvas's current font, so each step sets its font before measuring.
 */
#include "designer/printlayout.h"

#include <algorithm>
#include <cmath>

#include "designer/network.h"

namespace kelmor::designer {

namespace {

constexpr int kMargin = 55;          // page frame and grid origin
constexpr int kBottomReserve = 110;  // a column breaks once y passes the page height - this
constexpr int kLineGap = 5;          // between listing lines
constexpr int kLabelPitch = 19;      // canvas pixels between a label's top and its picture's
constexpr int kGraphFramePen = 3;

// The top of the right column on the first page (below the title) or on a later one. On the
// first page the font goes back to 12 points afterwards, as it always has.
int RightColumnTop(PrintCanvas& canvas, int page) {
    // Later pages have no title, so the right column starts at the frame's top edge.
    if (page != 1) return kMargin;
    canvas.SetFontSize(14);
    // Measured at the 14-point title size: with a 40-pixel line the column starts at y 100.
    int top = canvas.TextHeight("Wg") + 60;
    canvas.SetFontSize(12);
    return top;
}

// After a line or a node: past the bottom, the left column continues at the top of the right
// one and the right column on a new page in its left column. frameSplit is where the new
// page's column frames meet. A column also ends when its next line would cross the frame's
// bottom edge, which a large font at a fine printer resolution otherwise does.
void BreakIfFull(PrintCanvas& canvas, ColumnCursor& cursor, int left, int frameSplit) {
    // Uses the current font's line height. On a 3000-pixel-high page the column breaks once y
    // passes 2890, or once y plus one line plus 5 passes 2944.
    const int nextBottom = cursor.y + canvas.TextHeight("Wg") + kLineGap;
    if (cursor.y <= canvas.PageHeight() - kBottomReserve &&
        nextBottom <= canvas.PageHeight() - 56) {
        return;
    }
    // The first overflow on a page only moves to the right column of the same page.
    if (!cursor.rightColumn) {
        cursor.rightColumn = true;
        cursor.y = RightColumnTop(canvas, cursor.page);
        return;
    }
    // A full right column starts a page. A new page has no title or frames, so both column frames
    // are drawn again here.
    ++cursor.page;
    canvas.NewPage();
    const int bottom = canvas.PageHeight() - 56;
    canvas.DrawRectangle({left, kMargin, frameSplit, bottom});
    canvas.DrawRectangle({frameSplit, kMargin, canvas.PageWidth() - 56, bottom});
    cursor.rightColumn = false;
    cursor.y = kMargin;
}

}  // namespace

// Returns the whole text when it fits, an empty string for a zero or negative width, and otherwise
// the longest prefix found by binary search. The search assumes that widths grow with the prefix
// length.
std::string FitText(PrintCanvas& canvas, const std::string& text, int width) {
    if (width <= 0) return {};
    if (canvas.TextWidth(text) <= width) return text;
    // Widths grow with the length: the longest fitting start by halving.
    size_t fits = 0;
    size_t tooLong = text.size();
    // Invariant: a prefix of length fits fits (length 0 trivially) and a prefix of length tooLong
    // does not. For 10 bytes the first probe is 5, then 7 or 2, until the two lengths differ by
    // one.
    while (tooLong - fits > 1) {
        size_t mid = fits + (tooLong - fits) / 2;
        if (canvas.TextWidth(text.substr(0, mid)) <= width) {
            fits = mid;
        } else {
            tooLong = mid;
        }
    }
    return text.substr(0, fits);
}

// ---------------------------------------------------------------- graph

int PictureSetForScale(double scale) {
    // Upper bounds are inclusive: a scale of exactly 2 gives set 1, and 2.01 gives set 2.
    if (scale <= 1.5) return 0;
    if (scale <= 2) return 1;
    if (scale <= 2.5) return 2;
    if (scale <= 3) return 3;
    return 4;
}

PictureSize PictureSizeOfSet(int set) {
    set = std::clamp(set, 0, 4);
    // Sets out of range are clamped first. Set 0 is 30×50, and each set adds 15×25, so set 4 is
    // 90×150.
    return {30 + 15 * set, 50 + 25 * set};
}

double GraphScale(int pageWidth, int pageHeight, int extentWidth, int extentHeight) {
    // A zero or negative extent counts as 1, so the divisions below cannot divide by zero.
    extentWidth = std::max(extentWidth, 1);
    extentHeight = std::max(extentHeight, 1);
    // The horizontal room is the page width minus both margins, and the vertical room runs from
    // kPrintTop to one margin above the bottom. On a 3000×2000 page with a 1000×500 extent:
    // min(2890/1000, 1745/500) = min(2.89, 3.49) = 2.89.
    double scale = std::min(double(pageWidth - 2 * kMargin) / extentWidth,
                            double(pageHeight - kPrintTop - kMargin) / extentHeight);
    // Any scale above 3 becomes 3.5, which PictureSetForScale maps to set 4.
    if (scale > 3) scale = 3.5;
    return scale;
}

PrintJob GraphJob(const Network& network) { return {network.properties.accepted.name, true}; }

GraphLayout LayoutGraph(PrintCanvas& canvas, const Network& network) {
    GraphLayout layout;
    const int pageWidth = canvas.PageWidth();
    const int pageHeight = canvas.PageHeight();

    canvas.UseWindowFont();
    canvas.SetFontSize(14);
    int extentWidth = 0;
    int extentHeight = 0;
    // Extent: the right edge of the widest name at 14 points and the lowest label top. An empty
    // network leaves both at zero, so only the added margins remain.
    for (const auto& node : network.nodes) {
        extentWidth = std::max(extentWidth, node->LabelLeft() + canvas.TextWidth(node->name));
        extentHeight = std::max(extentHeight, node->LabelTop());
    }
    layout.extentWidth = extentWidth + 60;
    layout.extentHeight = extentHeight + 99;
    layout.scale = GraphScale(pageWidth, pageHeight, layout.extentWidth, layout.extentHeight);
    layout.pictureSet = PictureSetForScale(layout.scale);
    layout.picture = PictureSizeOfSet(layout.pictureSet);

    // Labels: the first size whose line fits the scaled label pitch, then two points less;
    // never below 8.
    int size = 14;
    // Steps down two points while a line is taller than the scaled pitch (38 pixels at scale 2).
    // The loop stops at size 10, and the stored size is two below the last one tried, so the label
    // font is at least 8.
    while (canvas.TextHeight("Wg") > kLabelPitch * layout.scale && size - 2 > 8) {
        size -= 2;
        canvas.SetFontSize(size);
    }
    layout.labelFontSize = size - 2;

    // Title: the largest size from 24 down whose width fits between the margins.
    layout.title = "Project " + network.properties.accepted.name;
    canvas.SetBold(false);
    int titleSize = 24;
    canvas.SetFontSize(titleSize);
    // Steps down two points while the title is wider than the room between the margins, stopping
    // at 2 points.
    while (canvas.TextWidth(layout.title) > pageWidth - 2 * kMargin && titleSize > 2) {
        titleSize -= 2;
        canvas.SetFontSize(titleSize);
    }
    layout.titleFontSize = titleSize;
    // Centred on the page. A title wider than the page starts at x 0 instead of a negative x.
    layout.titleX = std::max(0, (pageWidth - canvas.TextWidth(layout.title)) / 2);
    layout.titleY = kPrintTop + 5;
    layout.frame = {kMargin, kPrintTop, pageWidth - 56, pageHeight - 56};
    layout.printLeft = kMargin;

    // Leaves the canvas at the window font's 14 points, as the declaration promises.
    canvas.UseWindowFont();
    canvas.SetFontSize(14);
    return layout;
}

void PrintGraph(PrintCanvas& canvas, const Network& network,
                const std::function<void(const GraphLayout&)>& drawNetwork) {
    GraphLayout layout = LayoutGraph(canvas, network);
    // The frame is drawn with a pen of kGraphFramePen pixels.
    canvas.DrawRectangle(layout.frame, kGraphFramePen);
    canvas.UseWindowFont();
    // The label font is set before the callback, so drawNetwork measures and draws its labels at
    // that size.
    canvas.SetFontSize(layout.labelFontSize);
    if (drawNetwork) drawNetwork(layout);
    // The title comes last, after the callback, at its own font and weight, whatever font the
    // callback left set.
    canvas.UseWindowFont();
    canvas.SetBold(false);
    canvas.SetFontSize(layout.titleFontSize);
    canvas.DrawText(layout.titleX, layout.titleY, layout.title);
}

// ---------------------------------------------------------------- modem properties

int HalfInch(PrintCanvas& canvas) { return canvas.PixelsPerInch() / 2; }

int ColumnBoundary(PrintCanvas& canvas) {
    // Half the page width, moved right by half the gap between the half-inch left edge and the
    // margin. At 600 dpi on a 4800-pixel-wide page: 2400 + (300 - 55) / 2 = 2522.
    return canvas.PageWidth() / 2 + (HalfInch(canvas) - kMargin) / 2;
}

void PrintListing(PrintCanvas& canvas, const NodeListing& listing, int left, int boundary,
                  ColumnCursor& cursor) {
    for (const auto& line : listing) {
        const std::string text = " " + line.caption + " " + line.value;
        const int height = canvas.TextHeight(text);
        // The clip rectangle is chosen by the cursor's column and is one line plus kLineGap high.
        PrintRect clip =
            cursor.rightColumn
                ? PrintRect{boundary + 1, cursor.y, canvas.PageWidth() - 57,
                            cursor.y + height + kLineGap}
                : PrintRect{left + 1, cursor.y, boundary - 2, cursor.y + height + kLineGap};
        // The text is cut to whole letters with FitText before clipping, so no partial letter of
        // it spills past the column edge.
        canvas.DrawTextClipped(clip, clip.left, cursor.y, FitText(canvas, text, clip.Width()));
        cursor.y += height + kLineGap;
        // Checked after every line. The left column's frame ends at boundary - 1 on a new page.
        BreakIfFull(canvas, cursor, left, boundary - 1);
    }
}

PrintJob NodePropertiesJob() { return {"Properties of modem", false}; }

void PrintNodeProperties(PrintCanvas& canvas, const NodeListing& listing) {
    canvas.UseWindowFont();
    canvas.SetFontSize(12);
    canvas.SetBold(false);
    // A fresh cursor: y 0, left column, page 1. One modem's listing gets no title and no frames.
    ColumnCursor cursor;
    PrintListing(canvas, listing, HalfInch(canvas), ColumnBoundary(canvas), cursor);
}

PrintJob AllPropertiesJob() { return {"List of modem properties", false}; }

bool PrintAllProperties(PrintCanvas& canvas, const Network& network, const NodeLister& lister) {
    // An empty network returns false before anything is drawn.
    if (network.nodes.empty()) return false;
    const int pageWidth = canvas.PageWidth();
    const int bottom = canvas.PageHeight() - 56;

    canvas.UseWindowFont();
    canvas.SetFontSize(14);
    canvas.SetBold(true);
    const int left = HalfInch(canvas);
    const int boundary = ColumnBoundary(canvas);
    canvas.DrawRectangle({left, kMargin, pageWidth - 56, bottom});

    const std::string title = "Project " + network.properties.accepted.name;
    // The title is bold at 14 points, centred on the column boundary at y 60.
    canvas.DrawText(boundary - canvas.TextWidth(title) / 2, 60, title);
    const int titleHeight = canvas.TextHeight(title) + 5;
    // On the first page the two column frames start below the title.
    canvas.DrawRectangle({left, titleHeight + kMargin, boundary, bottom});
    canvas.DrawRectangle({boundary, titleHeight + kMargin, pageWidth - 56, bottom});

    // Back to the window font for the listing lines, after the bold title.
    canvas.UseWindowFont();
    const int lineHeight = canvas.TextHeight("Wg");
    // The listing starts 60 pixels below the title line, in the left column of page 1.
    ColumnCursor cursor{titleHeight + 60, false, 1};
    for (const auto& node : network.nodes) {
        PrintListing(canvas, lister(*node), left, boundary, cursor);
        // A blank line after each node's listing, drawn in whichever column the cursor is in.
        canvas.DrawText((cursor.rightColumn ? boundary : left) + 1, cursor.y, "    ");
        cursor.y += lineHeight + kLineGap;
        // Between nodes the break check passes boundary itself as the frame split, where
        // PrintListing passes boundary - 1.
        BreakIfFull(canvas, cursor, left, boundary);
    }
    return true;
}

// ---------------------------------------------------------------- property table

namespace {

// Consecutive runs of items after item 0 that fit, with item 0, into room; at least one each.
std::vector<std::pair<int, int>> Bands(const std::vector<int>& sizes, int room) {
    std::vector<std::pair<int, int>> bands;
    const int count = static_cast<int>(sizes.size());
    // With fewer than two items nothing follows item 0. The result is one empty band (1, 0), which
    // gives a single tile that shows only row or column 0.
    if (count < 2) return {{1, 0}};
    const int fixed = sizes[0];
    int first = 1;
    // Greedy: each band takes at least its first item, even when that item alone exceeds the room.
    while (first < count) {
        int used = fixed + sizes[first];
        int last = first;
        while (last + 1 < count && used + sizes[last + 1] <= room) used += sizes[++last];
        bands.emplace_back(first, last);
        first = last + 1;
    }
    return bands;
}

}  // namespace

std::vector<GridTile> TileGrid(const std::vector<int>& columnWidths,
                               const std::vector<int>& rowHeights, int roomWidth, int roomHeight) {
    std::vector<GridTile> tiles;
    // Row bands are the outer loop, so a row band is printed across all its column bands before
    // the next row band starts.
    for (auto [firstRow, lastRow] : Bands(rowHeights, roomHeight)) {
        for (auto [firstColumn, lastColumn] : Bands(columnWidths, roomWidth)) {
            tiles.push_back({firstRow, lastRow, firstColumn, lastColumn});
        }
    }
    return tiles;
}

PrintJob PropertyTableJob() { return {"Grid of modem properties", true}; }

void PrintPropertyTable(PrintCanvas& canvas, const std::vector<GridToPrint>& grids, double scaleX,
                        double scaleY, bool routingMode, const std::string& projectName) {
    canvas.UseWindowFont();
    // The header line is measured at the window font; its height is taken from the printable room
    // below.
    const int headerHeight = canvas.TextHeight("Wg");
    // The grid starts below its header line, so the header never runs into row 0.
    const int gridTop = kMargin + headerHeight;
    // The page counter runs across all grids, so numbering continues from one grid to the next and
    // only the very first tile skips NewPage.
    int page = 0;
    for (const auto& grid : grids) {
        std::vector<int> widths;
        std::vector<int> heights;
        // Screen pixels are scaled to printer pixels and rounded to the nearest pixel.
        for (int w : grid.columnWidths) widths.push_back(int(std::lround(w * scaleX)));
        for (int h : grid.rowHeights) heights.push_back(int(std::lround(h * scaleY)));
        const auto tiles = TileGrid(widths, heights, canvas.PageWidth() - 2 * kMargin,
                                    canvas.PageHeight() - 2 * kMargin - headerHeight);
        for (size_t t = 0; t < tiles.size(); ++t) {
            if (page > 0) canvas.NewPage();
            ++page;
            std::string header;
            // In routing mode the first tile of each grid says "Project: " plus the name, and
            // later tiles give only the name.
            if (routingMode) header = (t == 0 ? "Project: " + projectName : projectName) + " ";
            header += "Modem type " + grid.typeName + " page " + std::to_string(page);
            canvas.DrawText(kMargin, 27, header);

            const GridTile& tile = tiles[t];
            // Every tile repeats row 0 and column 0 ahead of its band.
            std::vector<int> rows{0};
            for (int r = tile.firstRow; r <= tile.lastRow; ++r) rows.push_back(r);
            std::vector<int> columns{0};
            for (int c = tile.firstColumn; c <= tile.lastColumn; ++c) columns.push_back(c);
            int y = gridTop;
            for (int r : rows) {
                // Stops at indices beyond the size lists, for example the row 0 of a grid with no
                // rows.
                if (r >= static_cast<int>(heights.size())) break;
                int x = kMargin;
                for (int c : columns) {
                    if (c >= static_cast<int>(widths.size())) break;
                    PrintRect cell{x, y, x + widths[c], y + heights[r]};
                    canvas.DrawRectangle(cell);
                    // A grid may hold fewer cells than sizes. A missing or empty cell gets only
                    // its outline.
                    const std::string* text = nullptr;
                    if (r < static_cast<int>(grid.cells.size()) &&
                        c < static_cast<int>(grid.cells[r].size())) {
                        text = &grid.cells[r][c];
                    }
                    if (text && !text->empty()) {
                        // The text is inset by 2 pixels on each side, so it is fitted to the cell
                        // width minus 4.
                        canvas.DrawTextClipped(cell, x + 2, y + 2,
                                               FitText(canvas, *text, cell.Width() - 4));
                    }
                    x += widths[c];
                }
                y += heights[r];
            }
        }
    }
}

}  // namespace kelmor::designer
