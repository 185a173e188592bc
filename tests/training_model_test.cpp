#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "common/rng.h"
#include "network/network_file.h"
#include "training/float_model.h"
#include "training/net_shape.h"
#include "training/quantised_net.h"
#include "training/trainer.h"

using namespace Brenvik::Training;
using namespace Brenvik::Tools;
namespace NNUE = Brenvik::Eval::NNUE;

namespace {

TrainingExample randomExample(SplitMix64& rng, int inputs) {
    TrainingExample e{};
    for (int p = 0; p < 2; ++p) {
        e.count[p] = uint8_t(1 + rng.below(4));
        for (int f = 0; f < e.count[p]; ++f) e.rows[p][f] = uint16_t(rng.below(uint64_t(inputs)));
    }
    e.target = {rng.uniform(0.6, 1.4), rng.uniform(0, 30), rng.uniform(-600, 600), double(rng.below(3)) / 2};
    return e;
}

void randomise(FloatModel& m, uint64_t seed, double spread) {
    SplitMix64 rng(seed);
    for (float& w : m.ftWeights) w = float(rng.uniform(-spread, spread));
    for (float& w : m.dense) w = float(rng.uniform(-spread, spread));
    // Keep the clipped ReLUs mostly in their linear part.
    std::fill_n(m.dense.begin() + long(m.layout.ftBias), m.shape.ftOutputs, 0.5f);
    std::fill_n(m.dense.begin() + long(m.layout.b1), m.shape.hidden1, 0.5f);
    std::fill_n(m.dense.begin() + long(m.layout.b2), m.shape.hidden2, 0.5f);
}

// How far the integer inference can fall from a float model whose
// parameters lie on the integer grid: the floors of the hidden layers' shifts
// and of the final division, carried forward by the later weights.
double shiftRoundingBound(const FloatModel& model) {
    const DenseLayout& L = model.layout;
    double hidden2Error = 0;
    for (int o = 0; o < HIDDEN2; ++o) {
        double sum = 0;
        for (int i = 0; i < HIDDEN1; ++i) sum += std::abs(model.dense[L.w2 + o * HIDDEN1 + i]);
        hidden2Error = std::max(hidden2Error, (sum + 1) / FT_SCALE);
    }
    double w3Sum = 0;
    for (int i = 0; i < HIDDEN2; ++i) w3Sum += std::abs(model.dense[L.w3 + i]);
    return OUTPUT_VALUE_UNITS * w3Sum * hidden2Error + 1;
}

void expectSameNetwork(const QuantisedNetwork& a, const QuantisedNetwork& b) {
    EXPECT_EQ(a.ftWeights, b.ftWeights);
    EXPECT_EQ(a.ftBias, b.ftBias);
    EXPECT_EQ(a.w1, b.w1);
    EXPECT_EQ(a.b1, b.b1);
    EXPECT_EQ(a.w2, b.w2);
    EXPECT_EQ(a.b2, b.b2);
    EXPECT_EQ(a.w3, b.w3);
    EXPECT_EQ(a.b3, b.b3);
}

}  // namespace

