// The 256-bit kernels. Every function here carries the AVX2 target itself,
// so the rest of the program keeps the SSE2/SSSE3 baseline; the evaluation
// calls these only after processorHasAvx2() said yes.
#include <cstring>

#include "network/kernels.h"

#if defined(BRENVIK_SIMD_X86)

namespace Brenvik::Eval::NNUE {

namespace W = Simd::Wide;

namespace {

// The sums are worked on in two tiles of eight 256-bit registers each: the
// tile stays in registers from its load to its store, with room to spare for
// the column loads, and every column is read once per tile.
constexpr int TILE_REGISTERS = 8;
constexpr int TILE_VALUES = TILE_REGISTERS * W::INT16_LANES;
static_assert(FEATURE_LAYER_SIZE % TILE_VALUES == 0);

// Inlined into its caller, so the tile's registers are never stored back
// between columns.
[[gnu::target("avx2"), gnu::always_inline]] inline void applyToTile(const FeatureLayer& layer,
                                                                    W::Vec (&r)[TILE_REGISTERS], int tile,
                                                                    const FeatureChanges& c) {
    for (int i = 0; i < c.removed.count; ++i) {
        const int16_t* column = &layer.weights[size_t(c.removed.index[i]) * FEATURE_LAYER_SIZE + tile];
        for (int k = 0; k < TILE_REGISTERS; ++k) r[k] = W::sub16(r[k], W::load(column + k * W::INT16_LANES));
    }
    for (int i = 0; i < c.added.count; ++i) {
        const int16_t* column = &layer.weights[size_t(c.added.index[i]) * FEATURE_LAYER_SIZE + tile];
        for (int k = 0; k < TILE_REGISTERS; ++k) r[k] = W::add16(r[k], W::load(column + k * W::INT16_LANES));
    }
}

}  // namespace

[[gnu::target("avx2")]] void Avx2Kernels::updateSums(const FeatureLayer& layer, const int16_t* base, int16_t* first,
                                                     const FeatureChanges& a, int16_t* second,
                                                     const FeatureChanges* b) {
    for (int tile = 0; tile < FEATURE_LAYER_SIZE; tile += TILE_VALUES) {
        W::Vec r[TILE_REGISTERS];
        for (int k = 0; k < TILE_REGISTERS; ++k) r[k] = W::load(base + tile + k * W::INT16_LANES);
        applyToTile(layer, r, tile, a);
        for (int k = 0; k < TILE_REGISTERS; ++k) W::store(first + tile + k * W::INT16_LANES, r[k]);
        if (second) {
            applyToTile(layer, r, tile, *b);
            for (int k = 0; k < TILE_REGISTERS; ++k) W::store(second + tile + k * W::INT16_LANES, r[k]);
        }
    }
}

[[gnu::target("avx2")]] void Avx2Kernels::transform(const int16_t* us, const int16_t* them, uint8_t* out) {
    const int16_t* halves[2] = {us, them};
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < FEATURE_LAYER_SIZE; i += 2 * W::INT16_LANES) {
            W::Vec packed = W::pack16To8(W::load(halves[h] + i), W::load(halves[h] + i + W::INT16_LANES));
            W::store(out + h * FEATURE_LAYER_SIZE + i, W::clampNegativeBytes(W::orderQuarters(packed)));
        }
}

// The lanes of the 128-bit kernel, eight outputs per vector instead of four.
template <int Inputs>
[[gnu::target("avx2")]] void Avx2Kernels::hiddenSums(const HiddenLayer<Inputs>& layer, const uint8_t* in,
                                                     int32_t* sums) {
    constexpr int GROUPS = HIDDEN_SIZE / 8;
    constexpr int ROW = HIDDEN_SIZE * 4;  // weight bytes of one run of four inputs
    W::Vec acc[GROUPS];
    for (int g = 0; g < GROUPS; ++g) acc[g] = W::load(layer.biases + 8 * g);
    for (int j0 = 0; j0 < Inputs; j0 += 16) {
        W::Vec runs[4];
        for (int q = 0; q < 4; ++q) {
            int32_t four;
            std::memcpy(&four, in + j0 + 4 * q, 4);
            runs[q] = W::broadcast32(four);
        }
        const int8_t* rows = layer.weights + (j0 / 4) * ROW;
        for (int g = 0; g < GROUPS; ++g) {
            W::Vec s = W::multiplyAddBytes(runs[0], W::load(rows + g * W::BYTES));
            for (int q = 1; q < 4; ++q)
                s = W::add16(s, W::multiplyAddBytes(runs[q], W::load(rows + q * ROW + g * W::BYTES)));
            acc[g] = W::add32(acc[g], W::sumPairs16(s));
        }
    }
    for (int g = 0; g < GROUPS; ++g) W::store(sums + 8 * g, acc[g]);
    for (int e = 0; e < layer.extractedCount; ++e) {
        const ExtractedWeight& x = layer.extracted[e];
        sums[x.output] += int32_t(x.weight) * in[x.input];
    }
}

template void Avx2Kernels::hiddenSums(const HiddenLayer<TRANSFORMED_SIZE>&, const uint8_t*, int32_t*);
template void Avx2Kernels::hiddenSums(const HiddenLayer<HIDDEN_SIZE>&, const uint8_t*, int32_t*);

// Thirty-two values each: the 128-bit forms are as fast here.
[[gnu::target("avx2")]] void Avx2Kernels::clipSums(const int32_t* sums, uint8_t* out) {
    Ssse3Kernels::clipSums(sums, out);
}

[[gnu::target("avx2")]] int32_t Avx2Kernels::outputSum(const OutputLayer& layer, const uint8_t* in) {
    return Ssse3Kernels::outputSum(layer, in);
}

}  // namespace Brenvik::Eval::NNUE

#endif
