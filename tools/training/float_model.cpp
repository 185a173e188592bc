/*
 * Holds the float network used in training, with its forward and backward passes, its loss and its
 * checkpoints. Feature rows are stored in one array and all other parameters in a second, dense
 * one, where DenseLayout says what lies where. For a sample, forwardPass leaves its sums and
 * activations in a PassScratch, sampleLoss turns the output into a gradient, and backwardPass
 * combines the two, so it must follow the forward pass of the same sample on the same scratch.
 * Before export, clipping keeps weights within the integer format's limits and folding merges the
 * factor rows into the plain ones.
 */
#include "training/float_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <xmmintrin.h>

#include "common/rng.h"
#include "training/net_shape.h"

namespace Brenvik::Training {

namespace {
constexpr double HIDDEN_INIT_SHARE = 0.25;
}

ModelShape fullModelShape() { return {TRAINING_INPUTS, FT_OUTPUTS, HIDDEN1, HIDDEN2}; }

// Dividing by the fan-in keeps the spread of a unit's weight sum the same for any layer width. A
// fan-in of 96 gives sqrt(6 / 96) = 0.25, and a quarter of that is a range of 0.0625.
double hiddenInitRange(int fanIn) { return HIDDEN_INIT_SHARE * std::sqrt(6.0 / fanIn); }

// Blocks follow each other without gaps. With 4 feature outputs and hidden layers of 2 and 3, w1
// starts at 4, b1 at 20, w2 at 22, b2 at 28, w3 at 31, b3 at 34, and the total is 35. Checkpoints
// store the dense array as one block, so a changed order would misread old files without any size
// check noticing.
DenseLayout::DenseLayout(const ModelShape& s) {
    size_t at = 0;
    ftBias = at, at += size_t(s.ftOutputs);
    // The first hidden layer sees the feature outputs of both perspectives, hence the factor 2.
    w1 = at, at += size_t(s.hidden1) * 2 * s.ftOutputs;
    b1 = at, at += size_t(s.hidden1);
    w2 = at, at += size_t(s.hidden2) * s.hidden1;
    b2 = at, at += size_t(s.hidden2);
    w3 = at, at += size_t(s.hidden2);
    b3 = at, at += 1;
    total = at;
}

// All parameters are zero until initialise or loadModel fills them.
FloatModel::FloatModel(const ModelShape& s)
    : shape(s), layout(s), ftWeights(size_t(s.inputs) * s.ftOutputs, 0.0f), dense(layout.total, 0.0f) {}

// The same seed, shape and zeroRowsFrom give the same weights, as long as the order of the draws
// is kept. Rows from zeroRowsFrom on are set to zero and draw no random number, so that argument
// also shifts the values the later layers receive.
void FloatModel::initialise(uint64_t seed, int zeroRowsFrom) {
    Tools::SplitMix64 rng(seed);
    // About thirty rows are active per perspective: keep their sum small so
    // the feature outputs start inside the clipped ReLU's linear part.
    const double ftRange = 0.05;
    for (int r = 0; r < shape.inputs; ++r) {
        float* row = ftRow(r);
        for (int j = 0; j < shape.ftOutputs; ++j)
            row[j] = r >= zeroRowsFrom ? 0.0f : float(rng.uniform(-ftRange, ftRange));
    }
    auto fill = [&](size_t at, size_t n, double range) {
        for (size_t i = 0; i < n; ++i) dense[at + i] = float(rng.uniform(-range, range));
    };
    // The hidden layers take inputs that sit near 0.5 on every position, so
    // a unit's sum is its bias plus half the sum of its weights plus a small
    // part that varies. Ranges of sqrt(6 / fan-in) and a bias of 0.5 make
    // that constant part large enough to pin most units at 0 or 1, where no
    // gradient passes. Smaller ranges, and biases that put each unit's
    // constant part at 0.5, start every unit inside its linear range.
    auto centre = [&](size_t weights, size_t biases, int units, int fanIn) {
        for (int o = 0; o < units; ++o) {
            double sum = 0;
            for (int i = 0; i < fanIn; ++i) sum += dense[weights + size_t(o) * size_t(fanIn) + size_t(i)];
            // If a unit's weights sum to 0.4, its bias becomes 0.3, and inputs of 0.5 then give
            // 0.2 + 0.3 = 0.5. The weights are read here, so each layer must be filled before it
            // is centred.
            dense[biases + size_t(o)] = float(0.5 - 0.5 * sum);
        }
    };
    // With small rows added to it, a bias of 0.5 starts the feature outputs in the middle of the
    // clipped range.
    std::fill(dense.begin() + layout.ftBias, dense.begin() + layout.ftBias + shape.ftOutputs, 0.5f);
    fill(layout.w1, size_t(shape.hidden1) * 2 * shape.ftOutputs, hiddenInitRange(2 * shape.ftOutputs));
    centre(layout.w1, layout.b1, shape.hidden1, 2 * shape.ftOutputs);
    fill(layout.w2, size_t(shape.hidden2) * shape.hidden1, hiddenInitRange(shape.hidden1));
    centre(layout.w2, layout.b2, shape.hidden2, shape.hidden1);
    // The output is not clipped, so this layer needs no centring: small weights and a zero bias
    // just start the output near 0.
    fill(layout.w3, size_t(shape.hidden2), 0.1 * std::sqrt(6.0 / shape.hidden2));
    dense[layout.b3] = 0.0f;
}

namespace {

void clipRange(float* p, size_t n, float limit) {
    for (size_t i = 0; i < n; ++i) p[i] = std::clamp(p[i], -limit, limit);
}

// Four independent sums in SSE registers: a plain loop would add one
// product at a time, since the compiler may not reorder float additions.
float dot(const float* a, const float* b, int n) {
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
    int i = 0;
    // Each round needs 16 whole floats, and the loads are unaligned, so the arrays may start at
    // any float.
    for (; i + 16 <= n; i += 16) {
        s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
        s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)));
        s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_loadu_ps(a + i + 8), _mm_loadu_ps(b + i + 8)));
        s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_loadu_ps(a + i + 12), _mm_loadu_ps(b + i + 12)));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3)));
    float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    // The remaining products, at most 15, are added singly: for n = 20 the vector loop runs once
    // and four are left.
    for (; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

inline float clipped(float v) { return std::clamp(v, 0.0f, 1.0f); }
// This is the slope of clipped: 1 strictly inside the range and 0 at the limits and beyond, where
// no gradient goes through.
inline bool passes(float v) { return v > 0.0f && v < 1.0f; }

}  // namespace