TEST(TrainingModel, BackpropagatedGradientsMatchFiniteDifferencesOfTheBatchLoss) {
    const ModelShape shape{10, 8, 4, 3};
    FloatModel model(shape);
    randomise(model, 7, 0.3);
    SplitMix64 rng(11);
    std::vector<TrainingExample> batch;
    for (int i = 0; i < 7; ++i) batch.push_back(randomExample(rng, shape.inputs));
    // One row active twice in one perspective and in both: its gradient sums all uses.
    batch[0].rows[0][0] = batch[0].rows[0][1] = batch[0].rows[1][0] = 3;
    batch[0].count[0] = std::max<uint8_t>(batch[0].count[0], 2);

    TrainerSettings settings;
    settings.threads = 3;  // exercises the split of rows between threads
    settings.loss = {400, 0.6};
    Trainer trainer(model, settings);
    trainer.computeGradients(batch);
    const std::vector<float> dense = trainer.denseGradient();
    std::vector<float> rows(model.ftWeights.size());
    for (int r = 0; r < shape.inputs; ++r)
        std::copy_n(trainer.rowGradient(r), shape.ftOutputs, rows.begin() + long(r) * shape.ftOutputs);

    int checked = 0, kinks = 0, nonZero = 0;
    auto check = [&](float& param, float analytic) {
        auto numeric = [&](float eps) {
            const float saved = param;
            param = saved + eps;
            const double up = trainer.meanLoss(batch);
            param = saved - eps;
            const double down = trainer.meanLoss(batch);
            param = saved;
            return (up - down) / (2 * eps);
        };
        const double a = numeric(2e-3f), b = numeric(1e-3f);
        // A clipped ReLU switching inside the step shows as disagreeing
        // step sizes; such parameters say nothing about the gradient.
        if (std::abs(a - b) > 1e-6 + 0.02 * std::abs(b)) {
            ++kinks;
            return;
        }
        ++checked;
        if (std::abs(analytic) > 1e-6) ++nonZero;
        EXPECT_NEAR(analytic, b, 2e-6 + 0.002 * std::abs(b));
    };
    for (size_t i = 0; i < model.dense.size(); ++i) check(model.dense[i], dense[i]);
    for (size_t i = 0; i < model.ftWeights.size(); ++i) check(model.ftWeights[i], rows[i]);
    const int total = int(model.dense.size() + model.ftWeights.size());
    EXPECT_GE(checked, total * 9 / 10) << kinks << " kinks";
    EXPECT_GE(nonZero, total / 2);
}

TEST(TrainingModel, RowsNoExampleTouchesKeepTheirWeightsThroughAStep) {
    const ModelShape shape{12, 8, 4, 3};
    FloatModel model(shape);
    randomise(model, 3, 0.2);
    SplitMix64 rng(5);
    std::vector<TrainingExample> batch;
    for (int i = 0; i < 5; ++i) {
        TrainingExample e = randomExample(rng, 6);  // rows 6..11 stay unused
        batch.push_back(e);
    }
    const FloatModel before = model;
    TrainerSettings settings;
    settings.threads = 2;
    Trainer trainer(model, settings);
    const double first = trainer.step(batch);
    for (int i = 0; i < 30; ++i) trainer.step(batch);
    for (int r = 6; r < 12; ++r)
        for (int j = 0; j < shape.ftOutputs; ++j) EXPECT_EQ(model.ftRow(r)[j], before.ftRow(r)[j]);
    bool usedRowMoved = false;
    for (int j = 0; j < shape.ftOutputs; ++j)
        usedRowMoved |= model.ftRow(batch[0].rows[0][0])[j] != before.ftRow(batch[0].rows[0][0])[j];
    EXPECT_TRUE(usedRowMoved);
    EXPECT_LT(trainer.meanLoss(batch), first);
}

// Decoupled decay shrinks each weight by rate * decay of itself beside the
// gradient's step, which it leaves alone; biases and the rows no example
// touched do not decay.
TEST(TrainingModel, WeightDecayShrinksTheTouchedWeightsApartFromTheGradientStep) {
    const ModelShape shape{12, 8, 4, 3};
    FloatModel start(shape);
    randomise(start, 7, 0.2);
    SplitMix64 rng(9);
    std::vector<TrainingExample> batch;
    for (int i = 0; i < 5; ++i) batch.push_back(randomExample(rng, 6));  // rows 6..11 stay unused
    FloatModel plain = start, decayed = start;
    TrainerSettings settings;
    settings.adam.learningRate = 1e-2;
    Trainer plainTrainer(plain, settings);
    settings.adam.weightDecay = 5;
    Trainer decayTrainer(decayed, settings);
    plainTrainer.step(batch);
    decayTrainer.step(batch);

    const float shrink = float(settings.adam.learningRate * settings.adam.weightDecay);
    const DenseLayout& L = start.layout;
    auto isWeight = [&](size_t i) {
        return (i >= L.w1 && i < L.b1) || (i >= L.w2 && i < L.b2) || (i >= L.w3 && i < L.b3);
    };
    for (size_t i = 0; i < start.dense.size(); ++i) {
        const float expected = isWeight(i) ? plain.dense[i] - shrink * start.dense[i] : plain.dense[i];
        EXPECT_NEAR(decayed.dense[i], expected, 1e-6) << "dense parameter " << i;
    }
    for (int r = 0; r < 12; ++r) {
        const bool touched = r < 6 && plain.ftRow(r)[0] != start.ftRow(r)[0];
        for (int j = 0; j < shape.ftOutputs; ++j) {
            const float expected = touched ? plain.ftRow(r)[j] - shrink * start.ftRow(r)[j] : start.ftRow(r)[j];
            EXPECT_NEAR(decayed.ftRow(r)[j], expected, 1e-6) << "row " << r << " column " << j;
        }
    }
}

