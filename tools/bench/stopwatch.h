// Wall time for the benchmarks' figures.
#pragma once

#include <chrono>

namespace Brenvik::Bench {

using Clock = std::chrono::steady_clock;

// As a double, for rates and for milliseconds alike.
inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace Brenvik::Bench
