// The engine's pseudo-random numbers: magic multipliers, hash keys and the
// strength limiter's choices. Deterministic, so that every run of the same
// seed builds the same tables.
#pragma once

#include <cstdint>

namespace Brenvik {

// 64-bit xorshift generator; the same sequence for the same seed on every run.
class XorShiftRandom {
public:
    explicit XorShiftRandom(uint64_t seed) : state(seed) {}
    uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    // About 8 bits set: good candidates for magic multipliers.
    uint64_t sparse() {
        uint64_t a = next();
        uint64_t b = next();
        uint64_t c = next();
        return a & b & c;
    }

private:
    uint64_t state;
};

}  // namespace Brenvik
