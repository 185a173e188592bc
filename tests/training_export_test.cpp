/*
 * Checks that the training code and the engine agree on what a network sees in a position and says
 * about it. Positions come from seeded random games as FEN, are set up on an engine Thread, packed
 * with packPosition and expanded by expandSample into feature rows. Those rows are compared with
 * the engine's own feature indexes or fed to a float or quantised model. One test sends a
 * quantised network through the writer and the engine's loader and demands equal scores; two
 * others measure how often hidden units are in their linear range. Each test calls
 * initEngineForTools before it sets up a position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "common/engine_setup.h"
#include "common/rng.h"
#include "network/evaluate_network.h"
#include "network/features.h"
#include "network/loader.h"
#include "network/network_file.h"
#include "search/thread.h"
#include "training/export_check.h"
#include "training/float_model.h"
#include "training/quantised_net.h"
#include "training/trainer.h"
#include "training/training_data.h"

using namespace Brenvik;
using namespace Brenvik::Training;
using namespace Brenvik::Tools;

namespace {

// Positions along random games from a few starts, as FEN.
std::vector<std::string> randomPositions(int count, uint64_t seed) {
    // The first two starts have full castling rights and the third has none, so callers get both
    // kinds of position; the mirroring test relies on that.
    const char* starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    };
    const auto threadOwner = std::make_unique<Thread>(0);
    Thread& thread = *threadOwner;
    SplitMix64 rng(seed);
    std::vector<std::string> out;
    while (int(out.size()) < count) {
        Position pos;
        // One state for the start, and one more added before each doMove, so no two positions of a
        // game share a state.
        StateList states(1);
        pos.setFromFen(starts[rng.below(3)], false, &states.back(), &thread);
        // A game stops after 60 plies, at mate or stalemate, or once enough positions are
        // collected. The outer loop then picks another start, so 200 positions take at least four
        // games.
        for (int ply = 0; ply < 60 && int(out.size()) < count; ++ply) {
            const MoveList<Legal> moves(pos);
            if (moves.size() == 0) break;
            states.emplace_back();
            pos.doMove(moves.begin()[rng.below(moves.size())].move, states.back());
            // Recorded after the move, so the start itself is not in the output.
            out.push_back(pos.toFen());
        }
    }
    return out;
}

// The factorised training examples of the positions, as the trainer sees them.
std::vector<TrainingExample> factorisedExamples(const std::vector<std::string>& fens) {
    const auto threadOwner = std::make_unique<Thread>(0);
    Thread& thread = *threadOwner;
    std::vector<TrainingExample> examples;
    for (const std::string& fen : fens) {
        Position pos;
        StateList states(1);
        pos.setFromFen(fen, false, &states.back(), &thread);
        examples.emplace_back();
        // The flag true asks for a factor row beside each feature row; the example is filled in
        // place at the end of the vector.
        expandSample(packPosition(pos), true, examples.back());
    }
    return examples;
}

}  // namespace

TEST(TrainingExport, TrainerRowsAreTheEngineFeatureIndexesOfEveryPiece) {
    initEngineForTools();
    const auto threadOwner = std::make_unique<Thread>(0);
    Thread& thread = *threadOwner;
    for (const std::string& fen : randomPositions(200, 3)) {
        Position pos;
        StateList states(1);
        pos.setFromFen(fen, false, &states.back(), &thread);
        TrainingExample e{};
        expandSample(packPosition(pos), true, e);
        for (int p = 0; p < 2; ++p) {
            // Perspective 0 is the side to move and perspective 1 its opponent, not White and
            // Black.
            const Color c = p == 0 ? pos.side() : opposite(pos.side());
            std::vector<int> expected;
            for (Square s = SQ_A1; s <= SQ_H8; ++s) {
                const Piece piece = pos.pieceOn(s);
                // Kings get no row of their own; they enter only through kingSquare(c), which
                // selects the block of rows for the other pieces.
                if (piece == NO_PIECE || typeOf(piece) == KING) continue;
                const int row = Eval::NNUE::featureIndex(c, s, piece, pos.kingSquare(c));
                expected.push_back(row);
                // The remainder drops the part of the index that depends on the king: rows r and
                // KING_BLOCK + r both lead to the factor row FACTOR_BASE + r.
                expected.push_back(FACTOR_BASE + row % KING_BLOCK);
            }
            // Compared as sequences, so the order counts too: squares from a1 to h8, each feature
            // row directly followed by its factor row.
            ASSERT_EQ(std::vector<int>(e.rows[p], e.rows[p] + e.count[p]), expected) << fen << " " << p;
        }
    }
}

TEST(TrainingExport, EngineLoadsTheExportAndEvaluatesExactlyLikeTheQuantisedModel) {
    initEngineForTools();
    FloatModel model(fullModelShape());
    model.initialise(17, FACTOR_BASE);
    // Give the factor rows weight too, so the fold is part of what is checked.
    SplitMix64 rng(5);
    for (int r = FACTOR_BASE; r < TRAINING_INPUTS; ++r)
        for (int j = 0; j < FT_OUTPUTS; ++j) model.ftRow(r)[j] = float(rng.uniform(-0.05, 0.05));
    const QuantisedNetwork net = quantise(model);
    std::stringstream file;
    ASSERT_TRUE(writeNetwork(file, net));
    Eval::NNUE::LoadedNetwork exported;
    // The bytes come from the stream in memory; this test creates no file called exported.nnue.
    ASSERT_TRUE(exported.load("exported.nnue", file));
    exported.setEnabled(true);

    const auto threadOwner = std::make_unique<Thread>(0);
    Thread& thread = *threadOwner;
    // evaluateNetwork gets only the position, so the network is put on the thread that the
    // position is set up with. The thread holds a pointer, so exported has to outlive its use.
    thread.network = &exported.view();
    int nonZero = 0;
    for (const std::string& fen : randomPositions(300, 9)) {
        Position pos;
        StateList states(1);
        pos.setFromFen(fen, false, &states.back(), &thread);
        TrainingExample plain{};
        // No factor rows here: quantise has already folded their weights into the feature rows,
        // and asking for them again would count them twice.
        expandSample(packPosition(pos), false, plain);
        const int expected = evaluateQuantised(net, plain.featureRows());
        // Exact equality of integers, with no tolerance: a single rounding difference between the
        // two evaluations fails the test.
        ASSERT_EQ(Eval::NNUE::evaluateNetwork(pos), expected) << fen;
        nonZero += expected != 0;
    }
    EXPECT_GT(nonZero, 200);  // the comparison is not between two zeros
}

TEST(TrainingExport, SampleFenPlacesEveryPieceWhereThePositionHasIt) {
    initEngineForTools();
    const auto threadOwner = std::make_unique<Thread>(0);
    Thread& thread = *threadOwner;
    for (const std::string& fen : randomPositions(100, 21)) {
        Position pos;
        StateList states(1);
        pos.setFromFen(fen, false, &states.back(), &thread);
        const std::string rebuilt = sampleFen(packPosition(pos));
        Position again;
        StateList states2(1);
        // An empty result means that the FEN was accepted. This comes first, so a malformed
        // rebuilt FEN is reported here and never set up.
        ASSERT_TRUE(again.validateFen(rebuilt).empty()) << rebuilt;
        again.setFromFen(rebuilt, false, &states2.back(), &thread);
        // Only the pieces and the side to move are compared; castling rights, en passant and move
        // counters are not.
        for (Square s = SQ_A1; s <= SQ_H8; ++s) ASSERT_EQ(again.pieceOn(s), pos.pieceOn(s)) << fen;
        EXPECT_EQ(again.side(), pos.side());
    }
}

// A hidden unit outside its clipped ReLU's linear range passes no gradient;
// one that starts there on nearly every position never learns at all.
TEST(TrainingExport, AFreshModelHasEveryHiddenUnitLinearOnAFairShareOfPositions) {
    initEngineForTools();
    const std::vector<TrainingExample> examples = factorisedExamples(randomPositions(400, 21));
    // Several seeds, so that one lucky draw of weights cannot pass the test.
    for (uint64_t seed : {1u, 2u, 3u}) {
        FloatModel model(fullModelShape());
        model.initialise(seed, FACTOR_BASE);
        const HiddenActivity a = measureHiddenActivity(model, examples, examples.size());
        ASSERT_EQ(a.positions, examples.size());
        // The share is a fraction of the positions measured: with 400 of them, 0.25 asks for at
        // least 100 on which the unit is linear.
        for (int u = 0; u < HIDDEN1; ++u) EXPECT_GE(a.share1(u), 0.25) << "first layer unit " << u << ", seed " << seed;
        for (int u = 0; u < HIDDEN2; ++u)
            EXPECT_GE(a.share2(u), 0.25) << "second layer unit " << u << ", seed " << seed;
    }
}

// Units pinned outside their linear range are re-drawn so that they learn
// again, without changing what the model says about any position.
TEST(TrainingExport, RevivingDeadUnitsMakesThemLinearAndKeepsTheOutputs) {
    initEngineForTools();
    const std::vector<TrainingExample> examples = factorisedExamples(randomPositions(400, 22));
    FloatModel model(fullModelShape());
    model.initialise(5, FACTOR_BASE);
    const DenseLayout& L = model.layout;
    // Pin units at 0 and at 1 in both layers, and give their outgoing
    // weights large values, so that dropping their constant output would show.
    const int deadFirst[] = {3, 17}, deadSecond[] = {8, 30};
    // A bias this large outweighs the unit's inputs: -50 holds its clipped output at 0 and 50
    // holds it at 1.
    model.dense[L.b1 + 3] = -50, model.dense[L.b1 + 17] = 50;
    model.dense[L.b2 + 8] = -50, model.dense[L.b2 + 30] = 50;
    // The second layer's weights are stored as HIDDEN1 values for each of its units, so stepping
    // by HIDDEN1 from column 17 reaches every weight that leaves first layer unit 17.
    for (int j = 0; j < HIDDEN2; ++j) model.dense[L.w2 + size_t(j) * HIDDEN1 + 17] = 0.3f;
    // Unit 30 is pinned at 1, so it adds a constant 0.7 to the output sum. Reviving it has to make
    // up for that constant elsewhere.
    model.dense[L.w3 + 30] = 0.7f;

    PassScratch s(model.shape);
    std::vector<float> before;
    // Taken before reviveDeadUnits changes the model in place; these are the reference for the
    // final comparison.
    for (const TrainingExample& e : examples) before.push_back(forwardPass(model, e.featureRows(), s));
    const HiddenActivity was = measureHiddenActivity(model, examples, examples.size());
    // Confirms that the pinning worked: of 400 positions, at most 3 may find the unit linear.
    for (int u : deadFirst) ASSERT_LT(was.share1(u), 0.01);
    for (int u : deadSecond) ASSERT_LT(was.share2(u), 0.01);

    // The same limit of 0.01 defines a dead unit here, and the counts below must be exactly the
    // two pinned in each layer, so no healthy unit is re-drawn.
    const RevivedUnits r = reviveDeadUnits(model, examples, 0.01, 9);
    EXPECT_EQ(r.first, 2);
    EXPECT_EQ(r.second, 2);
    const HiddenActivity now = measureHiddenActivity(model, examples, examples.size());
    for (int u : deadFirst) EXPECT_GE(now.share1(u), 0.25) << "first layer unit " << u;
    for (int u : deadSecond) EXPECT_GE(now.share2(u), 0.25) << "second layer unit " << u;
    // Covers the units that were not pinned as well: reviving some must not kill others.
    for (int u = 0; u < HIDDEN1; ++u) EXPECT_GE(now.share1(u), 0.01) << "first layer unit " << u;
    for (size_t i = 0; i < examples.size(); ++i)
        EXPECT_NEAR(forwardPass(model, examples[i].featureRows(), s), before[i], 1e-4) << "position " << i;
}

// A position reflected from the a-file to the h-file is worth the same when
// no side can castle; the trainer's mirrored rows must be exactly the rows
// of that reflected position, for both perspectives.
TEST(TrainingExport, MirroredRowsAreTheRowsOfThePositionReflectedAcrossTheBoard) {
    initEngineForTools();
    const auto threadOwner = std::make_unique<Thread>(0);
    Thread& thread = *threadOwner;
    auto reflect = [](const std::string& fen) {
        std::istringstream in(fen);
        std::string board, side;
        in >> board >> side;
        std::string out, rank;
        // The added slash closes the last rank, so it is flushed by the same branch as the others.
        for (char c : board + "/") {
            if (c != '/') {
                rank += c;
                continue;
            }
            // Counts of empty squares are single digits, so reversing the characters is enough:
            // R3K2R becomes R2K3R. The size test leaves out the slash after the last rank, where
            // out and rank together are already as long as board.
            out += std::string(rank.rbegin(), rank.rend()) + (out.size() + rank.size() < board.size() ? "/" : "");
            rank.clear();
        }
        return out + " " + side + " - - 0 1";
    };
    int mirrorable = 0;
    for (const std::string& fen : randomPositions(200, 31)) {
        Position pos, mirrored;
        StateList states(1), mirroredStates(1);
        pos.setFromFen(fen, false, &states.back(), &thread);
        mirrored.setFromFen(reflect(fen), false, &mirroredStates.back(), &thread);
        const PackedSample sample = packPosition(pos);
        // Only the absence of castling rights makes a sample mirrorable, but the rows below are
        // compared for the other positions too.
        EXPECT_EQ(sample.mirrorable, pos.castlingRights() == 0) << fen;
        mirrorable += sample.mirrorable;
        TrainingExample byTrainer{}, byPosition{};
        expandSample(sample, true, byTrainer, true);
        expandSample(packPosition(mirrored), true, byPosition);
        for (int p = 0; p < 2; ++p) {
            std::vector<int> a(byTrainer.rows[p], byTrainer.rows[p] + byTrainer.count[p]);
            std::vector<int> b(byPosition.rows[p], byPosition.rows[p] + byPosition.count[p]);
            // Reflection reverses the files, so the pieces of a rank may be listed in another
            // order; sorting compares the rows regardless of order while still noticing
            // duplicates.
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            ASSERT_EQ(a, b) << fen << " against " << reflect(fen) << ", perspective " << p;
        }
    }
    EXPECT_GT(mirrorable, 20);  // both kinds of position were seen
}
