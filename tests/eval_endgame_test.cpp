#include <gtest/gtest.h>

#include "eval/endgame.h"
#include "eval/material.h"
#include "eval_fixture.h"

namespace Brenvik::EvalTesting {
namespace {

using namespace Eval;

class EndgameTest : public EvalTest {};

struct ValueCase {
    const char* name;
    const char* fen;
    Value expected;  // for the side to move
};

TEST_F(EndgameTest, SpecialisedEvaluationsGiveTheirRuleValues) {
    const ValueCase cases[] = {
        {"two knights never mate by force", "8/8/8/4k3/8/8/8/1NN1K3 w - - 0 1", 0},
        {"two knights, weak side to move", "8/8/8/4k3/8/8/8/1NN1K3 b - - 0 1", 0},
        // 2538 + edge(h8) 90 + near(d4, h8) 140 - 80 + 10000.
        {"queen against king", "7k/8/8/8/3K4/8/Q7/8 w - - 0 1", 12688},
        {"queen against king, weak side to move", "7k/8/8/8/3K4/8/Q7/8 b - - 0 1", -12688},
        // Same-coloured bishops cannot force mate: no known-win bonus. 1650 + 90 + 60.
        {"same-coloured bishops", "7k/8/8/8/3K4/4B3/8/2B5 w - - 0 1", 1800},
        {"bishops of both colours", "7k/8/8/8/3K4/8/8/2B2B2 w - - 0 1", 11800},
        {"stalemated lone king", "k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", 0},
        // Mate is no draw: 2538 + edge(a8) 90 + near(b6, a8) 100 + 10000, for the mated side.
        {"mated lone king", "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", -12728},
        // Light bishop, king in the dark corner h8: cornerBonus(a8) = 0; near(f6, h8) = 100.
        {"bishop and knight, wrong corner", "7k/8/5K2/8/4B3/8/8/1N6 w - - 0 1", 13620},
        // Light bishop and the king in the light corner a8: mirrored to h8, cornerBonus 7.
        {"bishop and knight, right corner", "k7/8/2K5/8/4B3/8/8/6N1 w - - 0 1", 10000 + 3520 + 100 + 2940},
        // Rook against bishop: edge(d5) = 90 - 31 - 31.
        {"rook against bishop", "8/8/8/3k4/8/8/2b5/R3K3 w - - 0 1", 28},
        // Queen against rook: 2682 - 1380 + edge(a8) 90 + near(c6, a8) 100.
        {"queen against rook", "k7/8/2K5/8/8/8/8/3Q3r w - - 0 1", 1492},
        // The strong king stands in front of the enemy pawn: 1380 - distance(d2, d4).
        {"rook against pawn, king in front", "4k3/8/8/8/3p4/8/3K4/7R w - - 0 1", 1378},
        // Knights against pawn: 208 + 2 * edge(h8) - 10 * relative rank 3 of the a5 pawn.
        {"two knights against pawn", "7k/8/5K2/p7/8/8/8/1NN5 w - - 0 1", 358},
        // King and pawn: the won case is 10000 + 208 + the pawn's rank index.
        {"king and pawn, won", "4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 10212},
        {"king and pawn, won, weak side to move", "4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", -10212},
        {"king and pawn for Black, won", "8/8/8/8/4p3/4k3/8/4K3 b - - 0 1", 10212},
        {"king and pawn, pawn falls", "8/8/8/4k3/4P3/8/8/4K3 b - - 0 1", 0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Position& pos = setup(c.fen);
        const MaterialInfo& e = probeMaterial(pos);
        ASSERT_TRUE(e.hasValueFunction());
        EXPECT_EQ(e.evaluate(pos), c.expected);
        // The classical evaluation returns it untouched: no tempo, no contempt.
        thread->contempt = makeScore(40, 40);
        EXPECT_EQ(classicalEvaluation(pos), c.expected);
        thread->contempt = SCORE_ZERO;
    }
}

TEST_F(EndgameTest, ScalingRulesRecogniseDrawishEndings) {
    struct Case {
        const char* name;
        const char* fen;
        int whiteScale;
    } cases[] = {
        {"rook pawns with the king in front", "k7/8/8/8/8/P7/P7/4K3 w - - 0 1", 0},
        {"rook, pawn against rook: defender in front (f-pawn)", "5k2/8/r7/8/4KP2/8/8/1R6 w - - 0 1", 0},
        {"the same position mirrored (c-pawn)", "2k5/8/7r/8/2PK4/8/8/6R1 w - - 0 1", 0},
        {"bishop and pawn against bishop of the other colour", "7k/1b6/8/8/3P4/8/8/2B1K3 w - - 0 1", 0},
        {"bishop and pawn against bishop of the same colour", "7k/2b5/8/8/3P4/8/8/2B1K3 w - - 0 1", 64},
        {"pawn each, rook pawn drawn by the bitbase", "k7/7p/8/P7/8/8/8/2K5 w - - 0 1", 0},
        {"pawn each, rook pawn winning", "7k/7p/1K6/P7/8/8/8/8 w - - 0 1", 64},
        {"queen against the rook guarded beside the king", "6k1/6p1/5r2/8/8/2K5/8/3Q4 w - - 0 1", 0},
        {"rook and rook pawn on the fifth against the bishop of its colour", "1k6/2b5/8/P7/8/8/8/2K4R w - - 0 1", 24},
        {"the same with the defending king far away", "7k/2b5/8/P7/8/8/8/2K3R1 w - - 0 1", 48},
        // Both pawns stopped, the king in front of them: 7 * relative rank 4.
        {"two pawns against one with rooks", "1r3k2/5p2/8/4P3/5P2/8/8/R5K1 w - - 0 1", 28},
        {"doubled pawns, king in front on the other colour", "8/2k5/7b/2P5/2P5/3B4/8/6K1 w - - 0 1", 0},
        {"bishop and pawn against knight, king in front", "8/8/3k4/7n/3P4/8/8/4KB2 w - - 0 1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Position& pos = setup(c.fen);
        EXPECT_EQ(probeMaterial(pos).scaleFor(pos, WHITE), c.whiteScale);
    }
}

TEST_F(EndgameTest, PawnAgainstPawnOffTheRookFileOnTheFifthIsNotJudged) {
    const Position& pos = setup("4k3/7p/8/1P6/8/8/8/4K3 w - - 0 1");
    const MaterialInfo& e = probeMaterial(pos);
    ASSERT_NE(e.scalers[WHITE], nullptr);
    EXPECT_EQ((*e.scalers[WHITE])(pos), SCALE_NONE);
}

TEST_F(EndgameTest, RegistryHoldsEachConfigurationForBothStrongColours) {
    const char* codes[] = {"KPK",   "KNNK",  "KBNK",  "KRKP",  "KRKB",  "KRKN",   "KQKP",   "KQKR",
                           "KNNKP", "KRPKR", "KRPKB", "KBPKB", "KBPKN", "KBPPKB", "KRPPKRP"};
    for (const char* code : codes) {
        SCOPED_TRACE(code);
        Key keys[2];
        for (Color c : {WHITE, BLACK}) {
            Position pos;
            PositionState st{};
            keys[c] = buildEndgamePosition(pos, st, code, c).materialKey();
            const EndgameBase<Value>* v = findValueEndgame(keys[c]);
            const EndgameBase<ScaleFactor>* s = findScalingEndgame(keys[c]);
            ASSERT_NE((v != nullptr), (s != nullptr)) << "exactly one kind is registered";
            EXPECT_EQ(v ? v->strongColor : s->strongColor, c);
        }
        EXPECT_NE(keys[WHITE], keys[BLACK]);
    }
}

TEST_F(EndgameTest, EndgamePositionPutsTheStrongSideOnTheSecondRank) {
    Position pos;
    PositionState st{};
    EXPECT_EQ(buildEndgamePosition(pos, st, "KRPKR", WHITE).toFen(), "8/kr6/8/8/8/8/KRP5/8 w - - 0 10");
    EXPECT_EQ(buildEndgamePosition(pos, st, "KRPKR", BLACK).toFen(), "8/KR6/8/8/8/8/krp5/8 w - - 0 10");
}

}  // namespace
}  // namespace Brenvik::EvalTesting
