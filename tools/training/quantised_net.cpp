/*
 * Turns the trained float model into the engine's integer network, stores and loads that network,
 * and evaluates it with integer arithmetic. Export runs from quantise to writeNetwork, while
 * readNetwork supplies a network that dequantise can turn back into floats. Writer and reader must
 * keep the same field order and hashes, because the file holds no field offsets. The scales used
 * by quantise, dequantise and evaluateQuantised form one set: changing one of them means changing
 * the others.
 */
#include "training/quantised_net.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>
#include <type_traits>

namespace Brenvik::Training {

namespace {

// A hidden layer sees inputs scaled by 127 and its sum is shifted down by 6,
// so weights carry a scale of 64 and biases one of 127 * 64. Half of 64 more
// in the bias turns the engine's flooring shift into rounding.
constexpr double HIDDEN_BIAS_SCALE = double(FT_SCALE) * WEIGHT_SCALE;
// For example, a sum of 96 stands for 1.5 and gives (96 + 32) >> 6 = 2, where a bare shift would
// give 1.
constexpr double BIAS_ROUNDING = WEIGHT_SCALE / 2;

// Rounds first and tests the range afterwards, so 127.4 becomes an int8 127 without being counted,
// while 127.6 rounds to 128, is clamped to 127 and adds one to the report. The report may be null.
template <typename T>
T roundClamped(double v, QuantisationReport* report, double lo = double(std::numeric_limits<T>::min()),
               double hi = double(std::numeric_limits<T>::max())) {
    const double r = std::nearbyint(v);
    if (r < lo || r > hi) {
        if (report) ++report->clampedValues;
        return T(r < lo ? lo : hi);
    }
    return T(r);
}

// Biases stay where the engine's reader accepts them and its sums are exact.
int32_t roundBias(double v, QuantisationReport* report) {
    constexpr double limit = double(Eval::NNUE::BIAS_LIMIT);
    return roundClamped<int32_t>(v, report, -limit, limit);
}

// Shifting the value out byte by byte, lowest first, makes the file independent of the host's byte
// order.
void putU32(std::ostream& out, uint32_t v) {
    char b[4];
    for (int i = 0; i < 4; ++i) b[i] = char(v >> (8 * i));
    out.write(b, 4);
}

// Negative values go through the unsigned type of the same width, so an int16 of -2 is stored as
// FE FF. A failed write shows up in the stream's state, which writeNetwork tests once at its end.
template <typename T>
void putInts(std::ostream& out, const T* v, size_t n) {
    std::vector<char> bytes(n * sizeof(T));
    for (size_t i = 0; i < n; ++i) {
        const auto u = static_cast<std::make_unsigned_t<T>>(v[i]);
        for (size_t b = 0; b < sizeof(T); ++b) bytes[i * sizeof(T) + b] = char(uint64_t(u) >> (8 * b));
    }
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool getU32(std::istream& in, uint32_t& v) {
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
    v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
}

// Reads the whole block before touching v, so a short read leaves this array as it was.
template <typename T>
bool getInts(std::istream& in, T* v, size_t n) {
    std::vector<unsigned char> bytes(n * sizeof(T));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) return false;
    for (size_t i = 0; i < n; ++i) {
        uint64_t u = 0;
        for (size_t b = 0; b < sizeof(T); ++b) u |= uint64_t(bytes[i * sizeof(T) + b]) << (8 * b);
        v[i] = static_cast<T>(static_cast<std::make_unsigned_t<T>>(u));
    }
    return true;
}

}  // namespace

// Folding has to come before rounding: two rows of 0.4 steps each sum to 0.8 and round to 1,
// whereas rounded separately they would both vanish. A model without factor rows is copied as it
// is.
QuantisedNetwork quantise(const FloatModel& source, QuantisationReport* report) {
    const FloatModel model = source.shape.inputs > HALFKP_FEATURES ? foldFactorRows(source) : source;
    QuantisedNetwork net;
    const DenseLayout& L = model.layout;
    const float* d = model.dense.data();
    for (int j = 0; j < FT_OUTPUTS; ++j) net.ftBias[j] = roundClamped<int16_t>(d[L.ftBias + j] * FT_SCALE, report);
    for (size_t i = 0; i < net.ftWeights.size(); ++i)
        net.ftWeights[i] = roundClamped<int16_t>(model.ftWeights[i] * FT_SCALE, report);
    for (int o = 0; o < HIDDEN1; ++o)
        net.b1[o] = roundBias(double(d[L.b1 + o]) * HIDDEN_BIAS_SCALE + BIAS_ROUNDING, report);
    for (size_t i = 0; i < net.w1.size(); ++i) net.w1[i] = roundClamped<int8_t>(d[L.w1 + i] * WEIGHT_SCALE, report);
    for (int o = 0; o < HIDDEN2; ++o)
        net.b2[o] = roundBias(double(d[L.b2 + o]) * HIDDEN_BIAS_SCALE + BIAS_ROUNDING, report);
    for (size_t i = 0; i < net.w2.size(); ++i) net.w2[i] = roundClamped<int8_t>(d[L.w2 + i] * WEIGHT_SCALE, report);
    // The output sum is divided by 16 and should then read in value units.
    for (int i = 0; i < HIDDEN2; ++i) net.w3[i] = roundClamped<int8_t>(d[L.w3 + i] * OUTPUT_WEIGHT_SCALE, report);
    // No rounding term here, because the engine divides the output sum instead of shifting it. A
    // float bias of 1.0 becomes 600 * 16 = 9600, which the division turns back into 600.
    net.b3 = roundBias(double(d[L.b3]) * OUTPUT_VALUE_UNITS * OUTPUT_DIVISOR, report);
    return net;
}

// Within each layer the biases precede the weights.
bool writeNetwork(std::ostream& out, const QuantisedNetwork& net, const std::string& description) {
    putU32(out, NETWORK_VERSION);
    putU32(out, FILE_HASH);
    putU32(out, uint32_t(description.size()));
    out.write(description.data(), std::streamsize(description.size()));
    putU32(out, FEATURE_LAYER_HASH);
    putInts(out, net.ftBias.data(), net.ftBias.size());
    putInts(out, net.ftWeights.data(), net.ftWeights.size());
    putU32(out, NETWORK_HASH);
    putInts(out, net.b1.data(), net.b1.size());
    putInts(out, net.w1.data(), net.w1.size());
    putInts(out, net.b2.data(), net.b2.size());
    putInts(out, net.w2.data(), net.w2.size());
    putInts(out, &net.b3, 1);
    putInts(out, net.w3.data(), net.w3.size());
    return bool(out);
}

bool writeNetworkFile(const std::string& path, const QuantisedNetwork& net) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !writeNetwork(out, net)) return false;
    // Buffered bytes may reach the disk only at close, so the stream is tested again afterwards.
    // After a failure a partial file can remain at the path.
    out.close();
    return bool(out);
}

