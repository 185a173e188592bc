// Trains the network on stored self-play games and exports it in the
// engine's network format.
//
//   train --data FILE|DIR... [--validation-data FILE|DIR...] [--deep-validation FILE|DIR...]
//         [--out net.nnue] [--threads N] [--loaders N]
//         [--batch N] [--positions N] [--time SECONDS] [--lr X] [--lr-final X] [--warmup F]
//         [--weight-decay X] [--skip F] [--lambda X] [--scale K] [--min-ply N] [--no-factorise] [--no-mirror] [--seed N]
//         [--validation-permille N] [--validation-positions N] [--pool N]
//         [--checkpoint FILE] [--checkpoint-every SECONDS] [--resume FILE]
//         [--curve FILE.csv] [--snap-fraction F] [--snap-lr X] [--keep-best] [--keep-best-on blend|deep|result|mix]
//         [--max-export-error X] [--init CHECKPOINT|NET.nnue] [--revive-dead] [--classical-labels [--variants N]]
//         [--quiet]
//   train --measure NET.nnue|builtin (--data ... | --validation-data ...) [--deep-validation ...]
//         (the losses of a network file on the validation positions, beside
//         the classical evaluation's; nothing is trained)
//
// Every validation point measures, with the same scale K, the loss against
// the training target (lambda * sigmoid(label / K) + (1 - lambda) * result)
// and the result loss, against the game results alone. The labels of the
// validation games mostly come from the network being replaced, so a
// candidate can lower the first by copying its teacher; the results say
// who won. --deep-validation names games played and labelled at a much
// deeper search, filtered like the training positions: on them the
// deep-label loss (the labels alone) and the deep result loss (the results
// alone). --keep-best-on chooses what --keep-best minimises (and turns it
// on): the blend (the default without a deep set), the deep-label loss (the
// default with one), the result loss, or the mean of the two deep losses.
//
// The learning rate climbs from --lr-final to --lr over the first --warmup
// of the run before the grid phase (none by default), then falls back to
// --lr-final along a half cosine; the last --snap-fraction of the run then
// trains on the integer grid at --snap-lr, from the parameters that are
// exported (with --keep-best, those of the lowest validation loss so far,
// the starting ones included). --weight-decay makes the optimiser AdamW;
// --skip leaves out that share of the training positions, drawn anew each
// pass, so that the shuffling pool mixes more games.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/engine_setup.h"
#include "training/export_check.h"
#include "training/float_model.h"
#include "training/quantised_net.h"
#include "training/trainer.h"
#include "training/training_data.h"

using namespace Brenvik::Training;
using namespace Brenvik::Tools;

