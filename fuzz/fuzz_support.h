// What every fuzz target needs before its first input: the start-up tables,
// built once, and a way to keep the engine's printing out of the fuzzer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>

#include "frontend/tables.h"

namespace Brenvik::Fuzzing {

inline void initTables() {
    static const bool done = [] {
        Brenvik::initTables();
        return true;
    }();
    (void)done;
}

// Swallows whatever is written to it.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Standard output goes nowhere from now on: the engine prints a great deal
// and the fuzzer reports on standard error.
inline void silenceStandardOutput() {
    static NullBuffer sink;
    std::cout.rdbuf(&sink);
}

inline std::string textOf(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace Brenvik::Fuzzing
