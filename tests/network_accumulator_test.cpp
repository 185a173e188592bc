// HalfKP features and the per-ply feature sums: the index formula, the
// choice between update and refresh, and incrementally kept sums held to a
// recomputation along random games.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "network/accumulator.h"
#include "network/evaluate_network.h"
#include "network/features.h"
#include "network/kernels.h"
#include "network/loader.h"
#include "network/network_file.h"
#include "network/parameters.h"
#include "network/refresh_cache.h"
#include "network_fixtures.h"
#include "search/instance.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tablebases/registry.h"
#include "test_init.h"

using namespace Brenvik;
using namespace Brenvik::Eval::NNUE;
using namespace NetworkFixtures;

namespace {

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The suite's network, which the fixture's thread evaluates with.
LoadedNetwork* suiteNetwork = nullptr;

// A random network installed for the whole suite: feature weights spread so
// that sums cross the clipping range, hidden weights that stress extraction.
class NetworkAccumulatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Testing::initEngineTables();
        raw = new RawNetwork(layersOnly());
        auto set = ParameterSet::allocate();
        std::mt19937 rng(2024);
        FeatureLayer& f = *set->features;
        for (auto& b : f.biases) b = int16_t(int(rng() % 160) - 40);
        for (auto& w : f.weights) w = int16_t(int(rng() % 31) - 15);
        Network& n = *set->layers;
        for (int o = 0; o < H; ++o) {
            n.hidden1.biases[o] = raw->biases1[o];
            n.hidden2.biases[o] = raw->biases2[o];
            n.output.weights[o] = raw->outputWeights[o];
        }
        arrangeHiddenLayer(n.hidden1, raw->weights1.data());
        arrangeHiddenLayer(n.hidden2, raw->weights2.data());
        n.output.bias = raw->outputBias;
        suiteNetwork = new LoadedNetwork;
        suiteNetwork->install(std::move(set));
        suiteNetwork->setEnabled(true);
    }
    static void TearDownTestSuite() {
        delete raw;
        raw = nullptr;
        delete suiteNetwork;
        suiteNetwork = nullptr;
    }
    void SetUp() override {
        suiteNetwork->setEnabled(true);
        thread.network = &suiteNetwork->view();
    }

    static RawNetwork layersOnly() {
        std::mt19937 rng(99);
        RawNetwork n;
        n.featureWeights.clear();
        n.featureWeights.shrink_to_fit();
        for (int o = 0; o < H; ++o) {
            for (int j = 0; j < T; ++j)
                n.weights1[size_t(o) * T + j] = o % 3 == 0 && rng() % 16 != 0 ? 0 : stressWeight(rng);
            n.biases1[o] = int32_t(rng() % 40000) - 20000;
            for (int j = 0; j < H; ++j) n.weights2[size_t(o) * H + j] = stressWeight(rng);
            n.biases2[o] = int32_t(rng() % 200000) - 100000;
            n.outputWeights[o] = stressWeight(rng);
        }
        n.outputBias = int32_t(rng() % 20000) - 10000;
        return n;
    }

    static RawNetwork* raw;
    Thread thread{0};
};

RawNetwork* NetworkAccumulatorTest::raw = nullptr;

// The sums of one perspective recomputed from the board and the definition
// of the feature index: biases plus one weight column per non-king piece, of
// the feature layer the position's owner evaluates with.
std::vector<int16_t> recomputedSums(const Position& pos, Color c) {
    const FeatureLayer* featureLayer = pos.owner()->network->features;
    Square king = pos.kingSquare(c);
    // Black's view turns the board half a turn: a1 <-> h8, e4 <-> d5.
    auto orient = [c](Square s) { return c == WHITE ? s : 63 - s; };
    std::vector<int32_t> sums(featureLayer->biases, featureLayer->biases + F);
    for (Square s = SQ_A1; s <= SQ_H8; ++s) {
        Piece p = pos.pieceOn(s);
        if (p == NO_PIECE || typeOf(p) == KING) continue;
        int offset = (colorOf(p) == c ? 1 : 65) + 128 * (int(typeOf(p)) - 1);
        int index = orient(s) + offset + 641 * orient(king);
        for (int k = 0; k < F; ++k) sums[k] += featureLayer->weights[size_t(index) * F + k];
    }
    std::vector<int16_t> out(F);
    for (int k = 0; k < F; ++k) out[k] = int16_t(uint16_t(uint32_t(sums[k])));
    return out;
}

