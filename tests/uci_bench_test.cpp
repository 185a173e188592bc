// The benchmark's command list and its failure on a missing position file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"
#include "frontend/bench.h"

using namespace Brenvik;
using namespace BrenvikTest;

namespace {

// Checks the benchmark at two levels: benchCommands is called directly and its command list
// compared, and the engine runs as a child process whose exit status, output and standard error
// are read back. The list has a fixed shape: Threads, Hash and ucinewgame, then for a position an
// optional evaluation switch, the position and its search or eval, and last the switch back to the
// network. commandsFor hands the argument words to the generator and passes on the name of a file
// that failed. summaryOf takes the closing figures from the standard error, which is examined once
// the engine has ended.
std::vector<std::string> commandsFor(const std::string& arguments, const std::string& currentFen = "",
                                     std::string* failedFile = nullptr) {
    std::istringstream words(arguments);
    std::vector<std::string> commands;
    std::string failed;
    bool ok = benchCommands(words, currentFen, commands, failed);
    if (failedFile) *failedFile = ok ? "" : failed;
    return commands;
}

// Searching backwards from index 0 can match at the first character alone, so this is a prefix
// test, and each match adds 1 as a bool. Longer lines count as well: the prefix "setoption name
// Use NNUE" takes in both the true and the false switch.
int countStartingWith(const std::vector<std::string>& commands, const std::string& prefix) {
    int n = 0;
    for (const std::string& c : commands) n += c.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace

TEST(BenchCommands, DefaultsSearchEveryBuiltInPositionToDepthThirteen) {
    // The table's 50 entries are 47 positions and 3 option lines, which get no search of their
    // own. The counts of 47 in these tests, and the "/47" of the progress lines, rest on that, so
    // adding a position changes them too.
    ASSERT_EQ(BENCH_POSITIONS.size(), 50u);
    std::vector<std::string> commands = commandsFor("");
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[0], "setoption name Threads value 1");
    EXPECT_EQ(commands[1], "setoption name Hash value 16");
    EXPECT_EQ(commands[2], "ucinewgame");
    EXPECT_EQ(commands.back(), "setoption name Use NNUE value true");

    // 47 positions (46 standard and the Chess960 one) and three Chess960 switches.
    EXPECT_EQ(countStartingWith(commands, "go depth 13"), 47);
    // Finding 47 again for the bare "go " shows that no search was given a limit other than depth
    // 13.
    EXPECT_EQ(countStartingWith(commands, "go "), 47);
    EXPECT_EQ(countStartingWith(commands, "position fen "), 47);
    EXPECT_EQ(countStartingWith(commands, "setoption name UCI_Chess960 value "), 3);

    // Each search follows its position, which follows an evaluation switch that
    // alternates classical (first) and network.
    int positions = 0;
    for (size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].rfind("go ", 0) != 0) continue;
        // The index is unsigned, so a search among the first two commands would make i - 2 wrap
        // round to a huge value. The assertion ends the test before that.
        ASSERT_GE(i, 2u);
        EXPECT_EQ(commands[i - 1].rfind("position fen ", 0), 0u) << i;
        EXPECT_EQ(commands[i - 2],
                  positions % 2 == 0 ? "setoption name Use NNUE value false" : "setoption name Use NNUE value true")
            << i;
        ++positions;
    }
    // The Chess960 position is searched with Chess960 on, and it is switched off after.
    std::string chess960 =
        "position fen bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1 moves g2g3 d7d5 "
        "d2d4 c8h3 c1g5 e8d6 g5e7 f7f6";
    // The whole command is compared, moves included, because this position is followed by moves
    // that must stay in the same "position" line.
    size_t at = 0;
    while (at < commands.size() && commands[at] != chess960) ++at;
    ASSERT_LT(at, commands.size());
    // The order around it is: Chess960 on, evaluation switch, position (at), search, Chess960 off.
    // The evaluation switch in between is why the first option line is two places before the
    // position, not one.
    EXPECT_EQ(commands[at - 2], "setoption name UCI_Chess960 value true");
    EXPECT_EQ(commands[at + 2], "setoption name UCI_Chess960 value false");
}

