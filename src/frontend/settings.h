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

class OptionTable;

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

// Each reads the given table (the engine's own).
// What a "go" copies: lines, strength, contempt, analysis and time settings.
SearchOptions search(const OptionTable& options);
TimeSettings time(const OptionTable& options);
// The rule, probe depth and piece limit of the tablebases for a "go".
TablebaseSettings tablebaseRules(const OptionTable& options);
size_t threads(const OptionTable& options);
size_t hashMegabytes(const OptionTable& options);
std::string syzygyPath(const OptionTable& options);
Eval::NNUE::NetworkSettings network(const OptionTable& options);
bool chess960(const OptionTable& options);

}  // namespace Settings

}  // namespace Brenvik
