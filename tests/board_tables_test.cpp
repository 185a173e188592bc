// Start-up tables: square geometry, sliding attack lookup, piece-square values,
// and the text forms of squares and moves.
#include <gtest/gtest.h>

#include <initializer_list>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"
#include "random.h"
#include "test_init.h"
#include "types.h"

using namespace Brenvik;

namespace {

Bitboard setOf(std::initializer_list<Square> squares) {
    Bitboard b = 0;
    for (Square s : squares) b |= 1ULL << s;
    return b;
}

// SetUp runs before each test, so every test finds the global tables filled even when it runs
// alone, and initEngineTables has to give the same tables when called again in one process.
class BoardTables : public ::testing::Test {
protected:
    void SetUp() override { Testing::initEngineTables(); }
};

}  // namespace

// Each square owns a block of 2^n entries, n being the number of squares in its mask. The index is
// the top n bits of a 64-bit product, hence the shift of 64 - n: the 9 mask squares of e4 give a
// shift of 55 and 512 entries.
TEST_F(BoardTables, BishopMagicBlocksFillExactlyTheSharedTable) {
    size_t bishopSlots = 0;
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        bishopSlots += size_t(1) << popcount(bishopMagics[s].mask);
        EXPECT_EQ(bishopMagics[s].shift, unsigned(64 - popcount(bishopMagics[s].mask)));
    }
    // Corners have 6 mask squares, the four centre squares 9, the twelve around them 7 and the
    // other 44 have 5: 4*64 + 4*512 + 12*128 + 44*32 = 5248 entries.
    EXPECT_EQ(bishopSlots, BISHOP_ATTACK_SLOTS);
    EXPECT_EQ(bishopMagics[SQ_A1].attacks, bishopAttackTable);
    EXPECT_EQ(bishopMagics[SQ_H8].attacks + 64, bishopAttackTable + BISHOP_ATTACK_SLOTS);
    EXPECT_EQ(popcount(bishopMagics[SQ_E4].mask), 9);
    EXPECT_EQ(popcount(bishopMagics[SQ_A1].mask), 6);
}

TEST_F(BoardTables, SlidingLookupsAgreeWithRayWalkAtEveryDensity) {
    // Sparse, middling and crowded boards, so that every line meets both
    // open runs and blockers next to the slider and at the edges.
    XorShiftRandom rng(20240601);
    for (int i = 0; i < 3000; ++i) {
        const Bitboard a = rng.next(), b = rng.next(), c = rng.next();
        // With independent random bits, a & b & c fills about 8 of the 64 squares, a & b about 16
        // and a | b about 48.
        const Bitboard occupied = i % 3 == 0 ? a & b & c : i % 3 == 1 ? a & b : a | b;
        for (Square s = SQ_A1; s <= SQ_H8; ++s) {
            ASSERT_EQ(attacksOf(ROOK, s, occupied), slidingAttacks(ROOK, s, occupied)) << s << " " << occupied;
            ASSERT_EQ(attacksOf(BISHOP, s, occupied), slidingAttacks(BISHOP, s, occupied)) << s << " " << occupied;
            ASSERT_EQ(attacksOf(QUEEN, s, occupied),
                      slidingAttacks(ROOK, s, occupied) | slidingAttacks(BISHOP, s, occupied))
                << s;
        }
    }
    // Every occupancy of each line through the corner and a centre square.
    for (Square s : {SQ_A1, SQ_H8, SQ_D4, SQ_E5})
        for (unsigned inner = 0; inner < 64; ++inner)
            for (unsigned other = 0; other < 64; other += 21) {
                // inner fills the slider's file and other its rank, on the six squares between the
                // edges; a blocker on an edge square hides nothing. other takes only 0, 21, 42 and
                // 63: empty, the two alternating patterns and full. For d4 and e5 a bit can fall
                // on the slider's own square, which must make no difference.
                Bitboard occupied = 0;
                for (int k = 0; k < 6; ++k) {
                    if (inner & (1u << k)) occupied |= bitOf(makeSquare(fileOf(s), k + 1));
                    if (other & (1u << k)) occupied |= bitOf(makeSquare(k + 1, rankOf(s)));
                }
                ASSERT_EQ(attacksOf(ROOK, s, occupied), slidingAttacks(ROOK, s, occupied)) << s << " " << occupied;
            }
}

// Two searches into separate arrays must agree, so no state may carry over from one call to the
// next. A change that makes the search find other multipliers needs the built-in ones replaced as
// well.
TEST_F(BoardTables, TheBuiltInBishopMultipliersAreWhatTheSeededSearchFinds) {
    uint64_t found[64], again[64];
    findBishopMultipliers(found);
    findBishopMultipliers(again);
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        EXPECT_EQ(bishopMagics[s].multiplier, found[s]) << s;
        EXPECT_EQ(again[s], found[s]);
    }
}

