// Terminal windows over a pseudo-terminal whose other end the test plays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPrinter>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <fstream>
#include <sstream>

#include "eventwait.h"
#include "fakeprompter.h"
#include "fakeshellservices.h"
#include "platform/clock.h"
#include "platform/inifile.h"
#include "platform/programdir.h"
#include "platform/serialdevice.h"
#include "ptypair.h"
#include "terminal/ui/portinasetus.h"
#include "terminal/ui/terminaali.h"

using namespace kelmor;
using namespace kelmor::terminal;
using kelmor::testing::FakePrompter;
using kelmor::testing::PtyPair;

namespace {

using kelmor::testing::WaitFor;

// Sends one key press straight to the widget with sendEvent, so it is handled before the call
// returns; no release follows. The text argument carries the character the key makes, which is
// what the terminal transmits, while key and mods only steer shortcut and focus handling.
void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
}

void Type(QWidget* w, const QString& text) {
    // Each character becomes a press whose key code is its upper-case code point and whose text is
    // the character itself, so "hi" arrives as Key_H with "h" and then Key_I with "i".
    for (QChar c : text) Key(w, c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

// Reads what the terminal sent while its event loop keeps running.
std::string ReadPeer(PtyPair& pty, size_t count, int ms = 3000) {
    std::string got;
    // Polls the master side inside WaitFor until at least count bytes have been collected or ms
    // runs out. The result can be shorter than count after a timeout, or longer if one read brings
    // more, so callers compare the whole string.
    WaitFor(
        [&] {
            uint8_t buf[4096];
            ssize_t n = ::read(pty.MasterFd(), buf, sizeof buf);
            // A read that returns zero or a negative value is ignored; the predicate simply tries
            // again on the next round.
            if (n > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
            return got.size() >= count;
        },
        ms);
    return got;
}

// Stands in for the main window: registrations, unregistrations and renames are kept as captions
// so tests can compare them with window titles, closes and unavailable notices are counted,
// mirrored keys are kept, and block mirroring and exit requests are dropped.
class FakeHost : public TerminalHost {
  public:
    // The single-instance table is pointed at this host's own dialog, so PortSettingsDialog() and
    // Instances() lead to the same Tportinasetus object.
    FakeHost() { instances.portSettings = &dialog; }
    void RegisterTerminal(Tterminaali*, const QString& caption) override {
        registered.push_back(caption);
    }
    void UnregisterTerminal(Tterminaali*, const QString& caption) override {
        unregistered.push_back(caption);
    }
    void RenameTerminal(const QString& from, const QString& to) override {
        // Stored as one "from -> to" string so a test can match the new caption against the
        // string's end.
        renamed.push_back(from + " -> " + to);
    }
    void MirrorKey(Tterminaali*, uint8_t ch) override { mirroredKeys.push_back(ch); }
    void MirrorBlock(Tterminaali*, const std::vector<uint8_t>&) override {}
    void RequestExit() override {}
    void NotAvailable() override { ++notAvailable; }
    void TerminalClosed(Tterminaali*) override { ++closed; }
    Tportinasetus& PortSettingsDialog() override { return dialog; }
    SingleInstances& Instances() override { return instances; }
    shell::ShellServices& Services() override { return services; }
    QPoint MainOrigin() const override { return {}; }
    QRect MainGeometry() const override { return {0, 0, 800, 600}; }

    kelmor::testing::FakeShellServices services;
    Tportinasetus dialog;
    SingleInstances instances;
    std::vector<QString> registered, unregistered, renamed;
    std::vector<uint8_t> mirroredKeys;
    int notAvailable = 0;
    int closed = 0;
};

// A device that forwards to the real one and records the size of every write.
class RecordingDevice : public platform::SerialDevice {
  public:
    // Wraps a real POSIX device so a pty slave path really opens. Only writes, RTS changes and
    // error counts are intercepted; everything else is forwarded unchanged. The write list is held
    // by reference, not copied.
    explicit RecordingDevice(std::vector<size_t>& writes)
        : real_(platform::MakePosixSerialDevice()), writes_(writes) {}
    platform::OpenResult Open(const std::string& p) override { return real_->Open(p); }
    void Close() override { real_->Close(); }
    bool IsOpen() const override { return real_->IsOpen(); }
    bool Configure(const platform::LineSettings& s) override { return real_->Configure(s); }
    ssize_t Read(uint8_t* b, size_t m) override { return real_->Read(b, m); }
    ssize_t Write(const uint8_t* b, size_t c) override {
        ssize_t n = real_->Write(b, c);
        // Only writes that moved data are recorded, with the count the real device took, so a
        // partial write shows its actual size.
        if (n > 0) writes_.push_back(static_cast<size_t>(n));
        return n;
    }
    bool WaitReadable(int t) override { return real_->WaitReadable(t); }
    bool WaitWritable(int t) override { return real_->WaitWritable(t); }
    int InputQueue() override { return real_->InputQueue(); }
    int OutputQueue() override { return real_->OutputQueue(); }
    bool PurgeInput() override { return real_->PurgeInput(); }
    bool PurgeOutput() override { return real_->PurgeOutput(); }
    bool SetDtr(bool on) override { return real_->SetDtr(on); }
    bool SetRts(bool on) override {
        // The requested level is recorded before forwarding, whether or not the real call
        // succeeds.
        rtsChanges.push_back(on);
        return real_->SetRts(on);
    }
    std::optional<uint32_t> ModemStatus() override { return real_->ModemStatus(); }
    // Error counters come from the public counts field rather than the real device, so a test
    // raises a parity or framing error just by assigning to it.
    std::optional<platform::LineErrorCounts> ErrorCounts() override { return counts; }
    bool HungUp() const override { return real_->HungUp(); }
    std::string LastError() const override { return real_->LastError(); }
    std::vector<bool> rtsChanges;
    platform::LineErrorCounts counts;

  private:
    std::unique_ptr<platform::SerialDevice> real_;
    std::vector<size_t>& writes_;
};

class TerminalTest : public ::testing::Test {
  protected:
    // Installs the fake prompter so port messages are collected instead of shown, deletes the
    // settings file so proposals start from defaults, and points COM1 and COM2 at the two pty
    // slaves. The assertion stops the test at once if the first pty could not be made.
    void SetUp() override {
        platform::SetDefaultPrompter(&prompter);
        ::unlink(platform::SettingsPath().c_str());
        ASSERT_TRUE(pty.Ok());
        setenv("KELMOR_COM1", pty.SlavePath().c_str(), 1);
        setenv("KELMOR_COM2", pty2.SlavePath().c_str(), 1);
    }
    void TearDown() override {
        // Terminals are destroyed first, while the prompter and the port environment they may
        // still use are in place.
        terminals.clear();
        platform::SetDefaultPrompter(nullptr);
        unsetenv("KELMOR_COM1");
        unsetenv("KELMOR_COM2");
    }

    // Opens a terminal through its first settings dialog with the given values.
    Tterminaali* Open(std::function<void(TerminalPortSettings&)> change = {}) {
        // The runner replaces the modal dialog: it reads the proposed values, lets the caller
        // change them, writes them back and presses OK, so the terminal goes through the same
        // accept path as a user would.
        host.dialog.runner = [change](Tportinasetus& d) {
            TerminalPortSettings s = d.Values();
            if (change) change(s);
            d.SetValues(s);
            d.OKClick();
            return static_cast<int>(QDialog::Accepted);
        };
        // The fixture owns each terminal, so the raw pointer returned stays valid until TearDown.
        terminals.push_back(std::make_unique<Tterminaali>(host));
        Tterminaali* t = terminals.back().get();
        t->show();
        // A title other than the initial "Terminal" marks a finished open; host.closed > 0 ends
        // the wait early when the open was cancelled or failed. The wait's result is not checked
        // here; callers assert on the port themselves.
        WaitFor([&] { return t->windowTitle() != "Terminal" || host.closed > 0; }, 2000);
        return t;
    }

    // Plain text of the text area, where each block boundary appears as a single '\n'.
    std::string Shown(Tterminaali& t) { return t.TextArea().toPlainText().toStdString(); }

    FakePrompter prompter;
    PtyPair pty;
    PtyPair pty2;
    FakeHost host;
    std::vector<std::unique_ptr<Tterminaali>> terminals;
};

// Reads the whole file in binary so CR and LF bytes compare exactly; a file that cannot be opened
// yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST_F(TerminalTest, FirstShowOpensPortRegistersAndShowsCaption) {
    Tterminaali* t = Open();
    ASSERT_TRUE(t->Port().IsOpen());
    // The caption lists port, speed, parity, data and stop bits, then handshake, echo and line-end
    // translation of the default proposal.
    EXPECT_EQ(t->windowTitle().toStdString(), "COM1: 9600 None  8 1 | None | Echo | CR -> CR/LF");
    ASSERT_EQ(host.registered.size(), 1u);
    EXPECT_EQ(host.registered[0], t->windowTitle());
    // Index 0 is COM1; the dialog's in-use set marks it taken once the terminal owns it.
    EXPECT_TRUE(host.dialog.Setup().InUse().Contains(0));
}

TEST_F(TerminalTest, CancelledOrFailedFirstSettingsCloseTheTerminal) {
    // A rejected first dialog closes the terminal without registering it anywhere.
    host.dialog.runner = [](Tportinasetus&) { return static_cast<int>(QDialog::Rejected); };
    auto cancelled = std::make_unique<Tterminaali>(host);
    cancelled->show();
    EXPECT_TRUE(WaitFor([&] { return host.closed == 1; }));
    EXPECT_TRUE(host.registered.empty());

    // The third port is pointed at a path that does not exist, so choosing index 2 makes the open
    // fail: the terminal closes (closed reaches 2), the port's own error reaches the prompter, and
    // index 2 is not left marked in use.
    setenv("KELMOR_COM3", "/dev/kelmor-no-such-device", 1);
    Tterminaali* failed = Open([](TerminalPortSettings& s) { s.serialPort = 2; });
    EXPECT_TRUE(WaitFor([&] { return host.closed == 2; }));
    EXPECT_FALSE(failed->Port().IsOpen());
    EXPECT_TRUE(host.registered.empty());
    EXPECT_FALSE(prompter.Texts().empty());  // the port's own message
    EXPECT_FALSE(host.dialog.Setup().InUse().Contains(2));
    unsetenv("KELMOR_COM3");
}

TEST_F(TerminalTest, ReceivedTextInTheThreeViews) {
    Tterminaali* t = Open();
    ASSERT_TRUE(t->Port().IsOpen());
    // CR and LF arrive in separate writes, yet the text view still shows a single line break for
    // the pair, giving "A\nB".
    pty.Write(std::string("A\r"));
    pty.Write(std::string("\nB"));
    ASSERT_TRUE(WaitFor([&] { return Shown(*t) == "A\nB"; })) << Shown(*t);

    // In the hex view each byte appears as a backslash and two hex digits: 'A' as \41 and the CR
    // as \0D on the next line, drawn in blue (0, 0, 255).
    t->Display().SetViewType(kViewHex);
    t->ClearArea();
    pty.Write(std::string("A\r"));
    ASSERT_TRUE(WaitFor([&] { return Shown(*t) == "\\41\n\\0D"; })) << Shown(*t);
    QTextBlock first = t->TextArea().document()->firstBlock();
    EXPECT_EQ(first.begin().fragment().charFormat().foreground().color(), QColor(0, 0, 255));

    // In the mixed view printable bytes stay text and the control byte 0x01 becomes \01 in blue,
    // so the first block has three fragments: plain, blue, plain again in the same colour.
    t->Display().SetViewType(kViewMixed);
    t->ClearArea();
    pty.Write(
        std::string("AB\x01"
                    "C"));
    ASSERT_TRUE(WaitFor([&] { return Shown(*t) == "AB\\01C"; })) << Shown(*t);
    std::vector<QColor> colours;
    for (auto it = t->TextArea().document()->firstBlock().begin(); !it.atEnd(); ++it)
        colours.push_back(it.fragment().charFormat().foreground().color());
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_EQ(colours[1], QColor(0, 0, 255));
    EXPECT_NE(colours[0], QColor(0, 0, 255));
    EXPECT_EQ(colours[0], colours[2]);
}

TEST_F(TerminalTest, TypedCharactersEchoAndCrBecomesCrLf) {
    Tterminaali* t = Open();
    ASSERT_TRUE(t->Port().IsOpen());
    t->TextArea().setFocus();
    Type(&t->TextArea(), "hi");
    Key(&t->TextArea(), Qt::Key_Return, Qt::NoModifier, "\r");
    // With the default echo and CR to CR/LF translation, Return goes out as "\r\n" after "hi", and
    // the echo shows the same line break.
    EXPECT_EQ(ReadPeer(pty, 4), "hi\r\n");
    EXPECT_EQ(Shown(*t), "hi\n");

    // Both options are switched off directly on the core: Return then sends a bare CR, Ctrl+C
    // sends 0x03, and nothing more is echoed, so the text stays "hi\n".
    t->Core().Options().crLf = false;
    t->Core().Options().localEcho = false;
    Key(&t->TextArea(), Qt::Key_Return, Qt::NoModifier, "\r");
    Key(&t->TextArea(), Qt::Key_C, Qt::ControlModifier, "\x03");
    EXPECT_EQ(ReadPeer(pty, 2), "\r\x03");
    EXPECT_EQ(Shown(*t), "hi\n");
}

TEST_F(TerminalTest, PasteGoesOutInTransmitSizedChunksWithEchoPerChunk) {
    std::vector<size_t> writes;
    RecordingDevice* device = nullptr;
    terminals.push_back(std::make_unique<Tterminaali>(host));
    Tterminaali* t = terminals.back().get();
    // The factory is installed before show(), so the port opened through the first dialog runs on
    // a RecordingDevice.
    t->Port().SetDeviceFactory([&]() -> std::unique_ptr<platform::SerialDevice> {
        auto d = std::make_unique<RecordingDevice>(writes);
        device = d.get();
        return d;
    });
    // Accepts the default proposal unchanged, which opens COM1.
    host.dialog.runner = [](Tportinasetus& d) {
        d.OKClick();
        return static_cast<int>(QDialog::Accepted);
    };
    t->show();
    ASSERT_TRUE(WaitFor([&] { return t->Port().IsOpen(); }));
    std::string text(3000, 'p');
    // The 3000 bytes cycle through a to z, so any chunk sent out of order or twice would alter the
    // received text.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    QApplication::clipboard()->setText(QString::fromStdString(text));
    t->Paste();
    // The first chunk is queued and echoed at once; the rest follow as writes finish.
    EXPECT_EQ(Shown(*t).size(), 1024u);
    EXPECT_EQ(ReadPeer(pty, 3000), text);
    ASSERT_TRUE(WaitFor([&] { return writes.size() >= 3; }));
    // 3000 bytes at a 1024-byte transmit size split into 1024 + 1024 + 952. Echo follows each
    // chunk, so the whole text is shown only after the last write finishes.
    EXPECT_EQ(writes, (std::vector<size_t>{1024, 1024, 952}));
    EXPECT_EQ(Shown(*t), text);
    ASSERT_NE(device, nullptr);
}

TEST_F(TerminalTest, RtsControlRaisesBeforeEachWriteAndDropsAfterTheDelay) {
    std::vector<size_t> writes;
    RecordingDevice* device = nullptr;
    terminals.push_back(std::make_unique<Tterminaali>(host));
    Tterminaali* t = terminals.back().get();
    t->Port().SetDeviceFactory([&]() -> std::unique_ptr<platform::SerialDevice> {
        auto d = std::make_unique<RecordingDevice>(writes);
        device = d.get();
        return d;
    });
    host.dialog.runner = [](Tportinasetus& d) {
        TerminalPortSettings s = d.Values();
        // Handshake index 3 is expected to turn on RTS control with a 6 ms drop delay at the
        // default speed.
        s.handshake = 3;
        d.SetValues(s);
        d.OKClick();
        return static_cast<int>(QDialog::Accepted);
    };
    t->show();
    ASSERT_TRUE(WaitFor([&] { return t->Port().IsOpen(); }));
    EXPECT_TRUE(t->Core().Options().rtsControl);
    EXPECT_EQ(t->Core().RtsDropDelayMs(), 6);
    // Drops any RTS changes made while the port was opening, so only those caused by the block are
    // compared.
    device->rtsChanges.clear();
    QElapsedTimer timer;
    timer.start();
    // 2000 bytes at 1024 per chunk make two writes (1024 and 976), hence two raise-and-drop pairs.
    t->SendBlock(std::vector<uint8_t>(2000, 'r'));
    EXPECT_EQ(ReadPeer(pty, 2000).size(), 2000u);
    // Raised before each of the two chunks, dropped after each (6 ms at 9600 bit/s, waited on a
    // timer: the GUI thread does not sleep).
    ASSERT_TRUE(WaitFor([&] { return device->rtsChanges.size() >= 4; }));
    // Waits a further 50 ms so a stray extra RTS change would show up before the comparison.
    WaitFor([] { return false; }, 50);
    EXPECT_EQ(device->rtsChanges, (std::vector<bool>{true, false, true, false}));
    // Two drops, each after its own 6 ms delay, put at least 12 ms between start and finish.
    EXPECT_GE(timer.elapsed(), 12);
    // The port's own RTS mode is expected to stay disabled; the raises and drops above come from
    // the terminal.
    EXPECT_EQ(t->Port().RTSmode(), serial::rtsDISABLE);
    EXPECT_TRUE(t->windowTitle().contains("Q5X/Q6X"));
}

TEST_F(TerminalTest, ProgrammingModeRoundTripFromQ5xQ6x) {
    Tterminaali* t = Open([](TerminalPortSettings& s) {
        // Indices chosen here come back after the round trip as 2400 baud, even parity, RTS
        // control, mirroring, hex view and a 2000 ms CR interval.
        s.baudrate = 3;
        s.parity = 2;
        s.handshake = 3;
        s.mirror = true;
        s.viewType = 1;
        s.packetInterval = 2;
    });
    ASSERT_TRUE(t->Port().IsOpen());
    const QString normal = t->windowTitle();
    // Programming mode puts in fixed values: 9600 baud, no parity, no RTS control or mirroring,
    // echo on, text view and no CR interval.
    t->ToggleProgrammingMode();
    EXPECT_EQ(t->windowTitle().toStdString(), "COM1: Programming mode");
    EXPECT_EQ(t->Action("ProgSettings")->text(), "Normal settings");
    EXPECT_EQ(t->Port().Baudrate(), serial::br__9600);
    EXPECT_EQ(t->Port().pariteetti(), serial::_pbNone);
    EXPECT_FALSE(t->Core().Options().rtsControl);
    EXPECT_FALSE(t->Core().Options().mirror);
    EXPECT_TRUE(t->Core().Options().localEcho);
    EXPECT_EQ(t->Display().ViewType(), kViewText);
    EXPECT_EQ(t->Core().CrInterval(), 0);

    t->ToggleProgrammingMode();
    EXPECT_EQ(t->windowTitle(), normal);
    EXPECT_EQ(t->Action("ProgSettings")->text(), "Prog settings");
    EXPECT_EQ(t->Port().Baudrate(), serial::br__2400);
    EXPECT_EQ(t->Port().pariteetti(), serial::pbEven);
    EXPECT_TRUE(t->Core().Options().rtsControl);
    EXPECT_TRUE(t->Core().Options().mirror);
    EXPECT_EQ(t->Display().ViewType(), kViewHex);
    EXPECT_EQ(t->Core().CrInterval(), 2000);
    // Neither caption change is reported to the host as a rename.
    EXPECT_TRUE(host.renamed.empty());
}

TEST_F(TerminalTest, ClosingInProgrammingModeUnregistersTheNormalCaption) {
    Tterminaali* t = Open();
    const QString normal = t->windowTitle();
    t->ToggleProgrammingMode();
    // The host registered the normal caption, so that caption is the one unregistered, not the
    // programming-mode title; closing also closes the port and frees COM1.
    t->close();
    ASSERT_EQ(host.unregistered.size(), 1u);
    EXPECT_EQ(host.unregistered[0], normal);
    EXPECT_FALSE(t->Port().IsOpen());
    EXPECT_FALSE(host.dialog.Setup().InUse().Contains(0));
}

TEST_F(TerminalTest, LogFileHoldsExactlyTheInsertedText) {
    // View type 2 is the mixed view, so 0x01 and the line-end bytes are also logged in their \XX
    // form.
    Tterminaali* t = Open([](TerminalPortSettings& s) { s.viewType = 2; });
    std::string path = platform::ProgramDir() + "/terminal.txt";
    // Replaces the save dialog so the log goes to a fixed path.
    t->logFileChooser = [&] { return QString::fromStdString(path); };
    t->LogFileCommand();
    ASSERT_TRUE(t->Display().LogOn());
    EXPECT_TRUE(t->Action("LogFile")->isChecked());
    pty.Write(std::string("ok\x01\r\n"));
    // "ok", "\01", CR LF, then "\0D\0A" come to 2 + 3 + 2 + 6 = 13 logged bytes.
    ASSERT_TRUE(WaitFor([&] { return t->Display().LogTotal() >= 13; }));
    t->Display().AppendText("(stamp)", kColourMaroon);
    // The indicator is found by its object name and shows the running byte count.
    QLabel* indicator = t->findChild<QLabel*>("LogIndicator");
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->isVisibleTo(t));
    // The count catches up within a quarter of a second.
    EXPECT_TRUE(WaitFor([&] {
        return indicator->text().contains(QString("%1 Bytes").arg(t->Display().LogTotal()));
    }));
    // Toggling again stops logging and hides the indicator; the file holds exactly what was
    // inserted, including the stamp appended by hand.
    t->LogFileCommand();
    EXPECT_FALSE(t->Display().LogOn());
    EXPECT_FALSE(indicator->isVisibleTo(t));
    EXPECT_EQ(ReadFile(path), "ok\\01\r\n\\0D\\0A(stamp)");
}

TEST_F(TerminalTest, TrimmingAtTenKilobyteScrollBack) {
    // A scroll-back of 10 gives a 10240-character maximum and a trim target of 9216.
    Tterminaali* t = Open([](TerminalPortSettings& s) { s.scrollBack = 10; });
    EXPECT_EQ(t->Display().ScrollBackMaximum(), 10240);
    EXPECT_EQ(t->Display().TrimTarget(), 9216);
    // Each line is 79 characters plus CR LF, which shows as one line break, so 80 characters a
    // line; 200 lines make 16000, well beyond the limit, so trimming must happen repeatedly.
    std::string line(79, 'z');
    for (int i = 0; i < 200; ++i) {
        t->Display().AppendText(line + "\r\n", kColourDefault);
        // characterCount() includes the document's final paragraph separator, hence the minus one.
        ASSERT_LE(t->TextArea().document()->characterCount() - 1, 10240);
    }
    EXPECT_GE(t->TextArea().document()->characterCount() - 1, 9000);
    // After trimming the first block is still a whole line, so trimming cuts at line boundaries.
    EXPECT_EQ(t->TextArea().document()->firstBlock().text().toStdString(), line);
}

TEST_F(TerminalTest, LineErrorsReportedOncePerFifteenSeconds) {
    std::vector<size_t> writes;
    RecordingDevice* device = nullptr;
    terminals.push_back(std::make_unique<Tterminaali>(host));
    Tterminaali* t = terminals.back().get();
    t->Port().SetDeviceFactory([&]() -> std::unique_ptr<platform::SerialDevice> {
        auto d = std::make_unique<RecordingDevice>(writes);
        device = d.get();
        return d;
    });
    host.dialog.runner = [](Tportinasetus& d) {
        // Choosing a parity is expected to make the port watch for line errors (ceErr in its
        // events).
        d.ClickRadio("Parity", 2);
        d.OKClick();
        return static_cast<int>(QDialog::Accepted);
    };
    t->show();
    ASSERT_TRUE(WaitFor([&] { return t->Port().IsOpen(); }));
    EXPECT_TRUE(t->Port().Eventit().Contains(serial::ceErr));
    WaitFor([] { return false; }, 200);  // the port starts watching the counters
    // Raising both counters at once gives two reports, parity first and frame second, each on its
    // own red line after an empty one.
    device->counts.parity = 1;
    device->counts.framing = 1;
    ASSERT_TRUE(WaitFor([&] { return !Shown(*t).empty(); })) << Shown(*t);
    EXPECT_EQ(Shown(*t), "\nERROR: RX parity error occured\n\nERROR: RX frame error occured\n");
    EXPECT_EQ(t->TextArea()
                  .document()
                  ->findBlockByNumber(1)
                  .begin()
                  .fragment()
                  .charFormat()
                  .foreground()
                  .color(),
              QColor(255, 0, 0));
    // While the error timer runs, new errors are not reported: the overrun raised below does not
    // appear within 300 ms.
    EXPECT_TRUE(t->Core().ErrorTimerActive());
    device->counts.overrun = 1;
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(Shown(*t).find("overrun"), std::string::npos);
}

TEST_F(TerminalTest, ClosePortGreysAndOpenPortRestores) {
    Tterminaali* t = Open();
    // Closing the port greys the text area to 0x808080 and swaps the visible ClosePort and
    // OpenPort actions; opening again undoes both and received data shows once more.
    t->ClosePortCommand();
    EXPECT_FALSE(t->Port().IsOpen());
    EXPECT_TRUE(t->Grey());
    EXPECT_EQ(t->TextArea().palette().color(QPalette::Base), QColor(0x80, 0x80, 0x80));
    EXPECT_FALSE(t->Action("ClosePort")->isVisible());
    EXPECT_TRUE(t->Action("OpenPort")->isVisible());
    t->OpenPortCommand();
    EXPECT_TRUE(t->Port().IsOpen());
    EXPECT_FALSE(t->Grey());
    EXPECT_TRUE(t->ClosePortVisible());
    pty.Write(std::string("back"));
    EXPECT_TRUE(WaitFor([&] { return Shown(*t) == "back"; }));
}

TEST_F(TerminalTest, UnpluggedDeviceGreysAndSaysSoOnce) {
    Tterminaali* t = Open();
    ASSERT_TRUE(t->Port().IsOpen());
    prompter.Clear();
    // Closing the master end makes the device go away as an unplugged one would.
    pty.CloseMaster();
    ASSERT_TRUE(WaitFor([&] { return t->Grey(); }));
    // About 100 ms of event processing, long enough for a repeated report to show if one came.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    // One line in the text and the caption say it; never a box.
    EXPECT_EQ(prompter.Count(), 0u);
    EXPECT_NE(Shown(*t).find("COM1: " + pty.SlavePath() + " has gone"), std::string::npos);
    EXPECT_TRUE(t->windowTitle().endsWith(" | Device gone"));
    EXPECT_TRUE(t->Action("OpenPort")->isVisible());
}

TEST_F(TerminalTest, PortProposalSkipsPortsInUse) {
    platform::IniFile ini(platform::SettingsPath());
    // The stored choice is port 0, so without the in-use check every new terminal would be
    // proposed COM1.
    ini.WriteString("Terminal port", "Serial port", "0");
    // The third port is pointed at an existing device so index 2 can be proposed.
    setenv("KELMOR_COM3", pty.SlavePath().c_str(), 1);
    Tterminaali* a = Open([](TerminalPortSettings& s) { s.serialPort = 0; });
    Tterminaali* b = Open([](TerminalPortSettings& s) { s.serialPort = 1; });
    ASSERT_TRUE(a->Port().IsOpen());
    ASSERT_TRUE(b->Port().IsOpen());
    TerminalPortSettings proposed;
    host.dialog.runner = [&](Tportinasetus& d) {
        proposed = d.Values();
        return static_cast<int>(QDialog::Rejected);
    };
    auto c = std::make_unique<Tterminaali>(host);
    c->show();
    // With COM1 and COM2 taken the proposal moves on to index 2; the rejected dialog brings closed
    // to 1.
    ASSERT_TRUE(WaitFor([&] { return host.closed == 1; }));
    EXPECT_EQ(proposed.serialPort, 2);
    a->close();
    auto d = std::make_unique<Tterminaali>(host);
    d->show();
    // Closing a counts as the second close and the rejected d as the third; with COM1 free again,
    // the stored port 0 is proposed.
    ASSERT_TRUE(WaitFor([&] { return host.closed == 3; }));
    EXPECT_EQ(proposed.serialPort, 0);
    unsetenv("KELMOR_COM3");
}

TEST_F(TerminalTest, ExistingTerminalMovesToAnotherPort) {
    Tterminaali* t = Open();
    ASSERT_TRUE(t->Port().IsOpen());
    host.dialog.runner = [](Tportinasetus& d) {
        d.ClickRadio("Port number", 1);
        // Baud rate index 9 is expected to give 115200.
        d.ClickRadio("Baud rate", 9);  // applied at once
        d.OKClick();
        return static_cast<int>(QDialog::Accepted);
    };
    t->Settings();
    // After OK the terminal is on COM2, the in-use mark has moved from index 0 to 1, the host gets
    // one rename ending in the new title, and data from the second pty shows.
    EXPECT_EQ(t->Port().Portin_nro(), serial::COM2);
    EXPECT_TRUE(t->Port().IsOpen());
    EXPECT_EQ(t->Port().Baudrate(), serial::br115200);
    EXPECT_FALSE(host.dialog.Setup().InUse().Contains(0));
    EXPECT_TRUE(host.dialog.Setup().InUse().Contains(1));
    ASSERT_EQ(host.renamed.size(), 1u);
    EXPECT_TRUE(host.renamed[0].endsWith("-> " + t->windowTitle()));
    pty2.Write(std::string("two"));
    EXPECT_TRUE(WaitFor([&] { return Shown(*t) == "two"; }));
    // The accepted values are stored for the next new terminal.
    platform::IniFile ini(platform::SettingsPath());
    EXPECT_EQ(ini.ReadInteger("Terminal port", "Serial port", -1), 1);
    EXPECT_EQ(ini.ReadInteger("Terminal port", "Baudrate", -1), 9);
}

TEST_F(TerminalTest, SettingsDialogCancelKeepsImmediateLineChanges) {
    Tterminaali* t = Open();
    host.dialog.runner = [](Tportinasetus& d) {
        // Parity is applied as soon as it is clicked and survives Cancel; handshake waits for OK,
        // so RTS control stays off.
        d.ClickRadio("Parity", 1);
        d.ClickRadio("Handshake", 3);  // only on OK
        return static_cast<int>(QDialog::Rejected);
    };
    t->Settings();
    EXPECT_EQ(t->Port().pariteetti(), serial::pbOdd);
    EXPECT_FALSE(t->Core().Options().rtsControl);
}

TEST_F(TerminalTest, CrIntervalBreaksTheLineAndStampsTheNextData) {
    Tterminaali* t = Open([](TerminalPortSettings& s) { s.timeStamp = true; });
    ASSERT_TRUE(t->Port().IsOpen());
    // After 150 ms without data the line is broken and the timer stops; the next data then starts
    // with a maroon (128, 0, 0) stamp in parentheses.
    t->Core().SetCrInterval(150, false);  // 150 ms stands in for seconds
    pty.Write(std::string("one"));
    ASSERT_TRUE(WaitFor([&] { return Shown(*t).rfind("one", 0) == 0; })) << Shown(*t);
    ASSERT_TRUE(WaitFor([&] { return Shown(*t) == "one\n"; })) << Shown(*t);
    EXPECT_FALSE(t->Core().CrTimerActive());
    pty.Write(std::string("two"));
    // "one\n" plus "()" plus "two" is already 9 characters, so the later check for at least 10
    // requires some text inside the stamp.
    ASSERT_TRUE(WaitFor([&] { return Shown(*t).size() > 8 && Shown(*t).back() == 'o'; }));
    std::string shown = Shown(*t);
    ASSERT_GE(shown.size(), 10u);
    EXPECT_EQ(shown.substr(0, 5), "one\n(");
    EXPECT_EQ(shown.substr(shown.size() - 4), ")two");
    QTextBlock second = t->TextArea().document()->findBlockByNumber(1);
    EXPECT_EQ(second.begin().fragment().charFormat().foreground().color(), QColor(128, 0, 0));
}

TEST_F(TerminalTest, WithoutCrIntervalEveryChunkIsStampedExceptInProgrammingMode) {
    Tterminaali* t = Open([](TerminalPortSettings& s) { s.timeStamp = true; });
    ASSERT_TRUE(t->Port().IsOpen());
    // Each write is waited for before the next, so "a" and "b" arrive as separate chunks and each
    // gets its own stamp.
    pty.Write(std::string("a"));
    ASSERT_TRUE(WaitFor([&] { return !Shown(*t).empty() && Shown(*t).back() == 'a'; }));
    pty.Write(std::string("b"));
    ASSERT_TRUE(WaitFor([&] { return Shown(*t).back() == 'b'; }));
    std::string shown = Shown(*t);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '('), 2);
    // Programming mode turns stamping off, so "c" is appended with no stamp.
    t->ToggleProgrammingMode();
    pty.Write(std::string("c"));
    ASSERT_TRUE(WaitFor([&] { return Shown(*t).back() == 'c'; }));
    EXPECT_EQ(Shown(*t), shown + "c");
}

