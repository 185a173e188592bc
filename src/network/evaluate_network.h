// The network's score of a position: feature sums brought up to date, then
// the three layers.
#pragma once

#include "network/accumulator_state.h"
#include "types.h"

namespace Brenvik {
class Position;
}

namespace Brenvik::Eval::NNUE {

// The score for the side to move with the given network, which must hold
// parameters; updates the accumulators along the position's ply chain. Runs
// the AVX2 kernels where the processor has them and the SSSE3 kernels elsewhere.
Value evaluateNetwork(const NetworkView& net, const Position& pos);
// The same with the network of the position's owner.
Value evaluateNetwork(const Position& pos);

// Which vector kernels evaluateNetwork runs: "AVX2" or "SSSE3".
const char* networkKernelName();

// The same score with a chosen kernel set (ScalarKernels, Ssse3Kernels, or
// Avx2Kernels on a processor that has AVX2), for the tests and benchmarks.
template <class Kernels>
Value evaluateNetworkWith(const NetworkView& net, const Position& pos);
template <class Kernels>
Value evaluateNetworkWith(const Position& pos);

// The same with the plain scalar kernels throughout; the tests compare the two.
Value evaluateNetworkScalar(const NetworkView& net, const Position& pos);

// Both halves of the layer stack behind the feature sums, for the tests.
template <class Kernels>
Value propagate(const Network& network, const int16_t* usSums, const int16_t* themSums);

}  // namespace Brenvik::Eval::NNUE
