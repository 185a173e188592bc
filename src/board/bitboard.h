// Square sets and the attack tables built once at start-up.
#pragma once

#include <cstdint>

#include "types.h"

namespace Brenvik {

constexpr Bitboard FILE_A_BB = 0x0101010101010101ULL;
constexpr Bitboard FILE_B_BB = FILE_A_BB << 1;
constexpr Bitboard FILE_C_BB = FILE_A_BB << 2;
constexpr Bitboard FILE_D_BB = FILE_A_BB << 3;
constexpr Bitboard FILE_E_BB = FILE_A_BB << 4;
constexpr Bitboard FILE_F_BB = FILE_A_BB << 5;
constexpr Bitboard FILE_G_BB = FILE_A_BB << 6;
constexpr Bitboard FILE_H_BB = FILE_A_BB << 7;
constexpr Bitboard RANK_1_BB = 0xFFULL;
constexpr Bitboard RANK_2_BB = RANK_1_BB << 8;
constexpr Bitboard RANK_3_BB = RANK_1_BB << 16;
constexpr Bitboard RANK_4_BB = RANK_1_BB << 24;
constexpr Bitboard RANK_5_BB = RANK_1_BB << 32;
constexpr Bitboard RANK_6_BB = RANK_1_BB << 40;
constexpr Bitboard RANK_7_BB = RANK_1_BB << 48;
constexpr Bitboard RANK_8_BB = RANK_1_BB << 56;
constexpr Bitboard DARK_SQUARES_BB = 0xAA55AA55AA55AA55ULL;

extern Bitboard squareBit[SQUARE_COUNT];
extern uint8_t squareDistance[SQUARE_COUNT][SQUARE_COUNT];
extern Bitboard pawnAttacks[COLOR_COUNT][SQUARE_COUNT];
extern Bitboard emptyBoardAttacks[PIECE_TYPE_COUNT][SQUARE_COUNT];
extern Bitboard lineThrough[SQUARE_COUNT][SQUARE_COUNT];
extern Bitboard pathTo[SQUARE_COUNT][SQUARE_COUNT];

// Multiply-and-shift lookup of bishop attacks for one square.
struct SlidingMagic {
    Bitboard mask;
    uint64_t multiplier;
    Bitboard* attacks;
    unsigned shift;

