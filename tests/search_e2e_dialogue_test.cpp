// Searches driven over pipes the way a GUI drives them: every "go" gets
// exactly one "bestmove", and it comes after every "info" line of its search.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine_process.h"
#include "uci_dialogue.h"

using namespace BrenvikTest;
using std::chrono::milliseconds;

namespace {

// What a GUI sees of one search: the lines up to its "bestmove".
struct SearchOutput {
    std::vector<std::string> lines;
    std::string bestmove;  // the move text, empty when none arrived

    bool anyLineContains(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

SearchOutput readSearch(EngineProcess& engine, milliseconds timeout = DEFAULT_TIMEOUT) {
    SearchOutput out;
    out.lines = engine.readUntil("bestmove", timeout);
    if (!out.lines.empty() && startsWith(out.lines.back(), "bestmove ")) {
        const std::string& last = out.lines.back();
        out.bestmove = last.substr(9, last.find(' ', 9) - 9);
    }
    return out;
}

void expectCleanErrors(const EngineProcess& engine, const std::string& what) {
    for (const char* report : {"ThreadSanitizer", "AddressSanitizer", "runtime error", "LeakSanitizer"})
        EXPECT_EQ(engine.errorText().find(report), std::string::npos) << what << ":\n" << engine.errorText();
}

bool isMoveText(const std::string& m) {
    return (m.size() == 4 || m.size() == 5) && m[0] >= 'a' && m[0] <= 'h' && m[1] >= '1' && m[1] <= '8' &&
           m[2] >= 'a' && m[2] <= 'h' && m[3] >= '1' && m[3] <= '8';
}

// One "go" after some set-up lines, and what its output must show.
struct GoCase {
    const char* name;
    std::vector<std::string> setup;
    std::string go;
    std::vector<std::string> infoMustContain;
    std::vector<std::string> bestOneOf;  // empty: any move
};

void runGoCase(const GoCase& c) {
    EngineProcess engine;
    ASSERT_TRUE(engine.readLine()) << c.name;  // banner
    for (const std::string& line : c.setup) engine.send(line);
    engine.send(c.go);
    const SearchOutput out = readSearch(engine);
    ASSERT_FALSE(out.bestmove.empty()) << c.name;
    if (c.bestOneOf.empty())
        EXPECT_TRUE(isMoveText(out.bestmove)) << c.name << ": " << out.bestmove;
    else
        EXPECT_NE(std::find(c.bestOneOf.begin(), c.bestOneOf.end(), out.bestmove), c.bestOneOf.end())
            << c.name << ": " << out.bestmove;
    for (const std::string& text : c.infoMustContain)
        EXPECT_TRUE(out.anyLineContains(text)) << c.name << ": no line with '" << text << "'";
    for (const std::string& line : out.lines) {
        if (isSearchInfo(line) && line.find(" currmove ") == std::string::npos && !startsWith(line, "info depth 0 ")) {
            EXPECT_NE(line.find(" pv "), std::string::npos) << c.name << ": " << line;
        }
    }
    expectSearchOver(engine, c.name);
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0) << c.name;
    expectCleanErrors(engine, c.name);
}

}  // namespace

TEST(SearchThreadedDialogue, EachKindOfLimitEndsWithOneBestmoveAfterAllItsInfoLines) {
    const GoCase cases[] = {
        {"depth", {"position startpos"}, "go depth 5", {"info depth 5 seldepth "}, {}},
        {"nodes", {"position startpos moves e2e4"}, "go nodes 20000", {" pv "}, {}},
        {"movetime", {"position startpos"}, "go movetime 200", {" pv "}, {}},
        {"clock", {"position startpos moves d2d4 d7d5"}, "go wtime 3000 btime 3000 winc 100 binc 100", {" pv "}, {}},
        {"moves to go", {"position startpos"}, "go wtime 1000 btime 1000 movestogo 3", {" pv "}, {}},
        {"mate", {"position fen k7/8/2K5/8/8/8/8/1R6 w - - 0 1"}, "go mate 2", {" score mate 2 "}, {"c6c7"}},
    };
    for (const GoCase& c : cases) runGoCase(c);
}

// "go movetime T" is answered within T as the GUI counts it, "Move
// Overhead" kept back for the way out, and not before T less that reserve.
// The reserve here is larger than the default so that a loaded machine
// does not make the reply late.
TEST(SearchThreadedDialogue, AMovetimeSearchAnswersWithinItsTimeKeepingTheMoveOverheadBack) {
    constexpr int k = INSTRUMENTED_SLOWDOWN;
    const struct { int moveTime, overhead; } cases[] = {{300 * k, 100 * k}, {600 * k, 250 * k}};
    for (const auto& c : cases) {
        EngineProcess engine;
        engine.send("setoption name Move Overhead value " + std::to_string(c.overhead));
        engine.send("position startpos moves e2e4");
        engine.send("isready");
        ASSERT_TRUE(engine.waitFor("readyok"));
        const auto sent = std::chrono::steady_clock::now();
        engine.send("go movetime " + std::to_string(c.moveTime));
        ASSERT_TRUE(engine.waitFor("bestmove"));
        const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - sent).count();
        EXPECT_LT(took, c.moveTime) << "movetime " << c.moveTime << ", overhead " << c.overhead;
        // Both clocks count whole milliseconds: 2 of slack.
        EXPECT_GE(took, c.moveTime - c.overhead - 2) << "movetime " << c.moveTime << ", overhead " << c.overhead;
        engine.send("quit");
        EXPECT_EQ(engine.waitForExit(), 0);
    }
}

