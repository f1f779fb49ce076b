// Script texts, transmit packets and the TX test writer, without windows: the files they read
// and write, the bytes they send, and the sending over a pseudo-terminal.
#include "terminal/transmit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/crc16.h"
#include "fakeprompter.h"
#include "platform/inifile.h"
#include "platform/programdir.h"
#include "ptypair.h"
#include "terminal/display.h"
#include "terminal/scriptfiles.h"
#include "terminal/terminalcore.h"
#include "terminal/txtest.h"

using namespace kelmor;
using namespace kelmor::terminal;
using kelmor::testing::FakePrompter;
using kelmor::testing::PtyPair;

namespace {

// Polls the condition and spins the Qt event loop for up to 5 ms between checks, so timers and
// queued calls in the code under test still run while the test waits. It returns false once more
// than ms milliseconds have passed with the condition still false.
template <class F>
bool WaitFor(F condition, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// The range constructor copies every byte, so embedded NUL and 0xFF bytes survive. That lets
// EXPECT_EQ compare and print packets as strings.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream truncates the file and is destroyed at the end of the statement. The bytes
// are therefore complete on disk before the next line reads or loads the file.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Writes the least significant byte first, the length prefix scripts.txt uses. For example,
// Le32(8) gives 08 00 00 00, which the save test expects before "script 1".
std::string Le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string Home() { return platform::ProgramDir(); }

// Builds a set that touches the edge cases. The third slot holds an escape and is flagged mixed,
// the fifth is empty, and the twelfth is flagged with a plain text. The seventh slot's length of
// 20 is given explicitly: its literal holds a NUL, and without the count the string would end
// there.
ScriptSet SampleScripts() {
    ScriptSet s;
    for (int n = 0; n < kScriptCount; ++n) s.texts[n] = "script " + std::to_string(n + 1);
    s.texts[2] = "AT\\0D";
    s.mixed[2] = true;
    s.texts[4] = "";
    s.texts[6] = std::string("line one\r\nline two\0\xFF", 20);
    s.mixed[11] = true;
    return s;
}

}  // namespace

// ---- mixed text as scripts and packets send it ----

TEST(MixedText, ScriptsAndPacketsSendEscapesAsDefined) {
    // Each case gives the typed text, whether it is treated as mixed, and the exact bytes expected
    // on the line. For example, \41 is hexadecimal 0x41, so "AB\41" sends "ABA". In "\5C41", 0x5C
    // is a backslash, and the 41 after it stays literal.
    struct Case {
        const char* text;
        bool mixed;
        std::string sent;
    } cases[] = {
        {"AT\\0D", true, "AT\r"},
        {"\\0d\\0A", true, "\r\n"},
        {"AB\\41", true, "ABA"},
        {"x\\4G", true, "x\\4G"},  // not two hexadecimal digits: as typed
        {"x\\zz", true, "x\\zz"},
        {"ab\\4", true, "ab\\4"},  // a backslash in one of the last
                                   // two positions
        {"ab\\", true, "ab\\"},
        {"\\5C41", true, "\\41"},     // a produced byte is not looked at
                                      // again
        {"AT\\0D", false, "AT\\0D"},  // plain text goes as it stands
    };
    // Every case goes through both ScriptBytes and BuildTextPacket, so scripts and packets must
    // decode escapes identically. The counter option is off, so the -1 start value does not appear
    // in the bytes.
    for (const Case& c : cases) {
        EXPECT_EQ(Bytes(ScriptBytes(c.text, c.mixed)), c.sent) << c.text;
        int counter = -1;
        TransmitOptions options;
        options.mixed = c.mixed;
        EXPECT_EQ(Bytes(BuildTextPacket(c.text, options, counter)), c.sent) << c.text;
    }
    EXPECT_TRUE(ScriptBytes("", true).empty());
}

// ---- scripts.txt, the settings section and .stf ----

// Each test starts without the program folder's files (tests may share one process).
class ScriptFiles : public ::testing::Test {
  protected:
    // Removing both files makes every test start as if nothing had been saved. unlink on a missing
    // file merely fails, which is ignored.
    void SetUp() override {
        ::unlink((Home() + "/scripts.txt").c_str());
        ::unlink(platform::SettingsPath().c_str());
    }
};

// Saving then loading must give back an equal set, with no message and found set.
TEST_F(ScriptFiles, SaveThenLoadRestoresTextsAndFlags) {
    ScriptSet s = SampleScripts();
    ASSERT_TRUE(SaveScripts(Home(), platform::SettingsPath(), s));
    ScriptLoad load = LoadScripts(Home(), platform::SettingsPath());
    EXPECT_TRUE(load.found);
    EXPECT_TRUE(load.message.empty());
    EXPECT_EQ(load.scripts, s);
    // The layout: a little-endian length before each text, nothing else.
    std::string file = ReadFile(Home() + "/scripts.txt");
    // The first record is 12 bytes: a 4-byte length of 8, then the eight characters of "script 1".
    EXPECT_EQ(file.substr(0, 12), Le32(8) + "script 1");
    EXPECT_EQ(file, FormatScriptsTxt(s));
    platform::IniFile ini(platform::SettingsPath());
    // The flags sit in the settings file, keyed by slot number plus one. Slot 2 (mixed) is "SHIFT
    // F3" = "1", and slot 0 is "SHIFT F1" = "0".
    EXPECT_EQ(ini.ReadString("Script texts", "SHIFT F3", ""), "1");
    EXPECT_EQ(ini.ReadString("Script texts", "SHIFT F1", ""), "0");
}

// Without scripts.txt the flags are not read at all, so the result equals an empty set. Once texts
// exist, a flag counts as mixed when its value starts with '1': "1abc" is mixed, "01" is not.
TEST_F(ScriptFiles, MissingFileGivesEmptyScriptsAndFlagStartingWithOneIsMixed) {
    platform::IniFile ini(platform::SettingsPath());
    ASSERT_TRUE(ini.WriteString("Script texts", "SHIFT F3", "1abc"));
    ASSERT_TRUE(ini.WriteString("Script texts", "SHIFT F4", "01"));
    ScriptLoad none = LoadScripts(Home(), platform::SettingsPath());
    EXPECT_FALSE(none.found);
    EXPECT_TRUE(none.message.empty());
    EXPECT_EQ(none.scripts, ScriptSet{});  // no flags read without the texts

    // 48 zero bytes are twelve 4-byte lengths of zero, that is, twelve empty texts.
    WriteFile(Home() + "/scripts.txt", std::string(48, '\0'));
    ScriptLoad load = LoadScripts(Home(), platform::SettingsPath());
    EXPECT_TRUE(load.message.empty());
    EXPECT_TRUE(load.scripts.mixed[2]);
    EXPECT_FALSE(load.scripts.mixed[3]);
}

// The two good records take 13 bytes (4+2 and 4+3). Each damaged tail must make Ok() false, keep
// only the whole records before it, and leave every later slot empty.
TEST_F(ScriptFiles, DamagedScriptsTxtKeepsWholeRecordsAndSaysSo) {
    const std::string two = Le32(2) + "ab" + Le32(3) + "cde";
    struct Case {
        const char* what;
        std::string bytes;
        int recordsRead;
    } cases[] = {
        {"length past the end", two + Le32(100) + "short", 2},
        {"length of 4 GB", two + Le32(0xFFFFFFFFu) + "x", 2},
        {"length over a script's size", Le32(static_cast<uint32_t>(kMaxScriptBytes) + 1), 0},
        {"cut length", two + std::string("\x05\x00", 2), 2},
        {"empty file", "", 0},
    };
    for (const Case& c : cases) {
        ScriptParse p = ParseScriptsTxt(c.bytes);
        EXPECT_FALSE(p.Ok()) << c.what;
        EXPECT_EQ(p.recordsRead, c.recordsRead) << c.what;
        if (c.recordsRead == 2) {
            EXPECT_EQ(p.scripts.texts[0], "ab");
            EXPECT_EQ(p.scripts.texts[1], "cde");
        }
        for (int n = c.recordsRead; n < kScriptCount; ++n) EXPECT_TRUE(p.scripts.texts[n].empty());
    }
    // A file of zeros is twelve empty scripts; what follows them is not read.
    ScriptParse zeros = ParseScriptsTxt(std::string(100000, '\0'));
    EXPECT_TRUE(zeros.Ok());
    EXPECT_EQ(zeros.scripts, ScriptSet{});

    // The third record's length runs past the end, so the message says the file is damaged and
    // names Shift-F3, the first slot left empty.
    WriteFile(Home() + "/scripts.txt", two + Le32(0xFFFFFFFFu));
    ScriptLoad load = LoadScripts(Home(), platform::SettingsPath());
    EXPECT_EQ(load.scripts.texts[1], "cde");
    EXPECT_NE(load.message.find("is damaged"), std::string::npos) << load.message;
    EXPECT_NE(load.message.find("Shift-F3 on are empty"), std::string::npos) << load.message;
}

// Checks that a failed save leaves earlier files byte for byte as they were, whichever of the two
// files fails to write.
TEST_F(ScriptFiles, FailedSaveLeavesTheOldFilesWhole) {
    ScriptSet old = SampleScripts();
    ASSERT_TRUE(SaveScripts(Home(), platform::SettingsPath(), old));
    const std::string oldTexts = ReadFile(Home() + "/scripts.txt");
    const std::string oldIni = ReadFile(platform::SettingsPath());
    ScriptSet changed = old;
    changed.texts[0] = "changed";
    changed.mixed[0] = true;

    // The settings cannot be written: neither file changes.
    EXPECT_FALSE(SaveScripts(Home(), Home() + "/no-such-folder/kelmor.ini", changed));
    EXPECT_EQ(ReadFile(Home() + "/scripts.txt"), oldTexts);

    // The texts cannot be written (a folder is in their place): the flags are put back.
    const std::string other = Home() + "/other";
    // Creating a folder named scripts.txt means no file can be written at that path.
    std::filesystem::create_directories(other + "/scripts.txt");
    const std::string otherIni = other + "/kelmor.ini";
    // Gives otherIni the old flags. The texts of this save go to Home's scripts.txt, identical to
    // what it already held.
    ASSERT_TRUE(SaveScripts(Home(), otherIni, old));
    const std::string before = ReadFile(otherIni);
    // The texts cannot be written, so the save must restore the flags already put in otherIni. The
    // main settings file must not change either.
    EXPECT_FALSE(SaveScripts(other, otherIni, changed));
    EXPECT_EQ(ReadFile(otherIni), before);
    EXPECT_EQ(ReadFile(platform::SettingsPath()), oldIni);
}

TEST_F(ScriptFiles, StfRoundTripAndDamagedFilesChangeNothing) {
    ScriptSet s = SampleScripts();
    const std::string path = Home() + "/set.stf";
    std::string message;
    ASSERT_TRUE(SaveStfFile(path, s, message)) << message;
    std::string file = ReadFile(path);
    // The expected bytes are a zero byte, then 00 08 (the length 8, high byte first), then the
    // text.
    EXPECT_EQ(file.substr(0, 11), std::string("\x00\x00\x08script 1", 11));
    ScriptSet back;
    ASSERT_TRUE(LoadStfFile(path, back, message)) << message;
    EXPECT_EQ(back, s);

    // Each entry is cut or inconsistent. The last one is 20 zero bytes, fewer than twelve 3-byte
    // record heads need.
    const std::string damaged[] = {
        file.substr(0, file.size() - 1),         // cut last text
        file.substr(0, 2),                       // cut header
        std::string("\x01\xFF\xFF", 3) + "abc",  // length past the end
        std::string(20, '\0'),                   // zeros, too short for twelve records
    };
    // A damaged file must fail with "is damaged" and leave the caller's set exactly as it was, not
    // partly overwritten.
    for (const std::string& bytes : damaged) {
        WriteFile(path, bytes);
        ScriptSet kept = s;
        EXPECT_FALSE(LoadStfFile(path, kept, message));
        EXPECT_NE(message.find("is damaged"), std::string::npos) << message;
        EXPECT_EQ(kept, s);
    }
    EXPECT_FALSE(LoadStfFile(Home() + "/missing.stf", back, message));

    // A text whose length does not fit 16 bits is refused, not wrapped.
    s.texts[5] = std::string(70000, 'x');
    WriteFile(path, "old");
    EXPECT_FALSE(SaveStfFile(path, s, message));
    EXPECT_NE(message.find("Shift-F6"), std::string::npos) << message;
    EXPECT_EQ(ReadFile(path), "old");
}

// ---- transmit packets, files and delays ----

TEST(TransmitPacket, CounterCrcAndCrLfInThatOrder) {
    // All four options are on. The packet is laid out as a 5-digit counter, then the text with
    // escapes decoded, then the CRC, then CR LF, so its size is the body plus 4.
    TransmitOptions o{true, true, true, true};
    int counter = -1;
    std::vector<uint8_t> p = BuildTextPacket("AB\\41\r\nz", o, counter);
    const std::string body = "00000ABA\r\nz";
    ASSERT_EQ(p.size(), body.size() + 4);
    EXPECT_EQ(Bytes(p).substr(0, body.size()), body);
    // The CRC starts from 0xFFFF and covers the counter and the text, including the text's own CR
    // LF, but not the CR LF appended after it. It is sent high byte first.
    const uint16_t crc = core::MsgCrc(0xFFFF, body);
    EXPECT_EQ(p[body.size()], crc >> 8);
    EXPECT_EQ(p[body.size() + 1], crc & 0xFF);
    EXPECT_EQ(Bytes(p).substr(body.size() + 2), "\r\n");

    // The counter is incremented before use, so -1 gives 00000 and then 00001. Counting on from
    // 99998 gives 99999, and the packet after that wraps to 00000.
    EXPECT_EQ(Bytes(BuildTextPacket("x", o, counter)).substr(0, 6), "00001x");
    counter = 99998;
    EXPECT_EQ(Bytes(BuildTextPacket("x", o, counter)).substr(0, 5), "99999");
    EXPECT_EQ(Bytes(BuildTextPacket("x", o, counter)).substr(0, 5), "00000");
}

// The delay as typed, under the C locale and under a desktop locale with a decimal comma (the
// C library follows the desktop's once the application starts).
TEST(TransmitPacket, DelayRulesAndNamesWhateverTheLocale) {
    // In the run with LC_ALL set to fi_FI, the application has already adopted the comma. If the
    // locale is not generated, the check fails here with a hint.
    const char* lcAll = std::getenv("LC_ALL");
    if (lcAll != nullptr && std::string(lcAll).rfind("fi_FI", 0) == 0) {
        // The comma run: the application object has taken the locale from the environment.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",")
            << "fi_FI.UTF-8 is not generated; ./dev generates it";
    }
    // The locale is saved before the loop and restored at the end, so later tests see the original
    // one. Every check then runs under both locales, showing that none depends on the C library's
    // decimal point.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "fi_FI.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr)
            << "locale missing; ./dev generates fi_FI.UTF-8";
        EXPECT_EQ(ParseDelay("1,0"), 1.0);
        EXPECT_EQ(ParseDelay(" 1.0 "), 1.0);
        EXPECT_EQ(ParseDelay("+2,5"), 2.5);
        // A comma or a point is accepted, as are surrounding spaces and a leading '+'. Trailing
        // junk gives 0.
        EXPECT_EQ(ParseDelay("1,5x"), 0.0);
        EXPECT_EQ(RepeatIntervalMs("1,0"), 1000);
        // 0.05 s would be 50 ms, but intervals have a floor of 190 ms. Unparsable text also gets
        // the floor, and 1e12 s is capped at 2000000000 ms.
        EXPECT_EQ(RepeatIntervalMs("0,05"), 190);
        EXPECT_EQ(RepeatIntervalMs("0.2"), 200);
        EXPECT_EQ(RepeatIntervalMs("1,5"), 1500);
        EXPECT_EQ(RepeatIntervalMs("abc"), 190);
        EXPECT_EQ(RepeatIntervalMs("1e12"), 2000000000);
        EXPECT_EQ(NormaliseDelay("1,0", ','), "1,0");
        // Normalising raises values below 0.2 to 0.2 and replaces invalid text with "0.2", written
        // with the given separator.
        EXPECT_EQ(NormaliseDelay("0,1", ','), "0,2");
        EXPECT_EQ(NormaliseDelay("x", '.'), "0.2");
        EXPECT_EQ(NormaliseDelay("1.5", '.'), "1.5");
        EXPECT_EQ(SpinDelay("1,0", true, ','), "1,1");
        EXPECT_EQ(SpinDelay("1,0", false, ','), "0,9");
        // The arrows step by 0.1, and the down step does not go below 0.2. The result has one
        // decimal, so "7.25" up gives "7.3".
        EXPECT_EQ(SpinDelay("0,2", false, ','), "0,2");
        EXPECT_EQ(SpinDelay("0,2", true, ','), "0,3");
        EXPECT_EQ(SpinDelay("7.25", true, '.'), "7.3");
        EXPECT_EQ(FormatDelay(1234.5, ','), "1234,5");
    }
    std::setlocale(LC_ALL, saved.c_str());
    // The examples show the caption built from the terminal title "COM1: 9600 None", and the
    // section name taken from the caption with a trailing colon dropped.
    EXPECT_EQ(TransmitCaption("COM1: 9600 None"), "Transmit window COM1:");
    EXPECT_EQ(TransmitWindowName("Transmit window COM1:"), "Transmit window COM1");
    EXPECT_EQ(TransmitWindowName("Transmit window Termi"), "Transmit window Termi");
}

