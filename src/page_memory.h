// Large blocks straight from the operating system. A fresh mapping is
// already zero-filled, so code that needs zeroed memory takes it from here
// instead of clearing it again, and no page is touched before it is used.
#pragma once

#include <cstddef>

namespace Brenvik {

constexpr size_t HUGE_PAGE_SIZE = size_t(2) << 20;

// A zero-filled block of at least bytes, its start a multiple of alignment
// (a power of two; the page size at least). hugePages asks the system to
// back it with huge pages. Null when the system has no memory to give.
void* allocateZeroedPages(size_t bytes, size_t alignment, bool hugePages);

// Gives back a block of allocateZeroedPages, with the same byte count.
void releasePages(void* block, size_t bytes);

}  // namespace Brenvik
