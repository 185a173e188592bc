// Every line written to standard output is written whole under one lock.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Brenvik {

std::mutex& outputLock();

// Writes text, a newline and flushes, all under the output lock.
void writeLine(std::string_view text);

// From now on writeLine writes nothing: a process whose standard output is
// not the GUI's (a cluster rank other than the first). fatalExit then
// writes its lines on standard error.
void silenceStandardOutput();

// Ends the process with status 1 after writing outputLines to standard output
// and errorLine (when not empty) to standard error. Safe from any thread:
// the first caller reports and ends the process, any other waits for that
// without printing. No static object is destroyed on the way out, since
// other threads may still be reading them.
[[noreturn]] void fatalExit(const std::vector<std::string>& outputLines, const std::string& errorLine = "");

}  // namespace Brenvik
