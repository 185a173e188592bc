#include "output.h"

#include <atomic>
#include <cstdlib>
#include <iostream>

namespace Brenvik {

namespace {

std::atomic<bool> silenced{false};

}  // namespace

std::mutex& outputLock() {
    static std::mutex lock;
    return lock;
}

void writeLine(std::string_view text) {
    if (silenced.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> guard(outputLock());
    std::cout << text << std::endl;
}

void silenceStandardOutput() { silenced = true; }

void fatalExit(const std::vector<std::string>& outputLines, const std::string& errorLine) {
    // Never unlocked: a second fatal error, on another thread, waits here
    // until the first one has ended the process.
    static std::mutex ending;
    ending.lock();

    for (const std::string& line : outputLines) {
        if (silenced)
            std::cerr << line << std::endl;
        else
            writeLine(line);
    }
    if (!errorLine.empty()) std::cerr << errorLine << std::endl;

    // Held to the end, so no other thread starts a line that would be cut.
    // Flushing standard output also flushes the debug log that may sit under it.
    outputLock().lock();
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(1);
}

}  // namespace Brenvik
