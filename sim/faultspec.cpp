/*
 * Turns a colon-separated fault description into a Fault. The description holds a point name with
 * an optional command byte, then a kind name, then optional AFTER, COUNT and a last argument. That
 * last argument is hex reply bytes for the error kind and a delay for every other kind. Both name
 * tables are function-local statics built on first use. The parser and the help text share them,
 * so a name added to a table becomes both accepted and listed.
 */
#include "sim/faultspec.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "core/hex.h"

namespace kelmor::sim {

namespace {

// The map keys are the exact names accepted in the text, and lookup is case-sensitive.
const std::map<std::string, FaultPoint>& Points() {
    static const std::map<std::string, FaultPoint> points = {
        {"sync", FaultPoint::Sync},
        {"syncend", FaultPoint::SyncEnd},
        {"flashmode", FaultPoint::FlashMode},
        {"loaderlength", FaultPoint::LoaderLength},
        {"loaderecho", FaultPoint::LoaderEcho},
        {"erase", FaultPoint::EraseStatus},
        {"enq", FaultPoint::Enq},
        {"loadercrc", FaultPoint::LoaderCrc},
        {"packet", FaultPoint::Packet},
        {"command", FaultPoint::Command},
        {"frame", FaultPoint::Frame},
    };
    return points;
}

const std::map<std::string, FaultKind>& Kinds() {
    static const std::map<std::string, FaultKind> kinds = {
        {"noanswer", FaultKind::NoAnswer},
        {"late", FaultKind::Late},
        {"nak", FaultKind::Nak},
        {"can", FaultKind::Can},
        {"garbage", FaultKind::Garbage},
        {"sumerror", FaultKind::SumError},
        {"wrongcrc", FaultKind::WrongCrc},
        {"wrongecho", FaultKind::WrongEcho},
        {"erasefail", FaultKind::EraseFail},
        {"error", FaultKind::ErrorReply},
        {"unplug", FaultKind::Unplug},
        {"remove", FaultKind::Remove},
    };
    return kinds;
}

// strtol with base 0 accepts decimal, "0x" hex and leading-zero octal, so "0x20" gives 32 and
// "010" gives 8. The whole string must be consumed, so "12ms" fails. An empty string is rejected
// before strtol is called.
bool ToInt(const std::string& s, int& value) {
    if (s.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 0);
    if (*end != '\0') return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

// For example, "command=0x3F:late:0:1:500" gives point Command, command 63, kind Late, after 0,
// count 1 and delayMs 500. A trailing colon adds no empty part, because getline stops at the end
// of input. An empty part in the middle, as in "sync::late", fails the kind lookup.
std::optional<Fault> ParseFault(const std::string& text, std::string* error) {
    // error may be null. The message quotes the whole input text before the reason.
    auto fail = [&](const std::string& why) -> std::optional<Fault> {
        if (error) *error = "fault \"" + text + "\": " + why;
        return std::nullopt;
    };
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
    if (parts.size() < 2 || parts.size() > 5)
        return fail("expected POINT[=CMD]:KIND[:AFTER[:COUNT[:ARG]]]");
    Fault f;
    std::string point = parts[0];
    // The command byte is parsed and range-checked before the point name is cut at '='. So
    // "frame=300:nak" fails with "bad command byte".
    if (auto eq = point.find('='); eq != std::string::npos) {
        if (!ToInt(point.substr(eq + 1), f.command) || f.command < 0 || f.command > 255)
            return fail("bad command byte");
        point.resize(eq);
    }
    auto p = Points().find(point);
    if (p == Points().end()) return fail("unknown point \"" + point + "\"");
    f.point = p->second;
    auto k = Kinds().find(parts[1]);
    if (k == Kinds().end()) return fail("unknown kind \"" + parts[1] + "\"");
    f.kind = k->second;
    if (parts.size() > 2 && !ToInt(parts[2], f.after)) return fail("bad AFTER");
    if (parts.size() > 3 && !ToInt(parts[3], f.count)) return fail("bad COUNT");
    // The meaning of the fifth part depends on the kind already parsed. This is why the kind must
    // be looked up first.
    if (parts.size() > 4) {
        if (f.kind == FaultKind::ErrorReply) {
            auto bytes = core::ParseHexBytes(parts[4]);
            if (!bytes || bytes->empty()) return fail("bad reply bytes");
            f.reply.assign(bytes->begin(), bytes->end());
        } else if (!ToInt(parts[4], f.delayMs)) {
            return fail("bad ARG");
        }
    }
    // The error kind is only complete with its reply bytes, so "frame:error" fails here even
    // though its shape is valid.
    if (f.kind == FaultKind::ErrorReply && f.reply.empty()) return fail("error needs reply bytes");
    return f;
}

// std::map iteration lists the names alphabetically, not in table order.
std::string FaultHelp() {
    std::string s = "points:";
    for (auto& [name, _] : Points()) s += " " + name;
    s += "; kinds:";
    for (auto& [name, _] : Kinds()) s += " " + name;
    return s;
}

}  // namespace kelmor::sim
