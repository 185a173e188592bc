#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "search/tt.h"

using namespace Brenvik;

namespace {

// The tests' own table, made once.
TranspositionTable& table() {
    static TranspositionTable theTable;
    return theTable;
}

// The table at its smallest size, emptied for every test.
struct TableFixture : ::testing::Test {
    void SetUp() override {
        if (table().clusterCount != (uint64_t(1) << 20) / 32) table().resize(1, 1);
        table().clear(2);
    }

    static TableEntry& entryAt(uint64_t cluster, int i) {
        return reinterpret_cast<TableCluster*>(table().firstEntry(0))[cluster].entries[i];
    }

    // A key that selects the same cluster as base but carries another tag.
    static Key sameCluster(Key base, uint16_t tag) { return (base & ~Key(0xFFFF)) | tag; }
};

}  // namespace

TEST(TableLayout, EntriesAreTenBytesInFieldOrderAndClustersThirtyTwo) {
    EXPECT_EQ(sizeof(TableEntry), 10u);
    EXPECT_EQ(offsetof(TableEntry, keyTag), 0u);
    EXPECT_EQ(offsetof(TableEntry, depthByte), 2u);
    EXPECT_EQ(offsetof(TableEntry, flags), 3u);
    EXPECT_EQ(offsetof(TableEntry, move), 4u);
    EXPECT_EQ(offsetof(TableEntry, value), 6u);
    EXPECT_EQ(offsetof(TableEntry, staticEval), 8u);
    EXPECT_EQ(sizeof(TableCluster), 32u);
}

TEST_F(TableFixture, OneMegabyteHolds32768ClustersOnA2MiBBoundary) {
    EXPECT_EQ(table().clusterCount, 32768u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table().firstEntry(0)) % (uintptr_t(2) << 20), 0u);
}

