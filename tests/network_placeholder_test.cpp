// The placeholder network our tool writes (a count of material and placement
// for the side to move), and the trained network shipped in data/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "board/position.h"
#include "network/accumulator_state.h"
#include "network/architecture.h"
#include "network/evaluate_network.h"
#include "network/loader.h"
#include "network/network_file.h"
#include "test_init.h"

using namespace Brenvik;
using namespace Brenvik::Eval::NNUE;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where the tool's network is written once for the whole suite.
std::filesystem::path placeholderPath() {
    return std::filesystem::temp_directory_path() / ("brenvik-placeholder-" + std::to_string(::getpid()) + ".nnue");
}

bool writePlaceholder(const std::filesystem::path& out) {
    const std::string tool = std::string(BRENVIK_TOOLS_DIR) + "/make_placeholder_network";
    return std::system((tool + " " + out.string() + " > /dev/null").c_str()) == 0;
}

Value scoreOf(const LoadedNetwork& network, const std::string& fen) {
    PositionState st{};
    Position pos;
    pos.setFromFen(fen, false, &st, nullptr);
    return evaluateNetwork(network.view(), pos);
}

class NetworkPlaceholderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(writePlaceholder(placeholderPath())); }
    static void TearDownTestSuite() { std::filesystem::remove(placeholderPath()); }

    void SetUp() override {
        Testing::initEngineTables();
        placeholder.select(true, placeholderPath().string(), "");
        ASSERT_EQ(placeholder.loadedName(), placeholderPath().string());
    }

    Value score(const std::string& fen) { return scoreOf(placeholder, fen); }

    LoadedNetwork placeholder;
};

}  // namespace

TEST(NetworkPlaceholderFile, ToolWritesAFileOfTheNetworkSizeThatDiffersFromTheShippedOne) {
    const std::filesystem::path out = placeholderPath().string() + ".check";
    ASSERT_TRUE(writePlaceholder(out));
    std::string written = readFile(out.string());
    std::filesystem::remove(out);
    std::string shipped = readFile(std::string(BRENVIK_SOURCE_DIR) + "/data/" + DEFAULT_NETWORK_NAME);
    ASSERT_EQ(written.size(), 21022697u);
    ASSERT_EQ(shipped.size(), 21022697u);
    // Same header and description, different weights: data/ holds a trained network.
    EXPECT_EQ(written.substr(0, 193), shipped.substr(0, 193));
    EXPECT_FALSE(written == shipped);
}

TEST(ShippedNetwork, LoadsFromTheProgramAndValuesMaterialForTheSideToMove) {
    Testing::initEngineTables();
    LoadedNetwork shipped;
    shipped.select(true, DEFAULT_NETWORK_NAME, "");
    ASSERT_EQ(shipped.loadedName(), DEFAULT_NETWORK_NAME);
    auto scoreOf = [&shipped](const std::string& fen) { return ::scoreOf(shipped, fen); };
    // The opening is about level; a missing queen is a decisive deficit,
    // good for the side that has it whoever is to move.
    EXPECT_LT(std::abs(scoreOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")), 150);
    EXPECT_GT(scoreOf("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 600);
    EXPECT_LT(scoreOf("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), -600);
    EXPECT_GT(scoreOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR b KQkq - 0 1"), 600);
}

TEST_F(NetworkPlaceholderTest, ScoresFollowMaterialForTheSideToMove) {
    const Value start = score("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(start, 0);

    // Black without one piece of each kind in turn, seen by either side to move.
    struct Case {
        const char* fenWhiteToMove;
        const char* fenBlackToMove;
    };
    const Case missing[] = {
        {"rnbqkbnr/ppppppp1/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "rnbqkbnr/ppppppp1/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"},
        {"rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"},
        {"rnbqk1nr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "rnbqk1nr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"},
        {"rnbqkbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "rnbqkbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"},
        {"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"},
    };
    Value previous = 0;
    for (const Case& c : missing) {
        Value forWhite = score(c.fenWhiteToMove);
        // Pawn, knight, bishop, rook, queen: each worth more than the one before.
        EXPECT_GT(forWhite, previous) << c.fenWhiteToMove;
        EXPECT_EQ(score(c.fenBlackToMove), -forWhite) << c.fenBlackToMove;
        previous = forWhite;
    }
    // About a pawn's worth on the evaluation's scale for the missing pawn.
    const Value pawn = score(missing[0].fenWhiteToMove);
    EXPECT_GT(pawn, 150);
    EXPECT_LT(pawn, 260);
    // Queen and pawn in about the ratio of the engine's own piece values.
    const double ratio = double(QUEEN_VALUE_MG + QUEEN_VALUE_EG) / (PAWN_VALUE_MG + PAWN_VALUE_EG);
    EXPECT_NEAR(double(previous) / pawn, ratio, 0.15 * ratio);
}

TEST_F(NetworkPlaceholderTest, CentralPiecesCountForMoreThanCorneredOnes) {
    EXPECT_GT(score("4k3/8/8/4N3/8/8/8/4K3 w - - 0 1"), score("N3k3/8/8/8/8/8/8/4K3 w - - 0 1"));
    EXPECT_GT(score("4k3/8/8/8/3Q4/8/8/4K3 w - - 0 1"), score("4k3/8/8/8/8/8/8/Q3K3 w - - 0 1"));
}

TEST_F(NetworkPlaceholderTest, ColourFlippedPositionScoresTheSame) {
    const char* const pairs[][2] = {
        {"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
         "rnbqk2r/pppp1ppp/5n2/2b1p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R b KQkq - 4 4"},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "8/4p1p1/8/1r3P1K/kp5R/3P4/2P5/8 b - - 0 1"},
    };
    for (const auto& pair : pairs) EXPECT_EQ(score(pair[0]), score(pair[1])) << pair[0];
}

TEST_F(NetworkPlaceholderTest, AdvancedPawnsCountForMore) {
    const Value home = score("4k3/8/8/8/8/8/P7/4K3 w - - 0 1");
    const Value seventh = score("4k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    EXPECT_GT(home, 0);
    EXPECT_GT(seventh, home);
    // The same seen from the other side of the board.
    EXPECT_EQ(score("4k3/p7/8/8/8/8/8/4K3 b - - 0 1"), home);
    EXPECT_EQ(score("4k3/8/8/8/8/8/p7/4K3 b - - 0 1"), seventh);
}
