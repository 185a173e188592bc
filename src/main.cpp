#include <iostream>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/psqt.h"
#include "eval/evaluate.h"
#include "frontend/command_line.h"
#include "frontend/debug_log.h"
#include "frontend/identity.h"
#include "frontend/options.h"
#include "frontend/settings.h"
#include "frontend/uci.h"
#include "frontend/uci_reporter.h"
#include "network/loader.h"
#include "search/thread.h"

using namespace Brenvik;

int main(int argc, char* argv[]) {
    std::cout << engineIdentity(false) << std::endl;
    recordCommandLine(argc, argv);

    // Every table and subsystem is brought up before the first command is read,
    // in an order where each step finds what it needs already built.
    initOptions(Options);
    initPieceSquareTables();
    initBitboards();
    initHashKeys();  // and the repetition cycle table
    Eval::init();    // KPK bitbase and endgame functions
    Pool.reporter = &uciReporter();
    Pool.setThreadCount(Settings::threads(), Settings::hashMegabytes());
    Pool.searchClear(Settings::syzygyPath());
    Eval::NNUE::init(Settings::network());

    commandLoop(argc, argv);

    Pool.setThreadCount(0, 0);
    startLogger("");
    return 0;
}
