/*
 * Checks the text of UCI "info" lines and the win-rate figures against exact expected values. The
 * tests build root candidates by hand and pass them, with a set of search counters, to the
 * formatter, so no search runs and each number in an expected string can be worked out from the
 * inputs. Helpers supply the candidates, default counters and line splitting; the tests then
 * change just the inputs they are about. Changing a helper's default therefore changes the
 * expected strings of several tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/search_info.h"
#include "search/thread.h"

using namespace Brenvik;

// Centipawns are v * 100 / 208, so -100 gives -48.08 and prints -48. Mates count moves, not plies:
// a mate 3 plies away is (3 + 1) / 2 = 2 moves. The two cases around MATE_THRESHOLD pin the value
// where the text switches from one form to the other.
TEST(ScoreText, CentipawnsInEndgamePawnsAndMatesInMoves) {
    struct Case {
        Value v;
        const char* text;
    } cases[] = {
        {0, "cp 0"},
        {208, "cp 100"},
        {-100, "cp -48"},  // truncates toward zero
        {MATE_THRESHOLD - 1, "cp 15265"},
        {MATE_VALUE - 1, "mate 1"},  // we mate with our next move
        {MATE_VALUE - 3, "mate 2"},
        {-MATE_VALUE + 2, "mate -1"},  // mated after one move of ours
        {-MATE_VALUE, "mate 0"},       // already mated
        {MATE_THRESHOLD, "mate 123"},  // the longest mate shown
        {-MATE_THRESHOLD, "mate -123"},
    };
    for (const Case& c : cases) EXPECT_EQ(scoreText(c.v), c.text) << c.v;
}

TEST(WinRate, LogisticCurveCentredOnAboutOnePawnAndAHalfEarlyInTheGame) {
    // Ply 0: a = 153.86, b = 72.06. v = 0 gives 1000 / (1 + e^2.135) = 105.7.
    EXPECT_EQ(winRate(0, 0), 106);
    // 100 x 320 / 208 = 153.85, almost exactly a: an even chance.
    EXPECT_EQ(winRate(320, 0), 500);
    // Mate scores are clamped to 1000 display units: a certain win.
    EXPECT_EQ(winRate(MATE_VALUE - 1, 30), 1000);
    EXPECT_EQ(winRate(-MATE_VALUE + 1, 30), 0);
    // The curve stops moving after ply 240.
    EXPECT_EQ(winRate(320, 300), winRate(320, 240));
    EXPECT_NE(winRate(320, 100), winRate(320, 0));
}

namespace {

// The default selective depth is the "seldepth 7" in the expected lines below.
RootCandidate candidate(Move m, Value score, Value previous, int seldepth = 7) {
    RootCandidate c(m);
    c.score = score;
    c.previousScore = previous;
    c.selectiveDepth = seldepth;
    return c;
}

const Move E2E4 = makeMove(SQ_E2, SQ_E4);
const Move D2D4 = makeMove(SQ_D2, SQ_D4);
const Move G1F3 = makeMove(SQ_G1, SQ_F3);

// The last piece is kept even when empty, so a trailing newline would raise the line count and
// empty text gives one empty string.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// The printed time is elapsed plus one, so 999 makes it 1000 and the speed equals the node count:
// 5000 * 1000 / 1000 = 5000.
SearchInfoInputs inputs() {
    SearchInfoInputs in;
    in.elapsed = 999;
    in.nodes = 5000;
    in.multiPV = 1;
    return in;
}

}  // namespace

TEST(PvInfo, ALineCarriesDepthScoreCountersAndTheMoves) {
    std::vector<RootCandidate> root = {candidate(E2E4, 50, 10), candidate(D2D4, -INFINITE_VALUE, 5)};
    // The candidate's line already starts with its own move, so this appends the reply and the
    // output reads "e2e4 e7e5".
    root[0].pv.push_back(makeMove(SQ_E7, SQ_E5));
    EXPECT_EQ(formatPvInfo(root, inputs(), 5, -INFINITE_VALUE, INFINITE_VALUE),
              "info depth 5 seldepth 7 multipv 1 score cp 24 nodes 5000 nps 5000 tbhits 0 time 1000 pv e2e4 e7e5");
}

TEST(PvInfo, UnsearchedMultiPvLinesAreOmittedAtDepthOneAndShowThePreviousScoreLater) {
    // The second candidate falls back to its previous score, 30 * 100 / 208 = 14, and is labelled
    // with the depth before the current one, 5 instead of 6.
    std::vector<RootCandidate> root = {candidate(E2E4, 50, 10), candidate(D2D4, -INFINITE_VALUE, 30),
                                       candidate(G1F3, -INFINITE_VALUE, -INFINITE_VALUE)};
    SearchInfoInputs in = inputs();
    in.multiPV = 3;

    EXPECT_EQ(splitLines(formatPvInfo(root, in, 1, -INFINITE_VALUE, INFINITE_VALUE)).size(), 1u);

    const std::vector<std::string> lines = splitLines(formatPvInfo(root, in, 6, -INFINITE_VALUE, INFINITE_VALUE));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("info depth 6 seldepth 7 multipv 1 score cp 24 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("info depth 5 seldepth 7 multipv 2 score cp 14 ", 0), 0u) << lines[1];
    // Neither a score nor a previous one: shown as 0.
    EXPECT_EQ(lines[2].rfind("info depth 5 seldepth 7 multipv 3 score cp 0 ", 0), 0u) << lines[2];

    // Never more lines than candidates.
    in.multiPV = 10;
    EXPECT_EQ(splitLines(formatPvInfo(root, in, 6, -INFINITE_VALUE, INFINITE_VALUE)).size(), 3u);
}

// A score at or above beta is a lower bound, one at or below alpha an upper bound; equality
// counts, as 100 against beta 100 shows. In the last case the first line's 100 exceeds beta 50 yet
// stays unmarked, because index 1 is being searched.
TEST(PvInfo, OnlyTheLineBeingSearchedShowsAFailedAspirationBound) {
    std::vector<RootCandidate> root = {candidate(E2E4, 100, 10), candidate(D2D4, 20, 5)};
    SearchInfoInputs in = inputs();
    in.multiPV = 2;
    struct Case {
        size_t pvLineIndex;
        Value alpha, beta;
        const char* first;
        const char* second;
    } cases[] = {
        {0, 0, 100, " lowerbound", ""},
        {0, 100, 200, " upperbound", ""},
        {0, 0, 200, "", ""},
        {1, 20, 50, "", " upperbound"},
    };
    for (const Case& c : cases) {
        in.pvLineIndex = c.pvLineIndex;
        const std::vector<std::string> lines = splitLines(formatPvInfo(root, in, 8, c.alpha, c.beta));
        ASSERT_EQ(lines.size(), 2u);
        // Requiring " nodes" right after the suffix makes an empty suffix prove that no bound word
        // was printed.
        EXPECT_NE(lines[0].find(std::string("score cp 48") + c.first + " nodes"), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find(std::string("score cp 9") + c.second + " nodes"), std::string::npos) << lines[1];
    }
}

TEST(PvInfo, ARootInTheTablebasesShowsTheTableScoreWithoutBoundsAndCountsEveryRootMove) {
    std::vector<RootCandidate> root = {candidate(E2E4, 100, 10), candidate(D2D4, MATE_VALUE - 5, 5)};
    // The table score replaces the searched 100: 416 * 100 / 208 = 200. Without it, 100 against
    // the beta of 50 below would be marked as a lower bound.
    root[0].tablebaseScore = 416;
    SearchInfoInputs in = inputs();
    in.multiPV = 2;
    in.rootInTables = true;
    // Two root moves are added to these 7 hits, giving the 9 expected below.
    in.tablebaseHits = 7;
    const std::vector<std::string> lines = splitLines(formatPvInfo(root, in, 8, 0, 50));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("score cp 200 nodes"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" tbhits 9 "), std::string::npos) << lines[0];
    // A mate found by the search is shown as it is.
    EXPECT_NE(lines[1].find("score mate 3 nodes"), std::string::npos) << lines[1];
}

TEST(PvInfo, HashfullAppearsOnlyAfterTheFirstSecond) {
    std::vector<RootCandidate> root = {candidate(E2E4, 0, 0)};
    SearchInfoInputs in = inputs();
    in.hashfull = 321;
    in.elapsed = 999;  // shown as time 1000
    EXPECT_EQ(formatPvInfo(root, in, 3, -1, 1).find("hashfull"), std::string::npos);
    // One millisecond more turns hashfull on; the speed is now 5000 * 1000 / 1001 = 4995, rounded
    // down.
    in.elapsed = 1000;
    EXPECT_NE(formatPvInfo(root, in, 3, -1, 1).find(" nps 4995 hashfull 321 tbhits"), std::string::npos);
}

TEST(PvInfo, WinDrawLossIsShownWhenAskedFor) {
    std::vector<RootCandidate> root = {candidate(E2E4, 0, 0)};
    SearchInfoInputs in = inputs();
    // The draw share is what remains of 1000: 1000 - 106 - 106 = 788.
    in.showWdl = true;
    // At ply 0 a score of 0 wins and loses 106 permille each.
    EXPECT_NE(formatPvInfo(root, in, 3, -100, 100).find("score cp 0 wdl 106 788 106 nodes"), std::string::npos);
}

// Castling is stored as the king moving to its rook's square, so the last argument chooses between
// the standard e1g1 and the raw e1h1.
TEST(InfoLines, CurrentMoveAndEmptyRoot) {
    EXPECT_EQ(currentMoveLine(12, makeMove(SQ_E1, SQ_H1, Castling), 3, false),
              "info depth 12 currmove e1g1 currmovenumber 3");
    EXPECT_EQ(currentMoveLine(12, makeMove(SQ_E1, SQ_H1, Castling), 3, true),
              "info depth 12 currmove e1h1 currmovenumber 3");
    EXPECT_EQ(emptyRootLine(true), "info depth 0 score mate 0");
    EXPECT_EQ(emptyRootLine(false), "info depth 0 score cp 0");
}
