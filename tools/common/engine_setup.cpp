#include "common/engine_setup.h"

#include <mutex>

#include "frontend/options.h"
#include "frontend/tables.h"
#include "network/accumulator_state.h"
#include "network/loader.h"
#include "network/network_file.h"

namespace Brenvik::Tools {

void initEngineForTools() {
    static std::once_flag once;
    std::call_once(once, [] {
        initOptions(Options);
        initTables();
        // Tools start on the classical evaluation until they ask for a network.
        Eval::NNUE::selectNetwork(false, Options["EvalFile"].text(), "");
    });
}

bool selectEvaluation(bool useNetwork, const std::string& evalFile) {
    initEngineForTools();
    const std::string name = evalFile.empty() ? Options["EvalFile"].defaultText : evalFile;
    Eval::NNUE::selectNetwork(useNetwork, name, "");
    return !useNetwork || Eval::NNUE::loadedNetworkName == name;
}

}  // namespace Brenvik::Tools
