/*
 * Turns a chess position into the number of its slot in a tablebase table, as a sum over groups of
 * pieces. initIndexTables fills the shared arrays and has to run before the other two functions,
 * which read them. computeGroups splits a table's piece order into groups and gives each group a
 * factor. indexOf then turns the board to match the table, numbers each group's placement and adds
 * that number times the factor. Its early returns leave the outcome Invalid, except when a DTZ
 * table stores the other side to move.
 */
#include "tablebases/table_index.h"

#include <algorithm>
#include <utility>

#include "board/position.h"

namespace Brenvik {

namespace TableIndexTables {
int lowerTriangle[SQUARE_COUNT];
int kingTriangle[SQUARE_COUNT];
int kingPairIndex[10][SQUARE_COUNT];
uint64_t choose[6][SQUARE_COUNT];
int pawnSquareOrder[SQUARE_COUNT];
int leadPawnOffset[6][SQUARE_COUNT];
int leadPawnCombinations[6][4];
}  // namespace TableIndexTables

using namespace TableIndexTables;

namespace {

// Placements of three unique pieces and of two kings once the board's
// symmetries are taken out.
constexpr uint64_t UNIQUE_TRIPLE_PLACEMENTS = 31332;
constexpr uint64_t KING_PAIR_PLACEMENTS = 462;
constexpr int MAX_GROUP = 5;

constexpr bool onDiagonal(Square s) { return rankOf(s) == fileOf(s); }
constexpr bool aboveDiagonal(Square s) { return rankOf(s) > fileOf(s); }
constexpr Square transposed(Square s) { return (s >> 3) | ((s & 7) << 3); }

bool kingsTouch(Square a, Square b) {
    int df = fileOf(a) - fileOf(b), dr = rankOf(a) - rankOf(b);
    return df >= -1 && df <= 1 && dr >= -1 && dr <= 1;
}

template <typename Less>
void insertionSort(Square* first, Square* last, Less less) {
    for (Square* i = first + 1; i < last; ++i)
        for (Square* j = i; j > first && less(*j, *(j - 1)); --j) std::swap(*j, *(j - 1));
}

}  // namespace

void initIndexTables() {
    int below = 0;
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        lowerTriangle[s] = rankOf(s) < fileOf(s) ? below++ : 0;
        kingTriangle[s] = 0;
    }

    // Off-diagonal squares get 0 to 5 and diagonal ones 6 to 9. The order matters: the
    // unique-piece formula in indexOf multiplies the off-diagonal number by 63 and relies on it
    // staying below 6.
    const Square triangle[10] = {SQ_B1, SQ_C1, SQ_D1, SQ_C2, SQ_D2, SQ_D3, SQ_A1, SQ_B2, SQ_C3, SQ_D4};
    for (int t = 0; t < 10; ++t) kingTriangle[triangle[t]] = t;

    int number = 0;
    std::pair<int, Square> deferred[64];
    int deferredCount = 0;
    for (int t = 0; t < 10; ++t) {
        Square s1 = triangle[t];
        for (Square s = SQ_A1; s <= SQ_H8; ++s) {
            kingPairIndex[t][s] = 0;
            if (s == s1 || kingsTouch(s, s1)) continue;
            // With the first king on the diagonal, indexOf transposes a second king that stands
            // above it, so those squares need no number.
            if (onDiagonal(s1) && aboveDiagonal(s)) continue;
            if (onDiagonal(s1) && onDiagonal(s))
                deferred[deferredCount++] = {t, s};
            else
                kingPairIndex[t][s] = number++;
        }
    }
    // Pairs with both kings on the diagonal come last: the 441 other pairs take 0 to 440 and these
    // 21 take 441 to 461, which fills KING_PAIR_PLACEMENTS.
    for (int i = 0; i < deferredCount; ++i) kingPairIndex[deferred[i].first][deferred[i].second] = number++;

    // Pascal's triangle: choose[k][n] is the number of ways to pick k of n squares, and 0 when k
    // exceeds n.
    for (int k = 0; k <= MAX_GROUP; ++k)
        for (int n = 0; n < SQUARE_COUNT; ++n)
            choose[k][n] = k == 0 ? 1 : n == 0 ? 0 : choose[k - 1][n - 1] + choose[k][n - 1];

    std::fill(std::begin(pawnSquareOrder), std::end(pawnSquareOrder), 0);
    // Counts down from the edge files inwards in mirrored pairs: a2 gets 47, h2 46, a3 45, and so
    // on to e7 with 0.
    int order = 47;
    for (File f = FILE_A; f <= FILE_D; ++f)
        for (Rank r = RANK_2; r <= RANK_7; ++r) {
            pawnSquareOrder[makeSquare(f, r)] = order--;
            pawnSquareOrder[makeSquare(FILE_H - f, r)] = order--;
        }