namespace {

// Positions the progress line's hidden-unit activity is measured on.
constexpr size_t ACTIVITY_SAMPLE = 4096;
// Steps on the grid that every run ends with, whatever its budget.
constexpr int MIN_SNAP_STEPS = 20;

int usage(const std::string& why) {
    std::fprintf(stderr, "train: %s\n", why.c_str());
    std::fprintf(
        stderr,
        "usage: train --data FILE|DIR... [--validation-data FILE|DIR...] [--deep-validation FILE|DIR...]\n"
        "             [--out FILE]\n"
        "             [--threads N] [--loaders N] [--batch N]\n"
        "             [--positions N] [--time S] [--lr X] [--lr-final X] [--warmup F] [--weight-decay X]\n"
        "             [--skip F] [--lambda X] [--scale K]\n"
        "             [--min-ply N] [--no-factorise] [--no-mirror] [--seed N] [--validation-permille N]\n"
        "             [--validation-positions N] [--pool N] [--checkpoint FILE] [--checkpoint-every S]\n"
        "             [--resume FILE] [--curve FILE] [--snap-fraction F] [--snap-lr X] [--keep-best]\n"
        "             [--keep-best-on blend|deep|result|mix]\n"
        "             [--max-export-error X] [--init CHECKPOINT|NET.nnue] [--revive-dead] [--classical-labels "
        "[--variants N]]\n"
        "             [--quiet]\n"
        "       train --measure NET.nnue|builtin (--data ... | --validation-data ...) [--deep-validation ...]\n"
        "             [--scale K]\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    StreamSettings stream;
    TrainerSettings trainer;
    trainer.threads = int(std::max(1u, std::thread::hardware_concurrency()));
    std::string outPath, checkpointPath, resumePath, curvePath, measurePath, initPath;
    size_t batchSize = 16384;
    uint64_t maxPositions = 0;
    double seconds = 0, checkpointEvery = 300, finalRate = 1e-5, snapRate = 2e-5, scale = 0, snapFraction = 0.1,
           warmupShare = 0;
    double maxExportError = 5;
    bool quiet = false, keepBest = false, reviveDead = false;
    std::vector<std::string> inputs, validationInputs, deepInputs, deepFiles;
    std::optional<KeepBestOn> keepBestOn;

    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--quiet") {
            quiet = true;
            continue;
        }
        if (a == "--keep-best") {
            keepBest = true;
            continue;
        }
        if (a == "--revive-dead") {
            reviveDead = true;
            continue;
        }
        if (a == "--no-factorise") {
            stream.factorised = false;
            continue;
        }
        if (a == "--no-mirror") {
            stream.mirror = false;
            continue;
        }
        if (a == "--classical-labels") {
            stream.classicalLabels = true;
            continue;
        }
        if (a == "--data" || a == "--validation-data" || a == "--deep-validation") {
            std::vector<std::string>& into = a == "--data"              ? inputs
                                             : a == "--deep-validation" ? deepInputs
                                                                        : validationInputs;
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) into.push_back(args[++i]);
            continue;
        }
        if (i + 1 >= args.size()) return usage("missing value after " + a);
        const std::string v = args[++i];
        char* end = nullptr;
        const double n = std::strtod(v.c_str(), &end);
        const bool numeric = !v.empty() && *end == '\0' && n >= 0;
        if (a == "--out")
            outPath = v;
        else if (a == "--checkpoint")
            checkpointPath = v;
        else if (a == "--resume")
            resumePath = v;
        else if (a == "--curve")
            curvePath = v;
        else if (a == "--measure")
            measurePath = v;
        else if (a == "--init")
            initPath = v;
        else if (a == "--keep-best-on") {
            keepBestOn = parseKeepBestOn(v);
            if (!keepBestOn) return usage("bad value for --keep-best-on: " + v + " (blend, deep, result or mix)");
            keepBest = true;
        } else if (!numeric)
            return usage("bad value for " + a + ": " + v);
        else if (a == "--threads" && n >= 1)
            trainer.threads = int(n);
        else if (a == "--loaders" && n >= 1)
            stream.loaders = int(n);
        else if (a == "--batch" && n >= 1)
            batchSize = size_t(n);
        else if (a == "--positions")
            maxPositions = uint64_t(n);
        else if (a == "--time")
            seconds = n;
        else if (a == "--lr" && n > 0)
            trainer.adam.learningRate = n;
        else if (a == "--weight-decay" && n >= 0 && n < 1000)
            trainer.adam.weightDecay = n;
        else if (a == "--skip" && n >= 0 && n < 1)
            stream.skipShare = n;
        else if (a == "--lr-final" && n > 0)
            finalRate = n;
        else if (a == "--snap-lr" && n > 0)
            snapRate = n;
        else if (a == "--max-export-error")
            maxExportError = n;
        else if (a == "--lambda" && n <= 1)
            trainer.loss.lambda = n;
        else if (a == "--scale")
            scale = n;
        else if (a == "--min-ply")
            stream.filter.minPly = int(n);
        else if (a == "--seed")
            stream.seed = uint64_t(n);
        else if (a == "--validation-permille" && n <= 1000)
            stream.validationPermille = int(n);
        else if (a == "--validation-positions")
            stream.validationLimit = size_t(n);
        else if (a == "--variants" && n <= 16)
            stream.variants = int(n);
        else if (a == "--pool" && n >= 1)
            stream.poolSize = size_t(n);
        else if (a == "--warmup" && n <= 1)
            warmupShare = n;
        else if (a == "--snap-fraction" && n <= 1)
            snapFraction = n;
        else if (a == "--checkpoint-every" && n > 0)
            checkpointEvery = n;
        else
            return usage("bad argument: " + a);
    }
    auto collect = [](const std::vector<std::string>& from, std::vector<std::string>& to) {
        for (const std::string& in : from) {
            if (std::filesystem::is_directory(in)) {
                for (const auto& e : std::filesystem::directory_iterator(in))
                    if (e.path().extension() == ".bvg") to.push_back(e.path().string());
            } else {
                to.push_back(in);
            }
        }
        std::sort(to.begin(), to.end());
    };
    collect(inputs, stream.files);
    collect(validationInputs, stream.validationFiles);
    collect(deepInputs, deepFiles);
    if (!deepInputs.empty() && deepFiles.empty()) return usage("--deep-validation names no game file");
    const KeepBestOn keepOn = keepBestOn.value_or(deepInputs.empty() ? KeepBestOn::Blend : KeepBestOn::Deep);
    if ((keepOn == KeepBestOn::Deep || keepOn == KeepBestOn::Mix) && deepInputs.empty())
        return usage("--keep-best-on deep or mix needs --deep-validation");
    if (stream.files.empty() && measurePath.empty()) return usage("give --data with at least one game file");
    if (maxPositions == 0 && seconds == 0 && measurePath.empty()) return usage("give --positions or --time");
    stream.poolSize = std::max(stream.poolSize, 2 * batchSize);

    initEngineForTools();
    SampleStream data(stream);
    data.start();
    const std::vector<PackedSample>& validation = data.validationSamples();
    // The deep set goes through the training filter, so that its positions
    // are of the kind the network is trained and validated on.
    const ValidationSet deep = readValidationSet(deepFiles, stream.filter, stream.validationLimit);
    if (!deepFiles.empty()) {
        std::fprintf(stderr, "deep validation: %zu positions from %llu games in %zu files (%llu invalid games)\n",
                     deep.samples.size(), (unsigned long long)deep.stats.games, deepFiles.size(),
                     (unsigned long long)deep.stats.invalidGames);
        if (deep.samples.empty()) {
            std::fprintf(stderr, "train: the deep validation files hold no usable position\n");
            return 1;
        }
    }
    if (scale <= 0) {
        if (validation.size() >= 1000)
            scale = fitScoreScale(validation);
        else
            scale = deep.samples.size() >= 1000 ? fitScoreScale(deep.samples) : 400;
    }
    trainer.loss.scoreScale = scale;
    auto withLambda = [&](double lambda) {
        LossSettings l = trainer.loss;
        l.lambda = lambda;
        return l;
    };
    if (!measurePath.empty()) {
        if (validation.empty() && deep.samples.empty()) return usage("no validation positions to measure on");
        Brenvik::Eval::NNUE::LoadedNetwork measured;
        if (!selectEvaluation(measured, true, measurePath == "builtin" ? "" : measurePath)) {
            std::fprintf(stderr, "train: the network %s could not be loaded\n", measurePath.c_str());
            return 1;
        }
        const char* name = measurePath.c_str();
        auto line = [&](const char* what, const BlendMeasure& m) {
            std::printf("%s: network %s %.5f, classical evaluation %.5f, the engine's blend %.5f\n", what, name,
                        m.networkLoss, m.classicalLoss, m.blendLoss);
        };
        if (!validation.empty()) {
            const std::vector<int16_t>& classical = data.validationClassicalValues();
            const BlendMeasure b = measureBlend(measured, validation, classical, trainer.loss);
            std::printf("score scale %.0f, %zu validation positions: network %s loss %.5f, classical evaluation %.5f\n",
                        scale, validation.size(), name, b.networkLoss, b.classicalLoss);
            std::printf(
                "in the engine's blend: loss %.5f against the classical evaluation's %.5f; the network judges "
                "%.1f%% of the positions, with loss %.5f there against the classical evaluation's %.5f\n",
                b.blendLoss, b.classicalLoss, 100 * b.networkShare, b.networkLossThere, b.classicalLossThere);
            line("result loss (the game results alone)",
                 measureBlend(measured, validation, classical, withLambda(RESULT_ONLY)));
        }
        if (!deep.samples.empty()) {
            std::printf("score scale %.0f, %zu deep validation positions\n", scale, deep.samples.size());
            line("deep-label loss (the deep labels alone)",
                 measureBlend(measured, deep.samples, deep.classical, withLambda(LABEL_ONLY)));
            line("deep result loss (the game results alone)",
                 measureBlend(measured, deep.samples, deep.classical, withLambda(RESULT_ONLY)));
        }
        return 0;
    }
    auto expandAll = [&](const std::vector<PackedSample>& samples) {
        std::vector<TrainingExample> out(samples.size());
        for (size_t i = 0; i < samples.size(); ++i) expandSample(samples[i], stream.factorised, out[i]);
        return out;
    };
    const std::vector<TrainingExample> validationBatch = expandAll(validation);
    const std::vector<TrainingExample> deepBatch = expandAll(deep.samples);

    FloatModel model(stream.factorised ? fullModelShape() : ModelShape{HALFKP_FEATURES, FT_OUTPUTS, HIDDEN1, HIDDEN2});
    model.initialise(stream.seed, FACTOR_BASE);
    Trainer optimiser(model, trainer);
    uint64_t positionsDone = 0;
    if (!initPath.empty()) {
        // Parameters only: a new run with its own schedule and fresh moments.
        std::vector<float> m1(optimiser.denseMoment1.size()), m2(m1.size()), r1(optimiser.rowMoment1.size()),
            r2(r1.size());
        uint64_t step = 0;
        QuantisedNetwork start;
        if (readNetworkFile(initPath, start)) {
            // A network file: its integers, read back as floats, with no factor rows.
            model = dequantise(start, model.shape);
        } else if (!loadModel(initPath, model, {&m1, &m2, &r1, &r2}, step)) {
            std::fprintf(stderr, "train: cannot start from %s (missing, damaged or another shape)\n", initPath.c_str());
            return 1;
        }
        std::fprintf(stderr, "starting from the parameters of %s\n", initPath.c_str());
    }
    if (!resumePath.empty()) {
        uint64_t step = 0;
        if (!loadModel(resumePath, model,
                       {&optimiser.denseMoment1, &optimiser.denseMoment2, &optimiser.rowMoment1, &optimiser.rowMoment2},
                       step)) {
            std::fprintf(stderr, "train: cannot resume from %s (missing, damaged or another shape)\n",
                         resumePath.c_str());
            return 1;
        }
        optimiser.stepCount = step;
        positionsDone = step * batchSize;
        std::fprintf(stderr, "resumed from %s at step %llu\n", resumePath.c_str(), (unsigned long long)step);
    }
    if (reviveDead) {
        // Measured on one batch of training positions, which is then not trained on.
        std::vector<TrainingExample> sample;
        if (!data.nextBatch(sample, batchSize)) {
            std::fprintf(stderr, "train: the data holds no usable training position\n");
            return 1;
        }
        const RevivedUnits r = reviveDeadUnits(model, sample, DEAD_UNIT_SHARE, stream.seed ^ 0x5eed);
        std::fprintf(stderr, "re-drew %d first-layer and %d second-layer units linear on under 1%% of positions\n",
                     r.first, r.second);
    }
    auto saveCheckpoint = [&]() {
        if (checkpointPath.empty()) return;
        if (!saveModel(checkpointPath, model,
                       {&optimiser.denseMoment1, &optimiser.denseMoment2, &optimiser.rowMoment1, &optimiser.rowMoment2},
                       optimiser.stepCount))
            std::fprintf(stderr, "train: could not write checkpoint %s\n", checkpointPath.c_str());
    };

    std::ofstream curve;
    if (!curvePath.empty()) {
        curve.open(curvePath, std::ios::trunc);
        // New columns go after the first four, which scripts read by position.
        curve << "positions,seconds,train_loss,validation_loss,validation_result_loss,deep_label_loss,"
                 "deep_result_loss\n";
    }
    std::fprintf(stderr, "training on %zu files, %zu validation positions, score scale %.0f, lambda %.2f, %d threads\n",
                 stream.files.size(), validation.size(), scale, trainer.loss.lambda, trainer.threads);
    // The bar to clear: the hand-written evaluation's losses on the same positions.
    ValidationLosses classical;
    classical.blend = classicalValidationLoss(validation, data.validationClassicalValues(), trainer.loss);
    if (!validation.empty())
        classical.result = classicalValidationLoss(validation, data.validationClassicalValues(),
                                                   withLambda(RESULT_ONLY));
    if (!deepBatch.empty()) {
        classical.deepLabel = classicalValidationLoss(deep.samples, deep.classical, withLambda(LABEL_ONLY));
        classical.deepResult = classicalValidationLoss(deep.samples, deep.classical, withLambda(RESULT_ONLY));
    }
    const double classicalLoss = classical.blend;
    if (!validation.empty()) {
        std::fprintf(stderr, "classical evaluation on the validation positions: loss %.5f\n", classicalLoss);
        std::fprintf(stderr, "classical evaluation against the validation games' results alone: loss %.5f\n",
                     classical.result);
    }
    if (!deepBatch.empty())
        std::fprintf(stderr,
                     "classical evaluation on the deep validation positions: deep-label loss %.5f, "
                     "deep result loss %.5f\n",
                     classical.deepLabel, classical.deepResult);
    if (keepBest) std::fprintf(stderr, "keep-best minimises the %s\n", describeKeepBestOn(keepOn));
    // Every loss of a validation point from one forward pass over each set.
    auto measureValidation = [&]() {
        ValidationLosses l;
        if (!validationBatch.empty()) {
            const std::vector<double> m = optimiser.meanLosses(validationBatch,
                                                               {optimiser.settings.loss.lambda, RESULT_ONLY});
            l.blend = m[0], l.result = m[1];
        }
        if (!deepBatch.empty()) {
            const std::vector<double> m = optimiser.meanLosses(deepBatch, {LABEL_ONLY, RESULT_ONLY});
            l.deepLabel = m[0], l.deepResult = m[1];
        }
        return l;
    };
    auto writeCurve = [&](const ValidationLosses& l) {
        curve << "," << l.result << ",";
        if (!deepBatch.empty())
            curve << l.deepLabel << "," << l.deepResult;
        else
            curve << ",";
        curve << "\n" << std::flush;
    };

    const int64_t started = monotonicMs();
    int64_t lastReport = started, lastCheckpoint = started;
    const uint64_t startPositions = positionsDone;
    double lossSum = 0;
    uint64_t lossSteps = 0;
    int64_t waitMs = 0, stepMs = 0;  // waiting for data, optimiser steps
    ValidationLosses lastLosses = measureValidation();
    double lastValidation = lastLosses.blend;
    double lastTrain = NAN;
    if (curve) {
        curve << positionsDone << ",0,," << lastValidation;
        writeCurve(lastLosses);
    }
    // With --keep-best the export uses the parameters of the lowest validation
    // loss seen (of the kind --keep-best-on names): on little data the
    // held-out loss rises again after a few passes.
    // The parameters the run starts from are a candidate too: training on
    // from a network that already plays well must not export a worse one.
    std::vector<float> bestRows, bestDense;
    double bestLoss = INFINITY;
    uint64_t bestPositions = 0;
    if (keepBest) {
        bestLoss = keepBestLoss(lastLosses, keepOn);
        bestPositions = positionsDone;
        bestRows = model.ftWeights;
        bestDense = model.dense;
    }
    // On the grid the model holds the rounded weights the engine will use,
    // so keep-best there compares exactly what each point would export.
    std::vector<float> gridBestRows, gridBestDense;
    double gridBestLoss = INFINITY;
    uint64_t gridBestPositions = 0;
    auto considerGridState = [&](const ValidationLosses& l) {
        const double kept = keepBestLoss(l, keepOn);
        if (!keepBest || !(kept < gridBestLoss)) return;
        gridBestLoss = kept;
        gridBestPositions = positionsDone;
        gridBestRows = model.ftWeights;
        gridBestDense = model.dense;
    };
    std::vector<TrainingExample> batch;
    const double baseRate = trainer.adam.learningRate;
    const double mainShare = 1 - snapFraction;
    bool snapping = false;
    int snapSteps = 0;
    for (;;) {
        const double elapsed = double(monotonicMs() - started) / 1000;
        double progress = 0;
        if (maxPositions) progress = std::max(progress, double(positionsDone) / double(maxPositions));
        if (seconds > 0) progress = std::max(progress, elapsed / seconds);
        // A run always ends on the grid: when its steps are slow next to its
        // budget (a short run on a loaded machine), the last ones before the
        // limit may have been too few, so a few more come after it.
        if (progress >= 1 && (snapFraction == 0 || snapSteps >= MIN_SNAP_STEPS)) break;
        const bool snapNow = snapFraction > 0 && progress >= mainShare;
        if (snapNow && !snapping) {
            snapping = true;
            // The grid phase starts from what will be exported, so that the
            // exported weights are the ones that learnt around their rounding.
            if (keepBest && !bestRows.empty() && bestLoss < keepBestLoss(lastLosses, keepOn)) {
                model.ftWeights = bestRows;
                model.dense = bestDense;
                std::fprintf(stderr, "grid phase starts from the best %s, %.5f after %llu positions\n",
                             describeKeepBestOn(keepOn), bestLoss, (unsigned long long)bestPositions);
            }
            // Each king block's rows then hold the whole weight the engine
            // will add up, and are rounded once: kept apart, a row and its
            // factor row would each bring their own rounding error.
            foldFactorRowsInPlace(model);
            if (keepBest) {
                // The rounding alone costs something: the phase's first
                // candidate is its starting point as it stands on the grid.
                FloatModel unrounded = model;
                roundToGrid(model);
                const ValidationLosses entry = measureValidation();
                considerGridState(entry);
                std::fprintf(stderr, "on the grid before its first step: %s %.5f\n", describeKeepBestOn(keepOn),
                             gridBestLoss);
                model = std::move(unrounded);
            }
        }
        if (snapNow) {
            optimiser.settings.adam.learningRate = snapRate;
        } else {
            optimiser.settings.adam.learningRate = scheduledRate({baseRate, finalRate, warmupShare, mainShare},
                                                                 progress);
        }
        optimiser.settings.snapToGrid = snapNow;
        const int64_t waitStart = monotonicMs();
        if (!data.nextBatch(batch, batchSize)) {
            std::fprintf(stderr, "train: the data holds no usable training position\n");
            return 1;
        }
        const int64_t stepStart = monotonicMs();
        lossSum += optimiser.step(batch);
        snapSteps += snapNow;
        waitMs += stepStart - waitStart;
        stepMs += monotonicMs() - stepStart;
        ++lossSteps;
        positionsDone += batch.size();

        const int64_t now = monotonicMs();
        const bool finalStep = ((maxPositions && positionsDone >= maxPositions) ||
                                (seconds > 0 && double(now - started) / 1000 >= seconds)) &&
                               (snapFraction == 0 || snapSteps >= MIN_SNAP_STEPS);
        if (now - lastReport >= 5000 || finalStep) {
            lastTrain = lossSum / double(lossSteps);
            lossSum = 0, lossSteps = 0;
            lastLosses = measureValidation();
            lastValidation = lastLosses.blend;
            const double t = double(now - started) / 1000;
            const double rate = double(positionsDone - startPositions) / std::max(t, 1e-3);
            const double eta = progress > 0 ? t / progress - t : 0;
            if (!quiet) {
                char deepPart[96] = "";
                if (!deepBatch.empty())
                    std::snprintf(deepPart, sizeof deepPart, ", deep label %.5f, deep result %.5f",
                                  lastLosses.deepLabel, lastLosses.deepResult);
                std::fprintf(stderr,
                             "step %llu, %llu positions, epoch %llu, loss %.5f, validation %.5f (classical %.5f), "
                             "result %.5f%s, %s, lr %.2e%s, %.0f positions/s, ETA %.0f s\n",
                             (unsigned long long)optimiser.stepCount, (unsigned long long)positionsDone,
                             (unsigned long long)data.epochsStarted(), lastTrain, lastValidation, classicalLoss,
                             lastLosses.result, deepPart,
                             measureHiddenActivity(model, validationBatch, ACTIVITY_SAMPLE).summary().c_str(),
                             optimiser.settings.adam.learningRate, snapping ? " on the grid" : "", rate, eta);
            }
            if (curve) {
                curve << positionsDone << "," << t << "," << lastTrain << "," << lastValidation;
                writeCurve(lastLosses);
            }
            const double kept = keepBestLoss(lastLosses, keepOn);
            if (snapping) considerGridState(lastLosses);
            if (keepBest && !snapping && kept < bestLoss) {
                bestLoss = kept;
                bestPositions = positionsDone;
                bestRows = model.ftWeights;
                bestDense = model.dense;
            }
            lastReport = now;
        }
        if (double(now - lastCheckpoint) / 1000 >= checkpointEvery) {
            saveCheckpoint();
            lastCheckpoint = now;
        }
    }
    saveCheckpoint();
    const double totalSeconds = double(monotonicMs() - started) / 1000;
    const double trained = double(positionsDone - startPositions);
    std::printf(
        "trained %.0f positions in %.1f s (%.0f positions/s; %.0f positions/s within the optimiser steps, "
        "%.1f s spent waiting for data); final training loss %.5f, validation loss %.5f\n",
        trained, totalSeconds, trained / std::max(totalSeconds, 1e-3), trained / std::max(double(stepMs) / 1000, 1e-3),
        double(waitMs) / 1000, lastTrain, lastValidation);
    const ExtractStats st = data.statsSoFar();
    std::printf("data: %llu games read, %llu positions, %llu kept by the filter, %llu invalid games\n",
                (unsigned long long)st.games, (unsigned long long)st.positions, (unsigned long long)st.kept,
                (unsigned long long)st.invalidGames);

    if (keepBest && !snapping && !bestRows.empty() && bestLoss < keepBestLoss(lastLosses, keepOn)) {
        // A run without a grid phase exports the best parameters as they are.
        // The checkpoint above keeps the last state, so a resumed run goes on from there.
        model.ftWeights.swap(bestRows);
        model.dense.swap(bestDense);
        std::printf("exporting the parameters of the best %s, %.5f after %llu positions\n", describeKeepBestOn(keepOn),
                    bestLoss, (unsigned long long)bestPositions);
    }
    if (keepBest && snapping && !gridBestRows.empty() && gridBestLoss < keepBestLoss(lastLosses, keepOn)) {
        // The grid phase wanders at its small fixed rate; its best point is
        // exported rather than wherever it stopped.
        model.ftWeights.swap(gridBestRows);
        model.dense.swap(gridBestDense);
        std::printf("exporting the grid phase's best %s, %.5f after %llu positions\n", describeKeepBestOn(keepOn),
                    gridBestLoss, (unsigned long long)gridBestPositions);
    }
    const ValidationLosses exported = measureValidation();
    if (!validation.empty()) {
        std::printf("validation loss %.5f against the classical evaluation's %.5f on %zu positions\n", exported.blend,
                    classicalLoss, validation.size());
        std::printf("result loss %.5f against the classical evaluation's %.5f\n", exported.result, classical.result);
    }
    if (!deepBatch.empty())
        std::printf(
            "deep validation on %zu positions: deep-label loss %.5f against the classical evaluation's "
            "%.5f, deep result loss %.5f against its %.5f\n",
            deepBatch.size(), exported.deepLabel, classical.deepLabel, exported.deepResult, classical.deepResult);
    if (!outPath.empty()) {
        QuantisationReport report;
        const QuantisedNetwork net = quantise(model, &report);
        if (!writeNetworkFile(outPath, net)) {
            std::fprintf(stderr, "train: cannot write %s\n", outPath.c_str());
            return 1;
        }
        std::printf("wrote %s (%llu parameters clamped to their range)\n", outPath.c_str(),
                    (unsigned long long)report.clampedValues);
        const ExportCheck check = checkExport(model, net, validation, trainer.loss, outPath);
        std::printf("%s\n", describeExportCheck(check).c_str());
        if (check.engineMismatches > 0) return 1;
        if (check.positions > 0 && check.meanScaledError > maxExportError) {
            // A network that differs this much from what was trained is not
            // the network that was measured: keep it aside, never under its name.
            const std::string rejected = outPath + ".rejected";
            std::rename(outPath.c_str(), rejected.c_str());
            std::fprintf(stderr,
                         "train: the exported network differs from the trained model by %.2f value units on average "
                         "(the bound is %.2f); it was moved to %s\n",
                         check.meanScaledError, maxExportError, rejected.c_str());
            return 1;
        }
    }
    return 0;
}
