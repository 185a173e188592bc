#include "frontend/uci.h"

#include <iostream>
#include <sstream>
#include <string>

#include "frontend/identity.h"
#include "frontend/options.h"
#include "frontend/output.h"

namespace Brenvik {

namespace {

void uciCommand() {
    std::ostringstream listing;
    listing << "id name " << engineIdentity(true) << "\n";
    Options.printOptions(listing);
    listing << "\nuciok";
    writeLine(listing.str());
}

}  // namespace

void commandLoop(int argc, char* argv[]) {
    std::string commandLine, token;
    for (int i = 1; i < argc; ++i)
        commandLine += std::string(argv[i]) + " ";
    bool fromArguments = argc > 1;

    do {
        if (!fromArguments && !std::getline(std::cin, commandLine))
            commandLine = "quit";

        std::istringstream words(commandLine);
        token.clear();
        words >> std::skipws >> token;

        if (token == "quit" || token == "stop") {
            // thread pool: raise stopRequested
        } else if (token == "ponderhit") {
            // thread pool: the MainThread stops pondering
        } else if (token == "uci")
            uciCommand();
        else if (token == "setoption")
            setOptionCommand(Options, words);
        else if (token == "ucinewgame") {
            // thread pool: searchClear()
        } else if (token == "isready")
            writeLine("readyok");
        else if (token == "compiler")
            writeLine(compilerReport());
        else if (token.empty() || token[0] == '#') {
            // comment line
        } else
            writeLine("Unknown command: " + commandLine);
    } while (token != "quit" && !fromArguments);
}

}  // namespace Brenvik
