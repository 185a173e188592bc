/*
 * Feeds the words of "setoption" commands to the option table and checks which values are
 * accepted, what text is stored and whether the change handler runs. Fixture tests start from a
 * table filled by initOptions, with the handlers of six options replaced by a counter. Commands
 * enter through setOptionCommand, and their effect is read back from the table by name or from the
 * captured output. The name ordering and the number check are also tested directly, without a
 * table.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "frontend/engine.h"
#include "frontend/options.h"

using namespace Brenvik;

namespace {

// A fresh table like the engine's, with a handler that counts its calls on
// one option of every kind. The other handlers act on an engine that has
// not been started.
struct OptionsFixture : ::testing::Test {
    // Declared before the table so that it is destroyed after it: initOptions ties the table's
    // handlers to this engine.
    Engine engine;
    OptionTable table;
    int handlerCalls = 0;

    void SetUp() override { reset(); }

    void reset() {
        // Assigning a new table drops every value set so far, which lets one test run many
        // independent cases.
        table = OptionTable();
        initOptions(table, engine);
        handlerCalls = 0;
        auto count = [this](const EngineOption&) { ++handlerCalls; };
        // The counter takes the place of the real handlers, so an accepted value such as Hash
        // 33554432 is counted here and not passed on to the engine. Each name must be one that
        // initOptions registers, since the entry is used directly.
        for (const char* name : {"Hash", "Contempt", "Ponder", "Analysis Contempt", "SyzygyPath", "Clear Hash"})
            table.find(name)->onChange = count;
    }

    void setoption(const std::string& words) {
        std::istringstream in(words);
        setOptionCommand(table, in);
    }
};

}  // namespace

TEST_F(OptionsFixture, SetoptionRulesAcceptOrIgnoreEachValue) {
    struct Case {
        const char* command;  // words after "setoption"
        const char* option;
        // Numeric defaults are held as text with six decimals, so an untouched Hash reads
        // "16.000000", while an accepted value keeps the typed text, such as "64".
        const char* expectedText;
        bool handlerRuns;
    };
    const Case cases[] = {
        {"name hash value 64", "Hash", "64", true},  // names are case-insensitive
        {"name HASH value 128", "Hash", "128", true},
        {"name Hash value 0", "Hash", "16.000000", false},  // below the minimum
        {"name Hash value 33554433", "Hash", "16.000000", false},
        {"name Hash value 33554432", "Hash", "33554432", true},  // bounds are inclusive
        {"name Hash value 1", "Hash", "1", true},
        {"name Hash value 16.5", "Hash", "16.5", true},   // kept as typed
        {"name Hash value", "Hash", "16.000000", false},  // empty value
        {"name Hash", "Hash", "16.000000", false},
        {"name Hash value ten", "Hash", "16.000000", false},  // not a number
        {"name Hash value 12abc", "Hash", "16.000000", false},
        {"name Hash value nan", "Hash", "16.000000", false},
        {"name Hash value 0x20", "Hash", "16.000000", false},
        {"name Hash value 32 64", "Hash", "16.000000", false},  // two words are not one number
        {"name Contempt value -100", "Contempt", "-100", true},
        {"name Contempt value -101", "Contempt", "24.000000", false},
        {"name Ponder value true", "Ponder", "true", true},
        {"name Ponder value TRUE", "Ponder", "false", false},  // only lower case
        {"name Ponder value yes", "Ponder", "false", false},
        {"name Ponder value 1", "Ponder", "false", false},
        {"name Analysis Contempt value white", "Analysis Contempt", "white", true},  // case kept
        {"name analysis contempt value OFF", "Analysis Contempt", "OFF", true},
        {"name Analysis Contempt value var", "Analysis Contempt", "Both", false},
        {"name Analysis Contempt value Green", "Analysis Contempt", "Both", false},
        {"name Analysis Contempt value Bo", "Analysis Contempt", "Both", false},
        {"name SyzygyPath value /tb/one:/tb/two", "SyzygyPath", "/tb/one:/tb/two", true},
        {"name SyzygyPath value /a   b", "SyzygyPath", "/a b", true},  // words joined by one space
        {"name SyzygyPath value", "SyzygyPath", "<empty>", false},
        {"anything Hash value 48", "Hash", "48", true},  // first word is skipped unread
        {"name Clear Hash", "Clear Hash", "", true},     // a button needs no value
        {"name Clear Hash value now", "Clear Hash", "", true},
    };
    for (const Case& c : cases) {
        // Without a fresh table, the 128 accepted in the second case would still be stored when
        // the third case expects the default.
        reset();
        setoption(c.command);
        EXPECT_EQ(table[c.option].currentText, c.expectedText) << c.command;
        // The exact count also catches a handler that runs twice for one command.
        EXPECT_EQ(handlerCalls, c.handlerRuns ? 1 : 0) << c.command;
    }
}

TEST_F(OptionsFixture, NumericValuesAreReadTheWayTheSubsystemsNeedThem) {
    setoption("name Hash value 16.5");
    EXPECT_DOUBLE_EQ(table["Hash"].numeric(), 16.5);
    // The stored text stays "16.5"; the fraction is dropped only in this integer reading.
    EXPECT_EQ(table["Hash"].integer(), 16);
    setoption("name Contempt value -7.9");
    EXPECT_EQ(table["Contempt"].integer(), -7);  // truncated toward zero
    EXPECT_EQ(table["Threads"].integer(), 1);
    // A check option reads as a number too: 1 while it is on, 0 while it is off.
    EXPECT_EQ(table["Syzygy50MoveRule"].numeric(), 1);
    EXPECT_EQ(table["UCI_Chess960"].numeric(), 0);
    EXPECT_TRUE(table["Use NNUE"].enabled());
    // Non-spin options are 1 only for "true".
    EXPECT_EQ(table["EvalFile"].numeric(), 0);
}

TEST_F(OptionsFixture, ComboComparesChoicesIgnoringCase) {
    setoption("name Analysis Contempt value white");
    // The text is stored as typed, here "white", so code that tests for a choice must ignore case
    // or it would miss this setting.
    EXPECT_TRUE(table["Analysis Contempt"].equalsIgnoringCase("White"));
    EXPECT_TRUE(table["analysis CONTEMPT"].equalsIgnoringCase("WHITE"));
    // The whole text must match: one letter fewer or one more is a different choice.
    EXPECT_FALSE(table["Analysis Contempt"].equalsIgnoringCase("Whit"));
    EXPECT_FALSE(table["Analysis Contempt"].equalsIgnoringCase("Whites"));
}

TEST_F(OptionsFixture, TableHoldsTheTwentyThreeOptionsUnderAnyCase) {
    // Adding or removing an option means changing this count, here and in the missing-name test
    // below.
    EXPECT_EQ(table.size(), 23u);
    for (const char* name : {"hash", "HASH", "Hash", "debug log file", "uci_chess960", "EVALFILE", "use nnue"})
        EXPECT_TRUE(table.contains(name)) << name;
    // Names match in full, so a prefix, an added space or an added letter finds nothing.
    for (const char* name : {"Syzygy Path", "Hash ", "Hashes", "Has", ""}) EXPECT_FALSE(table.contains(name)) << name;
}

TEST(OptionNames, CompareCaseInsensitivelyWithPrefixFirst) {
    CaseInsensitiveLess less;
    // An ordered container takes two names as the same key when neither sorts before the other, so
    // both directions must be false.
    EXPECT_FALSE(less("Hash", "hASH"));
    EXPECT_FALSE(less("hASH", "Hash"));
    EXPECT_TRUE(less("Has", "hash"));  // a proper prefix comes first
    EXPECT_FALSE(less("hash", "Has"));
    // By plain character codes "B" (66) would come before "a" (97), so this order holds only if
    // case is folded first.
    EXPECT_TRUE(less("alpha", "Beta"));  // letters compare as lower case
    EXPECT_TRUE(less("A", "b"));
    EXPECT_FALSE(less("b", "A"));
}

TEST_F(OptionsFixture, UnknownNameIsReportedAndChangesNothing) {
    // Capturing has to start before the commands, because the complaint is printed while each one
    // is handled.
    testing::internal::CaptureStdout();
    setoption("name Syzygy Path value /tb");
    // The name runs up to the word "value", and its words are joined by single spaces, so this one
    // is reported as "Hash Size". An empty command is reported with an empty name.
    setoption("name   Hash   Size   value 4");
    setoption("");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "No such option: Syzygy Path\nNo such option: Hash Size\nNo such option: \n");
    EXPECT_EQ(table["SyzygyPath"].currentText, "<empty>");
    EXPECT_EQ(table["Hash"].currentText, "16.000000");
    EXPECT_EQ(handlerCalls, 0);
}

// A reader asking for a name the table lacks must not add it: the name would
// then be accepted by "setoption" and listed nowhere.
TEST_F(OptionsFixture, LookingUpAMissingNameAddsNothing) {
    // An absent name still yields a readable option, a button whose number is 0, so a caller needs
    // no check before reading it.
    const EngineOption& missing = table["Syzygy Path"];
    EXPECT_EQ(missing.kind, "button");
    EXPECT_EQ(missing.numeric(), 0);
    EXPECT_FALSE(table.contains("Syzygy Path"));
    EXPECT_EQ(table.size(), 23u);
    testing::internal::CaptureStdout();
    // The command must still be refused after the lookup, which shows that reading the name did
    // not register it.
    setoption("name Syzygy Path value /tb");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No such option: Syzygy Path\n");
}

TEST_F(OptionsFixture, SettingAValueLeavesTheListedDefaultAlone) {
    // The two listings must be equal because the list announces defaults, not current values.
    std::ostringstream before, after;
    table.printOptions(before);
    setoption("name Hash value 64");
    setoption("name Analysis Contempt value Off");
    setoption("name SyzygyPath value /tb");
    setoption("name Ponder value true");
    table.printOptions(after);
    EXPECT_EQ(before.str(), after.str());
    // The leading line break ties the match to the start of a line. The default is listed as 16,
    // although the stored text is "16.000000".
    EXPECT_NE(before.str().find("\noption name Hash type spin default 16 min 1 max 33554432"), std::string::npos);
}

TEST(DecimalNumbers, OnlyPlainDecimalTextCountsAsANumber) {
    // A sign, an exponent and a point at either end are allowed as long as there is a digit: "5."
    // and ".5" pass, "." does not.
    for (const char* text : {"0", "16", "-5", "+5", "16.5", ".5", "5.", "1e3", "2.5E-1"})
        EXPECT_TRUE(isDecimalNumber(text)) << text;
    // The C library's strtod would read "nan", "inf", "0x10" and " 5", so accepting whatever it
    // accepts would be too loose. An exponent needs digits of its own, which "1e" and "1e+" lack.
    for (const char* text : {"", "ten", "12abc", "nan", "inf", "0x10", "-", ".", "1e", "1e+", " 5", "5 ", "1,5", "--5"})
        EXPECT_FALSE(isDecimalNumber(text)) << text;
}
