// A terminal whose device goes away and comes back: a pty stands behind a link that the test
// removes and makes again, as udev removes and makes /dev/serial/by-id names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <filesystem>
#include <memory>

#include "eventwait.h"
#include "fakeprompter.h"
#include "fakeshellservices.h"
#include "platform/programdir.h"
#include "ptypair.h"
#include "quietterminalhost.h"
#include "terminal/ui/portinasetus.h"
#include "terminal/ui/terminaali.h"

using namespace kelmor;
using namespace kelmor::terminal;
using kelmor::testing::FakePrompter;
using kelmor::testing::PtyPair;

namespace {

// Devices come and go through the system's own notices: allow a loaded machine time.
template <class F>
bool WaitFor(F condition, int ms = 20000) {
    // The shared helper waits 3000 ms by default; here the same loop gets 20000 ms.
    return kelmor::testing::WaitFor(condition, ms);
}

void Type(QWidget* w, const QString& text) {
    for (QChar c : text) {
        // The key code is the uppercased character and the event text is the character as typed.
        // sendEvent delivers the event at once, without going through the queue.
        QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

std::string ReadPeer(PtyPair& pty, size_t count) {
    std::string got;
    // Each poll appends whatever the master end returns. If the wait times out, the result can be
    // shorter than count, and the caller's comparison then fails.
    WaitFor([&] {
        uint8_t buf[256];
        ssize_t n = ::read(pty.MasterFd(), buf, sizeof buf);
        if (n > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        return got.size() >= count;
    });
    return got;
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Each search restarts one character past the previous hit, so overlapping hits count: "aa" in
    // "aaa" gives 2.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class ReconnectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetDefaultPrompter(&prompter);
        link = platform::ProgramDir() + "/serial-by-id-modem";
        Plug();
        // The port is reached through this variable holding the link, not the pty's own path, so
        // Unplug and Plug can change the device while the name the terminal opens stays the same.
        setenv("KELMOR_COM3", link.c_str(), 1);
        // Replaces the modal settings dialog: it picks serialPort 2, which the messages below show
        // as COM3, and accepts, so the terminal opens its port with no user action.
        host.dialog.runner = [](Tportinasetus& d) {
            TerminalPortSettings s = d.Values();
            s.serialPort = 2;
            s.localEcho = true;
            s.crLf = false;
            d.SetValues(s);
            d.OKClick();
            return static_cast<int>(QDialog::Accepted);
        };
        terminal = std::make_unique<Tterminaali>(host);
        terminal->show();
        ASSERT_TRUE(WaitFor([&] { return terminal->Port().IsOpen(); }));
        // Prompts raised while the terminal was opening are dropped, so the tests' Count checks
        // see only what happens after setup.
        prompter.Clear();
    }
    void TearDown() override {
        terminal.reset();
        std::error_code ec;
        // The error_code form does not throw when the link is already gone.
        std::filesystem::remove(link, ec);
        unsetenv("KELMOR_COM3");
        platform::SetDefaultPrompter(nullptr);
    }
    // A new device behind the link (a replugged adapter).
    void Plug() {
        pty = std::make_unique<PtyPair>();
        ASSERT_TRUE(pty->Ok());
        std::filesystem::create_symlink(pty->SlavePath(), link);
    }
    void Unplug() {
        // Closing the master makes the terminal's reads fail. Removing the link makes the path
        // absent, so any reopen fails until Plug makes it again.
        pty->CloseMaster();
        std::filesystem::remove(link);
    }
    std::string Shown() { return terminal->TextArea().toPlainText().toStdString(); }

    FakePrompter prompter;
    kelmor::testing::QuietTerminalHost host;
    std::string link;
    std::unique_ptr<PtyPair> pty;
    // Keeps replaced pairs alive, so Plug's new pair does not destroy the old one; all of them are
    // freed with the fixture.
    std::vector<std::unique_ptr<PtyPair>> gone;
    std::unique_ptr<Tterminaali> terminal;
};

}  // namespace

TEST_F(ReconnectTest, LostDeviceSaysSoOnceAndComesBackByItself) {
    const QString caption = terminal->windowTitle();
    Type(&terminal->TextArea(), "a");
    EXPECT_EQ(ReadPeer(*pty, 1), "a");

    Unplug();
    ASSERT_TRUE(WaitFor([&] { return terminal->Grey(); }));
    EXPECT_FALSE(terminal->Port().IsOpen());
    EXPECT_EQ(terminal->windowTitle(), caption + " | Device gone");
    // However many failed reads the loss caused, the message appears exactly once.
    EXPECT_EQ(Occurrences(Shown(), "has gone"), 1u);
    EXPECT_NE(Shown().find("COM3: " + link + " has gone"), std::string::npos);
    EXPECT_EQ(prompter.Count(), 0u);  // no box, however many reads failed
    // Typed text is not taken as sent: no echo, nothing queued for later.
    const std::string before = Shown();
    // Keys typed while the device is gone leave the text area unchanged.
    Type(&terminal->TextArea(), "lost");
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown(), before);

    gone.push_back(std::move(pty));
    Plug();
    // Only waiting happens here: the port reopens with no command from the test.
    ASSERT_TRUE(WaitFor([&] { return terminal->Port().IsOpen(); }));
    EXPECT_FALSE(terminal->Grey());
    EXPECT_EQ(terminal->windowTitle(), caption);
    EXPECT_NE(Shown().find("COM3: " + link + " is back"), std::string::npos);
    EXPECT_EQ(prompter.Count(), 0u);
    // Same settings, new device: both ways work.
    Type(&terminal->TextArea(), "b");
    // The peer is now the new pair, so this shows that input reaches the replugged device.
    EXPECT_EQ(ReadPeer(*pty, 1), "b");
    pty->Write(std::string("hello"));
    EXPECT_TRUE(WaitFor([&] { return Shown().find("hello") != std::string::npos; }));
}

TEST_F(ReconnectTest, WithoutReconnectTheUserOpensThePort) {
    QAction* reconnect = terminal->Action("ReconnectAutomatically");
    ASSERT_NE(reconnect, nullptr);
    EXPECT_TRUE(reconnect->isCheckable());
    EXPECT_TRUE(reconnect->isChecked());
    // The action starts out checked, so one trigger turns automatic reconnect off.
    reconnect->trigger();
    EXPECT_FALSE(terminal->Core().AutoReconnect());

    Unplug();
    ASSERT_TRUE(WaitFor([&] { return terminal->Grey(); }));
    EXPECT_TRUE(terminal->Action("OpenPort")->isVisible());
    gone.push_back(std::move(pty));
    Plug();
    // Nothing to wait for: the terminal does not look for its device at all.
    EXPECT_FALSE(terminal->Core().WaitingForDevice());
    // About a second of events and sleeps, time enough for any automatic reopen to show.
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    EXPECT_FALSE(terminal->Port().IsOpen());

    terminal->OpenPortCommand();
    // Checked without waiting: the open command opens the port before it returns.
    EXPECT_TRUE(terminal->Port().IsOpen());
    EXPECT_FALSE(terminal->Grey());
    Type(&terminal->TextArea(), "c");
    EXPECT_EQ(ReadPeer(*pty, 1), "c");
}
