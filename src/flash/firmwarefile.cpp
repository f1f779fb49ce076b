/*
 * Checks firmware files held wholly in memory. A container is deciphered whole, then recognised by
 * its leading marker and by a CRC-16 stored in its last two bytes. The single-window check goes on
 * to parse the text after the marker into a flash image, while the ".sff" check returns the
 * deciphered text for the H8 engine. H8 record text is checked record by record up to S9 before
 * anything is sent. OEM files are checked by their own CRC and packet length, and KindOfPath tells
 * these kinds apart by extension. The container and OEM checks show their marker, CRC and length
 * failures through the prompter.
 */
#include "flash/firmwarefile.h"

#include <algorithm>
#include <cctype>

#include "core/crc16.h"
#include "flash/crypt.h"

namespace kelmor::flash {

namespace {

// An empty prefix always matches; a prefix longer than the bytes never does.
bool StartsWith(const std::vector<uint8_t>& bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Passes prompts on and keeps the last text, so a check can report what it showed.
class RecordingPrompter : public platform::Prompter {
  public:
    explicit RecordingPrompter(platform::Prompter& inner) : inner_(inner) {}
    // Only Ask is overridden: last holds the text of the latest prompt that went through Ask, and
    // stays empty if none did.
    platform::Answer Ask(const platform::Prompt& prompt) override {
        last = prompt.text;
        return inner_.Ask(prompt);
    }
    std::string last;

  private:
    platform::Prompter& inner_;
};

}  // namespace

std::vector<uint8_t> DecipherContainer(std::string_view file, const FirmwareKey& key) {
    // Works on a copy. A file under 2 bytes comes back unchanged.
    std::vector<uint8_t> bytes(file.begin(), file.end());
    if (bytes.size() < 2) return bytes;
    CCrypt crypt;
    CCrypt::KeySchedule schedule;
    crypt.ExpandKey(key.data(), kContainerRounds, true, schedule);
    // The deciphering runs in CFB mode from the fixed container IV. Example: a 100-byte file has
    // bytes 0..98 deciphered, and byte 99 stays as stored.
    crypt.DecryptCfb(bytes.data(), bytes.size() - 1, schedule, kContainerIv.data(),
                     kContainerIv.size());
    return bytes;
}

bool ContainerCrcMatches(const std::vector<uint8_t>& deciphered) {
    size_t n = deciphered.size();
    if (n < 2) return false;
    // The high byte comes first. Example: a container ending in 0x12 0x34 must have a CRC of
    // 0x1234 over all bytes before those two.
    uint16_t stored = static_cast<uint16_t>(deciphered[n - 2] << 8 | deciphered[n - 1]);
    return core::KermitCrc(deciphered.data(), n - 2) == stored;
}

ContainerCheck CheckContainerForImage(std::string_view file, std::string_view extension,
                                      const FirmwareKey& key, FlashImage& image,
                                      platform::Prompter& prompter) {
    ContainerCheck check;
    // Records the message, shows it, and returns the check with ok false and any marker or crcOk
    // set so far.
    auto fail = [&](const char* message) {
        check.message = message;
        prompter.Message(message);
        return check;
    };
    if (file.empty()) return fail(kSf2Empty);

    std::vector<uint8_t> bytes = DecipherContainer(file, key);
    // Only the extension exactly as typed, ".sf3", admits the NMS markers.
    bool nms = extension == ".sf3";
    if (nms && StartsWith(bytes, kMarkerUhfNms)) {
        check.marker = kMarkerUhfNms;
    } else if (nms && StartsWith(bytes, kMarkerVhfNms)) {
        check.marker = kMarkerVhfNms;
    } else if (StartsWith(bytes, kMarkerFlash)) {
        check.marker = kMarkerFlash;
    }
    // A marker needs its two CRC bytes after it to be a container at all.
    if (check.marker.empty() || bytes.size() < check.marker.size() + 2) {
        check.marker.clear();
        return fail(kWrongKey);
    }
    check.crcOk = ContainerCrcMatches(bytes);
    // crcOk stays in the result, so the caller can tell a CRC failure from a marker failure.
    if (!check.crcOk) return fail(kWrongCrc);

    // An ".sf3" takes its text from offset 11 whatever its marker; one starting with
    // "ZorvaFlash" counts as VHF.
    size_t offset = nms ? 11 : 10;
    // Only the UHF marker gives model 1; any other marker accepted for ".sf3" gives 2.
    check.model = nms ? (check.marker == kMarkerUhfNms ? 1 : 2) : 0;
    size_t textEnd = bytes.size() - 2;
    std::string_view text;
    // A container holding only its marker and CRC leaves text empty, so the parser gets nothing.
    if (offset < textEnd)
        text = std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset,
                                textEnd - offset);

