#include "network/parameters.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace Brenvik::Eval::NNUE {

const FeatureLayer* featureLayer = nullptr;
const Network* network = nullptr;

namespace {

std::unique_ptr<ParameterSet> installedSet;

void* allocateZeroed(size_t alignment, size_t size) {
    size = (size + alignment - 1) / alignment * alignment;
    void* p = std::aligned_alloc(alignment, size);
    if (p) std::memset(p, 0, size);
    return p;
}

}  // namespace

void AlignedDeleter::operator()(void* p) const { std::free(p); }

std::unique_ptr<ParameterSet> ParameterSet::allocate() {
    static_assert(FEATURE_LAYER_ALLOCATION % HUGE_PAGE_SIZE == 0);
    void* features = std::aligned_alloc(HUGE_PAGE_SIZE, FEATURE_LAYER_ALLOCATION);
    if (!features) return nullptr;
        // The feature columns are read all over the place; huge pages save TLB misses.
        // Advise before touching the pages so the kernel can back them directly.
#ifdef MADV_HUGEPAGE
    madvise(features, FEATURE_LAYER_ALLOCATION, MADV_HUGEPAGE);
#endif
    std::memset(features, 0, FEATURE_LAYER_ALLOCATION);

    auto set = std::make_unique<ParameterSet>();
    set->features.reset(static_cast<FeatureLayer*>(features));
    set->layers.reset(static_cast<Network*>(allocateZeroed(alignof(Network), sizeof(Network))));
    if (!set->layers) return nullptr;
    return set;
}

void installParameters(std::unique_ptr<ParameterSet> set) {
    installedSet = std::move(set);
    featureLayer = installedSet ? installedSet->features.get() : nullptr;
    network = installedSet ? installedSet->layers.get() : nullptr;
}

bool parametersInstalled() { return installedSet != nullptr; }

}  // namespace Brenvik::Eval::NNUE
