/*
 * Scores pawn structure and king shelter, sharing one cache entry per pawn key. probePawns fills
 * the structure terms for both colours on a key mismatch; kingShelterScore adds the shelter later,
 * when it is asked for, and redoes it when the king or its castling rights have changed. The
 * shelter code reads the enemy's pawn attacks from the entry, so probePawns must have filled it
 * for the same position first.
 */
#include "eval/pawns.h"

#include <algorithm>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/position_owner.h"

namespace Brenvik::Eval {

namespace {

// The terms down to WEAK_LEVER are positive sizes that get subtracted; the two blocked terms carry
// their own sign and are added.
constexpr TaperedScore EARLY_DOUBLED = makeScore(20, 7);
constexpr TaperedScore BACKWARD = makeScore(9, 22);
constexpr TaperedScore WEAK_UNOPPOSED = makeScore(13, 24);
constexpr TaperedScore ISOLATED = makeScore(3, 15);
constexpr TaperedScore DOUBLED = makeScore(13, 51);
constexpr TaperedScore WEAK_LEVER = makeScore(4, 58);
constexpr TaperedScore BLOCKED_ON_FIFTH = makeScore(-17, -6);
constexpr TaperedScore BLOCKED_ON_SIXTH = makeScore(-9, 2);
constexpr int SUPPORT_BONUS = 22;

// Indexed by relative rank from 0; the first and last ranks can't hold a pawn.
constexpr int CHAIN_BONUS_BY_RANK[8] = {0, 5, 7, 11, 23, 48, 87, 0};

// By the file's distance from the edge and the pawn's relative rank (0 = no pawn).
constexpr int SHELTER_BY_RANK[4][7] = {
    {-5, 82, 92, 54, 36, 22, 28},
    {-44, 63, 33, -50, -30, -12, -62},
    {-11, 77, 22, -6, 31, 8, -45},
    {-39, -12, -29, -50, -43, -68, -164},
};

// These values are subtracted, so a positive one is a danger to our king and a negative one helps
// it: the -288 raises the score by 288.
constexpr int STORM_BY_RANK[4][7] = {
    {87, -288, -168, 96, 47, 44, 46},
    {42, -25, 120, 45, 34, -9, 24},
    {-8, 51, 167, 35, -4, -16, -12},
    {-17, -13, 100, 4, 9, -16, -31},
};

// An enemy pawn stopped right in front of our shelter pawn storms less.
constexpr TaperedScore BLOCKED_STORM_BY_RANK[8] = {makeScore(0, 0),   makeScore(0, 0),   makeScore(75, 78),
                                                   makeScore(-8, 16), makeScore(-6, 10), makeScore(-6, 6),
                                                   makeScore(0, 2),   makeScore(0, 0)};

// [no own pawn on the king's file][no enemy pawn on it]
constexpr TaperedScore KING_FILE_OPENNESS[2][2] = {{makeScore(-21, 10), makeScore(-7, 1)},
                                                   {makeScore(0, -3), makeScore(9, -4)}};

// Returns the score from the view of Us and fills that colour's fields. blockedPawnCount is added
// to by both colours' calls, so the caller has to zero it before the first.
template <Color Us>
TaperedScore evaluatePawns(const Position& pos, PawnInfo& e) {
    constexpr Color Them = opposite(Us);
    constexpr Direction Up = pawnPush(Us);
    constexpr Direction Down = -Up;

    const Bitboard ourPawns = pos.pieces(Us, PAWN);
    const Bitboard theirPawns = pos.pieces(Them, PAWN);

    e.passers[Us] = 0;
    // No real king square equals SQUARE_NONE, so a refilled slot can't pass off the shelter of its
    // former pawns as current.
    e.shelterKingSquare[Us] = SQUARE_NONE;
    e.pawnAttackSquares[Us] = e.pawnAttackReach[Us] = pawnAttacksOf<Us>(ourPawns);

    const Bitboard doubleAttackThem = pawnDoubleAttacksOf<Them>(theirPawns);
    // A pawn counts as blocked when an enemy pawn stands right in front of it or two enemy pawns
    // guard that square.
    e.blockedPawnCount += popcount(shiftBB<Up>(ourPawns) & (theirPawns | doubleAttackThem));

    // Doubled pawns hurt more while nothing of theirs is fixed against ours.
    const Bitboard earlyDoubledGuard = ourPawns & shiftBB<Down>(theirPawns | pawnAttacksOf<Them>(theirPawns));

    TaperedScore score = SCORE_ZERO;
    Bitboard b = ourPawns;
    while (b) {
        const Square s = popLsb(b);
        const Rank r = relativeRankOf(Us, s);

        const Bitboard opposed = theirPawns & forwardFileBB(Us, s);
        // Pawns stand on relative ranks 2 to 7, so the squares one step ahead and one step behind
        // are on the board.
        const Bitboard blocked = theirPawns & bitOf(s + Up);
        const Bitboard stoppers = theirPawns & passedPawnSpanBB(Us, s);
        const Bitboard lever = theirPawns & pawnAttacks[Us][s];
        const Bitboard leverPush = theirPawns & pawnAttacks[Us][s + Up];
        const bool doubled = ourPawns & bitOf(s - Up);
        const Bitboard neighbours = ourPawns & adjacentFilesBB(s);
        const Bitboard phalanx = neighbours & rankOfBB(s);
        const Bitboard support = neighbours & rankOfBB(s - Up);

        // The guard covers the whole side: one pawn of ours facing an occupied or pawn-attacked
        // square switches this extra penalty off for all of them.
        if (doubled && !earlyDoubledGuard) score -= EARLY_DOUBLED;

        // No neighbour level or behind to back it up, and it cannot advance safely.
        const bool backward = !(neighbours & forwardRanksBB(Them, s + Up)) && (leverPush | blocked);

        // A backward or blocked pawn can't be expected to advance, so it contributes just the
        // squares it attacks now.
        if (!backward && !blocked) e.pawnAttackReach[Us] |= pawnAttackSpanBB(Us, s);

        // Passed in three cases: every stopper can be captured at once, which includes having
        // none; the stoppers all guard the next square and the phalanx is at least as numerous; or
        // the sole stopper is the blocker, the pawn is on the fifth rank or beyond, and a
        // supporter can step up beside it.
        bool passed = stoppers == lever || (stoppers == leverPush && popcount(phalanx) >= popcount(leverPush)) ||
                      (stoppers == blocked && r >= RANK_5 && (shiftBB<Up>(support) & ~(theirPawns | doubleAttackThem)));
        // Of several own pawns on a file, the front one alone can be passed.
        passed = passed && !(ourPawns & forwardFileBB(Us, s));
        if (passed) e.passers[Us] |= bitOf(s);

        if (support | phalanx) {
            // An unopposed, unsupported phalanx pawn at r = 3 gets v = 11 x 3 = 33 and an endgame
            // share of 33 x 1 / 4 = 8. At r = 1 the endgame share turns negative.
            int v = CHAIN_BONUS_BY_RANK[r] * (2 + (phalanx != 0) - (opposed != 0)) + SUPPORT_BONUS * popcount(support);
            score += makeScore(v, v * (r - 2) / 4);
        } else if (!neighbours) {
            if (!opposed)
                score -= ISOLATED + WEAK_UNOPPOSED;
            else if ((ourPawns & forwardFileBB(Them, s)) && !(theirPawns & adjacentFilesBB(s)))
                score -= DOUBLED;
            else
                score -= ISOLATED;
        } else if (backward)
            score -= BACKWARD + (!opposed && ((FILE_A_BB | FILE_H_BB) & bitOf(s)) == 0 ? WEAK_UNOPPOSED : SCORE_ZERO);

        // A phalanx doesn't count as support here, so a pawn rewarded above can still be
        // penalised. Two levers mean that two enemy pawns attack it.
        if (!support) {
            if (doubled) score -= DOUBLED;
            if (moreThanOne(lever)) score -= WEAK_LEVER;
        }

        if (blocked && r == RANK_5) score += BLOCKED_ON_FIFTH;
        if (blocked && r == RANK_6) score += BLOCKED_ON_SIXTH;
    }
    return score;
}

template <Color Us>
TaperedScore shelterFor(const Position& pos, const PawnInfo& e, Square k) {
    constexpr Color Them = opposite(Us);

    // Pawns behind the king shelter nothing and storm nothing.
    const Bitboard region = pos.pieces(PAWN) & ~forwardRanksBB(Them, k);
    // A pawn that an enemy pawn can capture is no shelter.
    const Bitboard ourShelter = region & pos.pieces(Us) & ~e.pawnAttackSquares[Them];
    const Bitboard theirStorm = region & pos.pieces(Them);

    TaperedScore bonus = makeScore(5, 5);
    // Clamping keeps three files on the board: a king on the h-file is judged by files f, g and h.
    const File centre = std::clamp(fileOf(k), int(FILE_B), int(FILE_G));
    for (File f = centre - 1; f <= centre + 1; ++f) {
        Bitboard b = ourShelter & fileBB(f);
        // Seen from Them, the frontmost pawn is the one nearest our back rank. Rank 0 is free to
        // mean no pawn, as none can stand there.
        const int ourRank = b ? relativeRankOf(Us, frontmostSquare(Them, b)) : 0;
        b = theirStorm & fileBB(f);
        const int theirRank = b ? relativeRankOf(Us, frontmostSquare(Them, b)) : 0;

        const int d = std::min(f, FILE_H - f);
        bonus += makeScore(SHELTER_BY_RANK[d][ourRank], 0);
        // Our pawn at rank index 2 facing theirs at 3 takes the blocked value. Testing ourRank
        // keeps a missing pawn, index 0, from matching an enemy pawn at index 1.
        if (ourRank && ourRank == theirRank - 1)
            bonus -= BLOCKED_STORM_BY_RANK[theirRank];
        else
            bonus -= makeScore(STORM_BY_RANK[d][theirRank], 0);
    }

    const Bitboard kingFile = fileOfBB(k);
    // The whole file counts here, including pawns behind the king that the region leaves out.
    bonus -= KING_FILE_OPENNESS[!(pos.pieces(Us, PAWN) & kingFile)][!(pos.pieces(Them, PAWN) & kingFile)];
    return bonus;
}

template <Color Us>
TaperedScore computeKingShelter(PawnInfo& e, const Position& pos) {
    constexpr CastlingRight KingSideRight = Us == WHITE ? WhiteKingSide : BlackKingSide;
    constexpr CastlingRight QueenSideRight = Us == WHITE ? WhiteQueenSide : BlackQueenSide;

    const Square k = pos.kingSquare(Us);
    e.shelterKingSquare[Us] = k;
    // Masked to our own rights, so that the opponent losing a castling right doesn't force a new
    // computation.
    e.shelterCastling[Us] = pos.castlingRights() & (KingSideRight | QueenSideRight);

    // While castling is still allowed, the king may yet reach the better shelter.
    TaperedScore shelter = shelterFor<Us>(pos, e, k);
    if (pos.canCastle(KingSideRight)) {
        // Candidates are compared by midgame value alone, but the chosen score is taken with both
        // halves.
        TaperedScore s = shelterFor<Us>(pos, e, relativeSquare(Us, SQ_G1));
        if (mgValue(s) > mgValue(shelter)) shelter = s;
    }
    if (pos.canCastle(QueenSideRight)) {
        TaperedScore s = shelterFor<Us>(pos, e, relativeSquare(Us, SQ_C1));
        if (mgValue(s) > mgValue(shelter)) shelter = s;
    }

    const Bitboard ourPawns = pos.pieces(Us, PAWN);
    // Stays at 6 without own pawns, which costs 96 in the endgame half; a pawn next to the king
    // gives the minimum of 1 and costs 16.
    int minDistance = 6;
    if (ourPawns & emptyBoardAttacks[KING][k])
        minDistance = 1;
    else
        for (Bitboard b = ourPawns; b;) minDistance = std::min(minDistance, distance(k, popLsb(b)));

    e.shelterScore[Us] = shelter - makeScore(0, 16 * minDistance);
    return e.shelterScore[Us];
}

}  // namespace

PawnInfo& probePawns(const Position& pos) {
    const Key key = pos.pawnKey();
    PawnInfo& e = pos.owner()->pawnCache->entryFor(key);
    if (e.key == key) return e;

    e.key = key;
    e.blockedPawnCount = 0;
    e.pawnScore[WHITE] = evaluatePawns<WHITE>(pos, e);
    e.pawnScore[BLACK] = evaluatePawns<BLACK>(pos, e);
    return e;
}

// Reads the pawn attacks in info but stores nothing, so trying other squares leaves the cached
// shelter intact.
TaperedScore shelterAt(const Position& pos, PawnInfo& info, Color us, Square k) {
    return us == WHITE ? shelterFor<WHITE>(pos, info, k) : shelterFor<BLACK>(pos, info, k);
}

TaperedScore kingShelterScore(PawnInfo& info, const Position& pos, Color us) {
    const int rights = pos.castlingRights() & (us == WHITE ? WhiteCastling : BlackCastling);
    if (info.shelterKingSquare[us] == pos.kingSquare(us) && info.shelterCastling[us] == rights)
        return info.shelterScore[us];
    return us == WHITE ? computeKingShelter<WHITE>(info, pos) : computeKingShelter<BLACK>(info, pos);
}

}  // namespace Brenvik::Eval
