/*
 * Computes and paints the network graph on any QPainter. It renders node pictures from SVG
 * resources and caches them by kind and picture set, lays out each label once and caches it by
 * name, and flattens each Bézier link into a polyline with arrowheads. Every point is computed in
 * canvas pixels and passed through Map with the style's scale, left and top. The rectangle helpers
 * feed the clipping in PaintNetwork and the extent in GraphExtent; RenderNetworkImage sizes its
 * image from that extent, and WritePng encodes the result with libpng.
 */
#include "designer/paint/graphpainter.h"

#include <QFile>
#include <QFontMetrics>
#include <QSysInfo>
#include <png.h>
#include <QPainter>
#include <QStaticText>
#include <QSvgRenderer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <vector>

namespace kelmor::designer::paint {

namespace {

constexpr int kPictureWidth = 30;
constexpr int kPictureHeight = 50;
// Indexed by PictureSet's result 0 to 4: the 30 x 50 picture scaled by 1, 1.5, 2, 2.5 and 3.
constexpr std::array<QSize, 5> kSetSizes{QSize(30, 50), QSize(45, 75), QSize(60, 100),
                                         QSize(75, 125), QSize(90, 150)};

// Plain breaks out of the switch, so it and any value outside the enum get the default name.
const char* BaseName(PictureKind kind) {
    switch (kind) {
        case PictureKind::Master:
            return "PMASTER";
        case PictureKind::PrintMaster:
            return "MASTER";
        case PictureKind::Mobile:
            return "MOBILE";
        case PictureKind::Multi:
            return "MULTI";
        case PictureKind::Plain:
            break;
    }
    return "MODEEMI";
}

const char* Drawing(PictureKind kind) {
    switch (kind) {
        case PictureKind::Master:
            return ":/pictures/pmaster.svg";
        case PictureKind::PrintMaster:
            return ":/pictures/master.svg";
        case PictureKind::Mobile:
            return ":/pictures/mobile.svg";
        case PictureKind::Multi:
            return ":/pictures/multi.svg";
        case PictureKind::Plain:
            break;
    }
    return ":/pictures/modeemi.svg";
}

// lround rounds halves away from zero: Scaled(5, 1.5) is lround(7.5) = 8.
int Scaled(int v, double scale) { return static_cast<int>(std::lround(v * scale)); }

// Example: (10, 20) at scale 2 with left 5 and top 200 maps to (25, 240).
QPoint Map(QPoint p, const GraphStyle& s) {
    return QPoint(Scaled(p.x(), s.scale) + s.left, Scaled(p.y(), s.scale) + s.top);
}

QPolygon Map(const QPolygon& poly, const GraphStyle& s) {
    QPolygon out(poly.size());
    for (int i = 0; i < poly.size(); ++i) out[i] = Map(poly[i], s);
    return out;
}

QPoint LabelPoint(const TKuvio& node) { return QPoint(node.LabelLeft(), node.LabelTop()); }

QFontMetrics Metrics(const GraphStyle& style) { return QFontMetrics(style.font); }

QString LabelText(const TKuvio& node) { return QString::fromLatin1(node.name.c_str()); }

// Laid-out labels, so a redraw of many nodes does not shape every name again.
const QStaticText& StaticLabel(const TKuvio& node, const QFont& font) {
    // Keyed by name alone, so the cache is valid for one font only; a new font key empties it.
    // Elements of an unordered_map keep their addresses through insertions, so a returned
    // reference lasts until the next clear.
    static std::unordered_map<std::string, QStaticText> cache;
    static QString cachedFont;
    const QString key = font.key();
    // Clears everything once past 100,000 names rather than evicting single entries, which bounds
    // memory.
    if (key != cachedFont || cache.size() > 100000) {
        cache.clear();
        cachedFont = key;
    }
    auto it = cache.find(node.name);
    if (it == cache.end()) {
        QStaticText text(LabelText(node));
        text.setTextFormat(Qt::PlainText);
        text.setPerformanceHint(QStaticText::AggressiveCaching);
        text.prepare(QTransform(), font);
        it = cache.emplace(node.name, std::move(text)).first;
    }
    return it->second;
}

// A link in one polyline: the start arrowhead's outline, the curve from its tip to the end
// arrowhead's base, and the end arrowhead's outline. The curve runs along the link's axis at
// both ends, so leaving out its first and last 6 pixels (inside the arrowheads) looks the same
// as filling the arrowheads over it, and one polyline per link draws fastest.
void SolidLinkPolyline(const LinkGeometry& g, const GraphStyle& s, QPolygon& curve, QPolygon& out) {
    const QPolygon startArrow = Map(g.startArrow, s), endArrow = Map(g.endArrow, s);
    // The midpoint of the end arrowhead's two base corners (indices 0 and 2); the curve stops
    // here.
    const QPoint endBase = (endArrow[0] + endArrow[2]) / 2;
    const bool horizontal = g.direction == LinkGeometry::Direction::ParentLeft ||
                            g.direction == LinkGeometry::Direction::ParentRight;
    // Measures a point along the link's axis: x for horizontal links, y for vertical ones.
    auto along = [horizontal](QPoint p) { return horizontal ? p.x() : p.y(); };
    const int from = along(startArrow[1]), to = along(endBase);
    const bool forward = to >= from;
    out.clear();
    // Base corner, tip, other base corner, back to the first corner to close the outline, then to
    // the tip again so the line continues from there.
    out << startArrow[0] << startArrow[1] << startArrow[2] << startArrow[0] << startArrow[1];
    // Skips the curve's first and last points and any point outside the open interval between the
    // start tip and the end base. Example: forward, with from 106 and to 194, points at x 100 or
    // 200 are left out.
    for (int i = 1; i + 1 < curve.size(); ++i) {
        const int a = along(curve[i]);
        if (forward ? (a > from && a < to) : (a < from && a > to)) out << curve[i];
    }
    // Closes the end outline through both base corners and the tip, finishing back at its base.
    out << endBase << endArrow[0] << endArrow[1] << endArrow[2] << endBase;
}

// The Bézier of a link as a polyline in device pixels: a cosmetic polyline is drawn much faster
// than a path, and at these sizes the steps do not show.
void Flatten(const LinkGeometry& g, const GraphStyle& s, QPolygon& out) {
    const QPointF p0 = Map(g.start, s), p1 = Map(g.control1, s), p2 = Map(g.control2, s),
                  p3 = Map(g.end, s);
    // Span is the larger axis distance in device pixels; there is one step per 6 pixels, at least
    // 2 and at most 64. Example: span 300 gives 50 steps (51 points), span 5 gives 2 steps and
    // span 1000 gives 64.
    const double span = std::max(std::abs(p3.x() - p0.x()), std::abs(p3.y() - p0.y()));
    const int steps = std::clamp(static_cast<int>(span / 6), 2, 64);
    // Resizing reuses the caller's buffer across links instead of allocating a new one for each.
    out.resize(steps + 1);
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps, u = 1 - t;
        // The cubic Bézier in Bernstein form; toPoint rounds each point to whole pixels.
        const QPointF p = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
        out[i] = p.toPoint();
    }
}

}  // namespace

