#include "board/movegen.h"
#include "board/position.h"

namespace Brenvik {

namespace {

// Leaves below the root; the last ply is counted by the size of the legal list.
uint64_t countLeaves(Position& pos, int depth) {
    if (depth <= 0) return 1;
    MoveList<Legal> moves(pos);
    if (depth == 1) return moves.size();
    uint64_t total = 0;
    PositionState st;
    for (const ScoredMove& m : moves) {
        pos.doMove(m.move, st);
        total += depth == 2 ? MoveList<Legal>(pos).size() : countLeaves(pos, depth - 1);
        pos.undoMove(m.move);
    }
    return total;
}

}  // namespace

uint64_t perft(Position& pos, int depth) { return countLeaves(pos, depth); }

uint64_t perft(Position& pos, int depth, const std::function<void(Move, uint64_t)>& onRootMove) {
    uint64_t total = 0;
    PositionState st;
    for (const ScoredMove& m : MoveList<Legal>(pos)) {
        uint64_t count = 1;
        if (depth > 1) {
            pos.doMove(m.move, st);
            count = depth == 2 ? MoveList<Legal>(pos).size() : countLeaves(pos, depth - 1);
            pos.undoMove(m.move);
        }
        total += count;
        onRootMove(m.move, count);
    }
    return total;
}

}  // namespace Brenvik
