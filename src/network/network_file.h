// Reading a network file into a parameter set, including the rearrangement
// of the hidden layers' weights that the inference relies on.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

#include "network/parameters.h"

namespace Brenvik::Eval::NNUE {

// A corrupt length field must not make us skip or allocate gigabytes.
constexpr uint32_t MAX_DESCRIPTION_LENGTH = uint32_t(1) << 20;

// Reads one complete network; null when the stream does not hold exactly
// one valid network (wrong header words, short data, trailing bytes).
std::unique_ptr<ParameterSet> readParameters(std::istream& stream);

// Stores weights given in file order (output-major) in the SIMD arrangement
// and moves out the weights that could overflow a 16-bit lane.
template <int Inputs>
void arrangeHiddenLayer(HiddenLayer<Inputs>& layer, const int8_t* fileOrderWeights);

}  // namespace Brenvik::Eval::NNUE
