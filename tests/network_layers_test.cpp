// The layer stack: weight arrangement and extraction at load time, and every
// vector kernel set held bit for bit to the scalar one and to the plain
// definition of each layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <type_traits>

#include "network/evaluate_network.h"
#include "network/kernels.h"
#include "network/loader.h"
#include "network_fixtures.h"

using namespace Brenvik;
using namespace Brenvik::Eval::NNUE;
using namespace NetworkFixtures;

namespace {

// Builds a layer the way loading does: biases are copied as they are, while the weights go through
// arrangeHiddenLayer, which puts each one in its kernel position and moves some of them to the
// extracted list. The input is in file order, one row of Inputs weights per output, and needs H
// rows and H biases.
template <int Inputs>
std::unique_ptr<HiddenLayer<Inputs>> arranged(const std::vector<int8_t>& fileOrder,
                                              const std::vector<int32_t>& biases) {
    auto layer = std::make_unique<HiddenLayer<Inputs>>();
    for (int o = 0; o < H; ++o) layer->biases[o] = biases[o];
    arrangeHiddenLayer(*layer, fileOrder.data());
    return layer;
}

// The eight inputs that share one 16-bit lane, written out by hand from the
// layout of the multiply-add: j0+t, j0+t+1, j0+t+4, j0+t+5, ... .
std::vector<int> laneGroup(int j0, int t) {
    // j0 is the first input of a block of 16 and t is 0 or 2. The two groups split the block
    // without overlap: laneGroup(0, 0) is 0, 1, 4, 5, 8, 9, 12, 13 and laneGroup(0, 2) is the
    // other eight.
    return {j0 + t, j0 + t + 1, j0 + t + 4, j0 + t + 5, j0 + t + 8, j0 + t + 9, j0 + t + 12, j0 + t + 13};
}

// Computes each sum straight from the file-order weights, so neither the arrangement nor the
// extraction can affect the expected value. The 32-bit total does not overflow with the tests'
// numbers: 512 products of at most 128 * 127 come to about 8.3 million, plus a bias of up to one
// million.
template <int Inputs>
std::vector<int32_t> exactSums(const std::vector<int8_t>& w, const std::vector<int32_t>& b, const uint8_t* in) {
    std::vector<int32_t> s(H);
    for (int o = 0; o < H; ++o) {
        s[o] = b[o];
        for (int j = 0; j < Inputs; ++j) s[o] += int32_t(w[size_t(o) * Inputs + j]) * in[j];
    }
    return s;
}

// A network of one test's own, holding the given layers.
class InstalledNetwork {
public:
    // Copies biases and output weights directly but passes both hidden weight tables through
    // arrangeHiddenLayer, so kernels see them as they would after loading. The feature weights in
    // raw are ignored, which is why callers may clear them. All writes come before the install,
    // because the move gives the set away.
    explicit InstalledNetwork(const RawNetwork& raw) {
        auto set = ParameterSet::allocate();
        Network& n = *set->layers;
        for (int o = 0; o < H; ++o) {
            n.hidden1.biases[o] = raw.biases1[o];
            n.hidden2.biases[o] = raw.biases2[o];
            n.output.weights[o] = raw.outputWeights[o];
        }
        arrangeHiddenLayer(n.hidden1, raw.weights1.data());
        arrangeHiddenLayer(n.hidden2, raw.weights2.data());
        n.output.bias = raw.outputBias;
        network.install(std::move(set));
    }
    // The reference leads into the set handed to network, so the InstalledNetwork has to stay
    // alive while kernels read through it.
    const Network& layers() const { return *network.layers(); }

private:
    LoadedNetwork network;
};

// A network with only small hidden layers filled in; the feature layer is
// not needed by the layers above the sums.
RawNetwork layersOnly(uint32_t seed) {
    // The fixed seed makes a failure repeatable. Adding, removing or reordering a draw changes
    // every value generated after it.
    std::mt19937 rng(seed);
    RawNetwork n;
    // Clearing alone would keep the vector's memory; the shrink that follows asks for it to be
    // released.
    n.featureWeights.clear();
    n.featureWeights.shrink_to_fit();
    for (int o = 0; o < H; ++o) {
        bool sparse = o % 3 == 0;
        // Outputs 0, 3, 6 and so on keep roughly one weight in 16, so their sums come from far
        // fewer products than those of the dense rows. The condition groups as (sparse && rng() %
        // 16 != 0), so a dense row makes no extra draw.
        for (int j = 0; j < T; ++j) n.weights1[size_t(o) * T + j] = sparse && rng() % 16 != 0 ? 0 : stressWeight(rng);
        n.biases1[o] = int32_t(rng() % 40000) - 20000;
        for (int j = 0; j < H; ++j) n.weights2[size_t(o) * H + j] = stressWeight(rng);
        n.biases2[o] = int32_t(rng() % 200000) - 100000;
        n.outputWeights[o] = stressWeight(rng);
    }
    n.outputBias = int32_t(rng() % 20000) - 10000;
    return n;
}

// Each vector kernel set the program may choose at start-up; a set this
// processor cannot run is skipped, and the skip says why.
#if defined(BRENVIK_SIMD_X86)
template <class Kernels>
class VectorKernels : public ::testing::Test {
protected:
    // The check must come before the test body, since executing an AVX2 instruction on a processor
    // without it ends the whole test program. A skip issued in SetUp keeps the body from running.
    void SetUp() override {
        if (std::is_same_v<Kernels, Avx2Kernels> && !processorHasAvx2())
            GTEST_SKIP() << "this processor has no AVX2: the AVX2 kernels cannot run here";
    }
};

// Supplies the readable suffix for each instantiation of the suite, where GoogleTest would
// otherwise use the type's index.
class KernelSetName {
public:
    template <class Kernels>
    static std::string GetName(int) {
        // Anything other than Avx2Kernels is called Ssse3, which is right only while the list
        // below holds these two types. A third set needs its own branch here.
        return std::is_same_v<Kernels, Avx2Kernels> ? "Avx2" : "Ssse3";
    }
};

using VectorKernelSets = ::testing::Types<Ssse3Kernels, Avx2Kernels>;
#elif defined(BRENVIK_SIMD_NEON)
// Every ARMv8-A processor has NEON.
template <class Kernels>
class VectorKernels : public ::testing::Test {};

class KernelSetName {
public:
    template <class Kernels>
    static std::string GetName(int) {
        // One constant is enough for a list of one type; a second NEON set would need a name of
        // its own.
        return "Neon";
    }
};

using VectorKernelSets = ::testing::Types<NeonKernels>;
#endif
// Uses three names that each platform branch has to define: the fixture, the type list and the
// name generator. It must stand ahead of the typed tests, which are instantiated for every type in
// the list.
TYPED_TEST_SUITE(VectorKernels, VectorKernelSets, KernelSetName);

}  // namespace

