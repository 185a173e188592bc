#include "search/thread.h"

namespace Brenvik {

Thread::Thread(size_t index) : threadIndex(index) {}

Thread::~Thread() = default;

void Thread::search() {}

}  // namespace Brenvik
