// The properties form and the security level dialog, driven offscreen: editors built from any
// definition, visibility by level and mode, the hex key filter, filling and accepting, marking
// a modem's rejected fields, conversion between two types, and a large random definition.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <random>

#include "fakeprompter.h"
#include "platform/inifile.h"
#include "modemcfg/listing.h"
#include "modemcfg/ui/tominaisuus.h"
#include "modemcfg/ui/tsuoja.h"

namespace kelmor::modemcfg::ui {
namespace {

using platform::Answer;
using Lines = std::vector<std::string>;

// Every definition file these tests write and the form reads lives in the folder named by
// KELMOR_HOME, and FormFixture hands the same folder to the form through its context.
std::string Folder() { return std::getenv("KELMOR_HOME"); }

// A definition file with a correct integrity number, so the check stays silent.
void WriteSmf(const std::string& type, const std::string& properties) {
    // The text is built with the line Number=0 first; the integrity number is computed from the
    // type's file name and these lines, and only then put into that line. The help text section
    // gives B01 its tool tip, "Channel hint".
    std::string text = "[Version]\r\nName=" + type +
                       "\r\nVersion number=7\r\nKelmor ini=x\r\nNumber=0\r\n\r\n[Properties]\r\n" +
                       properties + "\r\n[help text]\r\nB01_h=Channel hint|The radio channel.\r\n";
    uint16_t number = IntegrityNumber(type + ".smf", SplitTextLines(text));
    // "Number=0" is eight characters, so the replace swaps exactly that text. The lowercase
    // "number=7" of the Version line does not match the search.
    size_t at = text.find("Number=0");
    text.replace(at, 8, "Number=" + std::to_string(number));
    // Binary mode keeps the CRLF endings byte for byte, and each call overwrites any earlier file
    // of the same type.
    std::ofstream f(Folder() + "/" + type + ".smf", std::ios::binary);
    f << text;
}

// One parameter of every kind; R01 hidden in single-modem mode; levels 0, 5, 6 and 9.
const char* kAllKinds =
    "B01=Channel\r\nB01_v=3\r\n"
    "W01=Length\r\nW01_v=3\r\n"
    "H01=Own\r\nH01_v=3\r\n"
    "S01=Station\r\nS01_v=3\r\n"
    "M51=Echo\r\nM51_v=3\r\n"
    "R01=Rate\r\nR01_v=1\r\nR01_1=1200\r\nR01_2=2400\r\n"
    "B61=Retries\r\nB61_v=3\r\n"
    "W91=Serial\r\nW91_v=3\r\n";

// Keeps every result the form accepts and counts the hide, receive and transmit callbacks, so a
// test can check what the form reported to its host.
struct Recorder : FormHost {
    void FormAccepted(const FormResult& r) override { results.push_back(r); }
    void FormHidden() override { ++hidden; }
    void ReceiveRequested() override { ++receives; }
    void TransmitRequested() override { ++transmits; }
    std::vector<FormResult> results;
    int hidden = 0, receives = 0, transmits = 0;
};

// Members are built in declaration order, so host and prompter exist before the form takes
// references to them and are destroyed after it.
struct FormFixture {
    Recorder host;
    testing::FakePrompter prompter;
    Tominaisuus form{host, prompter};
    FormContext context;
    FormFixture() { context.folder = Folder(); }