// The 128-bit operations lane by lane against their definitions, on random
// lanes and on the extremes where saturation and flooring show: a NEON form
// that wrapped instead of saturating, or shifted toward zero, fails here even
// where the kernels' inputs never reach such values.
TEST(NetworkSimd, VectorOperationsFollowTheirDefinitionsLaneByLane) {
    namespace S = Simd;
    std::mt19937 rng(1234);
    // Taking 64 bits lets the argument be any exact intermediate result, and clamping before the
    // cast keeps the narrowing from wrapping. For example 255 * 127 * 2 = 64770 becomes 32767.
    auto sat16 = [](int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); };
    auto sat8 = [](int64_t v) { return int8_t(std::clamp<int64_t>(v, INT8_MIN, INT8_MAX)); };
    // Values on both sides of the 16-bit limits show where pack32To16 starts to saturate, and the
    // 32-bit extremes make the sum of four lanes wrap.
    const int32_t extremes32[] = {INT32_MIN, INT32_MIN + 1, -32769, -32768, -65,   -64,      -1, 0, 1, 63,
                                  64,        8191,          8192,   32767,  32768, INT32_MAX};
    for (int trial = 0; trial < 2000; ++trial) {
        alignas(16) uint8_t u[16];
        alignas(16) int8_t b[16];
        alignas(16) int16_t h[8], h2[8];
        alignas(16) int32_t w[4], w2[4];
        // Even trials draw from the extremes and odd ones from the full range, as uniform random
        // values would seldom land exactly on a limit.
        const bool edge = trial % 2 == 0;
        for (int i = 0; i < 16; ++i) {
            u[i] = edge ? uint8_t(rng() % 2 ? 255 : rng() % 3) : uint8_t(rng());
            // In an edge trial about a quarter of the bytes are 127, a quarter are -128 and the
            // rest lie between -1 and 1. Together with the many 255s in u this gives pairs that
            // saturate upward, pairs that saturate downward and pairs that nearly cancel.
            b[i] = edge ? int8_t(rng() % 2 ? (rng() % 2 ? 127 : -128) : int(rng() % 3) - 1) : int8_t(rng());
        }
        for (int i = 0; i < 8; ++i) {
            h[i] = edge ? int16_t(std::array<int, 6>{INT16_MIN, -129, -1, 0, 128, INT16_MAX}[rng() % 6])
                        : int16_t(rng());
            h2[i] = int16_t(rng());
        }
        for (int i = 0; i < 4; ++i) {
            w[i] = edge ? extremes32[rng() % std::size(extremes32)] : int32_t(rng());
            w2[i] = edge ? extremes32[rng() % std::size(extremes32)] : int32_t(rng());
        }

        alignas(16) int16_t out16[8];
        alignas(16) int32_t out32[4];
        alignas(16) int8_t out8[16];
        // The operands are not interchangeable: the first is read as unsigned bytes and the second
        // as signed. A pair of 255s against two -128s gives -65280 and must saturate to -32768.
        S::store(out16, S::multiplyAddBytes(S::load(u), S::load(b)));
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(out16[i], sat16(int(u[2 * i]) * b[2 * i] + int(u[2 * i + 1]) * b[2 * i + 1]))
                << trial << " " << i;
        S::store(out32, S::sumPairs16(S::load(h)));
        for (int i = 0; i < 4; ++i) ASSERT_EQ(out32[i], int32_t(h[2 * i]) + h[2 * i + 1]) << trial;
        // Compared as unsigned because the pair sum can leave the signed range: two products of
        // -32768 * -32768 add up to 2^31, one more than INT32_MAX. Adding them as int32_t would be
        // undefined behaviour in the test itself.
        S::store(out32, S::multiplyAddPairs(S::load(h), S::load(h2)));
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(uint32_t(out32[i]),
                      uint32_t(int32_t(h[2 * i]) * h2[2 * i]) + uint32_t(int32_t(h[2 * i + 1]) * h2[2 * i + 1]))
                << trial;
        // Besides saturating, the pack has an order to keep: the first operand fills the low four
        // lanes and the second the high four.
        S::store(out16, S::pack32To16(S::load(w), S::load(w2)));
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(out16[i], sat16(w[i])) << trial;
            ASSERT_EQ(out16[4 + i], sat16(w2[i])) << trial;
        }
        // Here 128 has to become 127 and -129 has to become -128, where plain truncation would
        // give -128 and 127.
        S::store(out8, S::pack16To8(S::load(h), S::load(h2)));
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(out8[i], sat8(h[i])) << trial;
            ASSERT_EQ(out8[8 + i], sat8(h2[i])) << trial;
        }
        // The shift rounds down: -1 stays -1, while a division toward zero would give 0.
        S::store(out16, S::shiftRight16(S::load(h), WEIGHT_SCALE_SHIFT));
        for (int i = 0; i < 8; ++i) ASSERT_EQ(out16[i], int16_t(h[i] >> WEIGHT_SCALE_SHIFT)) << trial;
        S::store(out8, S::clampNegativeBytes(S::load(b)));
        for (int i = 0; i < 16; ++i) ASSERT_EQ(out8[i], std::max<int8_t>(b[i], 0)) << trial;
        // Summed as unsigned so that wrapping is well defined; four lanes of INT32_MIN, for
        // instance, add up to 0.
        uint32_t wrapped = 0;
        for (int32_t v : w) wrapped += uint32_t(v);
        ASSERT_EQ(uint32_t(S::sumLanes32(S::load(w))), wrapped) << trial;
    }
}

