// Leaf counts of the legal move tree against published perft figures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "test_init.h"

using namespace Brenvik;

namespace {

// Deeper counts are left to tools/perft_bench so the suite stays quick
// (it also runs under the sanitizers).
constexpr uint64_t TEST_LEAF_LIMIT = 5000000;

struct PerftCase {
    const char* fen;
    bool chess960;
    std::vector<uint64_t> counts;  // depth 1, 2, ...
};

const PerftCase PERFT_CASES[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false,
     {20, 400, 8902, 197281, 4865609, 119060324}},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false,
     {48, 2039, 97862, 4085603, 193690690}},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false, {14, 191, 2812, 43238, 674624, 11030083}},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false,
     {6, 264, 9467, 422333, 15833292}},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false, {44, 1486, 62379, 2103487, 89941194}},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false,
     {46, 2079, 89890, 3894594, 164075551}},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 1", true, {21, 528, 12189, 326672, 8146062}},
    {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 0 1", true, {21, 807, 18002, 667366, 16253601}},
    {"b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 0 1", true, {20, 479, 10471, 273318, 6417013}},
    {"qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 1", true, {22, 593, 13440, 382958, 9183776}},
};

uint64_t leafCount(const std::string& fen, bool chess960, int depth) {
    Position pos;
    PositionState st;
    pos.setFromFen(fen, chess960, &st, nullptr);
    return perft(pos, depth, false);
}

std::string sharedFile(const std::string& relative) { return std::string(BRENVIK_SHARED_DIR) + "/" + relative; }

}  // namespace

class PerftCounts : public ::testing::Test {
protected:
    void SetUp() override { Testing::initEngineTables(); }
};

TEST_F(PerftCounts, LegalTreeMatchesPublishedCountsForStandardAndChess960Positions) {
    for (const PerftCase& c : PERFT_CASES)
        for (size_t d = 0; d < c.counts.size() && c.counts[d] <= TEST_LEAF_LIMIT; ++d)
            EXPECT_EQ(leafCount(c.fen, c.chess960, int(d + 1)), c.counts[d]) << c.fen << " depth " << d + 1;
}

TEST_F(PerftCounts, Chess960SuiteFromSharedDataMatches) {
    std::ifstream in(sharedFile("perft/chess960.tsv"));
    if (!in) {
        if (std::getenv("CI")) FAIL() << "missing " << sharedFile("perft/chess960.tsv");
        GTEST_SKIP() << "shared perft data not found";
    }
    int positions = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string fen;
        std::getline(fields, fen, '\t');
        std::vector<uint64_t> counts;
        for (std::string n; std::getline(fields, n, '\t');) counts.push_back(std::stoull(n));
        ASSERT_EQ(counts.size(), 6u) << line;
        ++positions;
        for (size_t d = 0; d < counts.size() && counts[d] <= TEST_LEAF_LIMIT / 2; ++d)
            EXPECT_EQ(leafCount(fen, true, int(d + 1)), counts[d]) << fen << " depth " << d + 1;
    }
    EXPECT_EQ(positions, 40);
}

TEST_F(PerftCounts, RootListingPrintsEveryLegalMoveWithItsSubtotal) {
    Position pos;
    PositionState st;
    pos.setFromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &st, nullptr);
    testing::internal::CaptureStdout();
    uint64_t total = perft(pos, 2, true);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(total, 400u);
    std::istringstream lines(out);
    int rows = 0;
    for (std::string row; std::getline(lines, row); ++rows) {
        EXPECT_EQ(row.size(), 8u) << row;  // e.g. "e2e4: 20"
        EXPECT_EQ(row.substr(4), ": 20") << row;
    }
    EXPECT_EQ(rows, 20);
    EXPECT_NE(out.find("g1f3: 20\n"), std::string::npos);
}

TEST_F(PerftCounts, RootListingWritesChess960CastlingAsKingTakesRook) {
    Position pos;
    PositionState st;
    pos.setFromFen("1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", true, &st, nullptr);
    testing::internal::CaptureStdout();
    perft(pos, 1, true);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("e1g1: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("e1b1: 1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("e1c1"), std::string::npos) << out;
}