    // Version 7 matches the "Version number=7" that WriteSmf writes. The system address 0x12 is
    // the one the address test expects to see as "0012".
    FormNode Node(const std::string& type, ParameterList params = {}) {
        FormNode n;
        n.name = "Relay";
        n.addresses = {"00AB"};
        n.systemAddress = 0x12;
        n.typeFileName = type + ".smf";
        n.typeVersion = 7;
        n.parameters = std::move(params);
        return n;
    }
    // qobject_cast gives null when the editor at i is not a W, so asserting non-null also checks
    // the editor's kind. With second set, the editor comes from the second column, as the
    // conversion test uses it.
    template <class W>
    W* Editor(size_t i, bool second = false) {
        return qobject_cast<W*>(form.EditorAt(i, second));
    }
    Lines Messages() { return prompter.Texts(); }
};

// Editor indices follow definition order: 0 B01, 1 W01, 2 H01, 3 S01, 4 M51, 5 R01, 6 B61, 7 W91.
// The key's second character is the level, so M51 needs 5, B61 needs 6 and W91 needs 9.
TEST(FormTest, EditorsOfEveryKindFollowTheLevelAndAreRebuiltOnlyWhenTheyMust) {
    WriteSmf("ALL", kAllKinds);
    FormFixture f;
    f.form.Open(f.Node("ALL"), f.context);
    EXPECT_EQ(f.form.windowTitle(), "Modem ALL properties, version:7");
    ASSERT_NE(f.Editor<QSpinBox>(0), nullptr);
    EXPECT_EQ(f.Editor<QSpinBox>(0)->maximum(), 255);
    EXPECT_EQ(f.Editor<QSpinBox>(0)->toolTip(), "Channel hint");
    EXPECT_EQ(f.Editor<QSpinBox>(1)->maximum(), 65535);
    EXPECT_EQ(f.Editor<QLineEdit>(2)->maxLength(), 8);
    // With no stored value, the hex editor starts at "0".
    EXPECT_EQ(f.Editor<QLineEdit>(2)->text(), "0");
    EXPECT_EQ(f.Editor<QLineEdit>(3)->maxLength(), 20);
    EXPECT_EQ(f.Editor<QCheckBox>(4)->text(), "Echo");
    EXPECT_EQ(f.Editor<QComboBox>(5)->count(), 2);
    EXPECT_EQ(f.Editor<QComboBox>(5)->currentIndex(), 0);
    // Level 0: 5 and 6 shown but disabled (their tool tips say why), 9 hidden.
    EXPECT_FALSE(f.Editor<QCheckBox>(4)->isEnabled());
    EXPECT_TRUE(f.Editor<QCheckBox>(4)->toolTip().contains("Needs security level 5"));
    EXPECT_TRUE(f.Editor<QSpinBox>(6)->toolTip().contains("Needs security level 6"));
    EXPECT_FALSE(f.Editor<QSpinBox>(6)->isEnabled());
    EXPECT_TRUE(f.Editor<QSpinBox>(6)->isVisible());
    EXPECT_FALSE(f.Editor<QSpinBox>(7)->isVisible());
    EXPECT_EQ(f.form.BuildCount(), 1);

    // Another node of the same type: no rebuild.
    f.form.Open(f.Node("ALL"), f.context);
    // Same type and same context, so the count stays at 1.
    EXPECT_EQ(f.form.BuildCount(), 1);
    // Level 5: rebuilt, 5 editable; level 9: the factory row after "Factory settings:".
    f.context.securityLevel = '5';
    f.form.Open(f.Node("ALL"), f.context);
    EXPECT_EQ(f.form.BuildCount(), 2);
    EXPECT_TRUE(f.Editor<QCheckBox>(4)->isEnabled());
    EXPECT_FALSE(f.Editor<QSpinBox>(6)->isEnabled());
    f.context.securityLevel = '9';
    f.form.Open(f.Node("ALL"), f.context);
    EXPECT_TRUE(f.Editor<QSpinBox>(7)->isVisible());
    // Maps a widget's origin into form coordinates. The separator counts only if the label sits
    // below editor 6 and above editor 7.
    auto top = [&](QWidget* w) { return w->mapTo(&f.form, QPoint(0, 0)).y(); };
    bool separator = false;
    for (QLabel* l : f.form.findChildren<QLabel*>())
        if (l->text() == "Factory settings:" && l->isVisible())
            separator = top(l) < top(f.form.EditorAt(7)) && top(l) > top(f.form.EditorAt(6));
    EXPECT_TRUE(separator);
    // Single-modem view hides R01 (flags 1) and the name rows.
    f.context.singleView = true;
    f.form.Open(f.Node("ALL"), f.context);
    EXPECT_FALSE(f.Editor<QComboBox>(5)->isVisible());
    EXPECT_FALSE(f.form.findChild<QLineEdit*>("nimi")->isVisible());
    // One build each for level 0, level 5, level 9 and the single view: four in all, while the
    // repeated open added none.
    EXPECT_EQ(f.form.BuildCount(), 4);
    // The streamed first message is only evaluated when the expectation fails, which is when at
    // least one message exists.
    EXPECT_TRUE(f.Messages().empty()) << f.Messages()[0];
}

TEST(FormTest, HexEditorRefusesOtherKeysWithTheMessage) {
    WriteSmf("ALL", kAllKinds);
    FormFixture f;
    f.form.Open(
        f.Node("ALL", {{'B', '0', true, "1"}, {'W', '0', true, "2"}, {'H', '0', true, "A"}}),
        f.context);
    // The stored H value is "A". Moving the cursor to the end makes typed keys append.
    QLineEdit* hex = f.Editor<QLineEdit>(2);
    hex->setFocus();
    hex->end(false);
    // '1' is taken, giving "A1"; 'g' is refused and raises kHexKeyText once.
    QTest::keyClicks(hex, "1g");
    EXPECT_EQ(hex->text(), "A1");
    EXPECT_EQ(f.Messages(), (Lines{kHexKeyText}));
    // Backspace drops the "1". The lowercase "f" is a hex key, so it is taken without a second
    // message.
    QTest::keyClick(hex, Qt::Key_Backspace);
    QTest::keyClicks(hex, "f");
    EXPECT_EQ(hex->text(), "Af");
    EXPECT_EQ(f.Messages().size(), 1u);
}

TEST(FormTest, FillingAsksOnceAtATypeConflictAndAcceptRewindsOrClears) {
    WriteSmf("ALL", kAllKinds);
    FormFixture f;
    // Nine stored entries against eight definition rows: the third has type B where the definition
    // has H, and the ninth has no row at all.
    ParameterList stored = {{'B', '0', true, "300"},  {'W', '0', true, "40000"},
                            {'B', '0', true, "7"},  // conflict: the definition has H here
                            {'S', '0', true, "Base"}, {'M', '5', true, "1"},
                            {'R', '0', false, "1"},   {'B', '6', true, "3"},
                            {'W', '9', true, "9"},    {'B', '0', true, "extra"}};
    // Answering No stops filling at the conflict. Rows 0 and 1 are filled and row 3 stays empty.
    f.prompter.Script({Answer::No});
    f.form.Open(f.Node("ALL", stored), f.context);
    EXPECT_EQ(f.Messages(), (Lines{ConflictText("ALL")}));
    EXPECT_EQ(f.prompter.Prompts().back().caption, kConflictCaption);
    // "300" is above the byte editor's maximum of 255, so the spin box holds 255.
    EXPECT_EQ(f.Editor<QSpinBox>(0)->value(), 255);
    EXPECT_EQ(f.Editor<QSpinBox>(1)->value(), 40000);
    EXPECT_EQ(f.Editor<QLineEdit>(3)->text(), "");  // filling stopped before it

    f.prompter.Clear();
    // With Yes, filling goes on past the conflict after the one question.
    f.prompter.Script({Answer::Yes});
    f.form.Open(f.Node("ALL", stored), f.context);
    EXPECT_EQ(f.Messages().size(), 1u);  // asked once
    EXPECT_EQ(f.Editor<QLineEdit>(3)->text(), "Base");
    EXPECT_TRUE(f.Editor<QCheckBox>(4)->isChecked());
    EXPECT_EQ(f.Editor<QComboBox>(5)->currentIndex(), 1);

    f.Editor<QSpinBox>(0)->setValue(12);
    QTest::mouseClick(f.form.findChild<QPushButton*>("ok"), Qt::LeftButton);
    ASSERT_EQ(f.host.results.size(), 1u);
    const FormResult& r = f.host.results[0];
    EXPECT_FALSE(r.clearList);  // the type the editors were built for: rewind
    // Eight entries, one per definition row; the stored ninth "extra" is not among them.
    ASSERT_EQ(r.entries.size(), 8u);
    EXPECT_EQ(r.entries[0], (ModemParam{'B', '0', true, "12"}));
    // R01's flag was stored false but comes back true. W91, hidden at level 0, comes back false.
    EXPECT_EQ(r.entries[5], (ModemParam{'R', '0', true, "1"}));
    EXPECT_EQ(r.entries[7], (ModemParam{'W', '9', false, "9"}));  // hidden at level 0
    EXPECT_EQ(r.name, "Relay");
    EXPECT_EQ(r.addresses, (Lines{"00AB"}));
    EXPECT_EQ(r.systemAddress, 0x12);
    // Accepting hides the form and drops its node.
    EXPECT_FALSE(f.form.isVisible());
    EXPECT_FALSE(f.form.HasNode());

    // A node of another type: the list is cleared on accept.
    WriteSmf("TWO", "B01=Only\r\nB01_v=3\r\n");
    f.form.Open(f.Node("TWO"), f.context);
    f.form.Accept();
    EXPECT_TRUE(f.host.results.back().clearList);
}

// Cancel on a new node still reports a result with all eight entries and fromExchange false. On an
// existing node it reports nothing and only forgets the node.
TEST(FormTest, CancelAcceptsANewNodeAndForgetsAnOldOne) {
    WriteSmf("ALL", kAllKinds);
    FormFixture f;
    FormNode n = f.Node("ALL");
    n.isNew = true;
    f.form.Open(n, f.context);
    QTest::mouseClick(f.form.findChild<QPushButton*>("pois"), Qt::LeftButton);
    ASSERT_EQ(f.host.results.size(), 1u);
    EXPECT_FALSE(f.host.results[0].fromExchange);
    EXPECT_EQ(f.host.results[0].entries.size(), 8u);
    EXPECT_FALSE(f.form.isVisible());
    n.isNew = false;
    f.form.Open(n, f.context);
    QTest::mouseClick(f.form.findChild<QPushButton*>("pois"), Qt::LeftButton);
    EXPECT_EQ(f.host.results.size(), 1u);
    EXPECT_FALSE(f.form.HasNode());
}

TEST(FormTest, RepliedFieldsTurnRedWithTheModemsValues) {
    WriteSmf("ALL", kAllKinds);
    FormFixture f;
    f.context.securityLevel = '9';
    f.form.Open(f.Node("ALL"), f.context);
    // Records 1 to 3 map to editors 0 to 2.
    f.form.MarkField(1, Field{'B', '0', "9"});
    f.form.MarkField(2, Field{'W', '0', "77"});
    // Record 3 carries an M field for the H editor. It is neither applied nor marked, and it adds
    // kFieldMismatchText.
    f.form.MarkField(3, Field{'M', '0', "1"});  // H editor: mismatch
    // Record 1001 lands on editor 7 (W91), which level 9 shows. Record 1002 finds no row and adds
    // kMoreFieldsText after the mismatch message.
    f.form.MarkField(1001, Field{'W', '9', "5"});
    f.form.MarkField(1002, Field{'W', '9', "5"});  // past the last record
    EXPECT_EQ(f.Editor<QSpinBox>(0)->value(), 9);
    EXPECT_EQ(f.Editor<QSpinBox>(1)->value(), 77);
    EXPECT_TRUE(f.form.EditorAt(0)->property("marked").toBool());
    EXPECT_TRUE(f.form.EditorAt(1)->property("marked").toBool());
    EXPECT_FALSE(f.form.EditorAt(2)->property("marked").toBool());
    EXPECT_EQ(f.Editor<QSpinBox>(7)->value(), 5);
    EXPECT_EQ(f.form.EditorAt(0)->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(f.Messages(), (Lines{kFieldMismatchText, kMoreFieldsText}));
}

TEST(FormTest, ConversionPairsRowsAndSkipsABytefacingAWord) {
    // Row 1 pairs OLD's byte B02 with NEW's word W01. Rows 0 (B with B) and 2 (M with M) match.
    WriteSmf("OLD", "B01=Channel\r\nB01_v=3\r\nB02=Power\r\nB02_v=3\r\nM01=Echo\r\nM01_v=3\r\n");
    WriteSmf("NEW", "B01=Channel\r\nB01_v=3\r\nW01=Power\r\nW01_v=3\r\nM01=Echo\r\nM01_v=3\r\n");
    FormFixture f;
    f.form.Open(
        f.Node("OLD", {{'B', '0', true, "5"}, {'B', '0', true, "6"}, {'M', '0', true, "1"}}),
        f.context, "NEW");
    EXPECT_TRUE(f.form.Converting());
    auto arrows = f.form.ArrowButtons();
    ASSERT_EQ(arrows.size(), 3u);
    EXPECT_TRUE(arrows[0]->isEnabled());
    // The arrow of the mismatched row is disabled. While converting, the receive button is hidden
    // and ConvAll is shown.
    EXPECT_FALSE(arrows[1]->isEnabled());
    EXPECT_FALSE(f.form.findChild<QPushButton*>("receivebtn")->isVisible());
    EXPECT_TRUE(f.form.findChild<QPushButton*>("ConvAll")->isVisible());

    f.prompter.Script({Answer::Yes});
    QTest::mouseClick(arrows[0], Qt::LeftButton);
    // The question shows the NEW column's current value 0 and the OLD value 5 it would take. After
    // Yes, the second column's editor 0 holds 5.
    EXPECT_EQ(f.prompter.Texts().back(),
              "Converting value\r\nChannel: 0\r\nto\r\nChannel: 5\r\n\r\nAre you sure you want to "
              "convert this value ?");
    EXPECT_EQ(f.Editor<QSpinBox>(0, true)->value(), 5);

    f.prompter.Script({Answer::Yes});
    QTest::mouseClick(f.form.findChild<QPushButton*>("ConvAll"), Qt::LeftButton);
    EXPECT_EQ(f.prompter.Texts().back(), kConvertAllQuestion);
    // ConvAll leaves the word facing a byte at 0 and copies the check box.
    EXPECT_EQ(f.Editor<QSpinBox>(1, true)->value(), 0);  // W facing B: skipped
    EXPECT_TRUE(f.Editor<QCheckBox>(2, true)->isChecked());

    f.form.Accept();
    const FormResult& r = f.host.results.back();
    // The result names the new type, clears the list and takes its entries from the second column.
    EXPECT_EQ(r.newTypeFileName, "NEW.smf");
    EXPECT_TRUE(r.clearList);
    EXPECT_EQ(r.entries,
              (ParameterList{{'B', '0', true, "5"}, {'W', '0', true, "0"}, {'M', '0', true, "1"}}));
}

TEST(FormTest, DefinitionWithOnlyFactoryParameters) {
    // Both parameters are level 9, so at level 0 neither editor is shown. In the routing view this
    // raises no message; in the single view it raises NoVisibleFieldText.
    WriteSmf("FAC", "B91=Serial\r\nB91_v=3\r\nW92=Trim\r\nW92_v=3\r\n");
    FormFixture f;
    f.form.Open(f.Node("FAC"), f.context);
    EXPECT_FALSE(f.form.EditorAt(0)->isVisible());
    EXPECT_FALSE(f.form.EditorAt(1)->isVisible());
    EXPECT_TRUE(f.Messages().empty());
    f.context.singleView = true;
    f.form.Open(f.Node("FAC"), f.context);
    EXPECT_EQ(f.Messages(), (Lines{NoVisibleFieldText("FAC.smf")}));
    // Without [Properties] at all: the ini-file message and no editors.
    WriteSmf("NONE", "");
    // Clearing first leaves only the message from this open.
    f.prompter.Clear();
    f.form.Open(f.Node("NONE"), f.context);
    EXPECT_EQ(f.Messages(), (Lines{kCheckIniFileText}));
    EXPECT_EQ(f.form.EditorAt(0), nullptr);
}

TEST(FormTest, AddressRowsNoAddressAndMultiPortLines) {
    WriteSmf("ALL", kAllKinds);
    FormFixture f;
    FormNode n = f.Node("ALL");
    f.form.Open(n, f.context);
    auto* noAddress = f.form.findChild<QCheckBox*>("no_address");
    auto* address = f.form.findChild<QLineEdit*>("osoite");
    // System address 0x12 is shown as four hex digits.
    EXPECT_EQ(f.form.findChild<QLineEdit*>("systemosoite")->text(), "0012");
    // The click lands six pixels from the box's right edge and eight from its top.
    QTest::mouseClick(noAddress, Qt::LeftButton, {}, QPoint(noAddress->width() - 6, 8));
    EXPECT_TRUE(noAddress->isChecked());
    // A checked box replaces the address with "No address" and makes it read-only. Accepting then
    // reports both noAddress and addressChanged.
    EXPECT_EQ(address->text(), "No address");
    EXPECT_TRUE(address->isReadOnly());
    f.form.Accept();
    EXPECT_TRUE(f.host.results.back().noAddress);
    EXPECT_TRUE(f.host.results.back().addressChanged);

    // The master under virtual routing keeps its address: the box stays unchecked.
    f.context.virtualRouting = true;
    n.isMaster = true;
    f.form.Open(n, f.context);
    EXPECT_FALSE(noAddress->isEnabled());
    EXPECT_TRUE(noAddress->toolTip().contains(kVirtualMasterReason));
    // The box is disabled here, and a disabled button ignores click(), so it stays unchecked.
    noAddress->click();
    EXPECT_FALSE(noAddress->isChecked());

    // A multi-port node: the lines of the list, blank ones left out.
    f.context.virtualRouting = false;
    n.isMaster = false;
    n.isMulti = true;
    n.addresses = {"01", "02"};
    f.form.Open(n, f.context);
    // On a multi-port node, the single address row is locked and the lines are edited through the
    // memo that Multibtn opens.
    EXPECT_FALSE(noAddress->isEnabled());
    EXPECT_TRUE(address->isReadOnly());
    auto* more = f.form.findChild<QPushButton*>("Multibtn");
    auto* memo = f.form.findChild<QPlainTextEdit*>("MultiMemo");
    EXPECT_TRUE(more->isVisible());
    EXPECT_TRUE(address->toolTip().contains(kMultiPortReason));
    EXPECT_EQ(more->toolTip(), "Terminal addresses");
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_TRUE(memo->isVisible());
    // The box that opens has a caption.
    auto* box = f.form.findChild<QGroupBox*>("MultiBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->title(), kMultiBoxCaption);
    // Lines "01", "   ", "0A " and a trailing empty one. Blank and whitespace-only lines are
    // dropped, but "0A " keeps its trailing space, so lines are not trimmed.
    memo->setPlainText("01\n   \n0A \n");
    // The memo is marked as edited, as a user's typing would leave it, before the accept reads it.
    memo->document()->setModified(true);
    f.form.Accept();
    EXPECT_EQ(f.host.results.back().addresses, (Lines{"01", "0A "}));
    EXPECT_TRUE(f.host.results.back().addressChanged);
}

// A definition nobody wrote the form for: random kinds, levels, flags and choices.
std::string RandomDefinition(std::mt19937& rng, int count) {
    // The key is the kind, a level digit and a count per kind. For example, the twelfth B drawn at
    // level 4 becomes "B412".
    const char kinds[] = "BWHSMR";
    std::map<char, int> counter;
    std::string text;
    for (int i = 0; i < count; ++i) {
        char kind = kinds[rng() % 6];
        char level = "0123456789"[rng() % 10];
        std::string key = std::string(1, kind) + level + std::to_string(++counter[kind]);
        // The _v flags value is 0 to 3.
        text += key + "=Param " + std::to_string(i) + "\r\n" + key +
                "_v=" + std::to_string(rng() % 4) + "\r\n";
        if (kind == 'R') {
            // Each R parameter gets 1 to 6 choices, numbered from 1.
            int entries = 1 + static_cast<int>(rng() % 6);
            for (int e = 1; e <= entries; ++e)
                text += key + "_" + std::to_string(e) + "=Entry " + std::to_string(e) + "\r\n";
        }
    }
    return text;
}

TEST(FormTest, LargeRandomDefinitionBuildsFillsAcceptsAndListsAsTheLogicDoes) {
    // A fixed seed gives the same 300-parameter definition on every run.
    std::mt19937 rng(1234);
    WriteSmf("RND", RandomDefinition(rng, 300));
    Definition d = ReadDefinition(Folder(), "RND.smf");
    ASSERT_TRUE(d.Ok()) << d.error;
    ASSERT_EQ(d.groups.size(), 300u);
    ParameterList stored;
    for (const ParameterGroup& g : d.groups) {
        // Every stored value suits its row's type: S gets "txt", H gets "1F", and every other kind
        // gets "1".
        std::string value = g.type == 'S' ? "txt" : g.type == 'H' ? "1F" : "1";
        stored.push_back({g.type, g.level, true, value});
    }
    for (char level : {'0', '9'}) {
        FormFixture f;
        f.context.securityLevel = level;
        // Factory mode is set only together with level 9.
        f.context.factoryMode = level == '9';
        FormNode node = f.Node("RND", stored);
        f.form.Open(node, f.context);
        EXPECT_TRUE(f.Messages().empty()) << f.Messages()[0];
        NodeValues values = NodeValuesOf(node);
        ListingOptions options;
        options.securityLevel = level;
        // What the form lists must equal ListNode over the same node values, definition and level.
        EXPECT_EQ(f.form.Listing(), ListNode(values, &d, options));
        f.form.Accept();
        ASSERT_EQ(f.host.results.back().entries.size(), 300u);
        // Each accepted value must equal EditorValue for the row's type, the stored value and the
        // number of choices.
        for (size_t i = 0; i < 300; ++i)
            EXPECT_EQ(f.host.results.back().entries[i].value,
                      EditorValue(d.groups[i].type, stored[i].value, d.groups[i].choices.size()));
    }
}

// Every caption of the form is whole: its text fits its control, and the control lies inside
// every widget around it up to the window, which is wide enough for its title.
void ExpectNothingClipped(Tominaisuus& form, const std::string& what) {
    // Lets pending layout run before any geometry is measured.
    QApplication::processEvents();
    auto inside = [&](QWidget* w, const QString& text) {
        // Walks from the widget up to, but not including, the form. Each step checks that the
        // right edge stays within the parent's width, so only horizontal clipping is caught.
        for (QWidget* c = w; c != &form && c->parentWidget(); c = c->parentWidget()) {
            EXPECT_LE(c->x() + c->width(), c->parentWidget()->width())
                << what << ": \"" << text.toStdString() << "\" cut by "
                << c->parentWidget()->metaObject()->className();
        }
    };
    int checked = 0;
    for (QLabel* l : form.findChildren<QLabel*>()) {
        if (!l->isVisibleTo(&form) || l->text().isEmpty()) continue;
        // '&' marks are removed before measuring, since they are not drawn as characters.
        const QString text = QString(l->text()).remove('&');
        EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(text), l->contentsRect().width())
            << what << ": \"" << text.toStdString() << "\"";
        inside(l, text);
        ++checked;
    }
    for (QCheckBox* c : form.findChildren<QCheckBox*>()) {
        if (!c->isVisibleTo(&form)) continue;
        EXPECT_LE(c->sizeHint().width(), c->width()) << what << ": " << c->text().toStdString();
        inside(c, c->text());
    }
    for (QPushButton* b : form.findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(&form)) continue;
        EXPECT_LE(b->sizeHint().width(), b->width()) << what << ": " << b->text().toStdString();
        inside(b, b->text());
    }
    for (QGroupBox* g : form.findChildren<QGroupBox*>()) {
        if (!g->isVisibleTo(&form) || g->title().isEmpty()) continue;
        // A group box title must be strictly narrower than its box.
        EXPECT_LT(QFontMetrics(g->font()).horizontalAdvance(g->title()), g->width()) << what;
    }
    // The window must be wide enough for its title with 100 pixels to spare.
    EXPECT_LE(QFontMetrics(form.font()).horizontalAdvance(form.windowTitle()) + 100, form.width())
        << what << ": the title";
    // At least one label must be checked, so an empty form cannot pass.
    EXPECT_GT(checked, 0) << what;
}

TEST(FormTest, NoCaptionIsClippedForTheSamplesALargeRandomDefinitionAndALargeFont) {
    // Copies the two sample definitions into the folder the form reads.
    for (const char* type : {"KL160", "KL450"}) {
        std::string text;
        ASSERT_TRUE(platform::ReadFileBytes(
            std::string(KELMOR_DEFINITIONS_DIR) + "/" + type + ".smf", text));
        ASSERT_TRUE(platform::WriteFileAtomic(Folder() + "/" + type + ".smf", text));
    }
    // Long captions of wide and narrow letters.
    std::mt19937 rng(99);
    std::string properties = RandomDefinition(rng, 120);
    std::string longText;
    size_t at = 0;
    // Each "Param" after '=' is replaced by a caption of 5 to 49 characters: "Param" followed by
    // random characters drawn from "WMiltx -". Moving past the new caption keeps the search from
    // finding it again.
    while ((at = properties.find("=Param ", at)) != std::string::npos) {
        std::string caption = "Param";
        const size_t length = 5 + rng() % 45;
        while (caption.size() < length) caption += "WMiltx -"[rng() % 8];
        properties.replace(at + 1, 5, caption);
        at += caption.size();
    }
    WriteSmf("LONG", properties);

    const QFont normal = QApplication::font();
    QFont large = normal;
    large.setPixelSize(24);
    // Every type is tried at levels 0 and 9, in the routing and single views, with the normal font
    // and with a 24-pixel one.
    for (const QFont& font : {normal, large}) {
        QApplication::setFont(font);
        for (const char* type : {"KL160", "KL450", "LONG"}) {
            for (char level : {'0', '9'}) {
                for (bool single : {false, true}) {
                    FormFixture f;
                    f.context.securityLevel = level;
                    f.context.factoryMode = level == '9';
                    f.context.singleView = single;
                    f.form.Open(f.Node(type), f.context);
                    const int px = QFontInfo(font).pixelSize();
                    ExpectNothingClipped(f.form, std::string(type) + " level " + level +
                                                     (single ? " single" : " routing") + " " +
                                                     std::to_string(px) + "px");
                    // Screenshots are saved only when KELMOR_SHOTS names a folder, and only at
                    // level 0.
                    if (const char* dir = std::getenv("KELMOR_SHOTS"); dir && level == '0') {
                        f.form.grab().save(QString("%1/form-%2-%3-%4px.png")
                                               .arg(dir, type, single ? "single" : "routing")
                                               .arg(px));
                    }
                }
            }
        }
    }
    // Restores the normal font so later tests measure with it.
    QApplication::setFont(normal);
    // A conversion shows two columns side by side, both whole.
    FormFixture f;
    // Opening KL160 for conversion to LONG puts both definitions side by side.
    f.form.Open(f.Node("KL160"), f.context, "LONG");
    ExpectNothingClipped(f.form, "conversion");
}

TEST(SecurityLevelTest, PasswordsDecideTheLevelAndAWrongOneDropsItToZero) {
    testing::FakePrompter prompter;
    // The first argument decides whether the level 9 choice is offered, as the dialog built with
    // false shows.
    Tsuoja dialog(true, prompter);
    std::vector<int> levels;
    int accepted = 0;
    dialog.levelChanged = [&](int l) { levels.push_back(l); };
    dialog.accepted = [&] { ++accepted; };
    dialog.show();
    EXPECT_TRUE(dialog.taso_9->isVisible());
    // The password field stays disabled until a level is clicked.
    EXPECT_FALSE(dialog.salasana->isEnabled());

    dialog.taso_9->click();
    EXPECT_TRUE(dialog.salasana->isEnabled());
    QTest::keyClicks(dialog.salasana, "drolnexi");
    // A correct password reports level 9 once, counts one acceptance and hides the dialog.
    dialog.ok->click();
    EXPECT_EQ(levels, (std::vector<int>{9}));
    EXPECT_EQ(accepted, 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.Level9Chosen());

    dialog.show();
    // Shown again, the dialog keeps the chosen level but empties the password.
    EXPECT_TRUE(dialog.taso_9->isChecked());
    EXPECT_TRUE(dialog.salasana->text().isEmpty());
    dialog.taso_5->click();
    QTest::keyClicks(dialog.salasana, "PMTVKREZ");  // letter case counts
    dialog.ok->click();
    // A wrong password reports level 0, shows kWrongPasswordText, keeps the dialog open, empties
    // the field and does not count as an acceptance.
    EXPECT_EQ(levels.back(), 0);
    EXPECT_EQ(prompter.Texts(), (Lines{kWrongPasswordText}));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.salasana->text().isEmpty());
    EXPECT_EQ(accepted, 1);

    dialog.taso_0->click();
    // Level 0 is accepted with no password typed.
    dialog.ok->click();
    EXPECT_EQ(levels.back(), 0);
    EXPECT_EQ(accepted, 2);

    Tsuoja plain(false, prompter);
    plain.show();
    EXPECT_FALSE(plain.taso_9->isVisible());
}

}  // namespace
}  // namespace kelmor::modemcfg::ui
