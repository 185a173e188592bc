// Move generation speed and deep perft checks.
//
//   perft_bench            start-up table cost, then leaves per second for the
//                          start position (depth 6) and "kiwipete" (depth 5)
//   perft_bench --suite [chess960.tsv]
//                          additionally every count of the standard suite and
//                          every count of the Chess960 file, at full depth
//
// Exits with status 1 if any count is wrong.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/psqt.h"

using namespace Brenvik;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// counts[i] is the number of leaves at depth i + 1, so the start position's counts[5] is its depth
// 6 figure, 119060324.
struct SuiteCase {
    const char* fen;
    bool chess960;
    std::vector<uint64_t> counts;
};

// main takes the first two entries by index for the speed runs, so they must stay in front and
// keep their depth 6 and depth 5 counts.
const SuiteCase SUITE[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false,
     {20, 400, 8902, 197281, 4865609, 119060324}},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false,
     {48, 2039, 97862, 4085603, 193690690}},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false, {14, 191, 2812, 43238, 674624, 11030083}},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false,
     {6, 264, 9467, 422333, 15833292}},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false, {44, 1486, 62379, 2103487, 89941194}},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false,
     {46, 2079, 89890, 3894594, 164075551}},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 1", true, {21, 528, 12189, 326672, 8146062}},
    {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 0 1", true, {21, 807, 18002, 667366, 16253601}},
    {"b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 0 1", true, {20, 479, 10471, 273318, 6417013}},
    {"qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 1", true, {22, 593, 13440, 382958, 9183776}},
};

// The position is set up from its FEN on each call, so that small cost is part of the time speed()
// measures.
uint64_t leaves(const std::string& fen, bool chess960, int depth) {
    Position pos;
    PositionState st;
    pos.setFromFen(fen, chess960, &st, nullptr);
    return perft(pos, depth, false);
}

// Prints only mismatches and returns the verdict, so the caller can go on and gather every wrong
// count in one run.
bool check(const std::string& fen, bool chess960, int depth, uint64_t expected) {
    uint64_t got = leaves(fen, chess960, depth);
    if (got == expected) return true;
    std::printf("WRONG: %s depth %d: %llu, expected %llu\n", fen.c_str(), depth, (unsigned long long)got,
                (unsigned long long)expected);
    return false;
}

// The rate is leaves over seconds in millions: 119060324 leaves in 0.5 s print as 238.1. The count
// is compared as well, so a fast but wrong generator still fails the run.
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
    auto start = Clock::now();
    // All three tables are filled before the first position is set up; start is reset between them
    // so that each is timed alone.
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

    bool ok = speed("startpos", SUITE[0].fen, 6, SUITE[0].counts[5]);
    // &= on a bool does not short-circuit, so the right-hand check runs even after an earlier one
    // has failed.
    ok &= speed("kiwipete", SUITE[1].fen, 5, SUITE[1].counts[4]);

    if (argc > 1 && std::string(argv[1]) == "--suite") {
        auto suiteStart = Clock::now();
        for (const SuiteCase& c : SUITE)
            for (size_t d = 0; d < c.counts.size(); ++d) ok &= check(c.fen, c.chess960, int(d + 1), c.counts[d]);
        // The default path is relative to the working directory, not to the program.
        std::string tsv = argc > 2 ? argv[2] : "../shared/perft/chess960.tsv";
        std::ifstream in(tsv);
        if (!in) {
            std::printf("cannot read %s\n", tsv.c_str());
            return 1;
        }
        int positions = 0;
        for (std::string line; std::getline(in, line);) {
            // Blank lines and lines starting with # are skipped and not counted as positions.
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string fen;
            std::getline(fields, fen, '\t');
            int depth = 0;
            // After the FEN, each tab-separated field is the count for the next depth: a row
            // ending in 20 and 400 checks 20 at depth 1 and 400 at depth 2. std::stoull throws on
            // a field that does not start with a number, which ends the program.
            for (std::string n; std::getline(fields, n, '\t');) ok &= check(fen, true, ++depth, std::stoull(n));
            ++positions;
        }
        // ok also carries the two speed runs, so a wrong count there shows as ERRORS here even if
        // the whole suite matched.
        std::printf("suite: %s, %d Chess960 positions, %.1f s\n", ok ? "all counts right" : "ERRORS", positions,
                    secondsSince(suiteStart));
    }
    return ok ? 0 : 1;
}