TEST_F(TerminalTest, ViewFollowsNewLinesUnlessScrolledBack) {
    Tterminaali* t = Open();
    // 100 lines in a 200-pixel-high window make sure the scroll bar has a range.
    t->resize(400, 200);
    QScrollBar* bar = t->TextArea().verticalScrollBar();
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "line " + std::to_string(i) + "\r\n";
    t->SetFocused(true);  // focused: no forced scroll, the view follows by itself
    t->Display().ShowData(reinterpret_cast<const uint8_t*>(lines.data()), lines.size());
    QCoreApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0);  // the user reads back; a short piece that does not wrap leaves the view
    t->Display().ShowData(reinterpret_cast<const uint8_t*>("more"), 4);
    EXPECT_EQ(bar->value(), 0);
}

// Every key a person types goes out as the character it makes, through the real text area
// (focus handling and shortcut overrides included).
TEST_F(TerminalTest, KeysSendTheCharactersTheyMake) {
    // Echo is off so only the peer sees the keys, and each case expects exactly one byte.
    Tterminaali* t = Open([](TerminalPortSettings& s) { s.localEcho = false; });
    TerminalTextEdit& area = t->TextArea();
    area.setFocus();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        uint8_t sent;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    // Control with a letter sends the letter minus 0x40, so Ctrl+A is 0x01, Ctrl+D 0x04 and Ctrl+Z
    // 0x1A; Control with Return or Enter sends LF rather than CR.
    const Case cases[] = {
        {Qt::Key_Tab, Qt::NoModifier, 0x09},
        {Qt::Key_Return, ctrl, 0x0A},
        {Qt::Key_Enter, ctrl, 0x0A},
        {Qt::Key_At, ctrl | shift, 0x00},
        {Qt::Key_2, ctrl, 0x00},
        {Qt::Key_Space, ctrl, 0x00},
        {Qt::Key_BracketLeft, ctrl, 0x1B},
        {Qt::Key_Backslash, ctrl, 0x1C},
        {Qt::Key_BracketRight, ctrl, 0x1D},
        {Qt::Key_AsciiCircum, ctrl | shift, 0x1E},
        {Qt::Key_Underscore, ctrl | shift, 0x1F},
        {Qt::Key_A, ctrl, 0x01},
        {Qt::Key_D, ctrl, 0x04},
        {Qt::Key_Z, ctrl, 0x1A},
        {Qt::Key_A, Qt::NoModifier, 'a'},
    };
    for (const Case& c : cases) {
        // Names the key combination in any failure message from this round.
        SCOPED_TRACE(QKeySequence(c.key | c.mods).toString().toStdString());
        // Unlike Key() above, keyClick sends press and release through the full event path,
        // including shortcut override.
        QTest::keyClick(&area, c.key, c.mods);
        EXPECT_EQ(ReadPeer(pty, 1), std::string(1, static_cast<char>(c.sent)));
        EXPECT_TRUE(area.hasFocus());  // Tab stays in the terminal
    }
    // A layout that reaches a sign through another key still sends what the keyboard made.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_unknown, ctrl, QString(QChar(0x1C)));
    QApplication::sendEvent(&area, &other);
    EXPECT_EQ(ReadPeer(pty, 1), "\x1c");
}

