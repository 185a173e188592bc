#include <memory>

#include "cluster/cluster.h"
#include "frontend/command_line.h"
#include "frontend/debug_log.h"
#include "frontend/engine.h"
#include "frontend/identity.h"
#include "frontend/uci.h"
#include "output.h"

using namespace Brenvik;

int main(int argc, char* argv[]) {
    // Before anything is written: only the first rank of a cluster speaks.
    Cluster::init(argc, argv);
    writeLine(engineIdentity(false));
    recordCommandLine(argc, argv);

    // Every table and subsystem is brought up before the first command is read.
    auto engine = std::make_unique<Engine>();
    engine->start();
    Cluster::attach(engine->pool);
    commandLoop(*engine, argc, argv, Cluster::commandSource());
    engine->stop();
    Cluster::finalize();

    startLogger("");
    return 0;
}
