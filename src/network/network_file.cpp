/*
 * Turns a byte stream into a parameter set, or into null if anything about it does not fit. Fields
 * are read strictly in file order, and the stream's own fail state carries read errors, so one
 * check can cover several reads. Each hidden layer is then rearranged for the vector code, and
 * weights that could overflow a 16-bit lane move to a separate sorted list.
 */
#include "network/network_file.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace Brenvik::Eval::NNUE {

namespace {

// The inference sums the products of 8 weights in one int16 lane with inputs
// up to 127; 258 * 127 = 32766 is the most one lane may reach.
constexpr int LANE_WEIGHT_LIMIT = 258;

bool biasesInRange(const int32_t* biases, size_t count) {
    return std::all_of(biases, biases + count, [](int32_t b) { return b >= -BIAS_LIMIT && b <= BIAS_LIMIT; });
}

// Little-endian fields assembled byte by byte, whatever the host order.
class FieldReader {
public:
    explicit FieldReader(std::istream& s) : stream(s) {}

    bool ok() const { return !stream.fail(); }

    // Bytes missing from a short read count as 0, so the value means something only while ok()
    // holds. Bytes 01 02 00 00 give 513.
    uint32_t u32() {
        unsigned char b[4] = {};
        stream.read(reinterpret_cast<char*>(b), 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }

    int32_t i32() { return int32_t(u32()); }

    void int16s(int16_t* out, size_t count) {
        if constexpr (std::endian::native == std::endian::little) {
            // The file's byte order is the machine's: straight into place.
            stream.read(reinterpret_cast<char*>(out), std::streamsize(2 * count));
            return;
        }
        while (count > 0 && ok()) {
            size_t n = std::min(count, CHUNK / 2);
            stream.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(2 * n));
            for (size_t i = 0; i < n; ++i) out[i] = int16_t(uint16_t(chunk[2 * i] | chunk[2 * i + 1] << 8));
            out += n;
            count -= n;
        }
    }

    void int32s(int32_t* out, size_t count) {
        for (size_t i = 0; i < count; ++i) out[i] = i32();
    }

    void int8s(int8_t* out, size_t count) { stream.read(reinterpret_cast<char*>(out), std::streamsize(count)); }

    // Reads and drops count bytes; fails the stream if they are not all there.
    void skip(size_t count) {
        // Reads instead of seeking, so it also works on a stream without seek support. 150000
        // bytes take passes of 65536, 65536 and 18928.
        while (count > 0 && ok()) {
            size_t n = std::min(count, CHUNK);
            stream.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(n));
            count -= n;
        }
    }

    // A failed stream also peeks as end of file, so ok() has to be checked as well.
    bool atEnd() { return stream.peek() == std::istream::traits_type::eof(); }

private:
    static constexpr size_t CHUNK = 1 << 16;
    std::istream& stream;
    std::vector<unsigned char> chunk = std::vector<unsigned char>(CHUNK);
};

template <int Inputs>
bool readHiddenLayer(FieldReader& in, HiddenLayer<Inputs>& layer) {
    in.int32s(layer.biases, HIDDEN_SIZE);
    std::vector<int8_t> fileOrder(HiddenLayer<Inputs>::WEIGHT_COUNT);
    in.int8s(fileOrder.data(), fileOrder.size());
    if (!in.ok() || !biasesInRange(layer.biases, HIDDEN_SIZE)) return false;
    arrangeHiddenLayer(layer, fileOrder.data());
    return true;
}

// Inputs j0+t, j0+t+1, j0+t+4, j0+t+5, ... : the eight products that share
// one 16-bit lane in the block of 16 inputs starting at j0.
constexpr int groupInput(int j0, int t, int member) { return j0 + t + 4 * (member / 2) + member % 2; }

