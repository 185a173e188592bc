// Search figures that tests must not time: nodes per second by thread count,
// how closely clock and movetime searches keep to their limits, and how fast
// "stop" is answered. Usage: search_bench [seconds per position, default 1]
// or search_bench stop (only the stop latencies, every sample shown).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/stopwatch.h"
#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"
#include "eval/evaluate.h"
#include "frontend/engine.h"
#include "frontend/options.h"
#include "frontend/settings.h"
#include "frontend/tables.h"
#include "random.h"
#include "search/thread.h"
#include "search/timeman.h"

using namespace Brenvik;

namespace {

// This tool's engine, made on first use and taken down at exit.
Engine& engine() {
    // Constructed by the first call, which main makes through setOption only after initTables()
    // has run.
    static Engine theEngine;
    return theEngine;
}

const char* const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "2r2rk1/pp1bqppp/2n1pn2/3p4/2PP4/1PN1PN2/P2B1PPP/2RQ1RK1 w - - 0 12",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "6k1/5ppp/8/3r4/8/2R5/5PPP/6K1 w - - 0 30",
    "8/8/4k3/3p4/3P4/4K3/8/8 w - - 0 50",
};

// A position together with the list that holds its state record. The position is given a pointer
// into that list, so the list has to exist before the constructor body runs, which the member
// initialiser ensures. Each Root serves one search.
struct Root {
    Position pos;
    StateListPtr states = std::make_unique<StateList>(1);
    explicit Root(const char* fen) { pos.setFromFen(fen, false, &states->back(), nullptr); }
};

// Runs one search to its end and returns the milliseconds it took. The limits are a copy, so
// stamping the start time leaves the caller's untouched, and the stamp comes after the FEN is
// parsed so that set-up is not counted.
int64_t runSearch(const char* fen, SearchLimits limits) {
    Root root(fen);
    limits.startTime = now();
    engine().pool.startThinking(root.pos, root.states, limits, false, Settings::search(engine().options),
                                Settings::tablebaseRules(engine().options));
    engine().pool.waitForSearchFinished();
    return now() - limits.startTime;
}

void setOption(const std::string& name, const std::string& value) { engine().options.assign(name, value); }

}  // namespace

