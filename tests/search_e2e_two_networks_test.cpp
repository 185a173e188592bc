// Two network files searched at once in one process give what the engine's
// own process gives with each file as "EvalFile": the shipped network and
// the placeholder tool's, each handed to a search instance of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_process.h"
#include "network/architecture.h"
#include "network/loader.h"
#include "tablebases/registry.h"
#include "test_init.h"
#include "two_networks_support.h"

using namespace Brenvik;
using namespace BrenvikTest::NetworkPair;

namespace {

constexpr int SEARCH_DEPTH = 8;
constexpr size_t UCI_HASH_MEGABYTES = 16;  // the "Hash" default

// The second network: the placeholder tool's file, written once per process.
std::string placeholderPath() {
    static const std::string path = [] {
        const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                          ("brenvik-second-network-" + std::to_string(::getpid()) + ".nnue");
        const std::string tool = std::string(BRENVIK_TOOLS_DIR) + "/make_placeholder_network";
        if (std::system((tool + " " + out.string() + " > /dev/null").c_str()) != 0) return std::string();
        return out.string();
    }();
    return path;
}

// The move, score, depth and nodes of the last full line of a UCI search.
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

// A fresh engine process for each position, with the given "EvalFile" (the
// default when empty).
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

class TwoNetworkFiles : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        if (!placeholderPath().empty()) std::filesystem::remove(placeholderPath());
    }
};

}  // namespace

// Both instances search at the same time on two threads, each with its file;
// each gives what an engine process with that file alone gives.
TEST_F(TwoNetworkFiles, ThreadedTwoInstancesSearchLikeAnEngineProcessWithTheirFileAlone) {
    Testing::initEngineTables();
    ASSERT_FALSE(placeholderPath().empty()) << "make_placeholder_network failed";
    Eval::NNUE::LoadedNetwork shipped, placeholder;
    shipped.select(true, Eval::NNUE::DEFAULT_NETWORK_NAME, "");
    placeholder.select(true, placeholderPath(), "");
    ASSERT_EQ(shipped.loadedName(), Eval::NNUE::DEFAULT_NETWORK_NAME);
    ASSERT_EQ(placeholder.loadedName(), placeholderPath());

    const std::vector<std::string> expected[2] = {uciSearches(""), uciSearches(placeholderPath())};
    ASSERT_NE(expected[0], expected[1]) << "the two files give the same searches";

    std::vector<std::string> got[2];
    const TablebaseRegistry& noTables = TablebaseRegistry::none();  // "SyzygyPath" is empty by default
    SearchInstance withShipped(UCI_HASH_MEGABYTES, shipped, noTables);
    SearchInstance withPlaceholder(UCI_HASH_MEGABYTES, placeholder, noTables);
    std::thread a([&] { withShipped.run([&] { got[0] = instanceSearches(withShipped, SEARCH_DEPTH); }); });
    std::thread b([&] { withPlaceholder.run([&] { got[1] = instanceSearches(withPlaceholder, SEARCH_DEPTH); }); });
    a.join();
    b.join();
    EXPECT_EQ(got[0], expected[0]) << "the shipped network";
    EXPECT_EQ(got[1], expected[1]) << "the placeholder network";
}
