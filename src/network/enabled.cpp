/*
 * Defines one mutable, program-wide flag that starts out as false.
 */
#include "network/accumulator_state.h"

namespace Brenvik::Eval::NNUE {
bool networkEnabled = false;
}
