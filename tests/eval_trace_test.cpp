/*
 * Checks the text of the evaluation report, mostly by line position: a blank line, three header
 * lines, thirteen term rows, a rule, the total, a blank line and then the verdicts. Fixture tests
 * call evaluationReport directly with no network and split the result with splitLines and cells.
 * The last test sends eval commands to a separate engine process and looks for the same lines in
 * its output.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"
#include "eval_fixture.h"
#include "network/accumulator_state.h"

namespace Brenvik::EvalTesting {
namespace {

using namespace Eval;

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const ROW_LABELS[] = {"    Material | ", "   Imbalance | ", "       Pawns | ", "     Knights | ",
                                  "     Bishops | ", "       Rooks | ", "      Queens | ", "    Mobility | ",
                                  " King safety | ", "     Threats | ", "      Passed | ", "       Space | ",
                                  "    Winnable | "};
const std::string HEADER[] = {"     Term    |    White    |    Black    |    Total   ",
                              "             |   MG    EG  |   MG    EG  |   MG    EG ",
                              " ------------+-------------+-------------+------------"};

// A leading newline yields an empty first line, while a newline at the very end adds no extra
// line, so the exact line counts below depend on this.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The three cells of a table row: White, Black, Total.
std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    // Labels take 15 characters, cells 11 and the separators between them 3, so cells start at 15,
    // 29 and 43. A full row is 54 long, and the next start, 57, ends the loop.
    for (size_t at = 15; at < row.size(); at += 14) out.push_back(row.substr(at, 11));
    return out;
}

// The fixture's thread has no network, and neither has a position without
// an owner: every report is of the classical evaluation.
class TraceTest : public EvalTest {
protected:
    std::string report(const Position& pos) {
        return evaluationReport(pos, pos.isChess960(), NNUE::NO_NETWORK, traceTable);
    }
};

// A failed ASSERT here leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop as well. The minimum of 21 lines lets them read lines[20], the classical verdict, without
// another size check.
void expectTableLayout(const std::vector<std::string>& lines) {
    ASSERT_GE(lines.size(), 21u);
    EXPECT_EQ(lines[0], "");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[1 + i], HEADER[i]);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(lines[4 + i].substr(0, 15), ROW_LABELS[i]) << i;
    EXPECT_EQ(lines[17], HEADER[2]);
    EXPECT_EQ(lines[18].substr(0, 15), "       Total | ");
    EXPECT_EQ(lines[19], "");
}

TEST_F(TraceTest, StartingPositionBreakdownIsSymmetricAndWorthTheTempo) {
    const std::vector<std::string> lines = splitLines(report(setup(START_FEN)));
    ASSERT_NO_FATAL_FAILURE(expectTableLayout(lines));
    for (int i = 4; i < 17; ++i) {
        const std::vector<std::string> c = cells(lines[i]);
        ASSERT_EQ(c.size(), 3u) << lines[i];
        EXPECT_EQ(c[0], c[1]) << lines[i];
        EXPECT_EQ(c[2], " 0.00  0.00") << lines[i];
    }
    EXPECT_EQ(lines[4], "    Material |  ----  ---- |  ----  ---- |  0.00  0.00");
    // All term totals are zero, so what remains is the bonus for the side to move.
    EXPECT_EQ(lines[20], "Classical evaluation: 0.13 (white side)");
    // With the network off there is no network line and the final value is the classical one.
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[21], "");
    EXPECT_EQ(lines[22], "Final evaluation:     0.13 (white side)");
}

TEST_F(TraceTest, BlackToMoveIsShownFromWhitesSide) {
    const std::vector<std::string> lines = splitLines(
        report(setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1")));
    ASSERT_EQ(lines.size(), 23u);
    // The mover's advantage is the same 0.13 as with White to move; the sign turns because the
    // report takes White's side.
    EXPECT_EQ(lines[20], "Classical evaluation: -0.13 (white side)");
    EXPECT_EQ(lines[22], "Final evaluation:     -0.13 (white side)");
}

TEST_F(TraceTest, SideInCheckGetsNoBreakdown) {
    EXPECT_EQ(report(setup("4k3/8/8/8/8/8/4r3/4K3 w - - 0 1")), "\nFinal evaluation: none (in check)");
}

TEST_F(TraceTest, SpecialisedEndgameShowsAnEmptyTableAndItsValue) {
    // King and queen against king: 12688 = 61.00 pawns.
    const std::vector<std::string> lines = splitLines(report(setup("7k/8/8/8/3K4/8/Q7/8 w - - 0 1")));
    ASSERT_NO_FATAL_FAILURE(expectTableLayout(lines));
    // Covers the term rows and the Total row, skipping the rule at 17, which has no cells. The
    // endgame value shows up in the verdict alone; 12688 / 61 puts a pawn at 208.
    for (int i = 4; i < 19; ++i) {
        if (i == 17) continue;
        for (const std::string& c : cells(lines[i])) EXPECT_TRUE(c == " 0.00  0.00" || c == " ----  ----") << lines[i];
    }
    EXPECT_EQ(lines[20], "Classical evaluation: 61.00 (white side)");
}

TEST_F(TraceTest, ReportResetsTheContemptOfTheThread) {
    // Nonzero beforehand, so the check below can pass only if the report itself clears it.
    thread->contempt = makeScore(50, 50);
    report(setup(START_FEN));
    EXPECT_EQ(thread->contempt, SCORE_ZERO);
}

TEST_F(TraceTest, PositionWithoutAThreadStillGetsAReport) {
    Position orphan;
    PositionState st{};
    orphan.setFromFen(START_FEN, false, &st, nullptr);
    EXPECT_EQ(report(orphan), report(setup(START_FEN)));
}

TEST(TraceEndToEnd, EvalCommandPrintsTheReportOverThePipe) {
    // The first eval comes before any position command and is expected to report on the starting
    // position. Turning the network off makes the final value equal the classical one.
    BrenvikTest::EngineRun run = BrenvikTest::runEngine(
        {}, {"setoption name Use NNUE value false", "eval", "position fen 4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", "eval"});
    ASSERT_EQ(run.status, 0);
    const std::vector<std::string>& out = run.lines;
    auto at = [&](const std::string& text) {
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] == text) return int(i);
        // First match, or -1 when the line is absent; the assertions on the result rule out -1
        // before it is used as an index.
        return -1;
    };
    const int header = at(HEADER[0]);
    ASSERT_GE(header, 1);
    EXPECT_EQ(out[header - 1], "");
    EXPECT_EQ(out[header + 19], "Classical evaluation: 0.13 (white side)");
    EXPECT_EQ(out[header + 21], "Final evaluation:     0.13 (white side)");
    const int inCheck = at("Final evaluation: none (in check)");
    // Also proves the order: the in-check answer belongs to the second eval, after the table.
    ASSERT_GT(inCheck, header);
    EXPECT_EQ(out[inCheck - 1], "");
}

}  // namespace
}  // namespace Brenvik::EvalTesting