// The biases of the hidden layers and of the output are not clipped here. The feature bias is,
// with the same limit as the rows it is added to.
void FloatModel::clipToQuantisableRange() {
    clipRange(ftWeights.data(), ftWeights.size(), FT_WEIGHT_LIMIT);
    clipRange(dense.data() + layout.ftBias, size_t(shape.ftOutputs), FT_WEIGHT_LIMIT);
    clipRange(dense.data() + layout.w1, size_t(shape.hidden1) * 2 * shape.ftOutputs, HIDDEN_WEIGHT_LIMIT);
    clipRange(dense.data() + layout.w2, size_t(shape.hidden2) * shape.hidden1, HIDDEN_WEIGHT_LIMIT);
    clipRange(dense.data() + layout.w3, size_t(shape.hidden2), OUTPUT_WEIGHT_LIMIT);
}

// The buffers fit one shape and must not be used with a larger model. Both passes write to them,
// so passes that run at the same time need a scratch each.
PassScratch::PassScratch(const ModelShape& s)
    : acc(size_t(2) * s.ftOutputs),
      x(size_t(2) * s.ftOutputs),
      y1(size_t(s.hidden1)),
      h1(size_t(s.hidden1)),
      y2(size_t(s.hidden2)),
      h2(size_t(s.hidden2)),
      dX(size_t(2) * s.ftOutputs),
      dH1(size_t(s.hidden1)),
      dH2(size_t(s.hidden2)) {}