TEST(BenchCommands, ArgumentsChooseHashThreadsLimitSourceAndMode) {
    // The arguments come as hash, threads, limit, source, mode, while the commands set Threads
    // before Hash, so 64 and 4 change places. A single position takes the first turn of the
    // alternation, which is classical, and the network is switched on again at the end.
    std::vector<std::string> current = commandsFor("64 4 5000 current movetime", "8/8/8/8/8/6k1/6p1/6K1 w - - 0 1");
    EXPECT_EQ(current, (std::vector<std::string>{"setoption name Threads value 4", "setoption name Hash value 64",
                                                 "ucinewgame", "setoption name Use NNUE value false",
                                                 "position fen 8/8/8/8/8/6k1/6p1/6K1 w - - 0 1", "go movetime 5000",
                                                 "setoption name Use NNUE value true"}));

    // "eval" replaces the searches by evaluation reports.
    std::vector<std::string> eval = commandsFor("16 1 1 default eval");
    EXPECT_EQ(countStartingWith(eval, "eval"), 47);
    EXPECT_EQ(countStartingWith(eval, "go "), 0);

    // Evaluation modes: all classical, all network, or no switching at all.
    std::vector<std::string> classical = commandsFor("16 1 13 default depth classical");
    EXPECT_EQ(countStartingWith(classical, "setoption name Use NNUE value false"), 47);
    std::vector<std::string> network = commandsFor("16 1 13 default depth NNUE");
    EXPECT_EQ(countStartingWith(network, "setoption name Use NNUE value true"), 48);  // and the final one
    std::vector<std::string> untouched = commandsFor("16 1 13 default depth pure");
    EXPECT_EQ(countStartingWith(untouched, "setoption name Use NNUE"), 1);
    // Three setup commands, 47 pairs of position and search, three Chess960 switches and the final
    // network switch make 3 + 94 + 3 + 1 = 101.
    EXPECT_EQ(untouched.size(), 3u + 47 * 2 + 3 + 1);

    // Malformed words pass through to the handlers that will refuse them.
    std::vector<std::string> odd = commandsFor("lots many");
    EXPECT_EQ(odd[0], "setoption name Threads value many");
    EXPECT_EQ(odd[1], "setoption name Hash value lots");
}

TEST(BenchCommands, FileSourceTakesEveryNonEmptyLineInOrder) {
    TemporaryDirectory directory;
    std::string path = directory.file("positions.txt");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so it is complete before the generator opens it. Its contents cover a FEN without move
    // counters, an empty line, an option line and a FEN with moves.
    std::ofstream(path) << "8/8/8/8/8/6k1/6p1/6K1 w - -\n\n"
                        << "setoption name UCI_Chess960 value true\n"
                        << "4k3/8/8/8/8/8/8/4K2R w K - 0 1 moves e1g1\n";
    std::vector<std::string> commands = commandsFor("16 1 5 " + path + " nodes NNUE");
    // The empty line leaves no trace, and the option line is passed on as it stands, with neither
    // an evaluation switch nor a search. The FEN without counters is not filled in at this stage.
    EXPECT_EQ(commands,
              (std::vector<std::string>{"setoption name Threads value 1", "setoption name Hash value 16", "ucinewgame",
                                        "setoption name Use NNUE value true",
                                        "position fen 8/8/8/8/8/6k1/6p1/6K1 w - -", "go nodes 5",
                                        "setoption name UCI_Chess960 value true", "setoption name Use NNUE value true",
                                        "position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1 moves e1g1", "go nodes 5",
                                        "setoption name Use NNUE value true"}));

    // The generator must hand back the path exactly as it was given, since the engine's error
    // message is built around it.
    std::string failed;
    commandsFor("16 1 5 " + directory.file("missing.txt"), "", &failed);
    EXPECT_EQ(failed, directory.file("missing.txt"));
}

