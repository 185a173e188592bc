// The "uci" answer, written out option by option as a GUI sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_process.h"

using namespace BrenvikTest;

namespace {

// DDMMYY of this build, worked out here independently of the engine's code.
std::string buildVersion() {
    const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char month[4] = {};
    int day = 0, year = 0;
    // __DATE__ has the form "Mmm dd yyyy" with a space in place of a leading zero in the day; %d
    // skips that extra space. %3s writes three letters and the terminating zero, which just fills
    // month.
    std::sscanf(__DATE__, "%3s %d %d", month, &day, &year);
    // The table starts at index 0 and months at 1, hence i + 1 below.
    int number = 0;
    for (int i = 0; i < 12; ++i)
        if (std::strcmp(names[i], month) == 0) number = i + 1;
    char text[40];
    // Each part is padded to two digits, so day 5 in March begins with "0503". The date is that of
    // compiling this test, so the engine must be built on the same day for the identity lines to
    // agree.
    std::snprintf(text, sizeof text, "%02d%02d%02d", day, number, year % 100);
    return text;
}

// Both the order and the exact text count, including the space that ends the first line, where the
// default is empty. Adding an option to the engine or changing a default or a bound means changing
// this list as well.
const std::vector<std::string> OPTION_LINES = {
    "option name Debug Log File type string default ",
    "option name Contempt type spin default 24 min -100 max 100",
    "option name Analysis Contempt type combo default Both var Off var White var Black var Both",
    "option name Threads type spin default 1 min 1 max 512",
    "option name Hash type spin default 16 min 1 max 33554432",
    "option name Clear Hash type button",
    "option name Ponder type check default false",
    "option name MultiPV type spin default 1 min 1 max 500",
    "option name Skill Level type spin default 20 min 0 max 20",
    "option name Move Overhead type spin default 10 min 0 max 5000",
    "option name Slow Mover type spin default 100 min 10 max 1000",
    "option name nodestime type spin default 0 min 0 max 10000",
    "option name UCI_Chess960 type check default false",
    "option name UCI_AnalyseMode type check default false",
    "option name UCI_LimitStrength type check default false",
    "option name UCI_Elo type spin default 1350 min 1350 max 2850",
    "option name UCI_ShowWDL type check default false",
    "option name SyzygyPath type string default <empty>",
    "option name SyzygyProbeDepth type spin default 1 min 1 max 100",
    "option name Syzygy50MoveRule type check default true",
    "option name SyzygyProbeLimit type spin default 7 min 0 max 7",
    "option name Use NNUE type check default true",
    "option name EvalFile type string default di-62za826r1o6d.nnue",
};

// The empty string stands for the blank line between the identity and the options. The closing
// "uciok" is included because readUntil returns the line it stops at.
std::vector<std::string> expectedListing() {
    std::vector<std::string> lines = {"id name Brenvik " + buildVersion(), "id author the Brenvik developers", ""};
    lines.insert(lines.end(), OPTION_LINES.begin(), OPTION_LINES.end());
    lines.push_back("uciok");
    return lines;
}

}  // namespace

TEST(UciListing, AnswerIsIdentityThenEveryOptionInOrderThenUciok) {
    EngineProcess engine;
    // The banner has to be taken first, or it would become the first line of the collected answer.
    ASSERT_TRUE(engine.readLine());  // banner
    engine.send("uci");
    EXPECT_EQ(engine.readUntil("uciok"), expectedListing());
}

TEST(UciListing, SettingOptionsDoesNotChangeTheListing) {
    EngineProcess engine;
    ASSERT_TRUE(engine.readLine());
    engine.send("uci");
    std::vector<std::string> first = engine.readUntil("uciok");
    // These values all differ from the defaults, for example 50 against 24 for Contempt. The
    // second listing must still show 24, since it gives defaults and not current values.
    engine.send("setoption name Contempt value 50");
    engine.send("setoption name Analysis Contempt value off");
    engine.send("setoption name Ponder value true");
    engine.send("setoption name UCI_Elo value 2000");
    engine.send("uci");
    EXPECT_EQ(engine.readUntil("uciok"), first);
    // Comparing with the first answer alone would pass if both were wrong in the same way, so that
    // answer is also held against the written list.
    EXPECT_EQ(first, expectedListing());
}
