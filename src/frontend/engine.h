// One whole engine in a process: the option table, the network it loaded,
// the tablebases it registered, the evaluation trace's table and the pool of
// search threads, brought up the way the program starts and taken down the
// way it ends. The program makes one; a tool or a test may make its own
// beside it.
#pragma once

#include "eval/trace.h"
#include "frontend/options.h"
#include "network/loader.h"
#include "search/thread.h"
#include "tablebases/registry.h"

namespace Brenvik {

class Engine {
public:
    // The start-up tables and the option table, whose handlers act on this
    // engine; nothing is loaded and no thread runs yet.
    Engine();
    // Stops and removes the threads if start() made them.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The pool's threads with their table (at the "Threads" and "Hash"
    // values), the tablebases of "SyzygyPath", then the network of "Use NNUE"
    // and "EvalFile"; the pool reports to the UCI output.
    void start();
    // Waits for a running search and removes the pool's threads.
    void stop();
    // "ucinewgame" and "Clear Hash": waits for a running search, forgets what
    // the searches learnt, and registers the tablebases of "SyzygyPath" anew.
    void searchClear();

    OptionTable options;
    Eval::NNUE::LoadedNetwork network;
    TablebaseRegistry tablebases;
    Eval::EvalTraceTable trace{};
    // Last, so that its threads go before the network they read.
    WorkerPool pool;
};

}  // namespace Brenvik
