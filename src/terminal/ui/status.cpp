/*
 * A status log window. model_ keeps the lines, the caption and the button state, and each line
 * added to it is appended to a read-only text view in the line's colour and scrolled into view.
 * SetStatusButtons disables Close and Save and raises the window unless a modal dialog is active;
 * when reenable_ times out, the buttons are enabled again. ShowStatus clears the log only when the
 * window is opened. Save writes model_.Text() to a file chosen in a dialog or through chooser_.
 */
#include "terminal/ui/status.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "platform/ansi.h"
#include "platform/inifile.h"
#include "platform/prompter.h"

namespace kelmor::terminal::ui {

namespace {
// Strings here are ANSI-coded; they pass through UTF-8 on the way into QString.
QString Q(const std::string& text) { return QString::fromStdString(platform::AnsiToUtf8(text)); }
}  // namespace

Tinfo::Tinfo(bool factoryMode, QWidget* parent)
    // A dialog of the main window stays above it; staying above every window would also cover
    // the modal dialogs (Save, Page setup) and could not be moved off them.
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), model_(factoryMode) {
    setObjectName("Tinfo");
    setWindowTitle(kStatusWindowCaption);
    auto* layout = new QVBoxLayout(this);
    log_ = new QTextEdit(this);
    log_->setReadOnly(true);
    log_->setAccessibleName("Status log");
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font("Courier New");
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    log_->setFont(font);
    layout->addWidget(log_);

    // Copy and select-all only in factory mode.
    copy_ = new QAction("&Copy", this);
    copy_->setShortcut(QKeySequence::Copy);
    connect(copy_, &QAction::triggered, log_, &QTextEdit::copy);
    selectAll_ = new QAction("Select &all", this);
    selectAll_->setShortcut(QKeySequence::SelectAll);
    connect(selectAll_, &QAction::triggered, log_, &QTextEdit::selectAll);
    // Outside factory mode the log can't be selected and has no context menu, so neither copy nor
    // select-all is reachable from it.
    if (factoryMode) {
        log_->setContextMenuPolicy(Qt::ActionsContextMenu);
        log_->addAction(copy_);
        log_->addAction(selectAll_);
    } else {
        log_->setContextMenuPolicy(Qt::NoContextMenu);
        log_->setTextInteractionFlags(Qt::NoTextInteraction);
    }

    auto* bar = new QHBoxLayout;
    close_ = new QPushButton("Close", this);
    save_ = new QPushButton("Save as..", this);
    bar->addStretch();
    bar->addWidget(close_);
    bar->addWidget(save_);
    layout->addLayout(bar);
    connect(close_, &QPushButton::clicked, this, &QDialog::hide);
    connect(save_, &QPushButton::clicked, this, [this] { SaveClicked(); });

    reenable_.setInterval(kReenableDelayMs);
    reenable_.setSingleShot(true);
    // The stored caption is passed back, so the title stays as it is.
    connect(&reenable_, &QTimer::timeout, this, [this] { SetStatusButtons(model_.caption, true); });
    resize(520, 320);
}

void Tinfo::SetStatusButtons(const std::string& caption, bool enabled) {
    // An empty caption keeps the current title.
    if (!caption.empty()) {
        model_.caption = caption;
        setWindowTitle(Q(caption));
    }
    model_.buttonsEnabled = enabled;
    close_->setEnabled(enabled);
    save_->setEnabled(enabled);
    if (!enabled) {
        // Disabling stops any pending re-enable, so an earlier timer can't enable the buttons
        // during the new work.
        reenable_.stop();
        // Never over a modal dialog the user has to answer.
        if (!QApplication::activeModalWidget()) raise();
    }
}

void Tinfo::AddStatusLine(const std::string& line) {
    model_.AddLine(line);
    Append(model_.Lines().back());
}

void Tinfo::AddStatusBytes(const std::vector<uint8_t>& bytes, bool sent) {
    // The model may decline the bytes by returning false, and then nothing is shown. Updates are
    // off during the append so the view repaints once.
    if (!model_.AddBytes(bytes, sent)) return;
    log_->setUpdatesEnabled(false);
    Append(model_.Lines().back());
    log_->setUpdatesEnabled(true);
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void Tinfo::Append(const StatusLine& line) {
    QTextCursor cursor(log_->document());
    cursor.movePosition(QTextCursor::End);
    // A new block starts only after the first line, so the log never begins with an empty line.
    if (!log_->document()->isEmpty()) cursor.insertBlock();
    QTextCharFormat format;
    // Plain lines take the palette's text colour, so they stay readable on a dark theme.
    if (line.colour == kDefaultTextColour)
        format.setForeground(log_->palette().color(QPalette::Text));
    else
        format.setForeground(QColor(static_cast<QRgb>(line.colour)));
    cursor.insertText(Q(line.text), format);
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void Tinfo::ShowStatus() {
    // Opening clears the log, while a call made when the window is visible keeps it. The window is
    // centred over its parent's centre in global coordinates.
    if (isVisible()) return;
    model_.Clear();
    log_->clear();
    if (QWidget* p = parentWidget()) {
        QPoint centre = p->mapToGlobal(p->rect().center());
        move(centre - rect().center());
    }
    show();
}

bool Tinfo::SaveTo(const QString& path) {
    // errno is cleared so that SaveClicked can tell whether the write left an error code.
    errno = 0;
    return platform::WriteFileAtomic(path.toStdString(), model_.Text());
}

void Tinfo::SaveClicked() {
    QString path;
    // chooser_, when set, replaces the file dialog; an empty path from either one means no save.
    if (chooser_) {
        path = chooser_(this);
    } else {
        QFileDialog dialog(this, "Save as..");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter("Text file (*.txt)");
        dialog.setDefaultSuffix("txt");
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    }
    if (path.isEmpty()) return;
    if (!SaveTo(path)) {
        const int error = errno;
        // The system error text is added only when errno was set.
        platform::DefaultPrompter().Message(
            "Unable to save the status log to " + platform::Utf8ToAnsi(path.toStdString()) +
            (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) +
            ". The file was not written.");
    }
}

}  // namespace kelmor::terminal::ui
