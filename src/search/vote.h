// The choice among several finished searches of the same root (the threads
// of one process, or the ranks of a cluster): the moves collect votes that
// grow with depth and with the score above the worst one, and a proven win
// or loss overrides the vote.
#pragma once

#include <cstddef>
#include <vector>

#include "types.h"

namespace Brenvik {

struct VoteEntry {
    Move move = NO_MOVE;
    Value score = 0;
    int depth = 0;
};

// The index of the entry whose result is reported; 0 wins unless another
// beats it (the main thread, or the first rank, comes first).
size_t voteBest(const std::vector<VoteEntry>& entries);

}  // namespace Brenvik