    for (int c = 1; c <= MAX_GROUP; ++c)
        for (File f = FILE_A; f <= FILE_D; ++f) {
            int total = 0;
            for (Rank r = RANK_2; r <= RANK_7; ++r) {
                Square s = makeSquare(f, r);
                // The lead pawn has the highest order of its group, so the other c - 1 pawns
                // choose among the squares of lower order. With c = 2, a2 starts at 0 and leaves
                // 47 squares, so a3 starts at 47 and a4 at 47 + 45 = 92.
                leadPawnOffset[c][s] = total;
                total += int(choose[c - 1][pawnSquareOrder[s]]);
            }
            leadPawnCombinations[c][f] = total;
        }
}

bool computeGroups(CompressedTable& t, const TablebaseEntry& e, int leadOrder, int pawnOrder, int file) {
    const int n = e.pieceCount;
    const bool bothPawns = e.pawnsOnBothSides();
    int* size = t.groupSize;
    std::fill(size, size + 8, 0);

    // Pieces that must share the first group (the lead pawns, or the kings and
    // possibly one more unique piece), then runs of identical pieces.
    const int first = e.hasPawns ? 0 : e.hasUniquePieces ? 3 : 2;
    int current = 0;
    size[0] = 1;
    for (int i = 1; i < n; ++i) {
        if (i < first || t.pieceOrder[i] == t.pieceOrder[i - 1])
            ++size[current];
        else
            size[++current] = 1;
    }
    const int groups = current + 1;
    // The choose and lead pawn arrays have rows for at most five pieces, so a larger group could
    // not be indexed.
    for (int g = 0; g < groups; ++g)
        if (size[g] > MAX_GROUP) return false;

    if (e.hasPawns) {
        if (typeOf(t.pieceOrder[0]) != PAWN || size[0] != e.pawnCount[0]) return false;
        if (bothPawns && (groups < 2 || typeOf(t.pieceOrder[size[0]]) != PAWN || size[1] != e.pawnCount[1]))
            return false;
    }

    // A group's factor is the product of the placement counts of the groups handled before it, and
    // leadOrder and pawnOrder say at which step those two groups come. Groups of 3 and 1 pieces
    // with leadOrder 0 get the factors 1 and 31332, for a total of 31332 * 61 = 1911252; with
    // leadOrder 1 the lead group gets 61 and the single piece 1.
    uint64_t factor = 1;
    int next = bothPawns ? 2 : 1;
    int freeSquares = 64 - size[0] - (bothPawns ? size[1] : 0);
    bool leadPlaced = false, pawnsPlaced = !bothPawns;
    for (int k = 0; next < groups || k == leadOrder || k == pawnOrder; ++k) {
        if (k >= 16) return false;
        if (k == leadOrder) {
            t.groupFactor[0] = factor;
            factor *= e.hasPawns          ? uint64_t(leadPawnCombinations[size[0]][file])
                      : e.hasUniquePieces ? UNIQUE_TRIPLE_PLACEMENTS
                                          : KING_PAIR_PLACEMENTS;
            leadPlaced = true;
        } else if (k == pawnOrder) {
            if (!bothPawns) return false;
            t.groupFactor[1] = factor;
            factor *= choose[size[1]][48 - size[0]];
            pawnsPlaced = true;
        } else {
            if (next >= groups) return false;
            t.groupFactor[next] = factor;
            factor *= choose[size[next]][freeSquares];
            freeSquares -= size[next];
            ++next;
        }
    }
    // An order position beyond the last step is never reached by the loop, so its flag is still
    // false here.
    if (!leadPlaced || !pawnsPlaced || next != groups) return false;
    t.groupFactor[groups] = factor;
    return true;
}