TEST(TrainingModel, ClippingKeepsEveryWeightWithinWhatTheIntegersHold) {
    FloatModel model({4, 4, 2, 2});
    std::fill(model.ftWeights.begin(), model.ftWeights.end(), 1000.0f);
    std::fill(model.dense.begin(), model.dense.end(), -50.0f);
    model.clipToQuantisableRange();
    for (float w : model.ftWeights) EXPECT_LE(std::abs(w) * 2 * FT_SCALE, 32767.01f);
    const DenseLayout& L = model.layout;
    for (size_t i = L.w1; i < L.b1; ++i) EXPECT_GE(model.dense[i] * WEIGHT_SCALE, -127.01f);
    for (size_t i = L.w2; i < L.b2; ++i) EXPECT_GE(model.dense[i] * WEIGHT_SCALE, -127.01f);
    for (size_t i = L.w3; i < L.b3; ++i) EXPECT_GE(model.dense[i] * OUTPUT_WEIGHT_SCALE, -127.01);
}

TEST(TrainingModel, FoldingFactorRowsGivesTheSameOutputFromHalfKpRowsAlone) {
    FloatModel model(fullModelShape());
    SplitMix64 rng(21);
    model.initialise(4, TRAINING_INPUTS);  // random everywhere, factor rows too
    const FloatModel folded = foldFactorRows(model);
    ASSERT_EQ(folded.shape.inputs, HALFKP_FEATURES);
    // Folded in place, the model keeps its factor rows, all at zero.
    FloatModel inPlace = model;
    foldFactorRowsInPlace(inPlace);
    for (int r = HALFKP_FEATURES; r < TRAINING_INPUTS; ++r)
        for (int j = 0; j < inPlace.shape.ftOutputs; ++j) ASSERT_EQ(inPlace.ftRow(r)[j], 0.0f) << r;
    PassScratch s1(model.shape), s2(folded.shape), s3(inPlace.shape);
    for (int trial = 0; trial < 20; ++trial) {
        uint16_t withFactors[2][MAX_ROWS], plain[2][MAX_ROWS];
        int count[2];
        for (int p = 0; p < 2; ++p) {
            count[p] = 1 + int(rng.below(30));
            for (int f = 0; f < count[p]; ++f) {
                const int row = int(rng.below(HALFKP_FEATURES));
                plain[p][f] = uint16_t(row);
                withFactors[p][2 * f] = uint16_t(row);
                withFactors[p][2 * f + 1] = uint16_t(factorIndex(row));
            }
        }
        const float a = forwardPass(model, {{withFactors[0], withFactors[1]}, {2 * count[0], 2 * count[1]}}, s1);
        const float b = forwardPass(folded, {{plain[0], plain[1]}, {count[0], count[1]}}, s2);
        EXPECT_NEAR(a, b, 1e-5f);
        const float c = forwardPass(inPlace, {{withFactors[0], withFactors[1]}, {2 * count[0], 2 * count[1]}}, s3);
        EXPECT_NEAR(a, c, 1e-5f);
    }
}

