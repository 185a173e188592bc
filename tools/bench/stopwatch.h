// Wall time for the benchmarks' figures, on the engine's monotonic clock.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace Brenvik::Bench {

struct Clock {
    using time_point = int64_t;  // nanoseconds
    static time_point now() { return monotonicNanoseconds(); }
};

// As a double, for rates and for milliseconds alike.
inline double secondsSince(Clock::time_point start) { return double(Clock::now() - start) / 1e9; }

}  // namespace Brenvik::Bench
