// Search speed on a fixed tree: fixed-depth searches of a fixed set of
// positions with the default evaluation (network on), each from a cleared
// state, printing nodes, CPU time and nodes per second. With one thread the
// node counts are the same on every run of a build, so two builds that print
// the same counts searched the same trees and only their times differ.
//
//   node_bench [--depth D] [--middlegame-depth D] [--threads N] [--hash MB]
//              [--openings FILE] [--count K] [--follow F] [--repeat R]
//              [--evalfile NET]
//
// The set is the first K (default 8) positions of FILE (default
// ../shared/openings/balanced.epd) searched to depth D (default 15), and one
// middlegame position searched to its own depth (default 19). Each position
// is then followed F times (default 1) as a game goes on: the first two moves
// of the best line are played and the position after them searched to the
// same depth, keeping the table and statistics, so that the set also covers
// searches whose root the table already knows. --repeat runs the whole set R
// times and prints each run's totals, then the medians. --evalfile plays with
// the network in NET instead of the built-in one, so that builds with
// different built-in networks can be timed on the same trees.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/stopwatch.h"
#include "board/position.h"
#include "frontend/engine.h"
#include "frontend/options.h"
#include "frontend/settings.h"
#include "search/reporter.h"
#include "search/thread.h"
#include "search/timeman.h"

using namespace Brenvik;

namespace {

// This tool's engine, made on first use and taken down at exit.
Engine& engine() {
    static Engine theEngine;
    return theEngine;
}

// A middlegame whose trees are rich in lopsided quiescence positions.
const char* const MIDDLEGAME = "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16";

struct BenchSettings {
    int depth = 15;
    int middlegameDepth = 19;
    int threads = 1;
    int hash = 64;
    int count = 8;
    int follow = 1;
    int repeat = 1;
    std::string openings = "../shared/openings/balanced.epd";
    std::string evalFile;  // empty: the built-in network
};

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Figures {
    uint64_t nodes = 0;
    double cpu = 0;
    double wall = 0;

    void add(const Figures& o) {
        nodes += o.nodes;
        cpu += o.cpu;
        wall += o.wall;
    }
};

// A search of the game's current position; the game keeps its records.
Figures searchGame(Position& pos, StateListPtr& states, int depth) {
    SearchLimits limits;
    limits.depth = depth;
    const Bench::Clock::time_point start = Bench::Clock::now();
    const double cpuStart = processCpuSeconds();
    limits.startTime = now();
    engine().pool.startThinking(pos, states, limits, false, Settings::search(engine().options),
                                Settings::tablebaseRules(engine().options));
    engine().pool.waitForSearchFinished();
    states = std::move(engine().pool.gameStates);
    Figures f;
    f.cpu = processCpuSeconds() - cpuStart;
    f.wall = Bench::secondsSince(start);
    f.nodes = engine().pool.nodesSearched();
    return f;
}

// From a cleared state, as after "ucinewgame": the position, then follow
// more searches, each two plies further along the best line found.
Figures searchOne(const std::string& fen, int depth, int follow) {
    engine().searchClear();
    Position pos;
    StateListPtr states = std::make_unique<StateList>(1);
    pos.setFromFen(fen, false, &states->back(), nullptr);
    Figures total = searchGame(pos, states, depth);
    for (int i = 0; i < follow; ++i) {
        const std::vector<Move> line = engine().pool.main()->rootCandidates[0].pv;
        if (line.size() < 2) break;
        for (int ply = 0; ply < 2; ++ply) {
            states->emplace_back();
            pos.doMove(line[ply], states->back());
        }
        total.add(searchGame(pos, states, depth));
    }
    return total;
}

void printRow(const char* label, const Figures& f, int threads) {
    // One thread: the rate per CPU second; several: per second of wall time.
    const double seconds = threads == 1 ? f.cpu : f.wall;
    std::printf("%-14s %12llu nodes %9.3f s cpu %9.3f s wall %10.0f nps\n", label,
                static_cast<unsigned long long>(f.nodes), f.cpu, f.wall, double(f.nodes) / std::max(seconds, 1e-9));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool parse(int argc, char** argv, BenchSettings& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        if (a == "--depth")
            o.depth = std::atoi(v);
        else if (a == "--middlegame-depth")
            o.middlegameDepth = std::atoi(v);
        else if (a == "--threads")
            o.threads = std::atoi(v);
        else if (a == "--hash")
            o.hash = std::atoi(v);
        else if (a == "--count")
            o.count = std::atoi(v);
        else if (a == "--follow")
            o.follow = std::atoi(v);
        else if (a == "--repeat")
            o.repeat = std::atoi(v);
        else if (a == "--openings")
            o.openings = v;
        else if (a == "--evalfile")
            o.evalFile = v;
        else
            return false;
    }
    return o.depth > 0 && o.middlegameDepth >= 0 && o.threads > 0 && o.hash > 0 && o.count >= 0 && o.follow >= 0 &&
           o.repeat > 0;
}

std::vector<std::string> readFens(const std::string& path, int count) {
    std::vector<std::string> fens;
    std::ifstream in(path);
    std::string line;
    while (int(fens.size()) < count && std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        fens.push_back(line);
    }
    return fens;
}

}  // namespace

