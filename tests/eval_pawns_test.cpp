#include <gtest/gtest.h>

#include "board/bitboard.h"
#include "eval/pawns.h"
#include "eval_fixture.h"

namespace Brenvik::EvalTesting {
namespace {

using namespace Eval;

class PawnsTest : public EvalTest {};

struct PawnCase {
    const char* name;
    const char* fen;
    TaperedScore white, black;
};

// Kings stand on squares that no pawn term looks at.
TEST_F(PawnsTest, PerPawnTermsAddUpAsTheStructureDictates) {
    const PawnCase cases[] = {
        // Isolated and unopposed: (3, 15) + (13, 24).
        {"lone pawn", "k7/8/8/8/4P3/8/8/K7 w - - 0 1", makeScore(-16, -39), 0},
        // e4: early doubled (20, 7), isolated-doubled (13, 51), unsupported doubled (13, 51); e3: isolated.
        // e6: isolated and opposed.
        {"doubled and opposed", "k7/8/4p3/8/4P3/4P3/8/K7 w - - 0 1", makeScore(-49, -124), makeScore(-3, -15)},
        // Blocked on the sixth: isolated (3, 15) and (-9, 2).
        {"blocked on sixth", "k7/1p6/1P6/8/8/8/8/K7 w - - 0 1", makeScore(-12, -13), makeScore(-3, -15)},
        // Blocked on the fifth: isolated and (-17, -6).
        {"blocked on fifth", "k7/8/1p6/1P6/8/8/8/K7 w - - 0 1", makeScore(-20, -21), makeScore(-3, -15)},
        // Blocked on the fourth: no blocked term.
        {"blocked on fourth", "k7/8/8/1p6/1P6/8/8/K7 w - - 0 1", makeScore(-3, -15), makeScore(-3, -15)},
        // A phalanx on the second rank: 5 * 3 = 15 each, endgame 15 * -1 / 4 = -3 (toward zero).
        {"phalanx", "k7/8/8/8/8/8/3PP3/K7 w - - 0 1", makeScore(30, -6), 0},
    };
    for (const PawnCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PawnInfo& e = probePawns(setup(c.fen));
        EXPECT_EQ(mgValue(e.score(WHITE)), mgValue(c.white));
        EXPECT_EQ(egValue(e.score(WHITE)), egValue(c.white));
        EXPECT_EQ(mgValue(e.score(BLACK)), mgValue(c.black));
        EXPECT_EQ(egValue(e.score(BLACK)), egValue(c.black));
    }
}

TEST_F(PawnsTest, StartingPositionIsBalancedWithNoPassersOrBlocks) {
    const PawnInfo& e = probePawns(setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    EXPECT_EQ(e.score(WHITE), e.score(BLACK));
    EXPECT_EQ(e.passedPawns(WHITE) | e.passedPawns(BLACK), 0u);
    EXPECT_EQ(e.blockedCount(), 0);
    EXPECT_EQ(e.attackSquares(WHITE), RANK_3_BB);
    EXPECT_EQ(e.attackSquares(BLACK), RANK_6_BB);
}

TEST_F(PawnsTest, CandidatePassersAreFoundAndBlockedPawnsCounted) {
    struct Case {
        const char* fen;
        Bitboard whitePassers, blackPassers;
        int blocked;
    } cases[] = {
        {"k7/8/8/8/4P3/8/8/K7 w - - 0 1", bitOf(SQ_E4), 0, 0},
        // A pawn whose only stopper can be exchanged by a lever is a candidate.
        {"k7/8/8/3p4/4P3/8/8/K7 w - - 0 1", bitOf(SQ_E4), bitOf(SQ_D5), 0},
        // Both pawns of a blocked pair count as blocked, neither is passed.
        {"k7/8/8/1p6/1P6/8/8/K7 w - - 0 1", 0, 0, 2},
        // Pushing into a square two enemy pawns attack counts as blocked.
        {"k7/8/2p1p3/8/3P4/8/8/K7 w - - 0 1", 0, 0, 1},
        // A pawn with an own pawn in front on its file is not a candidate.
        {"k7/8/8/8/4P3/4P3/8/K7 w - - 0 1", bitOf(SQ_E4), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        const PawnInfo& e = probePawns(setup(c.fen));
        EXPECT_EQ(e.passedPawns(WHITE), c.whitePassers);
        EXPECT_EQ(e.passedPawns(BLACK), c.blackPassers);
        EXPECT_EQ(e.blockedCount(), c.blocked);
    }
}

TEST_F(PawnsTest, AttackReachExtendsOnlyFromPawnsFreeToAdvance) {
    // d4 is free: its reach covers c5-c8 and e5-e8. b5 is blocked by b6 and adds nothing beyond its attacks.
    const PawnInfo& e = probePawns(setup("k7/8/1p6/1P6/3P4/8/8/K7 w - - 0 1"));
    Bitboard expected = pawnAttacks[WHITE][SQ_D4] | pawnAttacks[WHITE][SQ_B5];
    expected |= (FILE_C_BB | FILE_E_BB) & (RANK_5_BB | RANK_6_BB | RANK_7_BB | RANK_8_BB);
    EXPECT_EQ(e.attackReach(WHITE), expected);
}

TEST_F(PawnsTest, ShelterOfCastledKingBehindUnmovedPawns) {
    // Files f, g, h from g1: shelter 77 + 63 + 82, storm (none in front) -(-8) - 42 - 87,
    // base (5, 5), king file with own pawn and no enemy pawn -(-7, 1): (113, 4).
    const Position& pos = setup("6k1/8/8/8/8/8/5PPP/6K1 w - - 0 1");
    PawnInfo& e = probePawns(pos);
    const TaperedScore shelter = shelterAt(pos, e, WHITE, SQ_G1);
    EXPECT_EQ(mgValue(shelter), 113);
    EXPECT_EQ(egValue(shelter), 4);
    // No castling rights and a pawn next to the king: distance term 16 * 1.
    EXPECT_EQ(kingShelterScore(e, pos, WHITE), shelter - makeScore(0, 16));
}

TEST_F(PawnsTest, KingOnTheEdgeLooksAtTheThreeNearestFiles) {
    // King a1, no rights: files a, b, c. Own pawns a2, b2 and a black pawn on c4 storming.
    // a: shelter[0][1] 82, storm[0][0] 87; b: shelter[1][1] 63, storm[1][0] 42;
    // c: shelter[2][0] -11, storm[2][3] 35; king file a has an own pawn and no enemy pawn: -(-7, 1).
    const Position& pos = setup("7k/8/8/8/2p5/8/PP6/K7 w - - 0 1");
    PawnInfo& e = probePawns(pos);
    const TaperedScore shelter = shelterAt(pos, e, WHITE, SQ_A1);
    EXPECT_EQ(mgValue(shelter), 5 + 82 - 87 + 63 - 42 - 11 - 35 + 7);
    EXPECT_EQ(egValue(shelter), 5 - 1);
    EXPECT_EQ(kingShelterScore(e, pos, WHITE), shelter - makeScore(0, 16));
}

TEST_F(PawnsTest, CastlingRightLetsTheKingClaimTheBetterShelter) {
    // King e1 in an open centre, pawns f2 g2 h2, king-side right kept: the g1 shelter counts.
    const Position& withRight = setup("4k3/8/8/8/8/8/5PPP/4K2R w K - 0 1");
    PawnInfo& e = probePawns(withRight);
    const TaperedScore atG1 = shelterAt(withRight, e, WHITE, SQ_G1);
    ASSERT_GT(mgValue(atG1), mgValue(shelterAt(withRight, e, WHITE, SQ_E1)));
    // Nearest own pawn from e1 is f2, adjacent: distance term 16.
    EXPECT_EQ(kingShelterScore(e, withRight, WHITE), atG1 - makeScore(0, 16));

    // The same placement without the right keeps the king's own square.
    const Position& without = setup("4k3/8/8/8/8/8/5PPP/4K2R w - - 0 1");
    PawnInfo& e2 = probePawns(without);
    EXPECT_EQ(kingShelterScore(e2, without, WHITE), shelterAt(without, e2, WHITE, SQ_E1) - makeScore(0, 16));
}

TEST_F(PawnsTest, ShelterIsCachedUntilKingSquareOrRightsChange) {
    const Position& pos = setup("6k1/8/8/8/8/8/5PPP/6K1 w - - 0 1");
    PawnInfo& e = probePawns(pos);
    const TaperedScore fresh = kingShelterScore(e, pos, WHITE);
    // A planted value is returned while the key fields match: the cache is really used.
    e.shelterScore[WHITE] = makeScore(1, 2);
    EXPECT_EQ(kingShelterScore(e, pos, WHITE), makeScore(1, 2));
    // A different king square over the same pawns recomputes.
    const Position& moved = setup("6k1/8/8/8/8/8/5PPP/7K w - - 0 1");
    ASSERT_EQ(&probePawns(moved), &e);
    EXPECT_NE(kingShelterScore(e, moved, WHITE), makeScore(1, 2));
    EXPECT_EQ(kingShelterScore(e, pos, WHITE), fresh);
    // A recomputed pawn entry forgets the king part.
    e.key ^= 1;
    probePawns(pos);
    EXPECT_EQ(e.shelterKingSquare[WHITE], SQUARE_NONE);
}

}  // namespace
}  // namespace Brenvik::EvalTesting
