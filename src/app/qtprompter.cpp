/*
 * Shows platform::Prompt requests as QMessageBox dialogs and turns the pressed button back into a
 * platform::Answer. Ask calls Show directly on the GUI thread. From any other thread it runs Show
 * through a blocking queued call on the application object. Without an application object it
 * returns the prompt's default answer. Show converts caption and text from ANSI to UTF-8 and maps
 * the icon and button set. It also polls an optional withdrawn flag so the box can be closed from
 * outside.
 */
#include "app/qtprompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include "platform/ansi.h"

namespace kelmor::shell {

namespace {

platform::Answer Show(const platform::Prompt& prompt) {
    // The box is parented to the active window; when there is none, it is a top-level window.
    QMessageBox box(QApplication::activeWindow());
    // An empty caption falls back to the application name.
    box.setWindowTitle(prompt.caption.empty()
                           ? QApplication::applicationName()
                           : QString::fromStdString(platform::AnsiToUtf8(prompt.caption)));
    box.setText(QString::fromStdString(platform::AnsiToUtf8(prompt.text)));
    switch (prompt.icon) {
        case platform::Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case platform::Icon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case platform::Icon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case platform::Icon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case platform::Icon::None:
            break;
    }
    // One table drives three steps: the buttons offered, the default button, and decoding the
    // result of exec().
    struct Pair {
        platform::Answer answer;
        QMessageBox::StandardButton button;
    };
    std::vector<Pair> pairs;
    switch (prompt.buttons) {
        case platform::Buttons::Ok:
            pairs = {{platform::Answer::Ok, QMessageBox::Ok}};
            break;
        case platform::Buttons::OkCancel:
            pairs = {{platform::Answer::Ok, QMessageBox::Ok},
                     {platform::Answer::Cancel, QMessageBox::Cancel}};
            break;
        case platform::Buttons::YesNo:
            pairs = {{platform::Answer::Yes, QMessageBox::Yes},
                     {platform::Answer::No, QMessageBox::No}};
            break;
        case platform::Buttons::YesNoCancel:
            pairs = {{platform::Answer::Yes, QMessageBox::Yes},
                     {platform::Answer::No, QMessageBox::No},
                     {platform::Answer::Cancel, QMessageBox::Cancel}};
            break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Pair& p : pairs) buttons |= p.button;
    box.setStandardButtons(buttons);
    // If defaultButton is not among the offered answers, no default is set and QMessageBox picks
    // one itself.
    for (const Pair& p : pairs)
        if (p.answer == prompt.defaultButton) box.setDefaultButton(p.button);
    // The timer and the captured references live only while Show runs, which is also exactly while
    // exec() runs.
    QTimer withdrawal;
    if (prompt.withdrawn) {
        QObject::connect(&withdrawal, &QTimer::timeout, &box, [&box, &prompt] {
            // The flag is polled every 100 ms. done(-1) makes exec() return -1, which matches no
            // pair, so the cancelling answer below is returned; with YesNoCancel, for example,
            // that is Cancel.
            if (prompt.withdrawn->load()) box.done(-1);
        });
        withdrawal.start(100);
    }
    // exec() returns the StandardButton value of the button pressed, which is compared with the
    // table.
    int chosen = box.exec();
    for (const Pair& p : pairs)
        if (chosen == p.button) return p.answer;
    // Closed with Escape or the title bar: the cancelling answer.
    if (prompt.buttons == platform::Buttons::YesNo) return platform::Answer::No;
    if (prompt.buttons == platform::Buttons::Ok) return platform::Answer::Ok;
    return platform::Answer::Cancel;
}

}  // namespace

platform::Answer QtPrompter::Ask(const platform::Prompt& prompt) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application no box can be shown, so the caller gets the default answer.
    if (app == nullptr) return prompt.defaultButton;
    if (QThread::currentThread() == app->thread()) return Show(prompt);
    platform::Answer answer = prompt.defaultButton;
    // BlockingQueuedConnection makes this thread wait until Show has finished in the GUI thread,
    // so capturing prompt and answer by reference stays valid. If the call is not delivered,
    // answer keeps the default.
    QMetaObject::invokeMethod(
        app, [&] { answer = Show(prompt); }, Qt::BlockingQueuedConnection);
    return answer;
}

}  // namespace kelmor::shell