TEST_F(ScriptFiles, TextFileIsCappedAndStopsAtNulFlagsMustBeExactlyOne) {
    const std::string path = Home() + "/t.txw";
    // Loading stops at the first NUL, giving "abc", and reports the text as cut.
    WriteFile(path, std::string("abc\0def", 7));
    TransmitText t = LoadTransmitText(path);
    EXPECT_TRUE(t.found);
    EXPECT_EQ(t.text, "abc");
    EXPECT_TRUE(t.cut);
    // A text longer than the cap is kept at exactly kTransmitTextCap bytes and marked cut.
    WriteFile(path, std::string(kTransmitTextCap + 5000, 'x'));
    t = LoadTransmitText(path);
    EXPECT_EQ(t.text.size(), kTransmitTextCap);
    EXPECT_TRUE(t.cut);
    EXPECT_FALSE(LoadTransmitText(Home() + "/none.txw").found);

    platform::IniFile ini(platform::SettingsPath());
    // Only the value "1" turns a flag on: CR_LF "1" is true, Mixed "2" is false, and a missing CRC
    // is false.
    ASSERT_TRUE(ini.WriteStrings("Transmit window COM1", {{"CR_LF", "1"}, {"Mixed", "2"}}));
    TransmitFlags f = ReadTransmitFlags(platform::SettingsPath(), "Transmit window COM1");
    EXPECT_TRUE(f.crLf);
    EXPECT_FALSE(f.mixed);
    EXPECT_FALSE(f.crc);

    std::vector<uint8_t> bytes;
    WriteFile(path, "");
    EXPECT_EQ(ReadTransmitFile(path, bytes), FileRead::Empty);
    WriteFile(path, "12345");
    // The third argument is the largest size accepted. Five bytes against a limit of 4 is
    // TooLarge, while the default limit reads them all.
    EXPECT_EQ(ReadTransmitFile(path, bytes, 4), FileRead::TooLarge);
    EXPECT_EQ(ReadTransmitFile(path, bytes), FileRead::Ok);
    EXPECT_EQ(Bytes(bytes), "12345");
    EXPECT_EQ(ReadTransmitFile(Home() + "/none", bytes), FileRead::Unreadable);
}