int PictureSet(double scale) {
    // The bounds are inclusive: 1.5 gives set 0, 1.51 gives 1, 3 gives 3 and 3.01 gives 4.
    if (scale <= 1.5) return 0;
    if (scale <= 2) return 1;
    if (scale <= 2.5) return 2;
    if (scale <= 3) return 3;
    return 4;
}

std::string PictureName(PictureKind kind, double scale) {
    std::string name = BaseName(kind);
    // The screen master always uses set 0, and set 0 adds no digit: Mobile at 3.5 gives "MOBILE4",
    // Plain at 1.0 gives "MODEEMI".
    int set = kind == PictureKind::Master ? 0 : PictureSet(scale);
    if (set > 0) name += std::to_string(set);
    return name;
}

QSize PictureSize(double scale) { return kSetSizes[static_cast<size_t>(PictureSet(scale))]; }

const QImage& NodePicture(PictureKind kind, double scale) {
    // Keyed by kind and set, so all scales in one set share an image. Map references stay valid
    // across later insertions, which lets the function return them.
    static std::map<std::pair<int, int>, QImage> cache;
    const int set = PictureSet(scale);
    auto key = std::make_pair(static_cast<int>(kind), set);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    QImage image(kSetSizes[static_cast<size_t>(set)], QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer{QString::fromLatin1(Drawing(kind))};
    // If the drawing cannot be loaded, the transparent image is still cached and returned for that
    // key from then on.
    if (renderer.isValid()) {
        QPainter p(&image);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(image.size())));
    }
    return cache.emplace(key, std::move(image)).first->second;
}

