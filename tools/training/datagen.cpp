// Self-play training data: one game per worker thread, each worker with its
// own instance of the engine's search (table included), whole games
// appended to one file per run.
//
//   datagen --out DIR [--threads N] [--nodes N] [--node-cap M] [--time SECONDS] [--games N]
//           [--positions N] [--seed N] [--openings FILE] [--chess960-share F] [--random-plies N]
//           [--use-nnue true|false] [--evalfile FILE] [--hash-mb N] [--syzygy PATH] [--quiet]
//   datagen --remake RECORD --out DIR [--openings FILE] [--syzygy PATH] [--evalfile FILE] [--quiet]
//
// The file is named by seed, start time and process id, so runs on several
// machines never collide; stopping the run at any moment keeps every game
// that was finished (each one is written and flushed whole).
//
// Beside the games, a ".remake" record says what made them: the commit, the
// network's and the openings' checksums, the settings, and which worker
// finished each game in file order. A worker's games follow from the seed
// alone (every search is bounded by nodes, never by a clock), so --remake
// plays them again and writes the same file byte for byte: a small record
// keeps a large file. The record is rewritten every few seconds and always
// describes the part of the file written by then.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/build_commit.h"
#include "common/clock.h"
#include "common/engine_setup.h"
#include "common/game_board.h"
#include "common/openings.h"
#include "network/architecture.h"
#include "network/loader.h"
#include "search/instance.h"
#include "tablebases/registry.h"
#include "training/run_record.h"
#include "training/selfplay.h"

using namespace Brenvik;
using namespace Brenvik::Training;
using namespace Brenvik::Tools;

namespace {

// How often the record beside a running file is brought up to date.
constexpr int64_t RECORD_EVERY_MS = 10000;

std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested = true; }

int usage(const std::string& why) {
    std::fprintf(stderr, "datagen: %s\n", why.c_str());
    std::fprintf(stderr,
                 "usage: datagen --out DIR [--threads N] [--nodes N] [--node-cap M] [--time S] [--games N]\n"
                 "               [--positions N] [--seed N] [--openings FILE] [--chess960-share F]\n"
                 "               [--random-plies N] [--use-nnue true|false] [--evalfile FILE] [--hash-mb N]\n"
                 "               [--syzygy PATH] [--quiet]\n"
                 "       datagen --remake RECORD --out DIR [--openings FILE] [--syzygy PATH] [--evalfile FILE]\n"
                 "               [--quiet]\n");
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "datagen: %s\n", why.c_str());
    return 1;
}

struct Config {
    SelfPlaySettings play;
    std::string outDir, openingsPath, evalFile, syzygyPath, remakePath;
    int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    double seconds = 0;
    uint64_t maxGames = 0, maxPositions = 0, seed = uint64_t(std::time(nullptr));
    size_t hashMegabytes = 2;
    bool useNetwork = false, quiet = false;
    std::set<std::string> given;  // the options on the command line
};

// Empty on success, else what was wrong.
std::string parseArguments(const std::vector<std::string>& args, Config& c) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        c.given.insert(a);
        const bool hasValue = i + 1 < args.size();
        const std::string v = hasValue ? args[i + 1] : "";
        char* end = nullptr;
        const double number = hasValue ? std::strtod(v.c_str(), &end) : 0;
        const bool numeric = hasValue && !v.empty() && *end == '\0' && number >= 0;
        if (a == "--quiet") {
            c.quiet = true;
            continue;
        }
        if (!hasValue) return "missing value after " + a;
        ++i;
        if (a == "--out")
            c.outDir = v;
        else if (a == "--openings")
            c.openingsPath = v;
        else if (a == "--evalfile")
            c.evalFile = v;
        else if (a == "--syzygy")
            c.syzygyPath = v;
        else if (a == "--remake")
            c.remakePath = v;
        else if (a == "--use-nnue" && (v == "true" || v == "false"))
            c.useNetwork = v == "true";
        else if (!numeric)
            return "bad value for " + a + ": " + v;
        else if (a == "--threads" && number >= 1 && number <= MAX_RECORDED_WORKERS)
            c.threads = int(number);
        else if (a == "--nodes" && number >= 1)
            c.play.nodesPerMove = uint64_t(number);
        else if (a == "--node-cap" && number >= 1 && number <= 1000)
            c.play.nodeCapMultiple = uint64_t(number);
        else if (a == "--time")
            c.seconds = number;
        else if (a == "--games")
            c.maxGames = uint64_t(number);
        else if (a == "--positions")
            c.maxPositions = uint64_t(number);
        else if (a == "--seed")
            c.seed = uint64_t(number);
        else if (a == "--chess960-share" && number <= 1)
            c.play.chess960Share = number;
        else if (a == "--random-plies")
            c.play.randomPliesFromBook = c.play.randomPliesFromStart = int(number);
        else if (a == "--hash-mb" && number >= 1 && number <= 1024)
            c.hashMegabytes = size_t(number);
        else
            return "bad argument: " + a;
    }
    return "";
}

