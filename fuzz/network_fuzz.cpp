// Network files from outside. The first byte picks how the rest is read:
// even, the rest is the whole file; odd, it is a list of edits to the
// shipped network (so that damage deep inside a file of full length, where
// the hidden layers and the end-of-file check are, is reached too). A file
// that loads is then used to evaluate a few positions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "fuzz_support.h"
#include "network/accumulator_state.h"
#include "network/evaluate_network.h"
#include "network/loader.h"
#include "network/network_file.h"

using namespace Brenvik;

namespace {

const char* const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9",
    "8/8/3k4/3p4/3P4/3K4/8/8 b - - 0 60",
};

uint32_t readWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Edits of 6 bytes each: kind, then a 32-bit place (counted from the end of
// the file when its top bit is set), then a byte value.
std::string editedNetwork(const uint8_t* edits, size_t size) {
    std::string image(reinterpret_cast<const char*>(Eval::NNUE::embeddedNetworkData()),
                      Eval::NNUE::embeddedNetworkSize());
    for (size_t i = 0; i + 6 <= size; i += 6) {
        const uint32_t where = readWord(edits + i + 1);
        const size_t offset = where & 0x80000000u ? image.size() - std::min<size_t>(image.size(), where & 0x7FFFFFFFu)
                                                  : std::min<size_t>(image.size(), where);
        const char value = char(edits[i + 5]);
        switch (edits[i] % 3) {
        case 0:
            if (offset < image.size()) image[offset] = value;
            break;
        case 1: image.resize(offset); break;
        default: image.push_back(value); break;
        }
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzzing::initTables();
    if (size < 1) return 0;
    const std::string file = data[0] % 2 == 0 ? Fuzzing::textOf(data + 1, size - 1) : editedNetwork(data + 1, size - 1);

    std::istringstream stream(file);
    Eval::NNUE::LoadedNetwork network;
    if (!network.load("fuzzed.nnue", stream)) return 0;
    network.setEnabled(true);
    for (const char* fen : POSITIONS) {
        Position pos;
        PositionState state{};
        pos.setFromFen(fen, false, &state, nullptr);
        // The vector kernels and the scalar ones agree on any weights.
        if (Eval::NNUE::evaluateNetwork(network.view(), pos) != Eval::NNUE::evaluateNetworkScalar(network.view(), pos))
            std::abort();
    }
    return 0;
}
