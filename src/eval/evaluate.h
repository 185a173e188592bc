// The static evaluation: the entry point the search calls, the classical
// evaluation behind it, and the "eval" command's breakdown.
#pragma once

#include <string>

#include "types.h"

namespace Brenvik {
class Position;
struct PositionOwner;
}  // namespace Brenvik

namespace Brenvik::Eval {

struct EvalTraceTable;
namespace NNUE {
struct NetworkView;
}

constexpr Value TEMPO = 28;

// Value for the side to move, damped by the fifty-move counter and clamped
// below the tablebase-win range. The position must have an owner.
Value evaluatePosition(const Position& pos);

// Hand-written evaluation for the side to move, tempo and contempt included.
Value classicalEvaluation(const Position& pos);

// The breakdown printed by "eval", as one block of text, of the position
// read again in the given mode, with the terms recorded in table. A position
// without an owner is evaluated with the given network; one with an owner,
// with the owner's.
std::string evaluationReport(const Position& current, bool chess960, const NNUE::NetworkView& network,
                             EvalTraceTable& table);

// Start-up: the endgame registry (the KPK bitbase is built when first probed).
void init();

// Zero-filled per-thread caches; both are safe to call more than once.
void allocateCaches(PositionOwner& th);
void releaseCaches(PositionOwner& th);

}  // namespace Brenvik::Eval
