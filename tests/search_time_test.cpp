#include <gtest/gtest.h>

#include "search/timeman.h"

using namespace Brenvik;

namespace {

struct Budget {
    int64_t optimum;
    int64_t maximum;
};

Budget budgetFor(SearchLimits limits, Color us, int ply, TimeSettings settings = {}) {
    TimeBudget budget;
    budget.init(limits, us, ply, settings);
    return {budget.optimum(), budget.maximum()};
}

SearchLimits clock(int64_t time, int64_t increment = 0, int movesToGo = 0) {
    SearchLimits limits;
    limits.time[WHITE] = limits.time[BLACK] = time;
    limits.increment[WHITE] = limits.increment[BLACK] = increment;
    limits.movesToGo = movesToGo;
    return limits;
}

}  // namespace

TEST(TimeBudgetFormulas, OptimumAndMaximumFollowTheClock) {
    struct Case {
        const char* what;
        SearchLimits limits;
        int ply;
        TimeSettings settings;
        Budget expected;
    } cases[] = {
        // 60 s sudden death at ply 0: timeLeft = 60000 - 10 x 52 = 59480;
        // opt scale = 0.0084 + sqrt(3) x 0.0042 = 0.0156746 -> 932; max = 4 x 932.
        {"sudden death", clock(60000), 0, {}, {932, 3728}},
        // Pondering adds a quarter to the optimum only.
        {"ponder", clock(60000), 0, {10, 100, 0, true}, {1165, 3728}},
        // A negative number of moves to go is read as sudden death.
        {"negative moves to go", clock(60000, 0, -3), 0, {}, {932, 3728}},
        // Below the overhead: timeLeft is 1, optimum 0 and maximum 0.8 x 5 - 10.
        {"almost no time", clock(5), 0, {}, {0, -6}},
        // One move to go: timeLeft = 10000 - 30 = 9970, scale 0.8 -> 7976;
        // the maximum is capped by 0.8 x 10000 - 10.
        {"one move to go", clock(10000, 0, 1), 0, {}, {7976, 7990}},
        // 80 moves to go counts as 50: timeLeft = 10000 + 4900 - 520 = 14380;
        // (0.8 + 40/128) / 50 = 0.02225 -> 319; max scale min(6.3, 7.0) -> 2009.
        {"moves to go above fifty", clock(10000, 100, 80), 40, {}, {319, 2009}},
    };
    for (const Case& c : cases) {
        const Budget b = budgetFor(c.limits, WHITE, c.ply, c.settings);
        EXPECT_EQ(b.optimum, c.expected.optimum) << c.what;
        EXPECT_EQ(b.maximum, c.expected.maximum) << c.what;
    }
}

TEST(TimeBudgetFormulas, OnlyTheClockOfTheSideToMoveCounts) {
    SearchLimits limits = clock(60000);
    limits.time[BLACK] = 1000;
    limits.increment[BLACK] = 5000;
    const Budget white = budgetFor(limits, WHITE, 0);
    EXPECT_EQ(white.optimum, 932);
    const Budget black = budgetFor(limits, BLACK, 0);
    EXPECT_NE(black.optimum, white.optimum);
}

TEST(TimeBudgetFormulas, SlowMoverScalesTheTimeLeft) {
    // timeLeft = 150 x 59480 / 100 = 89220; the 0.2 x time / timeLeft cap
    // (0.1345) stays above the ply term, so optimum = 0.0156746 x 89220.
    const Budget b = budgetFor(clock(60000), WHITE, 0, {10, 150, 0, false});
    EXPECT_EQ(b.optimum, 1398);
}

TEST(TimeBudgetFormulas, NodesAsTimeTurnsTheClockIntoANodeBudgetThatLastsTheGame) {
    TimeBudget budget;
    SearchLimits limits = clock(1000, 100);
    const TimeSettings settings{10, 100, 100, false};
    budget.init(limits, WHITE, 10, settings);
    EXPECT_EQ(budget.nodeBudget, 100000);
    EXPECT_EQ(limits.time[WHITE], 100000);
    EXPECT_EQ(limits.increment[WHITE], 10000);
    EXPECT_EQ(limits.nodesPerMillisecond, 100);
    // timeLeft = 100000 + 10000 x 49 - 520 = 589480; scale 0.0084 + sqrt(13) x 0.0042.
    EXPECT_EQ(budget.optimum(), 13878);
    EXPECT_EQ(budget.maximum(), 67077);

    // The next move of the game starts from what is left, whatever the clock says.
    budget.nodeBudget = 5000;
    SearchLimits next = clock(999999);
    budget.init(next, WHITE, 12, settings);
    EXPECT_EQ(next.time[WHITE], 5000);
}

TEST(IterationTime, FallingScoresInstabilityAndASingleMoveScaleTheOptimum) {
    struct Case {
        const char* what;
        Value previousBest, recent, best;
        int lastBestMoveDepth, completedDepth;
        double lastReduction, changes;
        size_t threads, moves;
        double totalTime, timeReduction;
    } cases[] = {
        // Score 40 below both references: fallingEval = (318 + 240 + 240) / 825;
        // reduction (1.47 + 1) / (2.32 x 0.95).
        {"slightly falling", 90, 90, 50, 5, 8, 1.0, 0.0, 1, 20, 1000 * (798 / 825.0) * (2.47 / (2.32 * 0.95)), 0.95},
        // A falling score is capped at 1.5; a best move stable for 10 plies reduces.
        {"falling", 200, 200, 0, 1, 11, 1.0, 0.0, 1, 20, 1000 * 1.5 * (2.47 / (2.32 * 1.92)), 1.92},
        // Rising scores bottom out at 0.5; two changes on two threads double the time.
        {"unstable", -200, -200, 100, 5, 8, 1.0, 2.0, 2, 20, 1000 * 0.5 * (2.47 / (2.32 * 0.95)) * 3.0, 0.95},
        // A single legal move never gets more than half a second.
        {"single move", 90, 90, 50, 5, 8, 1.0, 0.0, 1, 1, 500, 0.95},
    };
    for (const Case& c : cases) {
        const IterationTimeTarget t = iterationTimeTarget(1000, c.previousBest, c.recent, c.best, c.lastBestMoveDepth,
                                                          c.completedDepth, c.lastReduction, c.changes, c.threads,
                                                          c.moves);
        EXPECT_NEAR(t.totalTime, c.totalTime, 1e-6) << c.what;
        EXPECT_DOUBLE_EQ(t.timeReduction, c.timeReduction) << c.what;
    }
}