TEST(NetworkLayers, WeightArrangementFollowsTheFileOrderFormula) {
    // The k-th weight byte of the file goes to (k mod 4) + ((k div 4) mod (N/4)) * 128 + (k div N) * 4.
    for (int inputs : {512, 32})
        for (int k = 0; k < inputs * H; ++k) {
            // Worked example with 32 inputs: k = 37 is output 1, input 5, and lands at 1 + 1 * 128
            // + 1 * 4 = 133. Four consecutive inputs of one output stay together, and each
            // 128-byte block holds such a quartet for all 32 outputs.
            size_t expected = size_t(k % 4) + size_t((k / 4) % (inputs / 4)) * 128 + size_t(k / inputs) * 4;
            ASSERT_EQ(weightPosition(k / inputs, k % inputs), expected) << inputs << " " << k;
        }
}

// A group's eight products are added in one 16-bit lane, with inputs of at most 127. Since 258 *
// 127 = 32766 still fits and 259 * 127 = 32893 does not, weights are taken out until neither
// sign's sum exceeds 258 in size. Only then can the lane not saturate.
TEST(NetworkLayers, ExtractionKeepsEachLaneWithin258TimesTheInput) {
    struct Case {
        const char* what;
        std::vector<int> weights;    // the eight members of one lane group
        std::vector<int> extracted;  // members expected in the list
    };
    // Extraction takes the largest weight of the offending sign, the first one on a tie, and stops
    // as soon as the sum fits. Eight weights of 127 sum to 1016: after five removals 381 is left,
    // after the sixth 254. In the case bounded on each sign, the positives go from 481 through 354
    // to 227 and the negatives from -484 through -356 to -228.
    std::vector<Case> cases = {
        {"positive sum exactly 258 stays", {127, 127, 4, 0, 0, 0, 0, 0}, {}},
        {"positive sum 259 loses the first largest", {127, 127, 5, 0, 0, 0, 0, 0}, {0}},
        {"a later equal weight does not replace the first", {5, 127, 3, 127, 0, 0, 0, 0}, {1}},
        {"negative sum exactly -258 stays", {-128, -128, -2, 0, 0, 0, 0, 0}, {}},
        {"negative sum -259 loses the first most negative", {-3, -128, -128, 0, 0, 0, 0, 0}, {1}},
        {"eight weights of 127 lose six", {127, 127, 127, 127, 127, 127, 127, 127}, {0, 1, 2, 3, 4, 5}},
        {"eight weights of -128 lose six", {-128, -128, -128, -128, -128, -128, -128, -128}, {0, 1, 2, 3, 4, 5}},
        {"each sign is bounded on its own", {127, -128, 127, -128, 127, -128, 100, -100}, {0, 1, 2, 3}},
        {"mixed signs below the bound stay", {127, -128, 127, -128, 4, -2, 0, 0}, {}},
    };
    // Group of output 5 in the second block of 16 inputs, lane offset 2.
    const int output = 5;
    // These are inputs 18, 19, 22, 23, 26, 27, 30 and 31. All other weights are zero, so every
    // extracted entry must come from this group.
    const std::vector<int> inputs = laneGroup(16, 2);
    for (const Case& c : cases) {
        std::vector<int8_t> w(size_t(H) * H, 0);
        for (int l = 0; l < 8; ++l) w[size_t(output) * H + inputs[l]] = int8_t(c.weights[l]);
        auto layer = arranged<H>(w, std::vector<int32_t>(H, 0));
        // Stops the test on a wrong count, so that the loop below does not read entries that were
        // never filled in.
        ASSERT_EQ(layer->extractedCount, int(c.extracted.size())) << c.what;
        // The list is sorted by input index; the members are in ascending input order too.
        for (size_t e = 0; e < c.extracted.size(); ++e) {
            int member = c.extracted[e];
            EXPECT_EQ(layer->extracted[e].output, output) << c.what;
            EXPECT_EQ(layer->extracted[e].input, inputs[member]) << c.what;
            EXPECT_EQ(layer->extracted[e].weight, c.weights[member]) << c.what;
        }
        for (int l = 0; l < 8; ++l) {
            bool out = std::find(c.extracted.begin(), c.extracted.end(), l) != c.extracted.end();
            // An extracted weight must also be zeroed in the table, otherwise its product would be
            // counted twice, once in the lanes and once from the list. The remaining weights must
            // be unchanged.
            EXPECT_EQ(layer->weights[weightPosition(output, inputs[l])], out ? 0 : c.weights[l]) << c.what << " " << l;
        }
    }
}

