/*
 * Reads modem definition files (*.smf), which are INI texts. IniText parses a text once into
 * sections with a per-section key index, and the other functions build on it. The catalogue
 * functions list the usable types in one or several folders, earlier folders taking precedence.
 * The integrity functions compare a CRC16 over the lines, taken with the lower-case type file name
 * in front and the Number value blanked, against the stored Number, and in factory mode can
 * rewrite that number. Further functions read type info and serial settings, and turn the
 * [Properties] keys into parameter groups and a matching parameter list.
 */
#include "modemcfg/definition.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "core/crc16.h"
#include "platform/inifile.h"
#include "platform/programdir.h"

namespace kelmor::modemcfg {

namespace {

// Only spaces and tabs are stripped; any other whitespace stays part of the text.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// ASCII only; bytes outside a..z are left unchanged, so keys are case-folded for ASCII letters
// alone.
std::string Upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::string Lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// Only a matching pair is removed: "a" becomes a, but 'a" and a lone " are returned unchanged.
std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// A read-only view of an INI text with the lookups of platform::IniFile: names match without
// regard to case, the first section of a name and the first key of a name count, values are
// trimmed and unquoted. Lookups go through an index, so a huge file cannot make the group walk
// quadratic.
class IniText {
  public:
    // keys keeps every key line in file order, duplicates included, while index points each
    // upper-case name at its first position.
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
        std::unordered_map<std::string, size_t> index;  // upper-case key -> first position
    };

    // Key lines before the first header are dropped, and so are the keys under a repeated section
    // name, because current is empty then. A header with no ']' is skipped without a reset, so the
    // keys that follow it still go to the previous section.
    explicit IniText(const std::string& bytes) {
        std::optional<size_t> current;
        for (auto& raw : SplitTextLines(bytes)) {
            std::string t = Trim(raw);
            if (t.empty() || t[0] == ';') continue;
            if (t[0] == '[') {
                size_t close = t.find(']');
                if (close == std::string::npos) continue;
                std::string name = Trim(t.substr(1, close - 1));
                current.reset();
                if (!Find(name)) {
                    sections_.push_back(Section{name, {}, {}});
                    current = sections_.size() - 1;
                }
                continue;
            }
            size_t eq = t.find('=');
            if (eq == std::string::npos || !current) continue;
            Section& s = sections_[*current];
            std::string key = Trim(t.substr(0, eq));
            // emplace never overwrites, so the first of two duplicate keys wins lookups, but both
            // stay in keys for walks such as GroupsFromIni.
            s.index.emplace(Upper(key), s.keys.size());
            // Values are stored trimmed but still quoted; Value unquotes on each lookup.
            s.keys.emplace_back(std::move(key), Trim(t.substr(eq + 1)));
        }
    }

    const Section* Find(const std::string& name) const {
        for (auto& s : sections_)
            if (platform::EqualsNoCase(s.name, name)) return &s;
        return nullptr;
    }
    std::optional<std::string> Value(const std::string& section, const std::string& key) const {
        const Section* s = Find(section);
        if (!s) return std::nullopt;
        auto it = s->index.find(Upper(key));
        if (it == s->index.end()) return std::nullopt;
        return Unquote(s->keys[it->second].second);
    }
    std::string String(const std::string& section, const std::string& key,
                       const std::string& def) const {
        return Value(section, key).value_or(def);
    }
    // A missing key gives def; a key that is present is converted by TextToInt whatever its text
    // is.
    int Integer(const std::string& section, const std::string& key, int def) const {
        auto v = Value(section, key);
        return v ? platform::TextToInt(*v) : def;
    }

