#include <gtest/gtest.h>

#include "eval/endgame.h"
#include "eval/material.h"
#include "eval_fixture.h"

namespace Brenvik::EvalTesting {
namespace {

using namespace Eval;

class MaterialTest : public EvalTest {};

enum class Rule { None, GenericMate, Registered };

struct MaterialCase {
    const char* name;
    const char* fen;
    Rule valueRule;
    int scaleWhite, scaleBlack;
};

TEST_F(MaterialTest, EndgameRulesAndDefaultScaleFactorsFollowTheMaterial) {
    const MaterialCase cases[] = {
        {"bare kings", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", Rule::None, 0, 0},
        {"rook against bare king", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", Rule::GenericMate, 64, 64},
        {"bishop against bare king", "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", Rule::None, 0, 0},
        {"bishop and knight", "4k3/8/8/8/8/8/8/1NB1K3 w - - 0 1", Rule::Registered, 64, 64},
        {"two bishops against knight", "4k1n1/8/8/8/8/8/8/2BBK3 w - - 0 1", Rule::None, 64, 0},
        {"two knights against knight", "4k1n1/8/8/8/8/8/8/1N2K1N1 w - - 0 1", Rule::None, 4, 0},
        {"rook and knight against rook", "r3k3/8/8/8/8/8/8/R3K1N1 w - - 0 1", Rule::None, 14, 14},
    };
    for (const MaterialCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Position& pos = setup(c.fen);
        const MaterialInfo& e = probeMaterial(pos);
        switch (c.valueRule) {
        case Rule::None: EXPECT_EQ(e.valueFunction, nullptr); break;
        case Rule::GenericMate: EXPECT_EQ(e.valueFunction, kingAndMaterialVsKing(WHITE)); break;
        case Rule::Registered:
            EXPECT_NE(e.valueFunction, nullptr);
            EXPECT_EQ(e.valueFunction, findValueEndgame(pos.materialKey()));
            EXPECT_NE(e.valueFunction, kingAndMaterialVsKing(WHITE));
            break;
        }
        if (c.valueRule == Rule::None) {
            EXPECT_EQ(int(e.defaultScale[WHITE]), c.scaleWhite);
            EXPECT_EQ(int(e.defaultScale[BLACK]), c.scaleBlack);
        }
    }
}

TEST_F(MaterialTest, BareKingsHaveNoScalerAndNoImbalance) {
    const MaterialInfo& e = probeMaterial(setup("4k3/8/8/8/8/8/8/4K3 w - - 0 1"));
    EXPECT_EQ(e.scalers[WHITE], nullptr);
    EXPECT_EQ(e.scalers[BLACK], nullptr);
    EXPECT_EQ(e.imbalance, SCORE_ZERO);
}

TEST_F(MaterialTest, RegisteredScalingEndgameKeepsNeutralImbalanceAndDefaults) {
    const Position& pos = setup("r3k3/8/8/8/8/8/4P3/R3K3 w - - 0 1");
    const MaterialInfo& e = probeMaterial(pos);
    ASSERT_NE(e.scalers[WHITE], nullptr);
    EXPECT_EQ(e.scalers[WHITE], findScalingEndgame(pos.materialKey()));
    EXPECT_EQ(e.scalers[BLACK], nullptr);
    EXPECT_EQ(e.imbalance, SCORE_ZERO);
    EXPECT_EQ(int(e.defaultScale[WHITE]), 64);
    EXPECT_EQ(int(e.defaultScale[BLACK]), 64);
}

TEST_F(MaterialTest, GenericScalersAreChosenByRule) {
    struct Case {
        const char* fen;
        const EndgameBase<ScaleFactor>* white;
        const EndgameBase<ScaleFactor>* black;
    } cases[] = {
        // Bishop and pawns: the wrong rook pawn rule may apply.
        {"4k3/8/8/8/8/8/P7/2B1K3 w - - 0 1", kingBishopPawnsVsKing(WHITE), nullptr},
        // Queen against rook and pawn.
        {"4k3/8/8/p7/8/3r4/8/3QK3 w - - 0 1", kingQueenVsKingRookPawns(WHITE), nullptr},
        // Pawns only, one side.
        {"4k3/8/8/8/8/pp6/8/4K3 w - - 0 1", nullptr, kingPawnsVsKing(BLACK)},
        // One pawn each.
        {"4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1", kingPawnVsKingPawn(WHITE), kingPawnVsKingPawn(BLACK)},
        // Pawns on both sides with more than one on a side: no pawn-ending rule.
        {"4k3/4pp2/8/8/8/8/4P3/4K3 w - - 0 1", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        const MaterialInfo& e = probeMaterial(setup(c.fen));
        EXPECT_EQ(e.valueFunction, nullptr);
        EXPECT_EQ(e.scalers[WHITE], c.white);
        EXPECT_EQ(e.scalers[BLACK], c.black);
    }
}

TEST_F(MaterialTest, PhaseRunsFromBareEndgameToFullMidgame) {
    struct Case {
        const char* fen;
        int phase;
    } cases[] = {
        // 16604 is clamped to 15258.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 128},
        // Two rooks each, 5104 in all: (5104 - 3915) * 128 / 11343 = 13.
        {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", 13},
        // Queen and two rooks each, 10180: 6265 * 128 / 11343 = 70.
        {"r2qk2r/8/8/8/8/8/8/R2QK2R w - - 0 1", 70},
        // One rook each is below the endgame limit.
        {"r3k3/p7/8/8/8/8/P7/R3K3 w - - 0 1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        EXPECT_EQ(probeMaterial(setup(c.fen)).phase, c.phase);
    }
}

TEST_F(MaterialTest, StartingPositionImbalanceCancels) {
    EXPECT_EQ(probeMaterial(setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")).imbalance, SCORE_ZERO);
}

// An independent evaluation of the imbalance formula for one simple case:
// White has the bishop pair and a pawn, Black a knight and a pawn.
TEST_F(MaterialTest, ImbalanceUsesBothWeightTables) {
    // White counts: pair 1, pawn 1, bishops 2. Black: pawn 1, knight 1.
    // White: pair row  1 * (1419 + 0)                          = (1419, 1455)
    //        pawn row  1 * (101*1 + 37*1 + 33*0 + 0*1)         = (138, 67)
    //        bishop row 2 * (0*1 + 118*1 + 10*0 + 0*2 + 75*0 + 59*1 + 60*1 + 0*0)
    //                   = 2 * (237, 196)                       = (474, 392)
    //        total (2031, 1914)
    // Black: pawn row  1 * (101*0 + 37*1 + 33*1 + 0*1)         = (70, 69)
    //        knight row 1 * (57*0 + 249*1 + -49*1 + 46*1 + 106*1 + 0*0) = (352, 227)
    //        total (422, 296)
    // (2031 - 422) / 16 = 100, (1914 - 296) / 16 = 101, truncated.
    const MaterialInfo& e = probeMaterial(setup("4k1n1/4p3/8/8/8/8/4P3/2B1KB2 w - - 0 1"));
    EXPECT_EQ(mgValue(e.imbalance), 100);
    EXPECT_EQ(egValue(e.imbalance), 101);
}

TEST_F(MaterialTest, CachedEntryIsReusedAndRecomputedOnKeyMismatch) {
    const Position& a = setup("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    MaterialInfo& first = probeMaterial(a);
    EXPECT_EQ(&probeMaterial(a), &first);
    EXPECT_EQ(first.key, a.materialKey());
    // The same material elsewhere on the board shares the entry.
    const Position& b = setup("8/8/3k4/8/8/8/8/4K2R b - - 0 1");
    EXPECT_EQ(&probeMaterial(b), &first);
    // A stale key in the slot forces a recomputation.
    first.key ^= 1;
    first.valueFunction = nullptr;
    EXPECT_EQ(probeMaterial(a).valueFunction, kingAndMaterialVsKing(WHITE));
}

}  // namespace
}  // namespace Brenvik::EvalTesting