// Row indices must lie below the model's input count, so factor rows may be passed just to a model
// that has them. The result is in network units; predictedValue converts it to an engine value.
float forwardPass(const FloatModel& m, const FeatureRows& in, PassScratch& s) {
    const int n = m.shape.ftOutputs;
    const float* bias = m.dense.data() + m.layout.ftBias;
    // Both perspectives use the same bias and the same rows. They differ in which rows are active
    // and fill one half of acc and x each.
    for (int p = 0; p < 2; ++p) {
        float* acc = s.acc.data() + p * n;
        std::memcpy(acc, bias, sizeof(float) * n);
        // Active features have the value 1 and all others 0, so the matrix product shrinks to a
        // sum of the active rows.
        for (int f = 0; f < in.count[p]; ++f) {
            const float* row = m.ftRow(in.rows[p][f]);
            for (int j = 0; j < n; ++j) acc[j] += row[j];
        }
        float* x = s.x.data() + p * n;
        for (int j = 0; j < n; ++j) x[j] = clipped(acc[j]);
    }

    const int inputs1 = 2 * n;
    const float* w1 = m.dense.data() + m.layout.w1;
    const float* b1 = m.dense.data() + m.layout.b1;
    for (int o = 0; o < m.shape.hidden1; ++o) {
        const float sum = b1[o] + dot(w1 + size_t(o) * inputs1, s.x.data(), inputs1);
        // The unclipped sum is kept beside the activation, because the backward pass needs it to
        // tell whether the unit was in its linear range.
        s.y1[o] = sum;
        s.h1[o] = clipped(sum);
    }

    const float* w2 = m.dense.data() + m.layout.w2;
    const float* b2 = m.dense.data() + m.layout.b2;
    for (int o = 0; o < m.shape.hidden2; ++o) {
        const float sum = b2[o] + dot(w2 + size_t(o) * m.shape.hidden1, s.h1.data(), m.shape.hidden1);
        s.y2[o] = sum;
        s.h2[o] = clipped(sum);
    }

    return m.dense[m.layout.b3] + dot(m.dense.data() + m.layout.w3, s.h2.data(), m.shape.hidden2);
}

// Gradients are added to grad, which lets samples accumulate, so the caller must clear it between
// batches. accGrad is overwritten and needs two times ftOutputs entries. Feature rows get no
// gradient here: each active row entered its accumulator with factor 1, so its gradient is the
// half of accGrad for its perspective.
void backwardPass(const FloatModel& m, const FeatureRows& /*in*/, PassScratch& s, float g, float* grad,
                  float* accGrad) {
    const DenseLayout& L = m.layout;
    const int n = m.shape.ftOutputs;
    const int inputs1 = 2 * n;

    const float* w3 = m.dense.data() + L.w3;
    grad[L.b3] += g;
    for (int i = 0; i < m.shape.hidden2; ++i) {
        grad[L.w3 + i] += g * s.h2[i];
        // dH2 is the gradient at the sum before clipping, which is what the unit's bias and
        // incoming weights need.
        s.dH2[i] = passes(s.y2[i]) ? g * w3[i] : 0.0f;
    }

    const float* w2 = m.dense.data() + L.w2;
    std::fill(s.dH1.begin(), s.dH1.end(), 0.0f);
    for (int o = 0; o < m.shape.hidden2; ++o) {
        const float d = s.dH2[o];
        // A blocked unit would add zeros throughout, so its whole row of weights is skipped.
        if (d == 0.0f) continue;
        grad[L.b2 + o] += d;
        float* gw = grad + L.w2 + size_t(o) * m.shape.hidden1;
        const float* w = w2 + size_t(o) * m.shape.hidden1;
        for (int i = 0; i < m.shape.hidden1; ++i) {
            gw[i] += d * s.h1[i];
            s.dH1[i] += d * w[i];
        }
    }
    // The slope is applied after the loop above, when each first-layer unit has collected its
    // share from all units of the second layer.
    for (int i = 0; i < m.shape.hidden1; ++i)
        if (!passes(s.y1[i])) s.dH1[i] = 0.0f;

    const float* w1 = m.dense.data() + L.w1;
    std::fill(s.dX.begin(), s.dX.end(), 0.0f);
    for (int o = 0; o < m.shape.hidden1; ++o) {
        const float d = s.dH1[o];
        if (d == 0.0f) continue;
        grad[L.b1 + o] += d;
        float* gw = grad + L.w1 + size_t(o) * inputs1;
        const float* w = w1 + size_t(o) * inputs1;
        for (int i = 0; i < inputs1; ++i) {
            gw[i] += d * s.x[i];
            s.dX[i] += d * w[i];
        }
    }
    for (int i = 0; i < inputs1; ++i) {
        const float d = passes(s.acc[i]) ? s.dX[i] : 0.0f;
        accGrad[i] = d;
        // The two perspectives share one bias, so both halves are added to it: with n = 4, entries
        // 1 and 5 both go to bias 1.
        grad[L.ftBias + (i % n)] += d;
    }
}