int main(int argc, char* argv[]) {
    const bool onlyStop = argc > 1 && std::string(argv[1]) == "stop";
    // Whole seconds, at least one: "2" gives 2000 ms, while "0" or text that is not a number gives
    // 1000 ms.
    const int64_t perPositionMs = argc > 1 && !onlyStop ? std::max(1, std::atoi(argv[1])) * 1000 : 1000;

    // The searches' own UCI lines are not wanted here.
    std::ofstream sink("/dev/null");
    // The figures go to stderr, so they still appear while std::cout is diverted.
    std::streambuf* const console = std::cout.rdbuf(sink.rdbuf());

    initTables();
    setOption("Use NNUE", "false");
    setOption("Hash", "64");

    if (!onlyStop) {
        std::fprintf(stderr, "Nodes per second, classical evaluation, %zu positions x %lld ms:\n", std::size(POSITIONS),
                     static_cast<long long>(perPositionMs));
        double nps1 = 0;
        for (int threads : {1, 2, 4, 8}) {
            setOption("Threads", std::to_string(threads));
            // Cleared once per thread count, so that a later count does not profit from what an
            // earlier one left behind. The positions within one round do share state.
            engine().searchClear();
            uint64_t nodes = 0;
            int64_t elapsed = 0;
            for (const char* fen : POSITIONS) {
                SearchLimits limits;
                limits.moveTime = perPositionMs;
                elapsed += runSearch(fen, limits);
                nodes += engine().pool.nodesSearched();
            }
            // Nodes over milliseconds, scaled to seconds: 8,000,000 nodes in 8000 ms give
            // 1,000,000 nps. The floor of 1 ms prevents a division by zero.
            const double nps = double(nodes) * 1000.0 / double(std::max<int64_t>(elapsed, 1));
            // One thread has to stay first in the list, because every later ratio divides by this
            // figure.
            if (threads == 1) nps1 = nps;
            std::fprintf(stderr, "  threads %d: %12.0f nps  (x%.2f of one thread)\n", threads, nps, nps / nps1);
        }

        setOption("Threads", "1");
        std::fprintf(stderr, "\nClock searches (Move Overhead 10), worst time beyond the hard maximum:\n");
        {
            // The fixed seed gives the same sequence of clocks on every run.
            XorShiftRandom random(777);
            int64_t worstOver = INT64_MIN, worstMax = 0;
            int count = 0;
            for (int i = 0; i < 200; ++i) {
                SearchLimits limits;
                // Clocks run from 50 to 3049 ms with increments of 0, 50 or 100 ms. Both sides get
                // the same values, so it does not matter who is to move.
                const int64_t clockMs = 50 + int64_t(random.next() % 3000);
                limits.time[WHITE] = limits.time[BLACK] = clockMs;
                limits.increment[WHITE] = limits.increment[BLACK] = int64_t(random.next() % 3) * 50;
                // About half the searches get 0, the others 1 to 40 moves to go.
                limits.movesToGo = random.next() % 2 ? 0 : int(1 + random.next() % 40);
                const char* fen = POSITIONS[i % std::size(POSITIONS)];
                const int64_t took = runSearch(fen, limits);
                // Read after the search has ended, so it is the limit that search worked with. A
                // search of 180 ms against a maximum of 175 counts as 5 over; one that ends early
                // gives a negative figure.
                const int64_t hardLimit = std::max<int64_t>(engine().pool.time.maximum(), 0);
                if (took - hardLimit > worstOver) {
                    worstOver = took - hardLimit;
                    worstMax = hardLimit;
                }
                ++count;
            }
            std::fprintf(stderr, "  %d searches: worst %lld ms beyond the maximum (that maximum was %lld ms)\n", count,
                         static_cast<long long>(worstOver), static_cast<long long>(worstMax));
        }

        std::fprintf(stderr, "\ngo movetime 1000, worst overshoot:\n");
        for (int threads : {1, 8}) {
            setOption("Threads", std::to_string(threads));
            // Starts at the lowest value so that a result below zero, when every search ends
            // early, is still reported.
            int64_t worst = INT64_MIN;
            for (int i = 0; i < 5; ++i) {
                SearchLimits limits;
                limits.moveTime = 1000;
                worst = std::max(worst, runSearch(POSITIONS[i % std::size(POSITIONS)], limits) - 1000);
            }
            std::fprintf(stderr, "  threads %d: %lld ms over 1000 ms\n", threads, static_cast<long long>(worst));
        }
    }

    std::fprintf(stderr, "\nstop latency (go infinite, stop after 50-300 ms), worst of 40:\n");
    for (int threads : {1, 8}) {
        setOption("Threads", std::to_string(threads));
        // Seeded again for each thread count, so both face the same series of delays.
        XorShiftRandom random(99);
        int64_t worstUs = 0;
        for (int i = 0; i < 40; ++i) {
            Root root(POSITIONS[i % std::size(POSITIONS)]);
            SearchLimits limits;
            // Started directly because runSearch would wait for the end, and an infinite search
            // ends only once it is told to stop.
            limits.startTime = now();
            limits.infinite = 1;
            engine().pool.startThinking(root.pos, root.states, limits, false, Settings::search(engine().options),
                                        Settings::tablebaseRules(engine().options));
            // Waits 50 to 299 ms, so that the stop arrives at varying points of a search under
            // way.
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + random.next() % 250));
            // Taken before the request, so the latency covers both making it and the main thread
            // finishing. The nanosecond clock resolves fractions of a millisecond.
            const Bench::Clock::time_point stopAt = Bench::Clock::now();
            engine().pool.requestStop();
            engine().pool.main()->waitForSearchFinished();
            const int64_t us = int64_t(Bench::secondsSince(stopAt) * 1e6);
            if (onlyStop) std::fprintf(stderr, " %.1f", double(us) / 1000.0);
            worstUs = std::max(worstUs, us);
        }
        std::fprintf(stderr, "%s  threads %d: %.2f ms\n", onlyStop ? "\n" : "", threads, double(worstUs) / 1000.0);
    }

    // Drops the threads while std::cout still points at the sink. The stream buffer is then
    // restored because the sink dies with main, whereas std::cout and the static engine outlive
    // it.
    engine().pool.setThreadCount(0, 0);
    std::cout.rdbuf(console);
    return 0;
}
