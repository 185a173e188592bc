/*
 * Trains a FloatModel with mini-batches of examples, using Adam on several threads. A step first
 * runs the forward and backward passes, which leave summed gradients for the dense part and for
 * the feature rows the batch touched, and then applies Adam to exactly those; an update therefore
 * always uses the gradients of the latest gradient pass. With snapping on, the model holds values
 * on the engine's integer grid while float master copies take the small steps. Free functions
 * round a model, measure and revive inactive hidden units, choose which validation loss to
 * compare, and compute the learning rate.
 */
#include "training/trainer.h"

#include <algorithm>
#include <cmath>

#include "common/rng.h"
#include "training/net_shape.h"

namespace Brenvik::Training {

namespace {

// A weight rounded to the grid of an integer scale.
float onGrid(float w, double scale) { return float(std::nearbyint(w * scale) / scale); }

// The small layers' weights and the feature biases rounded to the grids of
// the engine's integers.
void roundDenseToGrid(FloatModel& model) {
    // The hidden biases have fine integer scales and are used as they are;
    // the feature biases share the coarse grid of the feature rows.
    const DenseLayout& L = model.layout;
    auto round = [&](size_t at, size_t count, double scale) {
        for (size_t i = 0; i < count; ++i) model.dense[at + i] = onGrid(model.dense[at + i], scale);
    };
    round(L.ftBias, size_t(model.shape.ftOutputs), FT_SCALE);
    // Each weight count is the distance to the bias block, so the layout must place b1 directly
    // after w1, and likewise b2 after w2 and b3 after w3.
    round(L.w1, L.b1 - L.w1, WEIGHT_SCALE);
    round(L.w2, L.b2 - L.w2, WEIGHT_SCALE);
    round(L.w3, L.b3 - L.w3, OUTPUT_WEIGHT_SCALE);
}

}  // namespace

// Gradient, moment and stamp buffers take their sizes from the model here and keep them, so the
// model's shape must stay fixed while the trainer is in use. Per-thread buffers follow
// gang.size(), not the requested thread count.
Trainer::Trainer(FloatModel& m, const TrainerSettings& s)
    : settings(s),
      denseMoment1(m.dense.size(), 0.0f),
      denseMoment2(m.dense.size(), 0.0f),
      rowMoment1(m.ftWeights.size(), 0.0f),
      rowMoment2(m.ftWeights.size(), 0.0f),
      model(m),
      gang(s.threads),
      threadDenseGrad(size_t(gang.size()), std::vector<float>(m.dense.size())),
      denseGrad(m.dense.size()),
      rowGrad(m.ftWeights.size(), 0.0f),
      rowStamp(size_t(m.shape.inputs), 0),
      touchedRows(size_t(gang.size())) {
    for (int i = 0; i < gang.size(); ++i) scratch.push_back(std::make_unique<PassScratch>(m.shape));
}

// Returns the mean loss, or 0 for an empty batch. Without gradients it returns before denseGrad,
// rowGrad and touchedRows are written, so a loss measurement does not disturb gradients waiting
// for applyAdam.
double Trainer::passes(const std::vector<TrainingExample>& batch, bool wantGradients) {
    const int threads = gang.size();
    const size_t n = batch.size();
    const int width = 2 * model.shape.ftOutputs;
    // One slice of both halves per example. The row sums are made in a second phase with a
    // different split of the work, so these values must outlive the first.
    if (wantGradients) exampleAccGrad.resize(n * size_t(width));
    std::vector<double> threadLoss(size_t(threads), 0.0);
    const double inverseCount = n ? 1.0 / double(n) : 0.0;

    // Forward and backward, examples split in contiguous ranges.
    gang.run([&](int t) {
        PassScratch& s = *scratch[size_t(t)];
        std::vector<float>& grad = threadDenseGrad[size_t(t)];
        if (wantGradients) std::fill(grad.begin(), grad.end(), 0.0f);
        // The end of one range is the start of the next, so no example is lost or counted twice.
        // Ten examples on four threads give 0-2, 2-5, 5-7 and 7-10; with fewer examples than
        // threads some ranges are empty.
        const size_t begin = n * size_t(t) / size_t(threads), end = n * size_t(t + 1) / size_t(threads);
        double loss = 0;
        for (size_t e = begin; e < end; ++e) {
            const FeatureRows in = batch[e].featureRows();
            const float out = forwardPass(model, in, s);
            double g = 0;
            loss += sampleLoss(out, batch[e].target, settings.loss, wantGradients ? &g : nullptr);
            // Scaling by inverseCount here makes the later plain sums the gradient of the mean
            // loss, so the step size does not depend on the batch size.
            if (wantGradients)
                backwardPass(model, in, s, float(g * inverseCount), grad.data(), exampleAccGrad.data() + e * width);
        }
        threadLoss[size_t(t)] = loss;
    });
    double total = 0;
    for (double l : threadLoss) total += l;
    if (!wantGradients) return total * inverseCount;

    std::fill(denseGrad.begin(), denseGrad.end(), 0.0f);
    for (const auto& g : threadDenseGrad)
        for (size_t i = 0; i < g.size(); ++i) denseGrad[i] += g[i];

    // Feature rows: thread t owns the rows r with r % threads == t, so the
    // sums need no locks and only the rows the batch touched are visited.
    ++passId;
    const int ft = model.shape.ftOutputs;
    gang.run([&](int t) {
        std::vector<int>& mine = touchedRows[size_t(t)];
        mine.clear();
        for (size_t e = 0; e < n; ++e) {
            for (int p = 0; p < 2; ++p) {
                const float* acc = exampleAccGrad.data() + e * width + p * ft;
                for (int f = 0; f < batch[e].count[p]; ++f) {
                    const int r = batch[e].rows[p][f];
                    // Every thread scans the whole batch and skips rows it does not own. With four
                    // threads, row 10 belongs to thread 2.
                    if (r % threads != t) continue;
                    float* g = rowGrad.data() + size_t(r) * ft;
                    // The first touch in this pass clears the row and lists it; later touches only
                    // add. A row shared by many examples is thus listed once, and Adam moves it
                    // once.
                    if (rowStamp[size_t(r)] != passId) {
                        rowStamp[size_t(r)] = passId;
                        std::fill(g, g + ft, 0.0f);
                        mine.push_back(r);
                    }
                    for (int j = 0; j < ft; ++j) g[j] += acc[j];
                }
            }
        }
    });
    return total * inverseCount;
}

// touchedRows is the only record of which rows of rowGrad are nonzero, so it has to be read before
// the new pass refills it.
double Trainer::computeGradients(const std::vector<TrainingExample>& batch) {
    // Rows touched by an earlier pass must read as zero now.
    for (auto& rows : touchedRows) {
        for (int r : rows) std::fill_n(rowGrad.data() + size_t(r) * model.shape.ftOutputs, model.shape.ftOutputs, 0.0f);
        rows.clear();
    }
    return passes(batch, true);
}

double Trainer::meanLoss(const std::vector<TrainingExample>& batch) { return passes(batch, false); }

// Each example needs one forward pass however many lambdas are asked for; only the loss is
// repeated. An empty batch gives NAN for each lambda, unlike meanLoss, which gives 0.
std::vector<double> Trainer::meanLosses(const std::vector<TrainingExample>& batch, const std::vector<double>& lambdas) {
    const int threads = gang.size();
    const size_t n = batch.size(), targets = lambdas.size();
    // Summed per thread over contiguous ranges and then in thread order, as
    // meanLoss sums, so that the trainer's own lambda gives its figure exactly.
    std::vector<std::vector<double>> threadLoss(size_t(threads), std::vector<double>(targets, 0.0));
    gang.run([&](int t) {
        PassScratch& s = *scratch[size_t(t)];
        LossSettings loss = settings.loss;
        std::vector<double>& sums = threadLoss[size_t(t)];
        const size_t begin = n * size_t(t) / size_t(threads), end = n * size_t(t + 1) / size_t(threads);
        for (size_t e = begin; e < end; ++e) {
            const float out = forwardPass(model, batch[e].featureRows(), s);
            for (size_t k = 0; k < targets; ++k) {
                loss.lambda = lambdas[k];
                sums[k] += sampleLoss(out, batch[e].target, loss, nullptr);
            }
        }
    });
    std::vector<double> means(targets, n ? 0.0 : NAN);
    if (n == 0) return means;
    for (size_t k = 0; k < targets; ++k) {
        double total = 0;
        for (const auto& sums : threadLoss) total += sums[k];
        // Multiplying by the reciprocal matches the rounding in passes; a direct division could
        // differ in the last bit.
        means[k] = total * (1.0 / double(n));
    }
    return means;
}

void Trainer::applyAdam() {
    // Counted before use, because t = 0 would make both bias corrections zero and divide by zero.
    ++stepCount;
    const AdamSettings& a = settings.adam;
    const double t = double(stepCount);
    // Both bias corrections are folded into the rate. With betas 0.9 and 0.999 the first step has
    // factor sqrt(0.001) / 0.1 = 0.316, while m1 / sqrt(m2) is 3.16 in size, so a weight moves by
    // about the full learningRate.
    const float lr = float(a.learningRate * std::sqrt(1 - std::pow(a.beta2, t)) / (1 - std::pow(a.beta1, t)));
    const float b1 = float(a.beta1), b2 = float(a.beta2), eps = float(a.epsilon);

    // Decay multiplies the weight directly instead of entering the gradient, so the moments never
    // see it. It uses the plain learningRate, not the corrected one.
    const float shrink = float(1 - a.learningRate * a.weightDecay);
    auto update = [&](float* w, float* m1, float* m2, const float* g, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            m1[i] = b1 * m1[i] + (1 - b1) * g[i];
            m2[i] = b2 * m2[i] + (1 - b2) * g[i] * g[i];
            w[i] -= lr * m1[i] / (std::sqrt(m2[i]) + eps);
        }
    };
    auto decay = [&](float* w, size_t n) {
        if (a.weightDecay > 0)
            for (size_t i = 0; i < n; ++i) w[i] *= shrink;
    };

