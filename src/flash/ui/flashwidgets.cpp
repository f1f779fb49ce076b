/*
 * Implements the pieces both flash windows share: hint text, the chosen-file line, a guard that
 * keeps a sub-window from maximising, a prompter that carries worker-thread questions into the GUI
 * thread, an observer that posts run reports as queued calls, and the result sound. WorkerPrompter
 * and QueuedObserver each hold a QPointer to a context object. Once that object is gone, questions
 * get their default answers and reports are dropped instead of posted. KeepUntilEnded moves a
 * run's state to a detached thread, so the state's destructor waits there and not in the GUI
 * thread. Without KELMOR_HAVE_MULTIMEDIA, ResultSound keeps no effect and never plays.
 */
#include "flash/ui/flashwidgets.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <thread>
#ifdef KELMOR_HAVE_MULTIMEDIA
#include <QSoundEffect>
#else
class QSoundEffect {};
#endif

#include "platform/ansi.h"

namespace kelmor::flash::ui {

// Splits at the first '|': "Open file|Open file to flash." gives the tool tip "Open file" and the
// status tip "Open file to flash."; a hint without '|' uses its whole text for both.
void SetHint(QWidget* widget, const char* hint, bool nameFromHint) {
    QString text = QString::fromUtf8(hint);
    int bar = text.indexOf('|');
    QString shortPart = bar < 0 ? text : text.left(bar);
    QString longPart = bar < 0 ? text : text.mid(bar + 1);
    widget->setToolTip(shortPart);
    widget->setStatusTip(longPart);
    if (nameFromHint) widget->setAccessibleName(shortPart);
}

QString FromAnsi(const std::string& text) {
    return QString::fromStdString(platform::AnsiToUtf8(text));
}

QLabel* AddFileLine(QWidget* window, QBoxLayout* layout) {
    auto* line = new QLabel(window);
    line->setObjectName("fileName");
    line->setAccessibleName("Chosen file");
    // The window keeps its fixed size whatever the name's length.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Reserves one line of text in height even while no file name is shown.
    line->setMinimumHeight(line->fontMetrics().height());
    layout->addWidget(line);
    return line;
}

void ShowFile(QLabel* line, const QString& path) {
    if (!line) return;
    // Uses the larger of the label's own width and its parent's width less 24. For example, a
    // label not yet laid out (width 0) in a 400-pixel window elides to 376 pixels; at least 80 is
    // used.
    int width =
        std::max(line->width(), line->parentWidget() ? line->parentWidget()->width() - 24 : 0);
    line->setText(line->fontMetrics().elidedText(path, Qt::ElideMiddle, std::max(width, 80)));
    line->setToolTip(path);
    line->setAccessibleDescription(path);
}

namespace {

// Watches for the window's sub-window and keeps it from being maximised.
class OwnSizeKeeper : public QObject {
  public:
    // Parented to the window, so the keeper is deleted with it. Attaching here covers a window
    // that already sits in a sub-window, and the filter covers later reparenting.
    explicit OwnSizeKeeper(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
        Attach();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::ParentChange) Attach();
        // Returning false lets the window still receive every event it is sent.
        return false;
    }

  private:
    void Attach() {
        auto* sub = qobject_cast<QMdiSubWindow*>(window_->parentWidget());
        // attached_ stops a second connection when the same sub-window is seen again; as a
        // QPointer it turns null if that sub-window is destroyed.
        if (!sub || sub == attached_) return;
        attached_ = sub;
        // The flags are changed only while the sub-window is hidden, because setWindowFlags hides
        // a visible widget.
        if (!sub->isVisible())
            sub->setWindowFlags(sub->windowFlags() & ~Qt::WindowMaximizeButtonHint);
        connect(sub, &QMdiSubWindow::windowStateChanged, this,
                [sub](Qt::WindowStates, Qt::WindowStates now) {
                    // showNormal is queued so that it runs after the state change being signalled
                    // has finished, not inside it.
                    if (now.testFlag(Qt::WindowMaximized))
                        QMetaObject::invokeMethod(
                            sub, [sub] { sub->showNormal(); }, Qt::QueuedConnection);
                });
    }
    QWidget* window_;
    QPointer<QMdiSubWindow> attached_;
};

}  // namespace

void KeepOwnSizeAndPlace(QWidget* window) { new OwnSizeKeeper(window); }

void CloseWindow(QWidget* window) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        sub->close();
    else
        window->close();
}

// Only yes/no questions are cut short by the abort flag; plain messages are still shown after an
// abort.
platform::Answer WorkerPrompter::AskHere(const platform::Prompt& prompt) {
    bool question = prompt.buttons == platform::Buttons::YesNo ||
                    prompt.buttons == platform::Buttons::YesNoCancel;
    if (question && abort_.load()) return platform::Answer::No;
    return shown_.Ask(prompt);
}

