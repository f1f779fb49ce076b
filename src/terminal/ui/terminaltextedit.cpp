#include "terminal/ui/terminaltextedit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/ansi.h"

namespace kelmor::terminal {

TerminalTextEdit::TerminalTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(false);
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font("Courier New");
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    // A terminal shows single bytes, no ligatures or complex scripts: skip the shaper's
    // features (the mixed view lays out one text item per coloured run).
    font.setStyleStrategy(QFont::PreferNoShaping);
    setFont(font);
    setFocusPolicy(Qt::StrongFocus);
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] {
        held_ = false;
        lastRefresh_.start();
        ApplyUpdates();
    });
}

void TerminalTextEdit::HoldRefresh() {
    held_ = true;
    ApplyUpdates();
}

void TerminalTextEdit::ReleaseRefresh() {
    if (!held_ || refreshTimer_.isActive()) return;
    const qint64 since = lastRefresh_.isValid() ? lastRefresh_.elapsed() : kRefreshMs;
    refreshTimer_.start(static_cast<int>(std::max<qint64>(0, kRefreshMs - since)));
}

void TerminalTextEdit::SetFrozen(bool frozen) {
    frozen_ = frozen;
    ApplyUpdates();
}

// Enabling updates again repaints the whole viewport (and the scroll bar) once.
void TerminalTextEdit::ApplyUpdates() {
    viewport()->setUpdatesEnabled(!(held_ || frozen_));
    verticalScrollBar()->setUpdatesEnabled(!held_);
}

namespace {
// The control character a key makes with Ctrl held, as a terminal keyboard sends it: Ctrl+@
// NUL, Ctrl+A … Ctrl+Z 1 … 26, Ctrl+[ \ ] ^ _ 27 … 31, Ctrl+Enter LF. The digit keys give
// the same codes where a layout has no key of its own for the sign (Ctrl+2 NUL … Ctrl+7 31).
int ControlCharacter(int key, const QString& text) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return key - Qt::Key_A + 1;
    switch (key) {
        case Qt::Key_At:
        case Qt::Key_2:
        case Qt::Key_Space:
            return 0x00;
        case Qt::Key_BracketLeft:
        case Qt::Key_3:
            return 0x1B;
        case Qt::Key_Backslash:
        case Qt::Key_4:
            return 0x1C;
        case Qt::Key_BracketRight:
        case Qt::Key_5:
            return 0x1D;
        case Qt::Key_AsciiCircum:
        case Qt::Key_6:
            return 0x1E;
        case Qt::Key_Underscore:
        case Qt::Key_Minus:
        case Qt::Key_7:
            return 0x1F;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 0x0A;
        default:
            break;
    }
    // Other layouts reach these signs through other keys; the keyboard still says which
    // control character it made.
    if (text.size() == 1 && text[0].unicode() < 0x20) return text[0].unicode();
    return -1;
}
}  // namespace

void TerminalTextEdit::keyPressEvent(QKeyEvent* event) {
    Qt::KeyboardModifiers mods = event->modifiers();
    int key = event->key();
    bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier,
         alt = mods & Qt::AltModifier;
    if (shift && !ctrl && !alt && key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        if (onScriptKey) onScriptKey(key - Qt::Key_F1 + 1);
        return;
    }
    int ch = -1;
    if (ctrl) {
        ch = ControlCharacter(key, event->text());
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        ch = 13;
    } else if (key == Qt::Key_Backspace) {
        ch = 8;
    } else if (key == Qt::Key_Tab) {
        ch = 9;
    } else if (key == Qt::Key_Escape) {
        ch = 27;
    } else if (!event->text().isEmpty()) {
        std::string bytes = platform::Utf8ToAnsi(event->text().toStdString());
        for (char c : bytes)
            if (onCharacter) onCharacter(static_cast<uint8_t>(c));
        return;
    }
    if (ch >= 0) {
        if (onCharacter) onCharacter(static_cast<uint8_t>(ch));
        return;
    }
    // With Ctrl held nothing else reaches the text; other keys move the view.
    if (!ctrl) QPlainTextEdit::keyPressEvent(event);
}

// Tab is a character for the line, not a move to the next control (a read-only text widget
// would otherwise pass the focus on). Shift+Tab still leaves the terminal.
bool TerminalTextEdit::focusNextPrevChild(bool next) {
    if (next) return false;
    return QPlainTextEdit::focusNextPrevChild(next);
}

void TerminalTextEdit::ApplyBackspace() {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.deletePreviousChar();
}

void TerminalTextEdit::contextMenuEvent(QContextMenuEvent* event) {
    if (onPopup) onPopup(event->globalPos());
}

void TerminalTextEdit::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    if (onFocusChanged) onFocusChanged(true);
}

void TerminalTextEdit::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (onFocusChanged) onFocusChanged(false);
}

// ---- QtTextArea ----

size_t QtTextArea::CharacterCount() const {
    int n = edit_.document()->characterCount();
    return n > 0 ? static_cast<size_t>(n - 1) : 0;
}

size_t QtTextArea::LineCount() const { return static_cast<size_t>(edit_.document()->blockCount()); }

size_t QtTextArea::LineLength(size_t i) const {
    QTextDocument* doc = edit_.document();
    QTextBlock block = doc->findBlockByNumber(static_cast<int>(i));
    if (!block.isValid()) return 0;
    // Every block's length counts its separator; the last one has none in CharacterCount.
    int len = block.length();
    if (block.blockNumber() == doc->blockCount() - 1) --len;
    return len > 0 ? static_cast<size_t>(len) : 0;
}