TEST_F(BoardTables, GeometryTablesMatchTheBoard) {
    struct Case {
        const char* what;
        Bitboard got, want;
    };
    // pathTo leaves out the first square and includes the second; for unaligned squares, or the
    // same square twice, it holds just the second. lineThrough runs from edge to edge through both
    // squares and is empty in those two cases.
    const Case cases[] = {
        {"rook a1 blocked on a4 and d1", attacksOf(ROOK, SQ_A1, setOf({SQ_A4, SQ_D1})),
         setOf({SQ_A2, SQ_A3, SQ_A4, SQ_B1, SQ_C1, SQ_D1})},
        {"pathTo e1 e8", pathTo[SQ_E1][SQ_E8], setOf({SQ_E2, SQ_E3, SQ_E4, SQ_E5, SQ_E6, SQ_E7, SQ_E8})},
        {"pathTo e1 f3 (not aligned)", pathTo[SQ_E1][SQ_F3], setOf({SQ_F3})},
        {"pathTo c3 c3", pathTo[SQ_C3][SQ_C3], setOf({SQ_C3})},
        {"pathTo h8 a1 diagonal", pathTo[SQ_H8][SQ_A1], setOf({SQ_G7, SQ_F6, SQ_E5, SQ_D4, SQ_C3, SQ_B2, SQ_A1})},
        {"lineThrough a1 c3", lineThrough[SQ_A1][SQ_C3],
         setOf({SQ_A1, SQ_B2, SQ_C3, SQ_D4, SQ_E5, SQ_F6, SQ_G7, SQ_H8})},
        {"lineThrough a1 b3", lineThrough[SQ_A1][SQ_B3], 0},
        {"lineThrough d4 d4", lineThrough[SQ_D4][SQ_D4], 0},
        {"lineThrough b2 g2 is rank 2", lineThrough[SQ_B2][SQ_G2], RANK_2_BB},
        {"knight a1", emptyBoardAttacks[KNIGHT][SQ_A1], setOf({SQ_B3, SQ_C2})},
        {"knight h8", emptyBoardAttacks[KNIGHT][SQ_H8], setOf({SQ_G6, SQ_F7})},
        {"king h8", emptyBoardAttacks[KING][SQ_H8], setOf({SQ_G7, SQ_H7, SQ_G8})},
        {"king a4", emptyBoardAttacks[KING][SQ_A4], setOf({SQ_A3, SQ_B3, SQ_B4, SQ_A5, SQ_B5})},
        {"queen d1 on empty board", emptyBoardAttacks[QUEEN][SQ_D1],
         (FILE_D_BB | RANK_1_BB | setOf({SQ_C2, SQ_B3, SQ_A4, SQ_E2, SQ_F3, SQ_G4, SQ_H5})) & ~setOf({SQ_D1})},
        {"white pawn a2", pawnAttacks[WHITE][SQ_A2], setOf({SQ_B3})},
        {"black pawn h7", pawnAttacks[BLACK][SQ_H7], setOf({SQ_G6})},
        {"white pawn e8", pawnAttacks[WHITE][SQ_E8], 0},
        {"black pawn e1", pawnAttacks[BLACK][SQ_E1], 0},
        {"white pawns b2 h4 together", pawnAttacksOf<WHITE>(setOf({SQ_B2, SQ_H4})), setOf({SQ_A3, SQ_C3, SQ_G5})},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(squareDistance[SQ_A1][SQ_H8], 7);
    EXPECT_EQ(squareDistance[SQ_B2][SQ_C4], 2);
    EXPECT_EQ(squareDistance[SQ_E4][SQ_E4], 0);
}

TEST_F(BoardTables, PieceSquareValuesAddMaterialAndMirrorForBlack) {
    struct Case {
        Piece piece;
        Square square;
        int mg, eg;
    };
    // Each value is material plus a placement bonus, negated for Black on the mirrored square: the
    // white pawn on e2 has 126 + 16 = 142, so the black one on e7 has -142.
    const Case cases[] = {
        {W_PAWN, SQ_E2, 126 + 16, 208 + 16},
        {B_PAWN, SQ_E7, -142, -224},
        {W_KNIGHT, SQ_A1, 781 - 175, 854 - 96},
        {W_KNIGHT, SQ_H1, 606, 758},
        {W_KING, SQ_G1, 327, 45},
        {B_KING, SQ_G8, -327, -45},
        {W_PAWN, SQ_H7, 126 - 9, 208 + 7},
        {W_QUEEN, SQ_D4, 2538 + 8, 2682 + 24},
        {B_ROOK, SQ_A1, -(1276 - 17), -(1380 + 18)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mgValue(pieceSquareTable[c.piece][c.square]), c.mg) << int(c.piece) << " " << c.square;
        EXPECT_EQ(egValue(pieceSquareTable[c.piece][c.square]), c.eg) << int(c.piece) << " " << c.square;
    }
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        for (Piece unused : {0, 7, 8, 15}) EXPECT_EQ(pieceSquareTable[unused][s], 0);
        // Pawns carry no placement bonus on the first and last ranks.
        if (rankOf(s) == RANK_1 || rankOf(s) == RANK_8) {
            EXPECT_EQ(pieceSquareTable[W_PAWN][s], makeScore(126, 208));
        }
        // s ^ 56 flips the rank and keeps the file, so a1 (0) pairs with a8 (56).
        EXPECT_EQ(pieceSquareTable[B_BISHOP][s ^ 56], -pieceSquareTable[W_BISHOP][s]);
    }
}