    // On the grid, Adam moves float master copies and the model keeps their
    // rounded values: the passes see the weights the engine will use, while
    // small steps still add up until a weight crosses to the next grid point.
    const bool snap = settings.snapToGrid;
    // From here on the masters are the source: dense values in the model, and rows as they are
    // touched, get overwritten from them, so a direct edit of the model does not last. Switching
    // snapping off drops the masters, and training goes on from the rounded values.
    if (snap && masterDense.empty()) {
        masterDense = model.dense;
        masterRows = model.ftWeights;
        // Rows this batch does not touch are rounded now, the others below.
        for (float& w : model.ftWeights) w = onGrid(w, FT_SCALE);
    } else if (!snap && !masterDense.empty()) {
        masterDense.clear();
        masterRows.clear();
    }
    float* rows = snap ? masterRows.data() : model.ftWeights.data();
    float* dense = snap ? masterDense.data() : model.dense.data();

    const int ft = model.shape.ftOutputs;
    gang.run([&](int th) {
        // Row lists of different threads are disjoint, so no locks are needed. A row absent from
        // the batch gets no decay and no update, and its moments stay as they were.
        for (int r : touchedRows[size_t(th)]) {
            const size_t at = size_t(r) * ft;
            decay(rows + at, size_t(ft));
            update(rows + at, rowMoment1.data() + at, rowMoment2.data() + at, rowGrad.data() + at, size_t(ft));
            float* w = rows + at;
            // The clamp acts on the master too, so a weight cannot drift far past the limit and
            // then need many steps to come back.
            for (int j = 0; j < ft; ++j) w[j] = std::clamp(w[j], -FT_WEIGHT_LIMIT, FT_WEIGHT_LIMIT);
            if (snap)
                for (int j = 0; j < ft; ++j) model.ftWeights[at + size_t(j)] = onGrid(w[j], FT_SCALE);
        }
    });
    const DenseLayout& L = model.layout;
    // Only the weights decay; the update below covers the biases as well.
    decay(dense + L.w1, L.b1 - L.w1);
    decay(dense + L.w2, L.b2 - L.w2);
    decay(dense + L.w3, L.b3 - L.w3);
    update(dense, denseMoment1.data(), denseMoment2.data(), denseGrad.data(), denseGrad.size());
    // The dense part is small; clipping all of it each step costs nothing.
    auto clip = [&](size_t at, size_t count, float limit) {
        for (size_t i = 0; i < count; ++i) dense[at + i] = std::clamp(dense[at + i], -limit, limit);
    };
    clip(L.ftBias, size_t(ft), FT_WEIGHT_LIMIT);
    clip(L.w1, L.b1 - L.w1, HIDDEN_WEIGHT_LIMIT);
    clip(L.w2, L.b2 - L.w2, HIDDEN_WEIGHT_LIMIT);
    clip(L.w3, L.b3 - L.w3, OUTPUT_WEIGHT_LIMIT);
    // The whole dense part is copied first, so the hidden biases, which are not rounded, also
    // reach the model.
    if (snap) {
        model.dense = masterDense;
        roundDenseToGrid(model);
    }
}

