// One network as its holder keeps it: the parameter set in use, the name it
// was loaded under, the "Use NNUE" switch, and the view that the owners of
// positions evaluate with. The engine holds one; a tool may hold several and
// hand each search its own.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "network/accumulator_state.h"
#include "network/parameters.h"

namespace Brenvik::Eval::NNUE {

// Which evaluation the engine is asked for: the network on or off, the
// network's name, and the program's directory, where a file is also looked for.
struct NetworkSettings {
    bool useNetwork = true;
    std::string evalFile;
    std::string programDirectory;
};

class LoadedNetwork {
public:
    LoadedNetwork() = default;
    LoadedNetwork(const LoadedNetwork&) = delete;
    LoadedNetwork& operator=(const LoadedNetwork&) = delete;

    // Loads the named network if it is not the one already loaded.
    void init(const NetworkSettings& settings);
    // The work of init with its inputs spelled out. The name is tried as the
    // built-in network, then in the working directory, then in programDirectory.
    void select(bool useNetwork, const std::string& name, const std::string& programDirectory);

    // Reads a network and, on success, makes it the one in use under the
    // given name. A failure leaves the one in use as it was.
    bool load(const std::string& name, std::istream& stream);
    // Makes set (null: none) the parameters in use under the given name; the
    // previous set is released. Only while nothing evaluates with this network.
    void install(std::unique_ptr<ParameterSet> set, const std::string& name = "None");
    // Switches the network on or off without loading anything.
    void setEnabled(bool on);

    // Prints which evaluation is active, or the error text and ends the process
    // with status 1 when the network is enabled but was not loaded.
    void check() const;
    // The lines check prints for the name asked for; false when the engine has to stop.
    bool status(const std::string& name, const std::string& defaultName, std::vector<std::string>& lines) const;

    // What the owners of positions evaluate with. The address stays the same
    // for the holder's whole life; the contents change with every selection.
    const NetworkView& view() const { return current; }
    bool enabled() const { return current.enabled; }
    bool installed() const { return parameters != nullptr; }
    const FeatureLayer* features() const { return current.features; }
    const Network* layers() const { return current.layers; }
    // Name under which the parameters in use were loaded; "None" before any load.
    const std::string& loadedName() const { return loaded; }
    // The "EvalFile" value of the last selection. The search's check reads this
    // rather than the option itself: an option's text changes as soon as the
    // command arrives, while the selection waits for a running search to end.
    const std::string& requestedName() const { return requested; }

private:
    // A new epoch: every refresh cache built for the old contents is stale.
    void renew();

    std::unique_ptr<ParameterSet> parameters;
    NetworkView current;
    std::string loaded = "None";
    std::string requested = DEFAULT_NETWORK_NAME;
};

// The bytes of the default network compiled into the program.
const unsigned char* embeddedNetworkData();
size_t embeddedNetworkSize();

}  // namespace Brenvik::Eval::NNUE
