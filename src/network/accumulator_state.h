// The per-ply records that move making leaves for the network (the feature
// layer sums of both perspectives and the pieces the last move changed), and
// the view of the network that tells move making whether to leave them.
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

struct FeatureLayer;
struct Network;

// The network a position's owner evaluates with: the parameters and whether
// they are switched on at all ("Use NNUE"). Move making records the changed
// pieces only while the owner's network is on.
struct NetworkView {
    const FeatureLayer* features = nullptr;
    const Network* layers = nullptr;
    bool enabled = false;
    // Differs between any two parameter sets (and after every change of
    // either field above), so a refresh cache knows when its sums are stale.
    uint32_t epoch = 0;
};

// What an owner evaluates with until it is handed a network: nothing.
inline constexpr NetworkView NO_NETWORK{};

}  // namespace Brenvik::Eval::NNUE
