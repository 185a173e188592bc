// Writes the placeholder default network: a hand-built network whose output
// is the material balance (with a bonus for advanced pawns) from the side to
// move's point of view. It stands in until a trained network exists.
//
//   make_placeholder_network [output-file]
//
// Built only from the shared network constants, so it can be compiled on its
// own before the default network it writes exists.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "network/architecture.h"

using namespace Brenvik::Eval::NNUE;

namespace {

// Material is counted in thirds of a pawn so that one side's whole army
// (119 at the start) fits below the clipping limit of 127.
constexpr int PIECE_THIRDS[6] = {0, 3, 9, 10, 15, 27};  // by piece type, pawn..queen
// A pawn's worth by its rank seen from its own side (rank 2 = index 1).
constexpr int PAWN_THIRDS_BY_RANK[8] = {0, 3, 3, 3, 4, 5, 7, 0};

// Feature-layer neurons: one counts the perspective's own material, one the other side's.
constexpr int OWN_NEURON = 0;
constexpr int OTHER_NEURON = 1;

// The hidden layers carry the material difference in both signs (16 neurons
// each), since the clipping keeps only positive values.
constexpr int HALF = HIDDEN_SIZE / 2;
constexpr int PASS_WEIGHT = 1 << WEIGHT_SCALE_SHIFT;  // times 64, then shifted back down
// 16 neurons times this weight, divided by 16, give 69 per third of a pawn:
// a pawn is worth about 207, the scale the evaluation expects.
constexpr int OUTPUT_WEIGHT = 69;

class Writer {
public:
    explicit Writer(std::ostream& o) : out(o) {}
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.put(char((v >> (8 * i)) & 0xFF));
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void i16(int16_t v) {
        out.put(char(uint16_t(v) & 0xFF));
        out.put(char(uint16_t(v) >> 8));
    }
    void i8(int8_t v) { out.put(char(v)); }
    void bytes(const std::string& s) { out.write(s.data(), std::streamsize(s.size())); }

private:
    std::ostream& out;
};

// The weight column of one feature, given its index within a king block.
void featureColumn(int featureInBlock, int16_t column[FEATURE_LAYER_SIZE]) {
    for (int n = 0; n < FEATURE_LAYER_SIZE; ++n)
        column[n] = 0;
    if (featureInBlock == 0)
        return;  // the unused index of each king block
    int p = featureInBlock - 1;
    int square = p % 64;
    int kind = p / 64;  // even: own piece, odd: the other side's; type = kind / 2 + 1
    bool own = kind % 2 == 0;
    int type = kind / 2 + 1;
    int value = PIECE_THIRDS[type];
    if (type == 1) {
        // Squares are oriented so that the perspective's side sits at the
        // bottom: own pawns advance up the ranks, the other side's down.
        int rank = square / 8;
        value = PAWN_THIRDS_BY_RANK[own ? rank : 7 - rank];
    }
    column[own ? OWN_NEURON : OTHER_NEURON] = int16_t(value);
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : std::string("data/") + DEFAULT_NETWORK_NAME;
    std::ofstream file(path, std::ios::binary);
    if (!file) {
        std::cerr << "cannot write " << path << "\n";
        return 1;
    }
    Writer w(file);
    const std::string description = NETWORK_DESCRIPTION;
    w.u32(NETWORK_VERSION);
    w.u32(FILE_HASH);
    w.u32(uint32_t(description.size()));
    w.bytes(description);

    w.u32(FEATURE_LAYER_HASH);
    for (int n = 0; n < FEATURE_LAYER_SIZE; ++n)
        w.i16(0);
    int16_t column[FEATURE_LAYER_SIZE];
    for (int f = 0; f < FEATURE_COUNT; ++f) {
        featureColumn(f % FEATURE_BLOCK_SIZE, column);
        for (int16_t v : column)
            w.i16(v);
    }

    w.u32(HIDDEN_LAYERS_HASH);
    // Hidden layer 1: outputs 0..15 = own - other, 16..31 = other - own, read
    // from the side to move's half of the input.
    for (int o = 0; o < HIDDEN_SIZE; ++o)
        w.i32(0);
    for (int o = 0; o < HIDDEN_SIZE; ++o)
        for (int j = 0; j < TRANSFORMED_SIZE; ++j) {
            int sign = o < HALF ? 1 : -1;
            int weight = j == OWN_NEURON ? sign * PASS_WEIGHT : j == OTHER_NEURON ? -sign * PASS_WEIGHT : 0;
            w.i8(int8_t(weight));
        }
    // Hidden layer 2: each neuron passes its own input through unchanged.
    for (int o = 0; o < HIDDEN_SIZE; ++o)
        w.i32(0);
    for (int o = 0; o < HIDDEN_SIZE; ++o)
        for (int j = 0; j < HIDDEN_SIZE; ++j)
            w.i8(int8_t(o == j ? PASS_WEIGHT : 0));
    // Output: the first half counts for the side to move, the second against.
    w.i32(0);
    for (int j = 0; j < HIDDEN_SIZE; ++j)
        w.i8(int8_t(j < HALF ? OUTPUT_WEIGHT : -OUTPUT_WEIGHT));

    file.close();
    if (!file) {
        std::cerr << "error writing " << path << "\n";
        return 1;
    }
    std::cout << "wrote " << path << "\n";
    return 0;
}
