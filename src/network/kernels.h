// The arithmetic of the network in interchangeable forms: vector kernels
// for play (on x86-64 128-bit SSSE3 and 256-bit AVX2, chosen at start-up by
// what the processor offers; on 64-bit ARM 128-bit NEON) and plain scalar
// kernels that spell out the same integer maths. All must give identical
// numbers; the tests hold them to it.
#pragma once

#include <cstdint>
#include <cstring>

#include "network/architecture.h"
#include "network/simd.h"
#include "platform/platform.h"

namespace Brenvik::Eval::NNUE {

// Feature indexes to remove from or add to a set of sums. The capacity is
// the whole board, so no set-up, however odd, can overrun it.
struct FeatureList {
    static constexpr int CAPACITY = 64;
    int count = 0;
    uint32_t index[CAPACITY];

    void push(uint32_t i) { index[count++] = i; }
};

struct FeatureChanges {
    FeatureList removed;
    FeatureList added;
};

// The sums are worked on in tiles of 128 values: sixteen vector registers.
constexpr int TILE_SIZE = 128;

struct ScalarKernels {
    // first = base - removed columns + added columns; then, when second is
    // given, second = first - its removed columns + its added columns.
    static void updateSums(const FeatureLayer& layer, const int16_t* base, int16_t* first, const FeatureChanges& a,
                           int16_t* second, const FeatureChanges* b) {
        int16_t work[FEATURE_LAYER_SIZE];
        std::memcpy(work, base, sizeof(work));
        apply(layer, work, a);
        std::memcpy(first, work, sizeof(work));
        if (second) {
            apply(layer, work, *b);
            std::memcpy(second, work, sizeof(work));
        }
    }

    // Both perspectives' sums clipped to 0..127, the side to move's first.
    static void transform(const int16_t* us, const int16_t* them, uint8_t* out) {
        for (int i = 0; i < FEATURE_LAYER_SIZE; ++i) {
            out[i] = clip(us[i]);
            out[FEATURE_LAYER_SIZE + i] = clip(them[i]);
        }
    }

    // Exact int32 sums of a hidden layer, extracted weights included.
    template <int Inputs>
    static void hiddenSums(const HiddenLayer<Inputs>& layer, const uint8_t* in, int32_t* sums) {
        for (int o = 0; o < HIDDEN_SIZE; ++o) {
            int32_t s = layer.biases[o];
            for (int j = 0; j < Inputs; ++j) s += int32_t(layer.weights[weightPosition(o, j)]) * in[j];
            sums[o] = s;
        }
        addExtracted(layer, in, sums);
    }

    // clamp(sum >> 6, 0, 127) with a flooring shift.
    static void clipSums(const int32_t* sums, uint8_t* out) {
        for (int o = 0; o < HIDDEN_SIZE; ++o) {
            int32_t v = sums[o] >> WEIGHT_SCALE_SHIFT;
            out[o] = uint8_t(v < 0 ? 0 : v > 127 ? 127 : v);
        }
    }

    static int32_t outputSum(const OutputLayer& layer, const uint8_t* in) {
        int32_t s = layer.bias;
        for (int j = 0; j < HIDDEN_SIZE; ++j) s += int32_t(layer.weights[j]) * in[j];
        return s;
    }

    template <int Inputs>
    static void addExtracted(const HiddenLayer<Inputs>& layer, const uint8_t* in, int32_t* sums) {
        for (int e = 0; e < layer.extractedCount; ++e) {
            const ExtractedWeight& x = layer.extracted[e];
            sums[x.output] += int32_t(x.weight) * in[x.input];
        }
    }

private:
    static uint8_t clip(int16_t v) { return uint8_t(v < 0 ? 0 : v > 127 ? 127 : v); }

    // Wrapping 16-bit arithmetic, done in unsigned to keep it well defined.
    static void apply(const FeatureLayer& layer, int16_t* sums, const FeatureChanges& c) {
        for (int r = 0; r < c.removed.count; ++r) {
            const int16_t* column = &layer.weights[size_t(c.removed.index[r]) * FEATURE_LAYER_SIZE];
            for (int i = 0; i < FEATURE_LAYER_SIZE; ++i) sums[i] = int16_t(uint16_t(sums[i]) - uint16_t(column[i]));
        }
        for (int a = 0; a < c.added.count; ++a) {
            const int16_t* column = &layer.weights[size_t(c.added.index[a]) * FEATURE_LAYER_SIZE];
            for (int i = 0; i < FEATURE_LAYER_SIZE; ++i) sums[i] = int16_t(uint16_t(sums[i]) + uint16_t(column[i]));
        }
    }
};

#if defined(BRENVIK_SIMD_X86) || defined(BRENVIK_SIMD_NEON)

// Written on the 128-bit operations of simd.h, which are SSSE3 on x86-64 and
// NEON on 64-bit ARM.
struct Simd128Kernels {
    static void updateSums(const FeatureLayer& layer, const int16_t* base, int16_t* first, const FeatureChanges& a,
                           int16_t* second, const FeatureChanges* b) {
        constexpr int REGISTERS = TILE_SIZE / Simd::INT16_LANES;
        for (int tile = 0; tile < FEATURE_LAYER_SIZE; tile += TILE_SIZE) {
            Simd::Vec r[REGISTERS];
            for (int k = 0; k < REGISTERS; ++k) r[k] = Simd::load(base + tile + k * Simd::INT16_LANES);
            apply(layer, r, tile, a);
            for (int k = 0; k < REGISTERS; ++k) Simd::store(first + tile + k * Simd::INT16_LANES, r[k]);
            if (second) {
                apply(layer, r, tile, *b);
                for (int k = 0; k < REGISTERS; ++k) Simd::store(second + tile + k * Simd::INT16_LANES, r[k]);
            }
        }
    }

