// The transposition table shared by all search threads. Entries are read and
// written without locks: a torn entry is harmless because its move is tested
// for legality before use and its value is only ever trusted as a bound.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "types.h"

namespace Brenvik {

// Mate and tablebase scores are stored relative to the node, not the root,
// so that the same entry is right wherever the position is reached again.
Value valueToTable(Value v, int ply);
// The reverse; a mate that the fifty-move counter r50 no longer leaves time
// to force is read as a win just below mate range.
Value valueFromTable(Value v, int ply, int r50);

struct TableEntry {
    uint16_t keyTag;
    uint8_t depthByte;  // depth + DEPTH_OFFSET; 0 marks an empty entry
    uint8_t flags;      // bits 0-1 bound, bit 2 PV mark, bits 3-7 generation
    uint16_t move;
    int16_t value;
    int16_t staticEval;

    Move storedMove() const { return Move(move); }
    Value storedValue() const { return Value(value); }
    Value storedEval() const { return Value(staticEval); }
    Depth depth() const { return Depth(depthByte) - DEPTH_OFFSET; }
    Bound bound() const { return Bound(flags & 3); }
    bool pvMark() const { return (flags & 4) != 0; }
    uint8_t generation() const { return uint8_t(flags & 0xF8); }

    // value must already be in table form (valueToTable); generation is the
    // owning table's current one.
    void save(Key key, Value v, bool pv, Bound b, Depth d, Move m, Value eval, uint8_t generation);
};

// Two clusters share a 64-byte cache line.
struct TableCluster {
    TableEntry entries[3];
    char spare[2];
};

static_assert(sizeof(TableEntry) == 10, "table entries are 10 bytes");
static_assert(sizeof(TableCluster) == 32, "table clusters are 32 bytes");

class TranspositionTable {
public:
    TranspositionTable() = default;
    TranspositionTable(const TranspositionTable&) = delete;
    TranspositionTable& operator=(const TranspositionTable&) = delete;
    ~TranspositionTable();

    // The entry holding key (found = true), or the one to overwrite for it.
    TableEntry* probe(Key key, bool& found) const;
    // Every way to an entry passes here, so a table no one has reached since
    // it was emptied is known to be empty still.
    TableEntry* firstEntry(Key key) const {
        if (!reached.load(std::memory_order_relaxed)) reached.store(true, std::memory_order_relaxed);
        return &clusters[clusterIndex(key)].entries[0];
    }

    void newSearch() { currentGeneration = uint8_t(currentGeneration + 8); }
    uint8_t generation() const { return currentGeneration; }

    // Permille of the sampled entries written in the current search.
    int hashfull() const;

    // Reallocates to the given size, empty, with every page of it touched;
    // exits the process when the memory is not available. No search may be
    // using the table meanwhile.
    void resize(size_t megabytes, size_t clearingThreads);
    // Zeroes the table with threadCount threads, each zeroing its own
    // stripe; a table that nothing has reached since it was cleared is left
    // alone.
    void clear(size_t threadCount);

    // Until the first resize a single cluster stands in, so that a prefetch
    // or probe from code running without a pool still has memory to touch.
    uint64_t clusterCount = 1;

private:
    size_t clusterIndex(Key key) const { return size_t((static_cast<unsigned __int128>(key) * clusterCount) >> 64); }
    void release();

    TableCluster* clusters = &standIn;
    mutable std::atomic<bool> reached{false};
    uint8_t currentGeneration = 0;
    static TableCluster standIn;
};

inline void prefetchAddress(const void* address) { __builtin_prefetch(address); }

}  // namespace Brenvik