void roundToGrid(FloatModel& model) {
    for (float& w : model.ftWeights) w = onGrid(w, FT_SCALE);
    roundDenseToGrid(model);
}

// Runs the first limit examples, or all if there are fewer, on the calling thread.
HiddenActivity measureHiddenActivity(const FloatModel& model, const std::vector<TrainingExample>& examples,
                                     size_t limit) {
    HiddenActivity a(model.shape);
    PassScratch s(model.shape);
    for (size_t i = 0; i < examples.size() && i < limit; ++i) {
        forwardPass(model, examples[i].featureRows(), s);
        a.add(s);
    }
    return a;
}

// Gives hidden units whose activity share is below deadShare new input weights, while keeping the
// model's output nearly as it was. The first layer is finished before the second, whose new biases
// depend on it. The same seed and inputs give the same result; without examples the model is left
// unchanged.
RevivedUnits reviveDeadUnits(FloatModel& model, const std::vector<TrainingExample>& examples, double deadShare,
                             uint64_t seed) {
    RevivedUnits revived;
    if (examples.empty()) return revived;
    const ModelShape& shape = model.shape;
    const DenseLayout& L = model.layout;
    const int inputs1 = 2 * shape.ftOutputs;
    // Mean inputs and outputs of both hidden layers over the examples.
    std::vector<double> meanX, meanH1, meanH2;
    HiddenActivity activity(shape);
    auto measure = [&]() {
        meanX.assign(size_t(inputs1), 0.0), meanH1.assign(size_t(shape.hidden1), 0.0);
        meanH2.assign(size_t(shape.hidden2), 0.0);
        activity = HiddenActivity(shape);
        PassScratch s(shape);
        for (const TrainingExample& e : examples) {
            forwardPass(model, e.featureRows(), s);
            activity.add(s);
            for (int i = 0; i < inputs1; ++i) meanX[size_t(i)] += s.x[size_t(i)];
            for (int i = 0; i < shape.hidden1; ++i) meanH1[size_t(i)] += s.h1[size_t(i)];
            for (int i = 0; i < shape.hidden2; ++i) meanH2[size_t(i)] += s.h2[size_t(i)];
        }
        const double n = double(examples.size());
        for (auto* v : {&meanX, &meanH1, &meanH2})
            for (double& x : *v) x /= n;
    };
    measure();

    Tools::SplitMix64 rng(seed);
    float* d = model.dense.data();
    // New input weights for unit o of a layer with fanIn inputs whose mean
    // values are meanIn, and a bias that puts its mean sum at 0.5.
    auto redraw = [&](size_t weights, size_t bias, int o, int fanIn, const std::vector<double>& meanIn) {
        float* w = d + weights + size_t(o) * size_t(fanIn);
        const double range = hiddenInitRange(fanIn);
        double sum = 0;
        for (int i = 0; i < fanIn; ++i) {
            w[i] = float(rng.uniform(-range, range));
            sum += w[i] * meanIn[size_t(i)];
        }
        // With weights 0.2 and -0.1 and mean inputs 0.5 and 0.25, the sum is 0.075 and the bias
        // becomes 0.425.
        d[bias + size_t(o)] = float(0.5 - sum);
    };
    for (int o = 0; o < shape.hidden1; ++o) {
        if (activity.share1(o) >= deadShare) continue;
        redraw(L.w1, L.b1, o, inputs1, meanX);
        // Its constant output moves into the biases of the layer it feeds.
        for (int j = 0; j < shape.hidden2; ++j) {
            // Weights are stored per receiving unit, so unit o's outgoing weights lie hidden1
            // apart. A unit stuck at 1 with weight 0.4 adds 0.4 to the bias. With the weight then
            // at zero, the new unit has no effect until training moves it.
            float& w = d[L.w2 + size_t(j) * size_t(shape.hidden1) + size_t(o)];
            d[L.b2 + size_t(j)] += float(w * meanH1[size_t(o)]);
            w = 0.0f;
        }
        ++revived.first;
    }
    // The re-drawn first-layer units now feed the second layer other values.
    if (revived.first) measure();
    // Redrawing needs the fresh meanH1, as the old means describe the dead units. It replaces the
    // unit's whole row and bias, including anything the first loop moved there.
    for (int o = 0; o < shape.hidden2; ++o) {
        if (activity.share2(o) >= deadShare) continue;
        redraw(L.w2, L.b2, o, shape.hidden1, meanH1);
        float& w = d[L.w3 + size_t(o)];
        d[L.b3] += float(w * meanH2[size_t(o)]);
        w = 0.0f;
        ++revived.second;
    }
    return revived;
}

