/*
 * Assigns options as text on the shared engine and checks their effect on the contempt the main
 * thread holds, on the transposition table and on the statistics. It also checks how a ponder move
 * is fetched from that table. The contempt and clearing tests need a search: one leaves the
 * contempt to be read, the other fills the tables so that emptying them can be seen. The ponder
 * test writes its table entries by hand and calls extractPonderMove directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "frontend/settings.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "search_support.h"

using namespace Brenvik;
using namespace Brenvik::SearchTesting;

namespace {

struct SettingsFixture : ::testing::Test {
    void SetUp() override { initEngine(); }
    // These options live in the shared engine and would otherwise still apply in later tests.
    void TearDown() override {
        engine().options.assign("Contempt", "24");
        engine().options.assign("Analysis Contempt", "Both");
        engine().options.assign("UCI_AnalyseMode", "false");
    }
};

}  // namespace

TEST_F(SettingsFixture, ContemptIsScaledToPawnsAndTurnedToTheSideItFavours) {
    const char* const WHITE_TO_MOVE = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    const char* const BLACK_TO_MOVE = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 3";
    // With "Both" the sign follows the side to move: 100 gives 208 and 104 for White, and the same
    // values negated for Black. -50 gives -104 and -52. With "White" or "Black" the named side
    // fixes the sign, so the side to move no longer matters, and the lower-case spelling is
    // accepted too.
    struct Case {
        const char* contempt;
        const char* analysisContempt;
        const char* analyseMode;
        const char* fen;
        TaperedScore expected;  // white's point of view: positive avoids draws for White
    } cases[] = {
        // 100 centipawns of contempt are 208 internal units, half of it in the endgame.
        {"100", "Both", "false", WHITE_TO_MOVE, makeScore(208, 104)},
        {"100", "Both", "false", BLACK_TO_MOVE, makeScore(-208, -104)},
        {"-50", "Both", "false", WHITE_TO_MOVE, makeScore(-104, -52)},
        // The analysis setting applies only while analysing.
        {"100", "Off", "false", WHITE_TO_MOVE, makeScore(208, 104)},
        {"100", "Off", "true", WHITE_TO_MOVE, SCORE_ZERO},
        // "White": White avoids draws whichever side is to move.
        {"100", "White", "true", BLACK_TO_MOVE, makeScore(208, 104)},
        {"100", "White", "true", WHITE_TO_MOVE, makeScore(208, 104)},
        {"100", "Black", "true", WHITE_TO_MOVE, makeScore(-208, -104)},
        {"100", "black", "true", BLACK_TO_MOVE, makeScore(-208, -104)},
    };
    for (const Case& c : cases) {
        engine().options.assign("Contempt", c.contempt);
        engine().options.assign("Analysis Contempt", c.analysisContempt);
        engine().options.assign("UCI_AnalyseMode", c.analyseMode);
        Game game(c.fen);
        think(game, depthLimit(3));  // below depth 4 the contempt does not follow the score
        EXPECT_EQ(engine().pool.main()->contempt, c.expected)
            << c.contempt << " " << c.analysisContempt << " " << c.analyseMode << " " << c.fen;
    }
}

TEST_F(SettingsFixture, ClearHashEmptiesTheTableAndTheStatistics) {
    Game game("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    think(game, depthLimit(8));
    ASSERT_GT(engine().pool.table.hashfull(), 0);
    // This pointer is used again after the clear, so the test relies on the thread object being
    // emptied in place and not replaced.
    const MainThread* main = engine().pool.main();
    auto anyNonZero = [](const int16_t* first, size_t count) {
        return std::any_of(first, first + count, [](int16_t v) { return v != 0; });
    };
    // The counters are read as one flat run of 2 * 4096 = 8192 values. They must hold something
    // now, or the check after the clear would prove nothing.
    ASSERT_TRUE(anyNonZero(&main->quietHistory[0][0], 2 * 4096));

    engine().options.assign("Clear Hash", "");
    EXPECT_EQ(engine().pool.table.hashfull(), 0);
    EXPECT_FALSE(anyNonZero(&main->quietHistory[0][0], 2 * 4096));
    EXPECT_FALSE(anyNonZero(&main->captureHistory[0][0][0], sizeof(CaptureHistory) / sizeof(int16_t)));
    // The table standing for "no previous move" is the only one that is not zero.
    EXPECT_EQ((*engine().pool.main()->sentinelTable())[W_KNIGHT][SQ_F3], -1);
    EXPECT_EQ(engine().pool.main()->followUpHistory[0][0][W_KNIGHT][SQ_F3][B_PAWN][SQ_E5], 0);
    // This score is reset to INFINITE_VALUE, not to zero like the histories.
    EXPECT_EQ(engine().pool.main()->previousBestScore, INFINITE_VALUE);
}

TEST_F(SettingsFixture, APonderMoveIsTakenFromTheTableOnlyWhenItIsLegalThere) {
    engine().searchClear();
    const Move e2e4 = makeMove(SQ_E2, SQ_E4);
    struct Case {
        Move stored;
        bool expectPonder;
    } cases[] = {
        {makeMove(SQ_E7, SQ_E5), true},
        {makeMove(SQ_D2, SQ_D4), false},  // a white move in a position with Black to play
        {NO_MOVE, false},
    };
    for (const Case& c : cases) {
        Game game(START_FEN);
        Game after(START_FEN, {"e2e4"});
        bool found;
        TableEntry* e = engine().pool.table.probe(after.pos.searchKey(), found);
        // The entry is stored under the key of the position after e2e4, where the ponder move is
        // looked up. Only e7e5 is legal there, so the line grows to two moves in that case and
        // stays at one in the others.
        e->save(after.pos.searchKey(), 0, false, LowerBound, 5, c.stored, 0, engine().pool.table.generation());

        RootCandidate candidate(e2e4);
        EXPECT_EQ(extractPonderMove(candidate, game.pos), c.expectPonder) << moveToText(c.stored, false);
        EXPECT_EQ(candidate.pv.size(), c.expectPonder ? 2u : 1u);
        if (c.expectPonder) {
            EXPECT_EQ(candidate.pv[1], c.stored);
        }
        // The position is given back as it was.
        EXPECT_EQ(game.pos.toFen(), START_FEN);
        // Removes the stored entry so that the next case finds only its own.
        engine().searchClear();
    }
    // A candidate holding the empty move leads to no position to look up, so the answer is false.
    RootCandidate empty(NO_MOVE);
    Game game(START_FEN);
    EXPECT_FALSE(extractPonderMove(empty, game.pos));
}
