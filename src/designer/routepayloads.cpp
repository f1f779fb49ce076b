/*
 * Builds the route-configuration messages for a modem and steps through the reply-driven sequence
 * that sends them. Each message is a list of typed RouteFields. FrameRouteMessage frames them
 * through modemcfg::MessageBuilder, and Make pairs the frame with its code and status line.
 * RouteSequence keeps the collected route lines in items, the next position in index, and whether
 * routes are in flight in pending across calls. Each Send call returns one action, and OnReply
 * turns each modem reply code into the next one, so the caller must feed replies back in order.
 */
#include "designer/routepayloads.h"

#include <algorithm>
#include <sstream>

#include "designer/address.h"
#include "designer/routes.h"
#include "modemcfg/protocol.h"

namespace kelmor::designer {

namespace {

// Type letters match FrameRouteMessage's switch: 'B' is one byte, 'W' and 'J' a 16-bit word, 'A' a
// 32-bit address, all with tag '0'.
RouteField ByteField(uint8_t value) { return RouteField{'B', '0', {value}}; }
RouteField WordField(char type, uint16_t value) {
    // High byte first, so 0x12AB gives {0x12, 0xAB}.
    return RouteField{type, '0', {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}};
}
RouteField AddressField(uint32_t value) {
    return RouteField{'A',
                      '0',
                      {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                       static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}};
}

// Yields nullopt only when framing fails; the builders that dereference its result with * assume
// their fixed fields always frame.
std::optional<RouteMessage> Make(RouteCode code, std::vector<RouteField> fields,
                                 std::string statusLine) {
    auto frame = FrameRouteMessage(static_cast<uint8_t>(code), fields);
    if (!frame) return std::nullopt;
    return RouteMessage{static_cast<uint8_t>(code), std::move(fields), std::move(statusLine),
                        std::move(*frame)};
}

// Prefixes "0x" and reads the text through ReadPrefixedHex, so "00FF" gives 255; anything above
// 0xFFFF gives nullopt.
std::optional<uint16_t> Hex16(const std::string& text) {
    auto value = ReadPrefixedHex("0x" + text);
    if (!value || *value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

// Strips spaces, tabs, CR and LF from both ends; an all-blank string gives an empty one.
std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// failStatus and failText: what the user is told when the message cannot be queued.
RouteAction SendAction(RouteMessage message, const char* failStatus = "",
                       const char* failText = "") {
    RouteAction action;
    action.kind = RouteAction::Kind::Send;
    action.message = std::move(message);
    action.errorStatus = failStatus;
    action.errorText = failText;
    return action;
}

RouteAction ErrorAction(const char* status, const char* text) {
    RouteAction action;
    action.kind = RouteAction::Kind::Error;
    action.errorStatus = status;
    action.errorText = text;
    return action;
}

RouteAction EndAction(std::string text = {}) {
    RouteAction action;
    action.kind = RouteAction::Kind::End;
    action.errorText = std::move(text);
    return action;
}

}  // namespace

std::optional<Bytes> FrameRouteMessage(uint8_t code, const std::vector<RouteField>& fields) {
    modemcfg::MessageBuilder builder(code);
    for (const RouteField& f : fields) {
        const Bytes& v = f.value;
        // A word field shorter than 2 bytes frames as 0, as do an address shorter than 4 bytes and
        // an empty byte field; extra bytes are ignored.
        auto word = [&v] { return static_cast<uint16_t>(v.size() >= 2 ? v[0] << 8 | v[1] : 0); };
        switch (f.type) {
            case 'B':
                builder.AddByte(f.tag, v.empty() ? 0 : v[0]);
                break;
            case 'W':
                builder.AddWord(f.tag, word());
                break;
            case 'J':
                builder.AddLabel(f.tag, word());
                break;
            case 'A':
                builder.AddAddress(f.tag, v.size() >= 4
                                              ? static_cast<uint32_t>(v[0]) << 24 |
                                                    static_cast<uint32_t>(v[1]) << 16 |
                                                    static_cast<uint32_t>(v[2]) << 8 | v[3]
                                              : 0);
                break;
            case 'N':
                builder.AddBlock(f.tag, v);
                break;
            // Any other type letter goes through the generic Add, with the value bytes passed as a
            // string.
            default:
                builder.Add(f.type, f.tag, std::string(v.begin(), v.end()));
                break;
        }
    }
    // Any builder error reported by Ok() discards the whole frame.
    if (!builder.Ok()) return std::nullopt;
    return builder.Finish();
}

std::optional<RouteMessage> ProtocolInfoMessage(const Network& network) {
    return ProtocolInfoMessage(network, network.activeNode);
}

std::optional<RouteMessage> ProtocolInfoMessage(const Network& network, const TKuvio* node) {
    if (!node) return std::nullopt;
    const AcceptedProperties& p = network.properties.accepted;
    // A negative accepted protocol is sent as 0xFF.
    uint8_t protocol = p.protocol < 0 ? 0xFF : static_cast<uint8_t>(p.protocol);
    // The network ID travels as a text field: at most 8 characters and never a 0x00.
    std::string id = p.networkId.substr(0, std::min(p.networkId.find('\0'), p.networkId.size()));
    id.resize(std::min<size_t>(id.size(), kMaxNetworkIdLength));
    // The ID goes out as an 'S' field, which the framing switch passes to the generic Add.
    RouteField idField{'S', '0', Bytes(id.begin(), id.end())};
    // Field order: protocol byte, virtual-routing flag (1 or 0), the node's system address as a
    // word, then the network ID.
    return Make(RouteCode::ProtocolSend,
                {ByteField(protocol), ByteField(network.properties.IsVirtualRouting() ? 1 : 0),
                 WordField('W', node->systemAddress), idField},
                "Send protocol info to modem");
}

RouteMessage OffsetLengthMessage(const Network& network) {
    const AcceptedProperties& p = network.properties.accepted;
    // An offset of 20 goes out as 16, and a length of 0 goes out as 1.
    return *Make(RouteCode::OffsetLengthSend,
                 {ByteField(static_cast<uint8_t>(std::clamp(p.offset, 0, 16))),
                  ByteField(static_cast<uint8_t>(std::clamp(p.length, 1, 4)))},
                 "Send M (offset) and N (length) info to modem");
}

RouteMessage RemoveSourceRoutesMessage() {
    return *Make(RouteCode::SourceRoutesRemove, {}, "Remove source routings from slave modem");
}

RouteMessage RoutesSaveMessage(const std::string& statusLine) {
    return *Make(RouteCode::RoutesSave, {}, statusLine);
}

std::optional<RouteMessage> SourceRouteMessage(const std::string& routeLine, bool first,
                                               size_t index) {
    // The first token is an address, sent as 4 big-endian bytes, or 0 if ParseAddress fails. Each
    // further token becomes 2 bytes, all in one 'N' block; for example "addr 12 300" gives 8
    // bytes, with 300 as 0x01 0x2C.
    std::istringstream tokens(Trimmed(routeLine));
    std::string token;
    Bytes data;
    if (tokens >> token) {
        uint32_t address = ParseAddress(token).value_or(0);
        data = AddressField(address).value;
    } else {
        return std::nullopt;
    }
    while (tokens >> token) {
        // The cast keeps only the low 16 bits of each decimal value.
        auto system = static_cast<uint16_t>(DecimalValue(token));
        data.push_back(static_cast<uint8_t>(system >> 8));
        data.push_back(static_cast<uint8_t>(system & 0xFF));
    }
    // The block must fit in 255 bytes, so after the 4-byte address at most 125 system numbers fit.
    if (data.size() > 255) return std::nullopt;
    return Make(first ? RouteCode::RoutesSendFirst : RouteCode::RoutesSend,
                {RouteField{'N', '0', std::move(data)}},
                "Send source routeinfo to modem " + std::to_string(index));
}

std::optional<RouteMessage> VirtualRouteMessage(const std::string& entry, bool first,
                                                size_t index) {
    std::string e = Trimmed(entry);
    // If "<->" is missing or starts before position 7, two labels are read from positions 0 and 9,
    // as in "0012 <-> 0034" (13 characters). Otherwise an 8-digit address is read from position 0
    // and a label from position 13, as in "0A0B0C0D <-> 0012" (17 characters).
    size_t found = e.find("<->");
    size_t p = found == std::string::npos ? 0 : found + 1;
    std::vector<RouteField> fields;
    if (p < 8) {
        if (e.size() < 13) return std::nullopt;
        auto towardMaster = Hex16(e.substr(0, 4));
        auto towardFar = Hex16(e.substr(9, 4));
        if (!towardMaster || !towardFar) return std::nullopt;
        fields = {WordField('J', *towardMaster), WordField('J', *towardFar)};
    } else {
        if (e.size() < 17) return std::nullopt;
        auto address = ReadPrefixedHex("0x" + e.substr(0, 8));
        auto label = Hex16(e.substr(13, 4));
        if (!address || !label) return std::nullopt;
        fields = {AddressField(*address), WordField('J', *label)};
    }
    return Make(first ? RouteCode::VirtualRoutesSendFirst : RouteCode::VirtualRoutesSend,
                std::move(fields), "Send virtual routeinfo to modem " + std::to_string(index));
}

// Walks nodes in network order and skips the master, nodes without a computed route and mobile
// nodes outside mobile view.
std::vector<std::string> CollectSourceRouteLines(const Network& network) {
    std::vector<std::string> lines;
    for (const auto& owned : network.nodes) {
        const TKuvio* node = owned.get();
        if (node == network.masterNode) continue;
        const std::string& text = node->routeText;
        // A node without a computed route has nothing to send.
        if (text.empty() || text == kNoRouteMarker || text == kRepeaterMarker) continue;
        if (node->isMobile && !network.mobileView) continue;
        // A multi node's text is split at CR LF and empty pieces are dropped, so each piece is
        // sent as its own line.
        if (node->isMulti) {
            size_t start = 0;
            while (start < text.size()) {
                size_t end = text.find("\r\n", start);
                if (end == std::string::npos) end = text.size();
                if (end > start) lines.push_back(text.substr(start, end - start));
                start = end + 2;
            }
        } else {
            lines.push_back(text);
        }
    }
    return lines;
}

std::vector<std::string> CollectVirtualRouteEntries(const Network& network) {
    return CollectVirtualRouteEntries(network, network.activeNode);
}

std::vector<std::string> CollectVirtualRouteEntries(const Network& network, const TKuvio* node) {
    // Nothing is sent for a missing node, a node without virtual routes or a mobile node outside
    // mobile view.
    if (!node || !node->HasVirtualRoutes()) return {};
    if (node->isMobile && !network.mobileView) return {};
    return node->VirtualRoutes();
}

RouteAction RouteSequence::SendProtocolInfo(const Network& network) {
    // An explicitly set node takes precedence over the active node. The send carries the same
    // status and text, so a queueing failure is reported like a framing failure.
    auto message = ProtocolInfoMessage(network, node ? node : network.activeNode);
    if (!message) return ErrorAction(kSendProtocolErrorStatus, kProtocolErrorText);
    return SendAction(std::move(*message), kSendProtocolErrorStatus, kProtocolErrorText);
}

RouteAction RouteSequence::SendOffsetLength(const Network& network) {
    return SendAction(OffsetLengthMessage(network));
}

RouteAction RouteSequence::SendRemoveSourceRoutes() {
    return SendAction(RemoveSourceRoutesMessage());
}

RouteAction RouteSequence::SendSourceRoutes(const Network& network, bool first) {
    virtualSequence = false;
    if (first) {
        // An empty network ends at once, without a save command.
        if (network.nodes.empty()) return EndAction();
        items = CollectSourceRouteLines(network);
        index = 0;
    }
    if (index >= items.size()) {
        // Three lines take four calls, and the fourth sends the save command with the normal
        // status line. If the first call finds no lines, the save carries the no-route text.
        bool none = first || items.empty();
        items.clear();
        index = 0;
        pending = Pending::None;
        return SendAction(
            RoutesSaveMessage(none ? kNoSourceRouteText : "Send source route saving command"),
            kSendSourceRouteErrorStatus, kSourceRouteErrorText);
    }
    auto message = SourceRouteMessage(items[index], index == 0, index);
    // A line that cannot be framed aborts the whole sequence and drops the collected lines.
    if (!message) {
        items.clear();
        pending = Pending::None;
        return ErrorAction(kSendSourceRouteErrorStatus, kSourceRouteErrorText);
    }
    // Marks routes as in flight so that a restart reply (1 or 8) can start the sequence over.
    pending = Pending::Routes;
    ++index;
    return SendAction(std::move(*message), kSendSourceRouteErrorStatus, kSourceRouteErrorText);
}

// Steps like SendSourceRoutes, but over the target node's virtual route entries. With no entries,
// the first call goes straight to the save command.
RouteAction RouteSequence::SendVirtualRoutes(const Network& network, bool first) {
    virtualSequence = true;
    if (first) {
        const TKuvio* target = node ? node : network.activeNode;
        if (!target) return EndAction();
        items = CollectVirtualRouteEntries(network, target);
        index = 0;
    }
    if (index >= items.size()) {
        items.clear();
        index = 0;
        pending = Pending::None;
        return SendAction(RoutesSaveMessage("Send virtual route saving command"),
                          kSendVirtualRouteErrorStatus, kVirtualRouteErrorText);
    }
    auto message = VirtualRouteMessage(items[index], index == 0, index);
    if (!message) {
        items.clear();
        pending = Pending::None;
        return ErrorAction(kSendVirtualRouteErrorStatus, kVirtualRouteErrorText);
    }
    pending = Pending::Routes;
    ++index;
    return SendAction(std::move(*message), kSendVirtualRouteErrorStatus, kVirtualRouteErrorText);
}

// Maps each reply code to the next step and returns a default-constructed RouteAction for any
// other code. Code 2 leads to protocol info, 11 to offset/length or a parameter save, 7 to a
// parameter save, 6 to routes by mode, 4 and 10 to the next route or the end.
RouteAction RouteSequence::OnReply(Network& network, uint8_t replyCode,
                                   std::optional<uint8_t> byte5, bool hasFields) {
    const bool virtualRouting = network.properties.IsVirtualRouting();
    TKuvio* target = node ? node : network.activeNode;
    switch (replyCode) {
        case 2:  // ParamsSend: a reply with fields is a parameter error, the exchange's business
            return hasFields ? EndAction() : SendProtocolInfo(network);
        case 11: {  // ProtocolSend: a non-zero byte asks for the address offset and length
            if (byte5.value_or(0) != 0) return SendOffsetLength(network);
            RouteAction action;
            action.kind = RouteAction::Kind::ParamsSave;
            return action;
        }
        case 7: {
            RouteAction action;
            action.kind = RouteAction::Kind::ParamsSave;
            return action;
        }
        case 6:  // ParamsSave
            // A zero or missing byte 5 ends the exchange. Under source routing only the master
            // receives route lines, and any other target is told to remove its source routes.
            if (byte5.value_or(0) == 0) return EndAction();
            if (!virtualRouting) {
                if (target && target == network.masterNode) {
                    return SendSourceRoutes(network, true);
                }
                return SendRemoveSourceRoutes();
            }
            if (target && target->HasVirtualRoutes()) {
                return SendVirtualRoutes(network, true);
            }
            return EndAction();
        case 4:
            // Byte 1 acknowledges the last line and sends the next. Byte 2 ends with the
            // not-available text, and any other value or none ends with the send-error text.
            if (byte5 == 1) return SendSourceRoutes(network, false);
            pending = Pending::None;
            return EndAction(byte5 == 2 ? kRoutingNotAvailableText : kRoutesSendErrorText);
        case 10:
            if (byte5 == 1) return SendVirtualRoutes(network, false);
            pending = Pending::None;
            return EndAction(byte5 == 2 ? kRoutingNotAvailableText : kVirtualRoutesSendErrorText);
        case 12:
            // Clears the target's routes-changed flag when it is set, then ends.
            if (target && target->routesChanged) target->MarkRoutesChanged(false);
            return EndAction();
        case 15:
            return EndAction();
        case 1:
        case 8:
            // The modem restarted while routes were in flight: the sequence starts again.
            if (pending != Pending::Routes) break;
            // The routing mode is read from the network when the reply arrives.
            return virtualRouting ? SendVirtualRoutes(network, true)
                                  : SendSourceRoutes(network, true);
        default:
            break;
    }
    return RouteAction{};
}

}  // namespace kelmor::designer
