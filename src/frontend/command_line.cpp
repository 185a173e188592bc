/*
 * Splits the program path at its last separator and keeps the pieces, with the working directory,
 * in one global record.
 */
#include "frontend/command_line.h"

#include "platform/platform.h"

namespace Brenvik {

CommandLineRecord commandLineRecord;

std::string programDirectoryOf(const std::string& programPath, const std::string& workingDirectory) {
    size_t separator = programPath.find_last_of("/\\");
    // The separator stays in the result, so a file name can be appended directly: "./bin/prog"
    // gives "./bin/", which with the working directory "/home" becomes "/home/bin/".
    std::string directory = separator == std::string::npos ? "./" : programPath.substr(0, separator + 1);
    // Without a known working directory "./" stays relative rather than
    // turning into a path from the root.
    if (directory.rfind("./", 0) == 0 && !workingDirectory.empty()) directory = workingDirectory + directory.substr(1);
    return directory;
}

void recordCommandLine(int argc, char* argv[]) {
    commandLineRecord.programPath = argc > 0 && argv[0] ? argv[0] : "";

    commandLineRecord.workingDirectory = currentDirectory();

    // Runs last because it reads the two fields filled above.
    commandLineRecord.programDirectory = programDirectoryOf(commandLineRecord.programPath,
                                                            commandLineRecord.workingDirectory);
}

}  // namespace Brenvik
