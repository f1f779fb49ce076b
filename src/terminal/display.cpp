/*
 * Turns received bytes into coloured text runs and appends them to a TextArea. Once the text
 * exceeds the scroll-back maximum, it removes leading lines down to the trim target. Each chunk is
 * converted, measured for wrapping, appended in one batch, trimmed once and then logged in a
 * single write. MemoryTextArea keeps per-line lengths so trimming can drop whole lines. DisplayLog
 * flushes every write and turns itself off when a write fails.
 */
#include "terminal/display.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ansi.h"

namespace kelmor::terminal {

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
// In the text view, control bytes other than these four are shown as spaces.
constexpr uint8_t kCr = 13, kLf = 10, kBackspace = 8, kTab = 9;
}  // namespace

// ---- conversion ----

void DisplayConverter::Convert(const uint8_t* bytes, size_t count, int viewType) {
    // The output is cleared before the empty-input check, so an empty call leaves no stale text or
    // runs from the previous call.
    text_.clear();
    runs_.clear();
    // No view needs more than five output bytes per input byte.
    text_.reserve(count * 5 + 1);
    if (count == 0 || bytes == nullptr) return;
    // Any view value other than hex or mixed, including an unknown one, converts as text.
    switch (viewType) {
        case kViewHex:
            ConvertHex(bytes, count);
            break;
        case kViewMixed:
            ConvertMixed(bytes, count);
            break;
        default:
            ConvertText(bytes, count);
            break;
    }
}

void DisplayConverter::ConvertText(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (b < 32 && b != kCr && b != kLf && b != kBackspace && b != kTab) b = ' ';
        // lastBreak_ pairs a CR and an LF in either order into one "\r\n", while "\r\r" gives two
        // breaks. When one read ends in CR and the next starts with LF, the LF adds nothing.
        if (b == kLf) {
            if (lastBreak_ == LastBreak::Cr) {
                lastBreak_ = LastBreak::None;
            } else {
                text_ += "\r\n";
                lastBreak_ = LastBreak::Lf;
            }
        } else if (b == kCr) {
            if (lastBreak_ == LastBreak::Lf) {
                lastBreak_ = LastBreak::None;
            } else {
                text_ += "\r\n";
                lastBreak_ = LastBreak::Cr;
            }
        } else if (b == kBackspace) {
            // A backspace is dropped and ends any pending CR/LF pair.
            lastBreak_ = LastBreak::None;
        } else {
            text_ += static_cast<char>(b);
            lastBreak_ = LastBreak::None;
        }
    }
    // The whole output is one default-colour run. There is no run when nothing came out, as when
    // the input is just the LF that completes an earlier CR.
    if (!text_.empty()) runs_.push_back({0, text_.size(), kColourDefault});
}

void DisplayConverter::AppendHexByte(uint8_t byte) {
    // Each byte becomes a backslash and two uppercase hex digits, so 0x41 gives "\41". A CR also
    // starts a new line before its code.
    if (byte == kCr) text_ += "\r\n";
    text_ += '\\';
    text_ += kHexDigits[byte >> 4];
    text_ += kHexDigits[byte & 0x0F];
}

void DisplayConverter::ConvertHex(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) AppendHexByte(bytes[i]);
    // The hex view does not touch lastBreak_, so a CR/LF pair pending from the text view carries
    // over.
    runs_.push_back({0, text_.size(), kColourBlue});
}

// The input splits into maximal stretches of printable bytes (32–127) and non-printable ones. For
// example, "AB", 0x01, "C" gives a default "AB", a blue "\01" and a default "C".
void DisplayConverter::ConvertMixed(const uint8_t* bytes, size_t count) {
    size_t i = 0;
    while (i < count) {
        bool printable = bytes[i] >= 32 && bytes[i] <= 127;
        size_t begin = text_.size();
        while (i < count && (bytes[i] >= 32 && bytes[i] <= 127) == printable) {
            if (printable)
                text_ += static_cast<char>(bytes[i]);
            else
                AppendHexByte(bytes[i]);
            ++i;
        }
        runs_.push_back({begin, text_.size() - begin, printable ? kColourDefault : kColourBlue});
    }
}

// ---- memory text area ----

size_t MemoryTextArea::CharacterCount() const { return text_.size(); }

size_t MemoryTextArea::LineLength(size_t i) const {
    // A line index past the end has length 0.
    return i < lineLengths_.size() ? lineLengths_[i] : 0;
}

