// Brings up the engine's tables and options inside a tool, the way the
// engine itself does at start-up, minus the command loop and search threads.
#pragma once

#include <string>

namespace Brenvik::Tools {

// Safe to call more than once; only the first call does the work.
void initEngineForTools();

// Selects the evaluation used by in-process searches: the network when
// useNetwork is true (loaded from evalFile, or the built-in network when
// it is empty), the classical evaluation otherwise. False when the network
// cannot be loaded.
bool selectEvaluation(bool useNetwork, const std::string& evalFile);

}  // namespace Brenvik::Tools
