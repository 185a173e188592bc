// The shipped placeholder network: reproducible from our own tool, and a
// count of material and placement for the side to move.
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

class NetworkPlaceholderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Testing::initEngineTables();
        wasEnabled = networkEnabled;
        loadedNetworkName = "None";
        selectNetwork(true, DEFAULT_NETWORK_NAME, "");
        ASSERT_EQ(loadedNetworkName, DEFAULT_NETWORK_NAME);
    }
    void TearDown() override { networkEnabled = wasEnabled; }

    Value score(const std::string& fen) {
        PositionState st{};
        Position pos;
        pos.setFromFen(fen, false, &st, nullptr);
        return evaluateNetwork(pos);
    }

    bool wasEnabled = false;
};

}  // namespace

TEST(NetworkPlaceholderFile, ShippedFileIsExactlyWhatOurToolWrites) {
    const std::string tool = std::string(BRENVIK_TOOLS_DIR) + "/make_placeholder_network";
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("brenvik-placeholder-" + std::to_string(::getpid()) + ".nnue");
    ASSERT_EQ(std::system((tool + " " + out.string() + " > /dev/null").c_str()), 0);
    std::string written = readFile(out.string());
    std::filesystem::remove(out);
    std::string shipped = readFile(std::string(BRENVIK_SOURCE_DIR) + "/data/" + DEFAULT_NETWORK_NAME);
    ASSERT_EQ(written.size(), 21022697u);
    EXPECT_TRUE(written == shipped) << "data/ holds a network the placeholder tool does not write";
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
        {"rnbqkbnr/ppppppp1/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "rnbqkbnr/ppppppp1/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"},
        {"rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"},
        {"rnbqk1nr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "rnbqk1nr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"},
        {"rnbqkbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "rnbqkbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"},
        {"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"},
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
    for (const auto& pair : pairs)
        EXPECT_EQ(score(pair[0]), score(pair[1])) << pair[0];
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
