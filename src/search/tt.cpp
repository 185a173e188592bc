#include "search/tt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "output.h"
#include "platform/platform.h"
#include "search/parameters.h"

namespace Brenvik {

TableCluster TranspositionTable::standIn{};

namespace {

constexpr int HASHFULL_SAMPLE = 1000;

// Generations since the entry was written, times 8; adding 256 + 7 keeps
// the difference positive across the wrap and pushes the low bits out.
inline int ageOf(const TableEntry& e, uint8_t generation) { return (263 + generation - e.flags) & 0xF8; }

}  // namespace

Value valueToTable(Value v, int ply) {
    if (v == NONE_VALUE) return v;
    if (v >= TB_WIN_THRESHOLD) return v + ply;
    if (v <= -TB_WIN_THRESHOLD) return v - ply;
    return v;
}

Value valueFromTable(Value v, int ply, int r50) {
    if (v == NONE_VALUE) return v;
    if (v >= TB_WIN_THRESHOLD) {
        if (v >= MATE_THRESHOLD && MATE_VALUE - v > 99 - r50) return MATE_THRESHOLD - 1;
        return v - ply;
    }
    if (v <= -TB_WIN_THRESHOLD) {
        if (v <= -MATE_THRESHOLD && MATE_VALUE + v > 99 - r50) return -MATE_THRESHOLD + 1;
        return v + ply;
    }
    return v;
}

void TableEntry::save(Key key, Value v, bool pv, Bound b, Depth d, Move m, Value eval, uint8_t generation) {
    const uint16_t tag = uint16_t(key);
    // Keep a known move of this position when the new result has none.
    if (m != NO_MOVE || tag != keyTag) move = uint16_t(m);
    // A slightly shallower result for the same position may still replace.
    if (b == ExactBound || tag != keyTag || d + DEPTH_OFFSET > int(depthByte) - TABLE_OVERWRITE_DEPTH_MARGIN) {
        keyTag = tag;
        depthByte = uint8_t(d + DEPTH_OFFSET);
        flags = uint8_t(generation | (pv ? 4 : 0) | b);
        value = int16_t(v);
        staticEval = int16_t(eval);
    }
}

TranspositionTable::~TranspositionTable() { release(); }

void TranspositionTable::release() {
    if (clusters != &standIn) releasePages(clusters, clusterCount * sizeof(TableCluster));
    clusters = &standIn;
    clusterCount = 1;
}

TableEntry* TranspositionTable::probe(Key key, bool& found) const {
    TableEntry* const first = firstEntry(key);
    const uint16_t tag = uint16_t(key);
    for (int i = 0; i < 3; ++i) {
        TableEntry& e = first[i];
        if (e.keyTag == tag || e.depthByte == 0) {
            e.flags = uint8_t((e.flags & 7) | currentGeneration);
            found = e.depthByte != 0;
            return &e;
        }
    }
    // Replace the shallowest entry, counting every generation of age as 8 plies.
    TableEntry* choice = first;
    for (int i = 1; i < 3; ++i) {
        const TableEntry& e = first[i];
        if (int(choice->depthByte) - ageOf(*choice, currentGeneration) > int(e.depthByte) - ageOf(e, currentGeneration))
            choice = &first[i];
    }
    found = false;
    return choice;
}

int TranspositionTable::hashfull() const {
    int count = 0;
    const uint64_t sampled = clusterCount < HASHFULL_SAMPLE ? clusterCount : HASHFULL_SAMPLE;
    for (uint64_t i = 0; i < sampled; ++i)
        for (const TableEntry& e : clusters[i].entries)
            count += e.depthByte != 0 && e.generation() == currentGeneration;
    return count / 3;
}

void TranspositionTable::resize(size_t megabytes, size_t clearingThreads) {
    release();

    const uint64_t count = uint64_t(megabytes) * (uint64_t(1) << 20) / sizeof(TableCluster);
    void* block = count != 0 ? allocateZeroedPages(count * sizeof(TableCluster), HUGE_PAGE_SIZE, true) : nullptr;
    if (!block) {
        fatalExit({"Failed to allocate " + std::to_string(megabytes) + "MB for transposition table."});
    }
    clusters = static_cast<TableCluster*>(block);
    clusterCount = count;
    // A fresh mapping reads as zeros, but its pages do not exist until they
    // are first written. Zeroing it now makes them while the GUI waits for
    // "readyok"; left to the search, each first touch of a page would cost
    // up to a millisecond (a huge page is assembled and zeroed), and with a
    // table of gigabytes the first searches would run a thousand times slow
    // and overrun their clock.
    reached = true;
    clear(clearingThreads);
}

void TranspositionTable::clear(size_t threadCount) {
    if (!reached) return;
    reached = false;
    if (threadCount <= 1) {
        std::memset(static_cast<void*>(clusters), 0, clusterCount * sizeof(TableCluster));
        return;
    }
    // Each clearing thread touches its own stripe first, which on many
    // systems also places that memory near the thread that will use it.
    const uint64_t stride = clusterCount / threadCount;
    std::vector<std::thread> workers;
    workers.reserve(threadCount);
    for (size_t i = 0; i < threadCount; ++i) {
        workers.emplace_back([this, i, stride, threadCount] {
            const uint64_t start = i * stride;
            const uint64_t length = i + 1 == threadCount ? clusterCount - start : stride;
            std::memset(static_cast<void*>(clusters + start), 0, length * sizeof(TableCluster));
        });
    }
    for (std::thread& t : workers) t.join();
}

}  // namespace Brenvik
