// Move generation speed and deep perft checks.
//
//   perft_bench            start-up table cost, then leaves per second for the
//                          start position (depth 6) and "kiwipete" (depth 5)
//   perft_bench --suite [chess960.tsv]
//                          additionally every count of the standard suite and
//                          every count of the Chess960 file, at full depth
//
// Exits with status 1 if any count is wrong.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/stopwatch.h"
#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/perft_suite.h"
#include "board/position.h"
#include "board/psqt.h"

using namespace Brenvik;
using namespace Brenvik::Bench;

namespace {

// Counts legal move tree leaves with perft and compares them with known figures, timing the work
// on the way. Start-up tables are built and timed first, then two suite positions are run under
// the stopwatch, and with --suite every listed depth of the suite and of a Chess960 file is
// checked untimed. Both paths get their count from one helper that sets up a fresh position per
// call. Each result is folded into a single flag that becomes the exit status.
uint64_t leaves(const std::string& fen, bool chess960, int depth) {
    Position pos;
    PositionState st;
    pos.setFromFen(fen, chess960, &st, nullptr);
    return perft(pos, depth);
}

// Prints only on a mismatch and returns instead of exiting, so one run lists every wrong count.
bool check(const std::string& fen, bool chess960, int depth, uint64_t expected) {
    uint64_t got = leaves(fen, chess960, depth);
    if (got == expected) return true;
    std::printf("WRONG: %s depth %d: %llu, expected %llu\n", fen.c_str(), depth, (unsigned long long)got,
                (unsigned long long)expected);
    return false;
}

// The clock also covers setting up the position, which is tiny beside millions of leaves.
bool speed(const char* name, const std::string& fen, int depth, uint64_t expected) {
    auto start = Clock::now();
    uint64_t got = leaves(fen, false, depth);
    double seconds = secondsSince(start);
    std::printf("%-10s depth %d: %llu leaves in %.3f s = %.1f million leaves/s%s\n", name, depth,
                (unsigned long long)got, seconds, got / seconds / 1e6, got == expected ? "" : "  WRONG COUNT");
    return got == expected;
}

}  // namespace

int main(int argc, char** argv) {
    // Each initialiser is timed separately, and all three run before the first position is set up.
    auto start = Clock::now();
    initPieceSquareTables();
    double psqtSeconds = secondsSince(start);
    start = Clock::now();
    initBitboards();
    double bitboardSeconds = secondsSince(start);
    start = Clock::now();
    initHashKeys();
    double keySeconds = secondsSince(start);
    std::printf("start-up: piece-square tables %.3f ms, bitboards and magics %.3f ms, keys and cycle table %.3f ms\n",
                psqtSeconds * 1e3, bitboardSeconds * 1e3, keySeconds * 1e3);

    // counts starts at depth 1, so depth 6 is counts[5] and depth 5 is counts[4].
    bool ok = speed("startpos", PERFT_SUITE[0].fen, 6, PERFT_SUITE[0].counts[5]);
    // &= does not short-circuit: the second position is still run and reported after a failure in
    // the first.
    ok &= speed("kiwipete", PERFT_SUITE[1].fen, 5, PERFT_SUITE[1].counts[4]);

    if (argc > 1 && std::string(argv[1]) == "--suite") {
        auto suiteStart = Clock::now();
        for (const PerftSuiteCase& c : PERFT_SUITE)
            for (int d = 0; d < c.depths; ++d) ok &= check(c.fen, c.chess960, d + 1, c.counts[d]);
        std::string tsv = argc > 2 ? argv[2] : "../shared/perft/chess960.tsv";
        std::ifstream in(tsv);
        if (!in) {
            std::printf("cannot read %s\n", tsv.c_str());
            return 1;
        }
        int positions = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string fen;
            std::getline(fields, fen, '\t');
            int depth = 0;
            // Fields after the FEN are the expected counts from depth 1 upwards: "fen, 20, 400"
            // checks 20 at depth 1 and 400 at depth 2.
            for (std::string n; std::getline(fields, n, '\t');) ok &= check(fen, true, ++depth, std::stoull(n));
            ++positions;
        }
        std::printf("suite: %s, %d Chess960 positions, %.1f s\n", ok ? "all counts right" : "ERRORS", positions,
                    secondsSince(suiteStart));
    }
    return ok ? 0 : 1;
}
