// Syzygy files from outside. Small real tables are copied into a directory
// of our own; each input replaces one of their files (the first byte picks
// which), the registry is rebuilt over the directory, and positions of that
// material are probed and ranked at the root.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "fuzz_support.h"
#include "search/thread.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"
#include "tablebases/root_ranking.h"

using namespace Brenvik;

namespace {

// Small tables with both files in the shared set, with and without pawns.
const char* const MATERIALS[] = {"KQvK", "KRvK", "KPvK", "KBvK", "KNvKN", "KBvKB", "KRvKR"};
constexpr size_t MATERIAL_COUNT = sizeof(MATERIALS) / sizeof(MATERIALS[0]);
const char* const EXTENSIONS[] = {".rtbw", ".rtbz"};
// Every table file is 16 bytes past a whole number of 64-byte units; the
// registry refuses anything else as a fatal error, so inputs are made to fit.
constexpr size_t FILE_UNIT = 64, FILE_REMAINDER = 16;
constexpr int POSITIONS_PER_INPUT = 24;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

struct Tables {
    std::string directory;
    std::vector<std::string> originals;  // by material, then kind

    Tables() {
        char pattern[] = "/tmp/brenvik-syzygy-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        directory = pattern;
        for (const char* material : MATERIALS)
            for (const char* extension : EXTENSIONS) {
                const std::string name = std::string(material) + extension;
                originals.push_back(readFile(std::string(BRENVIK_SYZYGY_DIR) + "/" + name));
                if (originals.back().empty()) {
                    std::fprintf(stderr, "missing %s in %s\n", name.c_str(), BRENVIK_SYZYGY_DIR);
                    std::abort();
                }
                writeFile(path(name), originals.back());
            }
    }
    std::string path(const std::string& name) const { return directory + "/" + name; }
};

Tables& tables() {
    static Tables instance;
    return instance;
}

uint64_t mix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A random placement of the material, either side first-listed, either side
// to move; empty when it is not a legal position.
std::string randomFen(const std::string& material, uint64_t& rng) {
    char board[64];
    std::fill(std::begin(board), std::end(board), '\0');
    const bool firstIsWhite = mix(rng) & 1;
    bool firstSide = true;
    for (char c : material) {
        if (c == 'v') {
            firstSide = false;
            continue;
        }
        const bool white = firstSide == firstIsWhite;
        int square;
        do {
            square = int(mix(rng) % 64);
        } while (board[square] || (c == 'P' && (square < 8 || square >= 56)));
        board[square] = white ? c : char(c - 'A' + 'a');
    }
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const char piece = board[rank * 8 + file];
            if (!piece) {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty), empty = 0;
            fen += piece;
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    fen += mix(rng) & 1 ? " w - - " : " b - - ";
    fen += std::to_string(mix(rng) % 100) + " 1";
    return Position().validateFen(fen).empty() ? fen : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzzing::initTables();
    Fuzzing::silenceStandardOutput();
    Tables& t = tables();
    if (size < 1) return 0;

    const size_t chosen = data[0] % (MATERIAL_COUNT * 2);
    const std::string material = MATERIALS[chosen / 2];
    const std::string name = material + EXTENSIONS[chosen % 2];
    std::string bytes = Fuzzing::textOf(data + 1, size - 1);
    const size_t units = bytes.size() < FILE_REMAINDER ? 0 : (bytes.size() - FILE_REMAINDER) / FILE_UNIT;
    bytes.resize(units * FILE_UNIT + FILE_REMAINDER, '\0');
    writeFile(t.path(name), bytes);

    static TablebaseRegistry registry;
    registry.init(t.directory);
    uint64_t rng = 0;
    for (size_t i = 0; i < size; ++i) rng = rng * 131 + data[i];
    for (int i = 0; i < POSITIONS_PER_INPUT; ++i) {
        const std::string fen = randomFen(material, rng);
        if (fen.empty()) continue;
        Position pos;
        PositionState state{};
        pos.setFromFen(fen, false, &state, nullptr);
        ProbeStatus status;
        (void)probeWdl(registry, pos, status);
        (void)probeDtz(registry, pos, status);
        std::vector<RootCandidate> root;
        for (const ScoredMove& m : MoveList<Legal>(pos)) root.emplace_back(m.move);
        TablebaseSettings settings;
        settings.probeLimit = 7;
        settings.useRule50 = mix(rng) & 1;
        if (!root.empty()) rankRootMoves(registry, pos, root, settings);
    }

    // Unmapped before the file under the mapping changes back.
    registry.init("");
    writeFile(t.path(name), t.originals[chosen]);
    return 0;
}