TEST(MoveEncoding, NumbersAndTextFollowTheProtocol) {
    // The origin sits above the six destination bits: e2 is 12 and e4 is 28, so 12 * 64 + 28 =
    // 796.
    EXPECT_EQ(makeMove(SQ_E2, SQ_E4), 796);
    EXPECT_EQ(moveToText(makeMove(SQ_E2, SQ_E4), false), "e2e4");
    // Castling is stored as the king taking its own rook. Standard text shows the king's landing
    // square instead, Chess960 text the rook's square.
    Move queenSide = makeMove(SQ_E8, SQ_A8, Castling);
    EXPECT_EQ(moveToText(queenSide, false), "e8c8");
    EXPECT_EQ(moveToText(queenSide, true), "e8a8");
    Move promotion = makeMove(SQ_E2, SQ_D1, Promotion, QUEEN);
    EXPECT_EQ(moveKind(promotion), Promotion);
    EXPECT_EQ(promotionType(promotion), QUEEN);
    EXPECT_EQ(moveToText(promotion, false), "e2d1q");
    EXPECT_EQ(moveToText(makeMove(SQ_A7, SQ_A8, Promotion, ROOK), true), "a7a8r");
    EXPECT_EQ(squareToText(SQ_H8), "h8");
    EXPECT_EQ(squareToText(SQ_A1), "a1");
    EXPECT_FALSE(isRealMove(NULL_MOVE));
    EXPECT_TRUE(isRealMove(makeMove(SQ_G1, SQ_F3)));
}

TEST_F(BoardTables, HashKeysAreDrawnInTheirFixedOrder) {
    // Seed and order must both match the code that fills the keys: 12 * 64 piece-square keys, 8 en
    // passant, 16 castling, then the side and no-pawns keys, 794 draws in all. One draw added or
    // moved changes the keys after it.
    XorShiftRandom rng(1070372);
    const Piece order[12] = {W_PAWN, W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN, W_KING,
                             B_PAWN, B_KNIGHT, B_BISHOP, B_ROOK, B_QUEEN, B_KING};
    for (Piece p : order)
        for (Square s = SQ_A1; s <= SQ_H8; ++s) ASSERT_EQ(Keys::pieceSquareKeys[p][s], rng.next()) << p << " " << s;
    for (File f = FILE_A; f <= FILE_H; ++f) EXPECT_EQ(Keys::enPassantKeys[f], rng.next());
    for (int c = 0; c < 16; ++c) EXPECT_EQ(Keys::castlingKeys[c], rng.next());
    EXPECT_EQ(Keys::sideKey, rng.next());
    EXPECT_EQ(Keys::noPawnsKey, rng.next());
}

TEST_F(BoardTables, CycleTableHoldsEveryReversiblePieceMoveOnce) {
    int stored = 0;
    for (int i = 0; i < CYCLE_TABLE_SIZE; ++i) stored += cycleMoves[i] != NO_MOVE;
    // Counting each pair of squares once, a colour has 168 knight, 280 bishop, 448 rook, 728 queen
    // and 210 king moves, 1834 together; two colours make 3668.
    EXPECT_EQ(stored, 3668);
    // Each knight, bishop, rook, queen and king step is found from its key.
    int found = 0;
    for (Piece p : {W_KNIGHT, W_BISHOP, W_ROOK, W_QUEEN, W_KING, B_KNIGHT, B_BISHOP, B_ROOK, B_QUEEN, B_KING})
        for (Square a = SQ_A1; a <= SQ_H8; ++a)
            for (Square b = a + 1; b <= SQ_H8; ++b) {
                if (!(emptyBoardAttacks[typeOf(p)][a] & squareBit[b])) continue;
                // This is the change in a position's hash when the piece goes from a to b and the
                // turn passes. XOR gives the same key for b to a, so one entry serves both
                // directions, stored with the lower square first.
                Key k = Keys::pieceSquareKeys[p][a] ^ Keys::pieceSquareKeys[p][b] ^ Keys::sideKey;
                int slot = cycleKeys[cycleFirstSlot(k)] == k ? cycleFirstSlot(k) : cycleSecondSlot(k);
                ASSERT_EQ(cycleKeys[slot], k) << p << " " << a << " " << b;
                EXPECT_EQ(cycleMoves[slot], makeMove(a, b));
                ++found;
            }
    EXPECT_EQ(found, 3668);
}
