// Network serial ports through a real ser2net on the loopback address, serving the pseudo-
// terminal that a simulated modem (or the test) holds: a terminal, the modem exchange and a
// boot-mode flash with its bit-rate change, each over rfc2217://.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "childprocess.h"
#include "fakeprompter.h"
#include "platform/inifile.h"
#include "platform/programdir.h"
#include "ptypair.h"
#include "ser2netserver.h"
#include "sim/srecordwriter.h"
#include "terminal/display.h"
#include "terminal/terminalcore.h"

namespace {

using namespace kelmor;
using Child = kelmor::testing::ChildProcess;
using kelmor::testing::Ser2netServer;

// The working folder shared with the tools under test, taken from KELMOR_HOME each time it is
// called.
std::string Home() { return std::getenv("KELMOR_HOME"); }

// Polls done every 2 ms and lets Qt deliver queued events in between, so port notifications reach
// the code under test. Returns false once ms milliseconds, 20000 by default, pass without done
// becoming true.
template <class F>
bool PumpUntil(F done, int ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Opens COM3 through a ser2net server that serves a pseudo-terminal this test holds. It checks
// that the bit rate reaches that terminal and that bytes pass both ways, then stops the server.
TEST(Ser2netEndToEnd, TerminalRoundTripAndTheServerGoingAway) {
    kelmor::testing::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    Ser2netServer server({pty.SlavePath()}, Home());
    ASSERT_TRUE(server.Ok()) << server.Error();
    // The port is chosen in the settings file, as a person would map it.
    ASSERT_TRUE(platform::IniFile(platform::SettingsPath())
                    .WriteString("Serial devices", "COM3", server.Url()));

    kelmor::testing::FakePrompter prompter;
    terminal::MemoryTextArea area;
    terminal::TerminalDisplay display{area};
    terminal::TerminalCore core{display};
    core.Port().SetPrompter(&prompter);
    core.Port().SetPortin_nro(serial::COM3);
    core.Port().SetBaudrate(serial::br_57600);
    core.Port().Setpariteetti(serial::pbEven);
    bool lost = false;
    core.onDeviceLost = [&] { lost = true; };
    // On failure, the prompter's recorded messages show why the port did not open.
    ASSERT_TRUE(core.OpenPort()) << ::testing::PrintToString(prompter.Texts());

    // The line settings reached the device behind the server.
    termios t{};
    // Reading the master side shows the speed the far end of the server set on the terminal.
    ASSERT_EQ(tcgetattr(pty.MasterFd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B57600);

    // RFC 2217 runs over telnet, where 0xFF is the command byte that must be doubled on the wire.
    // An exact match shows that the doubling is undone, and that NUL and CR LF pass as plain data.
    const std::vector<uint8_t> sent = {'A', 'T', 0xFF, 0x00, '\r', '\n', 0xFF};
    core.SendBlock(sent);
    std::vector<uint8_t> got;
    ASSERT_TRUE(PumpUntil([&] {
        // Asks only for the bytes still missing, with a short wait each time, so got never grows
        // past sent.
        auto more = pty.Read(sent.size() - got.size(), 5);
        got.insert(got.end(), more.begin(), more.end());
        return got.size() >= sent.size();
    }));
    EXPECT_EQ(got, sent);

    ASSERT_TRUE(pty.Write(std::string("OK from the modem\r\n")));
    ASSERT_TRUE(PumpUntil([&] {
        return area.PlainText().find("OK from the modem") != std::string::npos;
    })) << area.PlainText();

    // The server ends: the terminal learns that its device is gone.
    server.Stop();
    // lost is set only by the onDeviceLost callback, so this waits for the core to notice that the
    // server has gone.
    ASSERT_TRUE(PumpUntil([&] { return lost; }));
    EXPECT_EQ(core.ClosedBy(), terminal::PortClosedBy::DeviceLost);
    EXPECT_FALSE(core.Port().IsOpen());
}

// The simulator prints its pseudo-terminal path first. The tool reaches it through the server's
// URL given as --device, reads the modem's KL160 parameters and writes them to received.json.
TEST(Ser2netEndToEnd, ModemExchangeReadsTheSimulatedModem) {
    const std::string defs = KELMOR_SOURCE_DIR "/resources/definitions";
    const std::string received = Home() + "/received.json";
    Child modem({KELMOR_SIM_PATH, "--smf", "KL160", "--definitions", defs});
    const std::string device = modem.Line();
    ASSERT_FALSE(device.empty());
    Ser2netServer server({device}, Home());
    ASSERT_TRUE(server.Ok()) << server.Error();

    Child receive({KELMOR_TOOL_PATH, "modem", "receive", "--port", "COM1", "--device", server.Url(),
                   "--definitions", defs, "--smf", "KL160", "--json", received});
    const std::string out = receive.Rest();
    ASSERT_EQ(receive.Wait(), 0) << out;
    EXPECT_NE(out.find("Serial port closed"), std::string::npos) << out;
    std::string text;
    ASSERT_TRUE(platform::ReadFileBytes(received, text));
    nlohmann::json values = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(values.is_object()) << text;
    // More than ten parameters in the JSON shows the modem's values were read, not just an empty
    // reply.
    EXPECT_GT(values["parameters"].size(), 10u) << text;
    modem.Stop();
}

TEST(Ser2netEndToEnd, BootModeFlashOfTheH83069ChangesTheBitRateAndWritesTheImage) {
    const std::string rec = Home() + "/firmware.rec", dump = Home() + "/flash.bin";
    constexpr uint32_t kLength = 0x5432;
    const auto image = sim::PatternImage(kLength);
    ASSERT_TRUE(platform::WriteFileAtomic(rec, sim::MakeSRecords(image, 0, kLength)));

    Child modem(
        {KELMOR_SIM_PATH, "--chip", "h8-3069", "--mode", "boot", "--pacing", "--dump-flash", dump});
    const std::string device = modem.Line();
    ASSERT_FALSE(device.empty());
    Ser2netServer server({device}, Home());
    ASSERT_TRUE(server.Ok()) << server.Error();

    // Through the COM mapping, as a rig's script does it; --speed 0 moves to 38400 bit/s
    // after the boot program's 9600.
    setenv("KELMOR_COM1", server.Url().c_str(), 1);
    // The child already holds its environment, so the mapping can be removed once it has started.
    Child tool(
        {KELMOR_TOOL_PATH, "flash", "--port", "COM1", "--chip", "h8-3069", "--speed", "0", rec});
    const std::string output = tool.Rest();
    unsetenv("KELMOR_COM1");
    EXPECT_EQ(tool.Wait(), 0) << output;
    EXPECT_NE(output.find("COM1: Programming completed succesfully!"), std::string::npos) << output;

    // The simulator writes its dump when it ends on SIGTERM. The whole image must then sit at the
    // start of the 0x80000-byte dump.
    kill(modem.pid, SIGTERM);
    EXPECT_EQ(modem.Wait(20000), 0);
    std::string flash;
    ASSERT_TRUE(platform::ReadFileBytes(dump, flash));
    ASSERT_EQ(flash.size(), 0x80000u);
    EXPECT_TRUE(
        std::equal(image.begin(), image.end(), reinterpret_cast<const uint8_t*>(flash.data())));
}

}  // namespace
