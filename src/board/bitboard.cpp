#include "board/bitboard.h"

#include <cstdlib>

namespace Brenvik {

Bitboard squareBit[SQUARE_COUNT];
uint8_t squareDistance[SQUARE_COUNT][SQUARE_COUNT];
Bitboard pawnAttacks[COLOR_COUNT][SQUARE_COUNT];
Bitboard emptyBoardAttacks[PIECE_TYPE_COUNT][SQUARE_COUNT];
Bitboard lineThrough[SQUARE_COUNT][SQUARE_COUNT];
Bitboard pathTo[SQUARE_COUNT][SQUARE_COUNT];

SlidingMagic rookMagics[SQUARE_COUNT];
SlidingMagic bishopMagics[SQUARE_COUNT];

Bitboard rookAttackTable[ROOK_ATTACK_SLOTS];
Bitboard bishopAttackTable[BISHOP_ATTACK_SLOTS];

namespace {

// A step counts only if it lands on the board without wrapping round an edge.
bool stepStaysOnBoard(Square s, int step) {
    Square t = s + step;
    return isSquare(t) && squareDistance[s][t] <= 2;
}

// Seeds for the multiplier search, by rank of the square; chosen so that the
// search finishes quickly for every square.
constexpr uint64_t MAGIC_SEEDS[8] = {728, 10316, 55013, 32803, 12281, 15100, 16645, 255};

void initMagics(PieceType piece, Bitboard* table, SlidingMagic* magics) {
    // Scratch space shared by all squares; epoch marks which attempt last
    // wrote a slot, so the slots never need clearing between attempts.
    static Bitboard occupancy[4096];
    static Bitboard reference[4096];
    static int epoch[4096];
    for (int& e : epoch) e = 0;
    int attempt = 0;

    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        Bitboard edges = ((RANK_1_BB | RANK_8_BB) & ~rankOfBB(s)) | ((FILE_A_BB | FILE_H_BB) & ~fileOfBB(s));
        SlidingMagic& m = magics[s];
        m.mask = slidingAttacks(piece, s, 0) & ~edges;
        m.shift = unsigned(64 - popcount(m.mask));
        m.attacks = s == SQ_A1 ? table : magics[s - 1].attacks + (size_t(1) << popcount(magics[s - 1].mask));

        int size = 0;
        Bitboard b = 0;
        do {
            occupancy[size] = b;
            reference[size] = slidingAttacks(piece, s, b);
            ++size;
            b = (b - m.mask) & m.mask;
        } while (b);

        XorShiftRandom rng(MAGIC_SEEDS[rankOf(s)]);
        for (;;) {
            do m.multiplier = rng.sparse();
            while (popcount((m.multiplier * m.mask) >> 56) < 6);

            ++attempt;
            bool clash = false;
            for (int k = 0; k < size; ++k) {
                unsigned i = m.slotOf(occupancy[k]);
                if (epoch[i] < attempt) {
                    epoch[i] = attempt;
                    m.attacks[i] = reference[k];
                } else if (m.attacks[i] != reference[k]) {
                    clash = true;
                    break;
                }
            }
            if (!clash) break;
        }
    }
}

}  // namespace

Bitboard slidingAttacks(PieceType type, Square s, Bitboard occupied) {
    static constexpr int ROOK_STEPS[4] = {NORTH, SOUTH, EAST, WEST};
    static constexpr int BISHOP_STEPS[4] = {NORTH_EAST, SOUTH_EAST, SOUTH_WEST, NORTH_WEST};
    const int* steps = type == ROOK ? ROOK_STEPS : BISHOP_STEPS;
    Bitboard attacks = 0;
    for (int d = 0; d < 4; ++d) {
        Square t = s;
        while (stepStaysOnBoard(t, steps[d])) {
            t += steps[d];
            attacks |= 1ULL << t;
            if (occupied & (1ULL << t)) break;
        }
    }
    return attacks;
}

void initBitboards() {
    for (Square s = SQ_A1; s <= SQ_H8; ++s) squareBit[s] = 1ULL << s;

    for (Square a = SQ_A1; a <= SQ_H8; ++a)
        for (Square b = SQ_A1; b <= SQ_H8; ++b) {
            int df = std::abs(fileOf(a) - fileOf(b));
            int dr = std::abs(rankOf(a) - rankOf(b));
            squareDistance[a][b] = uint8_t(df > dr ? df : dr);
        }

    initMagics(ROOK, rookAttackTable, rookMagics);
    initMagics(BISHOP, bishopAttackTable, bishopMagics);

    static constexpr int KNIGHT_STEPS[8] = {-17, -15, -10, -6, 6, 10, 15, 17};
    static constexpr int KING_STEPS[8] = {-9, -8, -7, -1, 1, 7, 8, 9};

    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        Bitboard b = squareBit[s];
        pawnAttacks[WHITE][s] = ((b << 7) & 0x7F7F7F7F7F7F7F00ULL) | ((b << 9) & 0xFEFEFEFEFEFEFE00ULL);
        pawnAttacks[BLACK][s] = ((b >> 9) & 0x007F7F7F7F7F7F7FULL) | ((b >> 7) & 0x00FEFEFEFEFEFEFEULL);

        for (PieceType pt = NO_PIECE_TYPE; pt < PIECE_TYPE_COUNT; ++pt) emptyBoardAttacks[pt][s] = 0;
        for (int step : KNIGHT_STEPS)
            if (stepStaysOnBoard(s, step)) emptyBoardAttacks[KNIGHT][s] |= squareBit[s + step];
        for (int step : KING_STEPS)
            if (stepStaysOnBoard(s, step)) emptyBoardAttacks[KING][s] |= squareBit[s + step];
        emptyBoardAttacks[BISHOP][s] = attacksOf<BISHOP>(s, 0);
        emptyBoardAttacks[ROOK][s] = attacksOf<ROOK>(s, 0);
        emptyBoardAttacks[QUEEN][s] = emptyBoardAttacks[BISHOP][s] | emptyBoardAttacks[ROOK][s];

        for (PieceType pt : {BISHOP, ROOK})
            for (Square s2 = SQ_A1; s2 <= SQ_H8; ++s2) {
                if (emptyBoardAttacks[pt][s] & squareBit[s2]) {
                    lineThrough[s][s2] = (attacksOf(pt, s, 0) & attacksOf(pt, s2, 0)) | squareBit[s] | squareBit[s2];
                    pathTo[s][s2] = slidingAttacks(pt, s, squareBit[s2]) & slidingAttacks(pt, s2, squareBit[s]);
                }
                pathTo[s][s2] |= squareBit[s2];
            }
    }
}

}  // namespace Brenvik
