// The option-facing side of the network: init applies the "Use NNUE" and
// "EvalFile" values, checkNetwork reports what init made of them.
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/options.h"
#include "network/accumulator_state.h"
#include "network/loader.h"
#include "network/network_file.h"
#include "output.h"

namespace Brenvik::Eval::NNUE {

void init() {
    selectNetwork(Options["Use NNUE"].enabled(), Options["EvalFile"].text(), commandLineRecord.programDirectory);
}

void checkNetwork() {
    const std::string& name = requestedNetworkName;
    std::string defaultName;
    if (networkEnabled && loadedNetworkName != name) {
        // The error text names the default network, whatever EvalFile says now.
        OptionTable fresh;
        initOptions(fresh);
        defaultName = fresh["EvalFile"].defaultText;
    }
    std::vector<std::string> lines;
    bool usable = networkStatus(name, defaultName, lines);
    for (const std::string& line : lines) writeLine(line);
    if (!usable) std::exit(1);
}

}  // namespace Brenvik::Eval::NNUE