// ---- TransmitSender against a recording terminal ----

namespace {

// Records each block as a string and counts discard calls, so the tests see exactly what the
// sender hands on.
class RecordingTarget : public TransmitTarget {
  public:
    void SendBlock(std::vector<uint8_t> bytes) override { sent.push_back(Bytes(bytes)); }
    void DiscardPendingSend() override { ++discarded; }
    std::vector<std::string> sent;
    int discarded = 0;
};

// target and prompter are declared before sender, so they exist when sender's constructor receives
// references to them. The request is fetched through the lambda on every Send, so a test can
// change it between calls.
struct SenderFixture {
    SenderFixture() : sender(target, prompter) {
        sender.request = [this] { return request; };
    }
    RecordingTarget target;
    FakePrompter prompter;
    TransmitRequest request;
    TransmitSender sender;
};

}  // namespace

// Each user click (Send(true)) numbers from 00000 again.
TEST(TransmitSender, UserClicksRestartTheCounterContinuousSendingCountsOn) {
    SenderFixture f;
    f.request.text = "x";
    f.request.options.counter = true;
    for (int i = 0; i < 3; ++i) f.sender.Send(true);
    EXPECT_EQ(f.target.sent, (std::vector<std::string>{"00000x", "00000x", "00000x"}));

    f.target.sent.clear();
    f.request.continuous = true;
    f.request.delay = "0,05";
    bool active = false;
    f.sender.onActiveChanged = [&](bool a) { active = a; };
    f.sender.Send(true);
    EXPECT_TRUE(active);
    // AllSent stands for the terminal reporting that the last byte went out. Only then does the
    // repeat timer start, here at the 190 ms floor.
    f.sender.AllSent();
    EXPECT_TRUE(f.sender.RepeatTimerActive());
    EXPECT_EQ(f.sender.RepeatTimerInterval(), 190);
    ASSERT_TRUE(WaitFor([&] { return f.target.sent.size() == 2; }));
    // Each AllSent re-arms the timer, and repeats count on, so the packets read 00000, 00001,
    // 00002.
    f.sender.AllSent();
    ASSERT_TRUE(WaitFor([&] { return f.target.sent.size() == 3; }));
    EXPECT_EQ(f.target.sent, (std::vector<std::string>{"00000x", "00001x", "00002x"}));

    // Cancel stops the repeat (the window stays), a second Cancel closes.
    EXPECT_FALSE(f.sender.Cancel());
    EXPECT_FALSE(active);
    EXPECT_FALSE(f.sender.RepeatTimerActive());
    EXPECT_EQ(f.target.discarded, 1);
    EXPECT_TRUE(f.sender.Cancel());
    EXPECT_EQ(f.target.discarded, 2);
}

