// Classical evaluation speed: evaluations per second over a fixed set of
// positions, once with every pawn and material entry already cached and once
// with both entries missing on every call.
//
//   eval_bench [rounds]      (default 200 rounds over the set)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench/stopwatch.h"
#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/psqt.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "frontend/tables.h"
#include "random.h"
#include "search/thread.h"

using namespace Brenvik;
using namespace Brenvik::Bench;

namespace {

const char* const START_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "r1bq1r1k/1pp1n1pp/1p1p4/4p2Q/4Pp2/1BNP4/PPP2PPP/3R1RK1 w - - 2 14",
    "2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11",
    "3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22",
    "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1",
    "8/pp2r1k1/2p1p3/3pP2p/1P1P1P1P/P5KR/8/8 w - - 0 1",
    "r3k2r/3nnpbp/q2pp1p1/p7/Pp1PPPP1/4BNN1/1P5P/R2Q1RK1 w kq - 0 16",
};

// The fixed set: each start position and the positions of two seeded random games from it.
std::vector<std::string> positionSet(Thread& th) {
    // Holds at most 10 * (1 + 2 * 60) = 1210 positions; games that end early and positions in
    // check make it fewer.
    std::vector<std::string> fens;
    // One generator runs through all the games, so changing a start position or the ply limit also
    // changes the games after it, and results no longer compare with earlier ones.
    XorShiftRandom rng(1234567);
    for (const char* start : START_POSITIONS) {
        fens.push_back(start);
        for (int game = 0; game < 2; ++game) {
            Position pos;
            // Appending to a deque leaves the addresses of its earlier elements valid, so the
            // state records handed to the position stay in place as the game grows.
            std::deque<PositionState> states(1);
            pos.setFromFen(start, false, &states.back(), &th);
            for (int ply = 0; ply < 60; ++ply) {
                // An empty list means mate or stalemate. Leaving here also keeps the modulo below
                // from dividing by zero.
                MoveList<Legal> moves(pos);
                if (moves.size() == 0) break;
                pos.doMove(moves.begin()[rng.next() % moves.size()], states.emplace_back());
                // Positions in check are not collected, but the game plays on through them.
                if (!pos.checkers()) fens.push_back(pos.toFen());
            }
        }
    }
    return fens;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Text that is not a number reads as 0 and is raised to 1, so the divisions below never meet
    // zero evaluations.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    initTables();

    // On the heap: a thread record carries large statistics tables.
    auto thread = std::make_unique<Thread>(0);
    Thread& th = *thread;
    // Remembered so that the caches are released at the end only if they were allocated here.
    const bool ownCaches = !th.pawnCache || !th.materialCache;
    if (ownCaches) Eval::allocateCaches(th);

    const std::vector<std::string> fens = positionSet(th);
    std::deque<Position> positions(fens.size());
    // One state record for each position, sized up front so that the addresses passed below do not
    // change.
    std::deque<PositionState> states(fens.size());
    for (size_t i = 0; i < fens.size(); ++i) positions[i].setFromFen(fens[i], false, &states[i], &th);

    // Sums every result and is printed at the end, so the calls cannot be optimised away. It
    // covers the warming pass and both timed loops, so it compares only between runs with the same
    // number of rounds.
    long long checksum = 0;
    for (const Position& pos : positions) checksum += Eval::classicalEvaluation(pos);  // warm the caches

    auto start = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const Position& pos : positions) checksum += Eval::classicalEvaluation(pos);
    const double cachedSeconds = secondsSince(start);

    start = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const Position& pos : positions) {
            // Spoil both entries so that each call recomputes them.
            th.pawnCache->entryFor(pos.pawnKey()).key ^= 1;
            th.materialCache->entryFor(pos.materialKey()).key ^= 1;
            checksum += Eval::classicalEvaluation(pos);
        }
    const double uncachedSeconds = secondsSince(start);

    // Worked out in double, so a large round count cannot overflow int. For example, 200,000
    // evaluations in 0.2 s print as 1000000 evaluations/s and 1000 ns each.
    const double evaluations = double(rounds) * double(positions.size());
    std::printf("positions            : %zu\n", positions.size());
    std::printf("rounds               : %d\n", rounds);
    std::printf("cached entries       : %.0f evaluations/s (%.0f ns each)\n", evaluations / cachedSeconds,
                1e9 * cachedSeconds / evaluations);
    std::printf("uncached entries     : %.0f evaluations/s (%.0f ns each)\n", evaluations / uncachedSeconds,
                1e9 * uncachedSeconds / evaluations);
    std::printf("checksum             : %lld\n", checksum);

    if (ownCaches) Eval::releaseCaches(th);
    return 0;
}
