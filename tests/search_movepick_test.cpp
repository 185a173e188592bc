/*
 * Drives MoveOrderer through its main-search, quiescence and probe constructors and checks which
 * moves it hands out and in what order; the last test checks partialInsertionSort alone. A fixture
 * test sets a small position, builds an orderer over the fixture's statistics and drains it until
 * NO_MOVE ends the sequence. Where completeness matters, the expected moves come straight from the
 * move generator, so a lost or repeated move shows up as a difference. set() has to run before
 * parse() or an orderer is built, since both work on the fixture's position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "search/movepick.h"
#include "test_init.h"

using namespace Brenvik;

namespace {

// Compares the text of each legal move, so a move the position does not allow is reported as a
// test failure. That failure is non-fatal: the caller carries on with NO_MOVE.
Move parse(const Position& pos, const std::string& text) {
    for (const ScoredMove& m : MoveList<Legal>(pos))
        if (moveToText(m.move, pos.isChess960()) == text) return m.move;
    ADD_FAILURE() << "no legal move " << text;
    return NO_MOVE;
}

std::vector<std::string> texts(const std::vector<Move>& moves) {
    std::vector<std::string> out;
    for (Move m : moves) out.push_back(moveToText(m, false));
    return out;
}

// Zeroed statistics, as after "ucinewgame".
struct Statistics {
    QuietHistory quiet{};
    NearRootHistory nearRoot{};
    CaptureHistory captures{};
    PieceSquareHistory followUpTable{};
    // The four entries share one table, so a single write to followUpTable is seen through each of
    // them.
    const PieceSquareHistory* followUps[4] = {&followUpTable, &followUpTable, &followUpTable, &followUpTable};
};

// GoogleTest builds a new fixture for each test, so history scores written by one test cannot
// reach the next. The position goes on using state after set() returns, so state has to live as
// long as pos and cannot be a local of set().
struct OrdererFixture : ::testing::Test {
    void SetUp() override { Testing::initEngineTables(); }

    void set(const std::string& fen) { pos.setFromFen(fen, false, &state, nullptr); }

    // The skip argument is worked out anew for each call: the first call passes false in any case,
    // later ones pass true if the caller asked for it.
    std::vector<Move> drain(MoveOrderer& mo, bool skipQuietsAfterFirst = false) {
        std::vector<Move> out;
        for (Move m; (m = mo.nextMove(skipQuietsAfterFirst && !out.empty())) != NO_MOVE;) out.push_back(m);
        return out;
    }

    std::vector<Move> pseudoLegal() const {
        std::vector<Move> out;
        // The generator has separate lists for a king in check and for other positions. The result
        // is in generation order, so callers sort it or compare sizes only.
        if (pos.checkers())
            for (const ScoredMove& m : MoveList<Evasions>(pos)) out.push_back(m.move);
        else
            for (const ScoredMove& m : MoveList<NonEvasions>(pos)) out.push_back(m.move);
        return out;
    }

    Position pos;
    PositionState state{};
    std::unique_ptr<Statistics> stats = std::make_unique<Statistics>();
};

// White can take the d5 pawn three ways; only the pawn capture survives the
// recapture by e6.
const char* TENSION = "4k3/8/4p3/3p4/4P3/2N5/8/3QK3 w - - 0 1";

}  // namespace

TEST_F(OrdererFixture, MainSearchStagesComeInOrderAndEveryMoveExactlyOnce) {
    set(TENSION);
    // The table move, both killers and the counter move are all quiet, so the quiet stage would
    // bring them up a second time if the orderer did not leave them out there.
    const Move table = parse(pos, "d1d2");
    const Move killers[2] = {parse(pos, "e1f2"), parse(pos, "c3b5")};
    const Move counter = parse(pos, "d1d3");
    MoveOrderer mo(pos, table, 6, &stats->quiet, &stats->nearRoot, &stats->captures, stats->followUps, counter, killers,
                   3);
    const std::vector<Move> got = drain(mo);
    const std::vector<std::string> t = texts(got);

    // Five places are checked from the front and two from the back; a shorter list would put that
    // indexing out of range.
    ASSERT_GE(t.size(), 7u);
    EXPECT_EQ(t[0], "d1d2");  // table move
    EXPECT_EQ(t[1], "e4d5");  // the only capture that does not lose material
    EXPECT_EQ(t[2], "e1f2");  // killer 1
    EXPECT_EQ(t[3], "c3b5");  // killer 2
    EXPECT_EQ(t[4], "d1d3");  // counter move
    // The losing captures come last, after every quiet move.
    std::vector<std::string> lastTwo(t.end() - 2, t.end());
    std::sort(lastTwo.begin(), lastTwo.end());
    EXPECT_EQ(lastTwo, (std::vector<std::string>{"c3d5", "d1d5"}));

    std::vector<Move> expected = pseudoLegal();
    std::vector<Move> sortedGot = got;
    // Sorting takes the order out of the comparison, while a duplicate or a missing move still
    // makes the lists differ.
    std::sort(expected.begin(), expected.end());
    std::sort(sortedGot.begin(), sortedGot.end());
    EXPECT_EQ(sortedGot, expected);
}

TEST_F(OrdererFixture, ATableMoveThatIsNotPseudoLegalIsNeverReturned) {
    set(TENSION);
    const Move foreign = makeMove(SQ_E6, SQ_E5);  // a black move, white to play
    const Move none[2] = {NO_MOVE, NO_MOVE};
    MoveOrderer mo(pos, foreign, 6, &stats->quiet, &stats->nearRoot, &stats->captures, stats->followUps, NO_MOVE, none,
                   3);
    EXPECT_EQ(mo.currentStage(), Stage::InitCaptures);
    const std::vector<Move> got = drain(mo);
    EXPECT_EQ(moveToText(got.front(), false), "e4d5");
    EXPECT_EQ(std::count(got.begin(), got.end(), foreign), 0);
    EXPECT_EQ(got.size(), pseudoLegal().size());
}

TEST_F(OrdererFixture, SkippingQuietsBeforeTheyAreGeneratedGoesFromRefutationsToBadCaptures) {
    set(TENSION);
    const Move killers[2] = {parse(pos, "e1f2"), parse(pos, "c3b5")};
    MoveOrderer mo(pos, NO_MOVE, 6, &stats->quiet, &stats->nearRoot, &stats->captures, stats->followUps,
                   parse(pos, "d1d3"), killers, 3);
    const std::vector<std::string> t = texts(drain(mo, true));
    // One good capture, three refutations and two losing captures make 6. The refutations are
    // quiet moves as well, yet skipping does not drop them; other quiets such as d1d2 are absent.
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 4),
              (std::vector<std::string>{"e4d5", "e1f2", "c3b5", "d1d3"}));
}

TEST_F(OrdererFixture, ACounterMoveEqualToAKillerIsReturnedOnce) {
    set(TENSION);
    const Move killers[2] = {parse(pos, "e1f2"), parse(pos, "c3b5")};
    MoveOrderer mo(pos, NO_MOVE, 6, &stats->quiet, &stats->nearRoot, &stats->captures, stats->followUps, killers[1],
                   killers, 3);
    const std::vector<Move> got = drain(mo);
    EXPECT_EQ(std::count(got.begin(), got.end(), killers[1]), 1);
    EXPECT_EQ(got.size(), pseudoLegal().size());
}

TEST_F(OrdererFixture, QuietMovesFollowTheirHistoryScores) {
    set(TENSION);
    const Move favourite = parse(pos, "e1d2");
    // Each favoured move gets its score from a different source. e1d2 has 5000 from the quiet
    // table, and c3a4 has 900 from the follow-up table, weighted 2 + 1 + 1 + 1 = 5, so 4500. That
    // keeps it just behind e1d2; index 0 is taken by the capture e4d5.
    stats->quiet[WHITE][moveFromTo(favourite)] = 5000;
    // Counted twice for one ply back and once for each other ply: 4500.
    stats->followUpTable[W_KNIGHT][SQ_A4] = 900;
    const Move none[2] = {NO_MOVE, NO_MOVE};
    MoveOrderer mo(pos, NO_MOVE, 6, &stats->quiet, &stats->nearRoot, &stats->captures, stats->followUps, NO_MOVE, none,
                   3);
    const std::vector<std::string> t = texts(drain(mo));
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[1], "e1d2");
    EXPECT_EQ(t[2], "c3a4");
}

TEST_F(OrdererFixture, EvasionsPutCapturesOfValuablePiecesFirstAndTheTableMoveBeforeAll) {
    // The black rook on e2 checks; it can be taken by king, knight or queen.
    set("4k3/8/8/8/8/2N5/4r3/3QK3 w - - 0 1");
    const Move table = parse(pos, "e1f1");
    const Move none[2] = {NO_MOVE, NO_MOVE};
    MoveOrderer mo(pos, table, 6, &stats->quiet, &stats->nearRoot, &stats->captures, stats->followUps, NO_MOVE, none,
                   3);
    EXPECT_EQ(mo.currentStage(), Stage::EvasionTableMove);
    const std::vector<std::string> t = texts(drain(mo));
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t[0], "e1f1");
    // Rook captures score 1276 minus the capturer's type: pawn 1 .. king 6.
    EXPECT_EQ(t[1], "c3e2");
    // The knight scores 1276 - 2 = 1274, the queen 1276 - 5 = 1271 and the king 1276 - 6 = 1270,
    // so the least valuable capturer goes first.
    EXPECT_EQ(t[2], "d1e2");
    EXPECT_EQ(t[3], "e1e2");
    EXPECT_EQ(t.size(), pseudoLegal().size());
}

TEST_F(OrdererFixture, QuiescenceAddsQuietChecksOnlyAtDepthZeroAndOnlyRecapturesDeepDown) {
    // Pawn and queen can take on d5; Qd1-a4 and Qd1-h5 give check.
    set("4k3/8/8/3pp3/4P3/8/8/3QK3 w - - 0 1");
    auto run = [&](Depth depth, Square recapture) {
        MoveOrderer mo(pos, NO_MOVE, depth, &stats->quiet, &stats->captures, stats->followUps, recapture);
        return texts(drain(mo));
    };
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const std::vector<std::string> captures = {"d1d5", "e4d5"};
    std::vector<std::string> atZero = run(QS_DEPTH_CHECKS, SQUARE_NONE);
    ASSERT_EQ(atZero.size(), 4u);
    // The order inside each pair is left open, hence the sorting; only the split between captures
    // and checks is fixed.
    EXPECT_EQ(sorted({atZero[0], atZero[1]}), captures);  // captures first
    EXPECT_EQ(sorted({atZero[2], atZero[3]}), (std::vector<std::string>{"d1a4", "d1h5"}));

    EXPECT_EQ(sorted(run(QS_DEPTH_NO_CHECKS, SQUARE_NONE)), captures);
    EXPECT_EQ(sorted(run(QS_DEPTH_RECAPTURES, SQ_D5)), captures);
    // Both captures land on d5, so with e5 as the recapture square the first call already returns
    // NO_MOVE.
    EXPECT_TRUE(run(QS_DEPTH_RECAPTURES, SQ_E5).empty());
}

TEST_F(OrdererFixture, ProbeCapturesReturnOnlyCapturesThatWinTheThreshold) {
    // Rxd5 wins a knight for nothing; Rxa6 wins a pawn but loses the rook to b7.
    set("4k3/1p6/p7/3n4/8/8/8/R2RK3 w - - 0 1");
    // The threshold is the least an exchange must bring in. 500 lets only Rxd5 through, while
    // -5000 also admits Rxa6, which gives a rook for a pawn.
    MoveOrderer onlyKnight(pos, NO_MOVE, Value(500), &stats->captures);
    EXPECT_EQ(texts(drain(onlyKnight)), (std::vector<std::string>{"d1d5"}));
    MoveOrderer any(pos, NO_MOVE, Value(-5000), &stats->captures);
    EXPECT_EQ(drain(any).size(), 2u);
    // A table move that is a winning capture comes first; a quiet one is ignored.
    MoveOrderer withTable(pos, parse(pos, "d1d5"), Value(500), &stats->captures);
    EXPECT_EQ(withTable.currentStage(), Stage::ProbeTableMove);
    MoveOrderer quietTable(pos, parse(pos, "e1f2"), Value(500), &stats->captures);
    EXPECT_EQ(quietTable.currentStage(), Stage::InitProbeCaptures);
}

TEST(PartialInsertionSort, SortsScoresAtTheLimitAndAboveAndKeepsTheRestInOrder) {
    // In the first row, limit 4 selects 5, 9 and 7, which are sorted from high to low, while 1 and
    // 3 follow in their old order. A limit below all scores, -100, sorts the whole list; one above
    // them all, 100, leaves it as it was.
    struct Case {
        std::vector<int> scores;
        int limit;
        std::vector<int> expected;
    } cases[] = {
        {{5, 1, 9, 3, 7}, 4, {9, 7, 5, 1, 3}},     {{1, 9, 3, 7}, 4, {9, 7, 1, 3}},  // the first move belongs to the sorted part
        {{-5, 2, 2, -1, 8}, 0, {8, 2, 2, -5, -1}}, {{3, 2, 1}, -100, {3, 2, 1}},    {{1, 2, 3}, 100, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        std::vector<ScoredMove> moves;
        for (size_t i = 0; i < c.scores.size(); ++i) moves.push_back({Move(i + 1), c.scores[i]});
        partialInsertionSort(moves.data(), moves.data() + moves.size(), c.limit);
        std::vector<int> got;
        for (const ScoredMove& m : moves) got.push_back(m.score);
        EXPECT_EQ(got, c.expected);
    }
    // Equal scores keep their generation order.
    std::vector<ScoredMove> ties = {{1, 0}, {2, 5}, {3, 5}, {4, 5}};
    // Move 1 has the lowest score and drops from first place to last, while the three moves
    // scoring 5 must come out as 2, 3, 4.
    partialInsertionSort(ties.data(), ties.data() + ties.size(), 0);
    EXPECT_EQ(ties[0].move, 2);
    EXPECT_EQ(ties[1].move, 3);
    EXPECT_EQ(ties[2].move, 4);
    EXPECT_EQ(ties[3].move, 1);
}
