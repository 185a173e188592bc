/*
 * Walks the range from left to right, lifts out a candidate that ranks strictly before its left
 * neighbour and shifts entries right until its place opens.
 */
#include "root_candidate.h"

#include <utility>

namespace Brenvik {

void sortCandidates(RootCandidates::iterator first, RootCandidates::iterator last) {
    for (auto it = first; it != last; ++it) {
        if (it == first || !RootCandidate::before(*it, *(it - 1))) continue;
        RootCandidate moving = std::move(*it);
        auto hole = it;
        for (; hole != first && RootCandidate::before(moving, *(hole - 1)); --hole) *hole = std::move(*(hole - 1));
        *hole = std::move(moving);
    }
}

}  // namespace Brenvik
