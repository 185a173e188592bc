#include "eval/evaluate.h"

#include "board/position.h"

namespace Brenvik::Eval {

// Temporary: the piece-square balance until the full evaluation lands.
Value classicalEvaluation(const Position& pos) {
    Value v = egValue(pos.psq());
    return (pos.side() == WHITE ? v : -v) + TEMPO;
}

Value evaluatePosition(const Position& pos) {
    Value v = classicalEvaluation(pos);
    v = v * (100 - pos.halfmoveClock()) / 100;
    constexpr Value bound = TB_WIN_THRESHOLD - 1;
    return v > bound ? bound : v < -bound ? -bound : v;
}

std::string evaluationReport(const Position&) { return "\n"; }

void traceEvaluation(const Position&) {}

void init() {}

}  // namespace Brenvik::Eval
