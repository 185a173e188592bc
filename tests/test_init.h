// Builds the start-up tables once for every test that needs a board.
#pragma once

#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"
#include "eval/evaluate.h"

namespace Brenvik::Testing {

inline void initEngineTables() {
    static const bool done = [] {
        initPieceSquareTables();
        initBitboards();
        initHashKeys();
        Eval::init();  // KPK bitbase and endgame functions
        return true;
    }();
    (void)done;
}

}  // namespace Brenvik::Testing
