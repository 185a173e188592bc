// Until tables are registered the search runs without them: nothing is
// probed and no root move is ranked.
#include "frontend/options.h"
#include "search/tablebase_settings.h"
#include "search/thread.h"

namespace Brenvik {

TablebaseSettings TablebaseLimits;

void rankRootCandidates(Position&, std::vector<RootCandidate>&) {
    TablebaseLimits.useRule50 = Options["Syzygy50MoveRule"].enabled();
    TablebaseLimits.probeDepth = Options["SyzygyProbeDepth"].integer();
    TablebaseLimits.probeLimit = 0;
    TablebaseLimits.rootInTables = false;
}

void reloadTablebases() {}

bool probeTablebaseWdl(Position&, int&) { return false; }

}  // namespace Brenvik