TEST(NetworkLayers, ExtractedListIsSortedAndEveryGroupIsBounded) {
    std::mt19937 rng(11);
    std::vector<int8_t> w(size_t(H) * T);
    for (auto& x : w) x = stressWeight(rng);
    auto layer = arranged<T>(w, std::vector<int32_t>(H, 0));
    // Random weights for all 512 inputs put many groups over the bound at once, so the fixed-size
    // list is checked here under load.
    ASSERT_LE(layer->extractedCount, HiddenLayer<T>::EXTRACTED_CAPACITY);
    for (int e = 1; e < layer->extractedCount; ++e) {
        const ExtractedWeight& a = layer->extracted[e - 1];
        const ExtractedWeight& b = layer->extracted[e];
        // The comparison is strict, so besides the order by input and then output it also rules
        // out the same weight being listed twice.
        ASSERT_TRUE(a.input < b.input || (a.input == b.input && a.output < b.output)) << e;
    }
    for (int j0 = 0; j0 < T; j0 += 16)
        for (int o = 0; o < H; ++o)
            for (int t : {0, 2}) {
                // Each sign needs its own total, because inputs may be zero wherever the weights
                // have the other sign. A group summing to 0 overall could still overflow its lane
                // with only its positive inputs active.
                int pos = 0, neg = 0;
                for (int j : laneGroup(j0, t)) {
                    int v = layer->weights[weightPosition(o, j)];
                    (v < 0 ? neg : pos) += v;
                }
                ASSERT_LE(pos, 258);
                ASSERT_GE(neg, -258);
            }
}