TEST(SearchThreadedDialogue, RootRestrictionsAndSettingsShowInTheSearchOutput) {
    const GoCase cases[] = {
        // Two lines, so that both moves show whichever the evaluation prefers;
        // without the restriction the centre pawns' moves would fill them.
        {"searchmoves",
         {"setoption name MultiPV value 2", "position startpos"},
         "go depth 6 searchmoves a2a3 h2h4",
         {"info depth 6 seldepth", " multipv 2 ", " pv a2a3", " pv h2h4"},
         {"a2a3", "h2h4"}},
        {"checkmated root",
         {"position fen R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1"},
         "go depth 3",
         {"info depth 0 score mate 0"},
         {"(none)"}},
        {"stalemated root",
         {"position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"},
         "go depth 3",
         {"info depth 0 score cp 0"},
         {"(none)"}},
        {"multipv",
         {"setoption name MultiPV value 3", "position startpos"},
         "go depth 5",
         {"info depth 5 seldepth", " multipv 3 "},
         {}},
        {"win draw loss",
         {"setoption name UCI_ShowWDL value true", "position startpos"},
         "go depth 3",
         {"info depth 3 seldepth", " wdl "},
         {}},
        {"threads and hash",
         {"setoption name Threads value 3", "setoption name Hash value 8", "position startpos moves e2e4"},
         "go depth 7",
         {"info depth 7 "},
         {}},
    };
    for (const GoCase& c : cases) runGoCase(c);
}

TEST(SearchThreadedDialogue, InfiniteAnalysisWaitsForStop) {
    EngineProcess engine;
    engine.send("position startpos moves e2e4");
    engine.send("go infinite");
    ASSERT_TRUE(engine.waitFor("info depth 3 "));
    for (const std::string& line : engine.drain(milliseconds(400)))
        ASSERT_FALSE(startsWith(line, "bestmove")) << "an infinite search ended by itself";
    engine.send("stop");
    EXPECT_TRUE(isMoveText(readSearch(engine).bestmove));
    expectSearchOver(engine, "infinite");
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0);
    expectCleanErrors(engine, "infinite");
}

