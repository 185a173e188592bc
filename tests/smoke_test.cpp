/*
 * Pins the packed integer forms of moves and two-part scores by exact value, and how moves are
 * written as text.
 */
#include <gtest/gtest.h>

#include "types.h"

using namespace Brenvik;

TEST(MoveText, CastlingIsWrittenAsKingStepInStandardChessAndKingTakesRookIn960) {
    Move castle = makeMove(SQ_E1, SQ_H1, Castling);
    // 49415 = 3 x 16384 + 4 x 64 + 7: castling flag, from e1 (4), to the rook's square h1 (7).
    EXPECT_EQ(castle, 49415);
    EXPECT_EQ(moveToText(castle, false), "e1g1");
    EXPECT_EQ(moveToText(castle, true), "e1h1");
    EXPECT_EQ(moveToText(makeMove(SQ_B7, SQ_A8, Promotion, KNIGHT), false), "b7a8n");
    EXPECT_EQ(moveToText(NULL_MOVE, false), "0000");
    EXPECT_EQ(moveToText(NO_MOVE, false), "(none)");
}

TEST(TaperedScore, PackingKeepsBothHalvesWithTheirSigns) {
    // 10 x 65536 - 5 = 655355: a negative low half borrows one from the high half, which egValue
    // has to give back.
    EXPECT_EQ(makeScore(-5, 10), 655355);
    EXPECT_EQ(mgValue(makeScore(-5, 10)), -5);
    EXPECT_EQ(egValue(makeScore(-5, 10)), 10);
    EXPECT_EQ(makeScore(3, -7), -458749);
    EXPECT_EQ(mgValue(makeScore(3, -7)), 3);
    EXPECT_EQ(egValue(makeScore(3, -7)), -7);
}
