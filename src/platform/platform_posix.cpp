// The POSIX side of the platform interface (Linux, and other Unix systems).
#if !defined(_WIN32)

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"

namespace Brenvik {

namespace {

// The system is asked once, on the first call; later calls read the stored value.
size_t pageSize() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

// Divides instead of masking, so any non-zero multiple works: 5000 with 4096 gives 9095 / 4096 =
// 2, hence 8192, while 8192 itself stays 8192.
size_t roundUp(size_t n, size_t multiple) { return (n + multiple - 1) / multiple * multiple; }

}  // namespace

void* allocateZeroedPages(size_t bytes, size_t alignment, bool hugePages) {
    const size_t page = pageSize();
    if (alignment < page) alignment = page;
    // A request for zero bytes still gets one page, because mmap rejects a zero length. The
    // address mmap returns is a multiple of the page, so alignment - page of slack is enough: 5000
    // bytes aligned to 2 MiB with 4 KiB pages need 8192 bytes and map 2101248.
    const size_t length = roundUp(bytes == 0 ? 1 : bytes, page);
    // Map enough to find an aligned start inside, then give back the slack
    // on both sides so that exactly [start, start + length) stays mapped.
    const size_t mapped = length + alignment - page;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = roundUp(first, alignment);
    // Each side is trimmed only when it has slack, since munmap fails on a zero length.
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
    // Repeats the rounding of allocateZeroedPages, so the length matches what stayed mapped there.
    if (block) munmap(block, roundUp(bytes == 0 ? 1 : bytes, pageSize()));
}

bool isRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    handle = fd;
    opened = fd != -1;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (opened) ::close(int(handle));
}

int64_t ReadOnlyFile::size() const {
    struct stat info;
    // A failed open and a failed fstat both give -1, which keeps them apart from an empty file of
    // size 0.
    if (!opened || fstat(int(handle), &info) != 0) return -1;
    return int64_t(info.st_size);
}

const void* ReadOnlyFile::mapWhole(uint64_t length) const {
    if (!opened || length == 0) return nullptr;
    void* mapping = mmap(nullptr, length, PROT_READ, MAP_SHARED, int(handle), 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
    // test for null.
    if (mapping == MAP_FAILED) return nullptr;
    madvise(mapping, length, MADV_RANDOM);
    return mapping;
}

void unmapFile(const void* address, uint64_t length) {
    if (address) munmap(const_cast<void*>(address), length);
}

std::string currentDirectory() {
    static char buffer[40000];
    return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a thread handle must fit the record");

bool NativeThread::start(Entry function, void* data, size_t stackBytes) {
    // Both fields are set before pthread_create, because the new thread may read them through its
    // pointer to this object before start returns.
    entry = function;
    argument = data;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread{};
    auto trampoline = [](void* self) -> void* {
        auto* t = static_cast<NativeThread*>(self);
        t->entry(t->argument);
        return nullptr;
    };
    started = pthread_create(&thread, &attributes, trampoline, this) == 0;
    pthread_attr_destroy(&attributes);
    // The handle is copied as bytes because pthread_t is an opaque type that need not be an
    // integer; join and isCurrent copy it back the same way.
    std::memcpy(&handle, &thread, sizeof thread);
    return started;
}

void NativeThread::join() {
    if (!started) return;
    pthread_t thread;
    std::memcpy(&thread, &handle, sizeof thread);
    pthread_join(thread, nullptr);
    // A pthread may be joined only once. Clearing the flag makes a second join return at once and
    // isCurrent answer false.
    started = false;
}

bool NativeThread::isCurrent() const {
    if (!started) return false;
    pthread_t thread;
    std::memcpy(&thread, &handle, sizeof thread);
    return pthread_equal(pthread_self(), thread) != 0;
}

int64_t monotonicMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole seconds and the remainder are converted apart: 12 s and 345678901 ns give 12000 + 345
    // = 12345.
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t monotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace Brenvik

#endif
