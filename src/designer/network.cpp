/*
 * Network editing keeps its links consistent. The nodes vector owns every node through
 * unique_ptrs, while masterNode, activeNode, currentNode and each node's two parent pointers are
 * raw pointers into it. Deleting or clearing first calls the removing hook, then nulls the shared
 * pointers that referred to the departing node or nodes. Connect, DeleteConnection and RouteOf
 * work on whichever parent field mobileView selects, so they edit either the normal or the mobile
 * route tree. NewNode, SetMaster, Connect, DeleteConnection, DeleteNode and CopyNode set modified
 * and routesDirty when they succeed.
 */
#include "designer/network.h"

#include <algorithm>

namespace kelmor::designer {

using platform::Answer;
using platform::Buttons;
using platform::Icon;
using platform::Prompt;

Network::Network(platform::Prompter& p, TypeInfoSource* t) : prompter(p), types(t) {}

TKuvio& Network::NewNode(Kind kind, const std::string& typeName, int labelLeft, int labelTop) {
    auto node = std::make_unique<TKuvio>(labelTop, labelLeft);
    node->typeName = typeName;
    node->SetKind(kind);
    // nodeCounter only grows, so a deleted node's system address is not handed out again.
    node->systemAddress = static_cast<uint16_t>(++nodeCounter);
    node->isNew = true;
    LoadTypeInfo(*node);
    TKuvio& made = *node;
    // The reference is taken before the move. The node lives on the heap, so it stays put even
    // when the vector reallocates.
    AppendNode(std::move(node));
    currentNode = activeNode = &made;
    if (kind == Kind::Master) {
        // Only one master may exist: the previous one is demoted to Plain.
        if (masterNode) masterNode->SetKind(Kind::Plain);
        masterNode = &made;
    }
    modified = routesDirty = true;
    return made;
}

void Network::AppendNode(std::unique_ptr<TKuvio> node) { nodes.push_back(std::move(node)); }

int Network::IndexOf(const TKuvio* node) const {
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].get() == node) return static_cast<int>(i);
    }
    return -1;
}

TKuvio* Network::Find(NodeId id) const {
    for (const auto& node : nodes) {
        if (node->Id() == id) return node.get();
    }
    return nullptr;
}

void Network::LoadTypeInfo(TKuvio& node) {
    // Without a TypeInfoSource, a default-constructed TypeInfo fills the node.
    TypeInfo info = types ? types->Lookup(node.DefinitionFileName()) : TypeInfo{};
    node.typeTitle = info.title;
    node.typeVersion = info.version;
    node.portSettings = info.portSettings;
}

bool Network::SetMaster(TKuvio* node) {
    if (!node) return false;
    // The question is asked only when there is an incoming route to remove; answering No leaves
    // everything unchanged.
    if (node->routeParent && prompter.Ask(Prompt{kMakeMasterQuestion, "Warning", Icon::Warning,
                                                 Buttons::YesNo, Answer::Yes}) != Answer::Yes) {
        return false;
    }
    if (masterNode && masterNode != node) masterNode->SetKind(Kind::Plain);
    node->SetKind(Kind::Master);
    node->noAddress = false;
    masterNode = node;
    node->routeParent = nullptr;
    Redraw();
    modified = routesDirty = true;
    currentNode = nullptr;
    return true;
}

