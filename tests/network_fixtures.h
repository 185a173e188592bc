// Networks built in memory for the tests: the raw parameters in file order,
// their serialised file image, and a straightforward reference of the
// inference computed from the raw parameters alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "network/architecture.h"
#include "network/network_file.h"
#include "network/parameters.h"

namespace NetworkFixtures {

using namespace Brenvik::Eval::NNUE;

constexpr int H = HIDDEN_SIZE;
constexpr int T = TRANSFORMED_SIZE;
constexpr int F = FEATURE_LAYER_SIZE;

struct RawNetwork {
    std::vector<int16_t> featureBiases = std::vector<int16_t>(F);
    std::vector<int16_t> featureWeights = std::vector<int16_t>(size_t(FEATURE_COUNT) * F);
    std::vector<int32_t> biases1 = std::vector<int32_t>(H);
    std::vector<int8_t> weights1 = std::vector<int8_t>(size_t(H) * T);  // output-major
    std::vector<int32_t> biases2 = std::vector<int32_t>(H);
    std::vector<int8_t> weights2 = std::vector<int8_t>(size_t(H) * H);
    int32_t outputBias = 0;
    std::vector<int8_t> outputWeights = std::vector<int8_t>(H);
};

// A weight drawn to stress the 16-bit lanes: many extremes, some small values.
inline int8_t stressWeight(std::mt19937& rng) {
    int kind = int(rng() % 8);
    if (kind < 2) return 127;
    if (kind < 4) return -128;
    if (kind < 5) return 0;
    return int8_t(int(rng() % 256) - 128);
}

// Random parameters whose feature sums spread over the clipping range and
// whose hidden weights often force extraction.
inline RawNetwork randomNetwork(uint32_t seed) {
    std::mt19937 rng(seed);
    RawNetwork n;
    for (auto& b : n.featureBiases) b = int16_t(int(rng() % 160) - 40);
    for (auto& w : n.featureWeights) w = int16_t(int(rng() % 31) - 15);
    for (int o = 0; o < H; ++o) {
        // Some outputs dense and extreme, some sparse so their sums land inside the clip range.
        bool sparse = o % 3 == 0;
        for (int j = 0; j < T; ++j) n.weights1[size_t(o) * T + j] = sparse && rng() % 16 != 0 ? 0 : stressWeight(rng);
        n.biases1[o] = int32_t(rng() % 40000) - 20000;
    }
    for (int o = 0; o < H; ++o) {
        for (int j = 0; j < H; ++j) n.weights2[size_t(o) * H + j] = stressWeight(rng);
        n.biases2[o] = int32_t(rng() % 200000) - 100000;
    }
    n.outputBias = int32_t(rng() % 20000) - 10000;
    for (auto& w : n.outputWeights) w = stressWeight(rng);
    return n;
}

class ImageWriter {
public:
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(char((v >> (8 * i)) & 0xFF));
    }
    void i16(int16_t v) {
        bytes.push_back(char(uint16_t(v) & 0xFF));
        bytes.push_back(char(uint16_t(v) >> 8));
    }
    void i8(int8_t v) { bytes.push_back(char(v)); }
    void text(const std::string& s) { bytes += s; }
    std::string bytes;
};

// The file image of a network, with the header words open to tampering.
struct HeaderWords {
    uint32_t version = NETWORK_VERSION;
    uint32_t fileHash = FILE_HASH;
    uint32_t featureHash = FEATURE_LAYER_HASH;
    uint32_t networkHash = HIDDEN_LAYERS_HASH;
};

inline std::string serialise(const RawNetwork& n, const std::string& description = NETWORK_DESCRIPTION,
                             HeaderWords words = {}) {
    ImageWriter w;
    w.bytes.reserve(21100000);
    w.u32(words.version);
    w.u32(words.fileHash);
    w.u32(uint32_t(description.size()));
    w.text(description);
    w.u32(words.featureHash);
    for (int16_t b : n.featureBiases) w.i16(b);
    for (int16_t x : n.featureWeights) w.i16(x);
    w.u32(words.networkHash);
    for (int32_t b : n.biases1) w.u32(uint32_t(b));
    for (int8_t x : n.weights1) w.i8(x);
    for (int32_t b : n.biases2) w.u32(uint32_t(b));
    for (int8_t x : n.weights2) w.i8(x);
    w.u32(uint32_t(n.outputBias));
    for (int8_t x : n.outputWeights) w.i8(x);
    return w.bytes;
}

inline std::unique_ptr<ParameterSet> readImage(const std::string& image) {
    std::istringstream in(image, std::ios::binary);
    return readParameters(in);
}

inline uint8_t clamp127(int32_t v) { return uint8_t(std::clamp(v, 0, 127)); }

// The layers above the feature sums, straight from the definition, with
// the raw weights in file order and plain int32 arithmetic.
inline int referenceOutput(const RawNetwork& n, const int16_t* us, const int16_t* them) {
    uint8_t input[T];
    for (int i = 0; i < F; ++i) {
        input[i] = clamp127(us[i]);
        input[F + i] = clamp127(them[i]);
    }
    uint8_t h1[H], h2[H];
    for (int o = 0; o < H; ++o) {
        int32_t y = n.biases1[o];
        for (int j = 0; j < T; ++j) y += int32_t(n.weights1[size_t(o) * T + j]) * input[j];
        h1[o] = clamp127(y >> WEIGHT_SCALE_SHIFT);
    }
    for (int o = 0; o < H; ++o) {
        int32_t y = n.biases2[o];
        for (int j = 0; j < H; ++j) y += int32_t(n.weights2[size_t(o) * H + j]) * h1[j];
        h2[o] = clamp127(y >> WEIGHT_SCALE_SHIFT);
    }
    int32_t y = n.outputBias;
    for (int j = 0; j < H; ++j) y += int32_t(n.outputWeights[j]) * h2[j];
    return y / OUTPUT_DIVISOR;
}

}  // namespace NetworkFixtures