TEST(TrainingModel, QuantisedNetworkStaysWithinTheRoundingErrorOfTheFloatModel) {
    // Parameters placed exactly on the integer grid: the only differences
    // left are the floors of the hidden layers' shifts and the final
    // division, whose effect is bounded below from the weights.
    FloatModel model(fullModelShape());
    model.initialise(9, FACTOR_BASE);
    const DenseLayout& L = model.layout;
    for (float& w : model.ftWeights) w = std::nearbyint(w * FT_SCALE) / FT_SCALE;
    auto snap = [&](size_t at, size_t n, double scale) {
        for (size_t i = 0; i < n; ++i) model.dense[at + i] = float(std::nearbyint(model.dense[at + i] * scale) / scale);
    };
    snap(L.ftBias, FT_OUTPUTS, FT_SCALE);
    snap(L.w1, L.b1 - L.w1, WEIGHT_SCALE);
    snap(L.b1, HIDDEN1, FT_SCALE * WEIGHT_SCALE);
    snap(L.w2, L.b2 - L.w2, WEIGHT_SCALE);
    snap(L.b2, HIDDEN2, FT_SCALE * WEIGHT_SCALE);
    snap(L.w3, HIDDEN2, OUTPUT_WEIGHT_SCALE);
    snap(L.b3, 1, OUTPUT_VALUE_UNITS * OUTPUT_DIVISOR);

    QuantisationReport report;
    const QuantisedNetwork net = quantise(model, &report);
    EXPECT_EQ(report.clampedValues, 0u);

    const double bound = shiftRoundingBound(model);

    SplitMix64 rng(2);
    PassScratch s(model.shape);
    for (int trial = 0; trial < 200; ++trial) {
        uint16_t rows[2][MAX_ROWS];
        int count[2];
        for (int p = 0; p < 2; ++p) {
            count[p] = int(rng.below(31));
            for (int f = 0; f < count[p]; ++f) rows[p][f] = uint16_t(rng.below(HALFKP_FEATURES));
        }
        const FeatureRows in{{rows[0], rows[1]}, {count[0], count[1]}};
        const double expected = forwardPass(model, in, s) * OUTPUT_VALUE_UNITS;
        EXPECT_LE(std::abs(evaluateQuantised(net, in) - expected), bound) << trial;
    }
}

TEST(TrainingModel, NetworkFileHasTheEngineLayoutAndReadsBackUnchanged) {
    FloatModel model(fullModelShape());
    model.initialise(1, FACTOR_BASE);
    const QuantisedNetwork net = quantise(model);
    std::stringstream file;
    ASSERT_TRUE(writeNetwork(file, net));
    const std::string bytes = file.str();
    EXPECT_EQ(bytes.size(), 21022697u);  // the size of a network with the standard description
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
        return v;
    };
    EXPECT_EQ(u32(0), 0x7AF32F16u);
    EXPECT_EQ(u32(4), 0x3E5AA6EEu);
    EXPECT_EQ(u32(8), 177u);
    EXPECT_EQ(u32(12 + 177), 0x5D69D7B8u);
    EXPECT_EQ(u32(21004816 + 177), 0x63337156u);

    QuantisedNetwork back;
    std::stringstream in(bytes);
    ASSERT_TRUE(readNetwork(in, back));
    expectSameNetwork(back, net);

    std::stringstream longer(bytes + "x");
    EXPECT_FALSE(readNetwork(longer, back));
}

TEST(TrainingModel, OversizedBiasesAreClampedToWhatTheEngineReads) {
    // Biases past the engine's bound would make a file the engine refuses:
    // the export brings them to the bound and counts them as clamped.
    FloatModel model(fullModelShape());
    model.initialise(3, FACTOR_BASE);
    const DenseLayout& L = model.layout;
    model.dense[L.b1 + 4] = 1e5f;   // about 8e8 after scaling: inside
    model.dense[L.b1 + 5] = 2e5f;   // about 1.6e9: past the bound, inside int32
    model.dense[L.b2 + 7] = -3e5f;  // about -2.4e9: past int32 as well
    model.dense[L.b3] = 1e6f;       // about 9.6e9
    QuantisationReport report;
    const QuantisedNetwork net = quantise(model, &report);
    EXPECT_EQ(report.clampedValues, 3u);
    EXPECT_GT(net.b1[4], 700'000'000);
    EXPECT_EQ(net.b1[5], NNUE::BIAS_LIMIT);
    EXPECT_EQ(net.b2[7], -NNUE::BIAS_LIMIT);
    EXPECT_EQ(net.b3, NNUE::BIAS_LIMIT);

    std::stringstream file;
    ASSERT_TRUE(writeNetwork(file, net));
    EXPECT_NE(NNUE::readParameters(file), nullptr);
}