    unsigned slotOf(Bitboard occupied) const { return unsigned(((occupied & mask) * multiplier) >> shift); }
};

extern SlidingMagic bishopMagics[SQUARE_COUNT];

// Every square's block of slots, one block after the other from a1 to h8.
constexpr size_t BISHOP_ATTACK_SLOTS = 5248;
extern Bitboard bishopAttackTable[BISHOP_ATTACK_SLOTS];

// Rook attacks come from a rank and a file looked up apart, in tables of 4.5
// KB that stay in the first-level cache (a magic table for rooks is 800 KB,
// and its loads miss). The six inner squares of the rank index its attacks
// directly; a multiply gathers the six inner squares of the file, shifted to
// file a, into the top six bits of a word. rankSlideAttacks[file][inner] is
// the attacked part of rank 1, fileSlideAttacks[rank][inner] that of file a.
constexpr Bitboard FILE_A_INNER_BB = FILE_A_BB & ~RANK_1_BB & ~RANK_8_BB;
// Moves a2, a3, ..., a7 to bits 58, 59, ..., 63; no two products share a bit.
constexpr uint64_t FILE_GATHER_MULTIPLIER = 0x0004081020408000ULL;
extern uint8_t rankSlideAttacks[8][64];
extern Bitboard fileSlideAttacks[8][64];

inline Bitboard rookAttacksOf(Square s, Bitboard occupied) {
    const unsigned file = unsigned(s) & 7, rankShift = unsigned(s) & 56;
    const unsigned rankInner = unsigned(occupied >> (rankShift + 1)) & 63;
    const unsigned fileInner = unsigned((((occupied >> file) & FILE_A_INNER_BB) * FILE_GATHER_MULTIPLIER) >> 58);
    return (Bitboard(rankSlideAttacks[file][rankInner]) << rankShift) |
           (fileSlideAttacks[rankShift >> 3][fileInner] << file);
}

void initBitboards();

// The seeded random search for the bishop multipliers of every square; its
// results are built into the program, so only the tests run it.
void findBishopMultipliers(uint64_t* multipliers);

// Slow ray walk, used only while building the tables.
Bitboard slidingAttacks(PieceType type, Square s, Bitboard occupied);

inline int popcount(Bitboard b) { return __builtin_popcountll(b); }
inline Square lsb(Bitboard b) { return __builtin_ctzll(b); }
inline Square msb(Bitboard b) { return 63 ^ __builtin_clzll(b); }
inline Square popLsb(Bitboard& b) {
    Square s = lsb(b);
    b &= b - 1;
    return s;
}
inline bool moreThanOne(Bitboard b) { return (b & (b - 1)) != 0; }
// The most advanced square of a non-empty set, seen from c.
inline Square frontmostSquare(Color c, Bitboard b) { return c == WHITE ? msb(b) : lsb(b); }

constexpr Bitboard fileBB(File f) { return FILE_A_BB << f; }
constexpr Bitboard rankBB(Rank r) { return RANK_1_BB << (8 * r); }
constexpr Bitboard fileOfBB(Square s) { return fileBB(fileOf(s)); }
constexpr Bitboard rankOfBB(Square s) { return rankBB(rankOf(s)); }
constexpr Bitboard bitOf(Square s) { return 1ULL << s; }

template <Direction D>
constexpr Bitboard shiftBB(Bitboard b) {
    if constexpr (D == NORTH)
        return b << 8;
    else if constexpr (D == SOUTH)
        return b >> 8;
    else if constexpr (D == NORTH + NORTH)
        return b << 16;
    else if constexpr (D == SOUTH + SOUTH)
        return b >> 16;
    else if constexpr (D == EAST)
        return (b & ~FILE_H_BB) << 1;
    else if constexpr (D == WEST)
        return (b & ~FILE_A_BB) >> 1;
    else if constexpr (D == NORTH_EAST)
        return (b & ~FILE_H_BB) << 9;
    else if constexpr (D == NORTH_WEST)
        return (b & ~FILE_A_BB) << 7;
    else if constexpr (D == SOUTH_EAST)
        return (b & ~FILE_H_BB) >> 7;
    else if constexpr (D == SOUTH_WEST)
        return (b & ~FILE_A_BB) >> 9;
    else
        return 0;
}

// Squares attacked by every pawn of colour C in b.
template <Color C>
constexpr Bitboard pawnAttacksOf(Bitboard b) {
    return C == WHITE ? shiftBB<NORTH_WEST>(b) | shiftBB<NORTH_EAST>(b)
                      : shiftBB<SOUTH_WEST>(b) | shiftBB<SOUTH_EAST>(b);
}
// Squares attacked twice by pawns of colour C in b.
template <Color C>
constexpr Bitboard pawnDoubleAttacksOf(Bitboard b) {
    return C == WHITE ? shiftBB<NORTH_WEST>(b) & shiftBB<NORTH_EAST>(b)
                      : shiftBB<SOUTH_WEST>(b) & shiftBB<SOUTH_EAST>(b);
}

constexpr Bitboard adjacentFilesBB(Square s) { return shiftBB<EAST>(fileOfBB(s)) | shiftBB<WEST>(fileOfBB(s)); }
// Ranks strictly in front of s from c's point of view.
constexpr Bitboard forwardRanksBB(Color c, Square s) {
    return c == WHITE ? ~RANK_1_BB << 8 * relativeRankOf(WHITE, s) : ~RANK_8_BB >> 8 * relativeRankOf(BLACK, s);
}
constexpr Bitboard forwardFileBB(Color c, Square s) { return forwardRanksBB(c, s) & fileOfBB(s); }
// Squares a pawn of c on s may attack as it advances.
constexpr Bitboard pawnAttackSpanBB(Color c, Square s) { return forwardRanksBB(c, s) & adjacentFilesBB(s); }
// Squares an enemy pawn must not hold for a pawn of c on s to be passed.
constexpr Bitboard passedPawnSpanBB(Color c, Square s) {
    return forwardRanksBB(c, s) & (adjacentFilesBB(s) | fileOfBB(s));
}

inline int distance(Square a, Square b) { return squareDistance[a][b]; }
inline int fileDistance(Square a, Square b) {
    int d = fileOf(a) - fileOf(b);
    return d < 0 ? -d : d;
}
inline int rankDistance(Square a, Square b) {
    int d = rankOf(a) - rankOf(b);
    return d < 0 ? -d : d;
}
// Whether a lies on the line through b and c.
inline bool aligned(Square a, Square b, Square c) { return (lineThrough[a][b] & squareBit[c]) != 0; }

template <PieceType T>
inline Bitboard attacksOf(Square s, Bitboard occupied) {
    if constexpr (T == BISHOP)
        return bishopMagics[s].attacks[bishopMagics[s].slotOf(occupied)];
    else if constexpr (T == ROOK)
        return rookAttacksOf(s, occupied);
    else if constexpr (T == QUEEN)
        return attacksOf<BISHOP>(s, occupied) | attacksOf<ROOK>(s, occupied);
    else
        return emptyBoardAttacks[T][s];
}

inline Bitboard attacksOf(PieceType type, Square s, Bitboard occupied) {
    switch (type) {
    case BISHOP: return attacksOf<BISHOP>(s, occupied);
    case ROOK: return attacksOf<ROOK>(s, occupied);
    case QUEEN: return attacksOf<QUEEN>(s, occupied);
    default: return emptyBoardAttacks[type][s];
    }
}

}  // namespace Brenvik
