// A position and its mirror images are the same position to the tables: every
// symmetry of the board must give the listed result and distance.
#include <gtest/gtest.h>

#include "tablebase_test_support.h"
#include "tablebases/probe.h"

using namespace Brenvik;
using namespace BrenvikTest;

namespace {

Square mirrorFiles(Square s) { return s ^ 7; }
Square mirrorRanks(Square s) { return s ^ 56; }
Square transpose(Square s) { return (s >> 3) | ((s & 7) << 3); }

// FEN of the position with every piece moved to map(square), colours swapped
// (with the side to move) when swapColours is set.
template <typename Map>
std::string transformedFen(const Position& pos, Map map, bool swapColours) {
    Piece board[SQUARE_COUNT] = {};
    for (Square s = SQ_A1; s <= SQ_H8; ++s)
        if (pos.pieceOn(s) != NO_PIECE) board[map(s)] = swapColours ? flipColor(pos.pieceOn(s)) : pos.pieceOn(s);
    std::string fen = placementText(board);
    const bool whiteToMove = (pos.side() == WHITE) != swapColours;
    return fen + (whiteToMove ? " w - - 0 1" : " b - - 0 1");
}

}  // namespace

TEST(TablebaseSymmetry, MirroredAndColourFlippedPositionsGetTheListedValues) {
    REQUIRE_SYZYGY_TABLES();
    TablesAt tables(syzygyDirectory());
    const std::vector<ProbeCase> cases = loadProbeCases();
    ASSERT_FALSE(cases.empty());

    struct Symmetry {
        const char* name;
        Square (*map)(Square);
        bool keepsPawns;  // pawns only allow the file mirror
    };
    const Symmetry symmetries[] = {
        {"identity", [](Square s) { return s; }, true},
        {"file mirror", mirrorFiles, true},
        {"rank mirror", mirrorRanks, false},
        {"half turn", [](Square s) { return mirrorFiles(mirrorRanks(s)); }, false},
        {"diagonal", transpose, false},
        {"anti-diagonal", [](Square s) { return mirrorFiles(mirrorRanks(transpose(s))); }, false},
        {"quarter turn", [](Square s) { return mirrorFiles(transpose(s)); }, false},
        {"three-quarter turn", [](Square s) { return mirrorRanks(transpose(s)); }, false},
    };

    int wrong = 0, probed = 0;
    for (size_t i = 0; i < cases.size() && wrong < 20; i += 3) {
        const ProbeCase& c = cases[i];
        TestPosition original(c.fen);
        const bool pawns = original.pos.pieces(PAWN) != 0;
        for (const Symmetry& sym : symmetries) {
            if (pawns && !sym.keepsPawns) continue;
            for (bool swapColours : {false, true}) {
                // Swapping colours turns the board over as well, so pawns still advance.
                auto map = [&](Square s) { return swapColours ? mirrorRanks(sym.map(s)) : sym.map(s); };
                const std::string fen = transformedFen(original.pos, map, swapColours);
                TestPosition tp(fen);
                ProbeStatus wdlStatus, dtzStatus;
                const int wdl = probeWdl(testTablebases(), tp.pos, wdlStatus);
                const int dtz = probeDtz(testTablebases(), tp.pos, dtzStatus);
                ++probed;
                if (wdl != c.wdl || dtz != c.dtz || wdlStatus == Failed || dtzStatus == Failed) {
                    ++wrong;
                    ADD_FAILURE() << sym.name << (swapColours ? ", colours swapped" : "") << " of " << c.fen << ": "
                                  << fen << " gives wdl " << wdl << " dtz " << dtz << ", listed " << c.wdl << " "
                                  << c.dtz;
                }
            }
        }
    }
    EXPECT_GT(probed, 2000);
}
