// HalfKP features: a non-king piece on a square, seen together with the
// perspective's own king square.
#pragma once

#include "network/architecture.h"
#include "types.h"

namespace Brenvik::Eval::NNUE {

// Black sees the board turned by 180 degrees, so a1 becomes h8.
constexpr Square orient(Color perspective, Square s) { return perspective == WHITE ? s : s ^ 63; }

// Offsets of the ten non-king piece kinds inside a king block: the
// perspective's own pieces first (pawn 1, knight 129, ...), the other
// side's 64 later (pawn 65, knight 193, ...).
constexpr int pieceOffset(Color perspective, Piece p) {
    int type = int(typeOf(p));
    int own = colorOf(p) == perspective ? 0 : 1;
    return 1 + 64 * own + 128 * (type - 1);
}

constexpr int featureIndex(Color perspective, Square s, Piece p, Square ownKing) {
    return orient(perspective, s) + pieceOffset(perspective, p) + FEATURE_BLOCK_SIZE * orient(perspective, ownKing);
}

}  // namespace Brenvik::Eval::NNUE
