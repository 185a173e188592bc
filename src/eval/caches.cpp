#include <new>
#include <type_traits>

#include "board/position_owner.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "platform/platform.h"

namespace Brenvik::Eval {

namespace {

// A cache on fresh pages starts zero-filled, so no entry matches a real key;
// the pages are touched only as positions fill them.
template <class Cache>
Cache* makeCache() {
    static_assert(std::is_trivially_default_constructible_v<Cache> && std::is_trivially_destructible_v<Cache>);
    void* block = allocateZeroedPages(sizeof(Cache), alignof(Cache), false);
    if (!block) throw std::bad_alloc();
    return new (block) Cache;
}

template <class Cache>
void releaseCache(Cache*& cache) {
    releasePages(cache, sizeof(Cache));
    cache = nullptr;
}

}  // namespace

void allocateCaches(PositionOwner& th) {
    if (!th.pawnCache) th.pawnCache = makeCache<PawnCache>();
    if (!th.materialCache) th.materialCache = makeCache<MaterialCache>();
}

void releaseCaches(PositionOwner& th) {
    releaseCache(th.pawnCache);
    releaseCache(th.materialCache);
}

}  // namespace Brenvik::Eval