TEST(SearchThreadedDialogue, PonderingKeepsTheAnswerUntilPonderhitThenFollowsTheClock) {
    EngineProcess engine;
    engine.send("setoption name Ponder value true");
    engine.send("position startpos moves e2e4 e7e5");
    // So little time that any search not pondering would have stopped at once.
    engine.send("go ponder wtime 300 btime 300");
    ASSERT_TRUE(engine.waitFor("info depth 2 "));
    for (const std::string& line : engine.drain(milliseconds(500)))
        ASSERT_FALSE(startsWith(line, "bestmove")) << "the time rules stopped a ponder search";
    engine.send("ponderhit");
    EXPECT_TRUE(isMoveText(readSearch(engine, milliseconds(10000)).bestmove));
    engine.send("stop");  // late, as a GUI may send it: nothing more may come
    expectSearchOver(engine, "ponderhit");

    // A ponder miss: the GUI stops the ponder search and gets its answer.
    engine.send("go ponder wtime 60000 btime 60000");
    ASSERT_TRUE(engine.waitFor("info depth 2 "));
    engine.send("stop");
    EXPECT_TRUE(isMoveText(readSearch(engine).bestmove));
    expectSearchOver(engine, "ponder miss");
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0);
    expectCleanErrors(engine, "ponder");
}

TEST(SearchThreadedDialogue, QuitOrEndOfInputDuringASearchStillAnswersAndExits) {
    for (bool closeInput : {false, true}) {
        EngineProcess engine;
        engine.send("setoption name Threads value 2");
        engine.send("go infinite");
        ASSERT_TRUE(engine.waitFor("info depth 2 "));
        if (closeInput)
            engine.closeInput();
        else
            engine.send("quit");
        EXPECT_EQ(engine.waitForExit(), 0) << closeInput;
        const std::vector<std::string>& lines = engine.lines();
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return startsWith(l, "bestmove"); }),
            1)
            << closeInput;
        expectCleanErrors(engine, closeInput ? "end of input" : "quit");
    }
}

TEST(SearchThreadedDialogue, SearchesFollowEachOtherWithAndWithoutNewPositionsAndAfterAStrayStop) {
    EngineProcess engine;
    engine.send("stop");  // nothing runs: the next search must not stop at once
    engine.send("position startpos moves g1f3");
    engine.send("go depth 4");
    SearchOutput first = readSearch(engine);
    EXPECT_TRUE(first.anyLineContains("info depth 4 "));
    // Another "go" without "position" searches the same position again.
    engine.send("go depth 4");
    SearchOutput second = readSearch(engine);
    EXPECT_TRUE(second.anyLineContains("info depth 4 "));
    // The table kept from the first search may change the choice, but both
    // answers are Black's moves: the position after 1. Nf3 was searched twice.
    for (const std::string& move : {first.bestmove, second.bestmove}) {
        ASSERT_TRUE(isMoveText(move)) << move;
        EXPECT_TRUE(move[1] == '7' || move[1] == '8') << move;
    }
    engine.send("ucinewgame");
    engine.send("setoption name Threads value 2");
    engine.send("setoption name Hash value 4");
    engine.send("position startpos");
    engine.send("go depth 5");
    EXPECT_TRUE(isMoveText(readSearch(engine).bestmove));
    expectSearchOver(engine, "sequence");
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0);
    expectCleanErrors(engine, "sequence");
}

TEST(SearchThreadedDialogue, PerftRunsOnTheSearchThreadAndPrintsNoBestmove) {
    EngineProcess engine;
    engine.send("position startpos moves e2e4");
    engine.send("go perft 3");
    const std::vector<std::string> lines = engine.readUntil("Nodes searched: ");
    ASSERT_FALSE(lines.empty());
    // After 1. e4 black has 20 moves; depth 3 from there is 13160 leaves.
    EXPECT_EQ(lines.back(), "Nodes searched: 13160");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find(": ") == 4; }), 20);
    expectSearchOver(engine, "perft");
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0);
}