TEST(TableValues, MateAndTablebaseScoresAreStoredRelativeToTheNode) {
    struct Case {
        Value v;
        int ply;
        Value stored;
    } cases[] = {
        {MATE_VALUE - 10, 4, MATE_VALUE - 6},  // mate in 10 plies from the root is 6 from here
        {-MATE_VALUE + 10, 4, -MATE_VALUE + 6},
        {TB_WIN_THRESHOLD, 3, TB_WIN_THRESHOLD + 3},
        {-TB_WIN_THRESHOLD, 3, -TB_WIN_THRESHOLD - 3},
        {TB_WIN_THRESHOLD - 1, 3, TB_WIN_THRESHOLD - 1},  // ordinary values stay
        {0, 9, 0},
        {NONE_VALUE, 9, NONE_VALUE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(valueToTable(c.v, c.ply), c.stored) << c.v;
        EXPECT_EQ(valueFromTable(c.stored, c.ply, 0), c.v) << c.v;
    }
}

TEST(TableValues, AMateTheFiftyMoveRuleNoLongerAllowsIsReadAsAWinBelowMateRange) {
    // Stored mate in 20 plies: with the counter at 80 only 19 plies remain.
    EXPECT_EQ(valueFromTable(MATE_VALUE - 20, 2, 80), MATE_THRESHOLD - 1);
    EXPECT_EQ(valueFromTable(-MATE_VALUE + 20, 2, 80), -MATE_THRESHOLD + 1);
    // With the counter at 79 there are 20 plies: still a mate, 2 plies further from the root.
    EXPECT_EQ(valueFromTable(MATE_VALUE - 20, 2, 79), MATE_VALUE - 22);
    EXPECT_EQ(valueFromTable(-MATE_VALUE + 20, 2, 79), -MATE_VALUE + 22);
    // A tablebase win is not a mate and is never capped.
    EXPECT_EQ(valueFromTable(TB_WIN_THRESHOLD + 5, 1, 99), TB_WIN_THRESHOLD + 4);
}

TEST_F(TableFixture, ProbeFindsWhatSaveStoredAndAnEmptyEntryIsNotAHit) {
    const Key key = 0x123456789ABCDEF0ULL;
    bool found = true;
    TableEntry* e = table().probe(key, found);
    EXPECT_FALSE(found);
    e->save(key, 55, true, ExactBound, 9, makeMove(SQ_E2, SQ_E4), -12, table().generation());

    TableEntry* again = table().probe(key, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(again, e);
    EXPECT_EQ(again->storedValue(), 55);
    EXPECT_EQ(again->depth(), 9);
    EXPECT_EQ(again->bound(), ExactBound);
    EXPECT_TRUE(again->pvMark());
    EXPECT_EQ(again->storedMove(), makeMove(SQ_E2, SQ_E4));
    EXPECT_EQ(again->storedEval(), -12);
    EXPECT_EQ(again->generation(), table().generation());
}

TEST_F(TableFixture, AnEmptyEntryGetsTheCurrentGenerationWhenProbed) {
    table().newSearch();
    table().newSearch();
    bool found;
    TableEntry* e = table().probe(0x42, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(e->generation(), table().generation());
}

TEST_F(TableFixture, SaveKeepsAKnownMoveAndRefusesMuchShallowerResultsForTheSamePosition) {
    const Key key = 0xABCDEF0000001111ULL;
    const Move m = makeMove(SQ_G1, SQ_F3);
    bool found;
    TableEntry* e = table().probe(key, found);
    e->save(key, 10, false, LowerBound, 10, m, 0, table().generation());

    e->save(key, 20, false, UpperBound, 5, NO_MOVE, 0, table().generation());  // 5 + 7 is not above 17 - 4
    EXPECT_EQ(e->storedValue(), 10);
    EXPECT_EQ(e->storedMove(), m);

    e->save(key, 30, false, UpperBound, 7, NO_MOVE, 0, table().generation());  // up to 4 plies shallower replaces
    EXPECT_EQ(e->storedValue(), 30);
    EXPECT_EQ(e->depth(), 7);
    EXPECT_EQ(e->storedMove(), m);

    e->save(key, 40, false, ExactBound, 1, NO_MOVE, 0, table().generation());  // an exact result always replaces
    EXPECT_EQ(e->storedValue(), 40);
}

TEST_F(TableFixture, AnEvaluationOnlySaveReplacesTheSameKeyOnlyBelowDepthByteFive) {
    const Key key = 0x7777000000002222ULL;
    bool found;
    TableEntry* e = table().probe(key, found);
    for (Depth stored : {-3, -2, -1, 0}) {  // depth bytes 4, 5, 6, 7
        e->save(key, 100, false, LowerBound, stored, NO_MOVE, 0, table().generation());
        e->save(key, NONE_VALUE, false, NoBound, DEPTH_UNSET, NO_MOVE, 33, table().generation());
        EXPECT_EQ(e->depth() == DEPTH_UNSET, stored + DEPTH_OFFSET < 5) << stored;
    }
    // Another key is always replaced.
    e->save(key, 100, false, LowerBound, 20, NO_MOVE, 0, table().generation());
    e->save(sameCluster(key, 0x3333), NONE_VALUE, false, NoBound, DEPTH_UNSET, NO_MOVE, 33, table().generation());
    EXPECT_EQ(e->keyTag, 0x3333);
    EXPECT_EQ(e->depthByte, 1);
}

TEST_F(TableFixture, ReplacementPicksTheShallowestEntryCountingAgeAsEightPlies) {
    const Key base = 0x5555000000000000ULL;
    bool found;
    // Fill the cluster with depths 10, 4, 6 in the current generation.
    const Depth depths[3] = {10, 4, 6};
    for (int i = 0; i < 3; ++i) {
        const Key k = sameCluster(base, uint16_t(0x100 + i));
        TableEntry* e = table().probe(k, found);
        ASSERT_FALSE(found);
        e->save(k, 0, false, LowerBound, depths[i], NO_MOVE, 0, table().generation());
    }
    TableEntry* first = table().firstEntry(base);
    EXPECT_EQ(table().probe(sameCluster(base, 0x200), found), first + 1);
    EXPECT_FALSE(found);

    // One search later the deep first entry is worth 10 - 8 = 2 plies: it goes first.
    table().newSearch();
    table().probe(sameCluster(base, 0x101), found);  // refreshes the second entry only
    table().probe(sameCluster(base, 0x102), found);  // and the third
    EXPECT_EQ(table().probe(sameCluster(base, 0x201), found), first);
}

TEST_F(TableFixture, AgeStaysRightWhenTheGenerationWraps) {
    const Key base = 0x6666000000000000ULL;
    bool found;
    // Entry 0 is written just before the 8-bit generation wraps; entries 1
    // and 2 after it, all at the same depth. The old one must be chosen.
    while (table().generation() != 248) table().newSearch();
    const Key old = sameCluster(base, 0x100);
    table().probe(old, found)->save(old, 0, false, LowerBound, 20, NO_MOVE, 0, table().generation());
    table().newSearch();  // wraps to 0
    EXPECT_EQ(table().generation(), 0);
    for (int i = 1; i < 3; ++i) {
        const Key k = sameCluster(base, uint16_t(0x100 + i));
        table().probe(k, found)->save(k, 0, false, LowerBound, 20, NO_MOVE, 0, table().generation());
    }
    EXPECT_EQ(table().probe(sameCluster(base, 0x300), found), table().firstEntry(base));
}

TEST_F(TableFixture, HashfullCountsCurrentEntriesOfTheFirstThousandClustersInPermille) {
    EXPECT_EQ(table().hashfull(), 0);
    // Two entries in each of the first 600 clusters: 1200 of 3000 sampled.
    for (uint64_t c = 0; c < 600; ++c)
        for (int i = 0; i < 2; ++i) {
            TableEntry& e = entryAt(c, i);
            e.depthByte = 5;
            e.flags = table().generation();
        }
    EXPECT_EQ(table().hashfull(), 400);
    // Entries of an older search do not count; clusters past the sample neither.
    table().newSearch();
    entryAt(1000, 0).depthByte = 5;
    entryAt(1000, 0).flags = table().generation();
    EXPECT_EQ(table().hashfull(), 0);
}

TEST_F(TableFixture, ClearingWithSeveralThreadsZeroesEveryCluster) {
    for (uint64_t c = 0; c < table().clusterCount; c += 977) entryAt(c, 2).depthByte = 9;
    entryAt(table().clusterCount - 1, 2).depthByte = 9;
    table().clear(7);  // 32768 is not a multiple of 7: the last stripe takes the rest
    uint64_t nonZero = 0;
    for (uint64_t c = 0; c < table().clusterCount; ++c) nonZero += entryAt(c, 2).depthByte != 0;
    EXPECT_EQ(nonZero, 0u);
}

TEST(TableLayout, ATableNotYetSizedStillGivesAClusterToProbeAndPrefetch) {
    // Positions made outside a search (tools, tests) prefetch after null moves.
    TranspositionTable unsized;
    EXPECT_EQ(unsized.clusterCount, 1u);
    EXPECT_EQ(unsized.firstEntry(0xFFFFFFFFFFFFFFFFULL), unsized.firstEntry(0));
    bool found = true;
    EXPECT_NE(unsized.probe(0x1234, found), nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(unsized.hashfull(), 0);
}

#if defined(__linux__)
TEST(TableMemory, EveryPageIsInMemoryOnceTheTableIsSized) {
    // Pages first written inside a search cost it up to a millisecond each,
    // which with a large table overruns the clock of the first searches.
    TranspositionTable sized;
    sized.resize(8, 2);
    const size_t bytes = sized.clusterCount * sizeof(TableCluster);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    ASSERT_EQ(mincore(sized.firstEntry(0), bytes, resident.data()), 0);
    size_t missing = 0;
    for (unsigned char r : resident) missing += (r & 1) == 0;
    EXPECT_EQ(missing, 0u) << "of " << resident.size() << " pages";
}
#endif
