// One file, one verdict: kelmor-tool firmware check, kelmor-tool flash (whose run checks the file
// before it touches the port) and the multi flash windows' preparation judge a file by the
// checks of the chip family it is flashed to, and a refusal says why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "childprocess.h"
#include "fakeprompter.h"
#include "flash/firmwarefile.h"
#include "flash/firmwarepack.h"
#include "flash/flashsetup.h"
#include "flash/srecord.h"
#include "platform/inifile.h"
#include "sim/srecordwriter.h"

namespace kelmor::testing {
namespace {

std::string Lf(std::string text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

TEST(SameFileEveryPath, EachChipFamilyHasOneVerdict) {
    std::string home = std::getenv("KELMOR_HOME");
    auto image = sim::PatternImage(0x300);
    std::string records = sim::MakeSRecords(image, 0, 0x300);
    sim::SRecordOptions s8;
    s8.endWithS8 = true;
    std::string endsWithS8 = sim::MakeSRecords(image, 0, 0x300, s8);
    struct Case {
        const char* name;
        std::string bytes;
        const char* chip;
        std::string refusal;  // "" when every path takes the file
    } cases[] = {
        {"lf.a37", Lf(records), "h8", ""},
        {"lf.rec", Lf(records), "h8-3069", flash::kRecordLineEnd},
        {"s8.a37", endsWithS8, "h8", flash::NotValidFileText(flash::kProblemNoS9)},
        {"s8.sff", flash::PackContainer("ZorvaFlash", endsWithS8, flash::ZeroKey()), "h8",
         flash::NotValidFileText(flash::kProblemNoS9)},
        {"crlf.a37", records, "h8-3069", ""},
    };
    // No modem anywhere: a file that passes reaches the port and fails there.
    setenv("KELMOR_COM1", "/nonexistent/ttyKelmor", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = home + "/" + c.name;
        ASSERT_TRUE(platform::WriteFileAtomic(path, c.bytes));
        const bool accepted = c.refusal.empty();

        ChildProcess check({KELMOR_TOOL_PATH, "firmware", "check", path, "--chip", c.chip});
        std::string out = check.Rest();
        EXPECT_EQ(check.Wait(), accepted ? 0 : 1) << out;
        auto report = nlohmann::json::parse(out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << out;
        EXPECT_EQ(report["result"], accepted ? "OK" : c.refusal) << out;

        ChildProcess tool({KELMOR_TOOL_PATH, "flash", "--port", "COM1", "--chip", c.chip, path});
        std::string flashed = tool.Rest();
        tool.Wait();
        if (accepted) {
            EXPECT_NE(flashed.find("COM1: ERROR: Couldn't open com port!"), std::string::npos)
                << flashed;
        } else if (std::string(c.chip) == "h8") {
            EXPECT_NE(flashed.find("COM1: " + c.refusal), std::string::npos) << flashed;
        }

        if (flash::KindOfPath(path) == flash::FirmwareKind::SRecord) {
            flash::MultiFlashRequest request;
            request.path = path;
            request.enabled = {true, false, false, false};
            request.h3069 = std::string(c.chip) == "h8-3069";
            FakePrompter prompter;
            flash::MultiFlashJob job;
            EXPECT_EQ(job.Load(request, prompter), accepted);
            if (!accepted) {
                EXPECT_EQ(prompter.Texts(), std::vector<std::string>{c.refusal});
            }
        }
    }
    unsetenv("KELMOR_COM1");
}

}  // namespace
}  // namespace kelmor::testing
