// Time management: how long the coming move may take. The optimum is the
// soft target checked between iterations, the maximum a hard stop checked
// inside the search. In nodes-as-time mode both are node counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/limits.h"
#include "types.h"

namespace Brenvik {

class SearchContext;

// Milliseconds of a monotonic clock.
int64_t now();

// The settings the budget depends on, copied once per search.
struct TimeSettings {
    int64_t moveOverhead = 10;
    int64_t slowMover = 100;
    int64_t nodesPerMillisecond = 0;
    bool ponder = false;
};

class TimeBudget {
public:
    // May rewrite the clock fields of limits (nodes-as-time mode).
    void init(SearchLimits& limits, Color us, int ply, const TimeSettings& settings);

    int64_t optimum() const { return optimumTime; }
    int64_t maximum() const { return maximumTime; }
    // When a "movetime" search must stop (0: no such limit): early enough by
    // "Move Overhead" for the reply to reach the GUI within the time it gave.
    int64_t moveTimeStop() const { return moveTimeStopAt; }
    int64_t elapsed() const;

    int64_t startTime = 0;
    int64_t optimumTime = 0;
    int64_t maximumTime = 0;
    // Nodes left for the rest of the game in nodes-as-time mode; 0 = not set.
    int64_t nodeBudget = 0;
    // Whose nodes count as time in nodes-as-time mode.
    const SearchContext* nodeSource = nullptr;

private:
    bool countsNodes = false;
    int64_t moveTimeStopAt = 0;
};

// What the end of an iteration decides: the scaled soft limit and the
// reduction factor that the next search inherits.
struct IterationTimeTarget {
    double totalTime;
    double timeReduction;
};

// Scales the optimum by how the score falls, how long the best move has
// been stable and how often it changed.
IterationTimeTarget iterationTimeTarget(int64_t optimum, Value previousBestScore, Value recentScore, Value bestValue,
                                        int lastBestMoveDepth, int completedDepth, double lastTimeReduction,
                                        double totBestMoveChanges, size_t threadCount, size_t rootMoveCount);

}  // namespace Brenvik
