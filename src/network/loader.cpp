/*
 * Applies a choice of evaluation to one network holder. A selection sets the switch, records the
 * requested name and tries the possible sources in turn until one yields a complete parameter set,
 * which is then installed behind the view. Failed attempts are silent here; status, run after a
 * selection, finds them by comparing the requested name with the loaded one.
 */
#include "network/loader.h"

#include <fstream>
#include <istream>
#include <streambuf>

#include "network/architecture.h"
#include "network/network_file.h"
#include "network/refresh_cache.h"
#include "platform/platform.h"

extern "C" const unsigned char brenvikEmbeddedNetwork[];
extern "C" const uint64_t brenvikEmbeddedNetworkSize;

namespace Brenvik::Eval::NNUE {

namespace {

// Where the error text sends people for the default network; this
// repository's README explains that it ships with the program.
constexpr const char* NETWORK_ADDRESS = "https://brenvik.invalid";
constexpr const char* INTERNAL_DIRECTORY = "<internal>";

}  // namespace

const unsigned char* embeddedNetworkData() { return brenvikEmbeddedNetwork; }
size_t embeddedNetworkSize() { return size_t(brenvikEmbeddedNetworkSize); }

// RefreshCache::entryFor compares epochs and clears the whole cache when they differ, so no cache
// has to be told of a change.
void LoadedNetwork::renew() { current.epoch = newRefreshEpoch(); }

void LoadedNetwork::install(std::unique_ptr<ParameterSet> set, const std::string& name) {
    // This frees the previous set at once, so the view's raw pointers dangle until the next two
    // assignments replace them.
    parameters = std::move(set);
    current.features = parameters ? parameters->features.get() : nullptr;
    current.layers = parameters ? parameters->layers.get() : nullptr;
    loaded = name;
    renew();
}

void LoadedNetwork::setEnabled(bool on) {
    current.enabled = on;
    renew();
}

bool LoadedNetwork::load(const std::string& name, std::istream& stream) {
    std::unique_ptr<ParameterSet> set = readParameters(stream);
    if (!set) return false;
    install(std::move(set), name);
    return true;
}

void LoadedNetwork::select(bool useNetwork, const std::string& name, const std::string& programDirectory) {
    // A read-only stream buffer over bytes in memory, so the built-in
    // network is read exactly like a file.
    class MemoryBuffer : public std::streambuf {
    public:
        MemoryBuffer(const unsigned char* data, size_t size) {
            char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
            // Once these bytes run out, the base class's underflow reports end of file, which the
            // reader's test for trailing bytes relies on.
            setg(begin, begin, begin + size);
        }
    };

    // Switching the network on or off, or to another file, starts every
    // cached set of sums built with it afresh.
    setEnabled(useNetwork);
    requested = name;
    if (!useNetwork) return;

    for (const std::string& directory : {std::string(INTERNAL_DIRECTORY), std::string(), programDirectory}) {
        // A network already in use is not read again, and a successful load ends the search here
        // on the next pass.
        if (loaded == name) break;
        if (directory == INTERNAL_DIRECTORY) {
            if (name != DEFAULT_NETWORK_NAME) continue;
            MemoryBuffer buffer(embeddedNetworkData(), embeddedNetworkSize());
            std::istream stream(&buffer);
            load(name, stream);
        } else {
            // Directory and name are joined as they are, so programDirectory must end in a
            // separator. A file that does not open leaves the stream failed, and readParameters
            // returns null.
            std::ifstream file(pathFromUtf8(directory + name), std::ios::binary);
            load(name, file);
        }
    }
}

bool LoadedNetwork::status(const std::string& name, const std::string& defaultName,
                           std::vector<std::string>& lines) const {
    lines.clear();
    if (!current.enabled) {
        lines.push_back("info string classical evaluation enabled");
        return true;
    }
    // If loading "b" fails while "a" stays installed, loaded is still "a", so the error lines
    // follow.
    if (loaded == name) {
        lines.push_back("info string NNUE evaluation using " + name + " enabled");
        return true;
    }
    const std::string prefix = "info string ERROR: ";
    lines.push_back(prefix +
                    "If the UCI option \"Use NNUE\" is set to true, network evaluation parameters compatible with "
                    "the engine must be available.");
    lines.push_back(prefix + "The option is set to true, but the network file " + name +
                    " was not loaded successfully.");
    lines.push_back(prefix +
                    "The UCI option EvalFile might need to specify the full path, including the directory name, "
                    "to the network file.");
    lines.push_back(prefix + "The default net can be downloaded from: " + NETWORK_ADDRESS + "/api/nn/" + defaultName);
    lines.push_back(prefix + "The engine will be terminated now.");
    return false;
}

}  // namespace Brenvik::Eval::NNUE