std::vector<int16_t> currentSums(const Position& pos, Color c) {
    const int16_t* s = pos.currentState()->accumulator.sums[c];
    return std::vector<int16_t>(s, s + F);
}

AccumulatorStatus statusOf(const PositionState& st, Color c) { return st.accumulator.status[c]; }

Move parseMove(const Position& pos, const std::string& text) {
    for (const ScoredMove& m : MoveList<Legal>(pos))
        if (moveToText(m.move, pos.isChess960()) == text) return m.move;
    return NO_MOVE;
}

}  // namespace

TEST(NetworkFeatures, FeatureIndexFollowsKingBlocksOffsetsAndOrientation) {
    struct Case {
        Color perspective;
        Square square;
        Piece piece;
        Square king;
        int expected;
    };
    const Case cases[] = {
        // Offsets of every piece kind, own king on a1 (block 0) for White.
        {WHITE, SQ_A1, W_PAWN, SQ_A1, 1},
        {WHITE, SQ_A1, W_KNIGHT, SQ_A1, 129},
        {WHITE, SQ_A1, W_BISHOP, SQ_A1, 257},
        {WHITE, SQ_A1, W_ROOK, SQ_A1, 385},
        {WHITE, SQ_A1, W_QUEEN, SQ_A1, 513},
        {WHITE, SQ_A1, B_PAWN, SQ_A1, 65},
        {WHITE, SQ_A1, B_KNIGHT, SQ_A1, 193},
        {WHITE, SQ_A1, B_BISHOP, SQ_A1, 321},
        {WHITE, SQ_A1, B_ROOK, SQ_A1, 449},
        {WHITE, SQ_A1, B_QUEEN, SQ_A1, 577},
        // For Black the colours swap roles and the board turns: h8 is square 0.
        {BLACK, SQ_H8, B_PAWN, SQ_H8, 1},
        {BLACK, SQ_H8, W_PAWN, SQ_H8, 65},
        {BLACK, SQ_H8, B_QUEEN, SQ_H8, 513},
        {BLACK, SQ_H8, W_QUEEN, SQ_H8, 577},
        // Squares and king blocks: e4 = 28, g1 = 6; turned, e4 -> 35 and e8 -> 3.
        {WHITE, SQ_E4, W_KNIGHT, SQ_G1, 28 + 129 + 641 * 6},
        {BLACK, SQ_E4, W_KNIGHT, SQ_E8, 35 + 193 + 641 * 3},
        {BLACK, SQ_A1, B_ROOK, SQ_A1, 63 + 385 + 641 * 63},
        {WHITE, SQ_H8, B_QUEEN, SQ_H8, 63 + 577 + 641 * 63},  // the largest index: 41023
    };
    for (const Case& c : cases)
        EXPECT_EQ(featureIndex(c.perspective, c.square, c.piece, c.king), c.expected)
            << c.perspective << " " << c.square << " " << c.piece << " " << c.king;
}

TEST_F(NetworkAccumulatorTest, FirstEvaluationAfterFenRefreshesBothSides) {
    PositionState st{};
    Position pos;
    pos.setFromFen("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", false, &st, &thread);
    EXPECT_EQ(statusOf(st, WHITE), NeedsRefresh);
    EXPECT_EQ(statusOf(st, BLACK), NeedsRefresh);
    evaluateNetwork(pos);
    EXPECT_EQ(statusOf(st, WHITE), Ready);
    EXPECT_EQ(statusOf(st, BLACK), Ready);
    EXPECT_EQ(currentSums(pos, WHITE), recomputedSums(pos, WHITE));
    EXPECT_EQ(currentSums(pos, BLACK), recomputedSums(pos, BLACK));
}

TEST_F(NetworkAccumulatorTest, BareKingsGiveTheBiases) {
    PositionState st{};
    Position pos;
    pos.setFromFen("8/8/3k4/8/8/5K2/8/8 b - - 0 1", false, &st, &thread);
    evaluateNetwork(pos);
    std::vector<int16_t> biases(suiteNetwork->features()->biases, suiteNetwork->features()->biases + F);
    EXPECT_EQ(currentSums(pos, WHITE), biases);
    EXPECT_EQ(currentSums(pos, BLACK), biases);
}

