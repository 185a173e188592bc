/*
 * Adds each entry's vote to its move's total and at once weighs that total against the current
 * best's, so one pass settles the choice.
 */
#include "search/vote.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "search/parameters.h"

namespace Brenvik {

size_t voteBest(const std::vector<VoteEntry>& entries) {
    if (entries.empty()) return 0;
    Value minScore = NONE_VALUE;
    for (const VoteEntry& e : entries) minScore = std::min(minScore, e.score);

    std::map<Move, int64_t> votes;
    size_t best = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const VoteEntry& e = entries[i];
        votes[e.move] += int64_t(e.score - minScore + VOTE_OFFSET) * e.depth;

        const Value bestScore = entries[best].score;
        // A decided best gives way only to a higher score; otherwise a win takes over at once, and
        // equal votes keep the earlier entry.
        if (std::abs(bestScore) >= TB_WIN_THRESHOLD) {
            if (e.score > bestScore) best = i;
        } else if (e.score >= TB_WIN_THRESHOLD ||
                   (e.score > -TB_WIN_THRESHOLD && votes[e.move] > votes[entries[best].move])) {
            best = i;
        }
    }
    return best;
}

}  // namespace Brenvik
