// A compact alpha-beta searcher for self-play data: the engine's board,
// move generators, exchange evaluation and static evaluation, but a
// transposition table of its own, so that every worker thread can play its
// own game without touching the engine's global search state.
#pragma once

#include <cstdint>
#include <vector>

#include "board/position.h"
#include "types.h"

namespace Brenvik {
class Thread;
}

namespace Brenvik::Training {

struct SearchOutcome {
    Move best = NO_MOVE;
    Value score = 0;  // side to move's view
    int depth = 0;    // deepest completed iteration
    uint64_t nodes = 0;
};

class SelfPlaySearcher {
public:
    // The thread supplies the evaluation caches; tableBits sets 2^bits entries.
    SelfPlaySearcher(Thread* owner, int tableBits);

    // Searches until the node budget is spent (finishing no partial
    // iteration) or maxDepth is reached. The position is left as it was.
    SearchOutcome search(Position& pos, uint64_t nodeBudget, int maxDepth = 64);
    // Forgets the table and the move-ordering statistics (a new game).
    void clear();

private:
    struct Entry {
        uint32_t check;
        int16_t value;
        uint16_t move;
        int8_t depth;
        uint8_t bound;
        uint16_t age;
    };

    Value alphaBeta(Position& pos, int depth, int ply, Value alpha, Value beta, bool allowNull);
    Value quiescence(Position& pos, int ply, Value alpha, Value beta);
    Entry* probe(Key key, bool& found);
    void store(Key key, Value v, Move m, int depth, int bound, int ply);
    bool outOfNodes() const { return nodes >= budget; }

    Thread* thread;
    std::vector<Entry> table;
    uint64_t mask;
    uint16_t age = 0;
    uint64_t nodes = 0;
    uint64_t budget = 0;
    bool aborted = false;
    Move killers[PLY_MAX + 2][2];
    int history[2][64 * 64];
    Move rootBest = NO_MOVE;
    Value rootScore = 0;
};

}  // namespace Brenvik::Training
