/*
 * Brings the engine up in a fixed order and takes it down by setting the pool's thread count to
 * zero.
 */
#include "frontend/startup.h"

#include "frontend/options.h"
#include "frontend/settings.h"
#include "frontend/tables.h"
#include "frontend/uci_reporter.h"
#include "network/loader.h"
#include "search/thread.h"

namespace Brenvik {

void startEngine() {
    // Each step finds what it needs already built.
    initOptions(Options);
    initTables();
    // Set before the pool gets its threads, so a report finds its receiver.
    Pool.reporter = &uciReporter();
    Pool.setThreadCount(Settings::threads(), Settings::hashMegabytes());
    Pool.searchClear(Settings::syzygyPath());
    Eval::NNUE::init(Settings::network());
}

void stopEngine() { Pool.setThreadCount(0, 0); }

}  // namespace Brenvik
