// The settings-facing side of the network: init applies the choice of
// evaluation, check reports what init made of it.
#include <string>
#include <vector>

#include "network/architecture.h"
#include "network/loader.h"
#include "output.h"

namespace Brenvik::Eval::NNUE {

void LoadedNetwork::init(const NetworkSettings& settings) {
    select(settings.useNetwork, settings.evalFile, settings.programDirectory);
}

void LoadedNetwork::check() const {
    const std::string& name = requested;
    // The error text names the default network, whatever was asked for.
    const std::string defaultName = current.enabled && loaded != name ? DEFAULT_NETWORK_NAME : "";
    std::vector<std::string> lines;
    if (!status(name, defaultName, lines)) fatalExit(lines);
    for (const std::string& line : lines) writeLine(line);
}

}  // namespace Brenvik::Eval::NNUE
