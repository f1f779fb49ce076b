/*
 * Builds transmit packets and keeps the transmit window's settings. BuildTextPacket prefixes an
 * optional five-digit counter, converts mixed text, and appends a CRC and CR LF. Helpers read and
 * write the flags, the window's text and a file to send, and parse, clamp and format the repeat
 * delay. TransmitSender gets a request from its request callback, turns it into a packet and hands
 * it to a TransmitTarget. While a continuous run is active, each AllSent notice arms a single-shot
 * timer whose timeout sends the next packet; PortClosed or Cancel end the run.
 */
#include "terminal/transmit.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "core/crc16.h"
#include "core/mixedtext.h"
#include "platform/inifile.h"
#include "terminal/scriptfiles.h"
#include "terminal/terminalcore.h"

namespace kelmor::terminal {

// Steps the packet counter, and past kCounterMax or below -1 it wraps to 0. The -1 a user click
// sets steps to 0, so the first numbered packet reads 00000.
int NextCounter(int counter) { return counter >= kCounterMax || counter < -1 ? 0 : counter + 1; }

std::vector<uint8_t> BuildTextPacket(std::string_view text, const TransmitOptions& options,
                                     int& counter) {
    // Order matters: the counter digits go through the mixed conversion together with the text,
    // the CRC covers the converted bytes, and CR LF comes after the CRC and is not covered by it.
    // The caller's counter advances only when options.counter is set.
    std::string packet;
    if (options.counter) {
        counter = NextCounter(counter);
        char digits[16];
        std::snprintf(digits, sizeof digits, "%05d", counter);
        packet += digits;
    }
    packet += text;
    if (options.mixed) packet = core::MixedToBytes(packet);
    if (options.crc) {
        const uint16_t crc = core::MsgCrc(0xFFFF, packet);
        // The CRC is appended high byte first.
        packet += static_cast<char>(crc >> 8);
        packet += static_cast<char>(crc & 0xFF);
    }
    if (options.crLf) packet += "\r\n";
    return std::vector<uint8_t>(packet.begin(), packet.end());
}

std::string TransmitCaption(std::string_view terminalCaption) {
    // Keeps the first five characters of the terminal's caption; a shorter caption is taken whole.
    return "Transmit window " + std::string(terminalCaption.substr(0, 5));
}

std::string TransmitWindowName(std::string_view caption) {
    // Takes the text before the first colon; without a colon find returns npos and the whole
    // caption is kept.
    return std::string(caption.substr(0, caption.find(':')));
}

std::string TransmitTextPath(const std::string& folder, const std::string& windowName) {
    return folder + "/" + windowName + ".txw";
}

TransmitFlags ReadTransmitFlags(const std::string& settingsPath, const std::string& section) {
    platform::IniFile ini(settingsPath);
    TransmitFlags flags;
    // Only a stored 1 counts as on; a missing key reads as 0 and so as off.
    flags.crLf = ini.ReadInteger(section, "CR_LF", 0) == 1;
    flags.mixed = ini.ReadInteger(section, "Mixed", 0) == 1;
    flags.crc = ini.ReadInteger(section, "CRC", 0) == 1;
    return flags;
}

bool WriteTransmitFlags(const std::string& settingsPath, const std::string& section,
                        const TransmitFlags& flags) {
    platform::IniFile ini(settingsPath);
    return ini.WriteStrings(section, {{"CR_LF", flags.crLf ? "1" : "0"},
                                      {"Mixed", flags.mixed ? "1" : "0"},
                                      {"CRC", flags.crc ? "1" : "0"}});
}

TransmitText LoadTransmitText(const std::string& path) {
    TransmitText result;
    bool truncated = false;
    // When the file can't be read, found stays false and the text stays empty.
    if (!ReadFileCapped(path, kTransmitTextCap, result.text, truncated)) return result;
    result.found = true;
    result.cut = truncated;
    // A NUL ends the text there and marks it cut, as a file over kTransmitTextCap is.
    if (size_t nul = result.text.find('\0'); nul != std::string::npos) {
        result.text.resize(nul);
        result.cut = true;
    }
    return result;
}

bool SaveTransmitText(const std::string& path, const std::string& text) {
    return platform::WriteFileAtomic(path, text);
}

FileRead ReadTransmitFile(const std::string& path, std::vector<uint8_t>& bytes, size_t cap) {
    // bytes is cleared first, so it is empty on every failure; the checks run in the order
    // unreadable, over the cap, empty.
    bytes.clear();
    std::string data;
    bool truncated = false;
    if (!ReadFileCapped(path, cap, data, truncated)) return FileRead::Unreadable;
    if (truncated) return FileRead::TooLarge;
    if (data.empty()) return FileRead::Empty;
    bytes.assign(data.begin(), data.end());
    return FileRead::Ok;
}

double ParseDelay(std::string_view text) {
    std::string s;
    for (char c : text) {
        // Commas become points, so "0,5" and "0.5" both give 0.5. Leading spaces are skipped and
        // trailing ones trimmed, but a space inside stays and makes the conversion fail.
        if (c == ',') c = '.';
        if (c == ' ' && s.empty()) continue;
        s += c;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // from_chars takes no leading plus, so it is dropped here; a minus is kept, and a negative
    // value comes back as it is.
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    if (s.empty()) return 0;
    // Whole text or nothing: "0,2x" does not convert. from_chars reads a point whatever the
    // C library's locale (which follows the desktop's once the application starts).
    double value = 0;
    const char* end = s.data() + s.size();
    auto [stop, error] = std::from_chars(s.data(), end, value);
    // Empty, failed, partly converted, infinite or NaN input all give 0.
    if (error != std::errc() || stop != end || !std::isfinite(value)) return 0;
    return value;
}

int RepeatIntervalMs(std::string_view delayText) {
    // Converts seconds to whole milliseconds, rounded toward zero, so "1,25" gives 1250. A result
    // under kMinRepeatMs, including 0 from unparseable text, is raised to it.
    const double ms = std::trunc(ParseDelay(delayText) * 1000.0);
    // A delay of weeks is not a delay: keep the timer's interval in range.
    if (ms >= 2e9) return 2000000000;
    return std::max(static_cast<int>(ms), kMinRepeatMs);
}

std::string FormatDelay(double value, char separator) {
    char text[64];
    // Formats fixed with one decimal, then swaps the point for the separator: 1.5 with ',' gives
    // "1,5". On a conversion error the text is the 0.2 default.
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    if (error != std::errc()) return separator == ',' ? "0,2" : "0.2";
    std::string s(text, end);
    for (char& c : s)
        if (c == '.') c = separator;
    return s;
}

std::string NormaliseDelay(std::string_view text, char separator) {
    // A value under kMinDelay, unparseable text included, becomes the 0.2 default; any other text
    // is returned as typed, not reformatted.
    if (ParseDelay(text) < kMinDelay) return separator == ',' ? "0,2" : "0.2";
    return std::string(text);
}

std::string SpinDelay(std::string_view text, bool up, char separator) {
    double value = ParseDelay(text);
    // Steps by 0.1 second, and only the step down is floored at kMinDelay. For example, "0,5"
    // stepped up with ',' gives 0.6, formatted as "0,6".
    value = up ? value + 0.1 : std::max(value - 0.1, kMinDelay);
    return FormatDelay(value, separator);
}

// ---------------------------------------------------------------------------------------------

TransmitSender::TransmitSender(TransmitTarget& target, platform::Prompter& prompter,
                               QObject* parent)
    : QObject(parent), target_(target), prompter_(prompter) {
    // The timer is single-shot, and each repeat is armed by AllSent, so the next packet waits
    // until the previous one is fully sent. The timeout sends as a non-user send, so the counter
    // carries on.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { Send(false); });
}

bool TransmitSender::BuildPacket(const TransmitRequest& r, std::vector<uint8_t>& packet) {
    // Empty text is refused with a message. A file request needs a selected file, and each
    // FileRead result other than Ok gets its own message. packet is valid only when true is
    // returned.
    if (!r.fromFile) {
        if (r.text.empty()) {
            prompter_.Message(kNoTextToSend);
            return false;
        }
        packet = BuildTextPacket(r.text, r.options, counter_);
        return true;
    }
    if (!r.fileSelected) {
        prompter_.Message(kNoFileSelected);
        return false;
    }
    switch (ReadTransmitFile(r.filePath, packet)) {
        case FileRead::Ok:
            return true;
        case FileRead::Empty:
            prompter_.Message(kFileIsEmpty);
            return false;
        case FileRead::TooLarge:
            prompter_.Message(kNoMemoryForFile);
            return false;
        case FileRead::Unreadable:
            prompter_.Message("Unable to read file " + r.filePath);
            return false;
    }
    // Reached only for a FileRead value outside the cases above.
    return false;
}

void TransmitSender::Send(bool userClick) {
    // Settings are read fresh from the request callback on every send; without the callback
    // nothing is sent.
    if (!request) return;
    const TransmitRequest r = request();
    // A user click restarts the numbering: -1 steps to 0 in NextCounter, and timer sends go on
    // from there.
    if (userClick) counter_ = -1;
    std::vector<uint8_t> packet;
    if (!BuildPacket(r, packet)) return;
    // onActiveChanged fires only on the change to active, not on each repeat.
    if (r.continuous && !active_) {
        active_ = true;
        if (onActiveChanged) onActiveChanged(true);
    }
    target_.SendBlock(std::move(packet));
}

void TransmitSender::Notice(TransmitMessage message) {
    // The notice is queued to this object's event loop, so the handlers run there and later, not
    // inside the caller's call.
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            switch (message) {
                case TransmitMessage::AllSent:
                    AllSent();
                    break;
                case TransmitMessage::PortClosed:
                    PortClosed();
                    break;
                case TransmitMessage::PortBack:
                    PortBack();
                    break;
            }
        },
        Qt::QueuedConnection);
}

void TransmitSender::AllSent() {
    // No timer is armed unless a continuous run is active and the request still asks for one. The
    // delay is read again each time, so a changed delay applies to the next repeat.
    if (!active_ || !request) return;
    const TransmitRequest r = request();
    if (!r.continuous) return;
    timer_.start(RepeatIntervalMs(r.delay));
    if (onRepeatArmed) onRepeatArmed();
}

void TransmitSender::PortClosed() {
    if (active_) StopContinuous();
}

void TransmitSender::PortBack() {
    // With no continuous run active, a returning port gets one packet, sent as a non-user send.
    if (!active_) Send(false);
}

void TransmitSender::StopContinuous() {
    // Stopping the timer first means no queued repeat follows; the flag is then cleared and
    // reported, and the unsent rest of the packet is dropped.
    timer_.stop();
    active_ = false;
    if (onActiveChanged) onActiveChanged(false);
    target_.DiscardPendingSend();
}

bool TransmitSender::Cancel() {
    // Returns false when it ended a continuous run, and true when there was none and only the
    // pending data was dropped.
    if (active_) {
        StopContinuous();
        return false;
    }
    target_.DiscardPendingSend();
    return true;
}

}  // namespace kelmor::terminal
