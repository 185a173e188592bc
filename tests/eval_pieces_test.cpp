#include <gtest/gtest.h>

#include "eval/trace.h"
#include "eval_fixture.h"

namespace Brenvik::EvalTesting {
namespace {

using namespace Eval;

class PiecesTest : public EvalTest {
protected:
    const EvalTraceTable& trace(const std::string& fen) {
        thread->contempt = SCORE_ZERO;
        tracedClassicalEvaluation(setup(fen), traceTable);
        return traceTable;
    }
};

void expectScore(TaperedScore actual, int mg, int eg) {
    EXPECT_EQ(mgValue(actual), mg);
    EXPECT_EQ(egValue(actual), eg);
}

TEST_F(PiecesTest, StartingMobilityCountsOnlyTheSquaresThePiecesMayUse) {
    // Knights 2 squares each, bishops 0, rooks 1 (the own knight's square), queen 1 (the own bishop's square):
    // 2 * (-12, -31) + 2 * (-47, -59) + 2 * (-24, -15) + (-16, -29).
    const EvalTraceTable& t = trace("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    expectScore(t.scores[TermMobility][WHITE], -182, -239);
    expectScore(t.scores[TermMobility][BLACK], -182, -239);
    for (EvalTerm term :
         {TermKnights, TermBishops, TermRooks, TermQueens, TermKingSafety, TermThreats, TermPassed, TermSpace})
        EXPECT_EQ(t.scores[term][WHITE], t.scores[term][BLACK]) << "term " << term;
}

TEST_F(PiecesTest, KnightPinnedToItsKingHasNoMobility) {
    // The e2 knight stands between its king and the e8 rook; no knight step stays on the e-file.
    const EvalTraceTable& t = trace("4r2k/7p/8/8/8/8/P3N3/4K3 w - - 0 1");
    expectScore(t.scores[TermMobility][WHITE], -62, -79);
}

TEST_F(PiecesTest, RookTermsFollowFilesAndTheTrappingKing) {
    struct Case {
        const char* name;
        const char* fen;
        int mg, eg;
    } cases[] = {
        {"trapped by the king on b1, no rights", "5rk1/7p/8/8/8/8/P7/RK6 w - - 0 1", -110, -26},
        {"king on e1 does not trap an a1 rook", "5rk1/7p/8/8/8/8/P7/R3K3 w - - 0 1", 0, 0},
        {"trapped with the castling right kept", "1kr5/p7/8/8/8/8/7P/4K1NR w K - 0 1", -55, -13},
        {"open file", "1kr5/p7/8/8/8/8/7P/3RK3 w - - 0 1", 47, 26},
        {"semi-open file", "1kr5/3p4/8/8/8/8/7P/3RK3 w - - 0 1", 19, 6},
        {"own pawn blocked in front", "1kr5/p7/8/8/3p4/3P4/8/3RK3 w - - 0 1", -10, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectScore(trace(c.fen).scores[TermRooks][WHITE], c.mg, c.eg);
    }
}

TEST_F(PiecesTest, QueenWithAPinnedShieldIsWeak) {
    // Only the d2 knight stands between the d1 queen and the d8 rook.
    expectScore(trace("q2r2k1/6pp/8/8/8/8/3N2PP/3QK3 w - - 0 1").scores[TermQueens][WHITE], -56, -15);
    // Facing the rook directly is no pin.
    expectScore(trace("q2r2k1/6pp/8/8/8/8/6PP/3QK3 w - - 0 1").scores[TermQueens][WHITE], 0, 0);
}

TEST_F(PiecesTest, BishopIsChargedForOwnPawnsOnItsColour) {
    // c1 with own pawns b2 and d2 on dark squares, c1 not pawn-defended: (2, 8) * 2 * 1,
    // plus two squares from its king on e1: (6, 9) * 2.
    expectScore(trace("4k3/p6p/8/8/8/8/1P1P4/2B1K3 w - - 0 1").scores[TermBishops][WHITE], -16, -34);
}

TEST_F(PiecesTest, KnightOutpostsAreJudgedBySupportAndWing) {
    struct Case {
        const char* name;
        const char* fen;
        int mg, eg;
    } cases[] = {
        // d5, defended by e4, out of reach of every black pawn: (57, 38); three squares from g2: -(8, 9) * 3.
        {"central outpost", "6k1/pp3ppp/8/3N4/4P3/8/PP3PKP/8 w - - 0 1", 33, 11},
        // b5 on a quiet wing (no black piece there): (1, 10) per pawn on files a-d, here one;
        // five squares from g1: -(40, 45).
        {"wing outpost", "6k1/5ppp/8/1N6/P7/8/5PPP/6K1 w - - 0 1", 1 - 40, 10 - 45},
        // From c3 the knight reaches the d5 outpost: (31, 22); four squares from g2: -(32, 36).
        {"reachable outpost", "6k1/pp3ppp/8/8/4P3/2N5/PP3PKP/8 w - - 0 1", 31 - 32, 22 - 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectScore(trace(c.fen).scores[TermKnights][WHITE], c.mg, c.eg);
    }
}

TEST_F(PiecesTest, AttacksOnLoosePiecesAreThreats) {
    struct Case {
        const char* name;
        const char* fen;
        TaperedScore white, black;
    } cases[] = {
        // Knight c3 hits the lone d5 rook (89, 119), which nothing defends (69, 36); b5 and d1 are
        // attacked by both sides and not strongly held: 2 * (7, 7). Black has only the two contested squares.
        {"knight on a loose rook", "7k/p7/8/3r4/8/2N5/7P/K7 w - - 0 1", makeScore(172, 169), makeScore(14, 14)},
        // The unattacked e4 pawn hits the d5 knight (173, 94), which is loose and undefended (69, 36).
        {"safe pawn on a loose knight", "7k/7p/8/3n4/4P3/8/8/K7 w - - 0 1", makeScore(242, 130), SCORE_ZERO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EvalTraceTable& t = trace(c.fen);
        expectScore(t.scores[TermThreats][WHITE], mgValue(c.white), egValue(c.white));
        expectScore(t.scores[TermThreats][BLACK], mgValue(c.black), egValue(c.black));
    }
}

TEST_F(PiecesTest, FreePassedPawnIsRewardedByRankKingDistancesAndAClearPath) {
    struct Case {
        const char* name;
        const char* fen;
        int mg, eg;
    } cases[] = {
        // b6: rank bonus (170, 174); w = 12; kings: (min(6, 5) * 19 / 4 - 5 * 2) * 12 = 156, own king
        // to b8 -5 * 12; nothing contests the path: 36 * 12 both halves; b-file (11, 8).
        {"sixth rank", "7k/8/1P5n/8/8/7N/8/7K w - - 0 1", 170 + 432 - 11, 174 + 156 - 60 + 432 - 8},
        // b7: (278, 262); w = 17; kings (23 - 10) * 17; no term for the square beyond the queening square.
        {"seventh rank", "7k/1P6/7n/8/8/7N/8/7K w - - 0 1", 278 + 612 - 11, 262 + 221 + 612 - 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EvalTraceTable& t = trace(c.fen);
        expectScore(t.scores[TermPassed][WHITE], c.mg, c.eg);
        expectScore(t.scores[TermPassed][BLACK], 0, 0);
    }
}

TEST_F(PiecesTest, StartingSpaceCountsTheSafeCentralSquares) {
    // c3-f3 and c4-f4 are safe, none behind a pawn; weight 16 - 3 + 0: 8 * 13 * 13 / 16 = 84.
    const EvalTraceTable& t = trace("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    expectScore(t.scores[TermSpace][WHITE], 84, 0);
    expectScore(t.scores[TermSpace][BLACK], 84, 0);
}

TEST_F(PiecesTest, KingSafetyAddsShelterAndChargesAPawnlessFlank) {
    // White king b1, all pawns on the other wing. Shelter over files a-c with no pawns:
    // 5 - 5 - 87 - 44 - 42 - 11 + 8, open king file -(9, -4); nearest own pawn four squares away:
    // (-185, 9 - 64). No danger to speak of; pawnless flank -(17, 95).
    // Black king g8 behind f7 g7 h7, White's pawns on the same files far away on its second rank:
    // shelter 77 + 63 + 82, storm -(-12) - 24 - 46 for rank 6, king file with both colours' pawns
    // -(-21, 10), adjacent pawn -(0, 16).
    const EvalTraceTable& t = trace("6k1/5ppp/8/8/8/8/5PPP/1K6 w - - 0 1");
    expectScore(t.scores[TermKingSafety][WHITE], -202, -150);
    expectScore(t.scores[TermKingSafety][BLACK], 190, -21);
}

TEST_F(PiecesTest, QueenNextToAnOpenKingRaisesTheDanger) {
    // Black queen g3 against the bare white king h1 (rooks a5 and a6 keep the material level).
    // Shelter (-185, 9 - 16 * 6). Danger: safe queen checks on h3, h4, e1, f3: 1132; one zone attacker
    // of weight 10; six weak zone squares 183 * 6; three hits next to the king 69 * 3; ten flank
    // attacks 3 * 100 / 8; mobility 104 - (45 + 41); -6 * -185 / 8; six flank defenders -4 * 6; +37:
    // 2653, so -(2653 * 2653 / 4096, 2653 / 16). No pawn on files f-h -(17, 95), flank attacks -(8, 0) * 10.
    const EvalTraceTable& t = trace("1k6/p7/R7/R7/8/6q1/P7/7K w - - 0 1");
    expectScore(t.scores[TermKingSafety][WHITE], -185 - 1718 - 17 - 80, -87 - 165 - 95);
}

TEST_F(PiecesTest, CorneredBishopIsChargedOnlyInChess960) {
    struct Case {
        const char* fen;
        int penalty;  // per side, both halves
    } cases[] = {
        {"bqnrkrnb/pppppppp/8/8/8/8/PPPPPPPP/BQNRKRNB w - - 0 1", 2 * 150},
        // The squares in front of the b- and g-pawns are taken: the bishops are shut in harder.
        {"bq1rkr1b/pppppppp/1n4n1/8/8/1N4N1/PPPPPPPP/BQ1RKR1B w - - 0 1", 2 * 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        thread->contempt = SCORE_ZERO;
        tracedClassicalEvaluation(setup(c.fen, false), traceTable);
        const EvalTraceTable standard = traceTable;
        tracedClassicalEvaluation(setup(c.fen, true), traceTable);
        for (Color side : {WHITE, BLACK})
            EXPECT_EQ(traceTable.scores[TermBishops][side] - standard.scores[TermBishops][side],
                      -makeScore(c.penalty, c.penalty));
    }
}

}  // namespace
}  // namespace Brenvik::EvalTesting
