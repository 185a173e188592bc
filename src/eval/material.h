// What the bare piece counts say: game phase, imbalance, endgame rules and
// default scale factors, cached per thread by material key.
#pragma once

#include <cstdint>

#include "eval/endgame.h"
#include "types.h"

namespace Brenvik {
class Position;
}

namespace Brenvik::Eval {

constexpr int PHASE_FULL = 128;
constexpr Value ENDGAME_LIMIT = 3915;
constexpr Value MIDGAME_LIMIT = 15258;

struct MaterialInfo {
    Key key;
    const EndgameBase<Value>* valueFunction;
    const EndgameBase<ScaleFactor>* scalers[COLOR_COUNT];
    TaperedScore imbalance;
    int16_t phase;
    uint8_t defaultScale[COLOR_COUNT];

    bool hasValueFunction() const { return valueFunction != nullptr; }
    Value evaluate(const Position& pos) const { return (*valueFunction)(pos); }
    // The scaling function's answer for c as the stronger side, else the default.
    int scaleFor(const Position& pos, Color c) const;
};

constexpr size_t MATERIAL_CACHE_SIZE = 8192;

struct MaterialCache {
    MaterialInfo entries[MATERIAL_CACHE_SIZE];

    MaterialInfo& entryFor(Key k) { return entries[k & (MATERIAL_CACHE_SIZE - 1)]; }
};

// Lets the caller start loading an entry that an evaluation will soon read.
inline void prefetchMaterialEntry(MaterialCache* cache, Key k) {
    if (cache) __builtin_prefetch(&cache->entryFor(k));
}

// The calling thread's entry for the position, recomputed on a key mismatch.
MaterialInfo& probeMaterial(const Position& pos);

}  // namespace Brenvik::Eval
