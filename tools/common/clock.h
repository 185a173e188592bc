// Wall time for the tools' budgets and reports.
#pragma once

#include <chrono>
#include <cstdint>

namespace Brenvik::Tools {

// Milliseconds on a monotonic clock.
inline int64_t monotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace Brenvik::Tools