bool Network::Connect(TKuvio* source, TKuvio* target) {
    if (!source || !target || target == source) return false;
    // A mobile modem is only ever the far end of a route; nothing may hang from it.
    if (source->isMobile) {
        prompter.Message(kMobileInRouteText);
        return false;
    }
    if (target == masterNode) {
        prompter.Message(kRouteToMasterText, "Warning", Icon::Warning);
        return false;
    }
    // Pointer-to-member: the same walk and assignment serve both route trees.
    TKuvio* TKuvio::*parent = mobileView ? &TKuvio::mobileRouteParent : &TKuvio::routeParent;
    // The new link makes target the child of source; it closes a loop when target is already
    // on source's way toward the master. A damaged file may hold a loop already, hence the
    // bound on the walk.
    size_t steps = 0;
    // For example, if B's parent is A, connecting source B to target A walks B and then A, finds
    // A, and is refused as a loop.
    for (TKuvio* p = source; p && steps <= nodes.size(); p = p->*parent, ++steps) {
        if (p == target) {
            prompter.Message(kRouteLoopText, "Warning", Icon::Warning);
            return false;
        }
    }
    if (target->*parent) {
        const char* question = mobileView ? kReplaceMobileRouteQuestion : kReplaceRouteQuestion;
        if (prompter.Ask(Prompt{question, "Question", Icon::Warning, Buttons::YesNo,
                                Answer::Yes}) != Answer::Yes) {
            return false;
        }
    }
    target->*parent = source;
    modified = routesDirty = true;
    return true;
}

void Network::DeleteConnection(TKuvio* node) {
    if (!node) return;
    if (mobileView) {
        node->mobileRouteParent = nullptr;
    } else {
        node->routeParent = nullptr;
    }
    modified = routesDirty = true;
    Redraw();
}

bool Network::DeleteNode(TKuvio* node) {
    int index = IndexOf(node);
    // The question comes before the existence check, so it is asked even for a node that is not in
    // the list; declining or a missing node both return false.
    if (prompter.Ask(Prompt{kDeleteModemQuestion, "Warning", Icon::Warning, Buttons::YesNo,
                            Answer::Yes}) != Answer::Yes ||
        nodes.empty() || index < 0) {
        return false;
    }
    if (removing) removing(node);
    // The owner is moved out first, so the node stays alive while the other nodes' pointers are
    // compared, and it is destroyed only at reset.
    std::unique_ptr<TKuvio> owned = std::move(nodes[static_cast<size_t>(index)]);
    nodes.erase(nodes.begin() + index);
    for (auto& other : nodes) {
        if (other->routeParent == node) other->routeParent = nullptr;
        if (other->mobileRouteParent == node) other->mobileRouteParent = nullptr;
    }
    if (masterNode == node) masterNode = nullptr;
    if (activeNode == node) activeNode = nullptr;
    owned.reset();
    currentNode = nullptr;
    modified = routesDirty = true;
    return true;
}

TKuvio* Network::CopyNode(TKuvio* source) {
    if (!source) return nullptr;
    // The copy's label goes to the last mouse point less (15, 25).
    auto copy = std::make_unique<TKuvio>(lastMouseY - 25, lastMouseX - 15);
    // The copy's typeName is the source's definition file name, including ".smf", not its
    // typeName.
    copy->typeName = source->DefinitionFileName();
    copy->typeTitle = source->typeTitle;
    copy->portSettings = source->portSettings;
    copy->typeVersion = source->typeVersion;
    // Of the kind, only mobile carries over. Name, addresses and route links are not copied.
    if (source->isMobile) copy->SetKind(Kind::Mobile);
    for (const auto& p : source->parameters) {
        // setShown is true, so hidden parameters are copied too, with their flag.
        copy->PutParameter(p.type, p.level, true, p.shown, p.value);
    }
    copy->systemAddress = static_cast<uint16_t>(++nodeCounter);
    copy->dragging = true;
    TKuvio* made = copy.get();
    AppendNode(std::move(copy));
    currentNode = activeNode = made;
    modified = true;
    routesDirty = true;
    return made;
}

void Network::ClearNetwork() {
    // The counter and the modified and routesDirty flags are not reset here.
    if (removing) removing(nullptr);
    nodes.clear();
    activeNode = masterNode = currentNode = nullptr;
}

TKuvio* Network::RouteOf(const TKuvio* node) const {
    if (!node) return nullptr;
    return mobileView ? node->mobileRouteParent : node->routeParent;
}

}  // namespace kelmor::designer