TEST(TrainingModel, NetworkReadBackAsFloatsQuantisesToTheSameIntegers) {
    // Training can start again from a shipped network: its integers, turned
    // back into floats, must be the same network, factor rows and all folded.
    FloatModel model(fullModelShape());
    model.initialise(5, FACTOR_BASE);
    SplitMix64 rng(6);
    for (int r = FACTOR_BASE; r < TRAINING_INPUTS; ++r)
        for (int j = 0; j < FT_OUTPUTS; ++j) model.ftRow(r)[j] = float(rng.uniform(-0.3, 0.3));
    for (int i = 0; i < HIDDEN2; ++i) model.dense[model.layout.w3 + i] = float(rng.uniform(-1.5, 1.5));
    model.dense[model.layout.b3] = 0.37f;
    const QuantisedNetwork net = quantise(model);

    const FloatModel back = dequantise(net, fullModelShape());
    EXPECT_TRUE(std::all_of(back.ftWeights.begin() + long(FACTOR_BASE) * FT_OUTPUTS, back.ftWeights.end(),
                            [](float w) { return w == 0.0f; }));
    QuantisationReport report;
    const QuantisedNetwork again = quantise(back, &report);
    EXPECT_EQ(report.clampedValues, 0u);
    expectSameNetwork(again, net);

    // And the floats compute what the integers do, up to the shifts' rounding.
    const double bound = shiftRoundingBound(back);
    PassScratch s(back.shape);
    for (int trial = 0; trial < 50; ++trial) {
        uint16_t rows[2][MAX_ROWS];
        int count[2];
        for (int p = 0; p < 2; ++p) {
            count[p] = int(1 + rng.below(30));
            for (int f = 0; f < count[p]; ++f) rows[p][f] = uint16_t(rng.below(HALFKP_FEATURES));
        }
        const FeatureRows in{{rows[0], rows[1]}, {count[0], count[1]}};
        EXPECT_NEAR(forwardPass(back, in, s) * OUTPUT_VALUE_UNITS, evaluateQuantised(net, in), bound) << trial;
    }
}

TEST(TrainingModel, SnappedStepsKeepEveryWeightOnItsIntegerGridAndStillLearn) {
    const ModelShape shape{12, 8, 4, 3};
    FloatModel model(shape);
    randomise(model, 8, 0.3);
    SplitMix64 rng(9);
    std::vector<TrainingExample> batch;
    for (int i = 0; i < 6; ++i) batch.push_back(randomExample(rng, shape.inputs));
    TrainerSettings settings;
    settings.snapToGrid = true;
    settings.adam.learningRate = 1e-3;  // a sixteenth of the hidden weights' grid step
    Trainer trainer(model, settings);
    trainer.step(batch);
    const DenseLayout& L = model.layout;
    auto onGrid = [](float w, double scale) { return std::abs(w * scale - std::nearbyint(w * scale)) < 1e-3; };
    for (size_t i = L.w1; i < L.b1; ++i) EXPECT_TRUE(onGrid(model.dense[i], WEIGHT_SCALE)) << i;
    for (size_t i = L.w2; i < L.b2; ++i) EXPECT_TRUE(onGrid(model.dense[i], WEIGHT_SCALE)) << i;
    for (size_t i = L.w3; i < L.b3; ++i) EXPECT_TRUE(onGrid(model.dense[i], OUTPUT_WEIGHT_SCALE)) << i;
    // The feature biases are stored as int16 like the rows they are added to.
    for (int j = 0; j < shape.ftOutputs; ++j) EXPECT_TRUE(onGrid(model.dense[L.ftBias + size_t(j)], FT_SCALE)) << j;
    for (int r = 0; r < shape.inputs; ++r)
        for (int j = 0; j < shape.ftOutputs; ++j) EXPECT_TRUE(onGrid(model.ftRow(r)[j], FT_SCALE)) << r;
    // The hidden biases stay free: the rest of the model keeps learning around the grid.
    int offGrid = 0;
    for (size_t i = L.b1; i < L.w2; ++i) offGrid += !onGrid(model.dense[i], WEIGHT_SCALE);
    EXPECT_GT(offGrid, 0);

    // Steps far smaller than a grid step still add up: weights move to other
    // grid points, and the loss of the rounded model falls.
    const std::vector<float> before = model.dense;
    const double lossBefore = trainer.meanLoss(batch);
    for (int i = 0; i < 40; ++i) trainer.step(batch);
    int moved = 0;
    for (size_t i = L.w1; i < L.b1; ++i) moved += model.dense[i] != before[i];
    EXPECT_GT(moved, 0);
    for (size_t i = L.w1; i < L.b1; ++i) EXPECT_TRUE(onGrid(model.dense[i], WEIGHT_SCALE)) << i;
    EXPECT_LT(trainer.meanLoss(batch), lossBefore);
}

