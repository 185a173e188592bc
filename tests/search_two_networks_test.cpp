// Two networks held side by side in one process: every position owner and
// every search instance evaluates with the network it is handed, and gets
// exactly what a process holding only that network gets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "engine_process.h"
#include "eval/evaluate.h"
#include "frontend/search_info.h"
#include "network/architecture.h"
#include "network/evaluate_network.h"
#include "network/loader.h"
#include "search/instance.h"
#include "search/thread.h"
#include "tablebases/registry.h"
#include "test_init.h"

using namespace Brenvik;
using Eval::NNUE::LoadedNetwork;

namespace {

const char* const FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "6k1/pp3ppp/4p3/2P5/1P1r4/P3K3/5PPP/3R4 b - - 0 30",
};

// Each position is followed by this many plies, so that the sums are also
// kept incrementally while the other network evaluates in between.
constexpr int PLIES = 6;

// The second network: the placeholder tool's file, written once per process.
std::string secondNetworkPath() {
    static const std::string path = [] {
        const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                          ("brenvik-second-network-" + std::to_string(::getpid()) + ".nnue");
        const std::string tool = std::string(BRENVIK_TOOLS_DIR) + "/make_placeholder_network";
        if (std::system((tool + " " + out.string() + " > /dev/null").c_str()) != 0) return std::string();
        return out.string();
    }();
    return path;
}

class TwoNetworks : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        if (!secondNetworkPath().empty()) std::filesystem::remove(secondNetworkPath());
    }

    void SetUp() override {
        Testing::initEngineTables();
        ASSERT_FALSE(secondNetworkPath().empty()) << "make_placeholder_network failed";
        shipped.select(true, Eval::NNUE::DEFAULT_NETWORK_NAME, "");
        second.select(true, secondNetworkPath(), "");
        ASSERT_EQ(shipped.loadedName(), Eval::NNUE::DEFAULT_NETWORK_NAME);
        ASSERT_EQ(second.loadedName(), secondNetworkPath());
    }

    LoadedNetwork shipped, second;
};

// A position and the records of its plies, owned by a thread.
struct Board {
    Position pos;
    StateListPtr states = std::make_unique<StateList>(1);

    Board(const std::string& fen, PositionOwner* owner) { pos.setFromFen(fen, false, &states->back(), owner); }

    // The legal move a quarter of the way down the generated list: the same
    // on every board of the same position, and not always a pawn move.
    void playNextMove() {
        const MoveList<Legal> moves(pos);
        ASSERT_GT(moves.size(), 0u) << pos.toFen();
        states->emplace_back();
        pos.doMove(moves.begin()[moves.size() / 4].move, states->back());
    }
};

// The network's raw output and the engine's evaluation after every ply of
// the line, for each position.
struct Evaluations {
    std::vector<Value> raw, blended;
    bool operator==(const Evaluations&) const = default;
};

void evaluateEveryPly(Board& board, Evaluations& out) {
    out.raw.push_back(Eval::NNUE::evaluateNetwork(board.pos));
    out.blended.push_back(Eval::evaluatePosition(board.pos));
    for (int ply = 0; ply < PLIES; ++ply) {
        board.playNextMove();
        out.raw.push_back(Eval::NNUE::evaluateNetwork(board.pos));
        out.blended.push_back(Eval::evaluatePosition(board.pos));
    }
}

// What an owner with that file's network alone gets, in a holder of its own.
Evaluations evaluationsAlone(const std::string& evalFile) {
    LoadedNetwork only;
    only.select(true, evalFile, "");
    EXPECT_EQ(only.loadedName(), evalFile);
    auto owner = std::make_unique<Thread>(0);
    owner->network = &only.view();
    Evaluations e;
    for (const char* fen : FENS) {
        Board board(fen, owner.get());
        evaluateEveryPly(board, e);
    }
    return e;
}

std::string describe(const InstanceResult& r) {
    return "bestmove " + moveToText(r.best, false) + " score " + scoreText(r.score) + " depth " +
           std::to_string(r.depth) + " nodes " + std::to_string(r.nodes);
}

// The same from the last full line of a UCI search to depth: the move, the
// score, the depth and the nodes.
std::string describeUciSearch(const std::vector<std::string>& lines) {
    std::string info;
    for (const std::string& line : lines)
        if (line.rfind("info depth ", 0) == 0 && line.find(" pv ") != std::string::npos) info = line;
    std::istringstream words(info);
    std::string word, move, score, depth, nodes;
    while (words >> word) {
        if (word == "depth") words >> depth;
        if (word == "score") {
            std::string kind, value;
            words >> kind >> value;
            score = kind + " " + value;
        }
        if (word == "nodes") words >> nodes;
        if (word == "pv") words >> move;
    }
    return "bestmove " + move + " score " + score + " depth " + depth + " nodes " + nodes;
}

constexpr int SEARCH_DEPTH = 8;
constexpr size_t UCI_HASH_MEGABYTES = 16;  // the "Hash" default

