// Writes the placeholder default network: a hand-built network whose output
// is the balance of material and placement (the engine's own piece-square
// values, midgame and endgame averaged, plus a bonus for advanced pawns)
// from the side to move's point of view. It stands in until a trained
// network exists.
//
//   make_placeholder_network [output-file]
//
// Each feature-layer neuron adds up one piece type of one side, in units of
// UNIT; the first hidden layer takes the difference between the sides, the
// second passes it on, and the output scales it back to engine values.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "board/psqt.h"
#include "network/architecture.h"
#include "network/features.h"

using namespace Brenvik;
using namespace Brenvik::Eval::NNUE;

namespace {

// Engine value of one unit. Small enough for a useful resolution, large
// enough that one side's pieces of a type stay below the clipping limit of
// 127 units (two rooks make about 110, a queen about 109).
constexpr int UNIT = 24;

// Extra units for a pawn by its rank seen from its own side (rank 2 = index 1).
constexpr int PAWN_ADVANCE_UNITS[8] = {0, 0, 0, 0, 1, 3, 6, 0};

// Neurons 0..4 count the perspective's own pawns..queens, 5..9 the other side's.
constexpr int PIECE_KINDS = 5;
constexpr int neuronOf(bool own, PieceType type) { return (own ? 0 : PIECE_KINDS) + int(type) - 1; }

// The hidden layers carry the difference in both signs (16 neurons each),
// since the clipping keeps only positive values.
constexpr int HALF = HIDDEN_SIZE / 2;
constexpr int PASS_WEIGHT = 1 << WEIGHT_SCALE_SHIFT;  // times 64, then shifted back down
// 16 neurons times this weight, divided by the output divisor 16, turn one
// unit of difference back into UNIT engine values.
constexpr int OUTPUT_WEIGHT = UNIT;

class Writer {
public:
    explicit Writer(std::ostream& o) : out(o) {}
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(char((v >> (8 * i)) & 0xFF));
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

double averagedValue(Piece p, Square s) {
    TaperedScore score = pieceSquareTable[p][s];
    double value = (mgValue(score) + egValue(score)) / 2.0;
    return colorOf(p) == BLACK ? -value : value;  // the table is from White's point of view
}

// The worth of a piece on a real square, in units, for the side owning it.
// Black's view of the board is White's turned half round, so one weight
// column serves a square and its turned twin: values must not depend on
// the side of the board. The pawn table does, so pawns take the mean of a
// square and its mirror across the d/e line.
int unitsOf(Piece p, Square s) {
    double value = averagedValue(p, s);
    if (typeOf(p) == PAWN) value = (value + averagedValue(p, s ^ 7)) / 2;
    int units = int(std::lround(value / UNIT));
    if (typeOf(p) == PAWN) units += PAWN_ADVANCE_UNITS[relativeRankOf(colorOf(p), s)];
    return units < 0 ? 0 : units;
}

// The weight column of every feature of one perspective, keyed by index.
void featureColumns(Color perspective, int16_t (*columns)[FEATURE_LAYER_SIZE]) {
    for (Square king = SQ_A1; king <= SQ_H8; ++king)
        for (Square s = SQ_A1; s <= SQ_H8; ++s)
            for (Color side : {WHITE, BLACK})
                for (PieceType t = PAWN; t <= QUEEN; ++t) {
                    Piece p = makePiece(side, t);
                    int index = featureIndex(perspective, s, p, king);
                    columns[index][neuronOf(side == perspective, t)] = int16_t(unitsOf(p, s));
                }
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : std::string("data/") + DEFAULT_NETWORK_NAME;
    initPieceSquareTables();

    // Both perspectives must get the same column for the same index: the
    // feature layer is shared. Build White's and check Black's against it.
    static int16_t columns[FEATURE_COUNT][FEATURE_LAYER_SIZE];
    static int16_t blackColumns[FEATURE_COUNT][FEATURE_LAYER_SIZE];
    featureColumns(WHITE, columns);
    featureColumns(BLACK, blackColumns);
    for (int f = 0; f < FEATURE_COUNT; ++f)
        for (int n = 0; n < FEATURE_LAYER_SIZE; ++n)
            if (columns[f][n] != blackColumns[f][n]) {
                std::cerr << "piece-square values are not colour symmetric (feature " << f << ")\n";
                return 1;
            }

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
    for (int n = 0; n < FEATURE_LAYER_SIZE; ++n) w.i16(0);
    for (int f = 0; f < FEATURE_COUNT; ++f)
        for (int16_t v : columns[f]) w.i16(v);

    w.u32(HIDDEN_LAYERS_HASH);
    // Hidden layer 1: outputs 0..15 = own - other, 16..31 = other - own, read
    // from the side to move's half of the input.
    for (int o = 0; o < HIDDEN_SIZE; ++o) w.i32(0);
    for (int o = 0; o < HIDDEN_SIZE; ++o)
        for (int j = 0; j < TRANSFORMED_SIZE; ++j) {
            int sign = o < HALF ? 1 : -1;
            int weight = j < PIECE_KINDS ? sign * PASS_WEIGHT : j < 2 * PIECE_KINDS ? -sign * PASS_WEIGHT : 0;
            w.i8(int8_t(weight));
        }
    // Hidden layer 2: each neuron passes its own input through unchanged.
    for (int o = 0; o < HIDDEN_SIZE; ++o) w.i32(0);
    for (int o = 0; o < HIDDEN_SIZE; ++o)
        for (int j = 0; j < HIDDEN_SIZE; ++j) w.i8(int8_t(o == j ? PASS_WEIGHT : 0));
    // Output: the first half counts for the side to move, the second against.
    w.i32(0);
    for (int j = 0; j < HIDDEN_SIZE; ++j) w.i8(int8_t(j < HALF ? OUTPUT_WEIGHT : -OUTPUT_WEIGHT));

    file.close();
    if (!file) {
        std::cerr << "error writing " << path << "\n";
        return 1;
    }
    std::cout << "wrote " << path << "\n";
    return 0;
}
