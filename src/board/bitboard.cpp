/*
 * Fills the lookup tables that answer which squares a piece attacks, which squares share a line
 * and which lie between two others. A slow ray walk supplies the sliding attacks, and the fast
 * bishop and rook tables store its results for direct indexing. Order matters within the set-up:
 * the ray walk reads the distance table, and the line and path tables read the finished bishop and
 * rook tables. The multiplier search also uses the ray walk, so it too needs the distances filled
 * first.
 */
#include "board/bitboard.h"
#include "random.h"

#include <cstdlib>
#include <vector>

namespace Brenvik {

Bitboard squareBit[SQUARE_COUNT];
uint8_t squareDistance[SQUARE_COUNT][SQUARE_COUNT];
Bitboard pawnAttacks[COLOR_COUNT][SQUARE_COUNT];
Bitboard emptyBoardAttacks[PIECE_TYPE_COUNT][SQUARE_COUNT];
// The whole line from edge to edge through both squares, or zero when they share no rank, file or
// diagonal.
Bitboard lineThrough[SQUARE_COUNT][SQUARE_COUNT];
// The squares strictly between the two, plus the second square but not the first.
Bitboard pathTo[SQUARE_COUNT][SQUARE_COUNT];

SlidingMagic bishopMagics[SQUARE_COUNT];
Bitboard bishopAttackTable[BISHOP_ATTACK_SLOTS];

uint8_t rankSlideAttacks[8][64];
Bitboard fileSlideAttacks[8][64];

namespace {

// A step counts only if it lands on the board without wrapping round an edge.
bool stepStaysOnBoard(Square s, int step) {
    // A wrapped step lands far away: h1 + 1 is a2, at distance 7. The limit is 2 because knight
    // steps share this test.
    Square t = s + step;
    return isSquare(t) && squareDistance[s][t] <= 2;
}

// Seeds for the bishop multiplier search, by rank of the square; chosen so
// that the search finishes quickly for every square.
constexpr uint64_t MAGIC_SEEDS[8] = {728, 10316, 55013, 32803, 12281, 15100, 16645, 255};

// What findBishopMultipliers gives for these seeds, so that start-up need not
// repeat the search (it takes tens of milliseconds); a test re-runs it.
constexpr uint64_t BISHOP_MULTIPLIERS[SQUARE_COUNT] = {
    0x40106000A1160020ULL, 0x0020010250810120ULL, 0x2010010220280081ULL, 0x002806004050C040ULL, 0x0002021018000000ULL,
    0x2001112010000400ULL, 0x0881010120218080ULL, 0x1030820110010500ULL, 0x0000120222042400ULL, 0x2000020404040044ULL,
    0x8000480094208000ULL, 0x0003422A02000001ULL, 0x000A220210100040ULL, 0x8004820202226000ULL, 0x0018234854100800ULL,
    0x0100004042101040ULL, 0x0004001004082820ULL, 0x0010000810010048ULL, 0x1014004208081300ULL, 0x2080818802044202ULL,
    0x0040880C00A00100ULL, 0x0080400200522010ULL, 0x0001000188180B04ULL, 0x0080249202020204ULL, 0x1004400004100410ULL,
    0x00013100A0022206ULL, 0x2148500001040080ULL, 0x4241080011004300ULL, 0x4020848004002000ULL, 0x10101380D1004100ULL,
    0x0008004422020284ULL, 0x01010A1041008080ULL, 0x0808080400082121ULL, 0x0808080400082121ULL, 0x0091128200100C00ULL,
    0x0202200802010104ULL, 0x8C0A020200440085ULL, 0x01A0008080B10040ULL, 0x0889520080122800ULL, 0x100902022202010AULL,
    0x04081A0816002000ULL, 0x0000681208005000ULL, 0x8170840041008802ULL, 0x0A00004200810805ULL, 0x0830404408210100ULL,
    0x2602208106006102ULL, 0x1048300680802628ULL, 0x2602208106006102ULL, 0x0602010120110040ULL, 0x0941010801043000ULL,
    0x000040440A210428ULL, 0x0008240020880021ULL, 0x0400002012048200ULL, 0x00AC102001210220ULL, 0x0220021002009900ULL,
    0x84440C080A013080ULL, 0x0001008044200440ULL, 0x0004C04410841000ULL, 0x2000500104011130ULL, 0x1A0C010011C20229ULL,
    0x0044800112202200ULL, 0x0434804908100424ULL, 0x0300404822C08200ULL, 0x48081010008A2A80ULL,
};

// Mask, shift and block of every square; the blocks follow each other in square order.
void layOutMagics(Bitboard* table, SlidingMagic* magics) {
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        // A blocker on the last square of a ray cannot change the attacks, so the border is
        // dropped from the mask, except for a rank or file the square itself stands on.
        Bitboard edges = ((RANK_1_BB | RANK_8_BB) & ~rankOfBB(s)) | ((FILE_A_BB | FILE_H_BB) & ~fileOfBB(s));
        SlidingMagic& m = magics[s];
        m.mask = slidingAttacks(BISHOP, s, 0) & ~edges;
        m.shift = unsigned(64 - popcount(m.mask));
        // Each block holds one slot per subset of its mask: a1 has six mask bits (b2 to g7), so
        // its shift is 58 and b1's block starts 64 slots later.
        m.attacks = s == SQ_A1 ? table : magics[s - 1].attacks + (size_t(1) << popcount(magics[s - 1].mask));
    }
}

void fillMagics(Bitboard* table, SlidingMagic* magics, const uint64_t* multipliers) {
    layOutMagics(table, magics);
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        SlidingMagic& m = magics[s];
        m.multiplier = multipliers[s];
        Bitboard b = 0;
        do {
            m.attacks[m.slotOf(b)] = slidingAttacks(BISHOP, s, b);
            // The subtraction steps through every subset once and returns to zero after the full
            // mask, hence the test at the end.
            b = (b - m.mask) & m.mask;  // next subset of the mask
        } while (b);
    }
}

}  // namespace

