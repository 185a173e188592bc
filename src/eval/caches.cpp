#include "board/position_owner.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace Brenvik::Eval {

void allocateCaches(PositionOwner& th) {
    // Value-initialisation zero-fills, so no entry matches a real key at first.
    if (!th.pawnCache) th.pawnCache = new PawnCache();
    if (!th.materialCache) th.materialCache = new MaterialCache();
}

void releaseCaches(PositionOwner& th) {
    delete th.pawnCache;
    delete th.materialCache;
    th.pawnCache = nullptr;
    th.materialCache = nullptr;
}

}  // namespace Brenvik::Eval
