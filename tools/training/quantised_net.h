// The integer network exactly as the engine stores and runs it, made from a
// float model, written to and read from the engine's network file format.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "training/float_model.h"
#include "training/net_shape.h"

namespace Brenvik::Training {

struct QuantisedNetwork {
    std::vector<int16_t> ftBias = std::vector<int16_t>(FT_OUTPUTS);
    std::vector<int16_t> ftWeights = std::vector<int16_t>(size_t(HALFKP_FEATURES) * FT_OUTPUTS);  // feature-major
    std::vector<int32_t> b1 = std::vector<int32_t>(HIDDEN1);
    std::vector<int8_t> w1 = std::vector<int8_t>(size_t(HIDDEN1) * 2 * FT_OUTPUTS);  // output-major
    std::vector<int32_t> b2 = std::vector<int32_t>(HIDDEN2);
    std::vector<int8_t> w2 = std::vector<int8_t>(size_t(HIDDEN2) * HIDDEN1);
    int32_t b3 = 0;
    std::vector<int8_t> w3 = std::vector<int8_t>(HIDDEN2);
};

struct QuantisationReport {
    uint64_t clampedValues = 0;  // parameters outside their integer range (biases: outside BIAS_LIMIT)
};

// Folds factor rows if the model has them, then rounds every parameter to
// the engine's integer scales.
QuantisedNetwork quantise(const FloatModel& model, QuantisationReport* report = nullptr);

bool writeNetwork(std::ostream& out, const QuantisedNetwork& net, const std::string& description = NETWORK_DESCRIPTION);
bool writeNetworkFile(const std::string& path, const QuantisedNetwork& net);
// Reads our own files back (for checks and tests); false on any mismatch.
bool readNetwork(std::istream& in, QuantisedNetwork& net);
bool readNetworkFile(const std::string& path, QuantisedNetwork& net);

// The float parameters a network stands for, so that training can go on from
// a network file when its checkpoint is gone. Factor rows (if the shape has
// them) start at zero; quantising the result gives back the same integers.
FloatModel dequantise(const QuantisedNetwork& net, const ModelShape& shape);

// The engine's inference in plain integer arithmetic: the raw network value
// (the sum of the output layer divided by 16) for HalfKP rows of the side to
// move and of the other side.
int evaluateQuantised(const QuantisedNetwork& net, const FeatureRows& in);

}  // namespace Brenvik::Training