// Which plies end up valid tells whether an update (which also fills the
// ply after its base) or a refresh (only the current ply) was chosen.
TEST_F(NetworkAccumulatorTest, UpdateBridgesAtMostThirtyCostUnitsWithAllPiecesOnBoard) {
    // Knight shuffles cost 2 each; null moves cost 1. "-" is a null move.
    const std::vector<std::string> shuffle = {"g1f3", "g8f6", "f3g1", "f6g8"};
    struct Case {
        int quietMoves;
        int nullMoves;  // made after the quiet moves
        bool bridged;
    };
    for (Case c : {Case{15, 0, true}, Case{16, 0, false}, Case{14, 2, true}, Case{14, 3, false}, Case{1, 0, true}}) {
        std::vector<PositionState> states(40);
        Position pos;
        pos.setFromFen(START_FEN, false, &states[0], &thread);
        evaluateNetwork(pos);
        int ply = 0;
        for (int i = 0; i < c.quietMoves; ++i) {
            Move m = parseMove(pos, shuffle[i % 4]);
            ASSERT_NE(m, NO_MOVE);
            pos.doMove(m, states[++ply]);
        }
        for (int i = 0; i < c.nullMoves; ++i) pos.doNullMove(states[++ply]);
        evaluateNetwork(pos);
        AccumulatorStatus firstAfterBase = ply > 1 ? statusOf(states[1], WHITE) : Ready;
        EXPECT_EQ(firstAfterBase == Ready, c.bridged) << c.quietMoves << " quiet, " << c.nullMoves << " null";
        EXPECT_EQ(currentSums(pos, WHITE), recomputedSums(pos, WHITE));
        EXPECT_EQ(currentSums(pos, BLACK), recomputedSums(pos, BLACK));
    }
}

TEST_F(NetworkAccumulatorTest, KingMoveRefreshesOnlyThatSide) {
    for (const char* kingMove : {"e1e2", "e1g1"}) {  // a plain king move and castling
        std::vector<PositionState> states(8);
        Position pos;
        pos.setFromFen("rnbqk2r/pppp1ppp/5n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 5 4", false, &states[0],
                       &thread);
        evaluateNetwork(pos);
        pos.doMove(parseMove(pos, "d7d6"), states[1]);
        Move m = parseMove(pos, kingMove);
        ASSERT_NE(m, NO_MOVE) << kingMove;
        pos.doMove(m, states[2]);
        evaluateNetwork(pos);
        // White recomputed from scratch and left the ply in between alone;
        // Black bridged both plies from the base.
        EXPECT_EQ(statusOf(states[1], WHITE), Stale) << kingMove;
        EXPECT_EQ(statusOf(states[1], BLACK), Ready) << kingMove;
        EXPECT_EQ(currentSums(pos, WHITE), recomputedSums(pos, WHITE)) << kingMove;
        EXPECT_EQ(currentSums(pos, BLACK), recomputedSums(pos, BLACK)) << kingMove;
    }
}

TEST_F(NetworkAccumulatorTest, MovesMadeWithTheNetworkOffAreRecomputedNotReplayed) {
    std::vector<PositionState> states(8);
    Position pos;
    pos.setFromFen(START_FEN, false, &states[0], &thread);
    evaluateNetwork(pos);
    // With the network off, move making leaves its change records unfilled.
    suiteNetwork->setEnabled(false);
    int ply = 0;
    for (const char* m : {"e2e4", "d7d5", "e4d5"}) pos.doMove(parseMove(pos, m), states[++ply]);
    suiteNetwork->setEnabled(true);
    EXPECT_EQ(evaluateNetwork(pos),
              referenceOutput(*raw, recomputedSums(pos, BLACK).data(), recomputedSums(pos, WHITE).data()));
    EXPECT_EQ(currentSums(pos, WHITE), recomputedSums(pos, WHITE));
    EXPECT_EQ(currentSums(pos, BLACK), recomputedSums(pos, BLACK));
}