// One engine process with the given "EvalFile" (the default when empty),
// searching each position from a fresh start.
std::vector<std::string> uciSearches(const std::string& evalFile) {
    std::vector<std::string> out;
    for (const char* fen : FENS) {
        BrenvikTest::EngineProcess engine;
        if (!evalFile.empty()) engine.send("setoption name EvalFile value " + evalFile);
        engine.send("position fen " + std::string(fen));
        engine.send("go depth " + std::to_string(SEARCH_DEPTH));
        const std::vector<std::string> lines = engine.readUntil("bestmove");
        EXPECT_FALSE(lines.empty()) << fen;
        out.push_back(describeUciSearch(lines));
        engine.send("quit");
        engine.waitForExit();
    }
    return out;
}

std::vector<std::string> instanceSearches(SearchInstance& instance) {
    std::vector<std::string> out;
    for (const char* fen : FENS) {
        instance.clear();
        Board board(fen, nullptr);
        out.push_back(describe(instance.search(board.pos, 0, SEARCH_DEPTH)));
    }
    return out;
}

}  // namespace

// Two owners, one per network, take turns evaluating ply by ply: each must
// get what an owner of that network alone gets, and the two files must
// disagree, or the comparison would show nothing.
TEST_F(TwoNetworks, EachOwnerEvaluatesWithItsOwnNetworkAsIfItWereAlone) {
    auto first = std::make_unique<Thread>(0), other = std::make_unique<Thread>(1);
    first->network = &shipped.view();
    other->network = &second.view();
    Evaluations mixed[2];
    for (const char* fen : FENS) {
        Board a(fen, first.get()), b(fen, other.get());
        mixed[0].raw.push_back(Eval::NNUE::evaluateNetwork(a.pos));
        mixed[1].raw.push_back(Eval::NNUE::evaluateNetwork(b.pos));
        mixed[0].blended.push_back(Eval::evaluatePosition(a.pos));
        mixed[1].blended.push_back(Eval::evaluatePosition(b.pos));
        for (int ply = 0; ply < PLIES; ++ply) {
            a.playNextMove();
            b.playNextMove();
            mixed[1].raw.push_back(Eval::NNUE::evaluateNetwork(b.pos));
            mixed[0].raw.push_back(Eval::NNUE::evaluateNetwork(a.pos));
            mixed[1].blended.push_back(Eval::evaluatePosition(b.pos));
            mixed[0].blended.push_back(Eval::evaluatePosition(a.pos));
        }
    }

    EXPECT_TRUE(mixed[0] == evaluationsAlone(Eval::NNUE::DEFAULT_NETWORK_NAME)) << "the shipped network";
    EXPECT_TRUE(mixed[1] == evaluationsAlone(secondNetworkPath())) << "the second network";
    int differing = 0;
    for (size_t i = 0; i < mixed[0].raw.size(); ++i) differing += mixed[0].raw[i] != mixed[1].raw[i];
    EXPECT_GT(differing, int(mixed[0].raw.size()) / 2) << "the two files hardly differ";
}

// Switching one holder off turns the classical evaluation on for its owners
// only: "Use NNUE" belongs to each holder, not to the process.
TEST_F(TwoNetworks, SwitchingOneNetworkOffLeavesTheOtherOn) {
    auto first = std::make_unique<Thread>(0), other = std::make_unique<Thread>(1),
         classical = std::make_unique<Thread>(2);
    first->network = &shipped.view();
    other->network = &second.view();
    classical->network = &Eval::NNUE::NO_NETWORK;
    second.setEnabled(false);
    int networkDecided = 0;
    for (const char* fen : FENS) {
        Board a(fen, first.get()), b(fen, other.get()), c(fen, classical.get());
        EXPECT_EQ(Eval::evaluatePosition(b.pos), Eval::evaluatePosition(c.pos)) << fen;
        networkDecided += Eval::evaluatePosition(a.pos) != Eval::evaluatePosition(c.pos);
    }
    EXPECT_GT(networkDecided, 0) << "the shipped network's owner evaluated classically";
}

// Two instances, each handed one of the networks, searching at the same time
// on two threads: each gives exactly what the engine's own process gives with
// that file as "EvalFile" (move, score, depth and nodes).
TEST_F(TwoNetworks, ThreadedTwoInstancesSearchLikeAnEngineProcessWithTheirFileAlone) {
    const std::vector<std::string> expected[2] = {uciSearches(""), uciSearches(secondNetworkPath())};
    ASSERT_NE(expected[0], expected[1]) << "the two files give the same searches";

    std::vector<std::string> got[2];
    const TablebaseRegistry& noTables = TablebaseRegistry::none();  // "SyzygyPath" is empty by default
    SearchInstance withShipped(UCI_HASH_MEGABYTES, shipped, noTables), withSecond(UCI_HASH_MEGABYTES, second, noTables);
    std::thread a([&] { withShipped.run([&] { got[0] = instanceSearches(withShipped); }); });
    std::thread b([&] { withSecond.run([&] { got[1] = instanceSearches(withSecond); }); });
    a.join();
    b.join();

    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(got[n].size(), expected[n].size());
        for (size_t i = 0; i < got[n].size(); ++i)
            EXPECT_EQ(got[n][i], expected[n][i]) << (n == 0 ? "shipped" : "second") << " network, " << FENS[i];
    }
}
