/*
 * Turns the clock of a search into a soft and a hard limit, and rescales the soft one as
 * iterations finish. init has to run before elapsed, because it chooses the unit, milliseconds or
 * nodes, that the limits and the elapsed count share. iterationTimeTarget keeps no state: the
 * caller passes in the last reduction and carries the returned one forward.
 */
#include "search/timeman.h"

#include <algorithm>
#include <cmath>

#include "platform/platform.h"
#include "search/context.h"
#include "search/parameters.h"

namespace Brenvik {

// The clock "go" stamps its start time with; the two must never differ.
int64_t now() { return monotonicMilliseconds(); }

void TimeBudget::init(SearchLimits& limits, Color us, int ply, const TimeSettings& settings) {
    const int64_t overhead = settings.moveOverhead;
    const int64_t npmsec = settings.nodesPerMillisecond;

    countsNodes = npmsec != 0;
    if (countsNodes) {
        // Converted from the clock only while the budget is 0; later searches keep counting in the
        // stored nodes and ignore the GUI's clock.
        if (nodeBudget == 0) nodeBudget = npmsec * limits.time[us];
        limits.time[us] = nodeBudget;
        limits.increment[us] *= npmsec;
        limits.nodesPerMillisecond = npmsec;
    }

    startTime = limits.startTime;
    // Clamped to 1 because 0 means no limit: a move time of 5 with an overhead of 10 gives 1, not
    // -5.
    moveTimeStopAt = limits.moveTime != 0 ? std::max<int64_t>(1, limits.moveTime - overhead) : 0;

    const int64_t time = limits.time[us];
    // A negative "movestogo" is nonsense from the GUI; it counts as sudden death.
    const bool suddenDeath = limits.movesToGo <= 0;
    const int64_t mtg = !suddenDeath && limits.movesToGo <= MOVE_HORIZON ? limits.movesToGo : MOVE_HORIZON;

    // The increment arrives only after a move, so mtg moves bring mtg - 1 of them before the last
    // one.
    int64_t timeLeft = time + limits.increment[us] * (mtg - 1) - overhead * (OVERHEAD_MOVES_EXTRA + mtg);
    timeLeft = std::max<int64_t>(timeLeft, 1);
    timeLeft = settings.slowMover * timeLeft / 100;

    double optScale, maxScale;
    if (suddenDeath) {
        // The second operand, once multiplied by timeLeft, limits the optimum to a share of the
        // real clock, however much future increments swell timeLeft.
        optScale = std::min(
            SUDDEN_OPT_BASE + std::pow(ply + SUDDEN_OPT_PLY_OFFSET, SUDDEN_OPT_PLY_EXPONENT) * SUDDEN_OPT_PER_ROOT_PLY,
            SUDDEN_OPT_CAP * double(time) / double(timeLeft));
        maxScale = std::min(SUDDEN_MAX_CAP, SUDDEN_MAX_BASE + ply / SUDDEN_MAX_PLY_DIVISOR);
    } else {
        optScale = std::min((MTG_OPT_BASE + ply / MTG_OPT_PLY_DIVISOR) / double(mtg),
                            MTG_OPT_CAP * double(time) / double(timeLeft));
        maxScale = std::min(MTG_MAX_CAP, MTG_MAX_BASE + MTG_MAX_PER_MOVE * double(mtg));
    }

    optimumTime = int64_t(optScale * double(timeLeft));
    maximumTime = int64_t(
        std::min(MAXIMUM_CLOCK_SHARE * double(time) - double(overhead), maxScale * double(optimumTime)));

    // Added after maximumTime is derived, so pondering stretches the soft target but not the hard
    // stop.
    if (settings.ponder) optimumTime += optimumTime / PONDER_BONUS_DIVISOR;
}

int64_t TimeBudget::elapsed() const {
    if (!countsNodes) return now() - startTime;
    return nodeSource ? int64_t(nodeSource->nodesSearched()) : 0;
}

IterationTimeTarget iterationTimeTarget(int64_t optimum, Value previousBestScore, Value recentScore, Value bestValue,
                                        int lastBestMoveDepth, int completedDepth, double lastTimeReduction,
                                        double totBestMoveChanges, size_t threadCount, size_t rootMoveCount) {
    // A score 20 below both references adds 40 times the weight; the clamp bounds extreme
    // differences.
    const int fallingNumerator = FALLING_EVAL_BASE + FALLING_EVAL_WEIGHT * (previousBestScore - bestValue) +
                                 FALLING_EVAL_WEIGHT * (recentScore - bestValue);
    const double fallingEval = std::clamp(fallingNumerator / FALLING_EVAL_DIVISOR, FALLING_EVAL_MIN, FALLING_EVAL_MAX);

    // A best move that survived many iterations needs less confirmation.
    const double timeReduction = lastBestMoveDepth + STABLE_BEST_MOVE_DEPTHS < completedDepth ? TIME_REDUCTION_STABLE
                                                                                              : TIME_REDUCTION_UNSTABLE;
    const double reduction = (TIME_REDUCTION_CARRY + lastTimeReduction) / (TIME_REDUCTION_SCALE * timeReduction);
    // Changes are averaged per thread: 8 changes over 4 threads weigh as 2.
    const double instability = 1.0 + INSTABILITY_WEIGHT * totBestMoveChanges / double(threadCount);

    double totalTime = double(optimum) * fallingEval * reduction * instability;
    if (rootMoveCount == 1) totalTime = std::min(SINGLE_MOVE_TIME_MS, totalTime);
    return {totalTime, timeReduction};
}

}  // namespace Brenvik
