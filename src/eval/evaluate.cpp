#include "eval/evaluate.h"

#include <algorithm>

#include "board/position.h"
#include "board/position_owner.h"
#include "eval/endgame.h"
#include "eval/hybrid.h"
#include "network/accumulator_state.h"

namespace Brenvik::Eval {

namespace {

// Static values stay below the range reserved for tablebase wins.
constexpr Value EVAL_BOUND = TB_WIN_THRESHOLD - 1;

}  // namespace

Value evaluatePosition(const Position& pos) {
    Value v;
    if (!pos.owner()->network->enabled)
        v = classicalEvaluation(pos);
    else
        v = blendEvaluations(
            blendInputsOf(pos), [&] { return classicalEvaluation(pos); }, [&] { return scaledNetworkValue(pos); });

    // Drift toward a draw as the fifty-move counter grows. A FEN may carry a
    // counter past 100; the value stays at zero there instead of changing sign.
    const int clock = std::min(pos.halfmoveClock(), 100);
    v = v * (100 - clock) / 100;
    return std::clamp(v, -EVAL_BOUND, EVAL_BOUND);
}

void init() { initEndgames(); }

}  // namespace Brenvik::Eval
