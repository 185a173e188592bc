// The evaluation entry point with the network enabled: which evaluation is
// chosen, how the network's output is scaled, damped and bounded, and the
// Chess960 cornered-bishop correction.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/hybrid.h"
#include "network/evaluate_network.h"
#include "network/loader.h"
#include "network_fixtures.h"
#include "search/thread.h"
#include "test_init.h"

using namespace Brenvik;
using namespace Brenvik::Eval;
using namespace NetworkFixtures;

namespace {

constexpr Value CLASSICAL = 1001;  // sentinels telling which evaluation answered
constexpr Value NETWORK = 2002;

struct ChoiceCase {
    const char* what;
    BlendInputs in;
    Value classicalValue;  // what the classical evaluation returns in this case
    Value expected;
};

// The three thresholds the table is built around.
constexpr int BOUND = BLEND_CLASSICAL_BASE;
constexpr int RANDOM_MIN = BLEND_RANDOM_CHOICE_MIN_IMBALANCE;
constexpr int FALLBACK = BLEND_FALLBACK_BASE;
// The classical bound at r50 0 with one bishop each (1650 of non-pawn material).
constexpr int BISHOPS_BOUND = BOUND + 1650 / 64;

// psqEndgame, nonPawnMaterial, pawnCount, halfmoveClock, nodeCount, oppositeBishops
const ChoiceCase CHOICE_CASES[] = {
    // With no pieces and r50 = 0 the classical bound is |eg| > BOUND.
    {"balanced: network", {0, 0, 4, 0, 1, false}, CLASSICAL, NETWORK},
    {"eg at the bound at r50 0: network", {BOUND, 0, 4, 0, 1, false}, CLASSICAL, NETWORK},
    {"eg just over at r50 0: classical", {BOUND + 1, 0, 4, 0, 1, false}, CLASSICAL, CLASSICAL},
    {"-eg just over at r50 0: classical", {-BOUND - 1, 0, 4, 0, 1, false}, CLASSICAL, CLASSICAL},
    {"eg at twice the bound at r50 16: network", {2 * BOUND, 0, 4, 16, 1, false}, CLASSICAL, NETWORK},
    {"eg just over twice at r50 16: classical", {2 * BOUND + 1, 0, 4, 16, 1, false}, CLASSICAL, CLASSICAL},
    {"pieces raise the bound", {BOUND + 2538 / 64, 2538, 4, 0, 1, false}, CLASSICAL, NETWORK},
    {"pieces raise the bound, just over", {BOUND + 1 + 2538 / 64, 2538, 4, 0, 1, false}, CLASSICAL, CLASSICAL},
    // A preferred classical value that turns out small falls back to the network.
    {"classical just under the fallback falls back", {2000, 0, 4, 0, 1, false}, FALLBACK - 1, NETWORK},
    {"-classical just under the fallback falls back", {2000, 0, 4, 0, 1, false}, 1 - FALLBACK, NETWORK},
    {"classical at the fallback stays", {2000, 0, 4, 0, 1, false}, FALLBACK, FALLBACK},
    {"fallback bound grows with r50", {4000, 0, 4, 16, 1, false}, 2 * FALLBACK - 1, NETWORK},
    // One position in eight by the node counter goes classical once |eg| >
    // RANDOM_MIN, without the fallback check.
    {"node counter 0, eg just over", {RANDOM_MIN + 1, 5000, 16, 0, 0, false}, 5, 5},
    {"node counter 4, -eg just over", {-RANDOM_MIN - 1, 5000, 16, 0, 4, false}, 5, 5},
    {"node counter 8", {RANDOM_MIN + 1, 5000, 16, 0, 8, false}, 5, NETWORK},
    {"node counter 1", {RANDOM_MIN + 1, 5000, 16, 0, 1, false}, 5, NETWORK},
    {"node counter 0, eg at the threshold", {RANDOM_MIN, 5000, 16, 0, 0, false}, 5, NETWORK},
    // Material override: classical, never the fallback.
    {"lone bishop", {0, 825, 8, 0, 1, false}, 3, 3},
    {"lone bishop, lopsided eg", {3000, 825, 8, 0, 1, false}, 3, 3},
    {"below two rooks, one pawn", {0, 2551, 1, 0, 1, false}, 3, 3},
    {"below two rooks, no pawn", {0, 0, 0, 0, 1, false}, 3, 3},
    {"below two rooks, two pawns", {0, 2551, 2, 0, 1, false}, 3, NETWORK},
    {"two rooks, no pawn", {0, 2552, 0, 0, 1, false}, 3, NETWORK},
    // Opposite bishops: a preferred classical value below the classical bound
    // (BISHOPS_BOUND) goes to the network on the node counter's one in eight.
    {"opposite bishops, counter 0", {2000, 1650, 4, 0, 0, true}, BISHOPS_BOUND - 7, NETWORK},
    {"opposite bishops, counter 1", {2000, 1650, 4, 0, 1, true}, BISHOPS_BOUND - 7, BISHOPS_BOUND - 7},
    {"same-coloured bishops, counter 0", {2000, 1650, 4, 0, 0, false}, BISHOPS_BOUND - 7, BISHOPS_BOUND - 7},
    {"opposite bishops, value above the bound", {2000, 1650, 4, 0, 0, true}, BISHOPS_BOUND + 1, BISHOPS_BOUND + 1},
};

TEST(NetworkHybridChoice, EachPositionGetsTheEvaluationItsMaterialAndCounterCallFor) {
    for (const ChoiceCase& c : CHOICE_CASES) {
        int classicalCalls = 0, networkCalls = 0;
        Value v = blendEvaluations(
            c.in,
            [&] {
                ++classicalCalls;
                return c.classicalValue;
            },
            [&] {
                ++networkCalls;
                return NETWORK;
            });
        EXPECT_EQ(v, c.expected) << c.what;
        // Neither evaluation runs twice, and the network only when it answers.
        EXPECT_LE(classicalCalls, 1) << c.what;
        EXPECT_EQ(networkCalls, v == NETWORK ? 1 : 0) << c.what;
    }
}

// Positions evaluated with a network whose output is one constant, so that
// every network value follows from the scaling rule alone.
class NetworkHybridTest : public ::testing::Test {
protected:
    static constexpr Value RAW = 1000;  // the network's output everywhere

