// The trainer's float copy of the network: a sparse feature layer shared by
// both perspectives, then 2 x ftOut -> hidden1 -> hidden2 -> 1 with the same
// clipped ReLUs (to 0..1) as the engine's integer inference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Brenvik::Training {

struct ModelShape {
    int inputs;  // feature rows, factor rows included
    int ftOutputs;
    int hidden1;
    int hidden2;
    bool operator==(const ModelShape&) const = default;
};

ModelShape fullModelShape();

// Half-width of the uniform range a hidden layer's weights start in.
double hiddenInitRange(int fanIn);

// A hidden unit inside its linear range on fewer positions than this is dead:
// it passes almost no gradient and so no longer learns.
constexpr double DEAD_UNIT_SHARE = 0.01;

// Offsets of the small parameters inside FloatModel::dense.
struct DenseLayout {
    explicit DenseLayout(const ModelShape& s);
    size_t ftBias, w1, b1, w2, b2, w3, b3, total;
};

struct FloatModel {
    explicit FloatModel(const ModelShape& s);

    ModelShape shape;
    DenseLayout layout;
    std::vector<float> ftWeights;  // inputs x ftOutputs, one contiguous row per feature
    std::vector<float> dense;      // feature biases and the three affine layers

    float* ftRow(int row) { return ftWeights.data() + size_t(row) * shape.ftOutputs; }
    const float* ftRow(int row) const { return ftWeights.data() + size_t(row) * shape.ftOutputs; }

    // Small random weights from a fixed seed; rows at or above zeroRowsFrom
    // (the factor rows) start at zero so that training starts from plain HalfKP.
    void initialise(uint64_t seed, int zeroRowsFrom);
    // Keeps every parameter inside what the quantisation can represent.
    void clipToQuantisableRange();
};

// The active rows of both perspectives, the side to move's first.
struct FeatureRows {
    const uint16_t* rows[2];
    int count[2];
};

// Per-thread buffers of one forward and backward pass.
struct PassScratch {
    explicit PassScratch(const ModelShape& s);
    std::vector<float> acc;  // 2 x ftOutputs, before the clip
    std::vector<float> x;    // 2 x ftOutputs, after the clip
    std::vector<float> y1, h1, y2, h2;
    std::vector<float> dX, dH1, dH2;
};

// Float output of the model, in units of OUTPUT_VALUE_UNITS.
float forwardPass(const FloatModel& model, const FeatureRows& in, PassScratch& s);

// Back-propagates dLoss/dOutput through the pass last run on s: adds the
// gradients of the dense parameters to denseGrad and writes dLoss/dAcc of
// both perspectives (2 x ftOutputs) to accGrad, for the sparse row update.
void backwardPass(const FloatModel& model, const FeatureRows& in, PassScratch& s, float outputGrad, float* denseGrad,
                  float* accGrad);

// How often each hidden unit is inside its clipped ReLU's linear range, the
// only place where a gradient passes through it.
struct HiddenActivity {
    explicit HiddenActivity(const ModelShape& s) : linear1(size_t(s.hidden1)), linear2(size_t(s.hidden2)) {}
    void add(const PassScratch& s);  // after a forward pass
    double share1(int unit) const { return positions ? double(linear1[size_t(unit)]) / double(positions) : 0.0; }
    double share2(int unit) const { return positions ? double(linear2[size_t(unit)]) / double(positions) : 0.0; }
    // Mean share per layer and how many units are linear on fewer than deadShare of the positions.
    std::string summary(double deadShare = DEAD_UNIT_SHARE) const;

    std::vector<uint64_t> linear1, linear2;
    uint64_t positions = 0;
};

// Loss in win-probability space: p = sigmoid(value / scale) against a target
// that blends the search score (weight lambda) with the game result.
struct LossSettings {
    double scoreScale = 400;  // value units per logistic unit
    double lambda = 0.75;
};

struct SampleTarget {
    double multiplier;  // engine value per raw network value (material scale, damping)
    double offset;      // tempo after damping
    double score;       // search score, side to move's view
    double result;      // 1 win, 0.5 draw, 0 loss for the side to move
};

double targetProbability(const SampleTarget& t, const LossSettings& loss);
// Squared error of the prediction; gradient with respect to the model output.
double sampleLoss(float output, const SampleTarget& t, const LossSettings& loss, double* outputGrad);
// Squared error of an engine value itself (the classical evaluation's, say).
double valueLoss(double value, const SampleTarget& t, const LossSettings& loss);
// The engine value the model predicts for its float output.
double predictedValue(float output, const SampleTarget& t);

// Adds the HalfKP-independent factor rows into every king block and returns
// the model without them (inputs = HALFKP_FEATURES).
FloatModel foldFactorRows(const FloatModel& model);
// The same inside the model: the king blocks take the factor rows, which are
// left at zero; the outputs do not change.
void foldFactorRowsInPlace(FloatModel& model);

// Checkpoints: parameters plus any optimiser arrays the caller passes.
bool saveModel(const std::string& path, const FloatModel& model, const std::vector<const std::vector<float>*>& extra,
               uint64_t step);
bool loadModel(const std::string& path, FloatModel& model, const std::vector<std::vector<float>*>& extra,
               uint64_t& step);

}  // namespace Brenvik::Training
