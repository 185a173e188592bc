// Two networks held side by side in one process: every position owner and
// every search instance evaluates with the network it is handed, and gets
// exactly what it gets with that network alone. The second network is the
// built-in one with its feature-layer biases and output bias changed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "eval/evaluate.h"
#include "network/architecture.h"
#include "network/evaluate_network.h"
#include "network/loader.h"
#include "search/thread.h"
#include "tablebases/registry.h"
#include "test_init.h"
#include "two_networks_support.h"

using namespace Brenvik;
using namespace BrenvikTest::NetworkPair;
using Eval::NNUE::LoadedNetwork;

namespace {

// Each position is followed by this many plies, so that the sums are also
// kept incrementally while the other network evaluates in between.
constexpr int PLIES = 6;

void addToInt16(std::string& bytes, size_t offset, int delta) {
    const int v = int16_t(uint16_t(uint8_t(bytes[offset]) | uint8_t(bytes[offset + 1]) << 8)) + delta;
    bytes[offset] = char(v & 0xFF);
    bytes[offset + 1] = char((v >> 8) & 0xFF);
}

// The built-in file with every feature-layer bias moved (so that the sums of
// every position differ) and the output bias raised.
const std::string& perturbedImage() {
    static const std::string image = [] {
        std::string bytes(reinterpret_cast<const char*>(Eval::NNUE::embeddedNetworkData()),
                          Eval::NNUE::embeddedNetworkSize());
        const size_t featureBiases = 16 + std::strlen(Eval::NNUE::NETWORK_DESCRIPTION);
        for (int k = 0; k < Eval::NNUE::FEATURE_LAYER_SIZE; ++k) addToInt16(bytes, featureBiases + 2 * k, k % 7 - 3);
        const size_t outputBias = bytes.size() - Eval::NNUE::HIDDEN_SIZE - 4;
        addToInt16(bytes, outputBias, 700);
        return bytes;
    }();
    return image;
}

void loadPerturbed(LoadedNetwork& network) {
    std::istringstream in(perturbedImage());
    ASSERT_TRUE(network.load("perturbed.nnue", in));
    network.setEnabled(true);
}

void loadShipped(LoadedNetwork& network) {
    network.select(true, Eval::NNUE::DEFAULT_NETWORK_NAME, "");
    ASSERT_EQ(network.loadedName(), Eval::NNUE::DEFAULT_NETWORK_NAME);
}

class TwoNetworks : public ::testing::Test {
protected:
    void SetUp() override {
        Testing::initEngineTables();
        ASSERT_NO_FATAL_FAILURE(loadShipped(shipped));
        ASSERT_NO_FATAL_FAILURE(loadPerturbed(second));
    }

    LoadedNetwork shipped, second;
};

// The network's raw output and the engine's evaluation after every ply of
// the line, for each position.
struct Evaluations {
    std::vector<Value> raw, blended;
    bool operator==(const Evaluations&) const = default;
};

void record(Board& board, Evaluations& out) {
    out.raw.push_back(Eval::NNUE::evaluateNetwork(board.pos));
    out.blended.push_back(Eval::evaluatePosition(board.pos));
}

// What an owner of that network gets with no other network in its holder's
// place: a holder of its own, loaded the same way.
Evaluations evaluationsAlone(void (*load)(LoadedNetwork&)) {
    LoadedNetwork only;
    load(only);
    auto owner = std::make_unique<Thread>(0);
    owner->network = &only.view();
    Evaluations e;
    for (const char* fen : FENS) {
        Board board(fen, owner.get());
        record(board, e);
        for (int ply = 0; ply < PLIES; ++ply) {
            board.playNextMove();
            record(board, e);
        }
    }
    return e;
}

constexpr int SEARCH_DEPTH = 8;

}  // namespace

// Two owners, one per network, take turns evaluating ply by ply: each must
// get what an owner of that network alone gets, and the two networks must
// disagree, or the comparison would show nothing.
TEST_F(TwoNetworks, EachOwnerEvaluatesWithItsOwnNetworkAsIfItWereAlone) {
    auto first = std::make_unique<Thread>(0), other = std::make_unique<Thread>(1);
    first->network = &shipped.view();
    other->network = &second.view();
    Evaluations mixed[2];
    for (const char* fen : FENS) {
        Board a(fen, first.get()), b(fen, other.get());
        record(a, mixed[0]);
        record(b, mixed[1]);
        for (int ply = 0; ply < PLIES; ++ply) {
            a.playNextMove();
            b.playNextMove();
            record(b, mixed[1]);
            record(a, mixed[0]);
        }
    }

    EXPECT_TRUE(mixed[0] == evaluationsAlone(loadShipped)) << "the shipped network";
    EXPECT_TRUE(mixed[1] == evaluationsAlone(loadPerturbed)) << "the second network";
    int differing = 0;
    for (size_t i = 0; i < mixed[0].raw.size(); ++i) differing += mixed[0].raw[i] != mixed[1].raw[i];
    EXPECT_EQ(differing, int(mixed[0].raw.size())) << "the two networks agree somewhere";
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
// on two threads, give exactly what an instance with that network searching
// alone gives (move, score, depth and nodes).
TEST_F(TwoNetworks, ThreadedTwoInstancesSearchingAtOnceGiveWhatEachGivesAlone) {
    const TablebaseRegistry& noTables = TablebaseRegistry::none();
    std::vector<std::string> alone[2];
    {
        SearchInstance withShipped(1, shipped, noTables);
        alone[0] = instanceSearches(withShipped, SEARCH_DEPTH);
    }
    {
        SearchInstance withSecond(1, second, noTables);
        alone[1] = instanceSearches(withSecond, SEARCH_DEPTH);
    }
    ASSERT_NE(alone[0], alone[1]) << "the two networks give the same searches";

    std::vector<std::string> together[2];
    SearchInstance withShipped(1, shipped, noTables), withSecond(1, second, noTables);
    std::thread a([&] { withShipped.run([&] { together[0] = instanceSearches(withShipped, SEARCH_DEPTH); }); });
    std::thread b([&] { withSecond.run([&] { together[1] = instanceSearches(withSecond, SEARCH_DEPTH); }); });
    a.join();
    b.join();
    for (int n = 0; n < 2; ++n) EXPECT_EQ(together[n], alone[n]) << (n == 0 ? "shipped" : "second") << " network";
}
