/*
 * Prepares the engine's tables, then points a network holder at the requested evaluation and
 * judges success by comparing the loaded name with the requested one.
 */
#include "common/engine_setup.h"

#include "frontend/tables.h"
#include "network/architecture.h"

namespace Brenvik::Tools {

void initEngineForTools() { initTables(); }

bool selectEvaluation(Eval::NNUE::LoadedNetwork& network, bool useNetwork, const std::string& evalFile) {
    initEngineForTools();
    const std::string name = evalFile.empty() ? Eval::NNUE::DEFAULT_NETWORK_NAME : evalFile;
    network.select(useNetwork, name, "");
    return !useNetwork || network.loadedName() == name;
}

}  // namespace Brenvik::Tools