// Takes the run's settings from its record; what a remake may still say is
// where the openings, tables and network file are on this machine.
std::string adoptRecord(const RunRecord& r, Config& c) {
    for (const std::string& a : c.given)
        if (a != "--remake" && a != "--out" && a != "--openings" && a != "--syzygy" && a != "--evalfile" &&
            a != "--quiet")
            return a + " is fixed by the record";
    c.seed = r.seed;
    c.threads = r.threads;
    c.play.nodesPerMove = r.nodes;
    c.play.nodeCapMultiple = r.nodeCapMultiple;
    c.play.chess960Share = r.chess960Share;
    c.play.randomPliesFromBook = r.randomPliesFromBook;
    c.play.randomPliesFromStart = r.randomPliesFromStart;
    c.hashMegabytes = size_t(r.hashMegabytes);
    c.useNetwork = r.network != "classical";
    if (c.evalFile.empty() && r.network != "builtin" && r.network != "classical") c.evalFile = r.network;
    if (!c.given.count("--openings")) c.openingsPath = r.openings;
    if (!c.given.count("--syzygy")) c.syzygyPath = r.syzygy;
    if (r.order.empty()) return "the record holds no games";
    return "";
}

// The network as the record names it, and its checksum; false when the file
// cannot be read.
bool describeNetwork(const Config& c, RunRecord& r) {
    if (!c.useNetwork) {
        r.network = "classical";
        return true;
    }
    if (c.evalFile.empty() || c.evalFile == Eval::NNUE::DEFAULT_NETWORK_NAME) {
        r.network = "builtin";
        r.networkChecksum = checksum64(Eval::NNUE::embeddedNetworkData(), Eval::NNUE::embeddedNetworkSize());
        return true;
    }
    r.network = c.evalFile;
    uint64_t bytes = 0;
    return checksumFile(c.evalFile, r.networkChecksum, bytes);
}

}  // namespace

