/*
 * Brings an engine up in two stages: the constructor fills the tables and options, then start()
 * reads those options to create threads, clear search state and load the network.
 */
#include "frontend/engine.h"

#include "frontend/settings.h"
#include "frontend/tables.h"
#include "frontend/uci_reporter.h"

namespace Brenvik {

Engine::Engine() {
    initTables();
    initOptions(options, *this);
    // The pool keeps addresses of this engine's members.
    pool.loadedNetwork = &network;
    pool.tablebaseRegistry = &tablebases;
}

Engine::~Engine() { stop(); }

void Engine::start() {
    // Each step finds what it needs already built.
    pool.reporter = &uciReporter();
    pool.setThreadCount(Settings::threads(options), Settings::hashMegabytes(options));
    searchClear();
    network.init(Settings::network(options));
}

void Engine::stop() { pool.setThreadCount(0, 0); }

void Engine::searchClear() {
    pool.searchClear();
    tablebases.init(Settings::syzygyPath(options));
}

}  // namespace Brenvik
