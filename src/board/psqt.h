// Material plus placement bonus for every piece on every square, White
// positive; the position keeps the running sum of these.
#pragma once

#include "types.h"

namespace Brenvik {

extern TaperedScore pieceSquareTable[PIECE_CODE_COUNT][SQUARE_COUNT];

void initPieceSquareTables();

}  // namespace Brenvik
