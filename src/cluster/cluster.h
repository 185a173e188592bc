// The engine spread over the processes ("ranks") of an MPI job, as one
// engine to the GUI. The first rank reads the commands and shares those that
// change what a search sees; every rank searches the same root with its own
// threads and table; the ranks trade deep table entries while they search,
// and the first rank weighs their results and answers "bestmove".
//
// The default build has one process and this does nothing; the cluster
// build implements it with MPI. A cluster of one rank behaves as the default
// build. The transport serves the search through the pool's peers
// (search/peers.h) and the command loop through its command source.
#pragma once

#include "frontend/command_source.h"

namespace Brenvik {

class WorkerPool;

namespace Cluster {

// First thing in main, with its arguments; the ranks other than the first
// are silenced (the GUI hears only the first rank).
void init(int& argc, char**& argv);
// Once the engine is up: the transport becomes the pool's peers (with more
// than one rank) and serves that pool alone.
void attach(WorkerPool& pool);
// Where the command loop reads: the first rank's relay of standard input,
// or, for the others, the commands the first rank shares.
CommandSource& commandSource();
// Last thing in main: the others are told to quit, every rank waits until
// the others have sent all they meant to, and the job ends.
void finalize();

}  // namespace Cluster

}  // namespace Brenvik
