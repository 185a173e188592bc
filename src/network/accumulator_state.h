// The per-ply records that move making leaves for the network: the feature
// layer sums of both perspectives and the pieces the last move changed.
#pragma once

#include <cstdint>

namespace Brenvik::Eval::NNUE {

constexpr int FEATURE_LAYER_SIZE = 256;

using AccumulatorStatus = int32_t;
enum : AccumulatorStatus { Stale = 0, Ready = 1, NeedsRefresh = 2 };

struct alignas(64) FeatureAccumulator {
    int16_t sums[2][FEATURE_LAYER_SIZE];
    AccumulatorStatus status[2];
};

// Square 64 in from/to means "none": a piece that appears or disappears.
struct ChangedPieces {
    int32_t count;
    int32_t piece[3];
    int32_t from[3];
    int32_t to[3];
};

}  // namespace Brenvik::Eval::NNUE

namespace Brenvik::Eval::NNUE {
// Mirrors the "Use NNUE" option; move making records changed pieces only while it is set.
extern bool networkEnabled;
}  // namespace Brenvik::Eval::NNUE
