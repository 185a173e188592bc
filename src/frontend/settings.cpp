#include "frontend/settings.h"

#include <algorithm>

#include "frontend/command_line.h"
#include "frontend/options.h"

namespace Brenvik::Settings {

SearchOptions search() {
    SearchOptions s;
    s.multiPV = size_t(std::max(1, Options[OptionName::MULTI_PV].integer()));
    s.skillLevel = Options[OptionName::SKILL_LEVEL].integer();
    s.limitStrength = Options[OptionName::LIMIT_STRENGTH].enabled();
    s.elo = Options[OptionName::ELO].integer();
    s.contempt = Options[OptionName::CONTEMPT].integer();
    const EngineOption& analysis = Options[OptionName::ANALYSIS_CONTEMPT];
    s.analysisContempt = analysis.equalsIgnoringCase("Off")     ? AnalysisContempt::Off
                         : analysis.equalsIgnoringCase("White") ? AnalysisContempt::White
                         : analysis.equalsIgnoringCase("Black") ? AnalysisContempt::Black
                                                                : AnalysisContempt::Both;
    s.analyseMode = Options[OptionName::ANALYSE_MODE].enabled();
    s.showWdl = Options[OptionName::SHOW_WDL].enabled();
    s.time = time();
    return s;
}

TimeSettings time() {
    TimeSettings s;
    s.moveOverhead = Options[OptionName::MOVE_OVERHEAD].integer();
    s.slowMover = Options[OptionName::SLOW_MOVER].integer();
    s.nodesPerMillisecond = Options[OptionName::NODES_TIME].integer();
    s.ponder = Options[OptionName::PONDER].enabled();
    return s;
}

TablebaseSettings tablebaseRules() {
    TablebaseSettings s;
    s.useRule50 = Options[OptionName::SYZYGY_50_MOVE_RULE].enabled();
    s.probeDepth = Options[OptionName::SYZYGY_PROBE_DEPTH].integer();
    s.probeLimit = Options[OptionName::SYZYGY_PROBE_LIMIT].integer();
    return s;
}

size_t threads() {
    const int n = Options[OptionName::THREADS].integer();
    return size_t(n < 1 ? 1 : n);
}

size_t hashMegabytes() { return size_t(Options[OptionName::HASH].numeric()); }

std::string syzygyPath() { return Options[OptionName::SYZYGY_PATH].text(); }

Eval::NNUE::NetworkSettings network() {
    return {Options[OptionName::USE_NNUE].enabled(), Options[OptionName::EVAL_FILE].text(),
            commandLineRecord.programDirectory};
}

bool chess960() { return Options[OptionName::CHESS960].enabled(); }

}  // namespace Brenvik::Settings