PictureKind PictureFor(const TKuvio& node, bool mobileView, bool print) {
    // The checks run in order, so a node with several flags gets the master picture first, then
    // the multi-port picture.
    if (node.isMaster) return print ? PictureKind::PrintMaster : PictureKind::Master;
    if (node.isMulti) return PictureKind::Multi;
    if (node.isMobile && (!print || mobileView)) return PictureKind::Mobile;
    return PictureKind::Plain;
}

LinkGeometry ComputeLink(QPoint p, QPoint c) {
    using D = LinkGeometry::Direction;
    LinkGeometry g;
    // The comparison is strict, so |dy| equal to |dx| (including equal points) takes the vertical
    // branch.
    if (std::abs(p.y() - c.y()) < std::abs(p.x() - c.x())) {
        if (p.x() - c.x() <= 0) {
            g.direction = D::ParentLeft;
            g.start = QPoint(p.x() + 30, p.y() + 54);
            g.end = QPoint(c.x(), c.y() + 34);
        } else {
            g.direction = D::ParentRight;
            g.start = QPoint(p.x(), p.y() + 54);
            g.end = QPoint(c.x() + 30, c.y() + 34);
        }
        // Integer division truncates: start.x 130 and end.x 301 give midX 130 + 85 = 215. The
        // control points keep the start and end y values, so the curve leaves and arrives parallel
        // to the x axis.
        const int midX = g.start.x() + (g.end.x() - g.start.x()) / 2;
        g.control1 = QPoint(midX, g.start.y());
        g.control2 = QPoint(midX, g.end.y());
        // Along x: +1 when the link runs to the right.
        const int d = g.direction == D::ParentLeft ? 1 : -1;
        // The base is a 12-pixel vertical segment centred on start; the tip lies 6 pixels ahead in
        // the direction of d.
        g.startArrow = QPolygon({QPoint(g.start.x(), g.start.y() - 6),
                                 QPoint(g.start.x() + 6 * d, g.start.y()),
                                 QPoint(g.start.x(), g.start.y() + 6)});
        g.endArrow = QPolygon({QPoint(g.end.x() - 6 * d, g.end.y() - 6), g.end,
                               QPoint(g.end.x() - 6 * d, g.end.y() + 6)});
    } else {
        // p.y equal to c.y can only reach here when the points are equal, which gives the
        // parent-above case.
        if (p.y() - c.y() <= 0) {
            g.direction = D::ParentAbove;
            g.start = QPoint(p.x() + 23, p.y() + 69);
            g.end = QPoint(c.x() + 7, c.y());
        } else {
            g.direction = D::ParentBelow;
            g.start = QPoint(p.x() + 23, p.y());
            g.end = QPoint(c.x() + 7, c.y() + 69);
        }
        const int midY = g.start.y() + (g.end.y() - g.start.y()) / 2;
        g.control1 = QPoint(g.start.x(), midY);
        g.control2 = QPoint(g.end.x(), midY);
        // Along y: +1 when the link runs downward.
        const int d = g.direction == D::ParentAbove ? 1 : -1;
        g.startArrow = QPolygon({QPoint(g.start.x() - 6, g.start.y()),
                                 QPoint(g.start.x(), g.start.y() + 6 * d),
                                 QPoint(g.start.x() + 6, g.start.y())});
        g.endArrow = QPolygon({QPoint(g.end.x() - 6, g.end.y() - 6 * d), g.end,
                               QPoint(g.end.x() + 6, g.end.y() - 6 * d)});
    }
    return g;
}

