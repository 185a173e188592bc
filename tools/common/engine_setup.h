// Brings up the engine's tables inside a tool, the way the engine itself does
// at start-up, minus the command loop and search threads; and the networks a
// tool holds for its own searches.
#pragma once

#include <string>

#include "network/loader.h"

namespace Brenvik::Tools {

// Safe to call more than once; only the first call does the work.
void initEngineForTools();

// Selects the evaluation that positions owned by threads handed this network
// use: the network when useNetwork is true (loaded from evalFile, or the
// built-in network when it is empty), the classical evaluation otherwise.
// False when the network cannot be loaded.
bool selectEvaluation(Eval::NNUE::LoadedNetwork& network, bool useNetwork, const std::string& evalFile);

}  // namespace Brenvik::Tools
