// The Windows side of the platform interface (built with mingw-w64).
#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/platform.h"

namespace Brenvik {

namespace {

size_t roundUp(size_t n, size_t multiple) { return (n + multiple - 1) / multiple * multiple; }

// The first call measures and the second fills. The byte count is passed explicitly, so no
// terminator is counted, and empty text returns early because the conversion rejects a zero
// length.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(size_t(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), count);
    return text;
}

std::string utf8(const wchar_t* text) {
    // A length of -1 means the text ends at its terminator, which is then included in count. So 0
    // is a failure, 1 is empty text, and the final resize drops the terminator from the result.
    int count = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 1) return {};
    std::string out(size_t(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), count, nullptr, nullptr);
    out.resize(size_t(count - 1));
    return out;
}

// Large pages need the right to lock pages in memory, which an administrator
// grants to a user; the process must also switch it on. Asked once.
size_t largePageSize() {
    static const size_t size = [] {
        const size_t minimum = GetLargePageMinimum();
        // Zero means that the processor has no large pages; the callers take it as "use ordinary
        // pages".
        if (minimum == 0) return size_t(0);
        HANDLE token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return size_t(0);
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        // AdjustTokenPrivileges can return success without having switched the privilege on, and
        // only the last error tells. The order of the three tests matters, and the result is taken
        // before CloseHandle, which could change that error.
        bool granted = LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege", &privileges.Privileges[0].Luid) &&
                       AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                       GetLastError() == ERROR_SUCCESS;
        CloseHandle(token);
        return granted ? minimum : size_t(0);
    }();
    return size;
}

// Reservations made by VirtualAlloc start on a multiple of this value, so allocateZeroedPages gets
// any power-of-two alignment up to it without extra work.
size_t allocationGranularity() {
    static const size_t granularity = [] {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return size_t(info.dwAllocationGranularity);
    }();
    return granularity;
}

}  // namespace

void* allocateZeroedPages(size_t bytes, size_t alignment, bool hugePages) {
    const size_t length = bytes == 0 ? 1 : bytes;
    if (hugePages) {
        const size_t large = largePageSize();
        // Large pages start on a large-page boundary, which is the alignment asked for or a multiple of it.
        if (large != 0 && large % alignment == 0) {
            // The size of a large-page block must be a multiple of the large page. Even with the
            // right granted this can fail when no contiguous memory is left, and the code then
            // falls through to ordinary pages.
            void* block = VirtualAlloc(nullptr, roundUp(length, large), MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES,
                                       PAGE_READWRITE);
            if (block) return block;
        }
    }
    if (alignment <= allocationGranularity())
        return VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    // A larger alignment: find an aligned start inside a reservation with
    // room to spare, give the reservation back and take the aligned block
    // there. Another thread may take the place in between, hence the retries.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The aligned start lies less than alignment past the probe, so length bytes from there
        // fit inside the probed range. A probe at 0x10010000 with an alignment of 2 MiB gives
        // 0x10200000.
        void* probe = VirtualAlloc(nullptr, length + alignment, MEM_RESERVE, PAGE_NOACCESS);
        if (!probe) return nullptr;
        const uintptr_t start = roundUp(reinterpret_cast<uintptr_t>(probe), alignment);
        VirtualFree(probe, 0, MEM_RELEASE);
        // The block gets its own reservation at start instead of being a part of the probe, so
        // that releasePages can free it by its base address.
        void* block = VirtualAlloc(reinterpret_cast<void*>(start), length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (block) return block;
    }
    return nullptr;
}

void releasePages(void* block, size_t) {
    // MEM_RELEASE frees the whole reservation and demands a size of 0, hence the unused byte
    // count.
    if (block) VirtualFree(block, 0, MEM_RELEASE);
}