// Fills net as it goes, so after a false return its contents may be a mixture and must not be
// used.
bool readNetwork(std::istream& in, QuantisedNetwork& net) {
    uint32_t version = 0, fileHash = 0, length = 0, ftHash = 0, netHash = 0;
    if (!getU32(in, version) || !getU32(in, fileHash) || !getU32(in, length)) return false;
    // The length is bounded to 1 MiB before it sizes an allocation.
    if (version != NETWORK_VERSION || fileHash != FILE_HASH || length > (1u << 20)) return false;
    std::string description(length, '\0');
    if (!in.read(description.data(), length)) return false;
    if (!getU32(in, ftHash) || ftHash != FEATURE_LAYER_HASH) return false;
    if (!getInts(in, net.ftBias.data(), net.ftBias.size()) || !getInts(in, net.ftWeights.data(), net.ftWeights.size()))
        return false;
    if (!getU32(in, netHash) || netHash != NETWORK_HASH) return false;
    if (!getInts(in, net.b1.data(), net.b1.size()) || !getInts(in, net.w1.data(), net.w1.size()) ||
        !getInts(in, net.b2.data(), net.b2.size()) || !getInts(in, net.w2.data(), net.w2.size()) ||
        !getInts(in, &net.b3, 1) || !getInts(in, net.w3.data(), net.w3.size()))
        return false;
    // Leftover bytes mean the file does not have this layout, so it is rejected.
    return in.peek() == std::char_traits<char>::eof();
}

bool readNetworkFile(const std::string& path, QuantisedNetwork& net) {
    std::ifstream in(path, std::ios::binary);
    return in && readNetwork(in, net);
}

