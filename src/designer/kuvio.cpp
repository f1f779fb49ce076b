/*
 * Implements a modem node's address list, kind flags, identity counter, its parameter list with
 * separate write and read cursors, and its two route tables. The parameter list is rewritten in
 * place: ClearParameters or RewindParameters resets the write cursor, then each PutParameter
 * advances it and overwrites or appends one entry. Both route tables are created on their first
 * add and sorted lazily when read, so VirtualRoutes, VirtualRoutesText and NextVirtualRoute all
 * see the same sorted order. ResetVirtualRoutes keeps the old table's text before dropping the
 * table.
 */
#include "designer/kuvio.h"

#include <algorithm>
#include <atomic>
#include <sstream>

#include "core/hex.h"
#include "designer/address.h"

namespace kelmor::designer {

std::string TKuvio::GetAddress() const {
    if (isMulti) return kMultiPortText;
    return addresses.empty() ? std::string() : addresses[0];
}

void TKuvio::SetAddress(const std::string& text) {
    if (isMulti) return;
    if (addresses.empty()) {
        addresses.push_back(text);
    } else {
        addresses[0] = text;
    }
}

std::string TKuvio::AddressAt(size_t i) const {
    // Past the end this gives kAddressEnd rather than an empty string; the default entry 0 is
    // itself empty, so an empty result does not mean "no entry".
    return i < addresses.size() ? addresses[i] : std::string(kAddressEnd);
}

// With two entries, i of 0 or 1 replaces that entry, while i of 5 or -2 appends a third one.
void TKuvio::PutAddressAt(int i, const std::string& text) {
    if (i == -1) {
        addresses.clear();
    } else if (i >= 0 && static_cast<size_t>(i) < addresses.size()) {
        addresses[static_cast<size_t>(i)] = text;
    } else {
        addresses.push_back(text);
    }
}

Kind TKuvio::GetKind() const {
    if (isMaster) return Kind::Master;
    if (isMulti) return Kind::Multi;
    if (isMobile) return Kind::Mobile;
    return Kind::Plain;
}

// All three flags are assigned together, so at most one is set, and Plain leaves all of them
// false.
void TKuvio::SetKind(Kind kind) {
    isMobile = kind == Kind::Mobile;
    isMulti = kind == Kind::Multi;
    isMaster = kind == Kind::Master;
    if (kind == Kind::Multi) {
        // A multi-port node keeps only non-empty addresses; the default list {""} becomes empty.
        std::erase_if(addresses, [](const std::string& a) { return a.empty(); });
    }
}

NodeId NodeIdentity::Next() {
    // The counter is pre-incremented, so the first id is 1. It is atomic, so nodes created on
    // different threads still get distinct ids.
    static std::atomic<NodeId> last{0};
    return ++last;
}

std::string TKuvio::DefinitionFileName() const { return DefinitionFileNameOf(typeName); }

std::string DefinitionFileNameOf(const std::string& typeName) {
    std::string base = typeName;
    size_t slash = base.find_last_of("/\\");
    size_t dot = base.find_last_of('.');
    // Only a dot after the last slash counts as an extension: "dir.v2/modem" becomes
    // "dir.v2/modem.smf", while "modem.txt" becomes "modem.smf".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
    return base + ".smf";
}

void TKuvio::ClearParameters() {
    parameters.clear();
    writeCursor_ = -1;
    readCursor_ = 0;
}

void TKuvio::RewindParameters() { writeCursor_ = -1; }

void TKuvio::PutParameter(char type, char level, bool setShown, bool shownValue,
                          const std::string& value) {
    // The cursor moves before the write, so after a rewind the first put lands on entry 0; a put
    // past the end appends a blank entry and writes into it.
    ++writeCursor_;
    auto index = static_cast<size_t>(writeCursor_);
    if (index >= parameters.size()) {
        parameters.push_back(modemcfg::ModemParam{0, 0, false, {}});
        index = parameters.size() - 1;
        writeCursor_ = static_cast<int>(index);
    }
    modemcfg::ModemParam& entry = parameters[index];
    // Without setShown, an entry marked hidden is left as it is, but the cursor has still moved,
    // so later puts stay on their positions. A freshly appended entry starts hidden.
    if (setShown) {
        entry.shown = shownValue;
    } else if (!entry.shown) {
        return;
    }
    entry.type = type;
    entry.level = level;
    entry.value = value;
}

ParameterRead TKuvio::ReadParameter(bool restart) {
    if (restart) readCursor_ = 0;
    // Past the end, the default ParameterRead has found false and value "ERROR".
    if (readCursor_ >= parameters.size()) return {};
    const modemcfg::ModemParam& entry = parameters[readCursor_++];
    return ParameterRead{true, entry.type, entry.value, entry.level, entry.shown};
}

void TKuvio::AddVirtualRoute(std::string entry, bool labelEntry) {
    // The first entry fixes the table's order for good: a table begun by AddLabelRoute is kept
    // sorted, one begun by AddAddressRoute keeps insertion order.
    if (!virtualRoutes_) {
        virtualRoutes_.emplace();
        virtualSorted_ = labelEntry;
        virtualRoutesCursor_ = 0;
    }
    virtualRoutes_->push_back(std::move(entry));
    if (virtualSorted_) virtualNeedsSort_ = true;
}

void TKuvio::AddAddressRoute(uint32_t address, uint16_t label) {
    AddVirtualRoute(core::HexWord(address, 8) + " <-> " + core::HexWord(label, 4), false);
}

void TKuvio::AddLabelRoute(uint16_t towardMaster, uint16_t towardFar) {
    AddVirtualRoute(core::HexWord(towardMaster, 4) + " <-> " + core::HexWord(towardFar, 4), true);
}

const std::vector<std::string>& TKuvio::VirtualRoutes() const {
    static const std::vector<std::string> kNone;
    if (!virtualRoutes_) return kNone;
    // Sorting is done here, inside a const reader, through the mutable members; stable_sort keeps
    // equal entries in insertion order.
    if (virtualNeedsSort_) {
        std::stable_sort(virtualRoutes_->begin(), virtualRoutes_->end());
        virtualNeedsSort_ = false;
    }
    return *virtualRoutes_;
}

std::optional<std::string> TKuvio::VirtualRoutesText() const {
    if (!virtualRoutes_) return std::nullopt;
    std::string text;
    for (const std::string& entry : VirtualRoutes()) text += entry + "\r\n";
    return text;
}

std::string TKuvio::NextVirtualRoute(bool restart) {
    if (restart) virtualRoutesCursor_ = 0;
    const auto& table = VirtualRoutes();
    if (virtualRoutesCursor_ >= table.size()) return {};
    return table[virtualRoutesCursor_++];
}

void TKuvio::ResetVirtualRoutes() {
    // This is nullopt when there was no table. virtualShown_ is left alone.
    virtualRoutesBefore = VirtualRoutesText();
    virtualRoutes_.reset();
    virtualNeedsSort_ = false;
    virtualRoutesCursor_ = 0;
}

void TKuvio::AddSourceRoute(const std::string& routeLine) { AddSourceRoutes({routeLine}); }

void TKuvio::AddSourceRoutes(const std::vector<std::string>& routeLines) {
    if (!sourceRoutes_) sourceRoutes_.emplace();
    // Each line is converted on entry; the sort is deferred to SourceRoutes.
    for (const std::string& line : routeLines) sourceRoutes_->push_back(SourceRouteTableLine(line));
    sourceNeedsSort_ = true;
}

const std::vector<std::string>& TKuvio::SourceRoutes() const {
    static const std::vector<std::string> kNone;
    if (!sourceRoutes_) return kNone;
    if (sourceNeedsSort_) {
        std::stable_sort(sourceRoutes_->begin(), sourceRoutes_->end());
        sourceNeedsSort_ = false;
    }
    return *sourceRoutes_;
}

std::string SourceRouteTableLine(const std::string& routeLine) {
    std::istringstream tokens(routeLine);
    std::string token;
    std::string out;
    if (tokens >> token) {
        // An address that does not parse becomes 0. A blank line yields an empty table line.
        out = core::HexWord(ParseAddress(token).value_or(0), 8);
        while (tokens >> token) {
            out += ' ';
            out += core::HexWord(static_cast<uint16_t>(DecimalValue(token)), 4);
        }
    }
    return out;
}

}  // namespace kelmor::designer
