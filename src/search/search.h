// The node searches and what the root search shares with them.
#pragma once

#include <cstddef>

#include "search/history.h"
#include "search/thread.h"
#include "search/timeman.h"
#include "types.h"

namespace Brenvik {

class Position;

enum NodeKind { PvNode, NonPvNode };

// Fail-soft alpha-beta; the PV kind searches the root and principal lines.
template <NodeKind NT>
Value search(Position& pos, PlyFrame* frame, Value alpha, Value beta, Depth depth, bool cutNode);

template <NodeKind NT>
Value qsearch(Position& pos, PlyFrame* frame, Value alpha, Value beta, Depth depth);

// Appends a reply from the table to a one-move line; true when the line
// then holds a move to ponder on.
bool extractPonderMove(RootCandidate& candidate, Position& pos);

}  // namespace Brenvik