// Tries sparse random multipliers for each square until no two occupancies with different attacks
// share a slot. The fixed seeds make the result repeatable.
void findBishopMultipliers(uint64_t* multipliers) {
    // Scratch space shared by all squares; epoch marks which attempt last
    // wrote a slot, so the slots never need clearing between attempts.
    std::vector<Bitboard> table(BISHOP_ATTACK_SLOTS);
    SlidingMagic magics[SQUARE_COUNT];
    layOutMagics(table.data(), magics);
    // A bishop mask has at most nine bits, in the centre, so 512 entries cover any square.
    std::vector<Bitboard> occupancy(512), reference(512);
    std::vector<int> epoch(512, 0);
    // Not reset between squares, so marks left by an earlier square are always older than the
    // current attempt.
    int attempt = 0;

    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        SlidingMagic& m = magics[s];
        int size = 0;
        Bitboard b = 0;
        do {
            occupancy[size] = b;
            reference[size] = slidingAttacks(BISHOP, s, b);
            ++size;
            b = (b - m.mask) & m.mask;
        } while (b);

        XorShiftRandom rng(MAGIC_SEEDS[rankOf(s)]);
        for (;;) {
            // Cheap rejection before the full test: a product with few bits in its top byte
            // spreads the occupancies poorly over the slots.
            do m.multiplier = rng.sparse();
            while (popcount((m.multiplier * m.mask) >> 56) < 6);

            ++attempt;
            bool clash = false;
            for (int k = 0; k < size; ++k) {
                unsigned i = m.slotOf(occupancy[k]);
                // A slot last written by an earlier attempt counts as free.
                if (epoch[i] < attempt) {
                    epoch[i] = attempt;
                    // Sharing a slot is harmless when both occupancies give the same attacks; only
                    // a differing entry rejects the multiplier.
                    m.attacks[i] = reference[k];
                } else if (m.attacks[i] != reference[k]) {
                    clash = true;
                    break;
                }
            }
            if (!clash) break;
        }
        multipliers[s] = m.multiplier;
    }
}