TableLookup indexOf(const Position& pos, const TablebaseEntry& e, TableKind kind) {
    TableLookup result;
    // The table sees its first-listed side as White, so a position with the colours reversed is
    // colour-swapped and turned upside down. Symmetric material has one half only, so Black to
    // move is flipped as well, which makes stm 0.
    const bool flip = pos.materialKey() != e.key || (e.key == e.key2 && pos.side() == BLACK);
    const int colorMask = flip ? 8 : 0;
    const int squareMask = flip ? 56 : 0;
    const int stm = int(flip) ^ int(pos.side());

    Square sq[7];
    Piece pc[7];
    int n = 0, leadCount = 0, file = FILE_A;
    Bitboard leadPawns = 0;

    if (e.hasPawns) {
        const Piece lead = e.items[0][0].pieceOrder[0];  // as the table sees it
        if (typeOf(lead) != PAWN) return result;
        leadPawns = pos.pieces(colorOf(lead ^ colorMask), PAWN);
        for (Bitboard b = leadPawns; b && n < 7;) {
            sq[n] = popLsb(b) ^ squareMask;
            pc[n++] = lead;
        }
        leadCount = n;
        if (leadCount == 0) return result;
        // The pawn nearest the edge and the first rank leads; its file picks the sub-table.
        int best = 0;
        for (int i = 1; i < leadCount; ++i)
            if (pawnSquareOrder[sq[i]] > pawnSquareOrder[sq[best]]) best = i;
        std::swap(sq[0], sq[best]);
        file = std::min(fileOf(sq[0]), FILE_H - fileOf(sq[0]));
    }

    // Symmetric material without pawns is accepted whatever the flag says, because either side to
    // move has been turned into the same view by the flip.
    if (kind == TableKind::Dtz && int(e.items[0][file].flags & TableFlags::BLACK_TO_MOVE) != stm &&
        !(e.key == e.key2 && !e.hasPawns)) {
        result.outcome = TableLookup::OtherSide;
        return result;
    }

    for (Bitboard b = pos.pieces() & ~leadPawns; b;) {
        if (n >= 7) return result;
        Square s = popLsb(b);
        sq[n] = s ^ squareMask;
        pc[n++] = pos.pieceOn(s) ^ colorMask;
    }
    if (n != e.pieceCount) return result;

    const CompressedTable& t = e.items[kind == TableKind::Wdl ? stm : 0][file];

    // Put the pieces in the order the table was encoded with.
    for (int i = leadCount; i < n - 1; ++i) {
        int j = i;
        while (j < n && pc[j] != t.pieceOrder[i]) ++j;
        if (j == n) return result;
        std::swap(sq[i], sq[j]);
        std::swap(pc[i], pc[j]);
    }

    if (fileOf(sq[0]) > FILE_D)
        for (int i = 0; i < n; ++i) sq[i] ^= 7;

    uint64_t index;
    if (e.hasPawns) {
        if (leadCount != t.groupSize[0]) return result;
        index = uint64_t(leadPawnOffset[leadCount][sq[0]]);
        // Sorting has to follow the mirroring, which swaps the order within a pair of squares.
        // Pawns on h2 and a3 are led by h2 (46 against 45); mirrored they stand on a2 and h3, and
        // the index is 0 + choose[1][44] = 44.
        insertionSort(sq + 1, sq + leadCount,
                      [](Square a, Square b) { return pawnSquareOrder[a] < pawnSquareOrder[b]; });
        for (int i = 1; i < leadCount; ++i) index += choose[i][pawnSquareOrder[sq[i]]];
    } else {
        if (rankOf(sq[0]) > RANK_4)
            for (int i = 0; i < n; ++i) sq[i] ^= 56;
        // Brings the first lead piece that is off the diagonal below it. The pieces before it
        // stand on the diagonal, where transposing changes nothing, so starting at i is enough.
        for (int i = 0; i < t.groupSize[0]; ++i) {
            if (onDiagonal(sq[i])) continue;
            if (aboveDiagonal(sq[i]))
                for (int j = i; j < n; ++j) sq[j] = transposed(sq[j]);
            break;
        }

        if (e.hasUniquePieces) {
            const Square s0 = sq[0], s1 = sq[1], s2 = sq[2];
            // a1 and a2 close the gaps left by squares already taken, so the second piece has 63
            // choices and the third 62. The four cases below fill adjoining ranges: 6 * 63 * 62
            // ends at 23436, 4 * 28 * 62 more at 30380, 4 * 7 * 28 more at 31164 and 4 * 7 * 6
            // more at 31332.
            const int a1 = s1 > s0;
            const int a2 = (s2 > s0) + (s2 > s1);
            if (!onDiagonal(s0))
                index = uint64_t((kingTriangle[s0] * 63 + s1 - a1) * 62 + s2 - a2);
            else if (!onDiagonal(s1))
                index = uint64_t((378 + rankOf(s0) * 28 + lowerTriangle[s1]) * 62 + s2 - a2);
            else if (!onDiagonal(s2))
                index = uint64_t(30380 + rankOf(s0) * 196 + (rankOf(s1) - a1) * 28 + lowerTriangle[s2]);
            else
                index = uint64_t(31164 + rankOf(s0) * 42 + (rankOf(s1) - a1) * 6 + rankOf(s2) - a2);
        } else {
            index = uint64_t(kingPairIndex[kingTriangle[sq[0]]][sq[1]]);
        }
    }

    index *= t.groupFactor[0];

    // Each further group is a set of identical pieces: its index is the rank of
    // its sorted squares among the squares the earlier groups left free.
    int start = t.groupSize[0];
    for (int k = 1; k < 8 && t.groupSize[k] != 0; ++k) {
        const int size = t.groupSize[k];
        if (start + size > n) return result;
        insertionSort(sq + start, sq + start + size, [](Square a, Square b) { return a < b; });
        // The other side's pawns are counted from a2, since the eight squares of the first rank
        // cannot hold one.
        const int pawnOffset = (k == 1 && e.pawnsOnBothSides()) ? 8 : 0;
        uint64_t combination = 0;
        for (int j = 0; j < size; ++j) {
            const Square s = sq[start + j];
            // With earlier pieces on a1 and c1, a piece on d1 (square 3) has free rank 3 - 2 = 1.
            // Two equal pieces of free ranks 3 and 5 add up to choose[1][3] + choose[2][5] = 3 +
            // 10 = 13.
            int smaller = 0;
            for (int i = 0; i < start; ++i) smaller += sq[i] < s;
            const int free = s - smaller - pawnOffset;
            if (free < 0) return result;
            combination += choose[j + 1][free];
        }
        index += combination * t.groupFactor[k];
        start += size;
    }

    if (index >= t.tableSize()) return result;
    result.outcome = TableLookup::Found;
    result.table = &t;
    result.file = file;
    result.index = index;
    return result;
}

}  // namespace Brenvik
