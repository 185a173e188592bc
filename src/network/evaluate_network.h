// The network's score of a position: feature sums brought up to date, then
// the three layers.
#pragma once

#include "types.h"

namespace Brenvik {
class Position;
}

namespace Brenvik::Eval::NNUE {

// The score for the side to move. Needs a loaded network; updates the
// accumulators along the position's ply chain.
Value evaluateNetwork(const Position& pos);

// The same with the plain scalar kernels throughout; the tests compare the two.
Value evaluateNetworkScalar(const Position& pos);

// Both halves of the layer stack behind the feature sums, for the tests.
template <class Kernels>
Value propagate(const int16_t* usSums, const int16_t* themSums);

}  // namespace Brenvik::Eval::NNUE
