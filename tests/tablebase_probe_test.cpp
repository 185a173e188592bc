// WDL and DTZ probes against the values an independent prober gives for the
// positions of probes.tsv, and the probe rules that need no table at all.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tablebase_test_support.h"
#include "tablebases/probe.h"

using namespace Brenvik;
using namespace BrenvikTest;

TEST(TablebaseProbe, EveryListedPositionGetsTheListedWdlAndDtz) {
    REQUIRE_SYZYGY_TABLES();
    TablesAt tables(syzygyDirectory());
    std::vector<ProbeCase> cases = loadProbeCases();
    ASSERT_GT(cases.size(), 2000u);

    int wrong = 0;
    for (const ProbeCase& c : cases) {
        TestPosition tp(c.fen);
        ProbeStatus wdlStatus, dtzStatus;
        int wdl = probeWdl(testTablebases(), tp.pos, wdlStatus);
        int dtz = probeDtz(testTablebases(), tp.pos, dtzStatus);
        EXPECT_NE(wdlStatus, Failed) << c.fen;
        EXPECT_NE(dtzStatus, Failed) << c.fen;
        if (wdl != c.wdl || dtz != c.dtz) {
            ADD_FAILURE() << c.fen << " (" << c.table << "): wdl " << wdl << " dtz " << dtz << ", listed " << c.wdl
                          << " " << c.dtz;
            if (++wrong > 20) break;
        }
        // Probing makes and unmakes moves; the position must come back intact.
        EXPECT_EQ(tp.pos.toFen(), c.fen);
    }
}

TEST(TablebaseProbe, BareKingsAreADrawWithoutAnyTable) {
    TablesAt none("");
    TestPosition tp("8/8/3k4/8/8/8/5K2/8 w - - 0 1");
    ProbeStatus status;
    EXPECT_EQ(probeWdl(testTablebases(), tp.pos, status), Draw);
    EXPECT_EQ(status, Success);
    EXPECT_EQ(probeDtz(testTablebases(), tp.pos, status), 0);
}

TEST(TablebaseProbe, MissingTableFailsInsteadOfGuessing) {
    TablesAt none("");
    TestPosition tp("8/8/3k4/8/8/8/5K2/6Q1 w - - 0 1");
    ProbeStatus status;
    probeWdl(testTablebases(), tp.pos, status);
    EXPECT_EQ(status, Failed);
    probeDtz(testTablebases(), tp.pos, status);
    EXPECT_EQ(status, Failed);
}

TEST(TablebaseProbe, PositionWhereEveryMoveCapturesIsResolvedBySearchAlone) {
    // Black's king is in check from an undefended queen whose squares cover
    // every flight: taking it is the only move. No table is registered, so a
    // result other than Failed shows that none was needed.
    TablesAt none("");
    TestPosition tp("k7/1Q6/8/8/8/8/8/7K b - - 0 1");
    ProbeStatus status;
    EXPECT_EQ(probeWdl(testTablebases(), tp.pos, status), Draw);
    EXPECT_EQ(status, ZeroingBestMove);
}

TEST(TablebaseProbe, WinningCaptureEndsTheDistanceProbeAtOnePly) {
    REQUIRE_SYZYGY_TABLES();
    // White takes the undefended black queen and wins KRvK; the KQvKR DTZ
    // table is not consulted because the capture wins outright.
    TablesAt tables(syzygyDirectory());
    TestPosition tp("8/8/8/3q4/8/8/1k6/3R2K1 w - - 0 1");
    ProbeStatus status;
    EXPECT_EQ(probeWdl(testTablebases(), tp.pos, status), Win);
    EXPECT_EQ(status, ZeroingBestMove);
    EXPECT_EQ(probeDtz(testTablebases(), tp.pos, status), 1);
    EXPECT_EQ(status, ZeroingBestMove);
}

TEST(TablebaseThreadedProbe, ThreadsMappingTheSameFilesAtOnceAllGetTheListedValues) {
    REQUIRE_SYZYGY_TABLES();
    // Freshly registered: every file is mapped by whichever thread asks first.
    TablesAt tables(syzygyDirectory());
    const std::vector<ProbeCase> cases = loadProbeCases();
    constexpr int THREADS = 4;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            // Each thread starts elsewhere in the list, so first uses collide.
            for (size_t i = 0; i < cases.size(); ++i) {
                const ProbeCase& c = cases[(i + size_t(t) * 7) % cases.size()];
                TestPosition tp(c.fen);
                ProbeStatus status;
                wrong += probeWdl(testTablebases(), tp.pos, status) != c.wdl || status == Failed;
                if (i % 4 == size_t(t))
                    wrong += probeDtz(testTablebases(), tp.pos, status) != c.dtz || status == Failed;
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TablebaseProbe, MatesAndStalemateGetTheirDistances) {
    REQUIRE_SYZYGY_TABLES();
    TablesAt tables(syzygyDirectory());
    const struct {
        const char* fen;
        int wdl;
        int dtz;
    } cases[] = {
        {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", Loss, -1},  // mated by the queen
        {"R6k/8/6K1/8/8/8/8/8 b - - 0 1", Loss, -1},   // mated by the rook
        {"7k/8/6K1/8/8/8/8/R7 w - - 0 1", Win, 1},     // Ra8 mates at once
        {"k7/8/1Q6/8/8/8/8/7K b - - 0 1", Draw, 0},    // stalemate
        {"k7/8/1QK5/8/8/8/8/8 w - - 0 1", Win, 1},     // Qb7 or Qa6 mates, among others
    };
    for (const auto& c : cases) {
        TestPosition tp(c.fen);
        ProbeStatus status;
        EXPECT_EQ(probeWdl(testTablebases(), tp.pos, status), c.wdl) << c.fen;
        EXPECT_NE(status, Failed) << c.fen;
        EXPECT_EQ(probeDtz(testTablebases(), tp.pos, status), c.dtz) << c.fen;
        EXPECT_NE(status, Failed) << c.fen;
    }
}
