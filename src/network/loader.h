// Choosing and loading the network named by the options, and the report
// that precedes every search.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Brenvik::Eval::NNUE {

// Which evaluation the engine is asked for: the network on or off, the
// network's name, and the program's directory, where a file is also looked for.
struct NetworkSettings {
    bool useNetwork = true;
    std::string evalFile;
    std::string programDirectory;
};

// Loads the named network if it is not the one already loaded.
void init(const NetworkSettings& settings);

// Prints which evaluation is active, or the error text and ends the process
// with status 1 when the network is enabled but was not loaded.
void checkNetwork();

// The work of init with its inputs spelled out. The name is tried as the
// built-in network, then in the working directory, then in programDirectory.
void selectNetwork(bool useNetwork, const std::string& name, const std::string& programDirectory);

// The "EvalFile" value of the last selection. The search's check reads this
// rather than the option itself: an option's text changes as soon as the
// command arrives, while the selection waits for a running search to end.
extern std::string requestedNetworkName;

// The lines checkNetwork prints; false when the engine has to stop.
bool networkStatus(const std::string& name, const std::string& defaultName, std::vector<std::string>& lines);

// The bytes of the default network compiled into the program.
const unsigned char* embeddedNetworkData();
size_t embeddedNetworkSize();

}  // namespace Brenvik::Eval::NNUE
