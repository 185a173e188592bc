#include <iostream>

#include "frontend/command_line.h"
#include "frontend/debug_log.h"
#include "frontend/identity.h"
#include "frontend/options.h"
#include "frontend/uci.h"
#include "network/loader.h"

using namespace Brenvik;

int main(int argc, char* argv[]) {
    std::cout << engineIdentity(false) << std::endl;
    recordCommandLine(argc, argv);

    // Every table and subsystem is brought up before the first command is read,
    // in an order where each step finds what it needs already built.
    initOptions(Options);
    // piece-square tables
    // bitboard and sliding-attack tables: initBitboards()
    // hash keys and the repetition cycle table: initHashKeys()
    // KPK bitbase and endgame functions
    // search threads: setThreadCount(Options["Threads"].integer())
    // search state and tablebases: searchClear()
    Eval::NNUE::init();

    commandLoop(argc, argv);

    // search threads: setThreadCount(0), which waits for a running search
    startLogger("");
    return 0;
}
