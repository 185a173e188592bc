// The UCI command loop: reads commands from its source (or the one command
// given on the command line) and dispatches them.
#pragma once

#include "frontend/command_source.h"

namespace Brenvik {

class Engine;
class Thread;

// The thread that the loop's positions are bound to.
Thread* loopThread();

// Runs until "quit" or end of input; with arguments, the leader runs exactly
// the one command they form (each argument followed by a space) and returns.
// The commands act on the given engine, which has been started.
void commandLoop(Engine& engine, int argc, char* argv[], CommandSource& source = standardInput());

}  // namespace Brenvik