    static void SetUpTestSuite() {
        Testing::initEngineTables();
        Eval::init();
    }

    void SetUp() override {
        network.setEnabled(true);
        thread.network = &network.view();
        install(RAW);
        allocateCaches(thread);
        thread.nodeCount = 1;  // keeps the node counter's classical share out
    }

    void TearDown() override { releaseCaches(thread); }

    void install(int32_t raw) {
        auto set = NNUE::ParameterSet::allocate();
        set->layers->output.bias = raw * NNUE::OUTPUT_DIVISOR;
        network.install(std::move(set));
    }

    Position& setup(const std::string& fen, bool chess960 = false) {
        Board& b = boards.emplace_back();
        b.pos.setFromFen(fen, chess960, &b.state, &thread);
        return b.pos;
    }

    // The network path from the definition: material scale and tempo.
    static Value expectedNetworkValue(int raw, int pawns, int npm, int r50) {
        int scale = (504 * pawns + npm) / 32 + 580 - 4 * r50;
        return raw * scale / 1024 + 28;
    }

    struct Board {
        Position pos;
        PositionState state{};
    };
    std::deque<Board> boards;
    // Declared before the thread, which points at it.
    NNUE::LoadedNetwork network;
    Thread thread{0};
};

constexpr int START_NPM = 2 * (2 * 781 + 2 * 825 + 2 * 1276 + 2538);

TEST_F(NetworkHybridTest, NetworkValueIsScaledByMaterialAndDampedByTheClock) {
    struct Case {
        const char* fen;
        int pawns, npm, r50;
    };
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 16, START_NPM, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", 16, START_NPM, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 50 40", 16, START_NPM, 50},
        {"r3k3/pppp4/8/8/8/8/PPPP4/R3K3 w - - 7 30", 8, 2 * 1276, 7},
    };
    for (const Case& c : cases) {
        Position& pos = setup(c.fen);
        Value expected = expectedNetworkValue(RAW, c.pawns, c.npm, c.r50) * (100 - c.r50) / 100;
        EXPECT_EQ(evaluatePosition(pos), expected) << c.fen;
    }
}

