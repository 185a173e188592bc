// The per-term record that the "eval" breakdown is printed from.
#pragma once

#include "types.h"

namespace Brenvik {
class Position;
}

namespace Brenvik::Eval {

enum EvalTerm : int {
    TermPawns = 1,
    TermKnights = 2,
    TermBishops = 3,
    TermRooks = 4,
    TermQueens = 5,
    TermKingSafety = 6,
    TermMaterial = 8,
    TermImbalance = 9,
    TermMobility = 10,
    TermThreats = 11,
    TermPassed = 12,
    TermSpace = 13,
    TermWinnable = 14,
    TermTotal = 15,
    TERM_COUNT = 16
};

struct EvalTraceTable {
    TaperedScore scores[TERM_COUNT][COLOR_COUNT];
    int scaleFactor;  // the factor the endgame half was finally scaled by
};

// Clears the table and runs the classical evaluation in recording mode,
// filling the table with every term as it is scored.
Value tracedClassicalEvaluation(const Position& pos, EvalTraceTable& table);

}  // namespace Brenvik::Eval
