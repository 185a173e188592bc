// Matches between two UCI engine configurations: openings played twice with
// colours reversed, several games at once, results judged on our own board.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/game_record.h"
#include "common/openings.h"
#include "match/elo.h"

namespace Brenvik::Match {

struct EngineConfig {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> options;
};

struct TimeControl {
    int64_t baseMs = 0;  // clock per side; 0 with nodes or moveTimeMs set
    int64_t incrementMs = 0;
    // With a clock: baseMs more for every this many moves of a side, each
    // move sent with "movestogo" (0: the whole game on one clock).
    int movesPerPeriod = 0;
    uint64_t nodes = 0;  // fixed nodes per move instead of a clock
    int64_t moveTimeMs = 0;
    std::string describe() const;
    // Whether replies are timed: a clock or a fixed time per move.
    bool timed() const { return nodes == 0; }
};

// One "KEY=VALUE" word of an --engine list (name=, cmd=, arg=, option.NAME=)
// applied to e; empty on success, else what was wrong.
std::string applyEngineSetting(EngineConfig& e, const std::string& item);

// A whole word read as a number; false for anything else.
bool parseNumber(const std::string& text, double& out);

// "10+0.1" (seconds and increment), "40/4" or "40/4+0.1" (moves per period,
// then seconds); false for anything else.
bool parseTimeControl(const std::string& text, TimeControl& tc);

// Why a game ended when not by the rules of chess.
enum class Fault { None, IllegalMove, Crash, TimeLoss, NoResponse };
const char* faultText(Fault f);

struct GameOutcome {
    Tools::GameResult result = Tools::GameResult::Draw;  // White's view
    std::string reason;
    Fault fault = Fault::None;
    int faultyEngine = -1;  // 0 or 1
    int whiteEngine = 0;
    int plies = 0;
    std::string pgn;
    // Per engine (by index): output lines that no UCI command answers with,
    // and the most time a move took beyond the clock it had (negative: the
    // least time left over any move); timedMoves counts the moves behind it.
    std::array<uint64_t, 2> protocolErrors{};
    std::array<int64_t, 2> worstOverrunMs{INT64_MIN, INT64_MIN};
    std::array<uint64_t, 2> timedMoves{};
    // Over the moves on a clock: the sum and the largest of the shares of
    // the time left that one move took.
    std::array<double, 2> clockShareSum{};
    std::array<double, 2> largestClockShare{};
    std::array<uint64_t, 2> clockMoves{};
};

struct MatchSettings {
    std::array<EngineConfig, 2> engines;
    TimeControl timeControl;
    std::vector<Tools::Opening> openings;
    int games = 2;
    int concurrency = 1;
    uint64_t seed = 1;
    bool shuffleOpenings = true;
    std::string pgnPath;
    int maxPlies = 600;  // adjudicated a draw beyond this
    int timeMarginMs = 100;
    bool sprtEnabled = false;
    double elo0 = 0, elo1 = 5, alpha = 0.05, beta = 0.05;
    bool quiet = false;
    // Set from outside (a signal): no new game starts, those in flight end.
    const std::atomic<bool>* interrupt = nullptr;
};

struct MatchSummary {
    MatchTally tally;                                 // engine 0's results
    PairTally pairs;                                  // engine 0's points over each finished pair (games 2k and 2k + 1)
    std::array<std::array<uint64_t, 5>, 2> faults{};  // per engine, indexed by Fault
    std::array<uint64_t, 2> protocolErrors{};
    std::array<int64_t, 2> worstOverrunMs{INT64_MIN, INT64_MIN};  // INT64_MIN: no timed move
    std::array<uint64_t, 2> timedMoves{};
    std::array<double, 2> clockShareSum{};
    std::array<double, 2> largestClockShare{};
    std::array<uint64_t, 2> clockMoves{};
    uint64_t whiteWins = 0, blackWins = 0, draws = 0;
    bool stoppedBySprt = false;
    SprtResult sprt;          // on every game played, those in flight at the stop included
    SprtResult stoppingSprt;  // the decision that stopped the match, when one did
    uint64_t stoppedAfterGames = 0;
    bool interrupted = false;  // stopped from outside before its last game
};

MatchSummary runMatch(const MatchSettings& settings);
std::string describeSummary(const MatchSettings& settings, const MatchSummary& summary);

}  // namespace Brenvik::Match
