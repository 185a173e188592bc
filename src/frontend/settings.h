// Where the option table becomes the typed settings that the search, the
// table, the tablebase registry and the network are handed. Besides the
// table itself this is the only code that knows option names; each reader is
// called at the moment its consumer needs the values (a "go", a change of
// "Threads" or "Hash", a clear, a network change).
#pragma once

#include <cstddef>
#include <string>

#include "network/loader.h"
#include "search/context.h"
#include "tablebases/root_ranking.h"

namespace Brenvik {

// The option names, spelled once.
namespace OptionName {
inline constexpr const char* DEBUG_LOG_FILE = "Debug Log File";
inline constexpr const char* CONTEMPT = "Contempt";
inline constexpr const char* ANALYSIS_CONTEMPT = "Analysis Contempt";
inline constexpr const char* THREADS = "Threads";
inline constexpr const char* HASH = "Hash";
inline constexpr const char* CLEAR_HASH = "Clear Hash";
inline constexpr const char* PONDER = "Ponder";
inline constexpr const char* MULTI_PV = "MultiPV";
inline constexpr const char* SKILL_LEVEL = "Skill Level";
inline constexpr const char* MOVE_OVERHEAD = "Move Overhead";
inline constexpr const char* SLOW_MOVER = "Slow Mover";
inline constexpr const char* NODES_TIME = "nodestime";
inline constexpr const char* CHESS960 = "UCI_Chess960";
inline constexpr const char* ANALYSE_MODE = "UCI_AnalyseMode";
inline constexpr const char* LIMIT_STRENGTH = "UCI_LimitStrength";
inline constexpr const char* ELO = "UCI_Elo";
inline constexpr const char* SHOW_WDL = "UCI_ShowWDL";
inline constexpr const char* SYZYGY_PATH = "SyzygyPath";
inline constexpr const char* SYZYGY_PROBE_DEPTH = "SyzygyProbeDepth";
inline constexpr const char* SYZYGY_50_MOVE_RULE = "Syzygy50MoveRule";
inline constexpr const char* SYZYGY_PROBE_LIMIT = "SyzygyProbeLimit";
inline constexpr const char* USE_NNUE = "Use NNUE";
inline constexpr const char* EVAL_FILE = "EvalFile";
}  // namespace OptionName

namespace Settings {

// What a "go" copies: lines, strength, contempt, analysis and time settings.
SearchOptions search();
TimeSettings time();
// The rule, probe depth and piece limit of the tablebases for a "go".
TablebaseSettings tablebaseRules();
size_t threads();
size_t hashMegabytes();
std::string syzygyPath();
Eval::NNUE::NetworkSettings network();
bool chess960();

}  // namespace Settings

}  // namespace Brenvik