bool isRegularFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
    // Sharing is limited to reading: while this handle is open, other programs may read the file
    // but not open it for writing.
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_RANDOM_ACCESS, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, unlike CreateFileMappingW and
    // CreateThread below, which return null.
    opened = file != INVALID_HANDLE_VALUE;
    handle = reinterpret_cast<intptr_t>(file);
}

ReadOnlyFile::~ReadOnlyFile() {
    if (opened) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

int64_t ReadOnlyFile::size() const {
    LARGE_INTEGER size;
    if (!opened || !GetFileSizeEx(reinterpret_cast<HANDLE>(handle), &size)) return -1;
    return int64_t(size.QuadPart);
}

const void* ReadOnlyFile::mapWhole(uint64_t length) const {
    if (!opened || length == 0) return nullptr;
    // The length is passed as two 32-bit halves: 5 GiB, 5368709120 bytes, becomes a high part of 1
    // and a low part of 1073741824.
    HANDLE mapping = CreateFileMappingW(reinterpret_cast<HANDLE>(handle), nullptr, PAGE_READONLY, DWORD(length >> 32),
                                        DWORD(length & 0xFFFFFFFFu), nullptr);
    if (!mapping) return nullptr;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, SIZE_T(length));
    // The view keeps the mapping alive on its own.
    CloseHandle(mapping);
    return view;
}

void unmapFile(const void* address, uint64_t) {
    if (address) UnmapViewOfFile(address);
}

std::string currentDirectory() {
    // With no buffer the call returns the size needed, terminator included. The buffer therefore
    // ends in a null character, and c_str() hands utf8 the text up to it.
    const DWORD count = GetCurrentDirectoryW(0, nullptr);
    if (count == 0) return {};
    std::wstring buffer(count, L'\0');
    if (GetCurrentDirectoryW(count, buffer.data()) == 0) return {};
    return utf8(buffer.c_str());
}

bool NativeThread::start(Entry function, void* data, size_t stackBytes) {
    // Stored before CreateThread, since the new thread may run the trampoline before start
    // returns.
    entry = function;
    argument = data;
    auto trampoline = [](void* self) -> DWORD {
        auto* t = static_cast<NativeThread*>(self);
        t->entry(t->argument);
        return 0;
    };
    // The flag makes stackBytes the reserved size of the stack; without it the value would set
    // only the memory committed at the start.
    HANDLE thread = CreateThread(nullptr, stackBytes, trampoline, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    started = thread != nullptr;
    handle = reinterpret_cast<uintptr_t>(thread);
    return started;
}

void NativeThread::join() {
    if (!started) return;
    HANDLE thread = reinterpret_cast<HANDLE>(handle);
    WaitForSingleObject(thread, INFINITE);
    // The handle stays valid after the thread has ended, so it is closed here, after the wait.
    // Clearing started keeps a second join from using the closed handle.
    CloseHandle(thread);
    started = false;
}

bool NativeThread::isCurrent() const {
    // Thread ids are compared, not handles, because GetCurrentThread returns a pseudo-handle that
    // never equals the stored one.
    return started && GetThreadId(reinterpret_cast<HANDLE>(handle)) == GetCurrentThreadId();
}

namespace {

// The performance counter in units of 1 / perSecond seconds: whole seconds
// and the rest apart, so that the product cannot overflow.
int64_t performanceCounterIn(int64_t perSecond) {
    // The frequency is fixed while the system runs, so one query is enough.
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return int64_t(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const int64_t ticks = now.QuadPart;
    // At 10 MHz, 25123456 ticks in milliseconds give 2 * 1000 + 5123456 * 1000 / 10000000 = 2512.
    // Multiplying all the ticks by 1000000000 first would overflow after about 15 minutes at that
    // rate.
    return ticks / frequency * perSecond + ticks % frequency * perSecond / frequency;
}

}  // namespace

int64_t monotonicMilliseconds() { return performanceCounterIn(1000); }

int64_t monotonicNanoseconds() { return performanceCounterIn(1000000000); }

}  // namespace Brenvik

#endif
