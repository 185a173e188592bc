/*
 * Reads the option table by name and packs the values into the types their consumers take. No
 * reader keeps state, so a changed option shows at the next call, while structs handed out earlier
 * keep their numbers and flags.
 */
#include "frontend/settings.h"

#include <algorithm>

#include "frontend/command_line.h"
#include "frontend/options.h"

namespace Brenvik::Settings {

SearchOptions search(const OptionTable& options) {
    SearchOptions s;
    // A value below 1 becomes 1; a negative one cast to size_t would turn into a huge count.
    s.multiPV = size_t(std::max(1, options[OptionName::MULTI_PV].integer()));
    s.skillLevel = options[OptionName::SKILL_LEVEL].integer();
    s.limitStrength = options[OptionName::LIMIT_STRENGTH].enabled();
    s.elo = options[OptionName::ELO].integer();
    s.contempt = options[OptionName::CONTEMPT].integer();
    const EngineOption& analysis = options[OptionName::ANALYSIS_CONTEMPT];
    // Letter case does not matter, and any text other than these three, an empty one included,
    // means Both.
    s.analysisContempt = analysis.equalsIgnoringCase("Off")     ? AnalysisContempt::Off
                         : analysis.equalsIgnoringCase("White") ? AnalysisContempt::White
                         : analysis.equalsIgnoringCase("Black") ? AnalysisContempt::Black
                                                                : AnalysisContempt::Both;
    s.analyseMode = options[OptionName::ANALYSE_MODE].enabled();
    s.showWdl = options[OptionName::SHOW_WDL].enabled();
    s.time = time(options);
    return s;
}

// Also fills the time member of the result of search, so both give the same values for the same
// table.
TimeSettings time(const OptionTable& options) {
    TimeSettings s;
    s.moveOverhead = options[OptionName::MOVE_OVERHEAD].integer();
    s.slowMover = options[OptionName::SLOW_MOVER].integer();
    s.nodesPerMillisecond = options[OptionName::NODES_TIME].integer();
    s.ponder = options[OptionName::PONDER].enabled();
    return s;
}

TablebaseSettings tablebaseRules(const OptionTable& options) {
    TablebaseSettings s;
    s.useRule50 = options[OptionName::SYZYGY_50_MOVE_RULE].enabled();
    s.probeDepth = options[OptionName::SYZYGY_PROBE_DEPTH].integer();
    s.probeLimit = options[OptionName::SYZYGY_PROBE_LIMIT].integer();
    return s;
}

size_t threads(const OptionTable& options) {
    const int n = options[OptionName::THREADS].integer();
    // Zero and negative values become 1 before the cast to an unsigned type.
    return size_t(n < 1 ? 1 : n);
}

// The stored double is cut straight to size_t, without the step through int that integer() takes.
size_t hashMegabytes(const OptionTable& options) { return size_t(options[OptionName::HASH].numeric()); }

std::string syzygyPath(const OptionTable& options) { return options[OptionName::SYZYGY_PATH].text(); }

// The directory comes from the command line record and not from the table, so that record must be
// filled before this is called.
Eval::NNUE::NetworkSettings network(const OptionTable& options) {
    return {options[OptionName::USE_NNUE].enabled(), options[OptionName::EVAL_FILE].text(),
            commandLineRecord.programDirectory};
}

bool chess960(const OptionTable& options) { return options[OptionName::CHESS960].enabled(); }

}  // namespace Brenvik::Settings