TEST(TrainingModel, LearningRateClimbsThroughItsWarmupThenFallsAlongACosine) {
    struct Case {
        double warmup, progress, expected;
    };
    // Base 1e-3, final 1e-5, the grid phase after 0.8 of the run.
    const Case cases[] = {
        {0.0, 0.0, 1e-3},                 // no warm-up: the full rate at once
        {0.0, 0.4, 0.5 * (1e-3 + 1e-5)},  // half way down the cosine
        {0.0, 0.8, 1e-5},
        {0.25, 0.0, 1e-5},                 // the climb starts at the final rate
        {0.25, 0.1, 0.5 * (1e-3 + 1e-5)},  // half way up
        {0.25, 0.2, 1e-3},                 // the top, where the cosine begins
        {0.25, 0.5, 0.5 * (1e-3 + 1e-5)},  // the cosine's middle over what is left
        {0.25, 0.8, 1e-5},
        {0.25, 0.95, 1e-5},  // past the main span (the grid phase has its own rate)
    };
    for (const Case& c : cases)
        EXPECT_NEAR(scheduledRate({1e-3, 1e-5, c.warmup, 0.8}, c.progress), c.expected, 1e-12)
            << c.warmup << " " << c.progress;
    // Never above the base rate nor below the final one on the way.
    for (double p = 0; p <= 1; p += 0.01) {
        const double r = scheduledRate({1e-3, 1e-5, 0.1, 0.9}, p);
        EXPECT_GE(r, 1e-5 - 1e-15);
        EXPECT_LE(r, 1e-3 + 1e-15);
    }
}

TEST(TrainingModel, CheckpointsRestoreParametersAndMomentsAndRefuseDamagedFiles) {
    const ModelShape shape{12, 8, 4, 3};
    FloatModel model(shape);
    randomise(model, 4, 0.3);
    std::vector<float> moment(model.dense.size());
    for (size_t i = 0; i < moment.size(); ++i) moment[i] = float(i) * 0.5f;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("brenvik-checkpoint-" + std::to_string(::getpid()) + ".bin"))
                                 .string();
    ASSERT_TRUE(saveModel(path, model, {&moment}, 77));

    FloatModel back(shape);
    std::vector<float> backMoment(moment.size());
    uint64_t step = 0;
    ASSERT_TRUE(loadModel(path, back, {&backMoment}, step));
    EXPECT_EQ(step, 77u);
    EXPECT_EQ(back.ftWeights, model.ftWeights);
    EXPECT_EQ(back.dense, model.dense);
    EXPECT_EQ(backMoment, moment);

    // Another shape, a missing optimiser array, a cut-off file: all refused,
    // and the model keeps what it had.
    FloatModel other({12, 8, 4, 4});
    EXPECT_FALSE(loadModel(path, other, {&backMoment}, step));
    FloatModel fresh(shape);
    EXPECT_FALSE(loadModel(path, fresh, {}, step));
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 3);
    EXPECT_FALSE(loadModel(path, fresh, {&backMoment}, step));
    EXPECT_EQ(fresh.dense, FloatModel(shape).dense);
    EXPECT_FALSE(loadModel(path + ".missing", fresh, {&backMoment}, step));
    std::filesystem::remove(path);
}