// Undoes the scales of quantise, but not its rounding or clamping: an output weight of 1.0 is
// stored as 76 and comes back as about 1.005.
FloatModel dequantise(const QuantisedNetwork& net, const ModelShape& shape) {
    assert(shape.inputs >= HALFKP_FEATURES && shape.ftOutputs == FT_OUTPUTS && shape.hidden1 == HIDDEN1 &&
           shape.hidden2 == HIDDEN2);
    FloatModel model(shape);  // all zero, factor rows included
    std::transform(net.ftWeights.begin(), net.ftWeights.end(), model.ftWeights.begin(),
                   [](int16_t v) { return float(double(v) / FT_SCALE); });
    const DenseLayout& L = model.layout;
    float* d = model.dense.data();
    for (int j = 0; j < FT_OUTPUTS; ++j) d[L.ftBias + j] = float(double(net.ftBias[j]) / FT_SCALE);
    for (size_t i = 0; i < net.w1.size(); ++i) d[L.w1 + i] = float(double(net.w1[i]) / WEIGHT_SCALE);
    // The rounding half was added in integer units, so it comes off before the division.
    for (int o = 0; o < HIDDEN1; ++o) d[L.b1 + o] = float((double(net.b1[o]) - BIAS_ROUNDING) / HIDDEN_BIAS_SCALE);
    for (size_t i = 0; i < net.w2.size(); ++i) d[L.w2 + i] = float(double(net.w2[i]) / WEIGHT_SCALE);
    for (int o = 0; o < HIDDEN2; ++o) d[L.b2 + o] = float((double(net.b2[o]) - BIAS_ROUNDING) / HIDDEN_BIAS_SCALE);
    for (int i = 0; i < HIDDEN2; ++i) d[L.w3 + i] = float(double(net.w3[i]) / OUTPUT_WEIGHT_SCALE);
    d[L.b3] = float(double(net.b3) / (OUTPUT_VALUE_UNITS * OUTPUT_DIVISOR));
    return model;
}

// Rows must be plain HalfKP indices, since factor rows are already folded into the king blocks.
// The side to move's half comes first in x, matching the order of in.rows.
int evaluateQuantised(const QuantisedNetwork& net, const FeatureRows& in) {
    uint8_t x[2 * FT_OUTPUTS];
    for (int p = 0; p < 2; ++p) {
        int16_t acc[FT_OUTPUTS];
        std::copy(net.ftBias.begin(), net.ftBias.end(), acc);
        for (int f = 0; f < in.count[p]; ++f) {
            // Wrap-around in between is harmless if the final sum fits: 30000 + 10000 wraps to
            // -25536, and adding -20000 wraps back to the correct 20000.
            const int16_t* col = net.ftWeights.data() + size_t(in.rows[p][f]) * FT_OUTPUTS;
            // The engine adds in 16 bits with wrap-around.
            for (int j = 0; j < FT_OUTPUTS; ++j) acc[j] = int16_t(uint16_t(acc[j]) + uint16_t(col[j]));
        }
        for (int j = 0; j < FT_OUTPUTS; ++j) x[p * FT_OUTPUTS + j] = uint8_t(std::clamp<int>(acc[j], 0, 127));
    }
    uint8_t h1[HIDDEN1], h2[HIDDEN2];
    for (int o = 0; o < HIDDEN1; ++o) {
        int32_t sum = net.b1[o];
        for (int i = 0; i < 2 * FT_OUTPUTS; ++i) sum += int32_t(net.w1[size_t(o) * 2 * FT_OUTPUTS + i]) * x[i];
        // The shift removes the weight scale, leaving 127 as 1.0: weight 64 times input 127 plus
        // the bias half 32 is 8160, and 8160 >> 6 = 127.
        h1[o] = uint8_t(std::clamp(sum >> WEIGHT_SHIFT, 0, 127));
    }
    for (int o = 0; o < HIDDEN2; ++o) {
        int32_t sum = net.b2[o];
        for (int i = 0; i < HIDDEN1; ++i) sum += int32_t(net.w2[size_t(o) * HIDDEN1 + i]) * h1[i];
        h2[o] = uint8_t(std::clamp(sum >> WEIGHT_SHIFT, 0, 127));
    }
    int32_t out = net.b3;
    for (int i = 0; i < HIDDEN2; ++i) out += int32_t(net.w3[i]) * h2[i];
    // Integer division truncates towards zero, so -17 gives -1 where a shift by 4 would give -2.
    return out / OUTPUT_DIVISOR;
}

}  // namespace Brenvik::Training
