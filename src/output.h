// Every line written to standard output is written whole under one lock.
#pragma once

#include <mutex>
#include <string_view>

namespace Brenvik {

std::mutex& outputLock();

// Writes text, a newline and flushes, all under the output lock.
void writeLine(std::string_view text);

}  // namespace Brenvik
