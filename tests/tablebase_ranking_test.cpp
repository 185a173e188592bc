// Ranking of the root moves by the tables before a search, and the probe
// limits it leaves for the search.
#include <gtest/gtest.h>

#include "frontend/settings.h"
#include "search/thread.h"
#include "search_support.h"
#include "tablebase_test_support.h"
#include "tablebases/probe.h"
#include "tablebases/root_ranking.h"

using namespace Brenvik;
using namespace BrenvikTest;
using Brenvik::SearchTesting::Game;

namespace {

// Score the tests expect for a root move counted as a full tablebase win. A full loss is checked
// as its negative.
constexpr Value TB_WIN = 31753;

// Options the ranking reads, restored after each test.
class TablebaseRanking : public testing::Test {
protected:
    // Every test goes through the same engine accessor, so an option assigned in one test would
    // still hold in the next without these three assignments.
    void SetUp() override {
        SearchTesting::initEngine();
        SearchTesting::engine().options.assign("Syzygy50MoveRule", "true");
        SearchTesting::engine().options.assign("SyzygyProbeLimit", "7");
        SearchTesting::engine().options.assign("SyzygyProbeDepth", "1");
    }
    // Puts back the fixed values from SetUp, not whatever the options held before the test began.
    void TearDown() override { SetUp(); }
};

// Builds the list that rankRoot works on: one candidate for each legal move, in generator order.
// The order means nothing until rankRoot has sorted it, so list[0] is the best move only after
// that call.
RootCandidates rootMoves(Position& pos) {
    RootCandidates list;
    for (const ScoredMove& m : MoveList<Legal>(pos)) list.emplace_back(m.move);
    return list;
}

// Finds a candidate by its move text, since sorting changes the indices. The result refers into
// the list and is valid only while the list lives unchanged; the list must not be empty.
const RootCandidate& candidateFor(const RootCandidates& list, const std::string& move) {
    for (const RootCandidate& c : list)
        if (moveToText(c.pv[0], false) == move) return c;
    // A fatal assertion cannot be used in a function that returns a value, so the miss is recorded
    // and the first candidate only lets the test run on.
    ADD_FAILURE() << "no candidate " << move;
    return list.front();
}

// White mates at once with Ra8; every other winning move needs at least three
// more plies before the next capture or pawn move can even be a mate.
const std::string MATE_IN_ONE = "7k/8/6K1/8/8/8/8/R7 w - - ";

}  // namespace

TEST_F(TablebaseRanking, WinThatTheFiftyMoveCounterWouldSpoilRanksBelowTheSafeOnes) {
    REQUIRE_SYZYGY_TABLES();
    TablesAt tables(syzygyDirectory(), SearchTesting::engine().tablebases);
    struct Case {
        int clock;
        // With clock 98 the mate ends on ply 99 and keeps rank 1000. With clock 99 it ends on ply
        // 100 and drops to 1000 - (1 + 99) = 900.
        int mateRank;
    } cases[] = {{0, 1000}, {98, 1000}, {99, 900}};  // 1 + clock plies: 99 is safe, 100 is not
    for (const Case& c : cases) {
        Game game(MATE_IN_ONE + std::to_string(c.clock) + " 80");
        RootCandidates list = rootMoves(game.pos);
        // Fills in rank and score of each candidate, sorts the list and sets the pool's probe
        // limits, all of which are checked below.
        SearchTesting::engine().pool.rankRoot(game.pos, list,
                                              Settings::tablebaseRules(SearchTesting::engine().options));
        // The ranks below mean something only if the tables answered for the root, so the test
        // stops here otherwise.
        ASSERT_TRUE(SearchTesting::engine().pool.tablebases.rootInTables);
        EXPECT_EQ(candidateFor(list, "a1a8").tablebaseRank, c.mateRank) << c.clock;
        // Rank 900 still scores as a full win; the smaller scores begin at 899.
        EXPECT_EQ(candidateFor(list, "a1a8").tablebaseScore, TB_WIN) << c.clock;
        // Near the limit only the mate is still safe, and it comes first.
        if (c.clock >= 98) {
            EXPECT_EQ(moveToText(list[0].pv[0], false), "a1a8") << c.clock;
        }
        for (size_t i = 1; i < list.size(); ++i) {
            EXPECT_LE(list[i].tablebaseRank, list[i - 1].tablebaseRank) << "sorted by rank";
            if (c.clock >= 98 && list[i].tablebaseRank > 0) {
                // dtz >= 3: 1000 - (dtz + clock) <= 899, a small edge instead of a win.
                EXPECT_LE(list[i].tablebaseRank, 899) << moveToText(list[i].pv[0], false);
                // With dtz 3 and clock 98 the rank is 1000 - 101 = 899, and the score is 99 * 208
                // / 200 = 102 in integer arithmetic. From rank 803 down the factor stays at 3, so
                // a positive rank never scores as zero.
                EXPECT_EQ(list[i].tablebaseScore, std::max(3, list[i].tablebaseRank - 800) * 208 / 200);
            }
        }
        // Exact distances at the root: the search itself does not probe.
        EXPECT_EQ(SearchTesting::engine().pool.tablebases.probeLimit, 0);
    }
}

