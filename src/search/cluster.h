// The engine spread over the processes ("ranks") of an MPI job, as one
// engine to the GUI. The first rank reads the commands and shares those that
// change what a search sees; every rank searches the same root with its own
// threads and table; the ranks trade deep table entries while they search,
// and the first rank weighs their results and answers "bestmove".
//
// The default build has one process and this interface does nothing; the
// cluster build implements it with MPI. A cluster of one rank behaves as the
// default build. The command loop and the main search thread call this
// before and after a search; inside one, the search threads only hand
// entries to their outbox (search/share_outbox.h) and read the other ranks'
// figures, which takes atomic loads and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "types.h"

namespace Brenvik {

class ShareOutbox;

namespace Cluster {

// First thing in main, with its arguments; the ranks other than the first
// are silenced (the GUI hears only the first rank).
void init(int& argc, char**& argv);
// Last thing in main: the others are told to quit, every rank waits until
// the others have sent all they meant to, and the job ends.
void finalize();

int rank();
int size();
// Whether this process reads the commands (the first rank) or follows.
inline bool readsInput() { return rank() == 0; }

// The first rank hands a command to every other rank, in order.
void shareCommand(const std::string& line);
// The next command of the first rank (the others only; waits for it).
std::string receiveCommand();
// "isready": the first rank returns once every rank has handled every
// command shared before; the others confirm.
void synchronise();

// The outbox of a search thread, or null when nothing is shared.
ShareOutbox* outboxFor(size_t threadIndex);

// Called by the pool when a search that all ranks run together starts on
// this rank: the table starts taking the other ranks' entries.
void searchBegins();

// What one rank found: its best thread's first root candidate.
struct RankResult {
    Value score = 0;
    int depth = 0;
    int selectiveDepth = 0;
    std::vector<Move> pv;
};

// Called by the main search thread at the end of a search that all ranks
// run, once its own threads are done: the table stops taking entries. The
// other ranks send their result to the first and return false (they answer
// nothing). The first rank stops the others, waits for their results and
// returns true; when vote is true the ranks' results are weighed as the
// threads' are, and when another rank's result wins, chosen holds it and
// fromOtherRank is set.
bool settleSearch(const RankResult& own, bool vote, RankResult& chosen, bool& fromOtherRank);

// The other ranks' figures for the running search, as last reported.
uint64_t otherRanksNodes();
uint64_t otherRanksTablebaseHits();
// The mean over all ranks, given this rank's own figure.
int meanHashfull(int own);

}  // namespace Cluster

}  // namespace Brenvik
