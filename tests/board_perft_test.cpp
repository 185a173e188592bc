// Leaf counts of the legal move tree against published perft figures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/perft_suite.h"
#include "board/position.h"
#include "frontend/uci_reporter.h"
#include "test_init.h"

using namespace Brenvik;

namespace {

// Deeper counts are left to tools/perft_bench so the suite stays quick
// (it also runs under the sanitizers).
constexpr uint64_t TEST_LEAF_LIMIT = 5000000;

// Each count builds its own position, so nothing carries over between depths. The state is a local
// beside it because the position keeps using it throughout the count.
uint64_t leafCount(const std::string& fen, bool chess960, int depth) {
    Position pos;
    PositionState st;
    pos.setFromFen(fen, chess960, &st, nullptr);
    return perft(pos, depth);
}

// The macro has to expand to a string literal. Wrapping it in std::string first makes the
// additions join strings.
std::string sharedFile(const std::string& relative) { return std::string(BRENVIK_SHARED_DIR) + "/" + relative; }

}  // namespace

class PerftCounts : public ::testing::Test {
protected:
    // This runs before each test of the fixture, so the initialisation has to tolerate being
    // repeated within one process.
    void SetUp() override { Testing::initEngineTables(); }
};

TEST_F(PerftCounts, LegalTreeMatchesPublishedCountsForStandardAndChess960Positions) {
    // Index 0 holds the count for depth 1, hence d + 1. The bound on d is tested before counts[d]
    // is read, and the first count over the limit ends the row.
    for (const PerftSuiteCase& c : PERFT_SUITE)
        for (int d = 0; d < c.depths && c.counts[d] <= TEST_LEAF_LIMIT; ++d)
            EXPECT_EQ(leafCount(c.fen, c.chess960, int(d + 1)), c.counts[d]) << c.fen << " depth " << d + 1;
}

TEST_F(PerftCounts, Chess960SuiteFromSharedDataMatches) {
    std::ifstream in(sharedFile("perft/chess960.tsv"));
    if (!in) {
        // A missing file is a failure where the CI variable is set, so the data cannot vanish
        // unnoticed there; elsewhere the test is skipped.
        if (std::getenv("CI")) FAIL() << "missing " << sharedFile("perft/chess960.tsv");
        GTEST_SKIP() << "shared perft data not found";
    }
    int positions = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string fen;
        // Fields are split at tabs because a FEN contains spaces itself. What follows the first
        // tab is read as counts for depths 1 to 6.
        std::getline(fields, fen, '\t');
        std::vector<uint64_t> counts;
        for (std::string n; std::getline(fields, n, '\t');) counts.push_back(std::stoull(n));
        ASSERT_EQ(counts.size(), 6u) << line;
        ++positions;
        for (size_t d = 0; d < counts.size() && counts[d] <= TEST_LEAF_LIMIT / 2; ++d)
            EXPECT_EQ(leafCount(fen, true, int(d + 1)), counts[d]) << fen << " depth " << d + 1;
    }
    // A fixed total catches a truncated file, which would otherwise pass with fewer rows.
    EXPECT_EQ(positions, 40);
}

TEST_F(PerftCounts, RootListingPrintsEveryLegalMoveWithItsSubtotal) {
    Position pos;
    PositionState st;
    pos.setFromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, &st, nullptr);
    UciReporter reporter;
    testing::internal::CaptureStdout();
    // The callback gets each root move with its subtotal. From the start position that is 20 moves
    // with 20 replies each, 400 in all.
    uint64_t total = perft(pos, 2, [&](Move m, uint64_t leaves) { reporter.perftMove(m, leaves, false); });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(total, 400u);
    std::istringstream lines(out);
    int rows = 0;
    for (std::string row; std::getline(lines, row); ++rows) {
        // Four characters of move, a colon, a space and two digits make 8.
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
    UciReporter reporter;
    testing::internal::CaptureStdout();
    perft(pos, 1, [&](Move m, uint64_t leaves) { reporter.perftMove(m, leaves, true); });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("e1g1: 1\n"), std::string::npos) << out;
    // This is the telling row: the rook stands on b1, so the text names b1, while the king's
    // destination c1 must not appear.
    EXPECT_NE(out.find("e1b1: 1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("e1c1"), std::string::npos) << out;
}
