// One optimisation step at a time over batches of examples: forward and
// backward passes split over threads, per-thread gradients of the small
// layers, and a sparse update of only the feature rows the batch touched.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "training/float_model.h"
#include "training/worker_gang.h"

namespace Brenvik::Training {

// Rows of one position: HalfKP rows plus, when training factorised, the
// matching king-independent rows.
constexpr int MAX_ROWS = 2 * 32;

struct TrainingExample {
    uint16_t rows[2][MAX_ROWS];  // side to move's perspective first
    uint8_t count[2];
    SampleTarget target;

    FeatureRows featureRows() const { return {{rows[0], rows[1]}, {count[0], count[1]}}; }
};

// Every weight and the feature biases rounded to the grids of the engine's
// integers (the hidden biases stay as they are): the model as the grid phase
// sees it.
void roundToGrid(FloatModel& model);

// Hidden-unit activity of the model over the first limit examples.
HiddenActivity measureHiddenActivity(const FloatModel& model, const std::vector<TrainingExample>& examples,
                                     size_t limit);

// Re-draws every hidden unit that is linear on fewer than deadShare of the
// examples: new input weights of the initial range, a bias that centres its
// mean sum at 0.5, and zero outgoing weights (its constant output folded into
// the next layer's biases), so the model's outputs barely move. Returns how
// many units of each layer were re-drawn.
struct RevivedUnits {
    int first = 0, second = 0;
};
RevivedUnits reviveDeadUnits(FloatModel& model, const std::vector<TrainingExample>& examples, double deadShare,
                             uint64_t seed);

struct AdamSettings {
    double learningRate = 1e-3;
    double beta1 = 0.9;
    double beta2 = 0.999;
    double epsilon = 1e-8;
    // Decoupled weight decay (AdamW): each step shrinks the weights, not the
    // biases, by learningRate * weightDecay of themselves, apart from the
    // gradient's step. Feature rows decay when a batch touches them. 0: Adam.
    double weightDecay = 0;
};

// The learning rate before the grid phase, at progress 0..mainShare of the
// run: a linear climb from the final rate over the first warmupShare of that
// span (fresh Adam moments move every weight by the full rate at first, which
// jolts a network that already plays well), then half a cosine down to it.
struct RateSchedule {
    double base = 1e-3;
    double final = 1e-5;
    double warmupShare = 0;
    double mainShare = 0.9;
};
double scheduledRate(const RateSchedule& schedule, double progress);

struct TrainerSettings {
    int threads = 1;
    // Trains with every weight rounded to its integer grid (the forward and
    // backward passes see the rounded weights, Adam moves float masters),
    // so that the model learns around the rounding; for the last part of a run.
    bool snapToGrid = false;
    AdamSettings adam;
    LossSettings loss;
};

class Trainer {
public:
    Trainer(FloatModel& model, const TrainerSettings& settings);

    // Gradients of the batch's mean loss, then an Adam step; rows no example
    // touched keep their weights and moments (lazy update). Returns the mean loss.
    double step(const std::vector<TrainingExample>& batch);
    // Mean loss without changing anything.
    double meanLoss(const std::vector<TrainingExample>& batch);
    // Mean losses of one forward pass against several targets: the loss
    // settings with each lambda in turn (the scale stays the trainer's).
    std::vector<double> meanLosses(const std::vector<TrainingExample>& batch, const std::vector<double>& lambdas);
    // Only the gradients of the mean loss (kept until the next call).
    double computeGradients(const std::vector<TrainingExample>& batch);

    const std::vector<float>& denseGradient() const { return denseGrad; }
    // Gradient of a feature row after computeGradients; zero for untouched rows.
    const float* rowGradient(int row) const { return rowGrad.data() + size_t(row) * model.shape.ftOutputs; }

    TrainerSettings settings;
    uint64_t stepCount = 0;
    // Adam moments, exposed for checkpoints.
    std::vector<float> denseMoment1, denseMoment2, rowMoment1, rowMoment2;
    // Unrounded weights while snapToGrid is on; empty otherwise.
    std::vector<float> masterDense, masterRows;

private:
    double passes(const std::vector<TrainingExample>& batch, bool wantGradients);
    void applyAdam();

    FloatModel& model;
    WorkerGang gang;
    std::vector<std::unique_ptr<PassScratch>> scratch;
    std::vector<std::vector<float>> threadDenseGrad;
    std::vector<float> denseGrad;
    std::vector<float> rowGrad;
    std::vector<float> exampleAccGrad;          // per example, 2 x ftOutputs
    std::vector<uint64_t> rowStamp;             // last gradient pass that touched the row
    std::vector<std::vector<int>> touchedRows;  // per thread, the rows it owns in this batch
    uint64_t passId = 0;
};

// Targets of the validation measures, as lambdas of LossSettings: the game
// result alone, and the search label alone.
constexpr double RESULT_ONLY = 0.0;
constexpr double LABEL_ONLY = 1.0;

// What a validation point measures. The blend is the training target on the
// validation positions, whose labels usually come from the network being
// replaced; the result loss there asks only for the games' outcomes. The
// deep set holds games played and labelled by much deeper searches: its
// label loss and its result loss judge a network by better evidence than
// its own teacher's opinion. NaN where a set is missing.
struct ValidationLosses {
    double blend = NAN;
    double result = NAN;
    double deepLabel = NAN;
    double deepResult = NAN;
};

// The loss --keep-best minimises; Mix is the mean of the two deep losses.
enum class KeepBestOn { Blend, Deep, Result, Mix };
std::optional<KeepBestOn> parseKeepBestOn(std::string_view name);
// What the choice minimises, in words for the log.
const char* describeKeepBestOn(KeepBestOn on);
double keepBestLoss(const ValidationLosses& losses, KeepBestOn on);

}  // namespace Brenvik::Training