// Each failing Send shows its message and sends nothing: no text, file mode without a file, then
// an empty file. Even with continuous set, the sender never becomes active.
TEST(TransmitSender, NothingGoesOutAfterAnErrorMessage) {
    SenderFixture f;
    f.request.continuous = true;
    f.sender.Send(true);
    f.request.fromFile = true;
    f.sender.Send(true);
    f.request.fileSelected = true;
    f.request.filePath = Home() + "/empty";
    WriteFile(f.request.filePath, "");
    f.sender.Send(true);
    EXPECT_EQ(f.prompter.Texts(),
              (std::vector<std::string>{kNoTextToSend, kNoFileSelected, kFileIsEmpty}));
    EXPECT_TRUE(f.target.sent.empty());
    EXPECT_FALSE(f.sender.Active());
}

TEST(TransmitSender, PortClosedStopsContinuousSendingPortBackSendsOnce) {
    SenderFixture f;
    f.request.text = "p";
    f.request.continuous = true;
    f.sender.Send(true);
    f.sender.AllSent();
    // PortClosed ends continuous sending, stops the timer and discards pending bytes once.
    f.sender.Notice(TransmitMessage::PortClosed);
    ASSERT_TRUE(WaitFor([&] { return !f.sender.Active(); }));
    EXPECT_FALSE(f.sender.RepeatTimerActive());
    EXPECT_EQ(f.target.discarded, 1);
    // PortBack sends the packet once more, so two blocks have been sent in total.
    f.sender.Notice(TransmitMessage::PortBack);
    ASSERT_TRUE(WaitFor([&] { return f.target.sent.size() == 2; }));
    // Continuous is still ticked: the resumed packet starts continuous sending again.
    EXPECT_TRUE(f.sender.Active());
}

