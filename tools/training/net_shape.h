// The network architecture the trainer produces and the scales that map its
// float parameters onto the engine's integer inference.
#pragma once

#include <cstdint>

#include "eval/evaluate.h"
#include "eval/hybrid.h"
#include "network/architecture.h"

namespace Brenvik::Training {

// The engine's shape and file constants under the trainer's names.

// HalfKP: 64 own-king squares x 641 piece-square slots per perspective.
constexpr int KING_BLOCK = Eval::NNUE::FEATURE_BLOCK_SIZE;  // 641
constexpr int HALFKP_FEATURES = Eval::NNUE::FEATURE_COUNT;  // 41024
static_assert(HALFKP_FEATURES == 64 * KING_BLOCK);
// King-independent piece-square features, trained alongside and folded into
// every king block on export: slot i of any king block adds row FACTOR_BASE + i.
constexpr int FACTOR_BASE = HALFKP_FEATURES;
constexpr int TRAINING_INPUTS = HALFKP_FEATURES + KING_BLOCK;

constexpr int FT_OUTPUTS = Eval::NNUE::FEATURE_LAYER_SIZE;  // per perspective
constexpr int HIDDEN1 = Eval::NNUE::HIDDEN_SIZE;
constexpr int HIDDEN2 = Eval::NNUE::HIDDEN_SIZE;

// A legal position has at most 30 non-king pieces.
constexpr int MAX_ACTIVE_PIECES = Eval::NNUE::MAX_ACTIVE_FEATURES;

// Quantisation: feature-layer values are int16 with 127 standing for 1.0;
// hidden weights are int8 with 64 standing for 1.0 (the shift of 6); the
// engine divides the output layer's sum by 16.
constexpr int FT_SCALE = 127;
constexpr int WEIGHT_SHIFT = Eval::NNUE::WEIGHT_SCALE_SHIFT;
constexpr int WEIGHT_SCALE = 1 << WEIGHT_SHIFT;
constexpr int OUTPUT_DIVISOR = Eval::NNUE::OUTPUT_DIVISOR;
// One unit of the float model's output is this many engine value units of
// the raw network output.
constexpr double OUTPUT_VALUE_UNITS = 600.0;
// Float output weight w becomes int8 round(w * OUTPUT_WEIGHT_SCALE).
constexpr double OUTPUT_WEIGHT_SCALE = OUTPUT_VALUE_UNITS * OUTPUT_DIVISOR / FT_SCALE;

// Largest float magnitudes that quantise without overflow; the trainer clips
// to them after every step. The two feature rows that are folded together
// each get half of the int16 range.
constexpr float FT_WEIGHT_LIMIT = 32767.0f / FT_SCALE / 2;
constexpr float HIDDEN_WEIGHT_LIMIT = 127.0f / WEIGHT_SCALE;
constexpr float OUTPUT_WEIGHT_LIMIT = float(127.0 / OUTPUT_WEIGHT_SCALE);

// File layout constants of the engine's network format.
constexpr uint32_t NETWORK_VERSION = Eval::NNUE::NETWORK_VERSION;
constexpr uint32_t FEATURE_LAYER_HASH = Eval::NNUE::FEATURE_LAYER_HASH;
constexpr uint32_t NETWORK_HASH = Eval::NNUE::HIDDEN_LAYERS_HASH;
constexpr uint32_t FILE_HASH = Eval::NNUE::FILE_HASH;
constexpr const char* NETWORK_DESCRIPTION = Eval::NNUE::NETWORK_DESCRIPTION;

// What the evaluation entry point does with the network's output before the
// search sees it: a material-dependent scale, a tempo bonus, then the
// fifty-move damping of every evaluation.
constexpr int NET_SCALE_BASE = Eval::NETWORK_SCALE_BASE;
constexpr int NET_SCALE_PER_PAWN = Eval::NETWORK_SCALE_PER_PAWN;
constexpr int NET_SCALE_PER_FIFTY_PLY = Eval::NETWORK_SCALE_PER_CLOCK_PLY;
constexpr int NET_SCALE_DIVISOR = Eval::NETWORK_SCALE_DIVISOR;
constexpr int NET_TEMPO = Eval::TEMPO;

struct EvalScaling {
    double multiplier;  // engine value per raw network value
    double offset;      // added after the multiplication
};

// Mirrors the engine's arithmetic in floating point: value = raw * multiplier + offset.
inline EvalScaling evalScaling(int pawnCount, int nonPawnMaterial, int halfmoveClock) {
    const int scale = (NET_SCALE_PER_PAWN * pawnCount + nonPawnMaterial) / 32 + NET_SCALE_BASE -
                      NET_SCALE_PER_FIFTY_PLY * halfmoveClock;
    const double damping = (100.0 - halfmoveClock) / 100.0;
    return {double(scale) / NET_SCALE_DIVISOR * damping, NET_TEMPO * damping};
}

// The king-independent row that shares slot halfkp % 641 of every king block.
constexpr int factorIndex(int halfkp) { return FACTOR_BASE + halfkp % KING_BLOCK; }

}  // namespace Brenvik::Training