int main(int argc, char** argv) {
    BenchSettings o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: node_bench [--depth D] [--middlegame-depth D] [--threads N] [--hash MB] [--openings FILE] "
                     "[--count K] [--follow F] [--repeat R] [--evalfile NET]\n");
        return 2;
    }
    const std::vector<std::string> fens = readFens(o.openings, o.count);
    if (int(fens.size()) < o.count) {
        std::fprintf(stderr, "node_bench: %d positions wanted, %zu read from %s\n", o.count, fens.size(),
                     o.openings.c_str());
        return 1;
    }

    // The engine as the program starts it, silent.
    std::ofstream sink("/dev/null");
    std::streambuf* const console = std::cout.rdbuf(sink.rdbuf());
    engine().start();
    engine().options.assign(OptionName::THREADS, std::to_string(o.threads));
    engine().options.assign(OptionName::HASH, std::to_string(o.hash));
    engine().pool.reporter = &SearchReporter::silent();
    if (!o.evalFile.empty()) {
        engine().options.assign(OptionName::EVAL_FILE, o.evalFile);
        if (engine().network.loadedName() != o.evalFile) {
            std::cout.rdbuf(console);
            std::fprintf(stderr, "node_bench: the network %s did not load\n", o.evalFile.c_str());
            return 1;
        }
    }

    std::printf(
        "node_bench: %d positions of %s at depth %d, the middlegame at depth %d, each followed %d times, %d "
        "thread(s), %d MB\n",
        o.count, o.openings.c_str(), o.depth, o.middlegameDepth, o.follow, o.threads, o.hash);
    // A first search touches the thread's fresh statistics pages; the clear
    // before every counted search then finds them mapped.
    searchOne(MIDDLEGAME, 8, 0);

    std::vector<double> openingRates, middlegameRates;
    for (int run = 0; run < o.repeat; ++run) {
        if (o.repeat > 1) std::printf("run %d\n", run + 1);
        Figures openings;
        for (size_t i = 0; i < fens.size(); ++i) {
            const Figures f = searchOne(fens[i], o.depth, o.follow);
            const std::string label = "opening " + std::to_string(i + 1);
            printRow(label.c_str(), f, o.threads);
            openings.add(f);
        }
        printRow("openings", openings, o.threads);
        const double openingSeconds = o.threads == 1 ? openings.cpu : openings.wall;
        openingRates.push_back(double(openings.nodes) / std::max(openingSeconds, 1e-9));
        if (o.middlegameDepth > 0) {
            const Figures m = searchOne(MIDDLEGAME, o.middlegameDepth, o.follow);
            printRow("middlegame", m, o.threads);
            const double seconds = o.threads == 1 ? m.cpu : m.wall;
            middlegameRates.push_back(double(m.nodes) / std::max(seconds, 1e-9));
        }
        std::fflush(stdout);
    }
    if (o.repeat > 1) {
        std::printf("median nps: openings %.0f", median(openingRates));
        if (!middlegameRates.empty()) std::printf(", middlegame %.0f", median(middlegameRates));
        std::printf("\n");
    }

    engine().stop();
    std::cout.rdbuf(console);
    return 0;
}
