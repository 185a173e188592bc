/*
 * Turns the piece counts of a position into a cached entry for the evaluation. probeMaterial picks
 * a slot by the material key and has computeEntry refill it when the stored key differs.
 * computeEntry goes from the most specific rule to the most general: a value function that
 * replaces the evaluation, a scaling function for this exact material, the generic scalers, then
 * the default factors and the imbalance. Each early return leaves the fields not yet reached at
 * the neutral values set at the top.
 */
#include "eval/material.h"

#include <algorithm>

#include "board/position.h"
#include "board/position_owner.h"

namespace Brenvik::Eval {

namespace {

// Piece kinds of the imbalance tables: the bishop pair counts as a kind.
enum { PairKind, PawnKind, KnightKind, BishopKind, RookKind, QueenKind, KIND_COUNT };

struct PairWeight {
    int mg, eg;
};

// How much a piece is worth in the company of own pieces of lower or equal kind.
constexpr PairWeight OWN_PAIR_WEIGHTS[KIND_COUNT][KIND_COUNT] = {
    {{1419, 1455}},
    {{101, 28}, {37, 39}},
    {{57, 64}, {249, 187}, {-49, -62}},
    {{0, 0}, {118, 137}, {10, 27}, {0, 0}},
    {{-63, -68}, {-5, 3}, {100, 81}, {132, 118}, {-246, -244}},
    {{-210, -211}, {37, 14}, {147, 141}, {161, 105}, {-158, -174}, {-9, -31}},
};

// The same against the opponent's pieces.
constexpr PairWeight OPPONENT_PAIR_WEIGHTS[KIND_COUNT][KIND_COUNT] = {
    {{0, 0}},
    {{33, 30}, {0, 0}},
    {{46, 18}, {106, 84}, {0, 0}},
    {{75, 35}, {59, 44}, {60, 15}, {0, 0}},
    {{26, 35}, {6, 22}, {38, 39}, {-12, -2}, {0, 0}},
    {{97, 93}, {100, 163}, {-58, -91}, {112, 192}, {276, 225}, {0, 0}},
};

// Each own piece gains a weight that is linear in the other counts. Two knights against no pieces
// or pawns give w.mg = -49 x 2 = -98 and a total of 2 x -98 = -196.
PairWeight sideImbalance(const int us[KIND_COUNT], const int them[KIND_COUNT]) {
    PairWeight total{0, 0};
    for (int k1 = 0; k1 < KIND_COUNT; ++k1) {
        if (!us[k1]) continue;
        PairWeight w{0, 0};
        // The tables are filled up to the diagonal, so each pair of kinds is counted once, at the
        // higher kind.
        for (int k2 = 0; k2 <= k1; ++k2) {
            w.mg += OWN_PAIR_WEIGHTS[k1][k2].mg * us[k2] + OPPONENT_PAIR_WEIGHTS[k1][k2].mg * them[k2];
            w.eg += OWN_PAIR_WEIGHTS[k1][k2].eg * us[k2] + OPPONENT_PAIR_WEIGHTS[k1][k2].eg * them[k2];
        }
        total.mg += us[k1] * w.mg;
        total.eg += us[k1] * w.eg;
    }
    return total;
}

TaperedScore imbalanceOf(const Position& pos) {
    int counts[COLOR_COUNT][KIND_COUNT];
    for (Color c : {WHITE, BLACK}) {
        counts[c][PairKind] = pos.count(c, BISHOP) > 1;
        counts[c][PawnKind] = pos.count(c, PAWN);
        counts[c][KnightKind] = pos.count(c, KNIGHT);
        counts[c][BishopKind] = pos.count(c, BISHOP);
        counts[c][RookKind] = pos.count(c, ROOK);
        counts[c][QueenKind] = pos.count(c, QUEEN);
    }
    PairWeight w = sideImbalance(counts[WHITE], counts[BLACK]);
    PairWeight b = sideImbalance(counts[BLACK], counts[WHITE]);
    // Dividing after the subtraction rounds once and toward zero, so swapping the colours exactly
    // negates the result.
    return makeScore((w.mg - b.mg) / 16, (w.eg - b.eg) / 16);
}

// Every field is written before the first return, because e may still hold another material's
// entry.
void computeEntry(MaterialInfo& e, const Position& pos) {
    e.key = pos.materialKey();
    e.valueFunction = nullptr;
    e.scalers[WHITE] = e.scalers[BLACK] = nullptr;
    e.imbalance = SCORE_ZERO;
    e.defaultScale[WHITE] = e.defaultScale[BLACK] = SCALE_NORMAL;

    const Value npm[COLOR_COUNT] = {pos.nonPawnMaterial(WHITE), pos.nonPawnMaterial(BLACK)};
    Value total = std::clamp(npm[WHITE] + npm[BLACK], ENDGAME_LIMIT, MIDGAME_LIMIT);
    // The clamp keeps the phase within 0 to PHASE_FULL: a total of 6000 gives 2085 x 128 / 11343 =
    // 23.
    e.phase = int16_t((total - ENDGAME_LIMIT) * PHASE_FULL / (MIDGAME_LIMIT - ENDGAME_LIMIT));

    if ((e.valueFunction = findValueEndgame(e.key))) return;

    // A lone king against at least a rook's worth. This comes after the exact lookup, so a
    // dedicated endgame function takes precedence.
    for (Color c : {WHITE, BLACK})
        if (!moreThanOne(pos.pieces(opposite(c))) && npm[c] >= ROOK_VALUE_MG) {
            e.valueFunction = kingAndMaterialVsKing(c);
            return;
        }

    if (const EndgameBase<ScaleFactor>* sf = findScalingEndgame(e.key)) {
        // The weaker side keeps a null scaler and the normal scale.
        e.scalers[sf->strongColor] = sf;
        return;
    }

    for (Color us : {WHITE, BLACK}) {
        Color them = opposite(us);
        if (npm[us] == BISHOP_VALUE_MG && pos.count(us, PAWN) >= 1)
            e.scalers[us] = kingBishopPawnsVsKing(us);
        else if (!pos.count(us, PAWN) && npm[us] == QUEEN_VALUE_MG && pos.count(them, ROOK) == 1 &&
                 pos.count(them, PAWN) >= 1)
            e.scalers[us] = kingQueenVsKingRookPawns(us);
    }

    bool scaleDefaults = true;
    if (npm[WHITE] + npm[BLACK] == 0 && pos.pieces(PAWN)) {
        if (!pos.count(BLACK, PAWN))
            e.scalers[WHITE] = kingPawnsVsKing(WHITE);
        else if (!pos.count(WHITE, PAWN))
            e.scalers[BLACK] = kingPawnsVsKing(BLACK);
        else if (pos.count(WHITE, PAWN) == 1 && pos.count(BLACK, PAWN) == 1) {
            // With one pawn each, either side may turn out the stronger, so both get the function.
            e.scalers[WHITE] = kingPawnVsKingPawn(WHITE);
            e.scalers[BLACK] = kingPawnVsKingPawn(BLACK);
        } else
            scaleDefaults = false;
    }

    // Without pawns a small material edge is rarely enough to win.
    if (scaleDefaults)
        for (Color us : {WHITE, BLACK}) {
            Color them = opposite(us);
            // A side with pawns, or more than a bishop's worth ahead, keeps the normal scale.
            if (pos.count(us, PAWN) || npm[us] - npm[them] > BISHOP_VALUE_MG) continue;
            e.defaultScale[us] = npm[us] < ROOK_VALUE_MG ? 0 : npm[them] <= BISHOP_VALUE_MG ? 4 : 14;
        }

    e.imbalance = imbalanceOf(pos);
}

}  // namespace

int MaterialInfo::scaleFor(const Position& pos, Color c) const {
    if (scalers[c]) {
        // A scaler can decline a position by answering SCALE_NONE; the default then applies.
        ScaleFactor sf = (*scalers[c])(pos);
        if (sf != SCALE_NONE) return sf;
    }
    return defaultScale[c];
}

// The reference points into the cache: a later probe whose key shares the low 13 bits may
// overwrite the entry.
MaterialInfo& probeMaterial(const Position& pos) {
    MaterialInfo& e = pos.owner()->materialCache->entryFor(pos.materialKey());
    if (e.key != pos.materialKey()) computeEntry(e, pos);
    return e;
}

}  // namespace Brenvik::Eval
