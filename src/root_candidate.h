// The root moves of a search with what the searches found for each.
#pragma once

#include <vector>

#include "types.h"

namespace Brenvik {

// One root move with what the searches found for it.
struct RootCandidate {
    explicit RootCandidate(Move m) {
        pv.reserve(PLY_MAX + 1);
        pv.push_back(m);
    }

    bool operator==(Move m) const { return pv[0] == m; }
    // Higher score first, then the higher score of the previous iteration.
    static bool before(const RootCandidate& a, const RootCandidate& b) {
        return a.score != b.score ? a.score > b.score : a.previousScore > b.previousScore;
    }

    Value score = -INFINITE_VALUE;
    Value previousScore = -INFINITE_VALUE;
    int selectiveDepth = 0;
    int tablebaseRank = 0;
    Value tablebaseScore = 0;
    std::vector<Move> pv;
};

using RootCandidates = std::vector<RootCandidate>;

// Stable ordering by RootCandidate::before; an insertion sort, which needs
// no memory of its own and is fast on the nearly sorted root list.
void sortCandidates(RootCandidates::iterator first, RootCandidates::iterator last);

}  // namespace Brenvik
