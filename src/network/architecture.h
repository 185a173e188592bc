// Shape of the network and the in-memory layout of its parameters: the
// HalfKP feature layer, two hidden layers of 32 and the single output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "network/accumulator_state.h"

namespace Brenvik::Eval::NNUE {

// 64 own-king squares, each with one unused index plus 10 piece kinds on 64 squares.
constexpr int FEATURE_BLOCK_SIZE = 1 + 10 * 64;
constexpr int FEATURE_COUNT = 64 * FEATURE_BLOCK_SIZE;    // 41024
constexpr int TRANSFORMED_SIZE = 2 * FEATURE_LAYER_SIZE;  // both perspectives
constexpr int HIDDEN_SIZE = 32;

// A hidden layer's int32 sum is scaled down by 2^6 before clipping; the
// output layer's sum by 16.
constexpr int WEIGHT_SCALE_SHIFT = 6;
constexpr int OUTPUT_DIVISOR = 16;

// A layer's sum is its bias plus at most 512 products of 127 by 128 in size
// (under 2^23), so a bias within 2^30 either way keeps every int32 sum exact.
// Trained networks sit far inside this; a file beyond it is damaged.
constexpr int32_t BIAS_LIMIT = int32_t(1) << 30;

// The largest number of non-king pieces an update or refresh handles.
constexpr int MAX_ACTIVE_FEATURES = 30;

constexpr uint32_t NETWORK_VERSION = 0x7AF32F16u;
constexpr uint32_t FEATURE_LAYER_HASH = 0x5D69D7B8u;
constexpr uint32_t HIDDEN_LAYERS_HASH = 0x63337156u;
constexpr uint32_t FILE_HASH = FEATURE_LAYER_HASH ^ HIDDEN_LAYERS_HASH;  // 0x3E5AA6EE

constexpr const char* DEFAULT_NETWORK_NAME = "di-62za826r1o6d.nnue";
constexpr const char* NETWORK_DESCRIPTION =
    "Features=HalfKP(Friend)[41024->256x2],Network=AffineTransform[1<-32](ClippedReLU[32]("
    "AffineTransform[32<-32](ClippedReLU[32](AffineTransform[32<-512](InputSlice[512(0:512)])))))";

// Feature-major: the 256 weights of one feature are one contiguous column.
struct alignas(64) FeatureLayer {
    int16_t biases[FEATURE_LAYER_SIZE];
    int16_t weights[FEATURE_COUNT * FEATURE_LAYER_SIZE];
};

// A weight moved out of a hidden layer's matrix so that no 16-bit lane of
// the SIMD multiply-add can overflow; it is added back in 32 bits.
struct ExtractedWeight {
    uint16_t output;
    uint16_t input;
    int8_t weight;
};

template <int Inputs, int Outputs>
struct AffineTransform;

// A hidden layer of 32 outputs. Weights are stored in the SIMD arrangement:
// input j of output i lives at (j / 4) * 128 + i * 4 + j % 4, so each run of
// four inputs is one 128-byte row holding the four weights of every output.
template <int Inputs>
struct AffineTransform<Inputs, HIDDEN_SIZE> {
    static constexpr int INPUTS = Inputs;
    static constexpr int WEIGHT_COUNT = Inputs * HIDDEN_SIZE;
    // At most 6 of every group of 8 weights can be extracted.
    static constexpr int EXTRACTED_CAPACITY = WEIGHT_COUNT * 3 / 4;

    alignas(64) int32_t biases[HIDDEN_SIZE];
    alignas(64) int8_t weights[WEIGHT_COUNT];
    int32_t extractedCount;
    ExtractedWeight extracted[EXTRACTED_CAPACITY];
};

// The single output, weights in file order.
template <>
struct AffineTransform<HIDDEN_SIZE, 1> {
    int32_t bias;
    alignas(64) int8_t weights[HIDDEN_SIZE];
};

template <int Inputs>
using HiddenLayer = AffineTransform<Inputs, HIDDEN_SIZE>;
using OutputLayer = AffineTransform<HIDDEN_SIZE, 1>;

struct alignas(64) Network {
    HiddenLayer<TRANSFORMED_SIZE> hidden1;
    HiddenLayer<HIDDEN_SIZE> hidden2;
    OutputLayer output;
};

constexpr size_t weightPosition(int output, int input) {
    return size_t(input / 4) * (HIDDEN_SIZE * 4) + size_t(output) * 4 + size_t(input % 4);
}

}  // namespace Brenvik::Eval::NNUE
