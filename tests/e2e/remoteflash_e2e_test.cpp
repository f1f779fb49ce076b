// kelmor started with the remote-flash code flashes simulated modems (kelmor-modem-sim on
// pseudo-terminals) unattended and ends with its exit code; each program is its own process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "platform/inifile.h"
#include "sim/srecordwriter.h"

namespace {

using Process = kelmor::testing::ChildProcess;

// Two boot-mode simulators stand in for the modems, and each writes its flash to a dump file when
// it ends. The test passes when the program exits with 0 and both dumps start with the pattern
// image from the S-record file.
TEST(RemoteFlashEndToEnd, FlashesTwoModemsUnattendedAndExitsWithZero) {
    std::string home = std::getenv("KELMOR_HOME");
    std::string rec = home + "/firmware.a37";
    constexpr uint32_t kLength = 0x1400;
    auto image = kelmor::sim::PatternImage(kLength);
    ASSERT_TRUE(
        kelmor::platform::WriteFileAtomic(rec, kelmor::sim::MakeSRecords(image, 0, kLength)));

    // Channels 1 and 3 (mask 5): channel 1 on COM2 from the command line, channel 3 on the port
    // the settings remember for it.
    kelmor::platform::IniFile ini(home + "/kelmor.ini");
    ASSERT_TRUE(ini.WriteInteger("Multi Flash", "Serial port3", 3));  // COM4
    // modems and dumps are filled in the same order, COM2 first and then COM4, and the check loop
    // below pairs them by index.
    std::vector<std::unique_ptr<Process>> modems;
    std::vector<std::string> dumps;
    for (int com : {2, 4}) {
        dumps.push_back(home + "/flash" + std::to_string(com) + ".bin");
        modems.push_back(std::make_unique<Process>(std::vector<std::string>{
            KELMOR_SIM_PATH, "--chip", "h8", "--mode", "boot", "--dump-flash", dumps.back()}));
        // The simulator's first output line names its pseudo-terminal, and an empty line means it
        // did not start. KELMOR_COMn then points that port name at the device.
        std::string device = modems.back()->Line();
        ASSERT_FALSE(device.empty());
        setenv(("KELMOR_COM" + std::to_string(com)).c_str(), device.c_str(), 1);
    }
    // Lets the Qt program start without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // The exit code is the only verdict on the unattended run, and Wait gives it up to 60000 ms.
    Process program({KELMOR_PATH, "XvenatopirY", "2", "5", "0", rec});
    EXPECT_EQ(program.Wait(60000), 0);

    for (size_t i = 0; i < modems.size(); ++i) {
        // The dump is read only after the simulator has ended with 0 on SIGTERM. The dump must be
        // exactly 0x80000 bytes, and only its first kLength bytes are compared.
        kill(modems[i]->pid, SIGTERM);
        EXPECT_EQ(modems[i]->Wait(60000), 0);
        std::string flash;
        ASSERT_TRUE(kelmor::platform::ReadFileBytes(dumps[i], flash));
        ASSERT_EQ(flash.size(), 0x80000u);
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + kLength,
                               reinterpret_cast<const uint8_t*>(flash.data())))
            << dumps[i];
    }
    // Removes the mappings so that later tests in this process do not open these pseudo-terminals.
    unsetenv("KELMOR_COM2");
    unsetenv("KELMOR_COM4");
}

// Each start is refused before any flashing. The program must end by itself with code 2 and write
// the refusal text to standard error.
TEST(RemoteFlashEndToEnd, EveryRefusedStartEndsByItselfWithANonZeroCode) {
    std::string home = std::getenv("KELMOR_HOME");
    std::string rec = home + "/firmware.a37";
    auto image = kelmor::sim::PatternImage(0x100);
    ASSERT_TRUE(kelmor::platform::WriteFileAtomic(rec, kelmor::sim::MakeSRecords(image, 0, 0x100)));
    kelmor::platform::IniFile ini(home + "/kelmor.ini");
    // With mask 3, channels 1 and 2 are active: channel 1 takes COM2 from the command line and
    // channel 2 takes COM2 from this setting, which gives the second case its duplicate port.
    ASSERT_TRUE(ini.WriteInteger("Multi Flash", "Serial port2", 1));  // COM2, as channel 1
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Nobody at the rig's screen: messages go to standard error, questions take their default.
    setenv("KELMOR_UNATTENDED", "1", 1);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"2", "0", "0", rec}, "One of the ports must be enabled !!!"},
        {{"2", "3", "0", rec}, "All active channels must point to different com ports !!!"},
        {{"2", "1", "0", home + "/none.a37"}, "File does not exists !! " + home + "/none.a37"},
        {{"2", "1"}, "Remote flash needs four arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::string log = home + "/stderr.txt";
        // The shell only redirects standard error to a file. exec replaces the shell with the
        // program, so Wait sees the program's own exit code, and each argument is single-quoted.
        std::string command = std::string("exec '") + KELMOR_PATH + "' XvenatopirY";
        for (const auto& a : c.arguments) command += " '" + a + "'";
        command += " 2>'" + log + "'";
        Process program({"/bin/sh", "-c", command});
        EXPECT_EQ(program.Wait(60000), 2);
        std::string errors;
        ASSERT_TRUE(kelmor::platform::ReadFileBytes(log, errors));
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
    unsetenv("KELMOR_UNATTENDED");
}

}  // namespace