TEST(SearchThreadedDialogue, NodesAsTimeCountsNodesWhereMillisecondsWouldBe) {
    EngineProcess engine;
    engine.send("setoption name nodestime value 50");
    engine.send("position startpos moves e2e4");
    // 2000 ms at 50 nodes per millisecond: a budget of 100000 nodes for the game.
    engine.send("go wtime 2000 btime 2000");
    const SearchOutput out = readSearch(engine);
    ASSERT_TRUE(isMoveText(out.bestmove));
    int checked = 0;
    for (const std::string& line : out.lines) {
        if (!isSearchInfo(line) || line.find(" pv ") == std::string::npos) continue;
        const uint64_t nodes = std::stoull(line.substr(line.find(" nodes ") + 7));
        const uint64_t time = std::stoull(line.substr(line.find(" time ") + 6));
        // One thread, so nothing is searched while the line is written.
        EXPECT_EQ(time, nodes + 1) << line;
        // Never beyond the hard limit of 0.8 x 100000 nodes, give or take one check interval.
        EXPECT_LT(nodes, 80000u + 1024u) << line;
        ++checked;
    }
    EXPECT_GT(checked, 0);
    expectSearchOver(engine, "nodes as time");
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0);
}

TEST(SearchThreadedDialogue, ThreadsOrHashChangedDuringASearchWaitForItsBestmove) {
    struct Case {
        const char* go;
        const char* change;
    } cases[] = {
        {"go movetime 300", "setoption name Threads value 2"},
        {"go movetime 300", "setoption name Hash value 2"},
        // An infinite search cannot end by itself: the change ends it instead of hanging.
        {"go infinite", "setoption name Hash value 2"},
        {"go ponder wtime 10000 btime 10000", "setoption name Threads value 3"},
    };
    for (const Case& c : cases) {
        EngineProcess engine;
        engine.send("position startpos moves d2d4");
        engine.send(c.go);
        ASSERT_TRUE(engine.waitFor("info depth 1 ")) << c.go;
        engine.send(c.change);
        engine.send("isready");
        const std::vector<std::string> lines = engine.readUntil("readyok");
        ASSERT_FALSE(lines.empty()) << c.go;
        const auto best = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return startsWith(l, "bestmove "); });
        EXPECT_NE(best, lines.end()) << c.go << ": readyok came before the search ended";
        engine.send("go depth 3");
        EXPECT_TRUE(isMoveText(readSearch(engine).bestmove)) << c.go;
        engine.send("quit");
        EXPECT_EQ(engine.waitForExit(), 0) << c.go;
        expectCleanErrors(engine, c.go);
    }
}

TEST(SearchThreadedDialogue, MalformedGoCommandsStillGetExactlyOneBestmove) {
    const char* const lines[] = {
        "go depth",  // the number is missing: no limit at all
        "go depth x",
        "go depth -5",
        "go nodes -5",
        "go movetime -100",
        "go wtime -5 btime -5",
        "go wtime 100 btime 100 movestogo -1",
        "go mate -3 depth 3",
        "go searchmoves",
        "go searchmoves zzzz a1a1",  // nothing legal to search
        "go infinite depth 2",
        "go perft",
        "go banana 7 depth 2",
    };
    EngineProcess engine;
    engine.send("position startpos moves e2e4 c7c5");
    for (const char* line : lines) {
        engine.send(line);
        // Searches without a usable limit run until "stop"; a late "stop" is harmless.
        SearchOutput out = readSearch(engine, milliseconds(150));
        engine.send("stop");
        if (out.bestmove.empty()) out = readSearch(engine);
        ASSERT_FALSE(out.bestmove.empty()) << line;
        EXPECT_TRUE(isMoveText(out.bestmove) || out.bestmove == "(none)") << line << ": " << out.bestmove;
        expectSearchOver(engine, line);
    }
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0);
    expectCleanErrors(engine, "malformed go");
}
