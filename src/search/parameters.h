// The tuned numbers of the search, in one place. Each was found by playing
// games; changing one changes the benchmark's node count.
#pragma once

#include <cstdint>

#include "types.h"

namespace Brenvik {

// --- Transposition table ---------------------------------------------------

// An entry of the same position is overwritten by a result at most this much
// shallower (always by an exact one).
constexpr int TABLE_OVERWRITE_DEPTH_MARGIN = 4;

// --- History statistics -----------------------------------------------------

constexpr int QUIET_HISTORY_BOUND = 13365;
constexpr int NEAR_ROOT_HISTORY_BOUND = 10692;
constexpr int CAPTURE_HISTORY_BOUND = 10692;
constexpr int FOLLOW_UP_HISTORY_BOUND = 29952;
// Plies below the root that keep a history of their own.
constexpr int NEAR_ROOT_PLIES = 4;

// statBonus(d) = A d^2 + B d - C up to the cap depth, a small constant beyond.
constexpr int STAT_BONUS_CAP_DEPTH = 14;
constexpr int STAT_BONUS_BEYOND_CAP = 66;
constexpr int STAT_BONUS_QUADRATIC = 6;
constexpr int STAT_BONUS_LINEAR = 231;
constexpr int STAT_BONUS_OFFSET = 206;

// A cutting quiet move also feeds the near-root history above this depth,
// with the bonus of a depth this much lower.
constexpr Depth NEAR_ROOT_CUT_DEPTH = 11;
constexpr Depth NEAR_ROOT_CUT_BONUS_DEPTH_OFFSET = 7;
// A PV node rewards the quiet move that led to it in the near-root history,
// above this depth and up to this ply.
constexpr Depth NEAR_ROOT_PV_DEPTH = 12;
constexpr int NEAR_ROOT_PV_MAX_PLY = 4;
constexpr Depth NEAR_ROOT_PV_BONUS_DEPTH_OFFSET = 5;

// The opponent's quiet move is rated by the evaluation change it caused:
// this many times depth times the change, clamped to the limit.
constexpr int EVAL_CHANGE_HISTORY_SCALE = 4;
constexpr int EVAL_CHANGE_HISTORY_LIMIT = 1000;

// Moves remembered per node for the history updates after a cut.
constexpr int CAPTURES_TRIED_MAX = 32;
constexpr int QUIETS_TRIED_MAX = 64;

// --- Move ordering ----------------------------------------------------------

// Quiet moves above this score per ply of depth are worth sorting.
constexpr int QUIET_SORT_LIMIT_PER_DEPTH = -3000;
// Captures: victim value times this, plus the capture history.
constexpr int CAPTURE_VICTIM_WEIGHT = 6;
// The follow-up table of the move one ply back counts this many times.
constexpr int FOLLOW_UP_PLY1_WEIGHT = 2;
// Near-root history weight: depth / divisor, at most the cap.
constexpr int NEAR_ROOT_ORDER_DEPTH_DIVISOR = 3;
constexpr int NEAR_ROOT_ORDER_WEIGHT_CAP = 4;
// A capture is good when it loses at most score x this / 1024 by exchange.
constexpr int GOOD_CAPTURE_SEE_PER_1024 = -69;

// --- Table-hit rate ---------------------------------------------------------

// A running average over about 2^shift nodes, in units where a hit adds ONE.
constexpr int HIT_RATE_WINDOW_SHIFT = 12;
constexpr uint64_t HIT_RATE_ONE = 1024;
constexpr uint64_t HIT_RATE_START = 2097152;
// Below LOW reductions apply also to captures; from HIGH on they shrink.
constexpr uint64_t HIT_RATE_LOW = 432 * 4096;
constexpr uint64_t HIT_RATE_HIGH = 537 * 4096 + 1;

// --- Node search: before the move loop --------------------------------------

// A stored bound does not settle a node this close to the fifty-move limit.
constexpr int TABLE_CUT_RULE50_LIMIT = 90;
// A tablebase result is stored this much deeper than the node.
constexpr Depth TABLEBASE_STORE_DEPTH_BONUS = 6;

// Futility at the child: eval - margin x (depth - improving) >= beta.
constexpr Depth CHILD_FUTILITY_MAX_DEPTH = 8;
constexpr int CHILD_FUTILITY_MARGIN = 234;

// Null move: tried while the previous move's history is at most the limit
// and the static evaluation clears beta - PER_DEPTH x depth -
// IMPROVING x improving + PV x pv mark + OFFSET.
constexpr int NULL_MOVE_HISTORY_LIMIT = 24184;
constexpr int NULL_MOVE_EVAL_PER_DEPTH = 24;
constexpr int NULL_MOVE_EVAL_IMPROVING = 34;
constexpr int NULL_MOVE_EVAL_PV = 162;
constexpr int NULL_MOVE_EVAL_OFFSET = 159;
// Reduction: (BASE + PER_DEPTH x depth) / 256 + min((eval - beta) / DIVISOR, CAP).
constexpr int NULL_MOVE_R_BASE = 1062;
constexpr int NULL_MOVE_R_PER_DEPTH = 68;
constexpr int NULL_MOVE_R_SCALE = 256;
constexpr int NULL_MOVE_R_EVAL_DIVISOR = 190;
constexpr int NULL_MOVE_R_EVAL_CAP = 3;
// From this depth on a null-move cut is verified; during the verification
// null moves are off for the side for 3/4 of the remaining depth.
constexpr Depth NULL_MOVE_VERIFY_DEPTH = 14;
constexpr int NULL_MOVE_GUARD_NUMERATOR = 3;
constexpr int NULL_MOVE_GUARD_DENOMINATOR = 4;

// Probing captures: beta + MARGIN - IMPROVING x improving, from depth above
// MIN_DEPTH, searched DEPTH_CUT plies shallower; the table entry counts when
// at most TABLE_DEPTH_SLACK shallower than the node.
constexpr Depth PROBE_CUT_MIN_DEPTH = 4;
constexpr int PROBE_CUT_MARGIN = 209;
constexpr int PROBE_CUT_IMPROVING = 44;
constexpr Depth PROBE_CUT_DEPTH_CUT = 4;
constexpr Depth PROBE_CUT_TABLE_DEPTH_SLACK = 3;
// Captures tried: BASE + PER_CUT_NODE x cutNode.
constexpr int PROBE_CUT_TRIES_BASE = 2;
constexpr int PROBE_CUT_TRIES_CUT_NODE = 2;

// A PV node without a table move from this depth on is searched this much shallower.
constexpr Depth PV_NO_TABLE_MOVE_MIN_DEPTH = 6;
constexpr Depth PV_NO_TABLE_MOVE_REDUCTION = 2;

// In check with a stored capture that beats beta by the margin.
constexpr Depth CHECK_PROBE_MIN_DEPTH = 4;
constexpr Depth CHECK_PROBE_TABLE_DEPTH_SLACK = 3;
constexpr int CHECK_PROBE_MARGIN = 400;

// --- Node search: the move loop ---------------------------------------------

// Nodes of the first plies mark themselves for the other threads.
constexpr int NODE_MARKER_PLIES = 8;
// The root writes its current move after this much time.
constexpr int64_t CURRENT_MOVE_AFTER_MS = 3000;

// A PV node whose stored upper bound is below alpha + BASE + PER_DEPTH x depth
// is expected to fail low.
constexpr int EXPECT_FAIL_LOW_BASE = 200;
constexpr int EXPECT_FAIL_LOW_PER_DEPTH = 100;

// Move-count pruning from (BASE + depth^2) / (2 - improving) moves on.
constexpr int MOVE_COUNT_PRUNE_BASE = 3;
// Captures and checks that lose more than this x depth by exchange are skipped.
constexpr int CAPTURE_SEE_MARGIN_PER_DEPTH = -218;
// Quiet moves with both near follow-up histories negative are skipped below
// this reduced depth (one more when the previous move did well).
constexpr Depth FOLLOW_UP_PRUNE_DEPTH = 4;
// Quiet futility: below the depth, eval + BASE + PER_DEPTH x depth <= alpha
// and a follow-up history sum at most the limit (the six-ply table / divisor).
constexpr Depth QUIET_FUTILITY_MAX_DEPTH = 7;
constexpr int QUIET_FUTILITY_BASE = 174;
constexpr int QUIET_FUTILITY_PER_DEPTH = 157;
constexpr int QUIET_FUTILITY_HISTORY_LIMIT = 28254;
constexpr int QUIET_FUTILITY_PLY6_DIVISOR = 3;
// Quiet moves that lose more than (BASE - min(depth, CAP)) x depth^2 are skipped.
constexpr int QUIET_SEE_BASE = 30;
constexpr Depth QUIET_SEE_DEPTH_CAP = 18;

// Singular extension: from MIN_DEPTH, a table entry at most SLACK shallower;
// the bound is tableValue - (wasPv + BOUND_BASE) x depth / 2 and the
// excluding search goes to (depth - 1 + PV_DEPTH x wasPv) / 2.
constexpr Depth SINGULAR_MIN_DEPTH = 7;
constexpr Depth SINGULAR_TABLE_DEPTH_SLACK = 3;
constexpr int SINGULAR_BOUND_BASE = 4;
constexpr int SINGULAR_PV_DEPTH = 3;
// The second excluding search when the table value beats beta: (depth + 3) / 2.
constexpr Depth SINGULAR_BETA_DEPTH_BONUS = 3;

// --- Late-move reductions ---------------------------------------------------

// The base table: (BASE + PER_LOG_THREADS x ln threads) x ln(i + 0.25 ln i).
constexpr double REDUCTION_BASE = 21.3;
constexpr double REDUCTION_PER_LOG_THREADS = 2.0;
constexpr double REDUCTION_LOG_LOG_WEIGHT = 0.25;
// reduction = (table product + ROUNDING) / 1024, one more when not improving
// and the product is above the threshold.
constexpr int REDUCTION_ROUNDING = 503;
constexpr int REDUCTION_SCALE = 1024;
constexpr int REDUCTION_NOT_IMPROVING_THRESHOLD = 915;

// Reduced from this depth, after the first move (the first three at the root).
constexpr Depth LMR_MIN_DEPTH = 3;
constexpr int LMR_ROOT_EXTRA_MOVES = 2;
// A capture is reduced when its history is below this (non-PV nodes).
constexpr int LMR_CAPTURE_HISTORY_LIMIT = 3678;
// Deep iterations with a stable best move reduce more.
constexpr int LMR_STABLE_ITERATION_DEPTH = 10;
constexpr uint64_t LMR_STABLE_CHANGES_MAX = 2;
// A parent that had tried many moves reduces less.
constexpr int LMR_PARENT_MOVE_COUNT = 13;
// A capture that cannot reach alpha even with margin x depth reduces more.
constexpr int LMR_CAPTURE_FUTILITY_PER_DEPTH = 210;
// Root: failHighCount^2 x moveCount / divisor more.
constexpr int LMR_ROOT_FAIL_HIGH_DIVISOR = 512;
// The history score of a quiet move, offset.
constexpr int LMR_HISTORY_OFFSET = 4741;
// Compared with the parent's history score.
constexpr int LMR_HISTORY_GOOD = -89;
constexpr int LMR_PARENT_HISTORY_BAD = -116;
constexpr int LMR_PARENT_HISTORY_GOOD = -112;
constexpr int LMR_HISTORY_BAD = -100;
// History divides into plies of reduction: in check (quiet + follow-up -
// offset) / divisor, otherwise the history score / divisor.
constexpr int LMR_CHECK_HISTORY_OFFSET = 3833;
constexpr int LMR_CHECK_HISTORY_DIVISOR = 16384;
constexpr int LMR_HISTORY_DIVISOR = 14790;
// Plies less for a node with a PV mark (unless expected to fail low), more
// at a cut node, less for a quiet move that escapes a capture.
constexpr int LMR_PV_MARK = 2;
constexpr int LMR_CUT_NODE = 2;
constexpr int LMR_ESCAPE = 2;
// A strongly negative reduction allows one ply beyond the normal depth for
// the first few moves.
constexpr int LMR_DEEPER_MOVE_COUNT = 5;

// Without a best move, the opponent's last move earns a bonus from this depth on.
constexpr Depth FAIL_LOW_BONUS_MIN_DEPTH = 3;
// The PV mark passes between a node and its parent above this depth.
constexpr Depth PV_MARK_KEEP_DEPTH = 3;

// --- Quiescence -------------------------------------------------------------

constexpr int QS_FUTILITY_MARGIN = 155;
// Quiet evasions and non-captures beyond this many moves are skipped.
constexpr int QS_MOVE_COUNT_LIMIT = 2;

// --- Root -------------------------------------------------------------------

// Aspiration windows from this depth on, DELTA wide; a failed search widens
// by delta / 4 + GROWTH.
constexpr int ASPIRATION_MIN_DEPTH = 4;
constexpr int ASPIRATION_DELTA = 17;
constexpr int ASPIRATION_GROWTH = 5;
// Dynamic contempt: ct + (BASE - ct / 2) x prev / (|prev| + SOFTNESS).
constexpr int DYNAMIC_CONTEMPT_BASE = 113;
constexpr int DYNAMIC_CONTEMPT_SOFTNESS = 147;
// Info lines for fail lows and highs and for every MultiPV line after this.
constexpr int64_t INFO_AFTER_MS = 3000;
// Thread vote: (score - min score + OFFSET) x completed depth.
constexpr int VOTE_OFFSET = 14;

// Strength limit: the Elo to level mapping ((Elo - BASE) / SCALE)^(1 / EXPONENT).
constexpr double ELO_LEVEL_BASE = 1346.6;
constexpr double ELO_LEVEL_SCALE = 143.4;
constexpr double ELO_LEVEL_EXPONENT = 0.806;
constexpr int SKILL_LEVEL_MAX = 20;
// The limiter needs at least this many lines searched.
constexpr size_t WEAK_MULTIPV_MIN = 4;
// The weak move's random push: weakness = BASE - PER_LEVEL x level,
// push = (weakness x score gap + min(gap of the lines, CAP) x random) / 128.
constexpr unsigned WEAK_BASE = 120;
constexpr unsigned WEAK_PER_LEVEL = 2;
constexpr int WEAK_DELTA_CAP = 126;
constexpr unsigned WEAK_PUSH_SCALE = 128;

// --- Time -------------------------------------------------------------------

// Polls of the clock: every this many nodes (fewer with a small node limit).
constexpr int CHECK_TIME_NODES = 1024;
// Stop this many milliseconds before the maximum.
constexpr int64_t MAXIMUM_TIME_SAFETY_MS = 10;
// Clock planning assumes at most this many moves to go.
constexpr int64_t MOVE_HORIZON = 50;
constexpr int64_t OVERHEAD_MOVES_EXTRA = 2;
// Sudden death: optimum = min(BASE + sqrt(ply + 3) x PER_ROOT_PLY, CAP x time
// / time left); maximum scale = min(MAX_CAP, MAX_BASE + ply / MAX_PLY_DIVISOR).
constexpr double SUDDEN_OPT_BASE = 0.0084;
constexpr double SUDDEN_OPT_PLY_OFFSET = 3.0;
constexpr double SUDDEN_OPT_PLY_EXPONENT = 0.5;
constexpr double SUDDEN_OPT_PER_ROOT_PLY = 0.0042;
constexpr double SUDDEN_OPT_CAP = 0.2;
constexpr double SUDDEN_MAX_CAP = 7.0;
constexpr double SUDDEN_MAX_BASE = 4.0;
constexpr double SUDDEN_MAX_PLY_DIVISOR = 12.0;
// Moves to go: optimum = min((BASE + ply / PLY_DIVISOR) / mtg, CAP x time /
// time left); maximum scale = min(MAX_CAP, MAX_BASE + PER_MOVE x mtg).
constexpr double MTG_OPT_BASE = 0.8;
constexpr double MTG_OPT_PLY_DIVISOR = 128.0;
constexpr double MTG_OPT_CAP = 0.8;
constexpr double MTG_MAX_CAP = 6.3;
constexpr double MTG_MAX_BASE = 1.5;
constexpr double MTG_MAX_PER_MOVE = 0.11;
// The maximum never passes this share of the clock.
constexpr double MAXIMUM_CLOCK_SHARE = 0.8;
// Pondering lengthens the optimum by optimum / this.
constexpr int64_t PONDER_BONUS_DIVISOR = 4;

// After each iteration: falling eval = clamp((BASE + W x drop from the
// previous search + W x drop from the recent score) / DIVISOR, MIN, MAX).
constexpr int FALLING_EVAL_BASE = 318;
constexpr int FALLING_EVAL_WEIGHT = 6;
constexpr double FALLING_EVAL_DIVISOR = 825.0;
constexpr double FALLING_EVAL_MIN = 0.5;
constexpr double FALLING_EVAL_MAX = 1.5;
// A best move unchanged for this many iterations reduces the time.
constexpr int STABLE_BEST_MOVE_DEPTHS = 9;
constexpr double TIME_REDUCTION_STABLE = 1.92;
constexpr double TIME_REDUCTION_UNSTABLE = 0.95;
constexpr double TIME_REDUCTION_CARRY = 1.47;
constexpr double TIME_REDUCTION_SCALE = 2.32;
// Best-move changes per thread lengthen the search.
constexpr double INSTABILITY_WEIGHT = 2.0;
// With one legal move no more than this.
constexpr double SINGLE_MOVE_TIME_MS = 500.0;
// Past this share of the target the next iteration keeps its depth.
constexpr double DEEPEN_STOP_SHARE = 0.58;
// Scores of the last iterations kept for the falling-eval term.
constexpr int RECENT_SCORE_COUNT = 4;

}  // namespace Brenvik