  private:
    std::vector<Section> sections_;
};

bool IsTypeLetter(char c) {
    // The char is cast to unsigned char before toupper, because a negative char would be undefined
    // input.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c == 'B' || c == 'H' || c == 'M' || c == 'R' || c == 'S' || c == 'W';
}

// Walks the [Properties] keys in file order. Each group is one parameter key, then its optional _V
// flags key, then, for type R only, the following keys containing the group key, whose values are
// the choices. For R1, R1_V, R1A, R1B, S2 this gives R1 with two choices and then S2. Captions
// come from [Properties], hints from the _H keys in [help text].
bool GroupsFromIni(const IniText& ini, std::vector<ParameterGroup>& groups, std::string& error) {
    groups.clear();
    const auto* props = ini.Find("Properties");
    // A missing or empty [Properties] section fails with the plain check text and no groups.
    if (!props || props->keys.empty()) {
        error = kCheckIniFileText;
        return false;
    }
    std::vector<std::string> keys;
    keys.reserve(props->keys.size());
    for (auto& kv : props->keys) keys.push_back(Upper(kv.first));

    size_t i = 0;
    while (i < keys.size()) {
        const std::string& key = keys[i];
        // The first key that does not start with a type letter and a digit fails the whole parse;
        // groups is cleared so a caller never gets a partial list.
        if (key.size() < 2 || !IsTypeLetter(key[0]) || key[1] < '0' || key[1] > '9') {
            error = std::string(kCheckIniFileText) + ": key \"" + props->keys[i].first +
                    "\" of [Properties] is not a parameter key (type letter B, H, M, R, S or W, "
                    "then a security level 0..9)";
            groups.clear();
            return false;
        }
        ParameterGroup g;
        g.key = key;
        g.type = key[0];
        // The level stays the digit character '0'..'9', and IsShown compares it as a character.
        g.level = key[1];
        g.caption = ini.String("Properties", key, kMissingText);
        g.flags = ini.Integer("Properties", key + "_v", 0);
        g.hint = ini.String("help text", key + "_h", kMissingText);
        ++i;
        // The flags key belongs to the group only where it stands; a file without one must not
        // swallow the next parameter, which would shift every later value in the modem.
        if (i < keys.size() && keys[i] == key + "_V") ++i;
        if (g.type == 'R') {
            while (i < keys.size() && keys[i].find(key) != std::string::npos) {
                // Position i in keys matches position i in props->keys, so the raw value is read
                // from there and unquoted here.
                g.choices.push_back(Unquote(props->keys[i].second));
                ++i;
            }
        }
        groups.push_back(std::move(g));
    }
    return true;
}

}  // namespace

std::vector<std::string> SplitTextLines(const std::string& bytes) {
    return platform::SplitLines(bytes);
}

std::string DefinitionFileName(const std::string& typeName) {
    return typeName + kDefinitionExtension;
}

// An empty folder gives the bare file name, and a trailing slash is not doubled: "defs" and
// "defs/" both give "defs/A.smf".
std::string DefinitionPath(const std::string& folder, const std::string& typeFileName) {
    if (folder.empty()) return typeFileName;
    if (folder.back() == '/') return folder + typeFileName;
    return folder + "/" + typeFileName;
}

std::vector<std::string> Catalogue(const std::string& folder, bool routingMode) {
    // (type name, path) of every *.smf; Windows matches the extension without regard to case.
    std::vector<std::pair<std::string, std::string>> files;
    std::error_code ec;
    // An empty folder means the current directory.
    std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
    // Errors go into ec instead of throwing, so an unreadable folder or a failed step simply ends
    // the walk with the files found so far.
    for (; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (!platform::EqualsNoCase(path.extension().string(), kDefinitionExtension)) continue;
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        files.emplace_back(path.stem().string(), path.string());
    }
    // Pairs sort by type name first, so the output is alphabetical.
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (auto& [name, path] : files) {
        std::string bytes;
        if (!platform::ReadFileBytes(path, bytes)) continue;
        IniText ini(bytes);
        // Files that cannot be read, or whose [Version] lacks the marker key, are left out.
        if (ini.String("Version", "Kelmor ini", "xERROR") == "xERROR") continue;
        // Only the exact text false hides a type in routing mode; False or any other value counts
        // as routable.
        if (routingMode && ini.String("Version", "Routable", "true") == "false") continue;
        out.push_back(name);
    }
    return out;
}

