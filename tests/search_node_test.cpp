// The node search called directly on prepared positions and table entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "frontend/settings.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "search_support.h"

using namespace Brenvik;
using namespace Brenvik::SearchTesting;

namespace {

// A helper thread's stack of ply frames, as the root search prepares it;
// a helper thread so that no clock check can stop the search.
struct NodeFixture : ::testing::Test {
    void SetUp() override {
        initEngine();
        engine().options.assign("Threads", "2");
        engine().searchClear();
        engine().pool.stopRequested = false;
        std::memset(static_cast<void*>(frames), 0, sizeof(frames));
        // As if every earlier ply had passed: no follow-up statistics apply.
        for (PlyFrame& f : frames) f.followUpTable = searcher()->sentinelTable();
        for (int i = 0; i < 256; ++i) frames[i].ply = i - 7;
        root = frames + 7;
        root->pvLine = pv;
    }
    void TearDown() override { engine().options.assign("Threads", "1"); }

    Thread* searcher() const { return engine().pool[1]; }

    void set(const std::string& fen) { pos.setFromFen(fen, false, &state, searcher()); }

    // The frame at the given distance from the root.
    PlyFrame* at(int ply) {
        PlyFrame* f = root + ply;
        f->pvLine = pv;
        return f;
    }

    Position pos;
    PositionState state{};
    PlyFrame frames[256];
    PlyFrame* root = nullptr;
    Move pv[PLY_MAX + 1];
};

}  // namespace

TEST_F(NodeFixture, MatedNodesScoreTheirDistanceAndStalemateIsADraw) {
    set("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1");
    EXPECT_EQ(search<PvNode>(pos, at(3), -INFINITE_VALUE, INFINITE_VALUE, 4, false), 3 - MATE_VALUE);
    set("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(search<PvNode>(pos, at(3), -INFINITE_VALUE, INFINITE_VALUE, 4, false), 0);
}

TEST_F(NodeFixture, ANodeWhoseOnlyLegalMoveIsExcludedReturnsAlpha) {
    // The white king in check from a8 can only step to b1.
    set("r6k/8/8/8/8/8/2r5/K7 w - - 0 1");
    ASSERT_EQ(MoveList<Legal>(pos).size(), 1u);
    PlyFrame* f = at(2);
    f->excludedMove = MoveList<Legal>(pos).begin()->move;
    EXPECT_EQ(search<NonPvNode>(pos, f, -101, -100, 8, false), -101);
}

TEST_F(NodeFixture, NearTheFiftyMoveLimitAStoredBoundNoLongerEndsTheNode) {
    // A quiet, level position; the stored upper bound is far below anything a search finds.
    const char* const fens[] = {"4k3/pp6/8/8/8/8/PP6/4K3 w - - 89 80", "4k3/pp6/8/8/8/8/PP6/4K3 w - - 90 80"};
    const Value stored = -3000;
    for (const char* fen : fens) {
        engine().searchClear();
        set(fen);
        bool found;
        TableEntry* e = engine().pool.table.probe(pos.searchKey(), found);
        e->save(pos.searchKey(), stored, false, UpperBound, 30, NO_MOVE, 0, engine().pool.table.generation());
        const Value v = search<NonPvNode>(pos, at(2), 99, 100, 3, false);
        if (pos.halfmoveClock() < 90)
            EXPECT_EQ(v, stored) << fen;
        else
            EXPECT_GT(v, stored) << fen;
    }
}

TEST_F(NodeFixture, QuiescenceScoresRepetitionsAsExactlyZeroAndStandsPatWithoutCaptures) {
    // Kings and pawns only, nothing to capture: the static evaluation stands.
    set("4k3/pp6/8/8/8/8/PP6/4K3 w - - 0 1");
    const Value standPat = Eval::evaluatePosition(pos);
    EXPECT_EQ(qsearch<PvNode>(pos, at(2), -INFINITE_VALUE, INFINITE_VALUE, 0), standPat);

    // Knights shuffled back and forth: the position repeats inside the search.
    Game game("4k1n1/pp6/8/8/8/8/PP6/4K1N1 w - - 0 1", {"g1f3", "g8f6", "f3g1", "f6g8"});
    Position& repeated = game.pos;
    PositionState st;
    repeated.setFromFen(repeated.toFen(), false, &st, searcher());
    st = game.states->back();  // keep the link to the earlier plies
    // Four plies back: a draw for a node more than four plies from the root.
    EXPECT_EQ(qsearch<NonPvNode>(repeated, at(5), -50, 50, 0), 0);

    // The fifty-move rule: exactly 0 in quiescence, 1 or -1 in the main search.
    set("4k3/pp6/8/8/8/8/PP6/4K3 w - - 100 80");
    EXPECT_EQ(qsearch<NonPvNode>(pos, at(2), -50, 50, 0), 0);
    const Value drawn = search<NonPvNode>(pos, at(2), -50, -49, 3, false);
    EXPECT_TRUE(drawn == 1 || drawn == -1) << drawn;
}

// Fresh threads and tables start empty without being cleared; once a node
// search has written to them, clearing must really clear.
TEST_F(NodeFixture, StatisticsAndTableWrittenByANodeSearchAreClearedAgain) {
    auto zeroWords = [](const void* first, size_t bytes) {
        const int16_t* w = static_cast<const int16_t*>(first);
        return std::all_of(w, w + bytes / 2, [](int16_t v) { return v == 0; });
    };
    Thread* th = searcher();
    ASSERT_TRUE(zeroWords(th->quietHistory, sizeof(th->quietHistory)));
    ASSERT_EQ(engine().pool.table.hashfull(), 0);

    set("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    search<PvNode>(pos, at(2), -INFINITE_VALUE, INFINITE_VALUE, 6, false);
    ASSERT_FALSE(zeroWords(th->quietHistory, sizeof(th->quietHistory)));
    bool found = false;
    engine().pool.table.probe(pos.searchKey(), found);
    ASSERT_TRUE(found);

    engine().searchClear();
    EXPECT_TRUE(zeroWords(th->quietHistory, sizeof(th->quietHistory)));
    EXPECT_TRUE(zeroWords(th->captureHistory, sizeof(th->captureHistory)));
    EXPECT_TRUE(zeroWords(th->counterMoves, sizeof(th->counterMoves)));
    EXPECT_EQ((*th->sentinelTable())[W_KNIGHT][SQ_F3], -1);
    EXPECT_EQ(th->followUpHistory[0][0][W_KNIGHT][SQ_F3][B_PAWN][SQ_E5], 0);
    engine().pool.table.probe(pos.searchKey(), found);
    EXPECT_FALSE(found);
}
