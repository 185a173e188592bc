/*
 * Checks the exact text the debug counters print on standard error, with a reset at the start of
 * each test because samples outlive the test that added them.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontend/debug_counters.h"

using namespace Brenvik;

namespace {

std::string printed() {
    testing::internal::CaptureStderr();
    printDebugCounters();
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(DebugCounters, PrintNothingWithoutSamples) {
    resetDebugCounters();
    EXPECT_EQ(printed(), "");
}

TEST(DebugCounters, HitRateAndMeanAreReportedFromTheirSamples) {
    resetDebugCounters();
    // 3 hits in 7 samples make 42.86 percent, printed as 42: the fraction is dropped.
    for (int i = 0; i < 7; ++i) debugHit(i % 3 == 0);  // hits at 0, 3, 6
    EXPECT_EQ(printed(), "Total 7 Hits 3 hit rate (%) 42\n");

    for (int v : {1, 2, 4}) debugMean(v);
    // Printing clears nothing, so the hit line appears again.
    EXPECT_EQ(printed(), "Total 7 Hits 3 hit rate (%) 42\nTotal 3 Mean 2.33333\n");

    resetDebugCounters();
    debugMean(-10);
    EXPECT_EQ(printed(), "Total 1 Mean -10\n");
    resetDebugCounters();
}
