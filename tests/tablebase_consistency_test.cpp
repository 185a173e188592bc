// The tables agree with themselves: the result of a position follows from the
// results after each of its moves, for sampled positions of every table.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "board/movegen.h"
#include "tablebase_test_support.h"
#include "tablebases/probe.h"

using namespace Brenvik;
using namespace BrenvikTest;

namespace {

constexpr int POSITIONS_PER_TABLE = 40;

int signOf(int v) { return (v > 0) - (v < 0); }

// A random position with the material of a table name, or "" when the placement
// drawn is illegal (the side not to move in check, a pawn on a back rank).
std::string randomFen(const std::string& name, std::mt19937_64& random) {
    const bool firstIsWhite = random() & 1;
    Piece board[SQUARE_COUNT] = {};
    bool firstSide = true;
    for (char letter : name) {
        if (letter == 'v') {
            firstSide = false;
            continue;
        }
        const PieceType type = PieceType(std::string(" PNBRQK").find(letter));
        const Color color = firstSide == firstIsWhite ? WHITE : BLACK;
        Square s;
        do s = Square(random() % 64);
        while (board[s] != NO_PIECE || (type == PAWN && (rankOf(s) == RANK_1 || rankOf(s) == RANK_8)));
        board[s] = makePiece(color, type);
    }
    std::string fen = placementText(board);
    fen += random() & 1 ? " w - - 0 1" : " b - - 0 1";
    TestPosition tp(fen);
    const Color them = opposite(tp.pos.side());
    if (tp.pos.attackersTo(tp.pos.kingSquare(them)) & tp.pos.pieces(tp.pos.side())) return "";
    return fen;
}

std::vector<std::string> tableNames() {
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(syzygyDirectory()))
        if (f.path().extension() == ".rtbw") names.push_back(f.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(TablebaseConsistency, ResultOfEachPositionFollowsFromTheResultsAfterItsMoves) {
    REQUIRE_SYZYGY_TABLES();
    TablesAt tables(syzygyDirectory());
    std::mt19937_64 random(0x5EED);
    int checked = 0;

    for (const std::string& name : tableNames()) {
        for (int n = 0; n < POSITIONS_PER_TABLE;) {
            const std::string fen = randomFen(name, random);
            if (fen.empty()) continue;
            ++n;
            ++checked;
            TestPosition tp(fen);
            Position& pos = tp.pos;
            ProbeStatus status;
            const int wdl = probeWdl(testTablebases(), pos, status);
            ASSERT_NE(status, Failed) << fen;
            const int dtz = probeDtz(testTablebases(), pos, status);
            ASSERT_NE(status, Failed) << fen;
            EXPECT_EQ(signOf(dtz), signOf(wdl)) << fen << ": wdl " << wdl << " dtz " << dtz;

            const MoveList<Legal> moves(pos);
            if (moves.size() == 0) {
                EXPECT_EQ(wdl, pos.checkers() ? Loss : Draw) << fen;
                continue;
            }
            int best = Loss - 1;
            bool someMoveWins = false, someZeroingMoveWins = false, everyZeroingMoveLoses = true;
            for (const ScoredMove& sm : moves) {
                const bool zeroing = pos.isCapture(sm.move) || typeOf(pos.movedPiece(sm.move)) == PAWN;
                PositionState st;
                pos.doMove(sm.move, st);
                const int after = -probeWdl(testTablebases(), pos, status);
                pos.undoMove(sm.move);
                ASSERT_NE(status, Failed) << fen << " " << moveToText(sm.move, false);
                best = std::max(best, after);
                someMoveWins |= after == Win;
                someZeroingMoveWins |= zeroing && after == Win;
                everyZeroingMoveLoses &= !zeroing || after == Loss;
            }
            // Without the fifty-move rule a position is won, drawn or lost
            // exactly when its best move leads to that.
            EXPECT_EQ(signOf(wdl), signOf(best)) << fen << ": wdl " << wdl << ", best move gives " << best;
            // With the rule: a win needs a move into a lost position; a win
            // that a capture or pawn move reaches at once is never cursed; and
            // a plain loss leaves no zeroing move that escapes it.
            if (wdl == Win) {
                EXPECT_TRUE(someMoveWins) << fen;
            }
            if (wdl == CursedWin) {
                EXPECT_FALSE(someZeroingMoveWins) << fen;
            }
            if (wdl == Loss) {
                EXPECT_TRUE(everyZeroingMoveLoses) << fen;
            }
        }
    }
    EXPECT_EQ(checked, int(tableNames().size()) * POSITIONS_PER_TABLE);
}