TEST(BenchCommands, MissingPositionFileEndsTheEngineWithStatusOne) {
    TemporaryDirectory directory;
    std::string missing = directory.file("nowhere.fen");
    EngineRun run = runEngine({"bench", "16", "1", "1", missing, "depth"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "Unable to open file " + missing + "\n");

    // The same from the loop: nothing after it is answered.
    EngineRun looped = runEngine({}, {"bench 16 1 1 " + missing, "isready"});
    EXPECT_EQ(looped.status, 1);
    EXPECT_EQ(looped.errors, "Unable to open file " + missing + "\n");
    // An engine that carried on after the error would have answered the "isready" that was sent
    // behind the benchmark.
    for (const std::string& line : looped.lines) EXPECT_NE(line, "readyok");
}

namespace {

// The three summary figures from the end of the benchmark's standard error.
struct Summary {
    bool found = false;
    // The figures start at -1, which no real count can be, so a summary that was not found cannot
    // pass for one with zero nodes.
    long long time = -1, nodes = -1, perSecond = -1;
};

Summary summaryOf(const std::string& errors) {
    Summary s;
    size_t at = errors.find("\n===========================\nTotal time (ms) : ");
    if (at == std::string::npos) return s;
    // White space in the format matches any run of white space, so the line breaks and padding
    // need not agree exactly, but the words must. Only a result of 3 counts as found; a summary
    // cut short may still have filled the earlier fields.
    s.found = std::sscanf(errors.c_str() + at,
                          "\n===========================\nTotal time (ms) : %lld\nNodes searched  : %lld\n"
                          "Nodes/second    : %lld",
                          &s.time, &s.nodes, &s.perSecond) == 3;
    return s;
}

}  // namespace

TEST(Bench, EvalModeReportsEveryPositionInOrderAndSearchesNothing) {
    EngineProcess engine({}, "");
    // Takes the banner, so that a missing first line fails here and not in a later wait.
    ASSERT_TRUE(engine.readLine());
    engine.send("bench 16 1 1 default eval");
    // Commands are handled in order, so the "Fen: " answer comes after the whole benchmark and
    // shows the position it left behind.
    engine.send("d");
    auto fen = engine.waitFor("Fen: ");
    engine.closeInput();
    ASSERT_EQ(engine.waitForExit(), 0);
    const std::string& errors = engine.errorText();

    // Progress: one line per position, numbered 1 to 47, with the FEN being evaluated.
    size_t at = 0;
    for (int k = 1; k <= 47; ++k) {
        std::string label = "\nPosition: " + std::to_string(k) + "/47 (";
        at = errors.find(label, at);
        ASSERT_NE(at, std::string::npos) << label;
        // Moving past the label just found makes the next search start behind it. The 47 labels
        // must therefore appear in ascending order, not merely somewhere in the text.
        at += label.size();
    }
    // Index 1 means that only the line break of the first progress line comes before it: nothing
    // else was written to standard error earlier.
    EXPECT_EQ(errors.find("Position: 1/47 (rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1)\n"), 1u);
    // Moves after a FEN are played before the position is evaluated.
    EXPECT_NE(errors.find("Position: 5/47 (rq3rk1/ppp2ppp/1bnpN3/3N2B1/4P3/7P/PPPQ1PP1/2KR3R b - - 0 14)\n"),
              std::string::npos);

    Summary s = summaryOf(errors);
    ASSERT_TRUE(s.found) << errors;
    // The time is the divisor of the nodes per second, so even a run shorter than a millisecond
    // has to report at least 1.
    EXPECT_GE(s.time, 1);
    EXPECT_EQ(s.nodes, 0);
    EXPECT_EQ(s.perSecond, 0);
    // No debug counter lines between the last position and the summary.
    EXPECT_EQ(errors.find("Total ", 0), errors.find("Total time (ms)"));

    // The loop's position is left at the last one, the Chess960 game after its moves.
    ASSERT_TRUE(fen);
    // "Fen: " is five characters long. The text from there to the next space is the piece
    // placement alone, without side to move, castling rights or counters.
    EXPECT_EQ(fen->substr(5, fen->find(' ', 5) - 5), "bb1n1rkr/ppp1Q1pp/3n1p2/3p4/3P4/6Pq/PPP1PP1P/BB1NNRKR");
}

TEST(Bench, CommandLineBenchRunsAndExits) {
    TemporaryDirectory directory;
    std::string path = directory.file("two.fen");
    std::ofstream(path) << "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\n8/8/8/8/8/6k1/6p1/6K1 w - -\n";
    EngineRun run = runEngine({"bench", "16", "1", "2", path, "depth"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.errors.find("\nPosition: 1/2 (4k3/8/8/8/8/8/4P3/4K3 w - - 0 1)\n"), std::string::npos);
    // The file gives this FEN without counters, yet the progress line has "0 1": it prints the
    // position the engine set up, not the text of the file.
    EXPECT_NE(run.errors.find("\nPosition: 2/2 (8/8/8/8/8/6k1/6p1/6K1 w - - 0 1)\n"), std::string::npos);
    Summary s = summaryOf(run.errors);
    ASSERT_TRUE(s.found) << run.errors;
    EXPECT_GE(s.time, 1);
    // The division is in integers and rounds down: 100 nodes in 3 ms give 100000 / 3 = 33333.
    EXPECT_EQ(s.perSecond, s.nodes * 1000 / s.time);
}

TEST(Bench, LimitsThatWouldNotEndItsSearchesAreRefusedAndTheLoopGoesOn) {
    // Each of these made a search that nothing but "stop" could end, which the
    // benchmark waited for while the loop read nothing. The first is the
    // fuzzer's reproducer.
    const std::vector<std::string> refused = {"bench 1M-\"1 2 current depth", "bench 16 1 xyz current depth",
                                              "bench 16 1 0 current depth",   "bench 16 1 -3 current nodes",
                                              "bench 16 1 5 current mate",    "bench 16 1 5 current searchmoves",
                                              "bench 16 1 5 current wtime",   "bench 16 1 13 current foo"};
    for (const std::string& bench : refused) {
        // Skips the six characters of "bench ", since the generator expects only the words behind
        // the command.
        std::istringstream words(bench.substr(6));
        std::vector<std::string> commands;
        std::string failed, refusal;
        EXPECT_FALSE(benchCommands(words, "", commands, failed, &refusal)) << bench;
        EXPECT_TRUE(commands.empty()) << bench;
        // An empty file name keeps a refused limit apart from a file that cannot be opened; that
        // one ends the engine with status 1, while a refusal leaves it running.
        EXPECT_EQ(failed, "") << bench;

        EngineRun run = runEngine({}, {bench, "isready"}, milliseconds(10000));
        EXPECT_EQ(run.status, 0) << bench;
        EXPECT_EQ(countStartingWith(run.lines, "info string bench needs a limit that ends every search"), 1) << bench;
        EXPECT_EQ(countStartingWith(run.lines, "readyok"), 1) << bench;
        EXPECT_EQ(countStartingWith(run.lines, "bestmove "), 0) << bench;
    }
}
