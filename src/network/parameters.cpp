#include "network/parameters.h"

namespace Brenvik::Eval::NNUE {

std::unique_ptr<ParameterSet> ParameterSet::allocate() {
    static_assert(FEATURE_LAYER_ALLOCATION % HUGE_PAGE_SIZE == 0);
    // The feature columns are read all over the place; huge pages save TLB
    // misses. The pages come zero-filled, so nothing is written twice.
    void* features = allocateZeroedPages(FEATURE_LAYER_ALLOCATION, HUGE_PAGE_SIZE, true);
    if (!features) return nullptr;
    auto set = std::make_unique<ParameterSet>();
    set->features.reset(static_cast<FeatureLayer*>(features));
    set->layers.reset(static_cast<Network*>(allocateZeroedPages(sizeof(Network), alignof(Network), false)));
    if (!set->layers) return nullptr;
    return set;
}

}  // namespace Brenvik::Eval::NNUE