    static void transform(const int16_t* us, const int16_t* them, uint8_t* out) {
        const int16_t* halves[2] = {us, them};
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < FEATURE_LAYER_SIZE; i += 2 * Simd::INT16_LANES) {
                Simd::Vec packed = Simd::pack16To8(Simd::load(halves[h] + i),
                                                   Simd::load(halves[h] + i + Simd::INT16_LANES));
                Simd::store(out + h * FEATURE_LAYER_SIZE + i, Simd::clampNegativeBytes(packed));
            }
    }

    // Each 16-bit lane collects the eight products of one group of inputs;
    // load-time extraction keeps every group's weights small enough that the
    // lane can neither saturate nor wrap.
    template <int Inputs>
    static void hiddenSums(const HiddenLayer<Inputs>& layer, const uint8_t* in, int32_t* sums) {
        constexpr int GROUPS = HIDDEN_SIZE / 4;  // four outputs per vector
        constexpr int ROW = HIDDEN_SIZE * 4;     // weight bytes of one run of four inputs
        Simd::Vec acc[GROUPS];
        for (int g = 0; g < GROUPS; ++g) acc[g] = Simd::load(layer.biases + 4 * g);

        for (int j0 = 0; j0 < Inputs; j0 += 16) {
            Simd::Vec runs[4];
            for (int q = 0; q < 4; ++q) {
                int32_t four;
                std::memcpy(&four, in + j0 + 4 * q, 4);
                runs[q] = Simd::broadcast32(four);
            }
            const int8_t* rows = layer.weights + (j0 / 4) * ROW;
            for (int g = 0; g < GROUPS; ++g) {
                Simd::Vec s = Simd::multiplyAddBytes(runs[0], Simd::load(rows + g * Simd::BYTES));
                for (int q = 1; q < 4; ++q)
                    s = Simd::add16(s, Simd::multiplyAddBytes(runs[q], Simd::load(rows + q * ROW + g * Simd::BYTES)));
                acc[g] = Simd::add32(acc[g], Simd::sumPairs16(s));
            }
        }
        for (int g = 0; g < GROUPS; ++g) Simd::store(sums + 4 * g, acc[g]);
        ScalarKernels::addExtracted(layer, in, sums);
    }

    // Saturating packs make the clip exact: anything that saturates to int16
    // is far outside 0..127 after the shift anyway.
    static void clipSums(const int32_t* sums, uint8_t* out) {
        for (int o = 0; o < HIDDEN_SIZE; o += 16) {
            Simd::Vec low = Simd::pack32To16(Simd::load(sums + o), Simd::load(sums + o + 4));
            Simd::Vec high = Simd::pack32To16(Simd::load(sums + o + 8), Simd::load(sums + o + 12));
            low = Simd::shiftRight16(low, WEIGHT_SCALE_SHIFT);
            high = Simd::shiftRight16(high, WEIGHT_SCALE_SHIFT);
            Simd::store(out + o, Simd::clampNegativeBytes(Simd::pack16To8(low, high)));
        }
    }

    // Each pair of products is at most 2 * 127 * 128 in size, so the 16-bit
    // stage is safe; the halves are added in 32 bits.
    static int32_t outputSum(const OutputLayer& layer, const uint8_t* in) {
        Simd::Vec a = Simd::sumPairs16(Simd::multiplyAddBytes(Simd::load(in), Simd::load(layer.weights)));
        Simd::Vec b = Simd::sumPairs16(
            Simd::multiplyAddBytes(Simd::load(in + Simd::BYTES), Simd::load(layer.weights + Simd::BYTES)));
        return layer.bias + Simd::sumLanes32(Simd::add32(a, b));
    }

private:
    // Always inlined, so the tile stays in its sixteen registers from load to
    // store rather than going back to memory after every column.
    [[gnu::always_inline]] static void apply(const FeatureLayer& layer, Simd::Vec (&r)[TILE_SIZE / Simd::INT16_LANES],
                                             int tile, const FeatureChanges& c) {
        constexpr int REGISTERS = TILE_SIZE / Simd::INT16_LANES;
        for (int i = 0; i < c.removed.count; ++i) {
            const int16_t* column = &layer.weights[size_t(c.removed.index[i]) * FEATURE_LAYER_SIZE + tile];
            for (int k = 0; k < REGISTERS; ++k) r[k] = Simd::sub16(r[k], Simd::load(column + k * Simd::INT16_LANES));
        }
        for (int i = 0; i < c.added.count; ++i) {
            const int16_t* column = &layer.weights[size_t(c.added.index[i]) * FEATURE_LAYER_SIZE + tile];
            for (int k = 0; k < REGISTERS; ++k) r[k] = Simd::add16(r[k], Simd::load(column + k * Simd::INT16_LANES));
        }
    }
};

#endif

#if defined(BRENVIK_SIMD_X86)

using Ssse3Kernels = Simd128Kernels;

// The same kernels on 256-bit vectors; compiled for AVX2 in a file of their
// own and run only where the processor has it (processorHasAvx2).
struct Avx2Kernels {
    static void updateSums(const FeatureLayer& layer, const int16_t* base, int16_t* first, const FeatureChanges& a,
                           int16_t* second, const FeatureChanges* b);
    static void transform(const int16_t* us, const int16_t* them, uint8_t* out);
    template <int Inputs>
    static void hiddenSums(const HiddenLayer<Inputs>& layer, const uint8_t* in, int32_t* sums);
    static void clipSums(const int32_t* sums, uint8_t* out);
    static int32_t outputSum(const OutputLayer& layer, const uint8_t* in);
};

#elif defined(BRENVIK_SIMD_NEON)

using NeonKernels = Simd128Kernels;

#endif

}  // namespace Brenvik::Eval::NNUE