Bitboard slidingAttacks(PieceType type, Square s, Bitboard occupied) {
    static constexpr int ROOK_STEPS[4] = {NORTH, SOUTH, EAST, WEST};
    static constexpr int BISHOP_STEPS[4] = {NORTH_EAST, SOUTH_EAST, SOUTH_WEST, NORTH_WEST};
    // Any type other than ROOK walks the diagonals.
    const int* steps = type == ROOK ? ROOK_STEPS : BISHOP_STEPS;
    Bitboard attacks = 0;
    for (int d = 0; d < 4; ++d) {
        Square t = s;
        while (stepStaysOnBoard(t, steps[d])) {
            t += steps[d];
            attacks |= 1ULL << t;
            // The blocker's square is already in the set, whichever side owns it; the starting
            // square never is.
            if (occupied & (1ULL << t)) break;
        }
    }
    return attacks;
}

void initBitboards() {
    for (Square s = SQ_A1; s <= SQ_H8; ++s) squareBit[s] = 1ULL << s;

    // King-move distance, the larger of the file and rank gaps. It must precede every ray walk,
    // since a table of zeros would let steps wrap round the edges.
    for (Square a = SQ_A1; a <= SQ_H8; ++a)
        for (Square b = SQ_A1; b <= SQ_H8; ++b) {
            int df = std::abs(fileOf(a) - fileOf(b));
            int dr = std::abs(rankOf(a) - rankOf(b));
            squareDistance[a][b] = uint8_t(df > dr ? df : dr);
        }

    fillMagics(bishopAttackTable, bishopMagics, BISHOP_MULTIPLIERS);
    // A rook on the i-th square of rank 1 and of file a, with the six inner
    // squares of that line occupied as the index's bits say.
    for (int i = 0; i < 8; ++i)
        for (unsigned inner = 0; inner < 64; ++inner) {
            Bitboard alongRank = Bitboard(inner) << 1, alongFile = 0;
            // Bit k stands for rank k + 2, the order in which FILE_GATHER_MULTIPLIER collects the
            // file in the lookup.
            for (int k = 0; k < 6; ++k)
                if (inner & (1u << k)) alongFile |= squareBit[8 * (k + 1)];
            // With i = 0 and inner = 4, d1 is occupied and the entry is 0x0E: b1, c1 and d1. The
            // rank mask removes the ray up the file.
            rankSlideAttacks[i][inner] = uint8_t(slidingAttacks(ROOK, i, alongRank) & RANK_1_BB);
            fileSlideAttacks[i][inner] = slidingAttacks(ROOK, 8 * i, alongFile) & FILE_A_BB;
        }

    static constexpr int KNIGHT_STEPS[8] = {-17, -15, -10, -6, 6, 10, 15, 17};
    static constexpr int KING_STEPS[8] = {-9, -8, -7, -1, 1, 7, 8, 9};

    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        Bitboard b = squareBit[s];
        // The masks clear captures that wrap: a2 shifted by 7 would land on h2, and h2 shifted by
        // 9 on a4.
        pawnAttacks[WHITE][s] = ((b << 7) & 0x7F7F7F7F7F7F7F00ULL) | ((b << 9) & 0xFEFEFEFEFEFEFE00ULL);
        pawnAttacks[BLACK][s] = ((b >> 9) & 0x007F7F7F7F7F7F7FULL) | ((b >> 7) & 0x00FEFEFEFEFEFEFEULL);

        // Pawns keep an empty set here, because their attacks depend on colour and have their own
        // table.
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
                    // The two empty-board attack sets meet only on the shared line and leave out
                    // their own squares, which are added back.
                    lineThrough[s][s2] = (attacksOf(pt, s, 0) & attacksOf(pt, s2, 0)) | squareBit[s] | squareBit[s2];
                    // Each ray walk stops at the other square, so only what lies between survives:
                    // a1 and a4 leave a2 and a3.
                    pathTo[s][s2] = slidingAttacks(pt, s, squareBit[s2]) & slidingAttacks(pt, s2, squareBit[s]);
                }
                // Added for unaligned pairs too, so no entry is ever empty.
                pathTo[s][s2] |= squareBit[s2];
            }
    }
}

}  // namespace Brenvik