TYPED_TEST(VectorKernels, HiddenSumsOfBothKernelsEqualTheExactSums) {
    std::mt19937 rng(3);
    auto check = [&](auto inputsTag, int trials) {
        // The size arrives as a type, so inside the generic lambda it remains a compile-time
        // constant, as the template argument and the array length require.
        constexpr int N = decltype(inputsTag)::value;
        for (int trial = 0; trial < trials; ++trial) {
            std::vector<int8_t> w(size_t(H) * N);
            for (auto& x : w) x = stressWeight(rng);
            std::vector<int32_t> b(H);
            for (auto& x : b) x = int32_t(rng() % 2000001) - 1000000;
            auto layer = arranged<N>(w, b);
            for (int round = 0; round < 8; ++round) {
                alignas(64) uint8_t in[N];
                // Round 0 sets all inputs to 127, round 1 makes each one either 0 or 127, and
                // later rounds use 0 to 127. Values above 127 would break the precondition behind
                // the 258 bound, and the lanes could then saturate.
                for (int j = 0; j < N; ++j)  // round 0: every input at its maximum
                    in[j] = round == 0 ? 127 : round == 1 ? uint8_t(rng() % 2 * 127) : uint8_t(rng() % 128);
                // Both kernel sets read the same arranged layer, while the expected sums come from
                // w. An error in arranging or extracting therefore shows even if the two sets
                // agree with each other.
                alignas(64) int32_t vectorSums[H], scalarSums[H];
                TypeParam::hiddenSums(*layer, in, vectorSums);
                ScalarKernels::hiddenSums(*layer, in, scalarSums);
                std::vector<int32_t> exact = exactSums<N>(w, b, in);
                for (int o = 0; o < H; ++o) {
                    ASSERT_EQ(scalarSums[o], exact[o]) << N << " " << trial << " " << o;
                    ASSERT_EQ(vectorSums[o], exact[o]) << N << " " << trial << " " << o;
                }
            }
        }
    };
    check(std::integral_constant<int, T>{}, 40);
    check(std::integral_constant<int, H>{}, 200);
}