// Call this after a forward pass, while the scratch still holds that position's sums. The two
// count vectors must be as long as the hidden layers.
void HiddenActivity::add(const PassScratch& s) {
    for (size_t i = 0; i < s.y1.size(); ++i) linear1[i] += passes(s.y1[i]);
    for (size_t i = 0; i < s.y2.size(); ++i) linear2[i] += passes(s.y2[i]);
    ++positions;
}

// Each unit's share is the part of the positions on which it was in its linear range. Two units
// with counts 50 and 0 over 100 positions and a deadShare of 0.01 give "25% (1 of 2 under 1%)".
// Without positions, all shares are 0.
std::string HiddenActivity::summary(double deadShare) const {
    auto part = [&](const std::vector<uint64_t>& counts) {
        double mean = 0;
        int dead = 0;
        for (uint64_t c : counts) {
            const double share = positions ? double(c) / double(positions) : 0.0;
            mean += share;
            dead += share < deadShare;
        }
        char text[64];
        std::snprintf(text, sizeof text, "%.0f%% (%d of %zu under %.0f%%)", 100 * mean / double(counts.size()), dead,
                      counts.size(), 100 * deadShare);
        return std::string(text);
    };
    return "linear " + part(linear1) + ", " + part(linear2);
}

namespace {
// For a very negative x the exponential becomes infinite and the result is 0, not an invalid
// number.
double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }
}  // namespace

double predictedValue(float output, const SampleTarget& t) {
    return double(output) * OUTPUT_VALUE_UNITS * t.multiplier + t.offset;
}

// A lambda of 1 trains on the recorded score alone and 0 on the game result alone. With lambda
// 0.75, score 0 and result 1 the target is 0.75 * 0.5 + 0.25 = 0.625.
double targetProbability(const SampleTarget& t, const LossSettings& loss) {
    return loss.lambda * sigmoid(t.score / loss.scoreScale) + (1 - loss.lambda) * t.result;
}

// This takes a value already on the engine's scale, so evaluations that do not come from this
// model can be measured with the same loss.
double valueLoss(double value, const SampleTarget& t, const LossSettings& loss) {
    const double diff = sigmoid(value / loss.scoreScale) - targetProbability(t, loss);
    return diff * diff;
}

double sampleLoss(float output, const SampleTarget& t, const LossSettings& loss, double* outputGrad) {
    const double p = sigmoid(predictedValue(output, t) / loss.scoreScale);
    const double diff = p - targetProbability(t, loss);
    // The chain rule gives 2 * diff for the square, p * (1 - p) / scoreScale for the sigmoid, and
    // the last two factors for the conversion in predictedValue. A change to predictedValue must
    // be repeated here. Callers that want just the loss pass null.
    if (outputGrad) *outputGrad = 2 * diff * p * (1 - p) / loss.scoreScale * OUTPUT_VALUE_UNITS * t.multiplier;
    return diff * diff;
}

void foldFactorRowsInPlace(FloatModel& model) {
    // A model without the full set of factor rows is left as it is.
    if (model.shape.inputs < TRAINING_INPUTS) return;
    const int n = model.shape.ftOutputs;
    for (int r = 0; r < HALFKP_FEATURES; ++r) {
        float* dst = model.ftRow(r);
        const float* factor = model.ftRow(factorIndex(r));
        // A pass with row r and its factor row both active adds the two, so the merged row alone
        // yields the same accumulator.
        for (int j = 0; j < n; ++j) dst[j] += factor[j];
    }
    // Factor rows are cleared after all plain rows have read them. The model then gives the same
    // output whether they are active or not, and a second fold changes nothing.
    for (int r = HALFKP_FEATURES; r < model.shape.inputs; ++r) std::fill_n(model.ftRow(r), n, 0.0f);
}

// The source model is not modified, so training can go on with its factor rows.
FloatModel foldFactorRows(const FloatModel& model) {
    FloatModel work = model;
    foldFactorRowsInPlace(work);
    ModelShape folded = model.shape;
    folded.inputs = HALFKP_FEATURES;
    FloatModel out(folded);
    out.dense = work.dense;
    // Rows lie one after another, so the shorter destination takes exactly the plain rows at the
    // front.
    std::copy_n(work.ftWeights.begin(), out.ftWeights.size(), out.ftWeights.begin());
    return out;
}