// A model whose output is 0 predicts the engine value of the tempo offset
// alone; with the offset K ln 3 that is p = 3/4 on every position. Against
// results win, draw, loss and labels worth 3/4, 1/4 and 1/2 the three
// targets give, from the definition of the loss:
//   results alone (lambda 0): (1/16 + 1/16 + 9/16) / 3 = 11/48
//   labels alone (lambda 1):  (0 + 1/4 + 1/16) / 3 = 5/48
//   lambda 3/4:               (1/256 + 49/256 + 36/256) / 3 = 43/384
TEST(TrainingModel, ValidationLossesAgainstResultsAndLabelsAreTheLossAtTheirLambdas) {
    const ModelShape shape{12, 8, 4, 3};
    FloatModel model(shape);
    std::fill(model.ftWeights.begin(), model.ftWeights.end(), 0.0f);
    std::fill(model.dense.begin(), model.dense.end(), 0.0f);
    TrainerSettings settings;
    settings.threads = 2;  // the sums are split over both
    settings.loss = {400, 0.75};
    Trainer trainer(model, settings);
    const double k = settings.loss.scoreScale, up = k * std::log(3.0);
    std::vector<TrainingExample> fixture(3);
    const double scores[] = {up, -up, 0}, results[] = {1, 0.5, 0};
    for (int i = 0; i < 3; ++i) {
        fixture[size_t(i)].count[0] = fixture[size_t(i)].count[1] = 1;
        fixture[size_t(i)].target = {1.3, up, scores[i], results[i]};
    }
    const std::vector<double> byHand = trainer.meanLosses(fixture, {RESULT_ONLY, LABEL_ONLY, settings.loss.lambda});
    ASSERT_EQ(byHand.size(), 3u);
    EXPECT_NEAR(byHand[0], 11.0 / 48, 1e-12);
    EXPECT_NEAR(byHand[1], 5.0 / 48, 1e-12);
    EXPECT_NEAR(byHand[2], 43.0 / 384, 1e-12);
    EXPECT_EQ(byHand[2], trainer.meanLoss(fixture));

    // On any model and batch, each figure of the one pass is exactly the
    // mean loss at its lambda: the blended one a run reports stays the same.
    randomise(model, 8, 0.3);
    SplitMix64 rng(12);
    std::vector<TrainingExample> batch;
    for (int i = 0; i < 41; ++i) batch.push_back(randomExample(rng, shape.inputs));
    const std::vector<double> lambdas = {settings.loss.lambda, RESULT_ONLY, LABEL_ONLY, 0.3};
    const std::vector<double> onePass = trainer.meanLosses(batch, lambdas);
    for (size_t i = 0; i < lambdas.size(); ++i) {
        trainer.settings.loss.lambda = lambdas[i];
        EXPECT_EQ(onePass[i], trainer.meanLoss(batch)) << "lambda " << lambdas[i];
    }
    EXPECT_TRUE(std::isnan(trainer.meanLosses({}, {RESULT_ONLY})[0]));
}

TEST(TrainingModel, KeepBestOnNamesOneOfFourLossesAndRefusesAnythingElse) {
    const ValidationLosses losses{0.020, 0.070, 0.030, 0.050};
    struct Case {
        const char* name;
        KeepBestOn on;
        double loss;
    };
    for (const Case& c : {Case{"blend", KeepBestOn::Blend, 0.020}, Case{"deep", KeepBestOn::Deep, 0.030},
                          Case{"result", KeepBestOn::Result, 0.070}, Case{"mix", KeepBestOn::Mix, 0.040}}) {
        const std::optional<KeepBestOn> parsed = parseKeepBestOn(c.name);
        ASSERT_TRUE(parsed.has_value()) << c.name;
        EXPECT_EQ(*parsed, c.on) << c.name;
        EXPECT_DOUBLE_EQ(keepBestLoss(losses, *parsed), c.loss) << c.name;
    }
    for (const char* bad : {"", "Deep", "best", "mix ", "deep,result", "blended", "1"})
        EXPECT_FALSE(parseKeepBestOn(bad).has_value()) << "'" << bad << "'";
}