// ---- over a pty, through a terminal's traffic ----

namespace {

// Passes blocks to the terminal core. Here DiscardPendingSend does nothing.
class CoreTarget : public TransmitTarget {
  public:
    explicit CoreTarget(TerminalCore& core) : core_(core) {}
    void SendBlock(std::vector<uint8_t> bytes) override { core_.SendBlock(std::move(bytes)); }
    void DiscardPendingSend() override {}

  private:
    TerminalCore& core_;
};

// Bytes from the master side, each chunk with the time it arrived.
struct Arrivals {
    // Each chunk holds its arrival time in microseconds (nsecsElapsed / 1000) and the bytes read
    // at that time.
    std::vector<std::pair<int64_t, std::string>> chunks;
    std::string All() const {
        std::string s;
        for (auto& c : chunks) s += c.second;
        return s;
    }
};

// Reads until read returns 0 or an error, so one call takes everything that has arrived so far.
void Drain(PtyPair& pty, Arrivals& a, const QElapsedTimer& clock) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pty.MasterFd(), buf, sizeof buf)) > 0)
        a.chunks.push_back({clock.nsecsElapsed() / 1000, std::string(buf, n)});
}

}  // namespace

TEST(TransmitOverPty, CountedPacketWithCrcAndContinuousSendingWaitsAfterTheLastByte) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    MemoryTextArea area;
    TerminalDisplay display(area);
    TerminalCore core(display);
    FakePrompter prompter;
    core.Port().SetPrompter(&prompter);
    core.Port().SetDevicePath(pty.SlavePath());
    core.Port().SetPortin_nro(serial::COM1);
    ASSERT_TRUE(core.OpenPort());
    CoreTarget target(core);
    TransmitSender sender(target, prompter);
    TransmitRequest request;
    request.text = "HELLO";
    request.options = {true, false, true, true};
    sender.request = [&] { return request; };
    core.transmitWindowOpen = true;
    // The sender hears from the core only through this hook. That is why continuous sending below
    // advances without the test calling AllSent.
    core.onTransmitMessage = [&](TransmitMessage m) { sender.Notice(m); };

    QElapsedTimer clock;
    clock.start();
    Arrivals a;
    sender.Send(true);
    ASSERT_TRUE(WaitFor([&] {
        Drain(pty, a, clock);
        // A packet is 14 bytes: a 5-digit counter, HELLO, 2 CRC bytes and CR LF.
        return a.All().size() >= 14;
    }));
    const std::string body = "00000HELLO";
    const uint16_t crc = core::MsgCrc(0xFFFF, body);
    EXPECT_EQ(a.All(), body + char(crc >> 8) + char(crc & 0xFF) + "\r\n");

    // Continuous with 0.2 s: each packet starts no sooner than the delay after the previous
    // packet's last byte left.
    a.chunks.clear();
    request.continuous = true;
    request.delay = "0.2";
    sender.Send(true);
    // Three packets are 42 bytes. The 5000 ms allowance covers two 0.2 s waits with room to spare.
    ASSERT_TRUE(WaitFor(
        [&] {
            Drain(pty, a, clock);
            return a.All().size() >= 3 * 14;
        },
        5000));
    EXPECT_FALSE(sender.Cancel());
    const std::string all = a.All();
    EXPECT_EQ(all.substr(0, 5), "00000");
    EXPECT_EQ(all.substr(14, 5), "00001");
    EXPECT_EQ(all.substr(28, 5), "00002");
    // A chunk that begins at a multiple of 14 bytes starts a packet. It must arrive at least
    // 180000 µs after the chunk that completed the previous one, which allows some timing slack on
    // the 0.2 s delay.
    int64_t lastByteOfPacket = -1;
    size_t seen = 0;
    for (auto& [at, bytes] : a.chunks) {
        if (lastByteOfPacket >= 0 && seen % 14 == 0) {
            EXPECT_GE(at - lastByteOfPacket, 180000);
        }
        seen += bytes.size();
        if (seen % 14 == 0) lastByteOfPacket = at;
    }
    // Stopped: nothing more comes.
    a.chunks.clear();
    // Stays quiet for 400 ms, twice the delay, while processing events, so a timer left running
    // would have fired and sent.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 400) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        Drain(pty, a, clock);
    }
    EXPECT_TRUE(a.All().empty());
}

