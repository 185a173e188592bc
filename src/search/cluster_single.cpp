// The cluster of the default build: one process, which reads the commands
// and answers them alone.
#include "search/cluster.h"

namespace Brenvik::Cluster {

void init(int&, char**&) {}
void finalize() {}
int rank() { return 0; }
int size() { return 1; }
void shareCommand(const std::string&) {}
// Never called: the only process reads its own input.
std::string receiveCommand() { return "quit"; }
void synchronise() {}
ShareOutbox* outboxFor(size_t) { return nullptr; }
void searchBegins() {}

bool settleSearch(const RankResult&, bool, RankResult&, bool& fromOtherRank) {
    fromOtherRank = false;
    return true;
}

uint64_t otherRanksNodes() { return 0; }
uint64_t otherRanksTablebaseHits() { return 0; }
int meanHashfull(int own) { return own; }

}  // namespace Brenvik::Cluster
