// Everything that differs between operating systems, behind one small
// interface: memory pages, read-only file mappings, threads with a large
// stack, the monotonic clock, the processor's features and the working
// directory. One implementation per system (platform_posix.cpp,
// platform_windows.cpp); the rest of the engine is plain C++ and includes
// no system header.
//
// Paths are UTF-8 text everywhere in the engine; the Windows implementation
// turns them into the system's wide strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace Brenvik {

// The name the "compiler" command gives the system, and the separator of
// directory lists in options, the one GUIs use on that system (a Windows
// path holds ':' after its drive letter).
#if defined(_WIN32)
constexpr const char* SYSTEM_NAME = "Windows";
constexpr char PATH_LIST_SEPARATOR = ';';
#elif defined(__APPLE__)
constexpr const char* SYSTEM_NAME = "macOS";
constexpr char PATH_LIST_SEPARATOR = ':';
#elif defined(__linux__)
constexpr const char* SYSTEM_NAME = "Linux";
constexpr char PATH_LIST_SEPARATOR = ':';
#else
constexpr const char* SYSTEM_NAME = "Unix";
constexpr char PATH_LIST_SEPARATOR = ':';
#endif

// ---- Memory pages. A fresh block is already zero-filled, so code that needs
// zeroed memory takes it from here instead of clearing it again, and no page
// is touched before it is used.

constexpr size_t HUGE_PAGE_SIZE = size_t(2) << 20;

// A zero-filled block of at least bytes, its start a multiple of alignment
// (a power of two; the page size at least). hugePages asks the system for
// large pages: advice on Linux, large pages on Windows when the user holds
// the right to lock pages, ordinary pages otherwise. Null when the system
// has no memory to give.
void* allocateZeroedPages(size_t bytes, size_t alignment, bool hugePages);

// Gives back a block of allocateZeroedPages, with the same byte count.
void releasePages(void* block, size_t bytes);

// ---- Files.

// A path for the standard library's streams and file functions from UTF-8
// text, so that names with non-ASCII characters open on every system.
inline std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Whether path names a regular file (or a link to one).
bool isRegularFile(const std::string& path);

// A file opened read-only for mapping. The mapping outlives the object:
// closing the file does not unmap it.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return opened; }
    // The file's length in bytes; -1 when it cannot be read.
    int64_t size() const;
    // The whole file, length bytes, mapped read-only and advised for random
    // access; null when the system refuses.
    const void* mapWhole(uint64_t length) const;

private:
    intptr_t handle = -1;
    bool opened = false;
};

// Gives back a mapping of ReadOnlyFile::mapWhole.
void unmapFile(const void* address, uint64_t length);

// The current working directory as UTF-8 text; empty when it cannot be read.
std::string currentDirectory();

// ---- Threads.

// A native thread with a stack of a chosen size (the node search keeps its
// per-ply records and move lists on the stack, more than a default stack of
// some systems holds).
class NativeThread {
public:
    using Entry = void (*)(void* argument);

    // Runs entry(argument) on a new thread; false when the system refuses.
    // The object must stay where it is until join() returns.
    bool start(Entry entry, void* argument, size_t stackBytes);
    // Waits for the thread to end.
    void join();
    // Whether the caller is this thread.
    bool isCurrent() const;

private:
    Entry entry = nullptr;
    void* argument = nullptr;
    uintptr_t handle = 0;
    bool started = false;
};

// ---- Time.

// Milliseconds of a monotonic clock, for start times and elapsed times.
int64_t monotonicMilliseconds();
// The same clock in nanoseconds, for the benchmarks' short intervals.
int64_t monotonicNanoseconds();

// ---- The processor.

// Whether the processor (and the system, which must save the wide registers)
// can run 256-bit AVX2 code. Always false off x86-64. (On 64-bit ARM the
// engine keeps to ARMv8-A and asks nothing.)
bool processorHasAvx2();

}  // namespace Brenvik