TYPED_TEST(VectorKernels, ClippingShiftsBySixAndClampsTo0Through127) {
    struct Case {
        int32_t sum;
        uint8_t clipped;
    };
    // The pairs sit on the edges of the rule: 8127 / 64 rounds down to 126, 8128 is exactly 127 *
    // 64, and 8192 would give 128 but is clamped. Sums beyond 16 bits must saturate on the way
    // down; a wrapped 32768 would turn negative and come out as 0.
    const Case cases[] = {{0, 0},       {63, 0},        {64, 1},          {127, 1},       {128, 2},
                          {8127, 126},  {8128, 127},    {8191, 127},      {8192, 127},    {32767, 127},
                          {32768, 127}, {2000000, 127}, {INT32_MAX, 127}, {-1, 0},        {-64, 0},
                          {-65, 0},     {-32768, 0},    {-32769, 0},      {INT32_MIN, 0}, {4096, 64}};
    static_assert(std::size(cases) % 4 == 0);
    // Fill all 32 lanes so every position of the packing is exercised.
    alignas(64) int32_t sums[H];
    uint8_t expected[H];
    // Moving the table by one lane per round lets every lane meet every case, since 32 rotations
    // cover the 20 cases. That holds only while there are no more than H cases.
    for (int rotation = 0; rotation < H; ++rotation) {
        for (int o = 0; o < H; ++o) {
            const Case& c = cases[(o + rotation) % std::size(cases)];
            sums[o] = c.sum;
            expected[o] = c.clipped;
        }
        alignas(64) uint8_t v[H], s[H];
        TypeParam::clipSums(sums, v);
        ScalarKernels::clipSums(sums, s);
        for (int o = 0; o < H; ++o) {
            ASSERT_EQ(v[o], expected[o]) << sums[o];
            ASSERT_EQ(s[o], expected[o]) << sums[o];
        }
    }
}

TYPED_TEST(VectorKernels, TransformClampsBothHalvesSideToMoveFirst) {
    // 128, 255 and 256 catch a narrowing that truncates instead of saturating: the low byte of 256
    // is 0, where 127 is expected.
    const int16_t values[] = {-32768, -129, -128, -1, 0, 1, 126, 127, 128, 255, 256, 32767};
    alignas(64) int16_t us[F], them[F];
    for (int i = 0; i < F; ++i) {
        us[i] = values[i % std::size(values)];
        // Stepping by 7 through 12 values reaches all of them, as 7 and 12 share no factor, but in
        // another order than us. Swapped halves would therefore show up.
        them[i] = values[(i * 7 + 3) % std::size(values)];
    }
    alignas(64) uint8_t v[T], s[T];
    TypeParam::transform(us, them, v);
    ScalarKernels::transform(us, them, s);
    for (int i = 0; i < F; ++i) {
        ASSERT_EQ(v[i], clamp127(us[i]));
        ASSERT_EQ(v[F + i], clamp127(them[i]));
        ASSERT_EQ(s[i], v[i]);
        ASSERT_EQ(s[F + i], v[F + i]);
    }
}

