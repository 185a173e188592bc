// The option-facing side of the network: init and checkNetwork read the
// current "Use NNUE" and "EvalFile" values.
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "network/loader.h"

namespace Brenvik::Eval::NNUE {

void init() {
    selectNetwork(Options["Use NNUE"].enabled(), Options["EvalFile"].text(), commandLineRecord.programDirectory);
}

void checkNetwork() {
    // The address names the default network, whatever EvalFile says now.
    OptionTable fresh;
    initOptions(fresh);
    std::vector<std::string> lines;
    bool usable = networkStatus(Options["EvalFile"].text(), fresh["EvalFile"].defaultText, lines);
    for (const std::string& line : lines)
        writeLine(line);
    if (!usable)
        std::exit(1);
}

}  // namespace Brenvik::Eval::NNUE
