// The limits of one "go" command.
#pragma once

#include <cstdint>
#include <vector>

#include "types.h"

namespace Brenvik {

struct SearchLimits {
    std::vector<Move> searchMoves;
    int64_t time[COLOR_COUNT] = {0, 0};
    int64_t increment[COLOR_COUNT] = {0, 0};
    int64_t nodesPerMillisecond = 0;
    int64_t moveTime = 0;
    int64_t startTime = 0;
    int32_t movesToGo = 0;
    int32_t depth = 0;
    int32_t mate = 0;
    int32_t perft = 0;
    int32_t infinite = 0;
    uint64_t nodes = 0;
    // No iteration starts once this many nodes are spent; the one running
    // when the count is passed still finishes unless "nodes" cuts it off.
    uint64_t softNodes = 0;
    // A cluster rank that follows: only the first rank's word ends its search.
    bool untilStopped = false;

    // Whether the clock decides when the search stops.
    bool usesTimeManagement() const { return time[WHITE] != 0 || time[BLACK] != 0; }
    // Whether the search, once done, waits for "stop" before it answers.
    bool waitsForStop() const { return infinite || untilStopped; }
    // The same search for a rank that follows the first: every limit but the
    // root moves is the first rank's to apply.
    SearchLimits forFollower() const {
        SearchLimits follower;
        follower.searchMoves = searchMoves;
        follower.startTime = startTime;
        // Kept for the contempt, which analysis may change.
        follower.infinite = infinite;
        follower.untilStopped = true;
        return follower;
    }
};

}  // namespace Brenvik
