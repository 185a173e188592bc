#include "page_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace Brenvik {

namespace {

size_t pageSize() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

size_t roundUp(size_t n, size_t multiple) { return (n + multiple - 1) / multiple * multiple; }

}  // namespace

void* allocateZeroedPages(size_t bytes, size_t alignment, bool hugePages) {
    const size_t page = pageSize();
    if (alignment < page) alignment = page;
    const size_t length = roundUp(bytes == 0 ? 1 : bytes, page);
    // Map enough to find an aligned start inside, then give back the slack
    // on both sides so that exactly [start, start + length) stays mapped.
    const size_t mapped = length + alignment - page;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = roundUp(first, alignment);
    if (start > first) munmap(raw, start - first);
    if (first + mapped > start + length)
        munmap(reinterpret_cast<void*>(start + length), first + mapped - (start + length));
    void* block = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
    // Advice only: before the first touch, so that the pages can be huge from the start.
    if (hugePages) madvise(block, length, MADV_HUGEPAGE);
#else
    (void)hugePages;
#endif
    return block;
}

void releasePages(void* block, size_t bytes) {
    if (block) munmap(block, roundUp(bytes == 0 ? 1 : bytes, pageSize()));
}

}  // namespace Brenvik
