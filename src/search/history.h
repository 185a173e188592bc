// The per-thread statistics that drive move ordering, and the per-ply
// search record that both node searches share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "search/parameters.h"
#include "types.h"

namespace Brenvik {

// Moves the entry towards the bound by bonus, slowing down as it nears it;
// with |bonus| <= bound the entry never leaves [-bound, bound]. The tuning
// build's numbers may break that rule, so there the bonus is held to it.
inline void updateHistory(int16_t& entry, int bonus, int bound) {
    if constexpr (Tuning::ENABLED) bonus = std::clamp(bonus, -bound, bound);
    entry = int16_t(entry + bonus - int(entry) * std::abs(bonus) / bound);
}

// Depth-scaled reward; deliberately tiny beyond depth 14.
inline int statBonus(Depth d) {
    return d > STAT_BONUS_CAP_DEPTH ? STAT_BONUS_BEYOND_CAP
                                    : STAT_BONUS_QUADRATIC * d * d + STAT_BONUS_LINEAR * d - STAT_BONUS_OFFSET;
}

// [colour][from-to]
using QuietHistory = int16_t[COLOR_COUNT][4096];
// [ply][from-to]
using NearRootHistory = int16_t[NEAR_ROOT_PLIES][4096];
// [moving piece][to][captured type]
using CaptureHistory = int16_t[PIECE_CODE_COUNT][SQUARE_COUNT][PIECE_TYPE_COUNT];
// [piece][to] -> the quiet move that last refuted a move ending there
using CounterMoveTable = Move[PIECE_CODE_COUNT][SQUARE_COUNT];

// How well a move (piece, to) does as a reply to one particular earlier move.
struct PieceSquareHistory {
    int16_t entry[PIECE_CODE_COUNT][SQUARE_COUNT];
    int16_t* operator[](Piece p) { return entry[p]; }
    const int16_t* operator[](Piece p) const { return entry[p]; }
};

// [in check][capture or promotion][piece][to] selects the table that rates
// the replies to that move.
using FollowUpHistory = PieceSquareHistory[2][2][PIECE_CODE_COUNT][SQUARE_COUNT];

// One ply of the search stack.
struct PlyFrame {
    Move* pvLine;
    PieceSquareHistory* followUpTable;
    int ply;
    Move currentMove;
    Move excludedMove;
    Move killers[2];
    Value staticEval;
    int historyScore;
    int moveCount;
    bool inCheck;
    bool pvMark;
    bool tableHit;
};

}  // namespace Brenvik
