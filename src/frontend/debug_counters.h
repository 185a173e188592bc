// Developer statistics: how often a condition holds and the mean of a value.
// Nothing in the engine feeds them; add calls while investigating, and
// "bench" prints them at its end.
#pragma once

#include <cstdint>

namespace Brenvik {

// Counts one occurrence, and a hit when condition is true.
void debugHit(bool condition);
// Adds one sample to the mean.
void debugMean(int64_t value);
// Writes the counters that have samples to standard error.
void printDebugCounters();
// Sets all counters back to zero.
void resetDebugCounters();

}  // namespace Brenvik
