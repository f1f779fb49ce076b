// The communication status window: lines, the factory-mode byte log in colour, showing with a
// cleared text, the button lock with its re-enable timer, and saving.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <fstream>
#include <sstream>

#include "fakeprompter.h"
#include "platform/prompter.h"
#include "terminal/ui/status.h"

namespace kelmor::terminal::ui {
namespace {

// The same steps run once with the flag off and once with it on. Only the factory window writes
// the byte rows, colours them and gets a two-entry context menu. The plain window keeps just the
// text line and shows no context menu.
TEST(StatusWindowTest, LinesAndTheFactoryByteLog) {
    for (bool factory : {false, true}) {
        SCOPED_TRACE(factory ? "factory" : "plain");
        Tinfo info(factory);
        info.ShowStatus();
        EXPECT_TRUE(info.isVisible());
        info.AddStatusLine("Opening port COM1.. Wait 1 second..");
        // In the factory window each byte becomes a backslash and two upper-case hex digits on a
        // row of its own, so these six bytes read \24\01\00\4C\AB\0C. The bool picks the row
        // colour: true gives green 0x008000, and the false call below gives blue.
        info.AddStatusBytes({'$', 0x01, 0x00, 'L', 0xAB, 0x0C}, true);
        info.AddStatusBytes({'$', 0x81}, false);
        const QTextDocument* doc = info.LogArea()->document();
        if (!factory) {
            EXPECT_EQ(doc->toPlainText(), "Opening port COM1.. Wait 1 second..");
            EXPECT_EQ(info.LogArea()->contextMenuPolicy(), Qt::NoContextMenu);
            // The plain window ignores both byte calls, so the rest of the loop body checks only
            // the factory case.
            continue;
        }
        EXPECT_EQ(doc->toPlainText(),
                  "Opening port COM1.. Wait 1 second..\n\\24\\01\\00\\4C\\AB\\0C\n\\24\\81");
        // Reads the foreground colour of a block's first fragment. Block 0 is the status line, and
        // blocks 1 and 2 are the two byte rows.
        auto colourOf = [&](int block) {
            return doc->findBlockByNumber(block)
                .begin()
                .fragment()
                .charFormat()
                .foreground()
                .color();
        };
        EXPECT_EQ(colourOf(1), QColor(0x00, 0x80, 0x00));
        EXPECT_EQ(colourOf(2), QColor(0x00, 0x00, 0xFF));
        EXPECT_EQ(info.LogArea()->contextMenuPolicy(), Qt::ActionsContextMenu);
        EXPECT_EQ(info.LogArea()->actions().size(), 2);

        // Hidden and shown again: the text starts empty.
        info.hide();
        // ShowStatus after a hide clears the document, so the three earlier blocks must be gone.
        info.ShowStatus();
        EXPECT_TRUE(doc->toPlainText().isEmpty());
    }
}

TEST(StatusWindowTest, ButtonsLockedDuringATransferAndBackASecondAfterTheLastLine) {
    Tinfo info(false);
    info.ShowStatus();
    // Passing false turns both Close and Save off and puts the text in the window title.
    info.SetStatusButtons("Receiving values from modem M1", false);
    EXPECT_EQ(info.windowTitle(), "Receiving values from modem M1");
    EXPECT_FALSE(info.CloseButton()->isEnabled());
    EXPECT_FALSE(info.SaveButton()->isEnabled());
    info.StartReenableTimer();
    EXPECT_FALSE(info.CloseButton()->isEnabled());
    // 1200 ms is long enough for the one-second re-enable timer to have fired, while the check
    // just above shows the buttons stay off until it does.
    QTest::qWait(1200);
    EXPECT_TRUE(info.CloseButton()->isEnabled());
    EXPECT_TRUE(info.SaveButton()->isEnabled());
    QTest::mouseClick(info.CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(info.isVisible());
}

TEST(StatusWindowTest, SaveAsWritesTheLines) {
    Tinfo info(true);
    info.ShowStatus();
    info.AddStatusLine("Serial port closed");
    info.AddStatusBytes({0x24, 0x00}, true);
    // KELMOR_HOME must be set in the test environment, because the saved file goes into that
    // folder.
    const std::string path = std::string(std::getenv("KELMOR_HOME")) + "/log.txt";
    // The chooser hook stands in for the file dialog and returns the path directly.
    info.SetSaveChooser([&](QWidget*) { return QString::fromStdString(path); });
    QTest::mouseClick(info.SaveButton(), Qt::LeftButton);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Each saved line ends in CR LF, and the byte row is saved in the same escaped hex form as on
    // screen.
    EXPECT_EQ(text.str(), "Serial port closed\r\n\\24\\00\r\n");
}

// A save that cannot write says so, naming the file; nothing is left behind.
TEST(StatusWindowTest, SaveAsThatCannotWriteSaysSo) {
    kelmor::testing::FakePrompter prompter;
    // The fake is made the default prompter so the failure message is captured. It is unset before
    // the checks so later tests do not report to it.
    platform::SetDefaultPrompter(&prompter);
    Tinfo info(false);
    info.ShowStatus();
    info.AddStatusLine("Serial port closed");
    const std::string path = std::string(std::getenv("KELMOR_HOME")) + "/no such folder/log.txt";
    info.SetSaveChooser([&](QWidget*) { return QString::fromStdString(path); });
    QTest::mouseClick(info.SaveButton(), Qt::LeftButton);
    platform::SetDefaultPrompter(nullptr);
    ASSERT_EQ(prompter.Count(), 1u);
    // Exactly one message was shown, and it contains the full path the chooser returned.
    EXPECT_NE(prompter.Texts()[0].find(path), std::string::npos);
    EXPECT_FALSE(std::ifstream(path).good());
}

// Plain status lines take the palette's text colour: readable on a dark theme too.
TEST(StatusWindowTest, PlainLinesFollowThePalettesTextColour) {
    Tinfo info(true);
    // The palette is changed before ShowStatus and before any line is added, so the plain line
    // picks up the new text colour when it is written.
    QPalette dark = info.LogArea()->palette();
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    info.LogArea()->setPalette(dark);
    info.ShowStatus();
    info.AddStatusLine("Opening port COM1.. Wait 1 second..");
    info.AddStatusBytes({0x24}, true);
    const QTextDocument* doc = info.LogArea()->document();
    auto colourOf = [&](int block) {
        return doc->findBlockByNumber(block).begin().fragment().charFormat().foreground().color();
    };
    EXPECT_EQ(colourOf(0), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(colourOf(1), QColor(0x00, 0x80, 0x00));  // the byte log keeps its colours
}

}  // namespace
}  // namespace kelmor::terminal::ui
