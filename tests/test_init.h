// Builds the start-up tables once for every test that needs a board.
#pragma once

#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"

namespace Brenvik::Testing {

inline void initEngineTables() {
    static const bool done = [] {
        initPieceSquareTables();
        initBitboards();
        initHashKeys();
        return true;
    }();
    (void)done;
}

}  // namespace Brenvik::Testing
