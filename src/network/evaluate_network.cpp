#include "network/evaluate_network.h"

#include "board/position.h"
#include "network/accumulator.h"
#include "network/kernels.h"

namespace Brenvik::Eval::NNUE {

namespace {

template <class Kernels>
Value evaluateWith(const Position& pos) {
    syncAccumulatorWith<Kernels>(pos, WHITE);
    syncAccumulatorWith<Kernels>(pos, BLACK);
    const FeatureAccumulator& acc = pos.currentState()->accumulator;
    Color us = pos.side();
    return propagate<Kernels>(acc.sums[us], acc.sums[opposite(us)]);
}

}  // namespace

template <class Kernels>
Value propagate(const int16_t* usSums, const int16_t* themSums) {
    alignas(64) uint8_t input[TRANSFORMED_SIZE];
    alignas(64) int32_t sums1[HIDDEN_SIZE];
    alignas(64) uint8_t hidden1[HIDDEN_SIZE];
    alignas(64) int32_t sums2[HIDDEN_SIZE];
    alignas(64) uint8_t hidden2[HIDDEN_SIZE];

    Kernels::transform(usSums, themSums, input);
    Kernels::hiddenSums(network->hidden1, input, sums1);
    Kernels::clipSums(sums1, hidden1);
    Kernels::hiddenSums(network->hidden2, hidden1, sums2);
    Kernels::clipSums(sums2, hidden2);
    return Kernels::outputSum(network->output, hidden2) / OUTPUT_DIVISOR;
}

template Value propagate<VectorKernels>(const int16_t*, const int16_t*);
template Value propagate<ScalarKernels>(const int16_t*, const int16_t*);

Value evaluateNetwork(const Position& pos) { return evaluateWith<VectorKernels>(pos); }

Value evaluateNetworkScalar(const Position& pos) { return evaluateWith<ScalarKernels>(pos); }

}  // namespace Brenvik::Eval::NNUE
