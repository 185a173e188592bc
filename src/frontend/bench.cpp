/*
 * Runs a fixed workload through the ordinary command handlers and reports time and nodes.
 * benchCommands first turns the words after "bench" into a complete list of command lines, or
 * fails before anything has run. benchCommand then executes the list in order, waiting for each
 * search to end before the next command, and sums the nodes. The handlers act on the caller's
 * position and options, so the last position of the run stays set up afterwards.
 */
#include "frontend/bench.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "eval/evaluate.h"
#include "frontend/debug_counters.h"
#include "frontend/display.h"
#include "frontend/engine.h"
#include "frontend/go_command.h"
#include "frontend/options.h"
#include "frontend/position_command.h"
#include "frontend/settings.h"
#include "frontend/uci.h"
#include "output.h"
#include "platform/platform.h"

namespace Brenvik {

// Each entry is either a "setoption" line, passed on as it stands, or a FEN with optional moves
// after it. The Chess960 option is switched on just for the position that needs it and off again
// behind it.
const std::vector<std::string> BENCH_POSITIONS = {
    "setoption name UCI_Chess960 value false",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "rq3rk1/ppp2ppp/1bnpb3/3N2B1/3NP3/7P/PPPQ1PP1/2KR3R w - - 7 14 moves d4e6",
    "r1bq1r1k/1pp1n1pp/1p1p4/4p2Q/4Pp2/1BNP4/PPP2PPP/3R1RK1 w - - 2 14 moves g2g4",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
    "r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13",
    "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "4r1k1/r1q2ppp/ppp2n2/4P3/5Rb1/1N1BQ3/PPP3PP/R5K1 w - - 1 17",
    "2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11",
    "r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16",
    "3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22",
    "r1q2rk1/2p1bppp/2Pp4/p6b/Q1PNp3/4B3/PP1R1PPP/2K4R w - - 2 18",
    "4k2r/1pb2ppp/1p2p3/1R1p4/3P4/2r1PN2/P4PPP/1R4K1 b - - 3 22",
    "3q2k1/pb3p1p/4pbp1/2r5/PpN2N2/1P2P2P/5PP1/Q2R2K1 b - - 4 26",
    "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1",
    "3b4/5kp1/1p1p1p1p/pP1PpP1P/P1P1P3/3KN3/8/8 w - - 0 1",
    "2K5/p7/7P/5pR1/8/5k2/r7/8 w - - 0 1 moves g5g6 f3e3 g6g5 e3f3",
    "8/6pk/1p6/8/PP3p1p/5P2/4KP1q/3Q4 w - - 0 1",
    "7k/3p2pp/4q3/8/4Q3/5Kp1/P6b/8 w - - 0 1",
    "8/2p5/8/2kPKp1p/2p4P/2P5/3P4/8 w - - 0 1",
    "8/1p3pp1/7p/5P1P/2k3P1/8/2K2P2/8 w - - 0 1",
    "8/pp2r1k1/2p1p3/3pP2p/1P1P1P1P/P5KR/8/8 w - - 0 1",
    "8/3p4/p1bk3p/Pp6/1Kp1PpPp/2P2P1P/2P5/5B2 b - - 0 1",
    "5k2/7R/4P2p/5K2/p1r2P1p/8/8/8 b - - 0 1",
    "6k1/6p1/P6p/r1N5/5p2/7P/1b3PP1/4R1K1 w - - 0 1",
    "1r3k2/4q3/2Pp3b/3Bp3/2Q2p2/1p1P2P1/1P2KP2/3N4 w - - 0 1",
    "6k1/4pp1p/3p2p1/P1pPb3/R7/1r2P1PP/3B1P2/6K1 w - - 0 1",
    "8/3p3B/5p2/5P2/p7/PP5b/k7/6K1 w - - 0 1",
    "5rk1/q6p/2p3bR/1pPp1rP1/1P1Pp3/P3B1Q1/1K3P2/R7 w - - 93 90",
    "4rrk1/1p1nq3/p7/2p1P1pp/3P2bp/3Q1Bn1/PPPB4/1K2R1NR w - - 40 21",
    "r3k2r/3nnpbp/q2pp1p1/p7/Pp1PPPP1/4BNN1/1P5P/R2Q1RK1 w kq - 0 16",
    "3Qb1k1/1r2ppb1/pN1n2q1/Pp1Pp1Pr/4P2p/4BP2/4B1R1/1R5K b - - 11 40",
    "4k3/3q1r2/1N2r1b1/3ppN2/2nPP3/1B1R2n1/2R1Q3/3K4 w - - 5 1",
    "8/8/8/8/5kp1/P7/8/1K1N4 w - - 0 1",
    "8/8/8/5N2/8/p7/8/2NK3k w - - 0 1",
    "8/3k4/8/8/8/4B3/4KB2/2B5 w - - 0 1",
    "8/8/1P6/5pr1/8/4R3/7k/2K5 w - - 0 1",
    "8/2p4P/8/kr6/6R1/8/8/1K6 w - - 0 1",
    "8/8/3P3k/8/1p6/8/1P6/1K3n2 b - - 0 1",
    "8/R7/2q5/8/6k1/8/1P5p/K6R w - - 0 124",
    "6k1/3b3r/1p1p4/p1n2p2/1PPNpP1q/P3Q1p1/1R1RB1P1/5K2 b - - 0 1",
    "r2r1n2/pp2bk2/2p1p2p/3q4/3PN1QP/2P3R1/P4PP1/5RK1 w - - 0 1",
    "8/8/8/8/8/6k1/6p1/6K1 w - -",
    "7k/7P/6K1/8/3B4/8/8/8 b - -",
    "setoption name UCI_Chess960 value true",
    "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1 moves g2g3 d7d5 d2d4 c8h3 c1g5 e8d6 g5e7 f7f6",
    "setoption name UCI_Chess960 value false",
};

namespace {

// A search that only "stop" could end would hold the benchmark, and with it
// the command loop, for ever: without a number of at least 1 the go words
// set no limit at all, and "mate" or "wtime" leave it to the position.
bool limitEndsEverySearch(const std::string& limitType, const std::string& limit) {
    // No search runs for "eval", so whatever limit was given doesn't matter.
    if (limitType == "eval") return true;
    if (limitType != "depth" && limitType != "nodes" && limitType != "movetime" && limitType != "perft") return false;
    // Digits alone rule out signs and blanks, and 18 of them fit in a long long, so the conversion
    // below can't overflow or throw.
    if (limit.empty() || limit.size() > 18 || limit.find_first_not_of("0123456789") != std::string::npos) return false;
    // Zero passes the digit test, also when written as "000", and is turned down here.
    return std::stoll(limit) >= 1;
}

}  // namespace

// False means one of two things: failedFile names a list that couldn't be opened, or it is empty
// and the limit was turned down, with the reason in refusal if the caller passed one. The command
// list is empty in both cases.
bool benchCommands(std::istream& words, const std::string& currentFen, std::vector<std::string>& commands,
                   std::string& failedFile, std::string* refusal) {
    std::string hash = "16", threads = "1", limit = "13", source = "default", limitType = "depth", evalMode = "mixed";
    // The words are taken by position, and missing ones at the end keep their defaults: "64 2 15"
    // sets hash, threads and limit. To choose the limit type, the four words before it must be
    // given too.
    for (std::string* field : {&hash, &threads, &limit, &source, &limitType, &evalMode}) {
        std::string word;
        if (words >> word) *field = word;
    }
    commands.clear();
    failedFile.clear();
    if (!limitEndsEverySearch(limitType, limit)) {
        if (refusal)
            *refusal =
                "bench needs a limit that ends every search: depth, nodes, movetime or perft with a "
                "number from 1, or eval; not \"" +
                limitType + " " + limit + "\"";
        return false;
    }
    // Depth 13 becomes "go depth 13", repeated for each position.
    std::string searchCommand = limitType == "eval" ? "eval" : "go " + limitType + " " + limit;

    std::vector<std::string> entries;
    if (source == "default")
        entries = BENCH_POSITIONS;
    else if (source == "current")
        entries.push_back(currentFen);
    else {
        // Any other word is taken as the path of a file with one entry per line; empty lines are
        // skipped.
        std::ifstream file(pathFromUtf8(source));
        if (!file.is_open()) {
            failedFile = source;
            return false;
        }
        for (std::string line; std::getline(file, line);)
            if (!line.empty()) entries.push_back(line);
    }

    commands.clear();
    // Threads and hash come before "ucinewgame", so that the clearing works with the sizes the
    // benchmark will use.
    commands.push_back("setoption name Threads value " + threads);
    commands.push_back("setoption name Hash value " + hash);
    commands.push_back("ucinewgame");
    int positionCount = 0;
    for (const std::string& entry : entries) {
        // Option lines skip the evaluation switch and the count, so they don't disturb the
        // alternation of the mixed mode.
        if (entry.find("setoption") != std::string::npos) {
            commands.push_back(entry);
            continue;
        }
        // A mode other than these three adds no switch, and the positions run with the option as
        // it already is.
        if (evalMode == "classical")
            commands.push_back("setoption name Use NNUE value false");
        else if (evalMode == "NNUE")
            commands.push_back("setoption name Use NNUE value true");
        else if (evalMode == "mixed")
            // Classical first, then alternating with the network.
            commands.push_back(std::string("setoption name Use NNUE value ") +
                               (positionCount % 2 == 0 ? "false" : "true"));
        // Anything after the FEN, such as "moves g2g4", travels along in the same command.
        commands.push_back("position fen " + entry);
        commands.push_back(searchCommand);
        ++positionCount;
    }
    // Whatever the mode, the run ends with the network switched on.
    commands.push_back("setoption name Use NNUE value true");
    return true;
}

namespace {

// Runs one "go" of the benchmark to its end; returns the nodes it searched.
uint64_t benchSearch(Engine& engine, Position& position, std::istream& words, StateListPtr& states) {
    goCommand(engine, position, words, states);
    // The node count is final, and the position free to change, once the search has finished. The
    // limit check in benchCommands is what makes sure that this wait ends.
    engine.pool.waitForSearchFinished();
    return engine.pool.nodesSearched();
}

}  // namespace

void benchCommand(Engine& engine, Position& position, std::istream& words, StateListPtr& states) {
    std::vector<std::string> commands;
    std::string failedFile, refusal;
    // The current position is written out before the run starts to change it, for use as the
    // "current" source.
    if (!benchCommands(words, position.toFen(), commands, failedFile, &refusal)) {
        if (!failedFile.empty()) fatalExit({}, "Unable to open file " + failedFile);
        writeLine("info string " + refusal);
        return;
    }

    int total = 0;
    // Counted ahead of the run so that the progress line can show "3/48" from the start.
    for (const std::string& command : commands)
        if (command.rfind("go ", 0) == 0 || command.rfind("eval", 0) == 0) ++total;

    int64_t start = monotonicMilliseconds();
    uint64_t nodes = 0;
    int k = 1;
    for (const std::string& command : commands) {
        std::istringstream line(command);
        std::string token;
        // Taking the first word off leaves the stream where the handlers expect it: for "go depth
        // 13", goCommand reads on from "depth".
        line >> token;

        if (token == "go" || token == "eval") {
            // This shows the position as set by the command before, with its moves already played.
            std::cerr << "\nPosition: " << k++ << "/" << total << " (" << position.toFen() << ")" << std::endl;
            if (token == "go")
                nodes += benchSearch(engine, position, line, states);
            else
                evalCommand(engine, position);
        } else if (token == "setoption")
            setOptionCommand(engine.options, line);
        else if (token == "position")
            positionCommand(position, line, states, loopThread(), Settings::chess960(engine.options));
        else if (token == "ucinewgame") {
            // Restarting the clock also leaves out the thread and hash changes, which come earlier
            // in the list.
            engine.searchClear();
            start = monotonicMilliseconds();  // clearing is not measured
        }
    }

    // The extra millisecond keeps the division below from dividing by zero: 2000000 nodes in 1999
    // ms count as 2000 ms and give 1000000 per second. With "eval" the node total stays 0.
    int64_t elapsed = monotonicMilliseconds() - start + 1;
    printDebugCounters();
    std::cerr << "\n==========================="
              << "\nTotal time (ms) : " << elapsed << "\nNodes searched  : " << nodes
              << "\nNodes/second    : " << nodes * 1000 / uint64_t(elapsed) << std::endl;
}

}  // namespace Brenvik