std::string FolderOf(const std::vector<std::string>& folders, const std::string& typeFileName) {
    return platform::DefinitionFolderFor(folders, typeFileName);
}

// The first folder that has a type decides it: with X unroutable in folder A and routable in
// folder B, routing mode lists no X, because A's X is in seen even though it was not listed.
std::vector<std::string> Catalogue(const std::vector<std::string>& folders, bool routingMode) {
    std::vector<std::string> out;
    std::vector<std::string> seen;  // every type of an earlier folder, listed or not
    for (const std::string& folder : folders) {
        std::vector<std::string> all = Catalogue(folder, false);
        std::vector<std::string> listed = routingMode ? Catalogue(folder, true) : all;
        for (const std::string& name : all) {
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
            if (std::find(listed.begin(), listed.end(), name) != listed.end()) out.push_back(name);
        }
        seen.insert(seen.end(), all.begin(), all.end());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Each folder is put on its own line after the heading.
std::string NoDefinitionsText(const std::vector<std::string>& folders) {
    std::string where;
    for (const std::string& f : folders) where += "\r\n" + f;
    return "No modem definition files (*.smf) were found in:" + where +
           "\r\n\r\nModems cannot be added or set up until one is there.";
}

// The lines arrive by value, so the caller's copy is untouched. The first line anywhere whose key
// is Number keeps its text up to '=' and gets the value 0000. Without such a line, Number=0000 is
// inserted at index 6 of the list that already has the name in front, or at the end when it is
// shorter: three file lines plus the name give four entries, so it goes last.
uint16_t IntegrityNumber(const std::string& typeFileName, std::vector<std::string> lines) {
    lines.insert(lines.begin(), Lower(typeFileName));
    bool found = false;
    for (auto& line : lines) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (platform::EqualsNoCase(Trim(line.substr(0, eq)), "Number")) {
            line = line.substr(0, eq + 1) + "0000";
            found = true;
            break;
        }
    }
    if (!found) {
        size_t at = std::min<size_t>(6, lines.size());
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), "Number=0000");
    }
    std::string joined;
    for (auto& line : lines) {
        joined += line;
        joined += "\r\n";
    }
    // Every line, the last included, ends in CRLF before the CRC is taken with the seed 0xFFFF.
    return core::MsgCrc(0xFFFF, joined);
}

namespace {

// A missing or unreadable Number gives -1, which no uint16 computed value can equal, so such a
// file never passes.
Integrity IntegrityOfText(const std::string& typeFileName, const std::string& bytes,
                          bool readable) {
    Integrity r;
    r.readable = readable;
    r.computed = IntegrityNumber(typeFileName, SplitTextLines(bytes));
    r.stored = IniText(bytes).Integer("Version", "Number", -1);
    return r;
}

}  // namespace

Integrity ComputeIntegrity(const std::string& folder, const std::string& typeFileName) {
    std::string bytes;
    bool readable = platform::ReadFileBytes(DefinitionPath(folder, typeFileName), bytes);
    return IntegrityOfText(typeFileName, bytes, readable);
}

std::string CorruptedMessage(const std::string& typeFileName, int computed, int stored) {
    return "Ini file " + typeFileName + " has been corrupted L " + std::to_string(computed) +
           " S " + std::to_string(stored);
}