// Compares one position reached in two ways. With a repetition behind it, a win loses rank for its
// distance plus the clock even far from the limit; without one it keeps the full 1000.
TEST_F(TablebaseRanking, RepetitionSinceTheLastZeroingMoveCountsTheClockForEveryWin) {
    REQUIRE_SYZYGY_TABLES();
    TablesAt tables(syzygyDirectory(), SearchTesting::engine().tablebases);
    // Rook and king step out and back, so the first position occurs again after four plies. That
    // takes the clock from 0 to 4 and the move number from 80 to 82.
    Game repeated(MATE_IN_ONE + "0 80", {"a1b1", "h8g8", "b1a1", "g8h8"});
    Game fresh(MATE_IN_ONE + "4 82");
    // A FEN carries no history, so equal text proves that the repetition is the only difference
    // between the two games.
    ASSERT_EQ(repeated.pos.toFen(), fresh.pos.toFen());

    RootCandidates afterRepetition = rootMoves(repeated.pos);
    SearchTesting::engine().pool.rankRoot(repeated.pos, afterRepetition,
                                          Settings::tablebaseRules(SearchTesting::engine().options));
    // One ply to mate plus a clock of 4 gives 995. Without the repetition 1 + 4 is well within 99,
    // and the rank would be 1000.
    EXPECT_EQ(candidateFor(afterRepetition, "a1a8").tablebaseRank, 1000 - (1 + 4));

    RootCandidates withoutRepetition = rootMoves(fresh.pos);
    SearchTesting::engine().pool.rankRoot(fresh.pos, withoutRepetition,
                                          Settings::tablebaseRules(SearchTesting::engine().options));
    EXPECT_EQ(candidateFor(withoutRepetition, "a1a8").tablebaseRank, 1000);
}

TEST_F(TablebaseRanking, WithoutTheFiftyMoveRuleEveryWinScoresAsAWin) {
    REQUIRE_SYZYGY_TABLES();
    TablesAt tables(syzygyDirectory(), SearchTesting::engine().tablebases);
    // Must come before tablebaseRules is called below, because the rules handed to rankRoot are
    // taken from the options at that point.
    SearchTesting::engine().options.assign("Syzygy50MoveRule", "false");
    Game game(MATE_IN_ONE + "99 80");
    RootCandidates list = rootMoves(game.pos);
    SearchTesting::engine().pool.rankRoot(game.pos, list, Settings::tablebaseRules(SearchTesting::engine().options));
    ASSERT_TRUE(SearchTesting::engine().pool.tablebases.rootInTables);
    EXPECT_FALSE(SearchTesting::engine().pool.tablebases.useRule50);
    int wins = 0;
    for (const RootCandidate& c : list) {
        // Candidates of rank 0 are neither wins nor losses and are passed over.
        if (c.tablebaseRank > 0) {
            ++wins;
            EXPECT_EQ(c.tablebaseScore, TB_WIN) << moveToText(c.pv[0], false) << " rank " << c.tablebaseRank;
        }
        if (c.tablebaseRank < 0) {
            EXPECT_EQ(c.tablebaseScore, -TB_WIN);
        }
    }
    // More than one win is needed, or the loop could have checked the mate alone, which scores as
    // a full win even with the rule on.
    EXPECT_GT(wins, 1);
    // Only the score ignores the rule. The rank still counts the clock, 1000 - (1 + 99) = 900, so
    // quicker wins stay ahead in the order.
    EXPECT_EQ(candidateFor(list, "a1a8").tablebaseRank, 900);
}

