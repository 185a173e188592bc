// The settings-facing side of the network: init applies the choice of
// evaluation, checkNetwork reports what init made of it.
#include <string>
#include <vector>

#include "network/accumulator_state.h"
#include "network/architecture.h"
#include "network/loader.h"
#include "network/network_file.h"
#include "output.h"

namespace Brenvik::Eval::NNUE {

void init(const NetworkSettings& settings) {
    selectNetwork(settings.useNetwork, settings.evalFile, settings.programDirectory);
}

void checkNetwork() {
    const std::string& name = requestedNetworkName;
    // The error text names the default network, whatever was asked for.
    const std::string defaultName = networkEnabled && loadedNetworkName != name ? DEFAULT_NETWORK_NAME : "";
    std::vector<std::string> lines;
    if (!networkStatus(name, defaultName, lines)) fatalExit(lines);
    for (const std::string& line : lines) writeLine(line);
}

}  // namespace Brenvik::Eval::NNUE
