// Self-play training data: one game per worker thread, each worker with its
// own instance of the engine's search (table included), whole games
// appended to one file per run.
//
//   datagen --out DIR [--threads N] [--nodes N] [--time SECONDS] [--games N]
//           [--positions N] [--seed N] [--openings FILE] [--chess960-share F]
//           [--use-nnue true|false] [--evalfile FILE] [--hash-mb N] [--syzygy PATH]
//
// The file is named by seed, start time and process id, so runs on several
// machines never collide; stopping the run at any moment keeps every game
// that was finished (each one is written and flushed whole).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/engine_setup.h"
#include "common/game_board.h"
#include "common/openings.h"
#include "search/instance.h"
#include "tablebases/registry.h"
#include "training/selfplay.h"

using namespace Brenvik;
using namespace Brenvik::Training;
using namespace Brenvik::Tools;

namespace {

std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested = true; }

int usage(const std::string& why) {
    std::fprintf(stderr, "datagen: %s\n", why.c_str());
    std::fprintf(stderr,
                 "usage: datagen --out DIR [--threads N] [--nodes N] [--time S] [--games N] [--positions N]\n"
                 "               [--seed N] [--openings FILE] [--chess960-share F] [--random-plies N]\n"
                 "               [--use-nnue true|false] [--evalfile FILE] [--hash-mb N] [--syzygy PATH] [--quiet]\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    initEngineForTools();
    SelfPlaySettings play;
    std::string outDir, openingsPath, evalFile, syzygyPath;
    int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    double seconds = 0;
    uint64_t maxGames = 0, maxPositions = 0, seed = uint64_t(std::time(nullptr));
    size_t hashMegabytes = 2;
    bool useNetwork = false, quiet = false;

    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        const std::string v = hasValue ? args[i + 1] : "";
        char* end = nullptr;
        const double number = hasValue ? std::strtod(v.c_str(), &end) : 0;
        const bool numeric = hasValue && !v.empty() && *end == '\0' && number >= 0;
        if (a == "--quiet") {
            quiet = true;
            continue;
        }
        if (!hasValue) return usage("missing value after " + a);
        ++i;
        if (a == "--out")
            outDir = v;
        else if (a == "--openings")
            openingsPath = v;
        else if (a == "--evalfile")
            evalFile = v;
        else if (a == "--syzygy")
            syzygyPath = v;
        else if (a == "--use-nnue" && (v == "true" || v == "false"))
            useNetwork = v == "true";
        else if (!numeric)
            return usage("bad value for " + a + ": " + v);
        else if (a == "--threads" && number >= 1)
            threads = int(number);
        else if (a == "--nodes" && number >= 1)
            play.nodesPerMove = uint64_t(number);
        else if (a == "--time")
            seconds = number;
        else if (a == "--games")
            maxGames = uint64_t(number);
        else if (a == "--positions")
            maxPositions = uint64_t(number);
        else if (a == "--seed")
            seed = uint64_t(number);
        else if (a == "--chess960-share" && number <= 1)
            play.chess960Share = number;
        else if (a == "--random-plies")
            play.randomPliesFromBook = play.randomPliesFromStart = int(number);
        else if (a == "--hash-mb" && number >= 1 && number <= 1024)
            hashMegabytes = size_t(number);
        else
            return usage("bad argument: " + a);
    }
    if (outDir.empty()) return usage("give --out DIR");
    if (seconds == 0 && maxGames == 0 && maxPositions == 0) return usage("give --time, --games or --positions");
    if (!openingsPath.empty()) {
        for (const Opening& o : loadOpenings(openingsPath, false)) play.openings.push_back(o.fen);
        if (play.openings.empty()) return usage("no openings read from " + openingsPath);
    }
    if (!syzygyPath.empty()) {
        initTablebases(syzygyPath);
        if (maxTablePieces == 0) return usage("no tablebase files found in " + syzygyPath);
        play.useTablebases = true;
    }
    if (!selectEvaluation(useNetwork, evalFile)) {
        std::fprintf(stderr, "datagen: the network %s could not be loaded\n", evalFile.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    const std::string path = outDir + "/games-s" + std::to_string(seed) + "-" + Tools::utcText("%Y%m%d-%H%M%S") + "-p" +
                             std::to_string(::getpid()) + ".bvg";
    GameFileWriter writer;
    if (!writer.open(path)) {
        std::fprintf(stderr, "datagen: cannot write %s\n", path.c_str());
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    std::mutex lock;
    uint64_t games = 0, positions = 0, nodes = 0, depths = 0;
    uint64_t results[3] = {0, 0, 0};
    uint64_t adjudicated[5] = {0, 0, 0, 0, 0};
    std::atomic<uint64_t> gamesClaimed{0};
    const int64_t started = monotonicMs();
    auto limitReached = [&]() {
        if (stopRequested) return true;
        if (seconds > 0 && double(monotonicMs() - started) >= seconds * 1000) return true;
        std::lock_guard<std::mutex> g(lock);
        return maxPositions > 0 && positions >= maxPositions;
    };

    // Watches the limits so that workers stop mid-game once time is up.
    std::atomic<bool> stopWorkers{false};
    std::atomic<bool> finished{false};
    std::thread watcher([&] {
        int64_t lastReport = monotonicMs();
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (limitReached()) stopWorkers = true;
            if (!quiet && monotonicMs() - lastReport >= 5000) {
                lastReport = monotonicMs();
                std::lock_guard<std::mutex> g(lock);
                const double elapsed = double(lastReport - started) / 1000;
                double fraction = 0;
                if (seconds > 0) fraction = std::max(fraction, elapsed / seconds);
                if (maxGames > 0) fraction = std::max(fraction, double(games) / double(maxGames));
                if (maxPositions > 0) fraction = std::max(fraction, double(positions) / double(maxPositions));
                const double eta = fraction > 0 ? elapsed / fraction - elapsed : 0;
                std::fprintf(stderr, "games %llu, positions %llu (%.0f/s), %.0f nodes/s, elapsed %.0f s, ETA %.0f s\n",
                             (unsigned long long)games, (unsigned long long)positions, double(positions) / elapsed,
                             double(nodes) / elapsed, elapsed, eta);
            }
        }
    });

    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
            SearchInstance searcher(hashMegabytes);
            // The games run on the searcher's own thread, so that every search
            // starts at once instead of being handed over to it.
            searcher.run([&] {
                GameBoard board(searcher.thread());
                SplitMix64 rng(seed * 1000003 + uint64_t(w));
                SelfPlayGame game;
                for (;;) {
                    if (maxGames > 0 && gamesClaimed++ >= maxGames) break;
                    if (stopWorkers) break;
                    if (!playSelfPlayGame(play, rng, board, searcher, stopWorkers, game)) {
                        if (stopWorkers) break;
                        continue;
                    }
                    std::lock_guard<std::mutex> g(lock);
                    if (!writer.write(game.record)) {
                        std::fprintf(stderr, "datagen: write to %s failed\n", path.c_str());
                        stopWorkers = true;
                        break;
                    }
                    ++games;
                    positions += game.record.plies.size();
                    nodes += game.nodes;
                    depths += game.depthSum;
                    ++results[int(game.record.result)];
                    ++adjudicated[int(game.adjudication)];
                }
            });
        });
    }
    for (auto& t : workers) t.join();
    finished = true;
    watcher.join();
    writer.close();

    const double elapsed = double(monotonicMs() - started) / 1000;
    std::printf("wrote %s\n", path.c_str());
    std::printf("games %llu, positions %llu in %.1f s: %.0f positions/s, %.2f bytes/position\n",
                (unsigned long long)games, (unsigned long long)positions, elapsed,
                elapsed > 0 ? double(positions) / elapsed : 0.0,
                positions ? double(writer.bytesWritten()) / double(positions) : 0.0);
    std::printf("nodes %.0f per second, %.1f per position, mean search depth %.2f\n",
                elapsed > 0 ? double(nodes) / elapsed : 0.0, positions ? double(nodes) / double(positions) : 0.0,
                positions ? double(depths) / double(positions) : 0.0);
    std::printf(
        "results: white %llu, draw %llu, black %llu; adjudicated by score %llu win, %llu draw, %llu by length, "
        "%llu by tablebase\n",
        (unsigned long long)results[2], (unsigned long long)results[1], (unsigned long long)results[0],
        (unsigned long long)adjudicated[1], (unsigned long long)adjudicated[2], (unsigned long long)adjudicated[3],
        (unsigned long long)adjudicated[4]);
    return 0;
}