// ---- TX test ----

TEST(TxTest, BlocksAreWholeCopiesOfTheText) {
    // At 115200 a block holds at least 1000 bytes and whole copies of the text. With a third
    // argument of 1, one copy is made. An empty text gives an empty block.
    std::vector<uint8_t> block = TxTestBlock("UU", 115200);
    ASSERT_GE(block.size(), 1000u);
    EXPECT_EQ(block.size() % 2, 0u);
    EXPECT_EQ(Bytes(block).find_first_not_of('U'), std::string::npos);
    EXPECT_EQ(Bytes(TxTestBlock("ABC", 300, 1)), "ABC");
    EXPECT_TRUE(TxTestBlock("", 9600).empty());

    serial::TCommPort port;
    // Port index 1 selects COM2, counting from COM1 at 0. The second call shows that other values
    // change RTS mode and flow control.
    ConfigureTxTestPort(port, {1, 9, 1, 2, 0, 1});
    EXPECT_EQ(port.Portin_nro(), serial::COM2);
    EXPECT_EQ(port.Baudrate(), serial::br115200);
    EXPECT_EQ(port.RTSmode(), serial::rtsHANDSHAKE);
    EXPECT_EQ(port.Kattely(), serial::fcNone);
    EXPECT_EQ(port.pariteetti(), serial::pbEven);
    EXPECT_EQ(port.Databits(), serial::db_7_Seven);
    EXPECT_EQ(port.Stopbits(), serial::sbTwo);
    EXPECT_FALSE(port.taustaajo());
    ConfigureTxTestPort(port, {0, 5, 2, 0, 1, 0});
    EXPECT_EQ(port.RTSmode(), serial::rtsDISABLE);
    EXPECT_EQ(port.Kattely(), serial::fcXONXOFF);
}

