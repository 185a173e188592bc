// Ranking the root moves by their tablebase outcome before a search, and the
// limits under which that search probes the tables.
#pragma once

#include <vector>

namespace Brenvik {

class Position;
class TablebaseRegistry;
struct RootCandidate;

struct TablebaseSettings {
    bool useRule50 = true;
    int probeDepth = 1;
    // Positions with more pieces are not probed; 0 turns probing off.
    int probeLimit = 0;
    // The root moves were ranked from the tables.
    bool rootInTables = false;
};

// Gives every candidate its tablebase rank and score and sorts them by rank
// (stably, higher first), under settings whose rule, depth and piece limit
// the caller has filled in; the limit and the root flag are adjusted to what
// the given registry holds and what was found. The position is restored before returning.
void rankRootMoves(const TablebaseRegistry& tables, Position& pos, std::vector<RootCandidate>& candidates,
                   TablebaseSettings& limits);

}  // namespace Brenvik
