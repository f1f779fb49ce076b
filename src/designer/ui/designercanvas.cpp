/*
 * Serves as the designer's drawing surface: it turns Qt mouse and key events into calls on the
 * window's DesignerEditor and paints the network through paint::PaintNetwork. Hit testing goes
 * through NodeAt, and a GraphStyle is rebuilt from the window for each use. From press to release
 * the pressed node is kept as its Id and found again in the network through Find, rather than held
 * as a pointer. UpdateNode and UpdateOverlay repaint only the rectangles a change touches.
 * Presses, releases and handled keys end by refreshing the window's menus.
 */
#include "designer/ui/designercanvas.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "designer/ui/piirtopohja.h"

namespace kelmor::designer::ui {

namespace {

// Any button other than right or middle, extra buttons included, counts as left.
MouseButton ButtonOf(Qt::MouseButton b) {
    if (b == Qt::RightButton) return MouseButton::Right;
    if (b == Qt::MiddleButton) return MouseButton::Middle;
    return MouseButton::Left;
}

Point PointOf(const QMouseEvent* e) {
    QPoint p = e->position().toPoint();
    return {p.x(), p.y()};
}

}  // namespace

// Mouse tracking delivers moves without a button down, for hovering. WA_OpaquePaintEvent holds
// because paintEvent fills each exposed rectangle itself.
DesignerCanvas::DesignerCanvas(Tpiirtopohja& window) : QWidget(nullptr), window_(window) {
    setObjectName("Canvas");
    setAccessibleName("Network drawing");
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The style is built fresh on each call, so changes to the font, mobile view, active node or
// palette take effect at once.
paint::GraphStyle DesignerCanvas::Style() const {
    paint::GraphStyle style;
    style.font = window_.font();
    style.mobileView = window_.net_.mobileView;
    style.activeNode = window_.net_.activeNode;
    style.textColor = palette().color(QPalette::WindowText);
    style.background = palette().color(QPalette::Base);
    return style;
}

// A node's hit area starts at its label's top-left corner and is kLabelHeight+50 high. Its first
// 30 px across hit at any height; further right only the label row hits, up to the width of the
// name. The node being placed is tested first, then the nodes from last to first, so the last one
// in the list wins an overlap.
TKuvio* DesignerCanvas::NodeAt(QPoint p) const {
    const Network& net = window_.net_;
    const paint::GraphStyle style = Style();
    auto hits = [&](const TKuvio& node) {
        if (!paint::NodeShown(node, style)) return false;
        const int x = node.LabelLeft(), y = node.LabelTop();
        if (p.y() < y || p.y() >= y + kLabelHeight + 50 || p.x() < x) return false;
        if (p.x() < x + 30) return true;
        // Beside the picture only the label (when wider than the picture) is the node.
        return p.y() < y + kLabelHeight && !node.name.empty() &&
               p.x() < x + QFontMetrics(style.font)
                               .horizontalAdvance(QString::fromLatin1(node.name.c_str()));
    };
    if (window_.editor_.placing && net.currentNode && hits(*net.currentNode)) {
        return net.currentNode;
    }
    for (auto it = net.nodes.rbegin(); it != net.nodes.rend(); ++it) {
        if (hits(**it)) return it->get();
    }
    return nullptr;
}

TKuvio* DesignerCanvas::PressNode() const {
    return pressNode_ ? window_.net_.Find(*pressNode_) : nullptr;
}

// The dirty area covers the node with a 3 px margin, its frame when it is active, its link to its
// parent and the links from its children. The canvas is grown before update so that the whole area
// can be painted.
void DesignerCanvas::UpdateNode(const TKuvio& node) {
    const paint::GraphStyle style = Style();
    QRect dirty = paint::NodeRect(node, style).adjusted(-3, -3, 3, 3);
    if (&node == style.activeNode)
        dirty = dirty.united(paint::FrameRect(node, style).adjusted(-2, -2, 2, 2));
    if (const TKuvio* parent = paint::LinkParent(node, style)) {
        dirty = dirty.united(paint::LinkRect(*parent, node, style));
    }
    for (const auto& other : window_.net_.nodes) {
        if (paint::LinkParent(*other, style) == &node) {
            dirty = dirty.united(paint::LinkRect(node, *other, style));
        }
    }
    window_.GrowCanvas(dirty);
    update(dirty);
}

// Both the old and the new rectangles are repainted, so a rubber band or frame that moved or
// vanished is erased.
void DesignerCanvas::UpdateOverlay() {
    const DesignerEditor& ed = window_.editor_;
    QRect band;
    if (ed.lineMode && ed.lineSource) {
        Point c = DesignerEditor::Centre(*ed.lineSource);
        band = QRect(QPoint(c.x, c.y), QPoint(ed.lineEnd.x, ed.lineEnd.y))
                   .normalized()
                   .adjusted(-2, -2, 2, 2);
    }
    QRect frame;
    if (const TKuvio* active = window_.net_.activeNode) {
        frame = paint::FrameRect(*active, Style()).adjusted(-3, -3, 3, 3);
    }
    update(bandRect_.united(band));
    update(frameRect_.united(frame));
    bandRect_ = band;
    frameRect_ = frame;
}

// The rubber-band line runs from the centre of the source node to lineEnd and is dotted in mobile
// view.
void DesignerCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    paint::GraphStyle style = Style();
    style.clip = event->rect();
    paint::PaintNetwork(painter, window_.net_, style);
    const DesignerEditor& ed = window_.editor_;
    if (ed.lineMode && ed.lineSource) {
        Point c = DesignerEditor::Centre(*ed.lineSource);
        painter.setPen(QPen(style.textColor, 0, style.mobileView ? Qt::DotLine : Qt::SolidLine));
        painter.drawLine(QPoint(c.x, c.y), QPoint(ed.lineEnd.x, ed.lineEnd.y));
    }
}

// The pressed node is recorded before the editor runs, so the following moves and the release go
// to it.
void DesignerCanvas::mousePressEvent(QMouseEvent* event) {
    setFocus();
    const Point p = PointOf(event);
    TKuvio* node = NodeAt(event->position().toPoint());
    pressNode_.reset();
    if (node) pressNode_ = node->Id();
    buttonDown_ = true;
    if (node) {
        window_.editor_.PressNode(*node, ButtonOf(event->button()), p);
    } else {
        window_.editor_.PressCanvas(ButtonOf(event->button()), p);
    }
    window_.UpdateMenus();
}

void DesignerCanvas::mouseMoveEvent(QMouseEvent* event) {
    const Point p = PointOf(event);
    // While a button is down the node it went down on gets the moves, as a captured mouse.
    TKuvio* pressed = buttonDown_ ? PressNode() : nullptr;
    TKuvio* node = pressed ? pressed : NodeAt(event->position().toPoint());
    if (node) {
        window_.editor_.MoveOverNode(*node, p);
    } else {
        window_.editor_.MoveOverCanvas(p);
    }
}

// The target is chosen while buttonDown_ still holds, so the release goes to the node of the
// press.
void DesignerCanvas::mouseReleaseEvent(QMouseEvent* event) {
    const Point p = PointOf(event);
    TKuvio* node = buttonDown_ ? PressNode() : NodeAt(event->position().toPoint());
    buttonDown_ = false;
    pressNode_.reset();
    // A node following the mouse is placed by the release wherever the press began.
    if (window_.editor_.placing && window_.net_.currentNode) node = window_.net_.currentNode;
    if (node) {
        window_.editor_.ReleaseOnNode(*node, ButtonOf(event->button()), p);
    } else {
        window_.editor_.ReleaseOnCanvas(ButtonOf(event->button()), p);
    }
    window_.UpdateMenus();
}

// A left double click on a node records a press as mousePressEvent would; any other double click
// counts as a plain press.
void DesignerCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    TKuvio* node = NodeAt(event->position().toPoint());
    if (node && event->button() == Qt::LeftButton) {
        pressNode_ = node->Id();
        buttonDown_ = true;
        window_.editor_.DoubleClickNode(*node);
    } else {
        mousePressEvent(event);
    }
}

// Returns false for keys it does not handle, so keyPressEvent passes them on to QWidget.
bool DesignerCanvas::HandleKey(int key) {
    DesignerEditor& ed = window_.editor_;
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ed.KeyEnter();
            break;
        case Qt::Key_Escape:
            ed.KeyEscape();
            break;
        case Qt::Key_Delete:
            ed.KeyDelete();
            break;
        case Qt::Key_Insert:
            ed.KeyInsert();
            break;
        default:
            return false;
    }
    window_.UpdateMenus();
    return true;
}

void DesignerCanvas::keyPressEvent(QKeyEvent* event) {
    if (!HandleKey(event->key())) QWidget::keyPressEvent(event);
}

}  // namespace kelmor::designer::ui
