// The tablebase limits one search runs under, set before every search by
// the root ranking. With probeLimit 0 the node search never probes.
#pragma once

#include <vector>

namespace Brenvik {

class Position;
struct RootCandidate;

struct TablebaseSettings {
    bool useRule50 = true;
    int probeDepth = 1;
    int probeLimit = 0;
    bool rootInTables = false;
};

extern TablebaseSettings TablebaseLimits;

// Ranks the root moves by their tablebase outcome and sets TablebaseLimits
// for the coming search; called with a non-empty candidate list.
void rankRootCandidates(Position& pos, std::vector<RootCandidate>& candidates);
// Registers the tables of the "SyzygyPath" directories again.
void reloadTablebases();

// The node search's probe. Returns false when no table answered; otherwise
// wdl is the result from the side to move's view (-2 loss .. 2 win).
bool probeTablebaseWdl(Position& pos, int& wdl);

}  // namespace Brenvik
