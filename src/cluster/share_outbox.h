// The table entries a search thread offers to the other ranks of a cluster.
// The thread is the only writer and the cluster's messenger the only reader;
// a full box drops the entry, so the search never waits for the network.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "search/peers.h"

namespace Brenvik {

class ShareOutbox final : public EntrySink {
public:
    static constexpr size_t CAPACITY = 4096;  // a power of two

    // The searching thread: false when the box is full and the entry dropped.
    bool offer(const SharedEntry& e) override {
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
