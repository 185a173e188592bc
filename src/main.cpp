#include "cluster/cluster.h"
#include "frontend/command_line.h"
#include "frontend/debug_log.h"
#include "frontend/identity.h"
#include "frontend/startup.h"
#include "frontend/uci.h"
#include "output.h"
#include "search/thread.h"

using namespace Brenvik;

int main(int argc, char* argv[]) {
    // Before anything is written: only the first rank of a cluster speaks.
    Cluster::init(argc, argv);
    writeLine(engineIdentity(false));
    recordCommandLine(argc, argv);

    // Every table and subsystem is brought up before the first command is read.
    startEngine();
    Cluster::attach(Pool);
    commandLoop(argc, argv, Cluster::commandSource());
    stopEngine();
    Cluster::finalize();

    startLogger("");
    return 0;
}