// A focused terminal follows the newest line whoever appended it, and stays where the user
// scrolled back to.
TEST_F(TerminalTest, ViewFollowsEveryAppendWhileAtTheBottom) {
    Tterminaali* t = Open([](TerminalPortSettings& s) { s.timeStamp = true; });
    t->resize(400, 200);
    t->SetFocused(true);
    QScrollBar* bar = t->TextArea().verticalScrollBar();
    // Events are processed first so the scroll range is updated; a zero maximum does not count as
    // being at the bottom.
    auto atBottom = [&] {
        QCoreApplication::processEvents();
        return bar->maximum() > 0 && bar->value() == bar->maximum();
    };
    std::string lines;
    for (int i = 0; i < 60; ++i) lines += "line " + std::to_string(i) + "\r\n";
    pty.Write(lines);
    ASSERT_TRUE(WaitFor([&] { return Shown(*t).find("line 59") != std::string::npos; }));
    ASSERT_TRUE(atBottom());

    // An error report, a packet-interval break, then more data stamped as it arrives.
    t->Display().AppendText("\r\nERROR: RX overrun error occured\n", kColourRed);
    EXPECT_TRUE(atBottom());
    // Called directly to act as the packet-interval timer firing.
    t->Core().CrIntervalTimer();
    EXPECT_TRUE(atBottom());
    for (int i = 0; i < 5; ++i) t->Display().AppendText("\r\n(stamp)", kColourMaroon);
    EXPECT_TRUE(atBottom());
    pty.Write(std::string("after\r\n"));
    ASSERT_TRUE(WaitFor([&] { return Shown(*t).find("after") != std::string::npos; }));
    EXPECT_TRUE(atBottom());

    bar->setValue(0);  // the user reads back: nothing moves the view
    t->Display().AppendText("\r\nERROR: RX frame error occured\n", kColourRed);
    pty.Write(std::string("more\r\n"));
    ASSERT_TRUE(WaitFor([&] { return Shown(*t).find("more") != std::string::npos; }));
    EXPECT_EQ(bar->value(), 0);
}