platform::Answer WorkerPrompter::Ask(const platform::Prompt& prompt) {
    // After Close, a YesNo question gets No and any other prompt gets its default button, without
    // being shown.
    if (closed_.load())
        return prompt.buttons == platform::Buttons::YesNo ? platform::Answer::No
                                                          : prompt.defaultButton;
    QObject* context = context_.data();
    // A blocking queued call made from the context's own thread would never return, so here the
    // question is asked directly.
    if (!context || QThread::currentThread() == context->thread()) return AskHere(prompt);
    // The default answer stands if the window goes away before the question is shown.
    platform::Answer answer = prompt.defaultButton;
    if (prompt.buttons == platform::Buttons::YesNo) answer = platform::Answer::No;
    // The lambda writes into this stack variable by reference. BlockingQueuedConnection holds the
    // worker until the lambda has run, so the variable stays valid.
    QMetaObject::invokeMethod(
        context, [&] { answer = AskHere(prompt); }, Qt::BlockingQueuedConnection);
    return answer;
}

FlashButtons AddFlashButtons(QWidget* window, QBoxLayout* layout) {
    auto make = [window](const char* name, const char* caption, const char* hint) {
        auto* button = new QPushButton(caption, window);
        button->setObjectName(name);
        SetHint(button, hint);
        return button;
    };
    // The initialiser's order matches the struct's fields: open, flash, cancel.
    FlashButtons b{make("Luetiedosto", "&Open file", "Open file|Open file to flash."),
                   make("Flash_tiedosto", "Fl&ash", "Flash|Start Flashing."),
                   make("peruuta", "Cancel", "Cancel|Cancel flashing.")};
    b.flash->setEnabled(false);
    auto* row = new QHBoxLayout;
    row->addWidget(b.open);
    row->addWidget(b.flash);
    row->addWidget(b.cancel);
    layout->addLayout(row);
    return b;
}

void KeepUntilEnded(std::shared_ptr<void> state, std::function<bool()> running) {
    // With nothing running, this call's reference to the state is dropped on return, in the GUI
    // thread, since no worker needs joining.
    if (!running()) return;
    // running() may hold a reference of its own: it goes here, so the last one is the thread's.
    running = nullptr;
    // The state's destructor joins the workers; that wait happens in this thread, not the GUI's.
    std::thread([state = std::move(state)]() mutable { state.reset(); }).detach();
}

void QueuedObserver::LoaderProgress(int position) {
    // The value is stored before posting, and the posted call reads both counters when it runs, so
    // it shows the latest positions.
    loader_.store(position);
    PostProgress();
}

void QueuedObserver::ProgramProgress(int position) {
    program_.store(position);
    PostProgress();
}

void QueuedObserver::PostProgress() {
    // The exchange leaves at most one progress call queued. For example, 50 LoaderProgress calls
    // before the GUI thread runs cause one call, which shows the 50th position. Without a progress
    // handler nothing is ever posted.
    if (!handlers_.progress || posted_.exchange(true)) return;
    QObject* context = context_.data();
    if (!context) return;
    QMetaObject::invokeMethod(
        context,
        [this] {
            // Cleared before the counters are read, so a position stored during the handler posts
            // again.
            posted_.store(false);
            if (handlers_.progress) handlers_.progress(channel_, loader_.load(), program_.load());
        },
        Qt::QueuedConnection);
}

void QueuedObserver::FlashingBegun() {
    QObject* context = context_.data();
    if (!context) return;
    QMetaObject::invokeMethod(
        context,
        [this] {
            if (handlers_.begun) handlers_.begun();
        },
        Qt::QueuedConnection);
}

void QueuedObserver::RunEnded(int channel) {
    QObject* context = context_.data();
    if (!context) return;
    // Progress still queued is shown before the end.
    QMetaObject::invokeMethod(
        context,
        [this, channel] {
            // The channel comes from the caller, not from channel_, so one observer can report the
            // ends of any channel.
            if (handlers_.ended) handlers_.ended(channel);
        },
        Qt::QueuedConnection);
}

ResultSound::ResultSound() = default;
ResultSound::~ResultSound() = default;

void ResultSound::Play(const std::string& path) {
    // Stopping first makes a new sound end the one playing. lastPath_ records even an empty path
    // or one never played without multimedia, so LastPath gives the last request.
    Stop();
    lastPath_ = path;
    if (path.empty()) return;
#ifdef KELMOR_HAVE_MULTIMEDIA
    // Each sound gets a fresh effect, so no source from an earlier one is reused.
    effect_ = std::make_unique<QSoundEffect>();
    effect_->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
    effect_->play();
#endif
}

void ResultSound::Stop() {
#ifdef KELMOR_HAVE_MULTIMEDIA
    if (effect_) effect_->stop();
#endif
    // The reset sits outside the #ifdef; without multimedia effect_ is never set, so this has no
    // effect there.
    effect_.reset();
}

bool ResultSound::Playing() const {
#ifdef KELMOR_HAVE_MULTIMEDIA
    return effect_ && effect_->isPlaying();
#else
    return false;
#endif
}

}  // namespace kelmor::flash::ui
