/*
 * Turns mouse and key events on the designer canvas into edits of the network model net_ and
 * notifications to host_. The state lives in flags. placing means the current node follows the
 * mouse. dragPending means a node was pressed but has not moved far enough to drag. lineMode means
 * a rubber band runs from lineSource. Connect, delete and copy are one-shot modes, and entering
 * one clears the others. New and copied nodes start in placing state, are put down by the next
 * release or Enter, and then open their properties if propertiesAfterPlacing is set. The menu and
 * popup methods derive their enabled flags from the same state.
 */
#include "designer/editor.h"

#include <algorithm>
#include <cstdlib>

namespace kelmor::designer {

namespace {

// A press becomes a drag only after moving more than this many pixels along either axis, so moving
// 6 pixels starts one and moving 5 does not.
constexpr int kDragThreshold = 5;

// Example: a label at (100,40) with canvas point (112,55) gives (12,15).
Point Local(const TKuvio& node, Point canvas) {
    return {canvas.x - node.LabelLeft(), canvas.y - node.LabelTop()};
}

}  // namespace

// From the main menu the mouse is taken as (30,50), so the node lands at (15,25). The grab point
// (15,25) then keeps it at that offset from the cursor while placing.
TKuvio& DesignerEditor::CreateNode(const TypeEntry& entry, bool fromMainMenu) {
    if (fromMainMenu) SetLastMouse({30, 50});
    // A node still following the mouse stays where it is; the new one takes over.
    if (placing && net_.currentNode) {
        host_.NodeChanged(*net_.currentNode);
        net_.currentNode->dragging = false;
    }
    placing = false;
    const Point at = LastMouse();
    TKuvio& node = net_.NewNode(entry.kind, entry.name, at.x - 15, at.y - 25);
    if (net_.singleModemMode) node.name.clear();
    SetLastMouse({15, 25});
    propertiesAfterPlacing = true;
    // Type defaults are loaded for the first node and whenever the type differs from the last one
    // created.
    if (!lastTypeEntry || !(*lastTypeEntry == entry)) host_.LoadTypeDefaults(node);
    lastTypeEntry = entry;
    StartPlacing(node, {15, 25});
    host_.ActiveNodeChanged(&node);
    host_.NodeChanged(node);
    host_.OverlayChanged();
    return node;
}

void DesignerEditor::StartPlacing(TKuvio& node, Point grab) {
    node.dragging = true;
    placing = true;
    grabPoint = grab;
    host_.SetCursor(EditorCursor::SizeAll);
}

// After this call currentNode is always null, either here or inside OpenPropertiesFor.
void DesignerEditor::EndPlacing() {
    TKuvio* node = net_.currentNode;
    if (node) node->dragging = false;
    placing = false;
    ResetCursors();
    net_.modified = true;
    host_.FullRedraw();
    if (propertiesAfterPlacing && node) {
        propertiesAfterPlacing = false;
        OpenPropertiesFor(node);
    } else {
        net_.currentNode = nullptr;
    }
}

void DesignerEditor::OpenPropertiesFor(TKuvio* node) {
    if (node) host_.OpenProperties(*node);
    net_.currentNode = nullptr;
}

void DesignerEditor::ResetCursors() { host_.SetCursor(EditorCursor::Default); }

// The band starts with both ends at the node's centre, until MoveBand moves lineEnd.
void DesignerEditor::StartLine(TKuvio& source) {
    lineMode = true;
    lineSource = &source;
    net_.currentNode = &source;
    const Point centre = Centre(source);
    SetLastMouse(centre);
    lineEnd = centre;
    host_.SetCursor(EditorCursor::Connect);
    host_.OverlayChanged();
}

void DesignerEditor::EndLine() {
    lineMode = false;
    lineSource = nullptr;
    host_.OverlayChanged();
}

void DesignerEditor::EnterConnectMode() {
    connectMode = true;
    deleteMode = copyMode = false;
    host_.SetCursor(EditorCursor::Connect);
}

void DesignerEditor::EnterDeleteMode() {
    deleteMode = true;
    connectMode = copyMode = false;
    host_.SetCursor(EditorCursor::Delete);
}

void DesignerEditor::EnterCopyMode() {
    copyMode = true;
    connectMode = deleteMode = false;
    host_.SetCursor(EditorCursor::Copy);
}

// Drops the references the editor holds to a node that is going away (or, with null, to the whole
// network), so that later events do not use them.
void DesignerEditor::Forget(const TKuvio* node) {
    if (!node) {
        // The whole network goes.
        lineMode = placing = dragPending = false;
        lineSource = nullptr;
        return;
    }
    if (lineSource == node) {
        lineMode = false;
        lineSource = nullptr;
    }
    if (placing && net_.currentNode == node) placing = false;
}

// Nothing happens when host_ refuses. When net_.DeleteNode returns false, currentNode is cleared
// and placing is restored.
void DesignerEditor::DeleteWithQuestion(TKuvio* node) {
    if (!node || host_.RefuseDelete()) return;
    net_.currentNode = node;
    const bool wasPlacing = placing && net_.currentNode == node;
    if (wasPlacing) placing = false;
    Forget(node);
    if (!net_.DeleteNode(node)) {
        net_.currentNode = nullptr;
        if (wasPlacing) placing = true;
        return;
    }
    // In single-modem mode a deletion resets the file name and title to the default file.
    if (net_.singleModemMode) {
        net_.singleFileName = "default.ssf";
        net_.title = "Setup single modem : " + net_.singleFileName;
    }
    host_.ActiveNodeChanged(net_.activeNode);
    host_.FullRedraw();
}

// The copy starts in placing state with the same grab offset as a new node and opens its
// properties once it is put down.
void DesignerEditor::CopyNode(TKuvio* node) {
    if (!node) return;
    TKuvio* copy = net_.CopyNode(node);
    if (!copy) return;
    propertiesAfterPlacing = true;
    StartPlacing(*copy, {15, 25});
    host_.ActiveNodeChanged(copy);
    host_.NodeChanged(*copy);
    host_.OverlayChanged();
}

void DesignerEditor::SetMaster(TKuvio* node) {
    if (!node) return;
    net_.SetMaster(node);
    host_.FullRedraw();
}

void DesignerEditor::ToggleMobileView() {
    net_.mobileView = !net_.mobileView;
    // Turning mobile view off deselects the active node when that node is mobile.
    if (!net_.mobileView && net_.activeNode && net_.activeNode->isMobile) {
        Select(nullptr);
    }
    net_.routesDirty = true;
    host_.FullRedraw();
}

// Reselecting the same node sends no notifications.
void DesignerEditor::Select(TKuvio* node) {
    if (net_.activeNode == node) return;
    net_.activeNode = node;
    host_.OverlayChanged();
    host_.ActiveNodeChanged(node);
}

// Precedence: conversion mode ignores the press. The right button ends placing and lines and opens
// the popup. Otherwise delete, copy and connect mode apply in that order, and only then is a drag
// armed.
void DesignerEditor::PressNode(TKuvio& node, MouseButton button, Point canvas) {
    if (host_.ConversionMode()) return;
    if (button == MouseButton::Right) {
        if (placing) EndPlacing();
        if (lineMode) EndLine();
        net_.currentNode = &node;
        Select(&node);
        host_.ShowNodePopup(node, canvas);
        return;
    }
    if (deleteMode) {
        deleteMode = copyMode = false;
        ResetCursors();
        // The node may have been freed, so the remaining steps touch only net_ and selection.
        DeleteWithQuestion(&node);  // the node may be gone now
        net_.routesDirty = true;
        Select(nullptr);
        return;
    }
    if (copyMode) {
        net_.currentNode = &node;
        copyMode = deleteMode = false;
        SetLastMouse(canvas);
        CopyNode(&node);
        // The copy follows the mouse until the next click, not until this click's release.
        ignoreRelease_ = true;
        net_.routesDirty = true;
        return;  // the copy is the active node, following the mouse
    }
    if (connectMode) {
        net_.currentNode = &node;
        // A mobile node cannot start a route, so connect mode is cancelled with a message.
        if (node.isMobile) {
            connectMode = false;
            net_.prompter.Message(kMobileInRouteText);
            net_.currentNode = nullptr;
            ResetCursors();
        } else {
            StartLine(node);
        }
    } else if (!lineMode && !placing) {
        dragPending = true;
        // The press point is kept in node-local coordinates so that the later drag grabs the node
        // where it was pressed.
        pressPoint = Local(node, canvas);
    }
    Select(&node);
    deleteMode = copyMode = false;
}

void DesignerEditor::MoveOverNode(TKuvio& node, Point canvas) {
    if (placing && net_.currentNode) {
        TKuvio& moving = *net_.currentNode;
        host_.NodeChanged(moving);
        // Positions are clamped at 0; with the mouse at (10,60) and grab (15,25), the node goes to
        // (0,35).
        moving.MoveTo(std::max(0, canvas.x - grabPoint.x), std::max(0, canvas.y - grabPoint.y));
        host_.NodeChanged(moving);
        EdgeScrollNode(moving);
    } else if (dragPending && &node == net_.activeNode) {
        const Point local = Local(node, canvas);
        if (std::abs(local.x - pressPoint.x) > kDragThreshold ||
            std::abs(local.y - pressPoint.y) > kDragThreshold) {
            dragPending = false;
            net_.currentNode = &node;
            propertiesAfterPlacing = false;
            // The grab point is the press point, so the node does not jump. The recursive call
            // applies this first move through the placing branch, and since dragPending is now
            // false it does not loop.
            StartPlacing(node, pressPoint);
            MoveOverNode(node, canvas);
        }
    } else {
        EdgeScrollNode(node);
    }
    if (lineMode) MoveBand(canvas);
}

void DesignerEditor::ReleaseOnNode(TKuvio& node, MouseButton button, Point canvas) {
    (void)canvas;
    dragPending = false;
    if (ignoreRelease_) {
        ignoreRelease_ = false;
        return;
    }
    if (placing && (button == MouseButton::Left || button == MouseButton::Right)) {
        EndPlacing();
        return;
    }
    if (!lineMode || !lineSource) return;
    // Releasing on the source itself makes no connection.
    if (&node != lineSource) net_.Connect(lineSource, &node);
    host_.FullRedraw();
    // On the release of the click that started the line, connectMode is still set, so the band
    // stays and a second click picks the target. The release after that ends the line.
    if (!connectMode) {
        EndLine();
        net_.currentNode = nullptr;
        ResetCursors();
    }
    connectMode = false;
}

void DesignerEditor::DoubleClickNode(TKuvio& node) {
    if (host_.ConversionMode()) return;
    dragPending = false;
    net_.currentNode = &node;
    OpenPropertiesFor(&node);
}

void DesignerEditor::PressCanvas(MouseButton button, Point canvas) {
    // Only the right button acts; the point is stored so that a node created from the popup
    // appears there.
    if (button != MouseButton::Right) return;
    SetLastMouse(canvas);
    host_.ShowCanvasPopup(canvas);
}

void DesignerEditor::MoveOverCanvas(Point canvas) {
    if (placing && net_.currentNode) {
        TKuvio& moving = *net_.currentNode;
        host_.NodeChanged(moving);
        moving.MoveTo(std::max(0, canvas.x - grabPoint.x), std::max(0, canvas.y - grabPoint.y));
        host_.NodeChanged(moving);
    }
    if (lineMode) MoveBand(canvas);
    EdgeScrollCanvas(canvas);
}

void DesignerEditor::ReleaseOnCanvas(MouseButton button, Point canvas) {
    (void)canvas;
    dragPending = false;
    if (ignoreRelease_) {
        ignoreRelease_ = false;
        return;
    }
    // Releasing a placing node off any node puts it down where it is.
    if (placing) {
        // The node sits at the edge of the canvas, away from the mouse: it is placed there.
        EndPlacing();
        return;
    }
    // Any other release on the canvas ends connect and delete mode, and a left release also drops
    // a line in progress.
    ResetCursors();
    connectMode = deleteMode = false;
    if (button == MouseButton::Left && lineMode) {
        EndLine();
        net_.currentNode = nullptr;
        host_.FullRedraw();
    }
}

void DesignerEditor::MoveBand(Point canvas) {
    lineEnd = canvas;
    host_.OverlayChanged();
}

// Works in viewport coordinates. With scrollStep 10, width 400 and horizontalBar set, x > 374
// scrolls right. With height 300 and no vertical bar, y > 242 scrolls down.
void DesignerEditor::EdgeScrollCanvas(Point canvas) {
    const EditorHost::View v = host_.CurrentView();
    const int x = canvas.x - v.scrollX;
    const int y = canvas.y - v.scrollY;
    int dx = 0, dy = 0;
    if (x > v.width - (v.horizontalBar ? 16 : 0) - scrollStep) {
        dx = scrollStep;
    } else if (x < scrollStep) {
        dx = -scrollStep;
    }
    if (y + 24 > v.height - (v.verticalBar ? 40 : 24) - scrollStep) {
        dy = scrollStep;
    } else if (y < scrollStep) {
        dy = -scrollStep;
    }
    if (dx || dy) host_.ScrollBy(dx, dy);
}

// Uses fixed steps of 30 and 50. With width 400, a label left above 370 scrolls 30 right; the left
// and top triggers use scrollStep.
void DesignerEditor::EdgeScrollNode(const TKuvio& node) {
    const EditorHost::View v = host_.CurrentView();
    const int x = node.LabelLeft() - v.scrollX;
    const int y = node.LabelTop() - v.scrollY;
    int dx = 0, dy = 0;
    if (v.width < x + 30) {
        dx = 30;
    } else if (x < scrollStep) {
        dx = -30;
    }
    if (v.height < y + 50) {
        dy = 50;
    } else if (y < scrollStep) {
        dy = -50;
    }
    if (dx || dy) host_.ScrollBy(dx, dy);
}

// Enter puts down a placing node, or otherwise opens the properties of the active node.
void DesignerEditor::KeyEnter() {
    if (net_.currentNode && placing) {
        EndPlacing();
    } else if (net_.activeNode) {
        OpenPropertiesFor(net_.activeNode);
    }
}

// Escape cancels the one-shot modes and hides the active node's routes. It does not stop placing
// or a line.
void DesignerEditor::KeyEscape() {
    ResetCursors();
    connectMode = deleteMode = copyMode = false;
    if (TKuvio* node = net_.activeNode) {
        node->HideVirtualRoutes();
        node->HideSourceRoutes();
    }
    host_.FullRedraw();
}

void DesignerEditor::KeyDelete() {
    if (net_.activeNode) DeleteWithQuestion(net_.activeNode);
}

void DesignerEditor::KeyInsert() {
    // Insert adds none where the menus offer none.
    if (!CanAddModem()) return;
    // Repeats the last type at LastMouse, offset as in CreateNode.
    if (lastTypeEntry) CreateNode(*lastTypeEntry, false);
}

std::string DesignerEditor::ShowRouteCaption(const TKuvio& node) const {
    // With virtual routing the node's virtual routes decide; otherwise only the master with shown
    // source routes counts as shown.
    const bool shown = net_.properties.IsVirtualRouting()
                           ? node.VirtualRoutesShown()
                           : &node == net_.masterNode && node.SourceRoutesShown();
    return shown ? "&Hide route" : "&Show route";
}

// With an active node, its actions are enabled, except that single-modem mode disables the network
// actions. Without one, delete and connect depend on the network being non-empty. Receive and
// transmit need an active node and a closed port.
ModemMenuState DesignerEditor::ModemMenu(bool anyType, bool portOpen) const {
    ModemMenuState s;
    const bool single = net_.singleModemMode;
    const bool empty = net_.nodes.empty();
    s.newModem = s.newMulti = anyType && CanAddModem();
    if (TKuvio* a = net_.activeNode) {
        s.deleteModem = s.properties = s.printProperties = s.load = s.save = true;
        s.master = !a->isMobile && !a->isMulti && !a->isMaster;
        if (single) {
            s.connect = s.copy = s.master = s.showRoute = false;
        } else {
            s.connect = s.copy = s.showRoute = true;
            s.showRouteCaption = ShowRouteCaption(*a);
        }
    } else {
        s.deleteModem = !empty;
        s.connect = !single && !empty;
        s.master = s.properties = s.showRoute = s.receive = s.transmit = false;
        s.printProperties = s.copy = s.load = s.save = false;
    }
    s.newMobile = !single && net_.mobileView && anyType;
    s.receive = s.transmit = !portOpen && net_.activeNode != nullptr;
    return s;
}

// Transmit is decided only outside single-modem mode; convert follows the security flag alone.
NodePopupState DesignerEditor::NodePopup(const TKuvio& node, bool portOpen,
                                         bool securityLevelNine) const {
    NodePopupState s;
    if (net_.singleModemMode) {
        s.connect = s.showRoute = s.copy = s.master = s.deleteConnection = false;
    } else {
        s.connect = !node.isMobile;
        s.master = !node.isMobile && !node.isMulti && !node.isMaster;
        s.showRouteCaption = ShowRouteCaption(node);
        s.transmit = !portOpen;
    }
    s.convert = !securityLevelNine;
    return s;
}

// New modems depend on CanAddModem; new mobiles need mobile view and are never offered in
// single-modem mode.
CanvasPopupState DesignerEditor::CanvasPopup(bool anyType) const {
    CanvasPopupState s;
    s.newModem = s.newMulti = anyType && CanAddModem();
    if (net_.singleModemMode) {
        s.newMobile = s.properties = false;
    } else {
        s.newMobile = anyType && net_.mobileView;
    }
    return s;
}

}  // namespace kelmor::designer