// The save dialog's answer may get ".txt" added: the question about replacing a file is asked
// about the file that would be written.
TEST_F(TerminalTest, LogFileAsksBeforeReplacingTheFileItWrites) {
    Tterminaali* t = Open();
    // No extension: the command adds ".txt", so the replace question must be about capture.txt,
    // which exists.
    const std::string base = platform::ProgramDir() + "/capture";
    {
        std::ofstream out(base + ".txt", std::ios::binary);
        out << "earlier log";
    }
    t->logFileChooser = [&] { return QString::fromStdString(base); };
    // Answering No asks once, leaves logging off and the earlier file untouched.
    prompter.Script({platform::Answer::No});
    t->LogFileCommand();
    ASSERT_EQ(prompter.Count(), 1u);
    EXPECT_NE(prompter.Texts()[0].find(base + ".txt already exists"), std::string::npos);
    EXPECT_FALSE(t->Display().LogOn());
    EXPECT_FALSE(t->Action("LogFile")->isChecked());
    EXPECT_EQ(ReadFile(base + ".txt"), "earlier log");

    // Answering Yes starts the log and empties the existing file.
    prompter.Script({platform::Answer::Yes});
    t->LogFileCommand();
    ASSERT_TRUE(t->Display().LogOn());
    EXPECT_EQ(t->Display().LogPath(), base + ".txt");
    EXPECT_EQ(ReadFile(base + ".txt"), "");
    // Stops logging before another file is chosen.
    t->LogFileCommand();

    // A new name is not asked about.
    t->logFileChooser = [&] { return QString::fromStdString(base + "-new"); };
    t->LogFileCommand();
    // capture-new.txt does not exist, so no question is asked and the count stays at 2.
    EXPECT_EQ(prompter.Count(), 2u);
    EXPECT_EQ(t->Display().LogPath(), base + "-new.txt");
}

// The log indicator sits beside the text, never over received data.
TEST_F(TerminalTest, LogIndicatorLeavesEveryLineVisible) {
    Tterminaali* t = Open();
    t->resize(550, 306);
    // StartLog is called directly, skipping the file chooser.
    ASSERT_TRUE(t->StartLog(QString::fromStdString(platform::ProgramDir() + "/shown.txt")));
    QCoreApplication::processEvents();
    QLabel* indicator = t->findChild<QLabel*>("LogIndicator");
    ASSERT_TRUE(indicator && indicator->isVisibleTo(t));
    QWidget* viewport = t->TextArea().viewport();
    // Both rectangles are mapped into the terminal's coordinates; they must not overlap, and the
    // text keeps more than 100 pixels of height.
    const QRect text(viewport->mapTo(t, QPoint(0, 0)), viewport->size());
    const QRect shown(indicator->mapTo(t, QPoint(0, 0)), indicator->size());
    EXPECT_FALSE(text.intersects(shown));
    EXPECT_GT(text.height(), 100);
}
