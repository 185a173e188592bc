#include "frontend/tables.h"

#include <mutex>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"
#include "eval/evaluate.h"

namespace Brenvik {

void initTables() {
    static std::once_flag once;
    std::call_once(once, [] {
        initPieceSquareTables();
        initBitboards();
        initHashKeys();  // and the repetition cycle table
        Eval::init();    // endgame functions (the KPK bitbase is built when first probed)
    });
}

}  // namespace Brenvik