void QtTextArea::RemoveFront(size_t chars) {
    // A new cursor stands at the start already; moving it there would lay out the first
    // block for nothing.
    QTextCursor cursor(edit_.document());
    cursor.setPosition(static_cast<int>(std::min(chars, CharacterCount())),
                       QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

const QTextCharFormat& QtTextArea::Format(int colour) {
    if (colour < 0 || colour > 3) colour = 0;
    // The palette can change between appends, not within one received chunk.
    if (batchDepth_ > 0 && formatsChecked_) return formats_[colour];
    formatsChecked_ = batchDepth_ > 0;
    QColor text = edit_.palette().color(QPalette::Text);
    if (formats_[0].foreground().color() != text ||
        !formats_[0].hasProperty(QTextFormat::ForegroundBrush)) {
        formats_[0].setForeground(text);
        formats_[1].setForeground(QColor(0, 0, 255));
        formats_[2].setForeground(QColor(128, 0, 0));
        formats_[3].setForeground(QColor(255, 0, 0));
    }
    return formats_[colour];
}

void QtTextArea::Append(std::string_view text, int colour) {
    if (text.empty()) return;
    QString s(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* out = s.data();
    for (char c : text)
        *out++ =
            QChar(static_cast<char16_t>(platform::AnsiToCodePoint(static_cast<unsigned char>(c))));
    if (batchDepth_ > 0) {
        // The cursor stays at the end after each insertion. movePosition would lay out the
        // last block each time (it computes the x position), which costs more than the
        // insertion itself.
        if (!batch_.atEnd()) batch_.setPosition(static_cast<int>(CharacterCount()));
        batch_.insertText(s, Format(colour));
        return;
    }
    QTextCursor cursor(edit_.document());
    cursor.setPosition(static_cast<int>(CharacterCount()));
    cursor.insertText(s, Format(colour));
}

// One insertion in the default colour, then the other runs recoloured: far fewer document
// edits than one insertion per run when the mixed view alternates colours every few bytes.
void QtTextArea::AppendRuns(std::string_view text, const std::vector<RunSpan>& runs) {
    if (text.empty()) return;
    if (batchDepth_ == 0) return TextArea::AppendRuns(text, runs);
    QString s(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* out = s.data();
    for (char c : text)
        *out++ =
            QChar(static_cast<char16_t>(platform::AnsiToCodePoint(static_cast<unsigned char>(c))));
    if (!batch_.atEnd()) batch_.setPosition(static_cast<int>(CharacterCount()));
    const int start = batch_.position();
    const int first = runs.empty() ? 0 : runs.front().colour;
    batch_.insertText(s, Format(first));
    // Document positions: a CR LF pair is one block separator (pairs never straddle runs).
    int position = start;
    QTextCursor paint(edit_.document());
    for (const RunSpan& run : runs) {
        int length = 0;
        for (size_t i = run.begin; i < run.begin + run.length; ++i) {
            if (text[i] == '\r' && i + 1 < run.begin + run.length && text[i + 1] == '\n') ++i;
            ++length;
        }
        if (run.colour != first && length > 0) {
            paint.setPosition(position);
            paint.setPosition(position + length, QTextCursor::KeepAnchor);
            paint.setCharFormat(Format(run.colour));
        }
        position += length;
    }
}

double QtTextArea::LineWidthWith(std::string_view text) const {
    QTextBlock last = edit_.document()->lastBlock();
    double charWidth =
        batchDepth_ > 0 ? charWidth_ : edit_.fontMetrics().horizontalAdvance(QLatin1Char('W'));
    return (std::max(last.length() - 1, 0) + static_cast<double>(text.size())) * charWidth;
}

double QtTextArea::AvailableWidth() const {
    return batchDepth_ > 0 ? availableWidth_ : ComputeAvailableWidth();
}

double QtTextArea::ComputeAvailableWidth() const {
    int scroll = edit_.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return std::max(edit_.width() - 2 * scroll, 1);
}

int QtTextArea::VisibleLines() const {
    int h = edit_.fontMetrics().boundingRect("Wg").height();
    return h > 0 ? edit_.viewport()->height() / h - 1 : 0;
}

void QtTextArea::BeginBatch() {
    if (batchDepth_++ == 0) {
        // A view resting on the last line keeps following it, as a caret at the end would.
        QScrollBar* bar = edit_.verticalScrollBar();
        followTail_ = bar->value() >= bar->maximum();
        edit_.HoldRefresh();
        batch_ = QTextCursor(edit_.document());
        batch_.beginEditBlock();
        charWidth_ = edit_.fontMetrics().horizontalAdvance(QLatin1Char('W'));
        formatsChecked_ = false;
        availableWidth_ = ComputeAvailableWidth();
    }
}

void QtTextArea::EndBatch() {
    if (batchDepth_ > 0 && --batchDepth_ == 0) {
        batch_.endEditBlock();
        if (followTail_) ScrollToBottom();
        edit_.ReleaseRefresh();
    }
}

void QtTextArea::SetUpdatesFrozen(bool frozen) { edit_.SetFrozen(frozen); }

void QtTextArea::ScrollToBottom() {
    QScrollBar* bar = edit_.verticalScrollBar();
    bar->setValue(bar->maximum());
}

}  // namespace kelmor::terminal
