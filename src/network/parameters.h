// Ownership of one complete parameter set: the feature layer on huge pages
// and the hidden layers beside it.
#pragma once

#include <memory>

#include "network/architecture.h"
#include "platform/platform.h"

namespace Brenvik::Eval::NNUE {

// The feature layer's allocation, rounded up to whole huge pages.
constexpr size_t FEATURE_LAYER_ALLOCATION = (sizeof(FeatureLayer) + HUGE_PAGE_SIZE - 1) / HUGE_PAGE_SIZE *
                                            HUGE_PAGE_SIZE;

template <size_t Bytes>
struct PageDeleter {
    void operator()(void* p) const { releasePages(p, Bytes); }
};

// Both blocks come zero-filled, fresh from the system; the feature layer
// starts on a 2 MiB boundary.
struct ParameterSet {
    std::unique_ptr<FeatureLayer, PageDeleter<FEATURE_LAYER_ALLOCATION>> features;
    std::unique_ptr<Network, PageDeleter<sizeof(Network)>> layers;

    static std::unique_ptr<ParameterSet> allocate();
};

}  // namespace Brenvik::Eval::NNUE