// Random walks through games, forward and back as a search goes, with
// evaluations at random plies: the kept sums must always equal a
// recomputation, and every kernel set (scalar, SSSE3 and, where the
// processor has it, AVX2; scalar and NEON on ARM) the definition.
TEST_F(NetworkAccumulatorTest, IncrementalSumsEqualRecomputationAlongRandomGames) {
    struct Start {
        const char* fen;
        bool chess960;
    };
    const Start starts[] = {
        {START_FEN, false},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
        {"r3k2r/pPppp1pp/8/4Pp2/8/8/PpPPPPPP/R3K2R w KQkq f6 0 1", false},
        {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 0 1", true},
        {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 0 1", true},
    };
    using Evaluation = Value (*)(const Position&);
#if defined(BRENVIK_SIMD_X86)
    const bool avx2 = processorHasAvx2();
    if (!avx2) std::cout << "this processor has no AVX2: its kernels are not compared here\n";
    const Evaluation paths[] = {
        evaluateNetworkWith<ScalarKernels>, evaluateNetworkWith<Ssse3Kernels>,
        avx2 ? Evaluation(evaluateNetworkWith<Avx2Kernels>) : Evaluation(evaluateNetworkWith<Ssse3Kernels>)};
#elif defined(BRENVIK_SIMD_NEON)
    const Evaluation paths[] = {evaluateNetworkWith<ScalarKernels>, evaluateNetworkWith<NeonKernels>,
                                evaluateNetworkWith<NeonKernels>};
#endif
    std::mt19937 rng(4711);
    int evaluations = 0, castlings = 0, enPassants = 0, promotions = 0, captures = 0, kingMoves = 0, nullMoves = 0;
    constexpr int MAX_DEPTH = 200;

    for (int game = 0; game < 15; ++game) {
        const Start& start = starts[game % std::size(starts)];
        const Evaluation kernels = paths[game % 3];
        const Evaluation otherKernels = paths[(game + 1) % 3];
        std::vector<PositionState> states(MAX_DEPTH + 1);
        std::vector<Move> made;  // NULL_MOVE for a null move
        Position pos;
        pos.setFromFen(start.fen, start.chess960, &states[0], &thread);

        for (int step = 0; step < 260; ++step) {
            MoveList<Legal> moves(pos);
            bool back = !made.empty() && (moves.size() == 0 || made.size() >= MAX_DEPTH || rng() % 5 == 0);
            if (back) {
                Move m = made.back();
                made.pop_back();
                if (m == NULL_MOVE)
                    pos.undoNullMove();
                else
                    pos.undoMove(m);
            } else if (moves.size() == 0) {
                break;
            } else if (!pos.checkers() && rng() % 16 == 0) {
                pos.doNullMove(states[made.size() + 1]);
                made.push_back(NULL_MOVE);
                ++nullMoves;
            } else {
                // Rare move kinds are taken often so every kind of record is seen.
                std::vector<Move> special;
                for (const ScoredMove& sm : moves)
                    if (moveKind(sm.move) != Normal) special.push_back(sm.move);
                Move m = !special.empty() && rng() % 3 == 0 ? special[rng() % special.size()]
                                                            : moves.begin()[rng() % moves.size()].move;
                castlings += moveKind(m) == Castling;
                enPassants += moveKind(m) == EnPassant;
                promotions += moveKind(m) == Promotion;
                captures += pos.isCapture(m);
                kingMoves += typeOf(pos.movedPiece(m)) == KING;
                pos.doMove(m, states[made.size() + 1]);
                made.push_back(m);
            }
            if (rng() % 2) continue;

            ++evaluations;
            Value kept = kernels(pos);
            std::vector<int16_t> white = recomputedSums(pos, WHITE), black = recomputedSums(pos, BLACK);
            ASSERT_EQ(currentSums(pos, WHITE), white) << start.fen << " step " << step;
            ASSERT_EQ(currentSums(pos, BLACK), black) << start.fen << " step " << step;
            Color us = pos.side();
            Value expected = referenceOutput(*raw, (us == WHITE ? white : black).data(),
                                             (us == WHITE ? black : white).data());
            ASSERT_EQ(kept, expected) << start.fen << " step " << step;

            // A fresh position of the same placement goes through a refresh
            // with the other kernel set and must score the same.
            PositionState fresh{};
            Position copy;
            copy.setFromFen(pos.toFen(), pos.isChess960(), &fresh, &thread);
            Value refreshed = otherKernels(copy);
            ASSERT_EQ(refreshed, kept) << pos.toFen();
        }
    }
    EXPECT_GT(evaluations, 1000);
    // The walks must have gone through every kind of change record.
    EXPECT_GT(castlings, 0);
    EXPECT_GT(enPassants, 0);
    EXPECT_GT(promotions, 0);
    EXPECT_GT(captures, 0);
    EXPECT_GT(kingMoves, 0);
    EXPECT_GT(nullMoves, 0);
}

// A search builds its root's sums on the thread's own record before it
// starts: every walk back from the tree then ends there, and the game's
// records, which every thread's root links to, are never written.
TEST_F(NetworkAccumulatorTest, SearchBuildsTheRootSumsWithoutWritingTheGamesRecords) {
    std::vector<PositionState> states(4);
    Position game;
    game.setFromFen(START_FEN, false, &states[0], &thread);
    game.doMove(parseMove(game, "e2e4"), states[1]);
    evaluateNetwork(game);  // the first ply's sums valid, a base for later plies
    game.doMove(parseMove(game, "e7e5"), states[2]);
    game.doMove(parseMove(game, "g1f3"), states[3]);
    ASSERT_EQ(statusOf(states[1], WHITE), Ready);
    ASSERT_EQ(statusOf(states[2], WHITE), Stale);

    SearchInstance instance(1, *suiteNetwork, TablebaseRegistry::none());
    instance.search(game, 0, 1);
    const Thread& searcher = *instance.thread();
    for (Color c : {WHITE, BLACK}) {
        EXPECT_EQ(statusOf(searcher.rootState, c), Ready) << c;
        EXPECT_EQ(currentSums(searcher.rootPosition, c), recomputedSums(searcher.rootPosition, c)) << c;
        EXPECT_EQ(statusOf(states[2], c), Stale) << c;
        EXPECT_EQ(statusOf(states[3], c), Stale) << c;
    }
}

namespace {

// The suite's hidden layers with feature parameters of their own, so that
// sums built under one set are wrong under the other.
std::unique_ptr<ParameterSet> parametersWithFeatures(uint32_t seed) {
    auto set = ParameterSet::allocate();
    *set->layers = *suiteNetwork->layers();
    std::mt19937 rng(seed);
    for (auto& b : set->features->biases) b = int16_t(int(rng() % 160) - 40);
    for (auto& w : set->features->weights) w = int16_t(int(rng() % 31) - 15);
    return set;
}

// Whether the entry claims to hold the sums of this placement.
bool describes(const RefreshEntry& entry, const Position& pos) {
    for (Color c : {WHITE, BLACK})
        for (int t = 0; t < CACHED_PIECE_TYPES; ++t)
            if (entry.pieces[c][t] != pos.pieces(c, PieceType(PAWN + t))) return false;
    return true;
}

// Plays moves given as text, evaluating after each; every evaluation's sums
// must equal the recomputation, and so must the cache's entry for each
// side's king square afterwards.
void playAndCheck(Position& pos, std::vector<PositionState>& states, int& ply, const std::vector<std::string>& moves,
                  const Thread& owner, const std::string& label) {
    for (const std::string& text : moves) {
        const Move m = parseMove(pos, text);
        ASSERT_NE(m, NO_MOVE) << label << ": " << text;
        pos.doMove(m, states[++ply]);
        evaluateNetwork(pos);
        for (Color c : {WHITE, BLACK}) {
            const std::vector<int16_t> expected = recomputedSums(pos, c);
            ASSERT_EQ(currentSums(pos, c), expected) << label << " after " << text << ", perspective " << c;
            const RefreshEntry& entry = owner.refreshCache->entries[c][pos.kingSquare(c)];
            if (entry.valid && describes(entry, pos)) {
                ASSERT_EQ(std::vector<int16_t>(entry.sums, entry.sums + F), expected)
                    << label << ": the cached sums of the placement they claim, after " << text;
            }
        }
    }
}

}  // namespace

// King moves refresh through the thread's cache of sums by king square: a
// square seen before starts from the sums built there and applies the pieces
// that changed since (captures, promotions, a castled rook, pieces that
// moved). The result must be the full refresh, bit for bit.
TEST_F(NetworkAccumulatorTest, KingSquareCacheGivesTheSumsOfAFullRefresh) {
    struct Case {
        const char* label;
        const char* fen;
        bool chess960;
        std::vector<std::string> moves;
    };
    const Case cases[] = {
        {"a king walking back over squares it left, pieces moving between",
         "r3k2r/pppq1ppp/2npbn2/4p3/4P3/2NPBN2/PPPQ1PPP/R3K2R w KQkq - 0 1",
         false,
         {"e1e2", "e8e7", "c3d5", "f6d5", "e2e1", "e7e8", "e4d5", "e6d5", "e1e2", "e8e7", "e2e1", "e7e8"}},
        {"castling, then the king back on its castled square after captures",
         "r3k2r/pp1q1ppp/2npbn2/2p1p3/2B1P3/2NPBN2/PPPQ1PPP/R3K2R w KQkq - 0 1",
         false,
         {"e1g1", "e8c8", "g1h1", "c8b8", "c4e6", "d7e6", "h1g1", "b8c8", "f3e5", "d6e5", "g1h1", "c8b8", "h1g1"}},
        {"a promotion and a capture of the new piece between two visits",
         "4k3/1P6/8/8/8/8/6p1/4K2R b K - 0 1",
         false,
         {"e8d7", "e1f2", "g2g1q", "h1g1", "d7e8", "f2e1", "e8d7", "e1f2", "d7e8", "b7b8q", "e8d7", "f2e1"}},
        {"Chess960 castling with the rook starting beside the king",
         "1rkr4/pppppppp/8/8/8/8/PPPPPPPP/1RKR4 w DBdb - 0 1",
         true,
         {"c1d1", "c8d8", "g1h1", "g8h8", "h1g1", "h8g8", "b2b4", "b7b5", "g1h1", "g8h8"}},
        {"Chess960 castling that leaves the king where it stood",
         "1rk1r3/pppppppp/8/8/8/8/PPPPPPPP/1RK1R3 w EBeb - 0 1",
         true,
         {"c1b1", "c8b8", "c1b1", "c8b8", "b2b3", "b7b6", "b1b2", "b8b7", "b2c1", "b7c8"}},
    };
    for (const Case& c : cases) {
        std::vector<PositionState> states(c.moves.size() + 1);
        Position pos;
        pos.setFromFen(c.fen, c.chess960, &states[0], &thread);
        evaluateNetwork(pos);
        int ply = 0;
        playAndCheck(pos, states, ply, c.moves, thread, c.label);
    }
}

// Sums cached under one network are wrong under another: installing
// parameters must make every cache start afresh; so must switching the
// network off and on (which may load another file), handing the thread
// another network held beside the first, and a new game.
TEST_F(NetworkAccumulatorTest, KingSquareCacheStartsAfreshWhenTheNetworkOrTheGameChanges) {
    const std::vector<std::string> out = {"e1e2", "e8e7"}, back = {"e2e1", "e7e8"};
    const char* const fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    LoadedNetwork other;
    other.install(parametersWithFeatures(91));
    other.setEnabled(true);
    enum Change { NewParameters, NetworkOffAndOn, AnotherNetwork, NewGame };
    for (Change change : {NewParameters, NetworkOffAndOn, AnotherNetwork, NewGame}) {
        thread.network = &suiteNetwork->view();
        std::vector<PositionState> states(8);
        Position pos;
        pos.setFromFen(fen, false, &states[0], &thread);
        evaluateNetwork(pos);
        int ply = 0;
        playAndCheck(pos, states, ply, out, thread, "out");
        ASSERT_TRUE(thread.refreshCache->entries[WHITE][SQ_E1].valid);

        if (change == NewParameters) {
            suiteNetwork->install(parametersWithFeatures(7 + ply));
        } else if (change == NetworkOffAndOn) {
            suiteNetwork->select(false, suiteNetwork->loadedName(), "");
            suiteNetwork->select(true, suiteNetwork->loadedName(), "");
        } else if (change == AnotherNetwork) {
            thread.network = &other.view();
        } else {
            thread.clearStatistics();
        }
        if (change != NewParameters) {
            const uint32_t epoch = thread.network->epoch;
            EXPECT_FALSE(thread.refreshCache->entryFor(WHITE, SQ_E1, epoch).valid) << change;
            EXPECT_FALSE(thread.refreshCache->entryFor(BLACK, SQ_E8, epoch).valid) << change;
        }
        // A search's root after the change, then the kings back on the
        // squares cached before it: a stale entry would give the old sums.
        std::vector<PositionState> after(4);
        Position next;
        next.setFromFen(pos.toFen(), false, &after[0], &thread);
        evaluateNetwork(next);
        int nextPly = 0;
        playAndCheck(next, after, nextPly, back, thread, "back");
    }
}
