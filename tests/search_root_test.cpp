/*
 * Runs whole searches on the shared in-process engine and checks what they report: best move,
 * score, principal line and node count, under different limits and options. The last test sorts
 * root candidates without any search. A typical test sets up a Game, calls think(), which blocks
 * until the search has ended, and reads the main thread's root list. That list is returned by
 * reference and belongs to the engine, so the next search overwrites it and checks on it have to
 * come first. Legality is judged on a separate Game built from the same position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frontend/settings.h"
#include "random.h"
#include "search/thread.h"
#include "search_support.h"

using namespace Brenvik;
using namespace Brenvik::SearchTesting;

namespace {

struct SearchFixture : ::testing::Test {
    void SetUp() override { initEngine(); }
    // The engine outlives each test, so changed options would leak into the next one. The thread
    // count is assigned only if a test changed it.
    void TearDown() override {
        engine().options.assign("MultiPV", "1");
        engine().options.assign("Skill Level", "20");
        if (engine().pool.size() != 1) engine().options.assign("Threads", "1");
    }
};

bool isLegalIn(const Position& pos, Move m) { return MoveList<Legal>(pos).contains(m); }

// Independent of the search: whether the side to move can mate at once.
bool canMateInOne(Position& pos) {
    for (const ScoredMove& m : MoveList<Legal>(pos)) {
        PositionState st;
        pos.doMove(m.move, st);
        // The result is kept in a variable because the move has to be taken back before returning;
        // otherwise the caller would be left with a position one move further on.
        const bool mate = pos.checkers() && MoveList<Legal>(pos).size() == 0;
        pos.undoMove(m.move);
        if (mate) return true;
    }
    return false;
}

// Whether move mates, or leaves only replies that allow a mate in one.
bool forcesMate(Position& pos, Move move, int movesToMate) {
    PositionState st;
    pos.doMove(move, st);
    bool forced;
    if (movesToMate == 1) {
        forced = pos.checkers() && MoveList<Legal>(pos).size() == 0;
    } else {
        // Without replies the loop below has nothing that could refute the mate, so an empty list
        // has to start as false. A stalemate therefore does not count, nor does a mate already
        // given by the first move. After that, a single reply that avoids mate in one is enough to
        // clear the result.
        forced = MoveList<Legal>(pos).size() > 0;
        for (const ScoredMove& reply : MoveList<Legal>(pos)) {
            PositionState replyState;
            pos.doMove(reply.move, replyState);
            const bool mates = canMateInOne(pos);
            pos.undoMove(reply.move);
            if (!mates) forced = false;
        }
    }
    pos.undoMove(move);
    return forced;
}

const char* const MIDDLEGAME_FENS[] = {
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
};

}  // namespace

TEST_F(SearchFixture, AFixedDepthSearchVisitsTheSameNodesOnEveryRun) {
    for (const char* fen : MIDDLEGAME_FENS) {
        uint64_t nodes[2];
        Move best[2];
        for (int run = 0; run < 2; ++run) {
            // Without clearing, the second run would start with the table and statistics filled by
            // the first and could visit different nodes.
            engine().searchClear();
            Game game(fen);
            best[run] = think(game, depthLimit(7))[0].pv[0];
            nodes[run] = engine().pool.nodesSearched();
        }
        EXPECT_EQ(nodes[0], nodes[1]) << fen;
        EXPECT_EQ(best[0], best[1]) << fen;
        EXPECT_GT(nodes[0], 100u) << fen;
    }
}

TEST_F(SearchFixture, GoMateFindsTheForcedMateAndReportsItsDistance) {
    struct Case {
        const char* fen;
        int moves;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1},                          // back rank
        {"6rk/6pp/8/6N1/8/8/8/6K1 w - - 0 1", 1},                          // smothered
        {"1r4k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", 1},                         // black mates
        {"7k/8/5K2/8/8/8/8/Q7 w - - 0 1", 2},                              // king steps up first
        {"k7/8/2K5/8/8/8/8/1R6 w - - 0 1", 2},                             // rook and king
        {"r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - - 1 1", 2},  // queen sacrifice
    };
    for (const Case& c : cases) {
        engine().searchClear();
        Game game(c.fen);
        SearchLimits limits;
        limits.startTime = now();
        limits.mate = c.moves;
        const RootCandidate best = think(game, limits)[0];
        // The score counts plies to the mate. One move is 2 * 1 - 1 = 1 ply; two moves are 2 * 2 -
        // 1 = 3 plies, since the opponent's reply lies between them. It is seen from the side to
        // move, so the position where Black mates expects the same value as the white mates in
        // one.
        EXPECT_EQ(best.score, MATE_VALUE - (2 * c.moves - 1)) << c.fen;
        Game check(c.fen);
        ASSERT_TRUE(isLegalIn(check.pos, best.pv[0])) << c.fen;
        EXPECT_TRUE(forcesMate(check.pos, best.pv[0], c.moves)) << c.fen << " " << moveToText(best.pv[0], false);
    }
}

TEST_F(SearchFixture, ARootWithoutLegalMovesAnswersTheEmptyMove) {
    for (const char* fen : {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1",  // mated
                            "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}) {  // stalemated
        Game game(fen);
        const RootCandidates& root = think(game, depthLimit(5));
        // With no legal move the list still holds one entry, so reading root[0].pv[0] works here
        // as after any other search.
        ASSERT_EQ(root.size(), 1u) << fen;
        EXPECT_EQ(root[0].pv[0], NO_MOVE) << fen;
    }
}

TEST_F(SearchFixture, SearchmovesRestrictsTheRootAndIllegalEntriesMatchNothing) {
    Game game(START_FEN);
    SearchLimits limits = depthLimit(6);
    limits.searchMoves = {makeMove(SQ_A2, SQ_A3), makeMove(SQ_H2, SQ_H4)};
    const RootCandidates& root = think(game, limits);
    ASSERT_EQ(root.size(), 2u);
    EXPECT_TRUE(root[0].pv[0] == makeMove(SQ_A2, SQ_A3) || root[0].pv[0] == makeMove(SQ_H2, SQ_H4));

    Game again(START_FEN);
    // The pawn on e2 cannot reach e5 and NO_MOVE is not a legal move, so neither entry survives.
    // The outcome is the same single empty entry as for a position without legal moves.
    limits.searchMoves = {NO_MOVE, makeMove(SQ_E2, SQ_E5)};
    const RootCandidates& none = think(again, limits);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].pv[0], NO_MOVE);
}

TEST_F(SearchFixture, MultiPvScoresTheFirstLinesInDescendingOrder) {
    engine().options.assign("MultiPV", "3");
    Game game(MIDDLEGAME_FENS[0]);
    const RootCandidates& root = think(game, depthLimit(6));
    ASSERT_GE(root.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(root[i].score, -INFINITE_VALUE) << i;
        // A line longer than one move shows that the search went past the root move itself for
        // each of the three.
        EXPECT_GT(root[i].pv.size(), 1u) << i;
    }
    EXPECT_GE(root[0].score, root[1].score);
    EXPECT_GE(root[1].score, root[2].score);
}

TEST_F(SearchFixture, APonderMoveComesWithTheBestLine) {
    Game game(MIDDLEGAME_FENS[1]);
    const RootCandidates& root = think(game, depthLimit(8));
    ASSERT_GE(root[0].pv.size(), 2u);
    // Playing the best move first gives the position in which the second move of the line has to
    // be legal.
    Game check(MIDDLEGAME_FENS[1], {moveToText(root[0].pv[0], false)});
    EXPECT_TRUE(isLegalIn(check.pos, root[0].pv[1]));
}

TEST_F(SearchFixture, ANodeLimitStopsTheSearchSoonAfterIt) {
    Game game(MIDDLEGAME_FENS[1]);
    think(game, nodeLimit(5000));
    // The clock is checked at least every 1024 nodes, finishing the current node.
    EXPECT_GE(engine().pool.nodesSearched(), 5000u);
    // The margin of 3000 nodes is a little under three check intervals of 1024, so the count must
    // stay below 8000.
    EXPECT_LT(engine().pool.nodesSearched(), 5000u + 3000u);
}

TEST_F(SearchFixture, EveryPositionOfRandomGamesGetsALegalMove) {
    // The fixed seed gives the same sequence of random picks on each run.
    XorShiftRandom random(20240607);
    engine().options.assign("Skill Level", "3");  // the strength limiter's choice must be legal too
    for (int gameIndex = 0; gameIndex < 200; ++gameIndex) {
        if (gameIndex == 100) engine().options.assign("Skill Level", "20");
        std::vector<std::string> moves;
        for (int ply = 0; ply < 80; ++ply) {
            Game game(START_FEN, moves);
            const MoveList<Legal> legal(game.pos);
            if (legal.size() == 0 || game.pos.isDraw(0)) break;
            // Searches run at plies 7, 15 and so on up to 79, at most ten in a game. Odd games
            // stop by depth and even ones by nodes, and the skill level changes at game 100, so
            // both limits are tried at both levels.
            if (ply % 8 == 7) {
                Game searched(START_FEN, moves);
                const Move best = think(searched, gameIndex % 2 ? depthLimit(2) : nodeLimit(400))[0].pv[0];
                ASSERT_TRUE(legal.contains(best)) << game.pos.toFen() << " " << moveToText(best, false);
            }
            // The game goes on with a random legal move, not the engine's choice. The break above
            // has ruled out an empty list, so the modulo does not divide by zero.
            moves.push_back(moveToText(legal.begin()[random.next() % legal.size()].move, false));
        }
    }
}

TEST_F(SearchFixture, SearchThreadedSeveralThreadsAgreeOnALegalMoveAndAllStop) {
    engine().options.assign("Threads", "4");
    // The array counts below has four places, so the test must not go on with a larger pool.
    ASSERT_EQ(engine().pool.size(), 4u);
    // A helper may not be scheduled at all before a short search ends on a
    // loaded machine, so their share is counted over all the searches.
    uint64_t helperNodes = 0;
    for (const char* fen : MIDDLEGAME_FENS) {
        Game game(fen);
        SearchLimits limits = nodeLimit(40000);
        const Move best = think(game, limits)[0].pv[0];
        Game check(fen);
        EXPECT_TRUE(isLegalIn(check.pos, best)) << fen;
        uint64_t counts[4];
        for (size_t i = 0; i < engine().pool.size(); ++i) counts[i] = engine().pool[i]->nodeCount.load();
        for (size_t i = 1; i < engine().pool.size(); ++i) helperNodes += counts[i];
        // Every thread has stopped once the best move is known: no counter moves any more.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (size_t i = 0; i < engine().pool.size(); ++i)
            EXPECT_EQ(engine().pool[i]->nodeCount.load(), counts[i]) << fen;
    }
    EXPECT_GT(helperNodes, 0u);
}

TEST_F(SearchFixture, SearchThreadedAnInfiniteSearchEndsOnlyWhenStopped) {
    engine().options.assign("Threads", "3");
    Game game(MIDDLEGAME_FENS[0]);
    SearchLimits limits;
    limits.startTime = now();
    limits.infinite = 1;
    // Started directly and not through think(), which would wait for an end that comes only with
    // the stop request further down.
    engine().pool.startThinking(game.pos, game.states, limits, false, Settings::search(engine().options),
                                Settings::tablebaseRules(engine().options));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(engine().pool.stopRequested.load());
    const uint64_t before = engine().pool.nodesSearched();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(engine().pool.nodesSearched(), before);
    engine().pool.requestStop();
    // The root list may be read only after this wait, because until then the search can still be
    // changing it.
    engine().pool.main()->waitForSearchFinished();
    Game check(MIDDLEGAME_FENS[0]);
    EXPECT_TRUE(isLegalIn(check.pos, engine().pool.main()->rootCandidates[0].pv[0]));
}

TEST(RootCandidateOrder, HigherScoreFirstThenHigherPreviousScoreAndTiesKeepTheirOrder) {
    struct Entry {
        Move move;
        Value score, previous;
    } entries[] = {
        {1, -INFINITE_VALUE, 5}, {2, 30, 0}, {3, 30, 10}, {4, -INFINITE_VALUE, 5}, {5, 50, -INFINITE_VALUE}, {6, 30, 0},
        {7, -INFINITE_VALUE, 9}};
    // Moves 5, 3, 2 and 6 come first with scores 50, 30, 30 and 30; move 3 leads its group with
    // previous score 10 against 0. The entries left at -INFINITE_VALUE are ordered by previous
    // score alone: 7 with 9, then 1 and 4 with 5 each, in the order they were added.
    RootCandidates root;
    for (const Entry& e : entries) {
        root.emplace_back(e.move);
        root.back().score = e.score;
        root.back().previousScore = e.previous;
    }
    sortCandidates(root.begin(), root.end());
    std::vector<Move> order;
    for (const RootCandidate& rc : root) order.push_back(rc.pv[0]);
    EXPECT_EQ(order, (std::vector<Move>{5, 3, 2, 6, 7, 1, 4}));
}
