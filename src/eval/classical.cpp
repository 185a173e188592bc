/*
 * Scores a chess position by hand-written rules and returns the value for the side to move. Both
 * entry points build a short-lived evaluator for one position, which first looks up material and
 * pawn information, then fills attack maps for both sides. The piece pass extends those maps, and
 * the king, passed pawn, threat and space terms read them, so the order of the calls matters.
 * Scores are kept as White minus Black, with separate middlegame and endgame halves. The last step
 * adjusts and scales these halves and blends them by game phase.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/position_owner.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval/trace.h"

namespace Brenvik::Eval {


namespace {

constexpr Bitboard QUEEN_SIDE_BB = FILE_A_BB | FILE_B_BB | FILE_C_BB | FILE_D_BB;
constexpr Bitboard KING_SIDE_BB = ~QUEEN_SIDE_BB;
constexpr Bitboard CENTER_FILES_BB = FILE_C_BB | FILE_D_BB | FILE_E_BB | FILE_F_BB;
constexpr Bitboard CENTER_BB = (FILE_D_BB | FILE_E_BB) & (RANK_4_BB | RANK_5_BB);

// Files that count as the king's surroundings, indexed by the king's file. A king on b or c shares
// files a to d, and one on d or e looks at c to f.
constexpr Bitboard KING_FLANK_FILES[8] = {
    FILE_A_BB | FILE_B_BB | FILE_C_BB,
    QUEEN_SIDE_BB,
    QUEEN_SIDE_BB,
    FILE_C_BB | FILE_D_BB | FILE_E_BB | FILE_F_BB,
    FILE_C_BB | FILE_D_BB | FILE_E_BB | FILE_F_BB,
    KING_SIDE_BB,
    KING_SIDE_BB,
    FILE_F_BB | FILE_G_BB | FILE_H_BB,
};

// Limits for the two early exits in value(). The second is lower because it is tested when more
// terms are already in the score.
constexpr Value LAZY_THRESHOLD_FIRST = 1565;
constexpr Value LAZY_THRESHOLD_SECOND = 1102;
constexpr Value SPACE_THRESHOLD = 11551;

// Mobility by the number of squares reached, indexed by piece type.
constexpr TaperedScore MOBILITY_BY_COUNT[PIECE_TYPE_COUNT][28] = {
    {},
    {},
    {makeScore(-62, -79), makeScore(-53, -57), makeScore(-12, -31), makeScore(-3, -17), makeScore(3, 7),
     makeScore(12, 13), makeScore(21, 16), makeScore(28, 21), makeScore(37, 26)},
    {makeScore(-47, -59), makeScore(-20, -25), makeScore(14, -8), makeScore(29, 12), makeScore(39, 21),
     makeScore(53, 40), makeScore(53, 56), makeScore(60, 58), makeScore(62, 65), makeScore(69, 72), makeScore(78, 78),
     makeScore(83, 87), makeScore(91, 88), makeScore(96, 98)},
    {makeScore(-60, -82), makeScore(-24, -15), makeScore(0, 17), makeScore(3, 43), makeScore(4, 72), makeScore(14, 100),
     makeScore(20, 102), makeScore(30, 122), makeScore(41, 133), makeScore(41, 139), makeScore(41, 153),
     makeScore(45, 160), makeScore(57, 165), makeScore(58, 170), makeScore(67, 175)},
    {makeScore(-29, -49), makeScore(-16, -29), makeScore(-8, -8),   makeScore(-8, 17),   makeScore(18, 39),
     makeScore(25, 54),   makeScore(23, 59),   makeScore(37, 73),   makeScore(41, 76),   makeScore(54, 95),
     makeScore(65, 95),   makeScore(68, 101),  makeScore(69, 124),  makeScore(70, 128),  makeScore(70, 132),
     makeScore(70, 133),  makeScore(71, 136),  makeScore(72, 140),  makeScore(74, 147),  makeScore(76, 149),
     makeScore(90, 153),  makeScore(104, 169), makeScore(105, 171), makeScore(106, 171), makeScore(112, 178),
     makeScore(114, 185), makeScore(114, 187), makeScore(119, 221)},
};

// Only knights, bishops, rooks and queens carry weight. Enemy pawns raise the attacker count
// instead, in initializeSide.
constexpr int ZONE_ATTACK_WEIGHT[PIECE_TYPE_COUNT] = {0, 0, 81, 52, 44, 10, 0, 0};
// [piece type][more than one safe check]
constexpr int SAFE_CHECK_DANGER[PIECE_TYPE_COUNT][2] = {{}, {}, {803, 1292}, {639, 974}, {1087, 1878}, {759, 1132}};

// Bonuses and penalties alike are stored as positive numbers. The scoring code decides the sign,
// so a changed value here must keep that convention.
constexpr TaperedScore KNIGHT_OUTPOST = makeScore(57, 38);
constexpr TaperedScore BISHOP_OUTPOST = makeScore(31, 24);
constexpr TaperedScore REACHABLE_OUTPOST = makeScore(31, 22);
constexpr TaperedScore UNCONTESTED_OUTPOST = makeScore(1, 10);
constexpr TaperedScore MINOR_BEHIND_PAWN = makeScore(18, 3);
constexpr TaperedScore KNIGHT_KING_DISTANCE = makeScore(8, 9);
constexpr TaperedScore BISHOP_KING_DISTANCE = makeScore(6, 9);
// Indexed by the bishop's distance in files from the nearer edge, 0 for the a and h files up to 3
// for d and e.
constexpr TaperedScore BISHOP_PAWNS[4] = {makeScore(3, 8), makeScore(3, 9), makeScore(2, 8), makeScore(3, 8)};
constexpr TaperedScore BISHOP_XRAY_PAWNS = makeScore(4, 5);
constexpr TaperedScore BISHOP_LONG_DIAGONAL = makeScore(45, 0);
constexpr TaperedScore BISHOP_ON_KING_RING = makeScore(24, 0);
constexpr TaperedScore CORNERED_BISHOP = makeScore(150, 150);
constexpr TaperedScore CORNERED_BISHOP_BLOCKED = makeScore(200, 200);
constexpr TaperedScore ROOK_ON_SEMI_OPEN_FILE = makeScore(19, 6);
constexpr TaperedScore ROOK_ON_OPEN_FILE = makeScore(47, 26);
constexpr TaperedScore ROOK_ON_CLOSED_FILE = makeScore(10, 5);
constexpr TaperedScore TRAPPED_ROOK = makeScore(55, 13);
constexpr TaperedScore ROOK_ON_KING_RING = makeScore(16, 0);
constexpr TaperedScore WEAK_QUEEN = makeScore(56, 15);
constexpr TaperedScore PAWNLESS_FLANK = makeScore(17, 95);
constexpr TaperedScore FLANK_ATTACK = makeScore(8, 0);

constexpr TaperedScore THREAT_BY_MINOR[PIECE_TYPE_COUNT] = {
    0, makeScore(5, 32), makeScore(55, 41), makeScore(77, 56), makeScore(89, 119), makeScore(79, 162), 0, 0};
constexpr TaperedScore THREAT_BY_ROOK[PIECE_TYPE_COUNT] = {
    0, makeScore(3, 44), makeScore(37, 68), makeScore(42, 60), makeScore(0, 39), makeScore(58, 43), 0, 0};
constexpr TaperedScore THREAT_BY_KING = makeScore(24, 89);
constexpr TaperedScore HANGING = makeScore(69, 36);
constexpr TaperedScore WEAK_QUEEN_PROTECTION = makeScore(14, 0);
constexpr TaperedScore RESTRICTED_PIECE = makeScore(7, 7);
constexpr TaperedScore THREAT_BY_SAFE_PAWN = makeScore(173, 94);
constexpr TaperedScore THREAT_BY_PAWN_PUSH = makeScore(48, 39);
constexpr TaperedScore KNIGHT_ON_QUEEN = makeScore(16, 11);
constexpr TaperedScore SLIDER_ON_QUEEN = makeScore(60, 18);
constexpr TaperedScore PASSED_FILE = makeScore(11, 8);
// Indexed by rank from the pawn's own side. The first and last entries are zero because no pawn
// stands there.
constexpr TaperedScore PASSED_RANK_BONUS[8] = {makeScore(0, 0),     makeScore(7, 27),  makeScore(16, 32),
                                               makeScore(17, 40),   makeScore(64, 71), makeScore(170, 174),
                                               makeScore(278, 262), makeScore(0, 0)};

constexpr int sign(int x) { return (x > 0) - (x < 0); }

// Builds a mask of ranks a to b as side C sees them. For Black, RANK_2 to RANK_3 yields the real
// seventh and sixth ranks.
template <Color C>
constexpr Bitboard relativeRanks(Rank a, Rank b) {
    Bitboard bb = 0;
    for (Rank r = a; r <= b; ++r) bb |= rankBB(relativeRank(C, r));
    return bb;
}

// File plus rank has a different parity on light and dark squares, so an odd sum over both bishops
// means opposite colours. Bishops on c1 and c8 give 2 + 0 + 2 + 7 = 11, which is odd. The count
// test comes first so that lsb sees exactly one bishop on each side.
bool oppositeBishops(const Position& pos) {
    if (pos.count(WHITE, BISHOP) != 1 || pos.count(BLACK, BISHOP) != 1) return false;
    Square w = lsb(pos.pieces(WHITE, BISHOP)), b = lsb(pos.pieces(BLACK, BISHOP));
    return ((fileOf(w) + rankOf(w) + fileOf(b) + rankOf(b)) & 1) != 0;
}

// One evaluation of one position. With Trace set, every term is also written
// to the trace table as it is scored.
template <bool Trace>
class ClassicalEvaluator {
public:
    // The requires clauses leave one constructor per instantiation, so a tracing evaluator cannot
    // be made without a table to write to.
    explicit ClassicalEvaluator(const Position& p) requires(!Trace) : pos(p) {}
    ClassicalEvaluator(const Position& p, EvalTraceTable& table) requires Trace : pos(p), trace(&table) {}
    Value value();

private:
    template <Color Us>
    void initializeSide();
    template <Color Us, PieceType Pt>
    TaperedScore evaluatePieces();
    template <Color Us>
    TaperedScore evaluateKing() const;
    template <Color Us>
    TaperedScore threats() const;
    template <Color Us>
    TaperedScore passed() const;
    template <Color Us>
    TaperedScore space() const;
    Value winnable(TaperedScore score) const;

    // Compares the plain average of both halves, regardless of sign, with a limit that rises with
    // the material on the board. With halves of 2000 and 1800 the average is 1900. At 16000 of
    // non-pawn material the first limit is 1565 + 250 = 1815, so the evaluation stops early.
    bool lazyExit(TaperedScore score, Value threshold) const {
        return std::abs(mgValue(score) + egValue(score)) / 2 > threshold + pos.nonPawnMaterial() / 64;
    }
    // The test is made at compile time, so the untraced evaluator carries no cost for these calls.
    void record(EvalTerm term, Color c, TaperedScore s) const {
        if constexpr (Trace) trace->scores[term][c] = s;
    }
    void record(EvalTerm term, TaperedScore white, TaperedScore black) const {
        record(term, WHITE, white);
        record(term, BLACK, black);
    }

    const Position& pos;
    // Where a traced evaluation writes its terms; nothing at all otherwise.
    struct NoTrace {};
    [[no_unique_address]] std::conditional_t<Trace, EvalTraceTable*, NoTrace> trace{};
    // Both pointers are set by value() from the probe functions and are not owned here. The pawns
    // pointer stays null when a material value function answers first.
    MaterialInfo* material = nullptr;
    PawnInfo* pawns = nullptr;
    // Squares that count for a side's mobility, set once by initializeSide and reused by threats()
    // for squares from which the enemy queen can be hit.
    Bitboard mobilitySquares[COLOR_COUNT] = {};
    TaperedScore mobilityScore[COLOR_COUNT] = {};
    // Attack maps by side and piece type, with the union of all types in the ALL_PIECES slot. They
    // start with king and pawns and are complete only after evaluatePieces has run for every type.
    Bitboard attacks[COLOR_COUNT][PIECE_TYPE_COUNT - 1] = {};
    // Squares attacked at least twice by the same side, kept in step with the ALL_PIECES slot.
    Bitboard doubleAttacks[COLOR_COUNT] = {};
    Bitboard kingZone[COLOR_COUNT] = {};
    // The zone counters are indexed by the attacking side, while kingZone is indexed by the side
    // whose king is in it.
    int zoneAttackerCount[COLOR_COUNT] = {};
    int zoneAttackerWeight[COLOR_COUNT] = {};
    int zoneAdjacentHits[COLOR_COUNT] = {};
};

// Sets up the maps that need only kings and pawns. It must run for both colours before any
// evaluatePieces call, because it assigns the enemy's zone counters afresh and would wipe out hits
// already gathered.
template <bool Trace>
template <Color Us>
void ClassicalEvaluator<Trace>::initializeSide() {
    constexpr Color Them = opposite(Us);
    constexpr Direction Down = -pawnPush(Us);
    constexpr Bitboard LowRanks = relativeRanks<Us>(RANK_2, RANK_3);

    const Bitboard ourPawns = pos.pieces(Us, PAWN);
    const Square ksq = pos.kingSquare(Us);

    // Pawns that cannot move, the king, queens and pinned pieces, and squares
    // attacked by enemy pawns do not count for mobility.
    const Bitboard lowOrBlocked = ourPawns & (shiftBB<Down>(pos.pieces()) | LowRanks);
    mobilitySquares[Us] = ~(lowOrBlocked | pos.pieces(Us, KING, QUEEN) | pos.blockersForKing(Us) |
                            pawns->attackSquares(Them));

    attacks[Us][KING] = emptyBoardAttacks[KING][ksq];
    attacks[Us][PAWN] = pawns->attackSquares(Us);
    attacks[Us][ALL_PIECES] = attacks[Us][KING] | attacks[Us][PAWN];
    // Seeds the double attacks with squares hit by two pawns, or by a pawn and the king. Later
    // pieces add to this map.
    doubleAttacks[Us] = pawnDoubleAttacksOf<Us>(ourPawns) | (attacks[Us][KING] & attacks[Us][PAWN]);

    // A king on the edge gets the same size of zone as one a step inside.
    const Square centre = makeSquare(std::clamp(fileOf(ksq), int(FILE_B), int(FILE_G)),
                                     std::clamp(rankOf(ksq), int(RANK_2), int(RANK_7)));
    // For a king on g1 the centre is g2, so the zone is the nine squares from f1 to h3.
    kingZone[Us] = bitOf(centre) | emptyBoardAttacks[KING][centre];

    // The count starts with the zone squares that enemy pawns attack, but the weight starts at
    // zero. Danger uses their product, so pawns alone add nothing there and only strengthen an
    // attack that pieces join.
    zoneAttackerCount[Them] = popcount(kingZone[Us] & pawns->attackSquares(Them));
    zoneAttackerWeight[Them] = 0;
    zoneAdjacentHits[Them] = 0;

    // Squares guarded by two of our pawns leave the zone. This comes after the pawn count above,
    // which still uses the full zone.
    kingZone[Us] &= ~pawnDoubleAttacksOf<Us>(ourPawns);
}

// Scores all pieces of one type and, as a side effect, adds their attacks, zone hits and mobility
// to the shared tables. It writes only slots of its own colour and reads only the enemy's king
// attacks and zone, which are already final, so the two colours can run in either order.
template <bool Trace>
template <Color Us, PieceType Pt>
TaperedScore ClassicalEvaluator<Trace>::evaluatePieces() {
    constexpr Color Them = opposite(Us);
    constexpr Direction Down = -pawnPush(Us);
    constexpr Bitboard OutpostRanks = relativeRanks<Us>(RANK_4, RANK_6);

    const Square ksq = pos.kingSquare(Us);
    const Bitboard ourPawns = pos.pieces(Us, PAWN);
    const Bitboard theirPawns = pos.pieces(Them, PAWN);
    TaperedScore score = SCORE_ZERO;

    for (Bitboard pieces = pos.pieces(Us, Pt); pieces;) {
        const Square s = popLsb(pieces);

        // Sliders see through the queens, rooks also through their own rooks.
        Bitboard b;
        if constexpr (Pt == BISHOP)
            b = attacksOf<BISHOP>(s, pos.pieces() ^ pos.pieces(QUEEN));
        else if constexpr (Pt == ROOK)
            b = attacksOf<ROOK>(s, pos.pieces() ^ pos.pieces(QUEEN) ^ pos.pieces(Us, ROOK));
        else
            b = attacksOf<Pt>(s, pos.pieces());
        // A pinned piece keeps only the squares on the line through its king. Cutting the set
        // here, before it is stored, keeps squares it cannot legally reach out of all later terms.
        if (pos.blockersForKing(Us) & bitOf(s)) b &= lineThrough[ksq][s];

        // The overlap must be taken before this piece joins the union. In the other order each of
        // its squares would count as attacked twice.
        doubleAttacks[Us] |= attacks[Us][ALL_PIECES] & b;
        attacks[Us][Pt] |= b;
        attacks[Us][ALL_PIECES] |= b;

        // A piece that reaches the zone feeds the king danger sum. One that does not can still
        // earn a small bonus: a bishop when only pieces, not pawns, block its way, and a rook when
        // its file crosses the zone whatever stands between.
        if (b & kingZone[Them]) {
            zoneAttackerCount[Us] += 1;
            zoneAttackerWeight[Us] += ZONE_ATTACK_WEIGHT[Pt];
            // Counts hits on the squares next to the king itself, which differ from the zone when
            // the king stands on an edge.
            zoneAdjacentHits[Us] += popcount(b & attacks[Them][KING]);
        } else if (Pt == BISHOP && (attacksOf<BISHOP>(s, pos.pieces(PAWN)) & kingZone[Them]))
            score += BISHOP_ON_KING_RING;
        else if (Pt == ROOK && (fileOfBB(s) & kingZone[Them]))
            score += ROOK_ON_KING_RING;

        const int mobility = popcount(b & mobilitySquares[Us]);
        // The index stays in range because no piece attacks more squares than its row has entries,
        // up to 27 for a queen.
        mobilityScore[Us] += MOBILITY_BY_COUNT[Pt][mobility];

        if constexpr (Pt == KNIGHT || Pt == BISHOP) {
            // An outpost lies on our fourth to sixth rank, outside the reach of enemy pawn
            // attacks, and is either guarded by our pawn or directly behind a pawn of either
            // colour.
            const Bitboard outposts = OutpostRanks & ~pawns->attackReach(Them) &
                                      (attacks[Us][PAWN] | shiftBB<Down>(pos.pieces(PAWN)));
            const Bitboard targets = pos.pieces(Them) & ~theirPawns;
            const Bitboard wing = fileOf(s) <= FILE_D ? QUEEN_SIDE_BB : KING_SIDE_BB;

            // A knight alone on a quiet wing is judged by how much play the pawns there offer.
            if (Pt == KNIGHT && (outposts & bitOf(s)) && !(CENTER_FILES_BB & bitOf(s)) && !(b & targets) &&
                !moreThanOne(targets & wing))
                score += scoreTimes(UNCONTESTED_OUTPOST, popcount(pos.pieces(PAWN) & wing));
            else if (outposts & bitOf(s))
                score += Pt == KNIGHT ? KNIGHT_OUTPOST : BISHOP_OUTPOST;
            else if (Pt == KNIGHT && (b & outposts & ~pos.pieces(Us)))
                score += REACHABLE_OUTPOST;

            if (shiftBB<Down>(pos.pieces(PAWN)) & bitOf(s)) score += MINOR_BEHIND_PAWN;

            score -= scoreTimes(Pt == KNIGHT ? KNIGHT_KING_DISTANCE : BISHOP_KING_DISTANCE, distance(ksq, s));

            if constexpr (Pt == BISHOP) {
                const Bitboard blockedCentral = ourPawns & CENTER_FILES_BB & shiftBB<Down>(pos.pieces());
                const Bitboard sameColour = (DARK_SQUARES_BB & bitOf(s)) ? DARK_SQUARES_BB : ~DARK_SQUARES_BB;
                // The factor is one for a bishop without pawn protection, plus one for each
                // blocked pawn of ours on files c to f. With three pawns on the bishop's colour,
                // no protection and one blocked pawn, a bishop on the c file loses 3 * 2 = 6 times
                // (2, 8), or (12, 48). A protected bishop with no blocked centre pawns loses
                // nothing.
                const int factor = !(attacks[Us][PAWN] & bitOf(s)) + popcount(blockedCentral);
                const int d = std::min(fileOf(s), FILE_H - fileOf(s));
                score -= scoreTimes(BISHOP_PAWNS[d], popcount(ourPawns & sameColour) * factor);

                // Uses empty-board attacks, so enemy pawns on the diagonals count even when
                // something stands in front of them.
                score -= scoreTimes(BISHOP_XRAY_PAWNS, popcount(theirPawns & emptyBoardAttacks[BISHOP][s]));

                if (moreThanOne(attacksOf<BISHOP>(s, pos.pieces(PAWN)) & CENTER_BB)) score += BISHOP_LONG_DIAGONAL;

                // A Chess960 bishop in the corner behind its own pawn is nearly shut in.
                if (pos.isChess960() && (s == relativeSquare(Us, SQ_A1) || s == relativeSquare(Us, SQ_H1))) {
                    // The square diagonally in front of the corner, b2 or g2 for White. The larger
                    // penalty applies when the pawn there cannot step forward.
                    const Square pawnSquare = s + pawnPush(Us) + (fileOf(s) == FILE_A ? EAST : WEST);
                    if (pos.pieceOn(pawnSquare) == makePiece(Us, PAWN))
                        score -= pos.empty(pawnSquare + pawnPush(Us)) ? CORNERED_BISHOP : CORNERED_BISHOP_BLOCKED;
                }
            }
        }

        if constexpr (Pt == ROOK) {
            const Bitboard file = fileOfBB(s);
            if (!(ourPawns & file))
                score += (theirPawns & file) ? ROOK_ON_SEMI_OPEN_FILE : ROOK_ON_OPEN_FILE;
            else {
                if (ourPawns & file & shiftBB<Down>(pos.pieces())) score -= ROOK_ON_CLOSED_FILE;

                // Shut in on the king's side of the board by its own king.
                if (mobility <= 3) {
                    const File kf = fileOf(ksq);
                    // True when the king is on files a to d with the rook to its left, or on files
                    // e to h with the rook not to its left. The penalty of (55, 13) doubles to
                    // (110, 26) once castling rights are gone.
                    if ((kf < FILE_E) == (fileOf(s) < kf)) {
                        constexpr int Rights = Us == WHITE ? WhiteCastling : BlackCastling;
                        score -= scoreTimes(TRAPPED_ROOK, 1 + !pos.canCastle(Rights));
                    }
                }
            }
        }

        if constexpr (Pt == QUEEN) {
            Bitboard queenPinners;
            if (pos.sliderBlockers(pos.pieces(Them, ROOK, BISHOP), s, queenPinners)) score -= WEAK_QUEEN;
        }
    }

    // The cast needs the piece entries of EvalTerm to have the same numbers as the piece types.
    record(EvalTerm(Pt), Us, score);
    return score;
}

// Sums the danger to one king from safe checks, zone hits, weak squares and flank pressure, then
// turns it into a penalty. It needs the attack maps and mobility of both sides, so it runs after
// every evaluatePieces call.
template <bool Trace>
template <Color Us>
TaperedScore ClassicalEvaluator<Trace>::evaluateKing() const {
    constexpr Color Them = opposite(Us);
    constexpr Bitboard Camp = relativeRanks<Us>(RANK_1, RANK_5);

    const Square ksq = pos.kingSquare(Us);
    TaperedScore score = kingShelterScore(*pawns, pos, Us);

    // Attacked squares that only the king or queen defend, or nobody.
    const Bitboard weak = attacks[Them][ALL_PIECES] & ~doubleAttacks[Us] &
                          (~attacks[Us][ALL_PIECES] | attacks[Us][KING] | attacks[Us][QUEEN]);
    // A checking square is safe for the enemy if we do not attack it, or if it is weak and the
    // enemy attacks it twice. Squares the enemy already occupies are excluded.
    const Bitboard safe = ~pos.pieces(Them) & (~attacks[Us][ALL_PIECES] | (weak & doubleAttacks[Them]));

    // Our queen is taken off the board here so that checks along a line she blocks are still seen.
    const Bitboard occupancy = pos.pieces() ^ pos.pieces(Us, QUEEN);
    const Bitboard rookLines = attacksOf<ROOK>(ksq, occupancy);
    const Bitboard bishopLines = attacksOf<BISHOP>(ksq, occupancy);

    int danger = 0;
    Bitboard unsafeChecks = 0;

    const Bitboard rookChecks = rookLines & attacks[Them][ROOK] & safe;
    if (rookChecks)
        danger += SAFE_CHECK_DANGER[ROOK][moreThanOne(rookChecks)];
    else
        unsafeChecks |= rookLines & attacks[Them][ROOK];

    // Queen checks are counted where no rook check is possible and our queen does not guard.
    const Bitboard queenChecks = (rookLines | bishopLines) & attacks[Them][QUEEN] & safe & ~attacks[Us][QUEEN] &
                                 ~rookChecks;
    if (queenChecks) danger += SAFE_CHECK_DANGER[QUEEN][moreThanOne(queenChecks)];

    // Squares already counted as queen checks are left out so that one square is not charged
    // twice.
    const Bitboard bishopChecks = bishopLines & attacks[Them][BISHOP] & safe & ~queenChecks;
    if (bishopChecks)
        danger += SAFE_CHECK_DANGER[BISHOP][moreThanOne(bishopChecks)];
    else
        unsafeChecks |= bishopLines & attacks[Them][BISHOP];

    const Bitboard knightChecks = emptyBoardAttacks[KNIGHT][ksq] & attacks[Them][KNIGHT];
    if (knightChecks & safe)
        danger += SAFE_CHECK_DANGER[KNIGHT][moreThanOne(knightChecks & safe)];
    else
        unsafeChecks |= knightChecks;

    const Bitboard flank = KING_FLANK_FILES[fileOf(ksq)] & Camp;
    const Bitboard flankAttacked = attacks[Them][ALL_PIECES] & flank;
    // Squares attacked twice count twice. The danger sum squares this number, so 8 adds 3 * 64 / 8
    // = 24 and 16 adds 96.
    const int flankAttack = popcount(flankAttacked) + popcount(flankAttacked & doubleAttacks[Them]);
    const int flankDefense = popcount(attacks[Us][ALL_PIECES] & flank);

    // At this point score holds only the pawn shelter, so a good shelter lowers the danger. The
    // large deduction without an enemy queen often cancels the whole attack.
    danger += zoneAttackerCount[Them] * zoneAttackerWeight[Them] + 183 * popcount(kingZone[Us] & weak) +
              148 * popcount(unsafeChecks) + 98 * popcount(pos.blockersForKing(Us)) + 69 * zoneAdjacentHits[Them] +
              3 * flankAttack * flankAttack / 8 + mgValue(mobilityScore[Them] - mobilityScore[Us]) -
              873 * !pos.pieces(Them, QUEEN) - 100 * bool(attacks[Us][KNIGHT] & attacks[Us][KING]) -
              6 * mgValue(score) / 8 - 4 * flankDefense + 37;

    // The middlegame part grows with the square: a danger of 1024 costs 256 there and 64 in the
    // endgame. The test also stops a large negative danger from turning into a penalty when
    // squared.
    if (danger > 100) score -= makeScore(danger * danger / 4096, danger / 16);

    if (!(pos.pieces(PAWN) & KING_FLANK_FILES[fileOf(ksq)])) score -= PAWNLESS_FLANK;

    score -= scoreTimes(FLANK_ATTACK, flankAttack);

    record(TermKingSafety, Us, score);
    return score;
}

template <bool Trace>
template <Color Us>
TaperedScore ClassicalEvaluator<Trace>::threats() const {
    constexpr Color Them = opposite(Us);
    constexpr Direction Up = pawnPush(Us);
    constexpr Bitboard ThirdRank = relativeRanks<Us>(RANK_3, RANK_3);

    const Bitboard nonPawnEnemies = pos.pieces(Them) & ~pos.pieces(PAWN);
    // The enemy holds a square strongly with a pawn, or with two attackers when we lack two of our
    // own.
    const Bitboard stronglyProtected = attacks[Them][PAWN] | (doubleAttacks[Them] & ~doubleAttacks[Us]);
    const Bitboard defended = nonPawnEnemies & stronglyProtected;
    const Bitboard weak = pos.pieces(Them) & ~stronglyProtected & attacks[Us][ALL_PIECES];
    TaperedScore score = SCORE_ZERO;

    if (defended | weak) {
        // Minor pieces earn a bonus even against strongly protected pieces, while rooks below
        // count only weak targets. Strongly protected pawns are in neither set. Each loop ends
        // because popLsb clears the bit it returns.
        for (Bitboard b = (defended | weak) & (attacks[Us][KNIGHT] | attacks[Us][BISHOP]); b;)
            score += THREAT_BY_MINOR[typeOf(pos.pieceOn(popLsb(b)))];
        for (Bitboard b = weak & attacks[Us][ROOK]; b;) score += THREAT_BY_ROOK[typeOf(pos.pieceOn(popLsb(b)))];
        if (weak & attacks[Us][KING]) score += THREAT_BY_KING;

        const Bitboard hanging = ~attacks[Them][ALL_PIECES] | (nonPawnEnemies & doubleAttacks[Us]);
        score += scoreTimes(HANGING, popcount(weak & hanging));
        score += scoreTimes(WEAK_QUEEN_PROTECTION, popcount(weak & attacks[Them][QUEEN]));
    }

    // Squares both sides contest where the enemy has no strong hold.
    score += scoreTimes(RESTRICTED_PIECE,
                        popcount(attacks[Them][ALL_PIECES] & ~stronglyProtected & attacks[Us][ALL_PIECES]));

    const Bitboard safe = ~attacks[Them][ALL_PIECES] | attacks[Us][ALL_PIECES];
    const Bitboard ourPawns = pos.pieces(Us, PAWN);
    score += scoreTimes(THREAT_BY_SAFE_PAWN, popcount(pawnAttacksOf<Us>(ourPawns & safe) & nonPawnEnemies));

    Bitboard pushes = shiftBB<Up>(ourPawns) & ~pos.pieces();
    // The second step starts only from pushes that landed on our third rank, so a double push
    // needs both squares empty. Safety is tested afterwards and only on the arrival square.
    pushes |= shiftBB<Up>(pushes & ThirdRank) & ~pos.pieces();
    pushes &= ~attacks[Them][PAWN] & safe;
    score += scoreTimes(THREAT_BY_PAWN_PUSH, popcount(pawnAttacksOf<Us>(pushes) & nonPawnEnemies));

    if (pos.count(Them, QUEEN) == 1) {
        const int factor = pos.pieces(Us, QUEEN) ? 1 : 2;
        const Square q = lsb(pos.pieces(Them, QUEEN));
        const Bitboard safeSquares = mobilitySquares[Us] & ~ourPawns & ~stronglyProtected;

        Bitboard b = attacks[Us][KNIGHT] & emptyBoardAttacks[KNIGHT][q];
        score += scoreTimes(KNIGHT_ON_QUEEN, factor * popcount(b & safeSquares));

        // The enemy queen attacks these squares herself along the same line, so a slider needs a
        // second attacker of ours to support it there. Knight squares need no such test, since a
        // queen does not attack them.
        b = (attacks[Us][BISHOP] & attacksOf<BISHOP>(q, pos.pieces())) |
            (attacks[Us][ROOK] & attacksOf<ROOK>(q, pos.pieces()));
        score += scoreTimes(SLIDER_ON_QUEEN, factor * popcount(b & safeSquares & doubleAttacks[Us]));
    }

    record(TermThreats, Us, score);
    return score;
}

template <bool Trace>
template <Color Us>
TaperedScore ClassicalEvaluator<Trace>::passed() const {
    constexpr Color Them = opposite(Us);
    constexpr Direction Up = pawnPush(Us);
    constexpr Direction Down = -Up;

    const Square ourKing = pos.kingSquare(Us), theirKing = pos.kingSquare(Them);
    Bitboard candidates = pawns->passedPawns(Us);
    const Bitboard blockedCandidates = candidates & shiftBB<Down>(pos.pieces(Them, PAWN));

    // A blocked candidate still counts when a neighbour can push up beside it.
    if (blockedCandidates) {
        // A supporter's arrival square must be free of enemy pieces, and either not attacked twice
        // or covered by us. A pawn arriving beside the candidate attacks the piece that blocks it.
        const Bitboard supporters = shiftBB<Up>(pos.pieces(Us, PAWN)) & ~pos.pieces(Them) &
                                    (~doubleAttacks[Them] | attacks[Us][ALL_PIECES]);
        candidates &= ~blockedCandidates | shiftBB<WEST>(supporters) | shiftBB<EAST>(supporters);
    }

    TaperedScore score = SCORE_ZERO;
    while (candidates) {
        const Square s = popLsb(candidates);
        const int r = relativeRankOf(Us, s);
        const Square blockSquare = s + Up;
        TaperedScore bonus = PASSED_RANK_BONUS[r];

        if (r >= RANK_4) {
            // The weight rises by 5 per rank: 2 on the fourth, 7 on the fifth, 12 on the sixth and
            // 17 on the seventh.
            const int w = 5 * r - 13;

            // The enemy king's distance matters more than ours.
            bonus += makeScore(0, (std::min(distance(theirKing, blockSquare), 5) * 19 / 4 -
                                   std::min(distance(ourKing, blockSquare), 5) * 2) *
                                      w);
            // On the seventh rank the square two steps ahead would be off the board, so the term
            // is skipped.
            if (r != RANK_7) bonus -= makeScore(0, std::min(distance(ourKing, blockSquare + Up), 5) * w);

            if (pos.empty(blockSquare)) {
                const Bitboard path = forwardFileBB(Us, s);
                Bitboard unsafe = passedPawnSpanBB(Us, s);
                const Bitboard behind = pos.pieces(ROOK, QUEEN) & forwardFileBB(Them, s);

                // An enemy rook or queen behind the pawn attacks its whole path.
                if (!(pos.pieces(Them) & behind)) unsafe &= attacks[Them][ALL_PIECES] | pos.pieces(Them);

                // Grades the way ahead from wholly free to blocked at the next square. On the
                // sixth rank, a clear path with attacked squares only beside it gives 17, support
                // makes it 22, and the bonus is 22 * 12 = 264 in both halves.
                int k = !unsafe                          ? 36
                        : !(unsafe & ~attacks[Us][PAWN]) ? 30
                        : !(unsafe & path)               ? 17
                        : !(unsafe & bitOf(blockSquare)) ? 7
                                                         : 0;
                if ((pos.pieces(Us) & behind) || (attacks[Us][ALL_PIECES] & bitOf(blockSquare))) k += 5;
                bonus += makeScore(k * w, k * w);
            }
        }
        // Pawns nearer the centre files lose more: nothing on the a file, (33, 24) on the d file.
        score += bonus - scoreTimes(PASSED_FILE, std::min(fileOf(s), FILE_H - fileOf(s)));
    }

    record(TermPassed, Us, score);
    return score;
}

// Counts safe central squares on our second to fourth ranks, and counts them again if they lie one
// or two steps behind our pawns and no enemy attacks them. Ten points with a weight of 17 give 10
// * 289 / 16 = 180, in the middlegame half only.
template <bool Trace>
template <Color Us>
TaperedScore ClassicalEvaluator<Trace>::space() const {
    if (pos.nonPawnMaterial() < SPACE_THRESHOLD) return SCORE_ZERO;

    constexpr Color Them = opposite(Us);
    constexpr Direction Down = -pawnPush(Us);
    constexpr Bitboard Area = CENTER_FILES_BB & relativeRanks<Us>(RANK_2, RANK_4);

    const Bitboard ourPawns = pos.pieces(Us, PAWN);
    const Bitboard safe = Area & ~ourPawns & ~attacks[Them][PAWN];
    Bitboard behind = ourPawns;
    behind |= shiftBB<Down>(behind);
    behind |= shiftBB<Down + Down>(ourPawns);

    const int bonus = popcount(safe) + popcount(safe & behind & ~attacks[Them][ALL_PIECES]);
    const int weight = popcount(pos.pieces(Us)) - 3 + std::min(pawns->blockedCount(), 9);
    TaperedScore score = makeScore(bonus * weight * weight / 16, 0);

    record(TermSpace, Us, score);
    return score;
}

// Adjusts the score by how easily the position can be won, scales down the endgame half in drawish
// cases and blends both halves by phase. It reads only position, material and pawn data, so it
// also works after an early exit that left the attack maps empty.
template <bool Trace>
Value ClassicalEvaluator<Trace>::winnable(TaperedScore score) const {
    const int mg = mgValue(score), eg = egValue(score);
    const Square wk = pos.kingSquare(WHITE), bk = pos.kingSquare(BLACK);
    const Bitboard allPawns = pos.pieces(PAWN);

    const int outflanking = fileDistance(wk, bk) + (rankOf(wk) - rankOf(bk));
    const bool bothFlanks = (allPawns & QUEEN_SIDE_BB) && (allPawns & KING_SIDE_BB);
    const bool almostUnwinnable = outflanking < 0 && !bothFlanks;
    const bool infiltration = rankOf(wk) >= RANK_5 || rankOf(bk) <= RANK_4;

    const int complexity = 9 * popcount(pawns->passedPawns(WHITE) | pawns->passedPawns(BLACK)) +
                           12 * popcount(allPawns) + 9 * outflanking + 21 * bothFlanks + 24 * infiltration +
                           51 * (pos.nonPawnMaterial() == 0) - 43 * almostUnwinnable - 110;

    // Pull both halves toward zero, but never past it.
    const int u = sign(mg) * std::clamp(complexity + 50, -std::abs(mg), 0);
    // Unlike the middlegame change, which is never an increase, this one can push the endgame half
    // further from zero when complexity is positive. An endgame score of -40 with complexity -25
    // becomes -15, and a score of zero stays zero.
    const int e2 = sign(eg) * std::max(complexity, -std::abs(eg));
    const int mg2 = mg + u, eg2 = eg + e2;

    // A zero endgame score picks Black, which does not affect the result because the scaled half
    // is then zero as well.
    const Color strong = eg2 > 0 ? WHITE : BLACK;
    const Color weak = opposite(strong);
    int sf = material->scaleFor(pos, strong);

    // A factor already lowered by the material entry is kept. The general rules below apply only
    // when it has nothing special to say.
    if (sf == SCALE_NORMAL) {
        const bool ob = oppositeBishops(pos);
        const Bitboard strongPawns = pos.pieces(strong, PAWN);
        if (ob && pos.nonPawnMaterial(WHITE) == BISHOP_VALUE_MG && pos.nonPawnMaterial(BLACK) == BISHOP_VALUE_MG)
            sf = 18 + 4 * popcount(pawns->passedPawns(strong));
        else if (ob)
            sf = 22 + 3 * popcount(pos.pieces(strong));
        else if (pos.nonPawnMaterial(WHITE) == ROOK_VALUE_MG && pos.nonPawnMaterial(BLACK) == ROOK_VALUE_MG &&
                 pos.count(strong, PAWN) - pos.count(weak, PAWN) <= 1 &&
                 bool(strongPawns & QUEEN_SIDE_BB) != bool(strongPawns & KING_SIDE_BB) &&
                 (emptyBoardAttacks[KING][pos.kingSquare(weak)] & pos.pieces(weak, PAWN)))
            sf = 36;
        else if (pos.count(WHITE, QUEEN) + pos.count(BLACK, QUEEN) == 1) {
            const Color withoutQueen = pos.pieces(WHITE, QUEEN) ? BLACK : WHITE;
            sf = 37 + 3 * (pos.count(withoutQueen, BISHOP) + pos.count(withoutQueen, KNIGHT));
        } else
            sf = std::min(64, 36 + 7 * pos.count(strong, PAWN)) - 4 * !bothFlanks;
        sf -= 4 * !bothFlanks;
    }

    const int phase = material->phase;
    int v = mg2 * phase + eg2 * (PHASE_FULL - phase) * sf / SCALE_NORMAL;
    // Integer division drops the remainder, so the result is a multiple of 16. For example, 100000
    // / 2048 is 48, which gives 768.
    v = (v / 2048) * 16;

    if constexpr (Trace) trace->scaleFactor = sf;
    record(TermWinnable, makeScore(u, eg2 * sf / SCALE_NORMAL - eg), SCORE_ZERO);
    record(TermTotal, makeScore(mg2, eg2 * sf / SCALE_NORMAL), SCORE_ZERO);
    return v;
}

template <bool Trace>
Value ClassicalEvaluator<Trace>::value() {
    material = &probeMaterial(pos);
    // This path returns at once, without the tempo bonus, and a traced call then leaves every term
    // at zero.
    if (material->hasValueFunction()) return material->evaluate(pos);

    pawns = &probePawns(pos);
    TaperedScore score = pos.psq() + material->imbalance + pos.owner()->contempt + pawns->score(WHITE) -
                         pawns->score(BLACK);
    record(TermMaterial, pos.psq(), SCORE_ZERO);
    record(TermImbalance, material->imbalance, SCORE_ZERO);
    record(TermPawns, pawns->score(WHITE), pawns->score(BLACK));

    if (!lazyExit(score, LAZY_THRESHOLD_FIRST)) {
        initializeSide<WHITE>();
        initializeSide<BLACK>();

        TaperedScore pieces = evaluatePieces<WHITE, KNIGHT>() - evaluatePieces<BLACK, KNIGHT>();
        pieces += evaluatePieces<WHITE, BISHOP>() - evaluatePieces<BLACK, BISHOP>();
        pieces += evaluatePieces<WHITE, ROOK>() - evaluatePieces<BLACK, ROOK>();
        pieces += evaluatePieces<WHITE, QUEEN>() - evaluatePieces<BLACK, QUEEN>();
        // Mobility is read in a statement of its own, after all eight piece calls have added to
        // it.
        score += pieces + mobilityScore[WHITE] - mobilityScore[BLACK];
        record(TermMobility, mobilityScore[WHITE], mobilityScore[BLACK]);

        score += evaluateKing<WHITE>() - evaluateKing<BLACK>();
        score += passed<WHITE>() - passed<BLACK>();

        if (!lazyExit(score, LAZY_THRESHOLD_SECOND)) {
            score += threats<WHITE>() - threats<BLACK>();
            score += space<WHITE>() - space<BLACK>();
        }
    }

    const Value v = winnable(score);
    // Everything above is from White's view. The sign flips for Black to move, and the tempo bonus
    // is added last so that it always favours the side to move.
    return (pos.side() == WHITE ? v : -v) + TEMPO;
}

}  // namespace

Value classicalEvaluation(const Position& pos) { return ClassicalEvaluator<false>(pos).value(); }

Value tracedClassicalEvaluation(const Position& pos, EvalTraceTable& table) {
    // Early exits skip some terms, so the table is cleared first and those read as zero instead of
    // old data.
    std::memset(&table, 0, sizeof(table));
    return ClassicalEvaluator<true>(pos, table).value();
}

}  // namespace Brenvik::Eval
