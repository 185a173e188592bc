#include "network/refresh_cache.h"

#include <atomic>
#include <new>
#include <type_traits>

#include "board/position_owner.h"
#include "platform/platform.h"

namespace Brenvik::Eval::NNUE {

namespace {

// Hands out epochs to every network holder of the process, which may live on
// different threads (one per tool worker). Starts above the zero of a freshly
// allocated cache, so a new cache clears itself (a no-op) on first use.
std::atomic<uint32_t> lastEpoch{0};

}  // namespace

void RefreshCache::clear() {
    for (auto& byColor : entries)
        for (RefreshEntry& e : byColor) e.valid = false;
}

uint32_t newRefreshEpoch() { return lastEpoch.fetch_add(1, std::memory_order_relaxed) + 1; }

void allocateRefreshCache(PositionOwner& owner) {
    static_assert(std::is_trivially_default_constructible_v<RefreshCache>);
    if (owner.refreshCache) return;
    void* block = allocateZeroedPages(sizeof(RefreshCache), alignof(RefreshCache), false);
    if (!block) throw std::bad_alloc();
    owner.refreshCache = new (block) RefreshCache;
}

void releaseRefreshCache(PositionOwner& owner) {
    if (!owner.refreshCache) return;
    releasePages(owner.refreshCache, sizeof(RefreshCache));
    owner.refreshCache = nullptr;
}

}  // namespace Brenvik::Eval::NNUE
