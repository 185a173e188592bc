// Network speed: evaluations per second with incrementally updated and with
// freshly computed feature sums, for each vector kernel set and the scalar one.
//
//   network_bench [seconds-per-figure] [search-depth]
//
// Plays fixed pseudo-random games from a few positions and evaluates after
// every ply, with the built-in default network. Then, with a search depth
// other than 0 (default 11), runs the engine's own benchmark at that fixed
// depth with "Use NNUE" true and false and reports its nodes per second;
// the engine is the brenvik executable one directory above this tool.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/stopwatch.h"
#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/psqt.h"
#include "frontend/tables.h"
#include "network/accumulator_state.h"
#include "network/architecture.h"
#include "network/evaluate_network.h"
#include "network/kernels.h"
#include "network/loader.h"

using namespace Brenvik;
using namespace Brenvik::Eval::NNUE;
using namespace Brenvik::Bench;

namespace {

const char* const FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
};

struct Game {
    std::string fen;
    std::vector<Move> moves;
};

std::vector<Game> makeGames() {
    std::mt19937 rng(12345);
    std::vector<Game> games;
    for (const char* fen : FENS) {
        Game g{fen, {}};
        std::vector<PositionState> states(161);
        Position pos;
        pos.setFromFen(fen, false, &states[0], nullptr);
        for (int ply = 0; ply < 160; ++ply) {
            MoveList<Legal> moves(pos);
            if (moves.size() == 0) break;
            Move m = moves.begin()[rng() % moves.size()].move;
            g.moves.push_back(m);
            pos.doMove(m, states[ply + 1]);
        }
        games.push_back(g);
    }
    return games;
}

// Evaluates after every ply of every game until the time is up; returns
// evaluations per second. A checksum keeps the work from being optimised away.
template <bool Refresh, class Kernels>
double measure(const NetworkView& net, const std::vector<Game>& games, double seconds, long long& checksum) {
    long long evaluations = 0;
    Clock::time_point start = Clock::now();
    double elapsed = 0;
    std::vector<PositionState> states(200);
    while (elapsed < seconds) {
        for (const Game& g : games) {
            Position pos;
            pos.setFromFen(g.fen, false, &states[0], nullptr);
            for (size_t i = 0; i < g.moves.size(); ++i) {
                pos.doMove(g.moves[i], states[i + 1]);
                if (Refresh)
                    states[i + 1].accumulator.status[WHITE] = states[i + 1].accumulator.status[BLACK] = NeedsRefresh;
                checksum += evaluateNetworkWith<Kernels>(net, pos);
                ++evaluations;
            }
        }
        elapsed = secondsSince(start);
    }
    return double(evaluations) / elapsed;
}

// Runs "brenvik bench 16 1 <depth> default depth <mode>" and returns its
// nodes per second, or -1 when the run gave no figure.
long long searchSpeed(const std::string& engine, int depth, const char* mode) {
    std::string command = "'" + engine + "' bench 16 1 " + std::to_string(depth) + " default depth " + mode +
                          " 2>&1 >/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    long long speed = -1;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        long long value;
        if (std::sscanf(line, "Nodes/second : %lld", &value) == 1) speed = value;
    }
    pclose(pipe);
    return speed;
}

std::string engineBeside(const char* toolPath) {
    std::string path = toolPath;
    size_t slash = path.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    return directory + "/../brenvik";
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    if (!(seconds > 0)) seconds = 2.0;
    initTables();
    LoadedNetwork network;
    network.select(true, DEFAULT_NETWORK_NAME, "");
    if (network.loadedName() != DEFAULT_NETWORK_NAME) {
        std::fprintf(stderr, "the built-in network did not load\n");
        return 1;
    }

    std::vector<Game> games = makeGames();
    long long checksum = 0;
    std::printf("network evaluations per second (%.1f s each); the engine uses the %s kernels\n", seconds,
                networkKernelName());
    if (processorHasAvx2()) {
        std::printf("  AVX2 kernels, incremental sums:   %12.0f\n",
                    measure<false, Avx2Kernels>(network.view(), games, seconds, checksum));
        std::printf("  AVX2 kernels, refreshed sums:     %12.0f\n",
                    measure<true, Avx2Kernels>(network.view(), games, seconds, checksum));
    } else {
        std::printf("  AVX2 kernels: this processor has no AVX2\n");
    }
    std::printf("  SSSE3 kernels, incremental sums:  %12.0f\n",
                measure<false, Ssse3Kernels>(network.view(), games, seconds, checksum));
    std::printf("  SSSE3 kernels, refreshed sums:    %12.0f\n",
                measure<true, Ssse3Kernels>(network.view(), games, seconds, checksum));
    std::printf("  scalar kernels, incremental sums: %12.0f\n",
                measure<false, ScalarKernels>(network.view(), games, seconds, checksum));
    std::printf("  scalar kernels, refreshed sums:   %12.0f\n",
                measure<true, ScalarKernels>(network.view(), games, seconds, checksum));
    // The same checksum for every kernel set: they compute the same numbers.
    std::printf("checksum %lld\n", checksum);

    int depth = argc > 2 ? std::atoi(argv[2]) : 11;
    if (depth > 0) {
        std::string engine = engineBeside(argv[0]);
        std::printf("search nodes per second, bench at depth %d (%s)\n", depth, engine.c_str());
        std::fflush(stdout);
        std::printf("  Use NNUE true:  %12lld\n", searchSpeed(engine, depth, "NNUE"));
        std::fflush(stdout);
        std::printf("  Use NNUE false: %12lld\n", searchSpeed(engine, depth, "classical"));
    }
    return 0;
}
