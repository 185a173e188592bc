/*
 * Measures what a trained model loses when it becomes an integer network, and how a network fares
 * inside the engine's blend of evaluations. Packed samples take two routes: expanded into feature
 * rows for the trainer's float and integer passes, and written as FEN by sampleFen so that the
 * engine can set up the same position. checkExport compares the results of these routes, while
 * measureBlend compares losses of the network, the classical values and their blend. Both engine
 * routes need a Thread whose network pointer is set before a position is evaluated.
 */
#include "training/export_check.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "board/position.h"
#include "eval/hybrid.h"
#include "network/evaluate_network.h"
#include "network/network_file.h"
#include "search/thread.h"

namespace Brenvik::Training {

std::string sampleFen(const PackedSample& s) {
    char board[64];
    std::fill(board, board + 64, ' ');
    // The piece code is an index into this string: 1 to 6 give the white letters, 9 to 14 the
    // black ones. The mask keeps the index within the 16 bytes of the literal.
    const char* letters = " PNBRQK  pnbrqk";
    for (int i = 0; i < s.pieceCount; ++i) board[s.squares[i]] = letters[s.pieces[i] & 15];
    // The kings are held apart from the piece list, white first, so they are placed separately.
    board[s.kings[0]] = 'K';
    board[s.kings[1]] = 'k';
    std::string fen;
    // FEN starts at the eighth rank, while square 0 is a1, so ranks run downwards and files
    // upwards. A rank with just a king on the e-file becomes 4K3.
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const char c = board[rank * 8 + file];
            if (c == ' ') {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty), empty = 0;
            fen += c;
        }
        // A run of empty squares that reaches the h-file has no piece after it to write it out.
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    fen += s.sideToMove == 0 ? " w - - 0 1" : " b - - 0 1";
    return fen;
}

ExportCheck checkExport(const FloatModel& model, const QuantisedNetwork& net, const std::vector<PackedSample>& samples,
                        const LossSettings& loss, const std::string& networkPath) {
    ExportCheck c;
    PassScratch scratch(model.shape);
    // A model with more inputs than the plain feature set also has factor rows and needs them
    // switched on. The integer network has plain rows alone, so each sample is expanded once for
    // each side of the comparison.
    const bool factorised = model.shape.inputs > HALFKP_FEATURES;
    TrainingExample withFactors{}, plain{};
    for (const PackedSample& s : samples) {
        expandSample(s, factorised, withFactors);
        expandSample(s, false, plain);
        const float floatOutput = forwardPass(model, withFactors.featureRows(), scratch);
        // The float output is brought to the integer network's value units for the error. For the
        // loss the conversion goes the other way, because sampleLoss expects the unscaled output.
        const double floatValue = floatOutput * OUTPUT_VALUE_UNITS;
        const int quantised = evaluateQuantised(net, plain.featureRows());
        c.floatLoss += sampleLoss(floatOutput, plain.target, loss, nullptr);
        c.quantisedLoss += sampleLoss(float(quantised / OUTPUT_VALUE_UNITS), plain.target, loss, nullptr);
        const double error = std::abs(quantised - floatValue);
        // The sample's offset is left out because it would be added to both values and cancel in
        // their difference.
        const double scaled = error * s.multiplier;
        c.meanQuantisationError += error;
        c.maxQuantisationError = std::max(c.maxQuantisationError, error);
        c.meanScaledError += scaled;
        c.maxScaledError = std::max(c.maxScaledError, scaled);
        ++c.positions;
    }
    // The sums become means here, while the maxima stand as they are. An empty sample set keeps
    // its zeros instead of dividing by zero.
    if (c.positions) {
        c.meanQuantisationError /= double(c.positions);
        c.meanScaledError /= double(c.positions);
        c.floatLoss /= double(c.positions);
        c.quantisedLoss /= double(c.positions);
    }
    if (networkPath.empty()) return c;

    // Load the file the way the engine reads any network and run the
    // engine's own inference on the same positions.
    std::ifstream file(networkPath, std::ios::binary);
    Eval::NNUE::LoadedNetwork exported;
    if (!file || !exported.load(networkPath, file)) {
        // A file that cannot be loaded counts as a mismatch on every sample, so the failure cannot
        // pass for agreement. engineChecked stays 0, which tells this case from a real comparison.
        c.engineMismatches = long(samples.size());
        return c;
    }
    exported.setEnabled(true);
    c.engineMismatches = 0;
    // A search thread carries megabytes of statistics: never on the stack.
    const auto threadOwner = std::make_unique<Thread>(0);
    Thread& thread = *threadOwner;
    // The thread keeps a pointer into exported, which is declared earlier and therefore outlives
    // it.
    thread.network = &exported.view();
    for (const PackedSample& s : samples) {
        Position pos;
        StateList states(1);
        pos.setFromFen(sampleFen(s), false, &states.back(), &thread);
        expandSample(s, false, plain);
        // Both sides are integer calculations of the same network, so they are compared exactly,
        // without a tolerance.
        if (Eval::NNUE::evaluateNetwork(pos) != evaluateQuantised(net, plain.featureRows())) ++c.engineMismatches;
        ++c.engineChecked;
    }
    return c;
}

