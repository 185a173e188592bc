// Where the program was started from; the network loader searches these
// directories for a network file.
#pragma once

#include <string>

namespace Brenvik {

struct CommandLineRecord {
    std::string programPath;       // argv[0] as given
    std::string workingDirectory;  // empty when it cannot be read
    std::string programDirectory;  // always ends in a path separator
};

// Written once at start-up, read-only afterwards.
extern CommandLineRecord commandLineRecord;

// The directory part of programPath, up to and including its last '/' or
// '\'; "./" when it has none. A leading "./" is made absolute with
// workingDirectory when that is known.
std::string programDirectoryOf(const std::string& programPath, const std::string& workingDirectory);

void recordCommandLine(int argc, char* argv[]);

}  // namespace Brenvik