// Inputs are never negative, so a lane is at its extreme when only weights of one sign meet
// nonzero inputs. Negative and positive sums are therefore limited separately; a combined sum
// would hide an overflow.
template <int Inputs>
void extractGroup(HiddenLayer<Inputs>& layer, int output, int j0, int t) {
    int8_t* w[8];
    int negative = 0, positive = 0;
    for (int l = 0; l < 8; ++l) {
        w[l] = &layer.weights[weightPosition(output, groupInput(j0, t, l))];
        (*w[l] < 0 ? negative : positive) += *w[l];
    }
    for (int sign : {-1, +1}) {
        int sum = sign < 0 ? negative : positive;
        // Taking the largest weight first keeps the list short. Weights 100, 100, 100, 20 and four
        // zeros sum to 320; moving out one 100 leaves 220, and 220 * 127 = 27940 fits.
        while (sign * sum > LANE_WEIGHT_LIMIT) {
            int pick = 0;
            for (int l = 1; l < 8; ++l)
                if (sign * *w[l] > sign * *w[pick]) pick = l;
            sum -= *w[pick];
            layer.extracted[layer.extractedCount++] = {uint16_t(output), uint16_t(groupInput(j0, t, pick)), *w[pick]};
            *w[pick] = 0;
        }
    }
}

}  // namespace

template <int Inputs>
void arrangeHiddenLayer(HiddenLayer<Inputs>& layer, const int8_t* fileOrderWeights) {
    // In file order, with 32 inputs, output 2's weight for input 5 is at index 2 * 32 + 5 = 69.
    for (int i = 0; i < HIDDEN_SIZE; ++i)
        for (int j = 0; j < Inputs; ++j) layer.weights[weightPosition(i, j)] = fileOrderWeights[i * Inputs + j];

    layer.extractedCount = 0;
    // t = 0 and t = 2 split each block of 16 inputs into two groups of eight. Inputs must be a
    // multiple of 16, or the last block would reach past the row.
    for (int j0 = 0; j0 < Inputs; j0 += 16)
        for (int i = 0; i < HIDDEN_SIZE; ++i)
            for (int t : {0, 2}) extractGroup(layer, i, j0, t);

    std::sort(layer.extracted, layer.extracted + layer.extractedCount,
              [](const ExtractedWeight& a, const ExtractedWeight& b) {
                  return a.input != b.input ? a.input < b.input : a.output < b.output;
              });
}

// The header only declares the template, so each input count used elsewhere needs an instantiation
// here to link.
template void arrangeHiddenLayer(HiddenLayer<TRANSFORMED_SIZE>&, const int8_t*);
template void arrangeHiddenLayer(HiddenLayer<HIDDEN_SIZE>&, const int8_t*);

std::unique_ptr<ParameterSet> readParameters(std::istream& stream) {
    FieldReader in(stream);

    uint32_t version = in.u32();
    uint32_t fileHash = in.u32();
    uint32_t descriptionLength = in.u32();
    // The length is checked before skip uses it, which bounds how much a bad header can make us
    // read.
    if (!in.ok() || version != NETWORK_VERSION || descriptionLength > MAX_DESCRIPTION_LENGTH) return nullptr;
    in.skip(descriptionLength);
    if (!in.ok() || fileHash != FILE_HASH) return nullptr;

    // Only allocate once the header looks like one of ours.
    std::unique_ptr<ParameterSet> set = ParameterSet::allocate();
    if (!set) return nullptr;

    if (in.u32() != FEATURE_LAYER_HASH || !in.ok()) return nullptr;
    FeatureLayer& features = *set->features;
    in.int16s(features.biases, FEATURE_LAYER_SIZE);
    in.int16s(features.weights, size_t(FEATURE_COUNT) * FEATURE_LAYER_SIZE);
    if (!in.ok()) return nullptr;

    if (in.u32() != HIDDEN_LAYERS_HASH || !in.ok()) return nullptr;
    Network& net = *set->layers;
    // The || operator fixes the order: hidden1 is read completely before hidden2 starts. On
    // failure the partly filled set is released with its pointer.
    if (!readHiddenLayer(in, net.hidden1) || !readHiddenLayer(in, net.hidden2)) return nullptr;
    net.output.bias = in.i32();
    in.int8s(net.output.weights, HIDDEN_SIZE);
    if (!in.ok() || !in.atEnd() || !biasesInRange(&net.output.bias, 1)) return nullptr;
    return set;
}

}  // namespace Brenvik::Eval::NNUE
