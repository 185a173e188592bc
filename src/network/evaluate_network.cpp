/*
 * Scores a position by syncing the feature sums of both perspectives and then running them through
 * the two hidden layers and the output. The kernel set is a template parameter, so one code path
 * serves vector and scalar arithmetic alike. The untemplated entry points go through a kernel
 * choice fixed during static initialisation, while the templated ones let a caller name the set.
 */
#include "network/evaluate_network.h"

#include "board/position.h"
#include "board/position_owner.h"
#include "network/accumulator.h"
#include "network/kernels.h"

namespace Brenvik::Eval::NNUE {

namespace {

// Keeps the function and its name together, so the reported name matches the kernels that run.
struct KernelChoice {
    Value (*evaluate)(const NetworkView&, const Position&);
    const char* name;
};

// Chosen once, before main runs, from what the processor reports.
#if defined(BRENVIK_SIMD_X86)
const KernelChoice activeKernels = processorHasAvx2() ? KernelChoice{evaluateNetworkWith<Avx2Kernels>, "AVX2"}
                                                      : KernelChoice{evaluateNetworkWith<Ssse3Kernels>, "SSSE3"};
#elif defined(BRENVIK_SIMD_NEON)
const KernelChoice activeKernels{evaluateNetworkWith<NeonKernels>, "NEON"};
#else
const KernelChoice activeKernels{evaluateNetworkWith<ScalarKernels>, "scalar"};
#endif

}  // namespace

template <class Kernels>
Value evaluateNetworkWith(const NetworkView& net, const Position& pos) {
    // Both perspectives are needed whoever is to move, since each fills half of the first layer's
    // input.
    syncAccumulatorWith<Kernels>(net, pos, WHITE);
    syncAccumulatorWith<Kernels>(net, pos, BLACK);
    const FeatureAccumulator& acc = pos.currentState()->accumulator;
    Color us = pos.side();
    // With Black to move, Black's sums fill inputs 0 to 255 and White's 256 to 511.
    return propagate<Kernels>(*net.layers, acc.sums[us], acc.sums[opposite(us)]);
}

// The position must have an owner with a network, as both pointers are followed directly.
template <class Kernels>
Value evaluateNetworkWith(const Position& pos) {
    return evaluateNetworkWith<Kernels>(*pos.owner()->network, pos);
}

template <class Kernels>
Value propagate(const Network& network, const int16_t* usSums, const int16_t* themSums) {
    alignas(64) uint8_t input[TRANSFORMED_SIZE];
    alignas(64) int32_t sums1[HIDDEN_SIZE];
    alignas(64) uint8_t hidden1[HIDDEN_SIZE];
    alignas(64) int32_t sums2[HIDDEN_SIZE];
    alignas(64) uint8_t hidden2[HIDDEN_SIZE];

    Kernels::transform(usSums, themSums, input);
    Kernels::hiddenSums(network.hidden1, input, sums1);
    // Scales by 64 and clips: a sum of 6400 becomes 100, 10000 becomes 127 and -1 becomes 0.
    Kernels::clipSums(sums1, hidden1);
    Kernels::hiddenSums(network.hidden2, hidden1, sums2);
    Kernels::clipSums(sums2, hidden2);
    // Division truncates toward zero, so 47 gives 2 and -47 gives -2, unlike the flooring shift in
    // clipSums.
    return Kernels::outputSum(network.output, hidden2) / OUTPUT_DIVISOR;
}

// The template bodies live here, so other files can link only to the kernel sets instantiated
// below.
template Value propagate<ScalarKernels>(const Network&, const int16_t*, const int16_t*);
template Value evaluateNetworkWith<ScalarKernels>(const NetworkView&, const Position&);
template Value evaluateNetworkWith<ScalarKernels>(const Position&);
#if defined(BRENVIK_SIMD_X86)
template Value propagate<Avx2Kernels>(const Network&, const int16_t*, const int16_t*);
template Value evaluateNetworkWith<Avx2Kernels>(const NetworkView&, const Position&);
template Value evaluateNetworkWith<Avx2Kernels>(const Position&);
template Value propagate<Ssse3Kernels>(const Network&, const int16_t*, const int16_t*);
template Value evaluateNetworkWith<Ssse3Kernels>(const NetworkView&, const Position&);
template Value evaluateNetworkWith<Ssse3Kernels>(const Position&);
#elif defined(BRENVIK_SIMD_NEON)
template Value propagate<NeonKernels>(const Network&, const int16_t*, const int16_t*);
template Value evaluateNetworkWith<NeonKernels>(const NetworkView&, const Position&);
template Value evaluateNetworkWith<NeonKernels>(const Position&);
#endif

Value evaluateNetwork(const NetworkView& net, const Position& pos) { return activeKernels.evaluate(net, pos); }

Value evaluateNetwork(const Position& pos) { return activeKernels.evaluate(*pos.owner()->network, pos); }

// Bypasses activeKernels, so the scalar layers run even where vector kernels were chosen.
Value evaluateNetworkScalar(const NetworkView& net, const Position& pos) {
    return evaluateNetworkWith<ScalarKernels>(net, pos);
}

const char* networkKernelName() { return activeKernels.name; }

}  // namespace Brenvik::Eval::NNUE
