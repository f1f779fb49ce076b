/*
 * Reads and writes the designer's project and single-modem files and runs the file commands built
 * on them. A project file holds an optional 'V' version block, the project properties block, then
 * one record per node. A single-modem file holds records with parameters only. A full record has
 * 32-bit words written low byte first, length-prefixed elements, a 'W' system address and a
 * closing 'Z' element. SerializeNetwork numbers nodes by list position, and LoadNetworkBytes
 * reconnects parents by those numbers after every record is read. The commands share the Network's
 * modified and fileNamed flags, file names and prompter, and keep a six-slot recent-file list in
 * an ini section.
 */
#include "designer/projectfile.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "platform/inifile.h"

namespace kelmor::designer {

using platform::Answer;
using platform::Buttons;
using platform::Icon;
using platform::Prompt;

namespace {

// Layout: code byte, one length byte, attribute byte, then the text. The length keeps only the low
// 8 bits, so callers run CheckFileTexts before writing.
void PutElement(std::string& out, char code, char attribute, const std::string& text) {
    out += code;
    out += static_cast<char>(static_cast<uint8_t>(text.size()));
    out += attribute;
    out += text;
}

void PutUint32(std::string& out, uint32_t value) {
    // Low byte first: 300 is written as 0x2C, 0x01, 0x00, 0x00.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct Element {
    char code = 0;
    char attribute = 0;
    std::string text;
};

// Any length byte is accepted (the text is read into a string of that size); false when the
// bytes end inside the element.
bool GetElement(ByteReader& in, Element& e) {
    uint8_t code = 0, length = 0, attribute = 0;
    // Reads the three header bytes and then exactly length bytes of text.
    if (!in.Byte(code) || !in.Byte(length) || !in.Byte(attribute)) return false;
    e.code = static_cast<char>(code);
    e.attribute = static_cast<char>(attribute);
    return in.Text(length, e.text);
}

std::string Filter(bool singleModemMode) {
    return singleModemMode ? "Single modem files|*.ssf" : "Project files|*.spf";
}
std::string Extension(bool singleModemMode) { return singleModemMode ? "ssf" : "spf"; }

// Names a node in error messages by its 1-based position and its quoted name.
std::string ModemLabel(const TKuvio& node, size_t number) {
    return "Modem " + std::to_string(number) + " \"" + node.name + "\"";
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    // Errors come back through ec, so a missing or unreadable path gives false instead of
    // throwing.
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void WriteTo(std::string& out, const TKuvio& node, bool parametersOnly, uint32_t idWord,
             uint32_t parent, uint32_t mobileParent) {
    if (!parametersOnly) {
        // A negative position is written as its two's-complement pattern; ReadFrom clamps negative
        // values to 0.
        PutUint32(out, static_cast<uint32_t>(node.left));
        PutUint32(out, static_cast<uint32_t>(node.top));
        PutUint32(out, idWord);
        PutUint32(out, parent);
        PutUint32(out, mobileParent);
        PutElement(out, 'S', '0', node.name);
        if (node.isMulti) {
            // A multi node writes its address count as a one-byte 'B' element, then one element
            // per address. The count fits one byte only within the kMaxMultiAddresses limit that
            // CheckFileTexts enforces.
            PutElement(out, 'B', '0', std::string(1, static_cast<char>(node.addresses.size())));
            for (const std::string& address : node.addresses) PutElement(out, 'S', '0', address);
        } else {
            PutElement(out, 'S', '0', node.GetAddress());
        }
        out += 'W';
        // High byte first, unlike the 32-bit words: 300 is written as 0x01, 0x2C.
        out += static_cast<char>(node.systemAddress >> 8);
        out += static_cast<char>(node.systemAddress & 0xFF);
    }
    PutElement(out, 'S', '0', node.typeName);
    // Each parameter's type and level become the element's code and attribute.
    for (const auto& p : node.parameters) PutElement(out, p.type, p.level, p.value);
    // The 'Z' terminator has zero length and attribute; ReadFrom stops at it.
    out += 'Z';
    out += '\0';
    out += '\0';
}

// Checks in the order WriteTo writes the fields and returns the message for the first text that is
// too long, or nullopt when every text fits.
std::optional<std::string> CheckFileTexts(const TKuvio& node, bool parametersOnly, size_t number) {
    auto tooLong = [&](const std::string& field) {
        return ModemLabel(node, number) + ": the " + field + " is longer than " +
               std::to_string(kMaxFileText) + " characters.\r\nThe file was not saved.";
    };
    if (!parametersOnly) {
        if (node.name.size() > kMaxFileText) return tooLong("name");
        if (node.isMulti) {
            if (node.addresses.size() > kMaxMultiAddresses) {
                return ModemLabel(node, number) + " has more than " +
                       std::to_string(kMaxMultiAddresses) +
                       " terminal addresses.\r\nThe file was not saved.";
            }
            for (size_t i = 0; i < node.addresses.size(); ++i) {
                if (node.addresses[i].size() > kMaxFileText) {
                    return tooLong("address " + std::to_string(i + 1));
                }
            }
        } else if (node.GetAddress().size() > kMaxFileText) {
            return tooLong("address");
        }
    }
    if (node.typeName.size() > kMaxFileText) return tooLong("modem type");
    for (size_t i = 0; i < node.parameters.size(); ++i) {
        if (node.parameters[i].value.size() > kMaxFileText) {
            return tooLong("value of parameter " + std::to_string(i + 1));
        }
    }
    return std::nullopt;
}

std::optional<std::string> CheckFileTexts(const TKuvio& node, bool parametersOnly) {
    // A lone node is reported as modem 1.
    return CheckFileTexts(node, parametersOnly, 1);
}

// Reads one record into node. EndOfFile means the reader was already at the end before the record.
// Corrupted, after a message, means the bytes ran out inside it. TypeMismatch means node already
// had a type from a different definition file.
ReadResult ReadFrom(ByteReader& in, TKuvio& node, bool parametersOnly, RecordLinks& links,
                    platform::Prompter& prompter, bool oldLayout, bool* headerReadOut) {
    bool ignored = false;
    // Without an out-pointer the flag goes to a local, so the code below can set it
    // unconditionally.
    bool& headerRead = headerReadOut ? *headerReadOut : ignored;
    headerRead = false;
    if (in.AtEnd()) return ReadResult::EndOfFile;
    auto corrupted = [&prompter] {
        prompter.Message(kCorruptedText);
        return ReadResult::Corrupted;
    };
    Element e;
    if (!parametersOnly) {
        int32_t left = 0, top = 0;
        if (!in.Int32(left) || !in.Int32(top) || !in.Uint32(links.idWord) ||
            !in.Uint32(links.parent) || !in.Uint32(links.mobileParent)) {
            return corrupted();
        }
        // Set once the position and link words are in, so the caller can keep a node whose record
        // is cut short after this point.
        headerRead = true;
        node.left = std::max(left, 0);
        node.top = std::max(top, 0);
        if (!GetElement(in, e)) return corrupted();
        node.name = e.text;
        // Only files in the newer layout whose id word has the multi bit hold an address list.
        if (!oldLayout && (links.idWord & kMultiBit)) {
            if (!GetElement(in, e)) return corrupted();
            // The count is the first byte of the 'B' element's text; an empty text means no
            // addresses.
            size_t count = e.text.empty() ? 0 : static_cast<uint8_t>(e.text[0]);
            node.PutAddressAt(-1, "");
            for (size_t i = 0; i < count; ++i) {
                if (!GetElement(in, e)) return corrupted();
                node.PutAddressAt(static_cast<int>(node.addresses.size()), e.text);
            }
            node.noAddress = false;
        } else {
            if (!GetElement(in, e)) return corrupted();
            node.SetAddress(e.text);
            // A stored address equal to kNoAddressText marks the node as having no address.
            node.noAddress = e.text == kNoAddressText;
        }
        uint8_t code = 0, high = 0, low = 0;
        // The 'W' code byte is consumed without being checked. The address is high byte then low:
        // 0x01, 0x2C gives 300.
        if (!in.Byte(code) || !in.Byte(high) || !in.Byte(low)) return corrupted();
        node.systemAddress = static_cast<uint16_t>(high * 256 + low);
    }
    if (!GetElement(in, e)) return corrupted();
    // Types are compared by their definition files: a copied modem's type carries ".smf".
    if (node.typeName.empty()) {
        node.typeName = e.text;
    } else if (!platform::EqualsNoCase(DefinitionFileNameOf(node.typeName),
                                       DefinitionFileNameOf(e.text))) {
        prompter.Message(kTypeMismatchText);
        return ReadResult::TypeMismatch;
    }
    // Elements are read as parameters until 'Z'. Running out of bytes before 'Z' counts as
    // corruption.
    for (;;) {
        if (!GetElement(in, e)) return corrupted();
        if (e.code == 'Z') break;
        node.PutParameter(e.code, e.attribute, true, true, e.text);
    }
    return ReadResult::Record;
}

bool IsOldLayout(const std::optional<std::string>& versionText) {
    // Lexicographic string comparison. A file without a version block counts as the old layout.
    return !versionText || *versionText < std::string(kOldLayoutLimit);
}

std::optional<std::string> SerializeNetwork(Network& network, std::string* error) {
    const bool single = network.singleModemMode;
    // Every text is checked before any bytes are built, so a failure returns no partial output.
    for (size_t i = 0; i < network.nodes.size(); ++i) {
        if (auto message = CheckFileTexts(*network.nodes[i], single, i + 1)) {
            if (error) *error = *message;
            return std::nullopt;
        }
    }
    std::string out;
    if (!single) {
        // Version block: 'V', a one-byte length, then the program title.
        out += 'V';
        out += static_cast<char>(std::char_traits<char>::length(kProgramTitle));
        out += kProgramTitle;
        std::string blockError;
        if (!network.properties.WriteBlock(out, &blockError)) {
            if (error) *error = blockError;
            return std::nullopt;
        }
    }
    // Nodes are numbered by list position from 1; the number 0 stands for no parent.
    std::unordered_map<const TKuvio*, uint32_t> numbers;
    for (size_t i = 0; i < network.nodes.size(); ++i) {
        numbers[network.nodes[i].get()] = static_cast<uint32_t>(i + 1);
    }
    auto numberOf = [&numbers](const TKuvio* node) -> uint32_t {
        if (!node) return 0;
        auto it = numbers.find(node);
        // A null parent, or one outside the node list, is written as 0.
        return it == numbers.end() ? 0 : it->second & kNumberMask;
    };
    for (size_t i = 0; i < network.nodes.size(); ++i) {
        TKuvio& node = *network.nodes[i];
        if (single) {
            WriteTo(out, node, true);
            continue;
        }
        // The masked node number is combined with the master, mobile and multi flag bits.
        uint32_t id = static_cast<uint32_t>(i + 1) & kNumberMask;
        if (node.isMaster) id |= kMasterBit;
        if (node.isMobile) id |= kMobileBit;
        if (node.isMulti) id |= kMultiBit;
        // A repeater's stored address is replaced in memory by the no-address marker before it is
        // written.
        if (node.IsRepeater()) node.SetAddress(kNoAddressText);
        WriteTo(out, node, false, id, numberOf(node.routeParent), numberOf(node.mobileRouteParent));
    }
    return out;
}

bool SaveNetwork(Network& network, const std::string& path) {
    std::string error;
    auto bytes = SerializeNetwork(network, &error);
    if (!bytes) {
        network.prompter.Message(error, "Warning", Icon::Warning);
        return false;
    }
    // A read-only file stays as it is: the atomic save would otherwise replace it by renaming.
    if (platform::FileReadOnly(path) || !platform::WriteFileAtomic(path, *bytes)) {
        network.prompter.Message("Unable to create file " + path, "Warning", Icon::Error);
        return false;
    }
    // The modified flag is cleared only after the file has been written.
    network.modified = false;
    return true;
}

bool LoadNetworkBytes(Network& network, const std::string& bytes, const std::string& path) {
    // The current network is dropped before any record is read, and fileNamed is set even if the
    // file turns out damaged.
    network.ClearNetwork();
    bool complete = true;
    network.fileNamed = true;
    ByteReader in(bytes);
    const bool single = network.singleModemMode;
    bool old = false;
    bool readOn = true;
    if (single) {
        network.title = "Setup single modem : " + path;
    } else {
        std::optional<std::string> version;
        uint8_t first = 0, length = 0;
        // The version block is optional. When the first byte is not 'V', the reader rewinds, so
        // the properties block is read from the start.
        if (in.Byte(first) && first == 'V') {
            std::string text;
            // A version block cut short stops all reading.
            if (!in.Byte(length) || !in.Text(length, text)) readOn = false;
            version = text;
        } else {
            in.Seek(0);
        }
        // The layout decides how the multi bit, the mobile bit and the number mask are read below.
        old = IsOldLayout(version);
        if (readOn && !network.properties.ReadBlock(in, path, network)) readOn = false;
        if (!readOn) {
            network.prompter.Message(kCorruptedText);
            complete = false;
        }
    }
    std::vector<RecordLinks> links;
    while (readOn) {
        auto node = std::make_unique<TKuvio>(0, 0);
        RecordLinks record;
        bool headerRead = false;
        ReadResult result = ReadFrom(in, *node, single, record, network.prompter, old, &headerRead);
        if (result == ReadResult::EndOfFile) break;
        // Any result other than a full record marks the load incomplete.
        if (result != ReadResult::Record) complete = false;
        // A record cut short keeps what was read, unless not even its position and links were.
        if (result == ReadResult::Corrupted && !single && !headerRead) break;
        node->isNew = false;
        network.LoadTypeInfo(*node);
        // The counter is raised to the highest system address loaded.
        network.nodeCounter = std::max<int>(network.nodeCounter, node->systemAddress);
        if (single) {
            // In single-modem mode the node is placed near the centre of the client area and left
            // without a name.
            node->MoveTo(network.clientWidth / 2 - 15, network.clientHeight / 2 - 25);
            node->name.clear();
        }
        network.AppendNode(std::move(node));
        // links[i] is used with network.nodes[i] below, so it is kept in step with every appended
        // node.
        links.push_back(record);
        // A corrupted record is kept, as far as it was read, and reading stops.
        if (result == ReadResult::Corrupted) break;
    }
    if (!single) {
        // Old files use the old number mask and mobile bit and have no multi bit.
        const uint32_t mask = old ? kOldNumberMask : kNumberMask;
        // Every node whose masked id word equals a stored parent number is that parent; when
        // several match, the last in list order wins. A node is never its own parent.
        std::unordered_map<uint32_t, std::vector<size_t>> byNumber;
        for (size_t i = 0; i < links.size(); ++i) byNumber[links[i].idWord & mask].push_back(i);
        auto find = [&](uint32_t number, size_t self) -> TKuvio* {
            if (number == 0) return nullptr;
            auto it = byNumber.find(number);
            if (it == byNumber.end()) return nullptr;
            // Searches from the end so the last match wins, skipping the node itself.
            for (auto s = it->second.rbegin(); s != it->second.rend(); ++s) {
                if (*s != self) return network.nodes[*s].get();
            }
            return nullptr;
        };
        for (size_t i = 0; i < links.size(); ++i) {
            TKuvio& node = *network.nodes[i];
            if (TKuvio* p = find(links[i].parent, i)) node.routeParent = p;
            if (TKuvio* p = find(links[i].mobileParent, i)) node.mobileRouteParent = p;
            uint32_t id = links[i].idWord;
            if (id & kMasterBit) {
                // One master per network: a damaged file naming several keeps the last.
                if (network.masterNode) network.masterNode->isMaster = false;
                node.isMaster = true;
                network.masterNode = &node;
            }
            if (id & (old ? kOldMobileBit : kMobileBit)) node.isMobile = true;
            if (!old && (id & kMultiBit)) node.isMulti = true;
        }
    }
    // The active node is the master if one was loaded, otherwise the node at index 0.
    network.activeNode = network.masterNode ? network.masterNode : network.NodeAt(0);
    network.Redraw();
    network.modified = false;
    network.routesComputed = false;
    // Nothing has been computed for the loaded links yet.
    network.routesDirty = true;
    return complete;
}

bool LoadNetwork(Network& network, const std::string& path) {
    // A file that cannot be read leaves the network untouched.
    std::string bytes;
    if (!platform::ReadFileBytes(path, bytes)) {
        network.prompter.Message("Unable to open file " + path, "Warning", Icon::Error);
        return false;
    }
    return LoadNetworkBytes(network, bytes, path);
}

AskSaveResult AskSave(Network& network, const FileDialog& dialog) {
    // Asks only when there are unsaved changes. Cancel, a cancelled dialog, a missing dialog or a
    // failed save return Stop and keep the network. No goes straight to clearing.
    if (network.modified) {
        Answer answer = network.prompter.Ask(
            Prompt{kSaveQuestionText, "Warning", Icon::Warning, Buttons::YesNoCancel, Answer::Yes});
        if (answer == Answer::Cancel) return AskSaveResult::Stop;
        if (answer == Answer::Yes) {
            const bool single = network.singleModemMode;
            auto path = dialog ? dialog(FileDialogRequest{true, Filter(single), Extension(single),
                                                          network.CurrentFileName(), ""})
                               : std::nullopt;
            if (!path || !SaveNetwork(network, *path)) return AskSaveResult::Stop;
            network.CurrentFileName() = *path;
            // Saved under a name the user chose: the file belongs in the recent-file list.
            network.fileNamed = true;
        }
    }
    // Reached after a saved project or a "No" answer, and whenever nothing was modified.
    network.ClearNetwork();
    network.Redraw();
    network.modified = false;
    return AskSaveResult::Continue;
}

void RecentFiles::Read(const std::string& iniPath, bool singleModemMode) {
    platform::IniFile ini(iniPath);
    const std::string section = Section(singleModemMode);
    // Slot 0 holds "Latest" and slots 1 to 5 hold "File1" to "File5". Missing keys read as empty.
    files[0] = ini.ReadString(section, "Latest", "");
    for (int k = 1; k <= 5; ++k) files[k] = ini.ReadString(section, "File" + std::to_string(k), "");
}

bool RecentFiles::Update(const std::string& name, const std::string& iniPath, bool singleModemMode,
                         platform::Prompter& prompter) {
    // Moves the name to the front and shifts the entries before its old slot down by one. With [L,
    // A, B, C, D, E], opening C gives [C, L, A, B, D, E]. A name not in the list pushes out E.
    if (name != files[0]) {
        int i = 1;
        while (i <= 5 && files[i] != name) ++i;
        if (i > 5) i = 5;
        for (int k = i; k >= 1; --k) files[k] = files[k - 1];
        files[0] = name;
    }
    std::vector<std::pair<std::string, std::string>> values{{"Latest", files[0]}};
    for (int k = 1; k <= 5; ++k) values.emplace_back("File" + std::to_string(k), files[k]);
    // All six keys are written, even when the name already was the latest.
    if (!platform::IniFile(iniPath).WriteStrings(Section(singleModemMode), values)) {
        prompter.Message(platform::kIniWriteFailed);
        return false;
    }
    return true;
}

std::vector<RecentFiles::MenuEntry> RecentFiles::Menu() const {
    std::vector<MenuEntry> entries;
    // Only the non-empty slots 1 to 5 appear, labelled by their slot number; the latest file is
    // not listed.
    for (int k = 1; k <= 5; ++k) {
        if (!files[k].empty()) {
            entries.push_back({k, files[k], "File " + std::to_string(k) + " " + files[k]});
        }
    }
    return entries;
}

bool NewCommand(Network& network, const FileDialog& dialog) {
    // AskSave has already cleared the network; what remains is resetting the counters and file
    // names.
    if (AskSave(network, dialog) == AskSaveResult::Stop) return false;
    if (!network.singleModemMode) network.properties.newProjectMode = true;
    network.routesDirty = false;
    network.nodeCounter = 0;
    network.routesComputed = false;
    network.projectFileName = "noname.spf";
    network.singleFileName = "default.ssf";
    // With fileNamed false, the next Save asks for a name.
    network.fileNamed = false;
    if (network.singleModemMode) network.title = "Setup single modem : default.ssf";
    return true;
}

bool OpenPath(Network& network, const FileDialog& dialog, RecentFiles& recent,
              const std::string& iniPath, const std::string& path, bool fromRecent) {
    const bool single = network.singleModemMode;
    // A recent entry whose file is gone is reported, and nothing changes.
    if (fromRecent && !FileExists(path)) {
        network.prompter.Message((single ? "Single modem file " : "Project file ") + path +
                                 " has been removed from disk");
        return false;
    }
    // The file is read before anything is dropped: a file that cannot be read leaves the
    // project, its file name and the recent list as they were.
    std::string bytes;
    if (!platform::ReadFileBytes(path, bytes)) {
        network.prompter.Message("Unable to open file " + path, "Warning", Icon::Error);
        return false;
    }
    if (AskSave(network, dialog) == AskSaveResult::Stop) return false;
    // The question may have saved the project over this very file: what is loaded is the file
    // as it is now, not as it was before the save.
    if (!platform::ReadFileBytes(path, bytes)) {
        network.prompter.Message("Unable to open file " + path, "Warning", Icon::Error);
        return false;
    }
    network.mobileView = false;
    // The counter restarts at 1 and is then raised by the system addresses that are loaded.
    network.nodeCounter = 1;
    const bool complete = LoadNetworkBytes(network, bytes, path);
    network.CurrentFileName() = path;
    network.routesDirty = true;
    if (!complete) {
        // What was read stays on screen, but the damaged file is not taken as the project's
        // file: a plain Save must not write the half-read network over it.
        network.fileNamed = false;
        return false;
    }
    // Only a complete load enters the recent list and counts as the project's file.
    recent.Update(path, iniPath, single, network.prompter);
    network.fileNamed = true;
    return true;
}

bool OpenCommand(Network& network, const FileDialog& dialog, RecentFiles& recent,
                 const std::string& iniPath) {
    const bool single = network.singleModemMode;
    // Without a dialog, or when it is cancelled, nothing is opened.
    if (!dialog) return false;
    auto path = dialog(FileDialogRequest{false, Filter(single), Extension(single),
                                         network.CurrentFileName(),
                                         single ? "Open one modem setup" : "Open project"});
    if (!path) return false;
    return OpenPath(network, dialog, recent, iniPath, *path, false);
}

bool SaveAsCommand(Network& network, const FileDialog& dialog, RecentFiles& recent,
                   const std::string& iniPath) {
    const bool single = network.singleModemMode;
    if (!dialog) return false;
    auto path =
        dialog(FileDialogRequest{true, Filter(single), Extension(single), network.CurrentFileName(),
                                 single ? "Open one modem setup" : "Save project as"});
    // A cancelled dialog or a failed save leaves the file name, title and recent list as they
    // were.
    if (!path || !SaveNetwork(network, *path)) return false;
    network.CurrentFileName() = *path;
    // The title is rebuilt from the new path, and in project mode also from the project name.
    network.title = single ? "Setup single modem : " + *path
                           : "Project: " + network.properties.accepted.name + " | file: " + *path;
    recent.Update(*path, iniPath, single, network.prompter);
    network.fileNamed = true;
    return true;
}

bool SaveCommand(Network& network, const FileDialog& dialog, RecentFiles& recent,
                 const std::string& iniPath) {
    // In single-modem mode the default name also counts as unnamed, so a file still called
    // default.ssf goes through Save As.
    const bool named = network.singleModemMode
                           ? network.singleFileName != "default.ssf" && network.fileNamed
                           : network.fileNamed;
    if (named) {
        return SaveNetwork(network, network.CurrentFileName());
    }
    return SaveAsCommand(network, dialog, recent, iniPath);
}

bool FirstShowCommand(Network& network, const RecentFiles& recent) {
    const std::string& latest = recent.files[0];
    // A missing or vanished latest file starts a new project without a dialog, and that result is
    // returned.
    if (latest.empty() || !FileExists(latest)) return NewCommand(network, {});
    if (!LoadNetwork(network, latest)) {
        // A damaged latest file is shown as read, but it is not the project's file.
        network.fileNamed = false;
    }
    // The latest file's name is used even when the load was incomplete.
    network.CurrentFileName() = latest;
    network.routesDirty = true;
    // After loading the latest file the result is false, whether or not the load was complete.
    return false;
}

bool LoadModemDataFile(Network& network, TKuvio& node, const std::string& path) {
    std::string bytes;
    if (!platform::ReadFileBytes(path, bytes)) {
        network.prompter.Message("Unable to open file " + path, "Warning", Icon::Error);
        return false;
    }
    // The node's parameters are replaced (or, on a type mismatch, left empty): unsaved work.
    node.ClearParameters();
    network.modified = true;
    ByteReader in(bytes);
    RecordLinks links;
    // Reads parameters only. Anything but a full record, including a type mismatch, returns false.
    ReadResult result = ReadFrom(in, node, true, links, network.prompter);
    return result == ReadResult::Record;
}

bool LoadModemData(Network& network, const FileDialog& dialog) {
    if (!network.activeNode) {
        network.prompter.Message("Select modem first");
        return false;
    }
    if (!dialog) return false;
    auto path = dialog(FileDialogRequest{false, "Modem setup files|*.ssf", "ssf",
                                         network.modemDataFileName, "Open modem data"});
    if (!path) return false;
    bool ok = LoadModemDataFile(network, *network.activeNode, *path);
    // The file name is remembered even when loading fails.
    network.modemDataFileName = *path;
    return ok;
}

bool SaveModemData(Network& network, const FileDialog& dialog) {
    TKuvio* node = network.activeNode;
    if (!node) {
        network.prompter.Message("Select modem first");
        return false;
    }
    // A node without parameters has nothing to save, so the dialog is not opened.
    if (node->parameters.empty()) {
        network.prompter.Message("Setup modems properties first");
        return false;
    }
    if (!dialog) return false;
    auto path = dialog(FileDialogRequest{true, "Modem setup files|*.ssf", "ssf",
                                         network.modemDataFileName, "Save modem data as"});
    if (!path) return false;
    // The texts are checked after the dialog, so an over-long text is reported once the user has
    // chosen a file.
    if (auto error = CheckFileTexts(*node, true)) {
        network.prompter.Message(*error, "Warning", Icon::Warning);
        return false;
    }
    std::string out;
    WriteTo(out, *node, true);
    // As in SaveNetwork, a read-only target is reported as a failure and left as it is.
    if (platform::FileReadOnly(*path) || !platform::WriteFileAtomic(*path, out)) {
        network.prompter.Message("Unable to create file " + *path, "Warning", Icon::Error);
        return false;
    }
    network.modemDataFileName = *path;
    return true;
}

}  // namespace kelmor::designer