// A match returns at once. Otherwise factory mode offers to rewrite the number, and any other mode
// only reports both numbers. The result returned is always the one from before any rewrite.
Integrity CheckIntegrity(const std::string& folder, const std::string& typeFileName,
                         bool factoryMode, platform::Prompter& prompter) {
    Integrity r = ComputeIntegrity(folder, typeFileName);
    if (r.computed == r.stored) return r;
    if (factoryMode) {
        if (prompter.Question(kFactoryCrcQuestion, "Warning", platform::Icon::Warning)) {
            // A read-only file simply keeps its old number.
            platform::IniFile ini(DefinitionPath(folder, typeFileName));
            if (r.readable && ini.WriteInteger("Version", "Number", r.computed)) {
                // A file without a Number line gets one at the end of [Version], which need not
                // be where the number was computed for; once the line exists its value no
                // longer counts, so one more pass makes the file pass its check.
                Integrity after = ComputeIntegrity(folder, typeFileName);
                if (!after.Ok()) ini.WriteInteger("Version", "Number", after.computed);
            }
        }
    } else {
        prompter.Message(CorruptedMessage(typeFileName, r.computed, r.stored));
    }
    return r;
}

// A read failure is not reported: the empty text gives the default settings, a version of 0 and
// the missing-text name.
TypeInfo ReadTypeInfo(const std::string& folder, const std::string& typeFileName) {
    std::string bytes;
    platform::ReadFileBytes(DefinitionPath(folder, typeFileName), bytes);
    IniText ini(bytes);
    TypeInfo info;
    info.settings = ini.String("Version", "Settings", kDefaultSettings);
    info.version = ini.Integer("Version", "Version number", 0);
    info.name = ini.String("Version", "Name", kMissingText);
    return info;
}

// The cache is keyed only by the type file name, not the folder; asking for the same name again
// skips the integrity check and its prompts and returns the cached info.
const TypeInfo& TypeInfoCache::ForType(const std::string& folder, const std::string& typeFileName,
                                       bool factoryMode, platform::Prompter& prompter) {
    if (typeFileName != lastType_) {
        CheckIntegrity(folder, typeFileName, factoryMode, prompter);
        info_ = ReadTypeInfo(folder, typeFileName);
    }
    lastType_ = typeFileName;
    return info_;
}

