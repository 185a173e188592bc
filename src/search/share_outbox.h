// Table entries a search thread offers to the other ranks of a cluster. The
// thread is the only writer and the cluster's messenger the only reader; a
// full box drops the entry, so the search never waits for the network.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "types.h"

namespace Brenvik {

// Shallower results are cheap to find again and would flood the network.
constexpr Depth SHARE_MIN_DEPTH = 6;

// One table entry as it travels: the whole key, so that the receiver can
// place it, and the stored fields (the value already in table form).
struct SharedEntry {
    Key key;
    int16_t value;
    int16_t staticEval;
    uint16_t move;
    int8_t depth;
    uint8_t boundAndPv;  // bits 0-1 the bound, bit 2 the PV mark

    Bound bound() const { return Bound(boundAndPv & 3); }
    bool pvMark() const { return (boundAndPv & 4) != 0; }
};

static_assert(sizeof(SharedEntry) == 16, "shared entries are 16 bytes");

// A depth beyond what the entry can carry travels as the deepest it can:
// a weaker claim than the truth, never a stronger one.
inline SharedEntry makeSharedEntry(Key key, Value tableValue, bool pv, Bound b, Depth d, Move m, Value eval) {
    return {key,
            int16_t(tableValue),
            int16_t(eval),
            uint16_t(m),
            int8_t(d < INT8_MAX ? d : INT8_MAX),
            uint8_t(b | (pv ? 4 : 0))};
}

class ShareOutbox {
public:
    static constexpr size_t CAPACITY = 4096;  // a power of two

    // The searching thread: false when the box is full and the entry dropped.
    bool offer(const SharedEntry& e) {
        const uint64_t head = written.load(std::memory_order_relaxed);
        if (head - taken.load(std::memory_order_acquire) >= CAPACITY) return false;
        slots[head & (CAPACITY - 1)] = e;
        written.store(head + 1, std::memory_order_release);
        return true;
    }

    // The reader: moves up to limit entries to out and returns how many.
    size_t takeInto(SharedEntry* out, size_t limit) {
        const uint64_t tail = taken.load(std::memory_order_relaxed);
        const uint64_t available = written.load(std::memory_order_acquire) - tail;
        const size_t n = size_t(available < limit ? available : limit);
        for (size_t i = 0; i < n; ++i) out[i] = slots[(tail + i) & (CAPACITY - 1)];
        taken.store(tail + n, std::memory_order_release);
        return n;
    }

private:
    std::array<SharedEntry, CAPACITY> slots{};
    // Each on its own cache line: the writer and the reader touch one each.
    alignas(64) std::atomic<uint64_t> written{0};
    alignas(64) std::atomic<uint64_t> taken{0};
};

}  // namespace Brenvik
