// Wall time for the tools' budgets and reports.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace Brenvik::Tools {

// Milliseconds on a monotonic clock.
inline int64_t monotonicMs() { return monotonicMilliseconds(); }

// The current UTC time written with a strftime format.
inline std::string utcText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[64];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

}  // namespace Brenvik::Tools
