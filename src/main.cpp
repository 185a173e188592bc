#include <iostream>

#include "frontend/command_line.h"
#include "frontend/debug_log.h"
#include "frontend/identity.h"
#include "frontend/startup.h"
#include "frontend/uci.h"

using namespace Brenvik;

int main(int argc, char* argv[]) {
    std::cout << engineIdentity(false) << std::endl;
    recordCommandLine(argc, argv);

    // Every table and subsystem is brought up before the first command is read.
    startEngine();
    commandLoop(argc, argv);
    stopEngine();

    startLogger("");
    return 0;
}
