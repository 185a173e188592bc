// Searches of the real engine with the tables: tablebase scores and hits in
// the information lines, and won endgames played out to mate.
#include <gtest/gtest.h>

#include <sstream>

#include "engine_process.h"
#include "search_support.h"
#include "tablebase_test_support.h"

using namespace Brenvik;
using namespace BrenvikTest;

namespace {

// Value of a field ("tbhits", "cp", ...) of an info line, or -1.
long fieldOf(const std::string& line, const std::string& name) {
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        if (word == name && in >> word) return std::stol(word);
    return -1;
}

std::vector<std::string> infoLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind("info depth", 0) == 0 && l.find(" pv ") != std::string::npos) out.push_back(l);
    return out;
}

// The centipawn text of a tablebase win reported at the root: 31753 x 100 / 208.
constexpr long ROOT_WIN_CP = 15265;
// Smallest centipawn text of a tablebase win found anywhere in the search.
constexpr long TB_WIN_CP = 31508 * 100 / 208;

}  // namespace

TEST(TablebaseSearch, RootInTheTablesReportsTheTablebaseScoreAndItsHits) {
    REQUIRE_SYZYGY_TABLES();
    // KQvKR, White to move and winning; 4 pieces.
    EngineProcess engine;
    engine.send("setoption name SyzygyPath value " + syzygyDirectory());
    engine.send("position fen 8/8/8/3k4/8/1r6/8/2Q3K1 w - - 0 1");
    engine.send("go depth 6");
    std::vector<std::string> lines = infoLines(engine.readUntil("bestmove"));
    ASSERT_FALSE(lines.empty());
    // Ranked at the root: one hit per root move, and no bound on the score.
    TestPosition tp("8/8/8/3k4/8/1r6/8/2Q3K1 w - - 0 1");
    const long rootMoves = long(MoveList<Legal>(tp.pos).size());
    int tablebaseScored = 0;
    for (const std::string& l : lines) {
        if (l.find(" mate ") != std::string::npos) continue;
        ++tablebaseScored;
        EXPECT_EQ(fieldOf(l, "cp"), ROOT_WIN_CP) << l;
        EXPECT_EQ(fieldOf(l, "tbhits"), rootMoves) << l;
        EXPECT_EQ(l.find("bound"), std::string::npos) << l;
    }
    EXPECT_GT(tablebaseScored, 0);
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0);
}

TEST(TablebaseSearch, SearchProbesPositionsThatCapturesBringIntoTheTables) {
    REQUIRE_SYZYGY_TABLES();
    // KQPvKP has no table here; after the queen takes the pawn the rest is in KQPvK.
    EngineProcess engine;
    engine.send("setoption name SyzygyPath value " + syzygyDirectory());
    engine.send("position fen 8/8/k7/8/1p6/8/1PQ5/1K6 w - - 0 1");
    engine.send("go depth 12");
    std::vector<std::string> lines = infoLines(engine.readUntil("bestmove"));
    ASSERT_GE(lines.size(), 6u);
    long previous = 0;
    for (const std::string& l : lines) {
        long hits = fieldOf(l, "tbhits");
        EXPECT_GE(hits, previous) << l;
        previous = hits;
    }
    EXPECT_GT(previous, 0) << lines.back();
    const std::string& last = lines.back();
    const bool mate = last.find(" mate ") != std::string::npos && fieldOf(last, "mate") > 0;
    EXPECT_TRUE(mate || fieldOf(last, "cp") >= TB_WIN_CP) << last;

    // Without tables the same search finds no hit.
    engine.send("setoption name SyzygyPath value <empty>");
    engine.send("go depth 8");
    lines = infoLines(engine.readUntil("bestmove"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(fieldOf(lines.back(), "tbhits"), 0) << lines.back();
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0);
}

TEST(TablebaseSearch, WonEndgamesArePlayedOutToMateAgainstItself) {
    REQUIRE_SYZYGY_TABLES();
    SearchTesting::initEngine();
    const struct {
        const char* name;
        const char* fen;
    } games[] = {
        {"KQvK", "8/8/8/3k4/8/8/8/1Q4K1 w - - 0 1"},
        {"KRvK", "8/8/8/3k4/8/8/8/R5K1 w - - 0 1"},
        {"KBNvK", "8/8/8/3k4/8/8/8/1BN3K1 w - - 0 1"},
    };
    // No capture or pawn move happens in these endings, so the fifty-move
    // rule ends every game within 100 plies.
    constexpr int MAX_PLIES = 101;
    EngineProcess engine;
    engine.send("setoption name SyzygyPath value " + syzygyDirectory());
    for (const auto& g : games) {
        SearchTesting::Game game(g.fen);
        std::string moves;
        bool mated = false;
        for (int ply = 0; ply < MAX_PLIES && !mated; ++ply) {
            engine.send("position fen " + std::string(g.fen) + (moves.empty() ? "" : " moves" + moves));
            engine.send("go movetime 10");
            std::optional<std::string> best = engine.waitFor("bestmove");
            ASSERT_TRUE(best) << g.name << " after" << moves;
            std::istringstream in(*best);
            std::string word, move;
            in >> word >> move;
            ASSERT_TRUE(game.play(move)) << g.name << ": illegal " << move << " after" << moves;
            moves += " " + move;
            mated = game.pos.checkers() && MoveList<Legal>(game.pos).size() == 0;
            // A mate on the hundredth ply still counts; anything later is a draw.
            ASSERT_TRUE(mated || game.pos.halfmoveClock() < 100) << g.name << " drawn by the fifty-move rule:" << moves;
            ASSERT_TRUE(mated || MoveList<Legal>(game.pos).size() > 0) << g.name << " stalemate:" << moves;
            ASSERT_GE(game.pos.countOnBoard(), 3) << g.name << " gave its material away:" << moves;
        }
        EXPECT_TRUE(mated) << g.name << ":" << moves;
    }
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0);
}