TEST_F(TablebaseRanking, MissingDistanceTablesFallBackToResultsWithTheirOwnRanksAndScores) {
    REQUIRE_SYZYGY_TABLES();
    // A cursed win of the listed positions: every table a capture can reach, WDL only.
    ProbeCase cursed{};
    for (const ProbeCase& c : loadProbeCases())
        if (c.table == "KBBvKN" && c.wdl == 1) {
            cursed = c;
            break;
        }
    // If no listed position matched, cursed is still empty and there is nothing to test.
    ASSERT_FALSE(cursed.fen.empty());
    TemporaryDirectory dir;
    for (const char* name : {"KBBvKN", "KBBvK", "KBvKN", "KBvK", "KNvK"})
        copyTable(std::string(name) + ".rtbw", dir.path());
    TablesAt tables(dir.path(), SearchTesting::engine().tablebases);

    struct Case {
        const char* rule;
        // Score of the best move under each setting: with the rule a cursed win is worth barely
        // more than a draw, without it a full win.
        Value topScore;
    } cases[] = {{"true", 2}, {"false", TB_WIN}};
    for (const Case& c : cases) {
        SearchTesting::engine().options.assign("Syzygy50MoveRule", c.rule);
        Game game(cursed.fen);
        RootCandidates list = rootMoves(game.pos);
        SearchTesting::engine().pool.rankRoot(game.pos, list,
                                              Settings::tablebaseRules(SearchTesting::engine().options));
        ASSERT_TRUE(SearchTesting::engine().pool.tablebases.rootInTables) << c.rule;
        // The rank comes from the table result alone and is the same under both settings; only the
        // score follows the rule.
        EXPECT_EQ(list[0].tablebaseRank, 899) << c.rule;
        EXPECT_EQ(list[0].tablebaseScore, c.topScore) << c.rule;
        // Ranked by result only: the search keeps probing, within the tables there are.
        EXPECT_EQ(SearchTesting::engine().pool.tablebases.probeLimit, 5) << c.rule;
        // The option asks for depth 1 and 7 pieces, but the largest table here has 5. The limit
        // comes down to 5 and the depth to 0.
        EXPECT_EQ(SearchTesting::engine().pool.tablebases.probeDepth, 0) << c.rule;
    }
}

// Counterpart of the cursed win above: the same five WDL files, but the best the side to move can
// get is a loss that the fifty-move rule saves.
TEST_F(TablebaseRanking, ResultRankedRootThatIsNotWonTurnsProbingOff) {
    REQUIRE_SYZYGY_TABLES();
    ProbeCase blessed{};
    for (const ProbeCase& c : loadProbeCases())
        if (c.table == "KBBvKN" && c.wdl == -1) {
            blessed = c;
            break;
        }
    ASSERT_FALSE(blessed.fen.empty());
    TemporaryDirectory dir;
    for (const char* name : {"KBBvKN", "KBBvK", "KBvKN", "KBvK", "KNvK"})
        copyTable(std::string(name) + ".rtbw", dir.path());
    TablesAt tables(dir.path(), SearchTesting::engine().tablebases);
    Game game(blessed.fen);
    RootCandidates list = rootMoves(game.pos);
    SearchTesting::engine().pool.rankRoot(game.pos, list, Settings::tablebaseRules(SearchTesting::engine().options));
    ASSERT_TRUE(SearchTesting::engine().pool.tablebases.rootInTables);
    // Rank and score mirror the cursed win's 899 and 2. They belong to the best move, so no move
    // does better.
    EXPECT_EQ(list[0].tablebaseRank, -899);
    EXPECT_EQ(list[0].tablebaseScore, -2);
    // The best score is below zero, so there is no win for the search to find by probing. The won
    // root above keeps its limit of 5 instead.
    EXPECT_EQ(SearchTesting::engine().pool.tablebases.probeLimit, 0);
}

TEST_F(TablebaseRanking, RootOutsideTheTablesIsLeftUnranked) {
    REQUIRE_SYZYGY_TABLES();
    TablesAt tables(syzygyDirectory(), SearchTesting::engine().tablebases);
    struct Case {
        const char* fen;
        // Kept as text because it is assigned to the option as it stands. The second case sets 2
        // for a position of three pieces.
        const char* probeLimit;
    } cases[] = {
        {"r3k3/8/8/8/8/8/8/4K2R w Kq - 0 1", "7"},                       // castling rights
        {"7k/8/6K1/8/8/8/8/R7 w - - 0 80", "2"},                         // more pieces than the limit
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1", "7"},  // no such table
    };
    for (const Case& c : cases) {
        SearchTesting::engine().options.assign("SyzygyProbeLimit", c.probeLimit);
        Game game(c.fen);
        RootCandidates list = rootMoves(game.pos);
        // Starts from a rank that is not zero, so the zeros checked below must have been written
        // by rankRoot.
        for (RootCandidate& rc : list) rc.tablebaseRank = 7;
        SearchTesting::engine().pool.rankRoot(game.pos, list,
                                              Settings::tablebaseRules(SearchTesting::engine().options));
        EXPECT_FALSE(SearchTesting::engine().pool.tablebases.rootInTables) << c.fen;
        for (const RootCandidate& rc : list) EXPECT_EQ(rc.tablebaseRank, 0) << c.fen;
    }
    // An empty list leaves the limits of the previous search alone.
    SearchTesting::engine().pool.tablebases.probeLimit = 4;
    RootCandidates none;
    // This root is covered by the tables, so only the empty list can keep rankRoot from changing
    // the limit.
    Game game(MATE_IN_ONE + "0 80");
    SearchTesting::engine().pool.rankRoot(game.pos, none, Settings::tablebaseRules(SearchTesting::engine().options));
    // The option still holds 7 from the last case, and exact ranking would give 0, so 4 can only
    // be the value set above.
    EXPECT_EQ(SearchTesting::engine().pool.tablebases.probeLimit, 4);
}