// After removing from the text and colours, whole leading lines are dropped while they fit in the
// count, always keeping at least one entry. Any remainder is cut from the first line. For example,
// lines [3,2,0] with 4 removed become [1,0].
void MemoryTextArea::RemoveFront(size_t chars) {
    chars = std::min(chars, text_.size());
    text_.erase(0, chars);
    colours_.erase(colours_.begin(), colours_.begin() + static_cast<std::ptrdiff_t>(chars));
    size_t left = chars;
    while (left > 0 && !lineLengths_.empty()) {
        if (lineLengths_.front() <= left && lineLengths_.size() > 1) {
            left -= lineLengths_.front();
            lineLengths_.erase(lineLengths_.begin());
        } else {
            lineLengths_.front() -= std::min(left, lineLengths_.front());
            left = 0;
        }
    }
}

// A CR, an LF or a CR LF pair within one call becomes a single '\n', counted on the line it ends,
// and then a new line of length 0 starts. Calling back() relies on there being at least one line,
// which the initial value, Clear and RemoveFront all keep.
void MemoryTextArea::Append(std::string_view text, int colour) {
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF inside one insertion is one break, as in the text widget.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            text_ += '\n';
            colours_.push_back(colour);
            ++lineLengths_.back();
            lineLengths_.push_back(0);
        } else {
            text_ += c;
            colours_.push_back(colour);
            ++lineLengths_.back();
        }
    }
}

void MemoryTextArea::Clear() {
    text_.clear();
    colours_.clear();
    lineLengths_.assign(1, 0);
}

// ---- log ----

bool DisplayLog::Start(const std::string& path, std::string& error) {
    // Any earlier log is closed first, so a second Start switches to the new file. "wb" truncates
    // an existing file.
    Stop();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = "Cannot create file \"" + path + "\". " + std::strerror(errno);
        return false;
    }
    file_ = f;
    total_ = 0;
    writes_ = 0;
    path_ = path;
    return true;
}

void DisplayLog::Stop() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

bool DisplayLog::Write(std::string_view text, std::string& error) {
    // With no file open, a write succeeds and writes nothing.
    if (file_ == nullptr) return true;
    // Flushed at once: a log is most wanted after a crash or an unplugged cable.
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) {
        error = "Unable to write log file \"" + path_ + "\". " + std::strerror(errno) +
                ". Logging has stopped.";
        Stop();
        return false;
    }
    // The byte total grows only after the write and the flush both succeed.
    total_ += text.size();
    ++writes_;
    return true;
}

// ---- display ----

void TerminalDisplay::SetScrollBackMaximum(int bytes) {
    // The maximum is at least 1025, so the trim target stays at least 1. A request of 500 gives a
    // maximum of 1025 and a target of 1, while 65536 gives a target of 64512.
    scrollBackMaximum_ = std::max(bytes, kTrimMargin + 1);
    trimTarget_ = scrollBackMaximum_ - kTrimMargin;
}

platform::Prompter& TerminalDisplay::Prompter() const {
    return prompter_ ? *prompter_ : platform::DefaultPrompter();
}

void TerminalDisplay::ShowData(const uint8_t* bytes, size_t count) {
    if (bytes == nullptr || count == 0) return;
    bool hasCr = std::memchr(bytes, kCr, count) != nullptr;
    bool frozen = false;
    // The view follows new data only when the area is unfocused, holds more lines than are
    // visible, and the chunk contains a CR. Updates stay frozen from before the append until after
    // the scroll.
    bool followTail =
        !area_->Focused() &&
        area_->LineCount() > static_cast<size_t>(std::max(area_->VisibleLines(), 0)) && hasCr;
    if (followTail) {
        area_->SetUpdatesFrozen(true);
        frozen = true;
    }
    converter_.Convert(bytes, count, viewType_);
    const std::string& text = converter_.Text();
    int extraLines = 0;
    // The runs go into the area one by one; the log gets all of them in one write and the
    // indicator one update.
    const bool logging = log_.On();
    area_->BeginBatch();
    // No run of the conversion begins with a bare LF (line breaks are CR LF), so nothing is
    // dropped and the whole text goes in at once, wrapped lines counted over all of it.
    const double available = area_->AvailableWidth();
    // Counts the extra visual lines that wrapping adds. With 400 available and a width of 1000,
    // the width goes 1000 to 600 to 200, which gives 2. An area that does not wrap reports 0
    // available, so nothing is counted.
    if (available > 0) {
        double width = area_->LineWidthWith(text);
        while (width > available) {
            ++extraLines;
            width -= available;
        }
    }
    area_->AppendRuns(text, converter_.Runs());
    // Trimming happens once per chunk, after all its runs are in.
    if (area_->CharacterCount() > static_cast<size_t>(scrollBackMaximum_)) Trim();
    area_->EndBatch();
    if (logging) Log(text);
    if (followTail) {
        area_->ScrollToBottom();
    } else if (extraLines > 0) {
        if (!frozen) {
            area_->SetUpdatesFrozen(true);
            frozen = true;
        }
        area_->ScrollToBottom();
    }
    // Only the branch that froze updates unfreezes them, so unfreezing happens exactly once.
    if (frozen) area_->SetUpdatesFrozen(false);
}

