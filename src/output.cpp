#include "output.h"

#include <iostream>

namespace Brenvik {

std::mutex& outputLock() {
    static std::mutex lock;
    return lock;
}

void writeLine(std::string_view text) {
    std::lock_guard<std::mutex> guard(outputLock());
    std::cout << text << std::endl;
}

}  // namespace Brenvik
