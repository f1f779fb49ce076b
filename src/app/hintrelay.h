#pragma once
// The long part of a hint belongs in the main window's status bar, from whatever window the
// control sits in. Qt hands a status tip up the parents only as far as the control's own
// window, so the dialogs and other separate windows would show theirs nowhere; this filter,
// installed on the application, catches a tip at the top of a separate window and shows it in
// the main window's status bar (an empty tip clears it, as on leaving the control).
#include <QObject>
#include <QPointer>

class QMainWindow;

namespace kelmor::shell {

class HintRelay : public QObject {
  public:
    explicit HintRelay(QMainWindow& main);
    ~HintRelay() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QMainWindow> main_;
};

}  // namespace kelmor::shell