TEST(TablebaseSearch, NewTablePathDuringASearchWaitsForItsBestMove) {
    REQUIRE_SYZYGY_TABLES();
    const struct { const char* go; } cases[] = {{"go movetime 300"}, {"go infinite"}};
    for (const auto& c : cases) {
        EngineProcess engine;
        engine.send("setoption name SyzygyPath value " + syzygyDirectory());
        ASSERT_TRUE(engine.waitFor("info string Found "));
        engine.send("position fen 8/8/k7/8/1p6/8/1PQ5/1K6 w - - 0 1");
        engine.send(c.go);
        ASSERT_TRUE(engine.waitFor("info depth"));
        // The registry the search reads is rebuilt only once the search is over.
        engine.send("setoption name SyzygyPath value <empty>");
        engine.send("setoption name SyzygyPath value " + syzygyDirectory());
        engine.send("isready");
        std::vector<std::string> lines = engine.readUntil("readyok");
        ASSERT_FALSE(lines.empty()) << c.go;
        size_t bestmove = lines.size(), found = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("bestmove", 0) == 0 && bestmove == lines.size()) bestmove = i;
            if (lines[i].rfind("info string Found ", 0) == 0 && found == lines.size()) found = i;
        }
        ASSERT_LT(bestmove, lines.size()) << c.go;
        ASSERT_LT(found, lines.size()) << c.go;
        EXPECT_LT(bestmove, found) << c.go;
        engine.send("quit");
        EXPECT_EQ(engine.waitForExit(), 0) << c.go;
    }
}

TEST(TablebaseThreadedSearch, SeveralThreadsProbingTheTablesTogetherFindTheWin) {
    REQUIRE_SYZYGY_TABLES();
    EngineProcess engine;
    engine.send("setoption name Threads value 4");
    engine.send("setoption name SyzygyPath value " + syzygyDirectory());
    engine.send("position fen 8/8/k7/8/1p6/8/1PQ5/1K6 w - - 0 1");
    engine.send("go depth 12");
    std::vector<std::string> lines = infoLines(engine.readUntil("bestmove"));
    ASSERT_FALSE(lines.empty());
    const std::string& last = lines.back();
    EXPECT_GT(fieldOf(last, "tbhits"), 0) << last;
    const bool mate = last.find(" mate ") != std::string::npos && fieldOf(last, "mate") > 0;
    EXPECT_TRUE(mate || fieldOf(last, "cp") >= TB_WIN_CP) << last;
    engine.send("quit");
    EXPECT_EQ(engine.waitForExit(), 0);
    EXPECT_EQ(engine.errorText().find("ThreadSanitizer"), std::string::npos) << engine.errorText();
}
