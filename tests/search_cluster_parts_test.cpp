// The parts of the cluster search that need no MPI: the vote among finished
// searches, the search threads' outboxes, a follower's limits, and how the
// pool wires its peers and keeps their entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "cluster/share_outbox.h"
#include "search/limits.h"
#include "search/thread.h"
#include "search/tt.h"
#include "search/vote.h"

using namespace Brenvik;

namespace {

// The tests only compare these moves and never play them on a board, so three different values are
// all that matters.
constexpr Move A = Move(100), B = Move(200), C = Move(300);

TEST(Vote, WeighsDepthAndScoreAndLetsProvenResultsWin) {
    struct Case {
        const char* name;
        // An entry reads move, score, depth. Its place in this list is the index voteBest returns,
        // so the expected value names one search and not merely a move.
        std::vector<VoteEntry> entries;
        size_t expected;
    };
    // The weight worked out below, (score - lowest + 14) x depth, also explains the plain cases:
    // at equal scores depth 14 gives 196 against 140 for depth 10. In the last case depth 0 makes
    // B's weight 0 despite its higher score, against 14 x 8 = 112 for A. Among proven wins the
    // score decides and depth does not: the mate in fewer plies wins with depth 5 against 20 and
    // 25.
    const std::vector<Case> cases = {
        {"one entry", {{A, 10, 10}}, 0},
        {"the first keeps a tie", {{A, 10, 10}, {B, 10, 10}}, 0},
        {"deeper wins at the same score", {{A, 10, 10}, {B, 10, 14}}, 1},
        {"higher score wins at the same depth", {{A, 10, 10}, {B, 40, 10}}, 1},
        // Against the lowest score, 10: A twice (14 x 10 each, 280), B once
        // ((40 - 10 + 14) x 6 = 264); the second A search is the one reported.
        {"two searches agreeing outvote one", {{A, 10, 10}, {B, 40, 6}, {A, 10, 10}}, 2},
        {"a proven win beats any vote", {{A, 50, 30}, {B, TB_WIN_THRESHOLD + 5, 2}}, 1},
        {"a longer proven win loses to a shorter",
         {{A, MATE_VALUE - 9, 20}, {B, MATE_VALUE - 3, 5}, {C, MATE_VALUE - 7, 25}},
         1},
        {"a proven loss gets no vote", {{A, 10, 10}, {B, -TB_WIN_THRESHOLD - 1, 40}}, 0},
        {"a search that completed nothing counts for nothing", {{A, -5, 8}, {B, 100, 0}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(voteBest(c.entries), c.expected) << c.name;
}

// Builds an entry from its number alone, so a reader can rebuild what it should have received
// without keeping a copy. The fields repeat at different intervals, which makes a mixed-up entry
// show. For i = 7: value 7, PV mark set, bound 2, depth SHARE_MIN_DEPTH + 7, static evaluation -7.
SharedEntry entryFor(uint64_t i) {
    return makeSharedEntry(Key(i * 0x9E3779B97F4A7C15ull), Value(i % 1000), (i & 1) != 0, Bound(1 + i % 3),
                           Depth(SHARE_MIN_DEPTH + int(i % 20)), Move(i & 0xFFFF), Value(-int(i % 500)));
}

TEST(ShareOutbox, KeepsEveryFieldAndTheOrder) {
    ShareOutbox box;
    for (uint64_t i = 0; i < 100; ++i) ASSERT_TRUE(box.offer(entryFor(i)));
    std::vector<SharedEntry> out(64);
    size_t seen = 0;
    // The buffer holds 64 entries and 100 wait, so at least two takes are needed. The count seen
    // runs on across them, which checks the order over the seam as well; a take of 0 means the box
    // is empty.
    while (size_t n = box.takeInto(out.data(), out.size())) {
        for (size_t k = 0; k < n; ++k, ++seen) {
            const SharedEntry want = entryFor(seen);
            EXPECT_EQ(out[k].key, want.key);
            EXPECT_EQ(out[k].value, want.value);
            EXPECT_EQ(out[k].staticEval, want.staticEval);
            EXPECT_EQ(out[k].move, want.move);
            EXPECT_EQ(out[k].depth, want.depth);
            // Bound and PV mark are compared with the formulas of entryFor, not with want's own
            // accessors: a fault in how they are packed would otherwise appear on both sides and
            // cancel out.
            EXPECT_EQ(out[k].bound(), Bound(1 + seen % 3));
            EXPECT_EQ(out[k].pvMark(), (seen & 1) != 0);
        }
    }
    EXPECT_EQ(seen, 100u);
}

// An entry deeper than the message can say travels as a shallower one,
// never wrapped round to a negative depth.
TEST(ShareOutbox, DepthBeyondTheFieldTravelsAsTheDeepestItCarries) {
    // Depths up to 127 must come through unchanged, and 128 must arrive as 127.
    for (const Depth d : {SHARE_MIN_DEPTH, Depth(126), Depth(127), Depth(128), Depth(PLY_MAX - 1)}) {
        const SharedEntry e = makeSharedEntry(Key(1), 0, false, LowerBound, d, NO_MOVE, 0);
        EXPECT_EQ(int(e.depth), std::min(int(d), 127)) << d;
    }
}

// A full box drops what is offered and never overwrites what waits.
TEST(ShareOutbox, FullBoxDropsNewEntries) {
    ShareOutbox box;
    for (uint64_t i = 0; i < ShareOutbox::CAPACITY; ++i) ASSERT_TRUE(box.offer(entryFor(i)));
    EXPECT_FALSE(box.offer(entryFor(ShareOutbox::CAPACITY)));
    SharedEntry first;
    ASSERT_EQ(box.takeInto(&first, 1), 1u);
    EXPECT_EQ(first.key, entryFor(0).key);
    EXPECT_TRUE(box.offer(entryFor(ShareOutbox::CAPACITY)));
    std::vector<SharedEntry> rest(ShareOutbox::CAPACITY);
    // Entries 1 to CAPACITY - 1 are still waiting, and the one accepted after the single take
    // fills the freed place, so exactly CAPACITY come out with the newest last.
    ASSERT_EQ(box.takeInto(rest.data(), rest.size()), ShareOutbox::CAPACITY);
    EXPECT_EQ(rest.back().key, entryFor(ShareOutbox::CAPACITY).key);
}

// One thread offers while another takes: whatever is taken arrives whole and
// in order, and nothing is taken twice.
TEST(ShareOutbox, ThreadedWriterAndReaderAgree) {
    ShareOutbox box;
    constexpr uint64_t OFFERS = 200000;
    std::atomic<bool> writing{true};
    // Only the writer touches this plain vector until the join; the main thread may read it only
    // afterwards.
    std::vector<uint64_t> acceptedIds;
    std::thread writer([&] {
        for (uint64_t i = 0; i < OFFERS; ++i)
            if (box.offer(entryFor(i))) acceptedIds.push_back(i);
        // Cleared after the last offer, so a reader that sees false knows that nothing more will
        // be added.
        writing = false;
    });
    std::vector<SharedEntry> taken, chunk(97);
    while (true) {
        // The flag must be read before the take. Read after it, the writer could add its last
        // entries and clear the flag between an empty take and the check, and the loop would end
        // with those entries still in the box.
        const bool more = writing.load();
        const size_t n = box.takeInto(chunk.data(), chunk.size());
        taken.insert(taken.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(n));
        if (!more && n == 0) break;
    }
    writer.join();
    // Offers made while the box is full are dropped, so the count to match is that of the accepted
    // offers, not OFFERS.
    ASSERT_EQ(taken.size(), acceptedIds.size());
    for (size_t i = 0; i < taken.size(); ++i) {
        const SharedEntry want = entryFor(acceptedIds[i]);
        ASSERT_EQ(taken[i].key, want.key) << i;
        ASSERT_EQ(taken[i].value, want.value) << i;
        ASSERT_EQ(taken[i].move, want.move) << i;
    }
}

// A follower searches the root moves asked for until the first rank ends
// it; no limit of its own may end it earlier, and the infinite flag stays
// (contempt reads it).
TEST(FollowerLimits, KeepRootMovesAndWaitForTheFirstRank) {
    SearchLimits limits;
    limits.searchMoves = {A, B};
    limits.time[WHITE] = 1000;
    limits.time[BLACK] = 2000;
    limits.increment[WHITE] = 10;
    limits.movesToGo = 5;
    limits.depth = 7;
    limits.nodes = 5000;
    limits.moveTime = 300;
    limits.mate = 3;
    limits.startTime = 12345;
    limits.infinite = 1;

    const SearchLimits f = limits.forFollower();
    EXPECT_EQ(f.searchMoves, limits.searchMoves);
    EXPECT_EQ(f.startTime, 12345);
    // The clock fields are not compared one by one; this asks whether what is left of them would
    // still put the search under time control.
    EXPECT_FALSE(f.usesTimeManagement());
    EXPECT_EQ(f.depth, 0);
    EXPECT_EQ(f.nodes, 0u);
    EXPECT_EQ(f.moveTime, 0);
    EXPECT_EQ(f.mate, 0);
    EXPECT_EQ(f.movesToGo, 0);
    EXPECT_EQ(f.perft, 0);
    EXPECT_EQ(f.infinite, 1);
    EXPECT_TRUE(f.waitsForStop());

    // With the infinite flag set, waiting for stop could have come from that flag alone. Without
    // it the original limits end the search by themselves, while the follower's copy must still
    // wait and must not gain the flag.
    limits.infinite = 0;
    EXPECT_FALSE(limits.waitsForStop());
    EXPECT_TRUE(limits.forFollower().waitsForStop());
    EXPECT_EQ(limits.forFollower().infinite, 0);
}

// Stands in for a transport: a sink per thread index, nothing else.
class RecordingPeers final : public SearchPeers {
public:
    struct Sink final : EntrySink {
        std::vector<SharedEntry> offered;
        // Accepts everything, unlike a ShareOutbox, which refuses when full.
        bool offer(const SharedEntry& e) override {
            offered.push_back(e);
            return true;
        }
    };
    // Held by value, so the sinks' addresses stay fixed for the pointer comparisons and the pool's
    // threads point into this object.
    Sink sinks[4];

    bool leads() const override { return true; }
    EntrySink* sinkFor(size_t threadIndex) override { return threadIndex < 4 ? &sinks[threadIndex] : nullptr; }
    void searchBegins() override {}
    // Reports through fromPeer that no other process had a better result, and leaves the result
    // argument untouched.
    bool settleSearch(const PeerResult&, bool, PeerResult&, bool& fromPeer) override {
        fromPeer = false;
        return true;
    }
    uint64_t nodes() const override { return 0; }
    uint64_t tablebaseHits() const override { return 0; }
    int meanHashfull(int own) const override { return own; }
};

TEST(SearchPeers, EveryThreadGetsItsOwnSinkAlsoAfterTheThreadsAreReplaced) {
    WorkerPool pool;
    pool.setThreadCount(2, 1);
    RecordingPeers peers;
    pool.setPeers(&peers);
    EXPECT_EQ(pool[0]->sink, &peers.sinks[0]);
    EXPECT_EQ(pool[1]->sink, &peers.sinks[1]);
    // setPeers is not called again, so the pool itself must remember the peers and hand sinks to
    // the new threads, the third one included.
    pool.setThreadCount(3, 1);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(pool[i]->sink, &peers.sinks[i]) << "thread " << i;
    // The peers object is declared after the pool and so is destroyed first; detaching it here
    // clears the threads' pointers while the sinks still exist.
    pool.setPeers(nullptr);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(pool[i]->sink, nullptr) << "thread " << i;
    pool.setThreadCount(0, 1);
}

TEST(SearchPeers, AnEntryFromElsewhereReplacesOnlyWhatIsKnownLessDeeply) {
    struct Case {
        const char* name;
        Depth stored;  // 0: nothing stored
        Depth incoming;
        bool replaces;
    };
    // Only a strictly deeper entry may replace a stored one; equal depth keeps what is there.
    const Case cases[] = {
        {"an empty slot takes it", 0, 8, true},
        {"a shallower entry gives way", 7, 9, true},
        {"the same depth stays", 9, 9, false},
        {"a deeper entry stays", 12, 9, false},
    };
    WorkerPool pool;
    pool.setThreadCount(1, 1);
    uint64_t i = 1;
    for (const Case& c : cases) {
        // All cases share one table, so each gets a key of its own.
        const Key key = Key(++i * 0xD1B54A32D192ED03ull);
        bool found;
        if (c.stored) {
            TableEntry* tte = pool.table.probe(key, found);
            // Move, bound and value differ from those of the incoming entry, so the checks can
            // tell which of the two is in the table.
            tte->save(key, Value(11), false, LowerBound, c.stored, Move(123), Value(5), pool.table.generation());
        }
        pool.storeSharedEntry(makeSharedEntry(key, Value(-40), true, UpperBound, c.incoming, Move(456), Value(7)));
        const TableEntry* tte = pool.table.probe(key, found);
        ASSERT_TRUE(found) << c.name;
        // In the case of equal depth this holds whichever entry stayed, 9 either way; there the
        // move and the bound below decide.
        EXPECT_EQ(tte->depth(), c.replaces ? c.incoming : c.stored) << c.name;
        EXPECT_EQ(tte->storedMove(), c.replaces ? Move(456) : Move(123)) << c.name;
        EXPECT_EQ(tte->bound(), c.replaces ? UpperBound : LowerBound) << c.name;
    }
    pool.setThreadCount(0, 1);
}

}  // namespace