int main(int argc, char* argv[]) {
    initEngineForTools();
    Config c;
    if (const std::string why = parseArguments(std::vector<std::string>(argv + 1, argv + argc), c); !why.empty())
        return usage(why);
    if (c.outDir.empty()) return usage("give --out DIR");

    const bool remaking = !c.remakePath.empty();
    RunRecord recorded;
    if (remaking) {
        std::string error;
        if (!readRecordFile(c.remakePath, recorded, error)) return fail(c.remakePath + ": " + error);
        if (const std::string why = adoptRecord(recorded, c); !why.empty()) return usage(why);
    } else if (c.seconds == 0 && c.maxGames == 0 && c.maxPositions == 0) {
        return usage("give --time, --games or --positions");
    }

    RunRecord record;
    record.commit = buildCommit();
    record.seed = c.seed;
    record.threads = c.threads;
    record.nodes = c.play.nodesPerMove;
    record.nodeCapMultiple = c.play.nodeCapMultiple;
    record.chess960Share = c.play.chess960Share;
    record.randomPliesFromBook = c.play.randomPliesFromBook;
    record.randomPliesFromStart = c.play.randomPliesFromStart;
    record.hashMegabytes = c.hashMegabytes;

    if (!c.openingsPath.empty()) {
        for (const Opening& o : loadOpenings(c.openingsPath, false)) c.play.openings.push_back(o.fen);
        if (c.play.openings.empty()) return usage("no openings read from " + c.openingsPath);
        uint64_t bytes = 0;
        if (!checksumFile(c.openingsPath, record.openingsChecksum, bytes)) return fail("cannot read " + c.openingsPath);
        record.openings = c.openingsPath;
    }
    // What every worker's search probes and adjudicates with.
    TablebaseRegistry tablebases;
    if (!c.syzygyPath.empty()) {
        tablebases.init(c.syzygyPath);
        if (tablebases.maxPieces() == 0) return usage("no tablebase files found in " + c.syzygyPath);
        c.play.useTablebases = true;
        record.syzygy = c.syzygyPath;
        record.tablebases = tablebases.size();
    }
    // Every worker's search is handed this network.
    Eval::NNUE::LoadedNetwork network;
    if (!selectEvaluation(network, c.useNetwork, c.evalFile))
        return fail("the network " + c.evalFile + " could not be loaded");
    if (!describeNetwork(c, record)) return fail("cannot read " + c.evalFile);

    std::vector<uint64_t> quota;  // a remake's games per worker
    if (remaking) {
        if (recorded.commit != record.commit)
            std::fprintf(stderr, "datagen: warning: the record was made at %s, this is %s; the games may differ\n",
                         recorded.commit.c_str(), record.commit.c_str());
        if (recorded.network != "classical" && record.network != "classical" &&
            recorded.networkChecksum != record.networkChecksum)
            return fail("the network's checksum is " + checksumText(record.networkChecksum) + ", the record's " +
                        checksumText(recorded.networkChecksum) + " (give the record's network with --evalfile)");
        if (!recorded.openings.empty() && recorded.openingsChecksum != record.openingsChecksum)
            return fail("the openings' checksum is " + checksumText(record.openingsChecksum) + ", the record's " +
                        checksumText(recorded.openingsChecksum));
        if (recorded.tablebases != record.tablebases)
            return fail("found " + std::to_string(record.tablebases) + " tablebases, the record used " +
                        std::to_string(recorded.tablebases));
        quota = recorded.gamesPerWorker();
    }

    std::error_code ec;
    std::filesystem::create_directories(c.outDir, ec);
    const std::string path = c.outDir + "/" +
                             (remaking ? recorded.gameFile
                                       : "games-s" + std::to_string(c.seed) + "-" + Tools::utcText("%Y%m%d-%H%M%S") +
                                             "-p" + std::to_string(::getpid()) + ".bvg");
    if (remaking && std::filesystem::exists(path)) return fail(path + " exists already");
    record.gameFile = std::filesystem::path(path).filename().string();
    const std::string recordPath = recordPathFor(path);
    GameFileWriter writer;
    if (!writer.open(path)) return fail("cannot write " + path);
    if (!remaking && !writeRecordFile(recordPath, record)) return fail("cannot write " + recordPath);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    std::mutex lock;
    uint64_t games = 0, positions = 0, nodes = 0, depths = 0;
    uint64_t results[3] = {0, 0, 0};
    uint64_t adjudicated[5] = {0, 0, 0, 0, 0};
    bool writeFailed = false;
    // A remake holds a worker's games until the record's order reaches them.
    std::vector<std::deque<GameRecord>> held(size_t(c.threads));
    size_t nextInOrder = 0;
    std::atomic<uint64_t> gamesClaimed{0};
    const int64_t started = monotonicMs();
    auto limitReached = [&]() {
        if (stopRequested) return true;
        if (c.seconds > 0 && double(monotonicMs() - started) >= c.seconds * 1000) return true;
        std::lock_guard<std::mutex> g(lock);
        return c.maxPositions > 0 && positions >= c.maxPositions;
    };
    auto saveRecord = [&] {
        if (remaking) return;
        RunRecord copy;
        {
            std::lock_guard<std::mutex> g(lock);
            record.bytes = writer.bytesWritten();
            record.checksum = writer.checksum();
            copy = record;
        }
        if (!writeRecordFile(recordPath, copy)) std::fprintf(stderr, "datagen: cannot write %s\n", recordPath.c_str());
    };
    // Under the lock: a finished game goes to the file (at once, or in a
    // remake when the order comes to it).
    auto store = [&](int w, const GameRecord& game) {
        auto put = [&](const GameRecord& g, int worker) {
            if (!writer.write(g)) return false;
            if (!remaking) record.order.push_back(uint16_t(worker));
            return true;
        };
        if (!remaking) return put(game, w);
        held[size_t(w)].push_back(game);
        while (nextInOrder < recorded.order.size() && !held[recorded.order[nextInOrder]].empty()) {
            auto& queue = held[recorded.order[nextInOrder]];
            if (!put(queue.front(), recorded.order[nextInOrder])) return false;
            queue.pop_front();
            ++nextInOrder;
        }
        return true;
    };

    // Watches the limits so that workers stop mid-game once time is up.
    std::atomic<bool> stopWorkers{false};
    std::atomic<bool> finished{false};
    std::thread watcher([&] {
        int64_t lastReport = monotonicMs(), lastRecord = lastReport;
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (remaking ? stopRequested.load() : limitReached()) stopWorkers = true;
            if (monotonicMs() - lastRecord >= RECORD_EVERY_MS) {
                lastRecord = monotonicMs();
                saveRecord();
            }
            if (!c.quiet && monotonicMs() - lastReport >= 5000) {
                lastReport = monotonicMs();
                std::lock_guard<std::mutex> g(lock);
                const double elapsed = double(lastReport - started) / 1000;
                double fraction = 0;
                if (remaking) fraction = double(games) / double(recorded.order.size());
                if (c.seconds > 0) fraction = std::max(fraction, elapsed / c.seconds);
                if (c.maxGames > 0) fraction = std::max(fraction, double(games) / double(c.maxGames));
                if (c.maxPositions > 0) fraction = std::max(fraction, double(positions) / double(c.maxPositions));
                const double eta = fraction > 0 ? elapsed / fraction - elapsed : 0;
                std::fprintf(stderr, "games %llu, positions %llu (%.0f/s), %.0f nodes/s, elapsed %.0f s, ETA %.0f s\n",
                             (unsigned long long)games, (unsigned long long)positions, double(positions) / elapsed,
                             double(nodes) / elapsed, elapsed, eta);
            }
        }
    });

    std::vector<std::thread> workers;
    for (int w = 0; w < c.threads; ++w) {
        workers.emplace_back([&, w] {
            SearchInstance searcher(c.hashMegabytes, network, tablebases);
            // The games run on the searcher's own thread, so that every search
            // starts at once instead of being handed over to it.
            searcher.run([&] {
                GameBoard board(searcher.thread());
                SplitMix64 rng(c.seed * 1000003 + uint64_t(w));
                SelfPlayGame game;
                for (uint64_t played = 0;;) {
                    if (remaking ? played >= quota[size_t(w)] : c.maxGames > 0 && gamesClaimed++ >= c.maxGames) break;
                    if (stopWorkers) break;
                    if (!playSelfPlayGame(c.play, rng, board, searcher, stopWorkers, game)) {
                        if (stopWorkers) break;
                        continue;
                    }
                    ++played;
                    std::lock_guard<std::mutex> g(lock);
                    if (!store(w, game.record)) {
                        std::fprintf(stderr, "datagen: write to %s failed\n", path.c_str());
                        writeFailed = true;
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
    record.complete = !writeFailed;
    saveRecord();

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
    if (!remaking) {
        std::printf("record %s\n", recordPath.c_str());
        return writeFailed ? 1 : 0;
    }
    if (nextInOrder < recorded.order.size())
        return fail("stopped after " + std::to_string(nextInOrder) + " of the record's " +
                    std::to_string(recorded.order.size()) + " games");
    if (writer.bytesWritten() != recorded.bytes || writer.checksum() != recorded.checksum)
        return fail("the games differ from the record: " + std::to_string(writer.bytesWritten()) + " bytes, checksum " +
                    checksumText(writer.checksum()) + "; recorded " + std::to_string(recorded.bytes) +
                    " bytes, checksum " + checksumText(recorded.checksum));
    std::printf("identical to the record: %llu games, %llu bytes, checksum %s\n",
                (unsigned long long)recorded.order.size(), (unsigned long long)recorded.bytes,
                checksumText(recorded.checksum).c_str());
    return 0;
}