// classical[i] must belong to samples[i]. If the lists differ in length, the surplus of the longer
// one is ignored and positions counts the pairs used.
BlendMeasure measureBlend(const Eval::NNUE::LoadedNetwork& network, const std::vector<PackedSample>& samples,
                          const std::vector<int16_t>& classical, const LossSettings& loss) {
    const auto threadOwner = std::make_unique<Thread>(0);
    threadOwner->network = &network.view();
    // A node count that the blend's random choice passes over.
    threadOwner->nodeCount = 1;
    BlendMeasure m;
    TrainingExample e;
    size_t networkPositions = 0;
    for (size_t i = 0; i < samples.size() && i < classical.size(); ++i) {
        Position pos;
        StateList states(1);
        pos.setFromFen(sampleFen(samples[i]), false, &states.back(), threadOwner.get());
        expandSample(samples[i], false, e);
        const double handValue = classical[i];
        // The raw network value gets the sample's multiplier and offset, as in predictedValue, so
        // that it is on the same scale as the classical value and the target.
        const double netValue = Eval::NNUE::evaluateNetwork(pos) * e.target.multiplier + e.target.offset;
        bool usedNetwork = false;
        // Both evaluations are passed as callables, so the blend decides which to ask for, and the
        // flag records whether it asked for the network.
        const double blended = Eval::blendEvaluations(
            Eval::blendInputsOf(pos), [&] { return Value(handValue); },
            [&] {
                usedNetwork = true;
                return Value(netValue);
            });
        // The blend asks the network again when the classical value falls short; count the value it returns.
        usedNetwork = usedNetwork && blended == Value(netValue);
        const double hand = valueLoss(handValue, e.target, loss);
        m.networkLoss += valueLoss(netValue, e.target, loss);
        m.blendLoss += valueLoss(blended, e.target, loss);
        m.classicalLoss += hand;
        // These two sums cover the same subset, which makes the network and the classical
        // evaluation comparable on exactly the positions where the network's value was used.
        if (usedNetwork) {
            ++networkPositions;
            m.networkLossThere += valueLoss(netValue, e.target, loss);
            m.classicalLossThere += hand;
        }
        ++m.positions;
    }
    if (m.positions) {
        m.networkLoss /= double(m.positions);
        m.blendLoss /= double(m.positions);
        m.classicalLoss /= double(m.positions);
        m.networkShare = double(networkPositions) / double(m.positions);
    }
    // The subset has its own divisor. If the blend never returned the network's value, both losses
    // stay 0 and networkShare is 0 too.
    if (networkPositions) {
        m.networkLossThere /= double(networkPositions);
        m.classicalLossThere /= double(networkPositions);
    }
    return m;
}

std::string describeExportCheck(const ExportCheck& c) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(2);
    out << "export check on " << c.positions << " held-out positions: quantised vs float raw output mean "
        << c.meanQuantisationError << ", max " << c.maxQuantisationError << "; after the engine's scale mean "
        << c.meanScaledError << ", max " << c.maxScaledError;
    // Losses are squared differences of probabilities, far smaller than the value errors, so they
    // need more decimals.
    out.precision(5);
    out << "; loss float " << c.floatLoss << ", quantised " << c.quantisedLoss;
    // A negative count means the engine comparison was not run, and the sentence about it is left
    // out.
    if (c.engineMismatches >= 0)
        out << "; engine inference differs from the integer reference on " << c.engineMismatches << " of "
            << c.engineChecked << " positions";
    return out.str();
}

}  // namespace Brenvik::Training
