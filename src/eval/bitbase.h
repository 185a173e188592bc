// Exact answers for king and pawn against king, built once when first asked.
#pragma once

#include "types.h"

namespace Brenvik::Eval {

constexpr int KPK_INDEX_COUNT = 2 * 24 * 64 * 64;  // side to move, pawn squares a2-d7, two kings

// Index of a position with the pawn's side as White and the pawn on files a-d.
constexpr int kpkIndex(Square wk, Square bk, Color stm, Square pawn) {
    return wk | (bk << 6) | (int(stm) << 12) | (fileOf(pawn) << 13) | ((RANK_7 - rankOf(pawn)) << 15);
}

// Squares normalised as above; stm = WHITE when the pawn's side is to move.
bool probeKpk(Square wk, Square pawn, Square bk, Color stm);

}  // namespace Brenvik::Eval
