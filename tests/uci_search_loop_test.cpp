// How the loop starts, stops and ends searches, seen over the pipes.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(UciSearchLoop, ThreadedCommandsThatChangeTheSearchEndItAndTheLoopKeepsAnswering) {
    // Every one of these searches would run for minutes or forever; the bound
    // only has to tell "answered" from "deaf until the search ends".
    const milliseconds answered(10000);
    const std::string networkFile = std::string(BRENVIK_SOURCE_DIR) + "/data/di-62za826r1o6d.nnue";
    const std::vector<std::string> goCommands = {"go",          "go depth 60", "go wtime 100000000 btime 100000000",
                                                 "go infinite", "go ponder",   "go movetime 1000000"};
    // In this order each one changes something: the network file is a new
    // name, and the switch then turns the network off.
    const std::vector<std::string> waitingCommands = {
        "setoption name Hash value 8",
        "setoption name Threads value 2",
        "setoption name Clear Hash",
        "setoption name SyzygyPath value " + std::string(BRENVIK_SYZYGY_DIR),
        "setoption name EvalFile value " + networkFile,
        "setoption name Use NNUE value false",
        "ucinewgame"};

    for (const std::string& go : goCommands) {
        EngineProcess engine;
        engine.send("position startpos moves e2e4");
        int searches = 0;
        for (const std::string& command : waitingCommands) {
            engine.send(go);
            ++searches;
            ASSERT_TRUE(engine.waitFor("info depth 1 ", answered)) << go << " / " << command;
            engine.send(command);
            engine.send("stop");
            engine.send("isready");
            std::vector<std::string> answer = engine.readUntil("readyok", answered);
            ASSERT_FALSE(answer.empty()) << go << " / " << command << ": no readyok";
            EXPECT_EQ(countStartingWith(answer, "bestmove "), 1) << go << " / " << command;
        }
        engine.send(go);
        ++searches;
        ASSERT_TRUE(engine.waitFor("info depth 1 ", answered)) << go;
        engine.send("quit");
        EXPECT_EQ(engine.waitForExit(answered), 0) << go;
        EXPECT_EQ(countStartingWith(engine.lines(), "bestmove "), searches) << go;
        // The commands were applied, not dropped: the searches after the two
        // network changes report them.
        const auto& all = engine.lines();
        EXPECT_NE(std::find(all.begin(), all.end(), "info string NNUE evaluation using " + networkFile + " enabled"),
                  all.end())
            << go;
        EXPECT_NE(std::find(all.begin(), all.end(), "info string classical evaluation enabled"), all.end()) << go;
    }
}

TEST(UciSearchLoop, GoDuringASearchEndsItAndRunsTheNewOne) {
    EngineProcess engine;
    engine.send("go depth 60");
    ASSERT_TRUE(engine.waitFor("info depth 1 "));
    engine.send("go depth 3");
    std::vector<std::string> first = engine.readUntil("bestmove ", milliseconds(10000));
    ASSERT_FALSE(first.empty()) << "the running search was not ended";
    std::vector<std::string> second = engine.readUntil("bestmove ", milliseconds(10000));
    ASSERT_FALSE(second.empty()) << "the new search gave no bestmove";
    EXPECT_GE(countStartingWith(second, "info depth 3 "), 1);
    EXPECT_EQ(countStartingWith(second, "info depth 4 "), 0);
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0);
    EXPECT_EQ(countStartingWith(engine.lines(), "bestmove "), 2);
}

TEST(UciSearchLoop, ALongPerftEndsOnStopOrOnACommandThatEndsSearches) {
    // Perft 9 of the start position counts 2.4e12 leaves: hours. Cut short,
    // it reports neither the move it was counting nor a total.
    const milliseconds answered(10000);
    for (const char* ending : {"stop", "ucinewgame", "quit"}) {
        EngineProcess engine;
        engine.send("go perft 9");
        engine.send("isready");
        ASSERT_TRUE(engine.waitFor("readyok", answered)) << ending;
        engine.send(ending);
        engine.send("isready");
        if (std::string(ending) != "quit") {
            ASSERT_TRUE(engine.waitFor("readyok", answered)) << ending;
            // The engine is free for the next command.
            engine.send("go perft 2");
            ASSERT_TRUE(engine.waitFor("Nodes searched: 400", answered)) << ending;
            engine.send("quit");
        }
        EXPECT_EQ(engine.waitForExit(answered), 0) << ending;
        EXPECT_EQ(countStartingWith(engine.lines(), "Nodes searched: "), std::string(ending) == "quit" ? 0 : 1)
            << ending;
        EXPECT_EQ(countStartingWith(engine.lines(), "a2a3: "), std::string(ending) == "quit" ? 0 : 1) << ending;
    }
}