// The returned loss is that of the weights before this update.
double Trainer::step(const std::vector<TrainingExample>& batch) {
    const double loss = computeGradients(batch);
    applyAdam();
    return loss;
}

// Matching is exact and case-sensitive; an unknown name gives nullopt, leaving the caller to
// report it.
std::optional<KeepBestOn> parseKeepBestOn(std::string_view name) {
    if (name == "blend") return KeepBestOn::Blend;
    if (name == "deep") return KeepBestOn::Deep;
    if (name == "result") return KeepBestOn::Result;
    if (name == "mix") return KeepBestOn::Mix;
    return std::nullopt;
}

const char* describeKeepBestOn(KeepBestOn on) {
    switch (on) {
    case KeepBestOn::Blend: return "validation loss";
    case KeepBestOn::Deep: return "deep-label loss";
    case KeepBestOn::Result: return "result loss";
    case KeepBestOn::Mix: return "mean of the deep-label and deep result losses";
    }
    return "?";
}

// Mix averages the two deep losses, not l.result: 0.02 and 0.04 give 0.03. A value outside the
// enum yields NAN, for which every less-than test is false.
double keepBestLoss(const ValidationLosses& l, KeepBestOn on) {
    switch (on) {
    case KeepBestOn::Blend: return l.blend;
    case KeepBestOn::Deep: return l.deepLabel;
    case KeepBestOn::Result: return l.result;
    case KeepBestOn::Mix: return (l.deepLabel + l.deepResult) / 2;
    }
    return NAN;
}

double scheduledRate(const RateSchedule& r, double progress) {
    const double main = std::max(r.mainShare, 1e-9);
    const double x = std::clamp(progress / main, 0.0, 1.0);
    const double warm = std::clamp(r.warmupShare, 0.0, 1.0);
    // With no warmup x < 0 is never true, so the division by warm is not reached.
    if (x < warm) return r.final + (r.base - r.final) * x / warm;
    // If warmup fills the main share, only x = 1 gets here, and y = 1 gives the final rate without
    // dividing by zero.
    const double y = warm < 1 ? (x - warm) / (1 - warm) : 1.0;
    return r.final + (r.base - r.final) * 0.5 * (1 + std::cos(M_PI * y));
}

}  // namespace Brenvik::Training