// Any rate outside this list, a TextToInt result for unreadable text included, is rejected.
bool IsAcceptedBaudRate(int rate) {
    static constexpr int kRates[] = {300,   1200,  2400,   4800,   9600,  19200,
                                     38400, 57600, 115200, 128000, 256000};
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

// Fields are read at fixed offsets from the first comma. In "9600,8,N,1" the comma is at 4, the
// data bits are at 5, the parity at 7 and the stop bits at 9. Each bad field adds a message and
// keeps the default from SerialSettings. With no comma, the whole text is read as the baud rate
// and all three field checks fail.
SerialSettings ParseSettings(const std::string& text) {
    SerialSettings s;
    size_t comma = text.find(',');
    std::string baudText = text.substr(0, comma);
    int baud = platform::TextToInt(baudText);
    if (IsAcceptedBaudRate(baud))
        s.baudRate = baud;
    else
        s.messages.push_back("Check serial port baudrate !!\r\n" + baudText + " is invalid value");

    // Positions after the first comma: data bits +1, parity +3, stop bits +5.
    auto at = [&](size_t offset) -> std::optional<char> {
        if (comma == std::string::npos || comma + offset >= text.size()) return std::nullopt;
        return text[comma + offset];
    };
    auto shown = [](std::optional<char> c) { return c ? std::string(1, *c) : std::string(); };

    auto d = at(1);
    if (d && *d >= '4' && *d <= '8')
        s.dataBits = *d - '0';
    else
        s.messages.push_back("Check serial port databits !!\r\n" + shown(d) + " is invalid value");

    auto p = at(3);
    if (p && (*p == 'E' || *p == 'M' || *p == 'N' || *p == 'O' || *p == 'S'))
        s.parity = *p;
    else
        s.messages.push_back("Check serial port parity !!\r\n" + shown(p) + " is invalid value");

    auto b = at(5);
    if (b && *b == '1') {
        // A '1' counts as one stop bit only when it is the last character; "9600,8,N,1.5" has text
        // after it, so it gives one and a half.
        bool last = comma + 5 == text.size() - 1;
        s.stopBits = last ? StopBitsSetting::One : StopBitsSetting::OnePointFive;
    } else if (b && *b == '2') {
        s.stopBits = StopBitsSetting::Two;
    } else {
        s.messages.push_back("Check serial port stopbits !!\r\n" + shown(b) + " is invalid value");
    }
    return s;
}

bool ParseParameterGroups(const std::string& fileText, std::vector<ParameterGroup>& groups,
                          std::string& error) {
    error.clear();
    return GroupsFromIni(IniText(fileText), groups, error);
}

// A read failure is not reported separately: the empty text has no [Properties], so the parse
// fails with the check text.
bool ReadParameterGroups(const std::string& path, std::vector<ParameterGroup>& groups,
                         std::string& error) {
    std::string bytes;
    platform::ReadFileBytes(path, bytes);
    return ParseParameterGroups(bytes, groups, error);
}

// The extension is dropped for the type name, so "A.smf" gives A, while a name with no extension
// stays as it is.
Definition ParseDefinition(const std::string& typeFileName, const std::string& fileText) {
    Definition d;
    std::filesystem::path p(typeFileName);
    d.typeName = p.extension().empty() ? typeFileName : p.stem().string();
    IniText ini(fileText);
    d.name = ini.String("Version", "Name", kMissingText);
    d.version = ini.Integer("Version", "Version number", 0);
    d.settings = ini.String("Version", "Settings", kDefaultSettings);
    // As in Catalogue, only the exact text false makes a type unroutable.
    d.routable = ini.String("Version", "Routable", "true") != "false";
    // The flag records only whether the key exists in [Version], whatever its value.
    d.kelmorIni = ini.Value("Version", "Kelmor ini").has_value();
    d.storedNumber = ini.Integer("Version", "Number", -1);
    // A group parse failure leaves groups empty and the message in d.error, while the other fields
    // are still filled.
    GroupsFromIni(ini, d.groups, d.error);
    return d;
}

Definition ReadDefinition(const std::string& folder, const std::string& typeFileName) {
    std::string bytes;
    if (!platform::ReadFileBytes(DefinitionPath(folder, typeFileName), bytes)) {
        // Parsing empty text fills in the defaults; the read error then replaces the group error
        // that the empty text produced.
        Definition d = ParseDefinition(typeFileName, "");
        d.error = "cannot read " + DefinitionPath(folder, typeFileName);
        return d;
    }
    return ParseDefinition(typeFileName, bytes);
}

bool IsShown(const ParameterGroup& group, bool routingMode, bool factoryMode, char securityLevel) {
    // Level 9 groups need security level 9 even in factory mode; every other group is shown in
    // factory mode.
    if (group.level == '9' && securityLevel != '9') return false;
    if (factoryMode) return true;
    return routingMode ? group.ShownInRouting() : group.ShownInSingleModem();
}

bool LoadParameterGroups(const std::string& folder, const std::string& typeFileName,
                         std::vector<ParameterGroup>& groups, platform::Prompter& prompter) {
    std::string error;
    if (ReadParameterGroups(DefinitionPath(folder, typeFileName), groups, error)) return true;
    // On failure the groups are left empty, because GroupsFromIni clears them first.
    prompter.Message(error);
    return false;
}

// Builds one entry per group in the same order, so list indices match group indices. shown here
// follows only the routing and single-modem flags, without the security and factory checks of
// IsShown.
ParameterList NewParameterList(const std::vector<ParameterGroup>& groups, bool routingMode) {
    ParameterList list;
    list.reserve(groups.size());
    for (auto& g : groups) {
        ModemParam p;
        p.type = g.type;
        p.level = g.level;
        p.shown = routingMode ? g.ShownInRouting() : g.ShownInSingleModem();
        list.push_back(std::move(p));
    }
    return list;
}

}  // namespace kelmor::modemcfg
