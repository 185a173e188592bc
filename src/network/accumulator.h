// Bringing a ply's feature sums up to date: incrementally from the nearest
// earlier ply with valid sums, or by recomputing them from the biases.
#pragma once

#include "network/accumulator_state.h"
#include "types.h"

namespace Brenvik {
class Position;
}

namespace Brenvik::Eval::NNUE {

// Makes the current ply's sums of the perspective valid with the network's
// feature layer (the network must hold parameters). Kernels is one of the
// vector kernel sets or the scalar one; all give the same sums.
template <class Kernels>
void syncAccumulatorWith(const NetworkView& net, const Position& pos, Color perspective);

// The same with the vector kernels this processor runs best.
void syncAccumulator(const NetworkView& net, const Position& pos, Color perspective);

}  // namespace Brenvik::Eval::NNUE