TEST(TxTest, SessionReleasesWritesWithoutPauseStopsAndReacquires) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    // KELMOR_COM2 points COM2 at the pty's slave end. It is unset at the end so later tests are
    // unaffected.
    setenv("KELMOR_COM2", pty.SlavePath().c_str(), 1);
    FakePrompter prompter;
    TxTestSession session;
    session.Port().SetPrompter(&prompter);
    // Shortens all three pauses to 10 ms so the test runs quickly.
    session.releasePauseMs = session.closePauseMs = session.reacquirePauseMs = 10;
    std::vector<std::string> log;
    session.releasePort = [&](int i) { log.push_back("release " + std::to_string(i)); };
    session.reacquirePort = [&](int i) {
        // The suffix records whether the port was still open when it was handed back. The expected
        // log has none, so the port closes first.
        log.push_back("reacquire " + std::to_string(i) + (session.Port().IsOpen() ? " open" : ""));
    };
    session.Start({1, 9, 0, 0, 1, 0}, "UU");
    // releasePort is called before Start returns, and the port opens later.
    EXPECT_EQ(log, std::vector<std::string>{"release 1"});
    ASSERT_TRUE(WaitFor([&] { return session.Port().IsOpen(); }));
    session.Start({1, 9, 0, 0, 1, 0}, "xx");  // ignored while sending
    std::string got;
    ASSERT_TRUE(WaitFor([&] {
        char buf[4096];
        ssize_t n = ::read(pty.MasterFd(), buf, sizeof buf);
        if (n > 0) got.append(buf, n);
        return got.size() >= 20000;
    }));
    EXPECT_EQ(got.find_first_not_of('U'), std::string::npos);
    // Stop returns without waiting for the writer, so Sending is still true right after it.
    session.Stop();
    EXPECT_TRUE(session.Sending());  // the GUI thread did not wait for the writer
    // Keep reading so the writer is never stuck on a full pty.
    ASSERT_TRUE(WaitFor([&] {
        char buf[4096];
        while (::read(pty.MasterFd(), buf, sizeof buf) > 0) {
        }
        return !session.Sending();
    }));
    EXPECT_FALSE(session.Port().IsOpen());
    // Once the writer ends, the port is closed and port 1 is reacquired exactly once.
    EXPECT_EQ(log, (std::vector<std::string>{"release 1", "reacquire 1"}));
    unsetenv("KELMOR_COM2");
}
