// Move generators by kind, in the fixed order the move ordering relies on.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>

#include "types.h"

namespace Brenvik {

class Position;

enum GenKind { Captures, Quiets, QuietChecks, Evasions, NonEvasions, Legal };

// Appends the moves of the given kind (scores unset) and returns the new end.
template <GenKind K>
ScoredMove* generate(const Position& pos, ScoredMove* list);

// A fixed-capacity list filled by one generator call.
template <GenKind K>
struct MoveList {
    explicit MoveList(const Position& pos) : last(generate<K>(pos, moves)) {}
    const ScoredMove* begin() const { return moves; }
    const ScoredMove* end() const { return last; }
    size_t size() const { return size_t(last - moves); }
    bool contains(Move m) const {
        return std::find_if(begin(), end(), [m](const ScoredMove& sm) { return sm.move == m; }) != end();
    }

private:
    ScoredMove moves[MOVE_LIST_CAPACITY];
    ScoredMove* last;
};

// Leaf count of the legal move tree.
uint64_t perft(Position& pos, int depth);
// The same, handing every root move with its own leaf count to onRootMove.
// Once stop is raised the count ends soon, the move being counted is not
// handed on, and the total is only what was counted before.
uint64_t perft(Position& pos, int depth, const std::function<void(Move, uint64_t)>& onRootMove,
               const std::atomic<bool>* stop = nullptr);

}  // namespace Brenvik