    // The image is reset before parsing, even when the parse then fails.
    image = NewFlashImage();
    RecordingPrompter recording(prompter);
    check.programSize = ParseSRecordsSplit(text, image, recording);
    check.ok = check.programSize > 0;
    // On a parse failure, the message is the parser's last prompt text, or empty if it showed
    // none.
    if (!check.ok) check.message = recording.last;
    return check;
}

std::string_view SffCheck::Text() const {
    if (result != 0 || plain.size() < kMarkerFlash.size()) return {};
    // The view points into plain, so it is valid only while this SffCheck lives and plain stays
    // unchanged.
    return std::string_view(reinterpret_cast<const char*>(plain.data()) + kMarkerFlash.size(),
                            plain.size() - kMarkerFlash.size());
}

SffCheck CheckSffContainer(std::string_view file, const FirmwareKey& key) {
    SffCheck check;
    std::vector<uint8_t> bytes = DecipherContainer(file, key);
    // Unlike CheckContainerForImage, this shows nothing; the caller gets only a result code.
    if (bytes.size() < kMarkerFlash.size() + 2 || !StartsWith(bytes, kMarkerFlash)) {
        check.result = kResultWrongKey;
        return check;
    }
    if (!ContainerCrcMatches(bytes)) {
        check.result = kResultWrongCrc;
        return check;
    }
    // Removes the two CRC bytes, so plain ends with the last text byte.
    bytes.resize(bytes.size() - 2);
    check.plain = std::move(bytes);
    check.result = 0;
    return check;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Only upper-case hex digits count; 'a'..'f' return -1, and the record is refused as not
    // hexadecimal.
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string H8RecordTextProblem(std::string_view text) {
    size_t pos = 0;
    for (;;) {
        // The transfer skips at most 1024 characters looking for the next record.
        int skipped = 0;
        while (pos < text.size() && text[pos] != 'S' && skipped < 1024) {
            ++pos;
            ++skipped;
        }
        if (pos >= text.size()) return kProblemNoS9;
        // Reached when 1024 characters without an 'S' were skipped before the text ended.
        if (text[pos] != 'S') return kProblemNoRecord;
        if (text.size() - pos < 4) return kProblemCutShort;
        char type = text[pos + 1];
        if (type < '0' || type > '9') return kProblemRecordType;
        int high = HexValue(text[pos + 2]), low = HexValue(text[pos + 3]);
        if (high < 0 || low < 0) return kProblemNotHex;
        // count is the number of byte pairs after the count pair: address, data and checksum.
        int count = high * 16 + low;
        if (count < 1) return kProblemCutShort;
        pos += 2;  // the count pair is the first summed byte
        // The text must hold count+1 pairs from the count pair on. Example: a count of 0x13 needs
        // 20 pairs, which is 40 characters.
        if ((text.size() - pos) / 2 < static_cast<size_t>(count) + 1) return kProblemCutShort;
        int sum = 0;
        for (int i = 0; i <= count; ++i, pos += 2) {
            int h = HexValue(text[pos]), l = HexValue(text[pos + 1]);
            if (h < 0 || l < 0) return kProblemNotHex;
            sum += h * 16 + l;
        }
        // The checksum is the ones' complement of the other bytes, so the sum of all of them ends
        // in 0xFF. Example: count 0x03, address 0x00 0x00 and checksum 0xFC add up to 0xFF.
        if ((sum & 0xFF) != 0xFF) return kProblemChecksum;
        // Records of any digit type pass before S9, and anything after S9 is never looked at.
        if (type == '9') return {};
    }
}

int CheckH8RecordText(std::string_view text) {
    return H8RecordTextProblem(text).empty() ? 0 : kResultNotValidFile;
}

std::string PlainSRecordProblem(std::string_view data) {
    // Data shorter than two characters fails here as well.
    if (data.substr(0, 2) != "S0") return kProblemNoS0;
    return H8RecordTextProblem(data);
}

int CheckPlainSRecordData(std::string_view data) {
    return PlainSRecordProblem(data).empty() ? 0 : kResultNotValidFile;
}

std::string NotValidFileText(const std::string& problem) {
    return problem.empty() ? std::string(kNotValidFile)
                           : std::string(kNotValidFile) + " " + problem;
}

OemFileCheck CheckOemFile(std::string_view file, platform::Prompter& prompter) {
    OemFileCheck check;
    auto fail = [&](const char* message) {
        check.message = message;
        prompter.Message(message);
        return check;
    };
    if (file.empty()) return fail(kSf2Empty);
    // A 1-byte file cannot hold its 2-byte CRC.
    if (file.size() < 2) return fail(kWrongCrc);
    size_t n = file.size() - 2;
    auto* p = reinterpret_cast<const uint8_t*>(file.data());
    uint16_t stored = static_cast<uint16_t>(p[n] << 8 | p[n + 1]);
    if (core::OemFileCrc(p, n) != stored) return fail(kWrongCrc);
    // The engine sends whole 132-byte packets; a partial one would be read past the file.
    if (n == 0 || n % 132 != 0) return fail(kOemFileLength);
    check.ok = true;
    // bodies is a view into the caller's file, so it is valid only as long as that buffer.
    check.bodies = file.substr(0, n);
    return check;
}

FirmwareKind KindOfPath(std::string_view path) {
    // Either slash kind ends the directory part, and the extension is taken from the last dot of
    // the final name, so "a.b/c" has none.
    size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return FirmwareKind::Unknown;
    std::string ext(name.substr(dot));
    // The extension is lower-cased, so ".SFF" is Sff here, unlike the extension comparison in
    // CheckContainerForImage.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".sff") return FirmwareKind::Sff;
    if (ext == ".sf2") return FirmwareKind::Sf2;
    if (ext == ".sf3") return FirmwareKind::Sf3;
    if (ext == ".sfo") return FirmwareKind::Sfo;
    // Any four-character extension whose second character is 'a', e.g. ".abs" or ".a37", counts as
    // S-records.
    if (ext == ".rec" || (ext.size() == 4 && ext[1] == 'a')) return FirmwareKind::SRecord;
    return FirmwareKind::Unknown;
}

}  // namespace kelmor::flash
