// Searches of the same root that run beside this pool's in other processes
// (the ranks of a cluster). The search knows them only through this
// interface: a transport installs itself in the pool, the search threads
// offer deep table entries to their sink, and the pool stores what arrives
// from elsewhere and asks the peers for their figures and results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// Where a search thread offers its entries; it must never wait.
class EntrySink {
public:
    // False when the entry was dropped.
    virtual bool offer(const SharedEntry& e) = 0;

protected:
    ~EntrySink() = default;
};

// What one search found: its best thread's first root candidate.
struct PeerResult {
    Value score = 0;
    int depth = 0;
    int selectiveDepth = 0;
    std::vector<Move> pv;
};

class SearchPeers {
public:
    virtual ~SearchPeers() = default;

    // Whether this process answers the GUI; the others follow its commands.
    virtual bool leads() const = 0;
    // The sink of a search thread, or null when its entries go nowhere.
    virtual EntrySink* sinkFor(size_t threadIndex) = 0;

    // A search that every peer runs together starts here: entries from
    // elsewhere are taken from now on.
    virtual void searchBegins() = 0;
    // Its end, once this process's threads are done: entries are no longer
    // taken. A follower sends its result and returns false (it answers
    // nothing). The leader stops the others, waits for their results and
    // returns true; with vote their results are weighed as the threads'
    // are, and when another's wins, chosen holds it and fromPeer is set.
    virtual bool settleSearch(const PeerResult& own, bool vote, PeerResult& chosen, bool& fromPeer) = 0;

    // The other peers' figures for the running search, as last reported.
    virtual uint64_t nodes() const = 0;
    virtual uint64_t tablebaseHits() const = 0;
    // The mean over all peers and this process, given its own figure.
    virtual int meanHashfull(int own) const = 0;
};

}  // namespace Brenvik
