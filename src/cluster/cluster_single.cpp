// The cluster of the default build: one process, which reads the commands
// and answers them alone.
#include "cluster/cluster.h"

namespace Brenvik::Cluster {

void init(int&, char**&) {}
void attach(WorkerPool&) {}
CommandSource& commandSource() { return standardInput(); }
void finalize() {}

}  // namespace Brenvik::Cluster