int TerminalDisplay::AppendText(std::string_view text, int colour) {
    std::string inserted;
    const bool logging = log_.On();
    // As received data: a view resting on the last line keeps following it.
    area_->BeginBatch();
    int extra = Insert(text, colour, logging ? &inserted : nullptr);
    area_->EndBatch();
    if (logging) Log(inserted);
    return extra;
}

void TerminalDisplay::Log(std::string_view text) {
    // Empty text is skipped, so the callback is not fired for a write that adds nothing.
    if (!log_.On() || text.empty()) return;
    std::string error;
    if (!log_.Write(text, error)) {
        // Write has already stopped the log at this point, so the callback reports it off with the
        // total so far before the message is shown.
        if (onLogChanged) onLogChanged(false, log_.Total());
        Prompter().Message(error);
    } else if (onLogChanged) {
        onLogChanged(true, log_.Total());
    }
}

int TerminalDisplay::Insert(std::string_view text, int colour, std::string* logged) {
    int extra = 0;
    double available = area_->AvailableWidth();
    if (available > 0) {
        double width = area_->LineWidthWith(text);
        while (width > available) {
            ++extra;
            width -= available;
        }
    }
    // A leading LF is dropped, and it is also left out of the logged text.
    if (!text.empty() && text.front() == '\n') text.remove_prefix(1);
    area_->Append(text, colour);
    // Trimmed after the insertion, so the area never holds more than the maximum.
    if (area_->CharacterCount() > static_cast<size_t>(scrollBackMaximum_)) Trim();
    if (logged) logged->append(text);
    return extra;
}

// For example, with a maximum of 65536 and a target of 64512, a count of 66000 and a first line of
// 40000, only that line goes. The last line is never removed whole.
void TerminalDisplay::Trim() {
    size_t count = area_->CharacterCount();
    size_t target = static_cast<size_t>(trimTarget_);
    size_t lines = area_->LineCount();
    size_t remove = 0;
    size_t line = 0;
    // Whole first lines, until no more than the trim target is left.
    while (count - remove > target && line + 1 < lines) remove += area_->LineLength(line++);
    // One line longer than the target (data without line breaks): keep its tail, or the
    // memory would grow without bound.
    if (count - remove > target) remove = count - target;
    if (remove > 0) area_->RemoveFront(remove);
}

bool TerminalDisplay::StartLog(const std::string& path) {
    std::string error;
    if (!log_.Start(path, error)) {
        Prompter().Message(error);
        // A failed start reports the log as off with a total of 0.
        if (onLogChanged) onLogChanged(false, 0);
        return false;
    }
    if (onLogChanged) onLogChanged(true, 0);
    return true;
}

void TerminalDisplay::StopLog() {
    bool was = log_.On();
    log_.Stop();
    // The callback fires only when a log was actually running.
    if (was && onLogChanged) onLogChanged(false, log_.Total());
}

std::string LogFilePath(const std::string& chosen) {
    if (chosen.empty()) return chosen;
    // Only the part after the last '/' is checked. "log" becomes "log.txt", ".bashrc" becomes
    // ".bashrc.txt", "a." becomes "a..txt", "dir.d/log" becomes "dir.d/log.txt", and "x.log" stays
    // as it is.
    const size_t slash = chosen.rfind('/');
    const std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    // A leading dot marks a hidden file, not an extension.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return chosen + ".txt";
    return chosen;
}

std::string TimeStampText() {
    QDateTime now = QDateTime::currentDateTime();
    QLocale locale = QLocale::system();
    // The long time format without the zone name.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat).remove('t').trimmed();
    QString text = "(" + locale.toString(now.date(), QLocale::ShortFormat) + " " +
                   locale.toString(now.time(), timeFormat) + ")";
    // toStdString gives UTF-8, which Utf8ToAnsi converts for the display's byte text.
    return platform::Utf8ToAnsi(text.toStdString());
}

}  // namespace kelmor::terminal