bool NodeShown(const TKuvio& node, const GraphStyle& style) {
    // Only the normal on-screen view hides anything, and only mobile nodes.
    return style.print || style.mobileView || !node.isMobile;
}

const TKuvio* LinkParent(const TKuvio& node, const GraphStyle& style) {
    return style.mobileView ? node.mobileRouteParent : node.routeParent;
}

QRect PictureRect(const TKuvio& node, const GraphStyle& style) {
    // At scale 1, PictureSize gives 30 x 50 too, so both branches give the same size there.
    QSize size = style.print || style.scale != 1.0 ? PictureSize(style.scale)
                                                   : QSize(kPictureWidth, kPictureHeight);
    return QRect(Map(QPoint(node.left, node.top), style), size);
}

QRect LabelRect(const TKuvio& node, const GraphStyle& style) {
    QFontMetrics fm = Metrics(style);
    // An empty name measures 0 wide without shaping any text.
    const int width = node.name.empty() ? 0 : fm.horizontalAdvance(LabelText(node));
    if (style.print) {
        QRect picture = PictureRect(node, style);
        // left + width is one past the picture's right edge, so the label starts at right() + 2,
        // the same x that QuickNodeRect and DrawNode use.
        return QRect(picture.left() + picture.width() + 1,
                     Scaled(node.LabelTop(), style.scale) + style.top - 2, width, fm.height());
    }
    return QRect(Map(LabelPoint(node), style),
                 QSize(width, std::max(fm.height(), Scaled(kLabelHeight, style.scale))));
}

QRect NodeRect(const TKuvio& node, const GraphStyle& style) {
    return PictureRect(node, style).united(LabelRect(node, style));
}

QRect FrameRect(const TKuvio& node, const GraphStyle& style) {
    return PictureRect(node, style).adjusted(-2, -2, 2, 2);
}

QRect LinkRect(const TKuvio& parent, const TKuvio& child, const GraphStyle& style) {
    LinkGeometry g = ComputeLink(LabelPoint(parent), LabelPoint(child));
    // Both control points lie inside the start/end box, so the curve does too. The 7-pixel margin
    // covers the arrowheads, which reach 6 pixels from start and end.
    QRect r = QRect(g.start, g.end).normalized().adjusted(-7, -7, 7, 7);
    QRect mapped(Map(r.topLeft(), style), Map(r.bottomRight(), style));
    // The extra device pixel covers rounding in Scaled and in the flattened curve.
    return mapped.normalized().adjusted(-1, -1, 1, 1);
}

// Labels are sized at the font's widest character, so the result can be larger than the drawing
// but never smaller for the nodes it counts. An empty network gives a null rectangle.
QRect GraphExtent(const Network& network, const GraphStyle& style) {
    QRect extent;
    const QFontMetrics fm = Metrics(style);
    const int charWidth = fm.maxWidth();
    const int lineHeight = std::max(fm.height(), Scaled(kLabelHeight, style.scale));
    for (const auto& node : network.nodes) {
        if (!NodeShown(*node, style)) continue;
        extent = extent.united(QuickNodeRect(*node, style, charWidth, lineHeight));
        // A link is counted only when its child node is shown.
        if (const TKuvio* parent = LinkParent(*node, style)) {
            extent = extent.united(LinkRect(*parent, *node, style));
        }
    }
    return extent;
}