// Unlike the hidden layers, the output layer has no extracted list. Two products reach at most 2 *
// 127 * 128 = 32512 in size, so a pair fits a 16-bit lane with any weights as long as inputs stay
// within 127.
TYPED_TEST(VectorKernels, OutputSumOfBothKernelsEqualsTheExactSum) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 2000; ++trial) {
        OutputLayer layer{};
        layer.bias = int32_t(rng() % 100001) - 50000;
        alignas(64) uint8_t in[H];
        int32_t exact = layer.bias;
        for (int j = 0; j < H; ++j) {
            // Trials 0 and 1 are the two extremes, with all inputs at 127: before the bias the
            // sums are -520192 and 516128.
            layer.weights[j] = trial == 0 ? -128 : trial == 1 ? 127 : stressWeight(rng);
            in[j] = trial < 2 ? 127 : uint8_t(rng() % 128);
            exact += int32_t(layer.weights[j]) * in[j];
        }
        ASSERT_EQ(TypeParam::outputSum(layer, in), exact);
        ASSERT_EQ(ScalarKernels::outputSum(layer, in), exact);
    }
}

TYPED_TEST(VectorKernels, SumUpdatesOfBothKernelsAgreeAndWrapAround) {
    auto set = ParameterSet::allocate();
    ASSERT_TRUE(set);
    FeatureLayer& layer = *set->features;
    std::mt19937 rng(9);
    // Only the columns the test uses need values; large ones make the sums wrap.
    std::vector<uint32_t> columns;
    // A column may be drawn twice; it is then simply filled again as a whole, so its weights stay
    // consistent.
    for (int i = 0; i < 200; ++i) {
        uint32_t c = rng() % FEATURE_COUNT;
        columns.push_back(c);
        for (int k = 0; k < F; ++k) layer.weights[size_t(c) * F + k] = int16_t(rng());
    }
    for (int trial = 0; trial < 300; ++trial) {
        alignas(64) int16_t base[F];
        for (auto& x : base) x = int16_t(rng());
        FeatureChanges a, b;
        // The first change list gets up to 3 entries per side and the second up to 30. Columns are
        // drawn with repetition, so one may occur twice in a list or be both removed and added,
        // and each occurrence has to count.
        for (int i = int(rng() % 4); i > 0; --i) a.removed.push(columns[rng() % columns.size()]);
        for (int i = int(rng() % 4); i > 0; --i) a.added.push(columns[rng() % columns.size()]);
        for (int i = int(rng() % 31); i > 0; --i) b.removed.push(columns[rng() % columns.size()]);
        for (int i = int(rng() % 31); i > 0; --i) b.added.push(columns[rng() % columns.size()]);

        // The definition: 16-bit wrap-around sums, computed in 32 bits and truncated.
        int16_t expectFirst[F], expectSecond[F];
        for (int k = 0; k < F; ++k) {
            // 32 bits are enough: the base and at most 66 changes of up to 32768 each stay below
            // 2.2 million. The same x runs on into the second result, because b is applied on top
            // of a and not to the base again.
            int32_t x = base[k];
            for (int i = 0; i < a.removed.count; ++i) x -= layer.weights[size_t(a.removed.index[i]) * F + k];
            for (int i = 0; i < a.added.count; ++i) x += layer.weights[size_t(a.added.index[i]) * F + k];
            expectFirst[k] = int16_t(uint16_t(uint32_t(x)));
            for (int i = 0; i < b.removed.count; ++i) x -= layer.weights[size_t(b.removed.index[i]) * F + k];
            for (int i = 0; i < b.added.count; ++i) x += layer.weights[size_t(b.added.index[i]) * F + k];
            expectSecond[k] = int16_t(uint16_t(uint32_t(x)));
        }
        // Even trials use the form with a single target and pass null for both the second output
        // and its changes. The second arrays are then never written, so they may be compared only
        // when two is set.
        bool two = trial % 2 == 1;
        alignas(64) int16_t vFirst[F], vSecond[F], sFirst[F], sSecond[F];
        TypeParam::updateSums(layer, base, vFirst, a, two ? vSecond : nullptr, two ? &b : nullptr);
        ScalarKernels::updateSums(layer, base, sFirst, a, two ? sSecond : nullptr, two ? &b : nullptr);
        for (int k = 0; k < F; ++k) {
            ASSERT_EQ(vFirst[k], expectFirst[k]) << trial << " " << k;
            ASSERT_EQ(sFirst[k], expectFirst[k]) << trial << " " << k;
            if (two) {
                ASSERT_EQ(vSecond[k], expectSecond[k]) << trial << " " << k;
                ASSERT_EQ(sSecond[k], expectSecond[k]) << trial << " " << k;
            }
        }
    }
}

