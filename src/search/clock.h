// Milliseconds of a monotonic clock, for start times and elapsed times.
#pragma once

#include <chrono>
#include <cstdint>

namespace Brenvik {

inline int64_t monotonicMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace Brenvik
