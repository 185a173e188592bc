/*
 * Keeps two pairs of atomic totals, one for a hit rate and one for a mean, which the printing
 * function divides.
 */
#include "frontend/debug_counters.h"

#include <atomic>
#include <iostream>

namespace Brenvik {

namespace {

// Atomic so that a developer may count from the search threads.
std::atomic<int64_t> hitTotal{0}, hitCount{0};
std::atomic<int64_t> meanTotal{0}, meanSum{0};

}  // namespace

void debugHit(bool condition) {
    ++hitTotal;
    if (condition) ++hitCount;
}

void debugMean(int64_t value) {
    ++meanTotal;
    meanSum += value;
}

void printDebugCounters() {
    // A total of zero skips the line and so avoids dividing by zero. The percentage is an integer
    // division: 2 hits of 3 print 66.
    if (int64_t total = hitTotal.load())
        std::cerr << "Total " << total << " Hits " << hitCount.load() << " hit rate (%) "
                  << 100 * hitCount.load() / total << std::endl;
    if (int64_t total = meanTotal.load())
        std::cerr << "Total " << total << " Mean " << double(meanSum.load()) / double(total) << std::endl;
}

void resetDebugCounters() {
    hitTotal = hitCount = 0;
    meanTotal = meanSum = 0;
}

}  // namespace Brenvik
