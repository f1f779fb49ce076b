#include "app/hintrelay.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QWidget>

namespace kelmor::shell {

HintRelay::HintRelay(QMainWindow& main) : QObject(&main), main_(&main) {
    QCoreApplication::instance()->installEventFilter(this);
}

HintRelay::~HintRelay() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool HintRelay::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::StatusTip || !watched->isWidgetType() || !main_) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // Tips inside the main window (its children and MDI windows) reach its status bar by
    // themselves; a tip reaching the top of another window goes no further without us.
    // (Another main window has a status bar of its own.)
    if (widget->isWindow() && widget != main_ && !qobject_cast<QMainWindow*>(widget)) {
        if (QStatusBar* bar = main_->statusBar())
            bar->showMessage(static_cast<QStatusTipEvent*>(event)->tip());
    }
    return false;
}

}  // namespace kelmor::shell
