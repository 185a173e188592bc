// How the loop starts, stops and ends searches, seen over the pipes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine_process.h"

using namespace BrenvikTest;

namespace {

std::string bestMoveOf(const std::string& line) {
    // "bestmove e2e4" or "bestmove e2e4 ponder e7e5"
    size_t start = line.find(' ') + 1, end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

int countStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace

TEST(UciSearchLoop, CommandLineGoSearchesOnceAndExits) {
    EngineRun run = runEngine({"go", "depth", "5"}, {"uci"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(countStartingWith(run.lines, "bestmove "), 1);
    EXPECT_EQ(countStartingWith(run.lines, "id name"), 0);        // standard input is never read
    EXPECT_GE(countStartingWith(run.lines, "info depth 5 "), 1);  // it reached the depth asked for
    EXPECT_EQ(countStartingWith(run.lines, "info depth 6 "), 0);  // and went no further
}

TEST(UciSearchLoop, CommandLineSearchThatOnlyStopCouldEndStillEnds) {
    // No further input is read, so nothing could ever stop these searches.
    for (const char* limit : {"infinite", "ponder"}) {
        EngineRun run = runEngine({"go", limit}, {}, std::chrono::milliseconds(20000));
        EXPECT_EQ(run.status, 0) << limit;
        EXPECT_EQ(countStartingWith(run.lines, "bestmove "), 1) << limit;
    }
}

TEST(UciSearchLoop, StopEndsAnInfiniteSearchWithABestMove) {
    EngineProcess engine;
    engine.send("position startpos moves e2e4");
    engine.send("go infinite");
    ASSERT_TRUE(engine.waitFor("info depth 2 "));
    engine.send("stop");
    auto best = engine.waitFor("bestmove ");
    ASSERT_TRUE(best);
    EXPECT_EQ(bestMoveOf(*best).size(), 4u) << *best;
    engine.send("isready");
    EXPECT_TRUE(engine.waitFor("readyok"));
}

TEST(UciSearchLoop, QuitOrEndOfInputDuringASearchStillAnswersBestMove) {
    for (bool closeInput : {false, true}) {
        EngineProcess engine;
        engine.send("go infinite");
        ASSERT_TRUE(engine.waitFor("info depth 1 "));
        if (closeInput)
            engine.closeInput();
        else
            engine.send("quit");
        EXPECT_EQ(engine.waitForExit(), 0) << closeInput;
        EXPECT_EQ(countStartingWith(engine.lines(), "bestmove "), 1) << closeInput;
    }
}

TEST(UciSearchLoop, SearchmovesRestrictsTheRootMoves) {
    EngineProcess engine;
    engine.send("position startpos");
    engine.send("go depth 4 searchmoves e2e4 d2d4");
    auto both = engine.waitFor("bestmove ");
    ASSERT_TRUE(both);
    EXPECT_TRUE(std::set<std::string>({"e2e4", "d2d4"}).count(bestMoveOf(*both))) << *both;

    engine.send("go depth 4 searchmoves a2a3");
    auto single = engine.waitFor("bestmove ");
    ASSERT_TRUE(single);
    EXPECT_EQ(bestMoveOf(*single), "a2a3");

    // searchmoves takes the rest of the line: "depth 2" are moves that match
    // nothing, so this search has no depth limit and ends only with "stop".
    engine.send("go searchmoves g1f3 depth 2");
    ASSERT_TRUE(engine.waitFor("info depth 4 "));
    engine.send("stop");
    auto unlimited = engine.waitFor("bestmove ");
    ASSERT_TRUE(unlimited);
    EXPECT_EQ(bestMoveOf(*unlimited), "g1f3");
}

TEST(UciSearchLoop, BenchGivesTheSameNodeCountEveryRun) {
    auto nodesOf = [](const EngineRun& run) {
        size_t at = run.errors.find("Nodes searched  : ");
        return at == std::string::npos ? std::string("(none)")
                                       : run.errors.substr(at + 18, run.errors.find('\n', at) - at - 18);
    };
    EngineRun first = runEngine({"bench", "16", "1", "3"});
    EngineRun second = runEngine({"bench", "16", "1", "3"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(nodesOf(first), nodesOf(second));
    EXPECT_NE(nodesOf(first), "0");
    // One search per position, 47 in all.
    EXPECT_EQ(countStartingWith(first.lines, "bestmove "), 47);
}

TEST(UciSearchLoop, ChangingTheThreadCountKeepsTheLoopPositionUsable) {
    // The search threads are replaced; nothing the loop keeps may point at the old ones.
    EngineProcess engine;
    engine.send("position startpos moves e2e4 e7e5 g1f3");
    engine.send("setoption name Threads value 3");
    engine.send("eval");
    engine.send("d");
    ASSERT_TRUE(engine.waitFor("Checkers:"));
    engine.send("setoption name Threads value 1");
    engine.send("position fen 8/8/8/4k3/8/8/4P3/4K3 w - - 0 1 moves e2e4");
    engine.send("go depth 3");
    EXPECT_TRUE(engine.waitFor("bestmove "));
    engine.send("eval");
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0);
    EXPECT_EQ(engine.errorText(), "");
}
