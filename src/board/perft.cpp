#include "board/movegen.h"

#include <atomic>

#include "board/position.h"

namespace Brenvik {

namespace {

// Leaves below the root; the last ply is counted by the size of the legal list.
// A raised stop flag ends the count between subtrees of three plies or more,
// which take long enough to matter and are few enough for the check to cost
// nothing; the count is then incomplete.
uint64_t countLeaves(Position& pos, int depth, const std::atomic<bool>* stop) {
    if (depth <= 0) return 1;
    MoveList<Legal> moves(pos);
    if (depth == 1) return moves.size();
    uint64_t total = 0;
    PositionState st;
    for (const ScoredMove& m : moves) {
        if (depth >= 3 && stop && stop->load(std::memory_order_relaxed)) break;
        pos.doMove(m.move, st);
        total += depth == 2 ? MoveList<Legal>(pos).size() : countLeaves(pos, depth - 1, stop);
        pos.undoMove(m.move);
    }
    return total;
}

}  // namespace

uint64_t perft(Position& pos, int depth) { return countLeaves(pos, depth, nullptr); }

uint64_t perft(Position& pos, int depth, const std::function<void(Move, uint64_t)>& onRootMove,
               const std::atomic<bool>* stop) {
    uint64_t total = 0;
    PositionState st;
    for (const ScoredMove& m : MoveList<Legal>(pos)) {
        uint64_t count = 1;
        if (depth > 1) {
            pos.doMove(m.move, st);
            count = depth == 2 ? MoveList<Legal>(pos).size() : countLeaves(pos, depth - 1, stop);
            pos.undoMove(m.move);
        }
        // A move whose count was cut short is not reported.
        if (stop && stop->load(std::memory_order_relaxed)) break;
        total += count;
        onRootMove(m.move, count);
    }
    return total;
}

}  // namespace Brenvik
