#include "search/timeman.h"

#include <algorithm>
#include <cmath>

#include "frontend/clock.h"
#include "frontend/options.h"
#include "search/context.h"

namespace Brenvik {

// The clock "go" stamps its start time with; the two must never differ.
int64_t now() { return monotonicMilliseconds(); }

TimeSettings TimeSettings::fromOptions() {
    TimeSettings s;
    s.moveOverhead = Options["Move Overhead"].integer();
    s.slowMover = Options["Slow Mover"].integer();
    s.nodesPerMillisecond = Options["nodestime"].integer();
    s.ponder = Options["Ponder"].enabled();
    return s;
}

void TimeBudget::init(SearchLimits& limits, Color us, int ply) {
    init(limits, us, ply, TimeSettings::fromOptions());
}

void TimeBudget::init(SearchLimits& limits, Color us, int ply, const TimeSettings& settings) {
    const int64_t overhead = settings.moveOverhead;
    const int64_t npmsec = settings.nodesPerMillisecond;

    countsNodes = npmsec != 0;
    if (countsNodes) {
        if (nodeBudget == 0) nodeBudget = npmsec * limits.time[us];
        limits.time[us] = nodeBudget;
        limits.increment[us] *= npmsec;
        limits.nodesPerMillisecond = npmsec;
    }

    startTime = limits.startTime;

    const int64_t time = limits.time[us];
    // A negative "movestogo" is nonsense from the GUI; it counts as sudden death.
    const bool suddenDeath = limits.movesToGo <= 0;
    const int64_t mtg = !suddenDeath && limits.movesToGo <= 50 ? limits.movesToGo : 50;

    int64_t timeLeft = time + limits.increment[us] * (mtg - 1) - overhead * (2 + mtg);
    timeLeft = std::max<int64_t>(timeLeft, 1);
    timeLeft = settings.slowMover * timeLeft / 100;

    double optScale, maxScale;
    if (suddenDeath) {
        optScale = std::min(0.0084 + std::pow(ply + 3.0, 0.5) * 0.0042, 0.2 * double(time) / double(timeLeft));
        maxScale = std::min(7.0, 4.0 + ply / 12.0);
    } else {
        optScale = std::min((0.8 + ply / 128.0) / double(mtg), 0.8 * double(time) / double(timeLeft));
        maxScale = std::min(6.3, 1.5 + 0.11 * double(mtg));
    }

    optimumTime = int64_t(optScale * double(timeLeft));
    maximumTime = int64_t(std::min(0.8 * double(time) - double(overhead), maxScale * double(optimumTime)));

    if (settings.ponder) optimumTime += optimumTime / 4;
}

int64_t TimeBudget::elapsed() const {
    if (!countsNodes) return now() - startTime;
    return nodeSource ? int64_t(nodeSource->nodesSearched()) : 0;
}

IterationTimeTarget iterationTimeTarget(int64_t optimum, Value previousBestScore, Value recentScore,
                                        Value bestValue, int lastBestMoveDepth, int completedDepth,
                                        double lastTimeReduction, double totBestMoveChanges,
                                        size_t threadCount, size_t rootMoveCount) {
    const int fallingNumerator = 318 + 6 * (previousBestScore - bestValue) + 6 * (recentScore - bestValue);
    const double fallingEval = std::clamp(fallingNumerator / 825.0, 0.5, 1.5);

    // A best move that survived many iterations needs less confirmation.
    const double timeReduction = lastBestMoveDepth + 9 < completedDepth ? 1.92 : 0.95;
    const double reduction = (1.47 + lastTimeReduction) / (2.32 * timeReduction);
    const double instability = 1.0 + 2.0 * totBestMoveChanges / double(threadCount);

    double totalTime = double(optimum) * fallingEval * reduction * instability;
    if (rootMoveCount == 1) totalTime = std::min(500.0, totalTime);
    return {totalTime, timeReduction};
}

}  // namespace Brenvik