TEST_F(NetworkHybridTest, FiftyMoveCounterAtHundredGivesZero) {
    Position& pos = setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 100 80");
    EXPECT_EQ(evaluatePosition(pos), 0);
}

TEST_F(NetworkHybridTest, ExtremeNetworkOutputIsBoundedBelowTablebaseWins) {
    for (int raw : {100000, -100000, 2000000000 / NNUE::OUTPUT_DIVISOR}) {
        install(raw);
        Position& pos = setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
        EXPECT_EQ(evaluatePosition(pos), raw > 0 ? 31507 : -31507) << raw;
    }
}

TEST_F(NetworkHybridTest, NetworkIsNeverAskedWhenSwitchedOff) {
    network.setEnabled(false);
    Position& pos = setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 20 11");
    EXPECT_EQ(evaluatePosition(pos), classicalEvaluation(pos) * 80 / 100);
    // The accumulator was never touched.
    EXPECT_EQ(pos.currentState()->accumulator.status[WHITE], NNUE::NeedsRefresh);
}

TEST_F(NetworkHybridTest, LowMaterialIsEvaluatedClassically) {
    for (const char* fen :
         {"8/8/4k3/8/8/2B5/4K3/8 w - - 0 1", "8/8/4k3/8/3p4/8/4K3/R7 w - - 0 1", "8/8/4k3/8/8/8/4K3/N6n b - - 0 1"}) {
        Position& pos = setup(fen);
        EXPECT_EQ(evaluatePosition(pos), classicalEvaluation(pos)) << fen;
    }
}

TEST_F(NetworkHybridTest, ChessNineSixtyBishopShutInByItsOwnPawnIsCorrected) {
    struct Case {
        const char* fen;
        Value correction;  // for the side to move
    };
    const Case cases[] = {
        {"4kb2/pppppppp/8/8/8/8/1PPPPPPP/B3K3 w - - 0 1", -150},  // a1 bishop, b2 pawn, b3 empty
        {"4kb2/pppppppp/8/8/8/8/1PPPPPPP/B3K3 b - - 0 1", 150},
        {"4kb2/pppppppp/8/8/8/1P6/1P1PPPPP/B3K3 w - - 0 1", -200},  // b3 occupied
        {"4kb2/pppppppp/8/8/8/8/PPPPPPPP/4K2B w - - 0 1", -150},    // h1 bishop, g2 pawn
        {"b3k3/1ppppppp/8/8/8/8/PPPPPPPP/4KB2 w - - 0 1", 150},     // a8 bishop, b7 pawn
        {"b3k3/1ppppppp/1p6/8/8/8/PPPPPPPP/4KB2 b - - 0 1", -200},  // b6 occupied
        {"4k2b/pppppppp/8/8/8/8/PPPPPPPP/4KB2 b - - 0 1", -150},    // h8 bishop, g7 pawn
        {"4kb2/pppppppp/8/8/8/8/P1PPPPPP/B3K3 w - - 0 1", 0},       // no pawn in front
        {"b3k3/1ppppppp/8/8/8/8/1PPPPPPP/B3K3 w - - 0 1", 0},       // both shut in
    };
    for (const Case& c : cases) {
        Position& standard = setup(c.fen, false);
        Position& shuffle = setup(c.fen, true);
        EXPECT_EQ(corneredBishopCorrection(shuffle), c.correction) << c.fen;
        // Only Chess960 games get it, and only on the network path.
        EXPECT_EQ(scaledNetworkValue(shuffle) - scaledNetworkValue(standard), c.correction) << c.fen;
        EXPECT_EQ(evaluatePosition(shuffle) - evaluatePosition(standard), c.correction) << c.fen;
    }
}

}  // namespace