TYPED_TEST(VectorKernels, ZeroNetworkScoresZeroAndOutputDivisionTruncates) {
    struct Case {
        int32_t outputBias;
        Value expected;
    };
    // Only the output bias is non-zero, so the output sum is the bias itself.
    for (Case c : {Case{0, 0}, Case{-17, -1}, Case{17, 1}, Case{-15, 0}, Case{15, 0}, Case{-16, -1}, Case{-33, -2}}) {
        // The bias is divided by 16 toward zero: -17 gives -1 and -15 gives 0, whereas an
        // arithmetic shift would give -2 and -1.
        RawNetwork raw;
        raw.featureWeights.clear();
        raw.outputBias = c.outputBias;
        InstalledNetwork installed(raw);
        std::mt19937 rng(1);
        alignas(64) int16_t us[F], them[F];
        for (int k = 0; k < F; ++k) {
            // The accumulator values are random on purpose: with all weights zero they must have
            // no influence on the score.
            us[k] = int16_t(rng());
            them[k] = int16_t(rng());
        }
        EXPECT_EQ(propagate<TypeParam>(installed.layers(), us, them), c.expected) << c.outputBias;
        EXPECT_EQ(propagate<ScalarKernels>(installed.layers(), us, them), c.expected) << c.outputBias;
    }
}

TYPED_TEST(VectorKernels, WholeStackOfBothKernelsEqualsTheDefinition) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        RawNetwork raw = layersOnly(seed);
        InstalledNetwork installed(raw);
        std::mt19937 rng(seed * 77);
        for (int trial = 0; trial < 500; ++trial) {
            alignas(64) int16_t us[F], them[F];
            for (int k = 0; k < F; ++k) {
                // Mostly inside the clipping range, sometimes far outside.
                us[k] = int16_t(rng() % 8 == 0 ? int16_t(rng()) : int(rng() % 200) - 40);
                // The usual range is -40 to 159, so it crosses both ends of the 0 to 127 clipping.
                // About one value in eight is drawn from the full 16 bits.
                them[k] = int16_t(rng() % 8 == 0 ? int16_t(rng()) : int(rng() % 200) - 40);
            }
            // The reference works from the raw file-order weights, so this comparison covers
            // arrangement, extraction, clipping and the final division together, for the vector
            // and the scalar kernels alike.
            int expected = referenceOutput(raw, us, them);
            ASSERT_EQ(propagate<TypeParam>(installed.layers(), us, them), expected) << seed << " " << trial;
            ASSERT_EQ(propagate<ScalarKernels>(installed.layers(), us, them), expected) << seed << " " << trial;
        }
    }
}