void PaintLink(QPainter& painter, const TKuvio& parent, const TKuvio& child,
               const GraphStyle& style) {
    // A single link outside PaintNetwork: a dotted or solid curve, then both arrowheads filled
    // with the background over the curve's ends.
    LinkGeometry g = ComputeLink(LabelPoint(parent), LabelPoint(child));
    QPolygon curve;
    Flatten(g, style, curve);
    painter.setPen(QPen(style.textColor, 0, style.mobileView ? Qt::DotLine : Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(curve);
    painter.setPen(QPen(style.textColor, 0, Qt::SolidLine));
    painter.setBrush(style.background);
    painter.drawPolygon(Map(g.startArrow, style));
    painter.drawPolygon(Map(g.endArrow, style));
}

namespace {

// The picture and the label, with the painter's font already the label font.
void DrawNode(QPainter& painter, const TKuvio& node, const GraphStyle& style) {
    const QRect picture = PictureRect(node, style);
    painter.drawImage(picture.topLeft(),
                      NodePicture(PictureFor(node, style.mobileView, style.print), style.scale));
    if (node.name.empty()) return;
    // Resets the pen only when it differs, so a run of nodes avoids a pen change per node.
    if (painter.pen().color() != style.textColor || painter.pen().style() != Qt::SolidLine) {
        painter.setPen(style.textColor);
    }
    // The same print position as LabelRect, so the red fill and the text line up.
    const QPoint at = style.print ? QPoint(picture.left() + picture.width() + 1,
                                           Scaled(node.LabelTop(), style.scale) + style.top - 2)
                                  : Map(LabelPoint(node), style);
    // A node whose virtual routes changed since they were last sent: its label stands on red.
    if (node.routesChanged) painter.fillRect(LabelRect(node, style), style.changedColor);
    // The fill is drawn before the text so the name stays on top of it.
    painter.drawStaticText(at, StaticLabel(node, style.font));
}

}  // namespace

void PaintNode(QPainter& painter, const TKuvio& node, const GraphStyle& style) {
    painter.setFont(style.font);
    painter.setPen(style.textColor);
    DrawNode(painter, node, style);
}

void PaintActiveFrame(QPainter& painter, const TKuvio& node, const GraphStyle& style) {
    painter.setPen(QPen(style.frameColor, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(FrameRect(node, style));
}

QRect QuickNodeRect(const TKuvio& node, const GraphStyle& style, int charWidth, int lineHeight) {
    QRect picture = PictureRect(node, style);
    if (node.name.empty()) return picture;
    const int width = static_cast<int>(node.name.size()) * charWidth;
    QRect label =
        style.print ? QRect(picture.right() + 2,
                            Scaled(node.LabelTop(), style.scale) + style.top - 2, width, lineHeight)
                    : QRect(Map(LabelPoint(node), style), QSize(width, lineHeight));
    return picture.united(label);
}

void PaintNetwork(QPainter& painter, const Network& network, const GraphStyle& style) {
    const bool clipped = style.clip.isValid();
    const QFontMetrics fm = Metrics(style);
    const int charWidth = fm.maxWidth();
    const int lineHeight = std::max(fm.height(), Scaled(kLabelHeight, style.scale));

    // Solid links are one polyline each; dotted ones are their curves with one pen, then the
    // solid arrowheads with another.
    QPolygon curve, line;
    // Dotted arrowheads are deferred so the pen and brush change once for all links rather than
    // once per link.
    std::vector<LinkGeometry> dotted;
    painter.setPen(QPen(style.textColor, 0, style.mobileView ? Qt::DotLine : Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    for (const auto& node : network.nodes) {
        const TKuvio* parent = LinkParent(*node, style);
        if (!parent) continue;
        // Links are drawn for every node that has a parent in this view; the clip test uses
        // LinkRect, which needs no text measuring.
        if (clipped && !LinkRect(*parent, *node, style).intersects(style.clip)) continue;
        const LinkGeometry g = ComputeLink(LabelPoint(*parent), LabelPoint(*node));
        Flatten(g, style, curve);
        if (style.mobileView) {
            painter.drawPolyline(curve);
            dotted.push_back(g);
        } else {
            // In the solid case the arrowheads are part of the one polyline, drawn as outlines
            // without a fill.
            SolidLinkPolyline(g, style, curve, line);
            painter.drawPolyline(line);
        }
    }
    if (!dotted.empty()) {
        painter.setPen(QPen(style.textColor, 0, Qt::SolidLine));
        painter.setBrush(style.background);
        for (const LinkGeometry& g : dotted) {
            // The arrowheads are triangles, so the convex-polygon call applies.
            painter.drawConvexPolygon(Map(g.startArrow, style));
            painter.drawConvexPolygon(Map(g.endArrow, style));
        }
    }

    painter.setFont(style.font);
    painter.setPen(style.textColor);
    for (const auto& node : network.nodes) {
        if (!NodeShown(*node, style)) continue;
        // A bound that needs no text measuring: a repaint of a small area in a large network
        // only compares rectangles.
        if (clipped && !QuickNodeRect(*node, style, charWidth, lineHeight).intersects(style.clip)) {
            continue;
        }
        DrawNode(painter, *node, style);
    }
    // Drawn last so the frame lies above every node and link.
    if (style.activeNode && NodeShown(*style.activeNode, style)) {
        PaintActiveFrame(painter, *style.activeNode, style);
    }
}

QImage RenderNetworkImage(const Network& network, const GraphStyle& style) {
    const QRect extent = GraphExtent(network, style);
    // A null extent has right() and bottom() equal to -1, so the image falls back to 100 x 100.
    // Anything left of or above the origin is outside the image.
    QImage image(std::max(100, extent.right() + 20), std::max(100, extent.bottom() + 20),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintNetwork(painter, network, style);
    return image;
}

namespace {

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* device = static_cast<QIODevice*>(png_get_io_ptr(png));
    // On a short write, png_error does not return; it longjmps back to the setjmp in EncodePng,
    // which then returns false.
    if (device->write(reinterpret_cast<const char*>(data), static_cast<qint64>(length)) !=
        static_cast<qint64>(length)) {
        png_error(png, "write failed");
    }
}
void PngFlush(png_structp) {}

// Kept apart from anything with a destructor: libpng leaves through longjmp on an error.
bool EncodePng(png_structp png, png_infop info, const QImage& image, QIODevice& device) {
    // setjmp returns 0 when first called and nonzero when libpng reports an error.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &device, PngWrite, PngFlush);
    // Eight-bit RGB with no alpha; the filler settings below drop the fourth byte of each 32-bit
    // pixel as rows are written.
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // No row filters and deflate's fastest level: a network picture is long runs of white, which
    // this packs almost as small as the defaults (3.2 MB against 2.5 MB for 10,000 modems) in
    // a third of the time.
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    // Format_RGB32 rows are 0xffRRGGBB words: B G R x in memory on little-endian machines.
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        // On big-endian machines the word is stored as x R G B, so the filler byte comes before
        // the colour bytes.
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    for (int y = 0; y < image.height(); ++y) {
        png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

bool WritePng(const QImage& picture, QIODevice& device) {
    // Converting to Format_RGB32 drops any alpha, so EncodePng always sees 32-bit rows.
    const QImage image = picture.format() == QImage::Format_RGB32
                             ? picture
                             : picture.convertToFormat(QImage::Format_RGB32);
    // An empty picture, or a failed conversion, gives a null image and no output.
    if (image.isNull()) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    const bool ok = info != nullptr && EncodePng(png, info, image, device);
    // Frees the write struct on every path; the info struct is passed only when it was created.
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return ok;
}

}  // namespace kelmor::designer::paint