namespace {

constexpr uint32_t CHECKPOINT_MAGIC = 0x4B435642;  // "BVCK"
constexpr uint32_t CHECKPOINT_VERSION = 1;

// The length goes before the data, so the reader can refuse an array of another size before
// reading its contents.
bool writeArray(std::FILE* f, const std::vector<float>& a) {
    const uint64_t n = a.size();
    return std::fwrite(&n, sizeof n, 1, f) == 1 && std::fwrite(a.data(), sizeof(float), a.size(), f) == a.size();
}

// The array must already have the expected size: it is a check against the file, not a result of
// it.
bool readArray(std::FILE* f, std::vector<float>& a) {
    uint64_t n = 0;
    if (std::fread(&n, sizeof n, 1, f) != 1 || n != a.size()) return false;
    return std::fread(a.data(), sizeof(float), a.size(), f) == a.size();
}

}  // namespace

bool saveModel(const std::string& path, const FloatModel& model, const std::vector<const std::vector<float>*>& extra,
               uint64_t step) {
    // Write next to the target and rename, so an interrupted save never
    // destroys the previous checkpoint.
    const std::string temp = path + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const uint32_t header[2] = {CHECKPOINT_MAGIC, CHECKPOINT_VERSION};
    const int32_t shape[4] = {model.shape.inputs, model.shape.ftOutputs, model.shape.hidden1, model.shape.hidden2};
    const uint64_t arrays = extra.size();
    // loadModel reads the fields in this same order, so any change here needs one there and a new
    // version number.
    bool ok = std::fwrite(header, sizeof header, 1, f) == 1 && std::fwrite(shape, sizeof shape, 1, f) == 1 &&
              std::fwrite(&step, sizeof step, 1, f) == 1 && std::fwrite(&arrays, sizeof arrays, 1, f) == 1 &&
              writeArray(f, model.ftWeights) && writeArray(f, model.dense);
    for (const std::vector<float>* a : extra) ok = ok && writeArray(f, *a);
    // The file is closed even after a failed write. Buffered data may reach the disk just at this
    // point, so a failed close counts as a failed save.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        std::remove(temp.c_str());
        return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

// The model must already have the shape of the saved one, and the extra arrays their number, order
// and sizes. Any difference makes the load fail, with step unchanged as well.
bool loadModel(const std::string& path, FloatModel& model, const std::vector<std::vector<float>*>& extra,
               uint64_t& step) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint32_t header[2] = {0, 0};
    int32_t shape[4] = {0, 0, 0, 0};
    uint64_t arrays = 0, savedStep = 0;
    // The chain stops at the first failure, so the shape is not compared unless the magic and
    // version fit.
    bool ok = std::fread(header, sizeof header, 1, f) == 1 && header[0] == CHECKPOINT_MAGIC &&
              header[1] == CHECKPOINT_VERSION && std::fread(shape, sizeof shape, 1, f) == 1 &&
              ModelShape{shape[0], shape[1], shape[2], shape[3]} == model.shape &&
              std::fread(&savedStep, sizeof savedStep, 1, f) == 1 && std::fread(&arrays, sizeof arrays, 1, f) == 1 &&
              arrays == extra.size();
    // Read into copies so that a damaged file leaves the model untouched.
    std::vector<float> ft(model.ftWeights.size()), dense(model.dense.size());
    std::vector<std::vector<float>> extras;
    for (std::vector<float>* a : extra) extras.emplace_back(a->size());
    ok = ok && readArray(f, ft) && readArray(f, dense);
    for (auto& a : extras) ok = ok && readArray(f, a);
    // Bytes after the last array mean that the file does not have the expected layout, so it is
    // refused.
    ok = ok && std::fgetc(f) == EOF;
    std::fclose(f);
    if (!ok) return false;
    // Nothing is read from here on, so model, extra arrays and step change together. The moves
    // replace the vectors' storage, and pointers taken into the old weights are no longer valid.
    model.ftWeights = std::move(ft);
    model.dense = std::move(dense);
    for (size_t i = 0; i < extra.size(); ++i) *extra[i] = std::move(extras[i]);
    step = savedStep;
    return true;
}

}  // namespace Brenvik::Training
