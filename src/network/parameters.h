// Ownership of one complete parameter set: the feature layer on huge pages
// and the hidden layers beside it.
#pragma once

#include <memory>

#include "network/architecture.h"

namespace Brenvik::Eval::NNUE {

struct AlignedDeleter {
    void operator()(void* p) const;
};

// Both blocks come zero-filled; the feature layer starts on a 2 MiB boundary.
struct ParameterSet {
    std::unique_ptr<FeatureLayer, AlignedDeleter> features;
    std::unique_ptr<Network, AlignedDeleter> layers;

    static std::unique_ptr<ParameterSet> allocate();
};

// Makes the set the one every evaluation reads; the previous set is released.
void installParameters(std::unique_ptr<ParameterSet> set);

// Whether any set was ever installed.
bool parametersInstalled();

constexpr size_t HUGE_PAGE_SIZE = size_t(2) << 20;
// The feature layer's allocation, rounded up to whole huge pages.
constexpr size_t FEATURE_LAYER_ALLOCATION = (sizeof(FeatureLayer) + HUGE_PAGE_SIZE - 1) / HUGE_PAGE_SIZE *
                                            HUGE_PAGE_SIZE;

}  // namespace Brenvik::Eval::NNUE
