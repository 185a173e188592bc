// The tuned numbers of the search, in one place. Each was found by playing
// games; changing one changes the benchmark's node count.
//
// A TUNABLE is a constant here and a UCI spin in the tuning build, with its
// range and the step a tuner starts from; real numbers are offered as whole
// numbers of 1 / scale. Plain constants stay fixed: array sizes, the units
// of fixed-point arithmetic, output intervals, the clock's safety margins
// and the strength limiter.
#pragma once

#include <cstdint>

#include "tunable.h"
#include "types.h"

namespace Brenvik {

// --- Transposition table ---------------------------------------------------

// An entry of the same position is overwritten by a result at most this much
// shallower (always by an exact one).
TUNABLE(int, TABLE_OVERWRITE_DEPTH_MARGIN, 4, 0, 10, 1);

// --- History statistics -----------------------------------------------------

TUNABLE(int, QUIET_HISTORY_BOUND, 13365, 6000, 30000, 1000);
TUNABLE(int, NEAR_ROOT_HISTORY_BOUND, 10692, 5000, 30000, 1000);
TUNABLE(int, CAPTURE_HISTORY_BOUND, 10692, 5000, 30000, 1000);
TUNABLE(int, FOLLOW_UP_HISTORY_BOUND, 29952, 12000, 32000, 1500);
// Plies below the root that keep a history of their own.
constexpr int NEAR_ROOT_PLIES = 4;

// statBonus(d) = A d^2 + B d - C up to the cap depth, a small constant beyond.
TUNABLE(int, STAT_BONUS_CAP_DEPTH, 14, 6, 20, 1);
TUNABLE(int, STAT_BONUS_BEYOND_CAP, 66, 0, 300, 10);
TUNABLE(int, STAT_BONUS_QUADRATIC, 6, 0, 20, 1);
TUNABLE(int, STAT_BONUS_LINEAR, 231, 80, 500, 20);
TUNABLE(int, STAT_BONUS_OFFSET, 206, 0, 500, 20);

// A cutting quiet move also feeds the near-root history above this depth,
// with the bonus of a depth this much lower.
TUNABLE(Depth, NEAR_ROOT_CUT_DEPTH, 11, 4, 20, 1);
TUNABLE(Depth, NEAR_ROOT_CUT_BONUS_DEPTH_OFFSET, 7, 0, 12, 1);
// A PV node rewards the quiet move that led to it in the near-root history,
// above this depth and up to this ply.
TUNABLE(Depth, NEAR_ROOT_PV_DEPTH, 12, 4, 20, 1);
constexpr int NEAR_ROOT_PV_MAX_PLY = 4;
TUNABLE(Depth, NEAR_ROOT_PV_BONUS_DEPTH_OFFSET, 5, 0, 12, 1);

// The opponent's quiet move is rated by the evaluation change it caused:
// this many times depth times the change, clamped to the limit.
TUNABLE(int, EVAL_CHANGE_HISTORY_SCALE, 4, 1, 10, 1);
TUNABLE(int, EVAL_CHANGE_HISTORY_LIMIT, 1000, 300, 3000, 100);

// Moves remembered per node for the history updates after a cut.
constexpr int CAPTURES_TRIED_MAX = 32;
constexpr int QUIETS_TRIED_MAX = 64;

// --- Move ordering ----------------------------------------------------------

// Quiet moves above this score per ply of depth are worth sorting.
TUNABLE(int, QUIET_SORT_LIMIT_PER_DEPTH, -3000, -8000, -1000, 300);
// Captures: victim value times this, plus the capture history.
TUNABLE(int, CAPTURE_VICTIM_WEIGHT, 6, 2, 12, 1);
// The follow-up table of the move one ply back counts this many times.
TUNABLE(int, FOLLOW_UP_PLY1_WEIGHT, 2, 1, 4, 1);
// Near-root history weight: depth / divisor, at most the cap.
TUNABLE(int, NEAR_ROOT_ORDER_DEPTH_DIVISOR, 3, 1, 8, 1);
TUNABLE(int, NEAR_ROOT_ORDER_WEIGHT_CAP, 4, 0, 10, 1);
// A capture is good when it loses at most score x this / 1024 by exchange.
TUNABLE(int, GOOD_CAPTURE_SEE_PER_1024, -69, -300, 100, 15);

// --- Table-hit rate ---------------------------------------------------------

// A running average over about 2^shift nodes, in units where a hit adds ONE.
constexpr int HIT_RATE_WINDOW_SHIFT = 12;
constexpr uint64_t HIT_RATE_ONE = 1024;
constexpr uint64_t HIT_RATE_START = 2097152;
// Below LOW reductions apply also to captures; from HIGH on they shrink.
TUNABLE(uint64_t, HIT_RATE_LOW, 432 * 4096, 0, 4194304, 81920);
TUNABLE(uint64_t, HIT_RATE_HIGH, 537 * 4096 + 1, 0, 4194305, 81920);

// --- Node search: before the move loop --------------------------------------

// A stored bound does not settle a node this close to the fifty-move limit.
TUNABLE(int, TABLE_CUT_RULE50_LIMIT, 90, 60, 100, 4);
// A tablebase result is stored this much deeper than the node.
TUNABLE(Depth, TABLEBASE_STORE_DEPTH_BONUS, 6, 0, 12, 1);

// Futility at the child: eval - margin x (depth - improving) >= beta.
TUNABLE(Depth, CHILD_FUTILITY_MAX_DEPTH, 7, 3, 14, 1);
TUNABLE(int, CHILD_FUTILITY_MARGIN, 222, 80, 400, 15);

// Null move: tried while the previous move's history is at most the limit
// and the static evaluation clears beta - PER_DEPTH x depth -
// IMPROVING x improving + PV x pv mark + OFFSET.
TUNABLE(int, NULL_MOVE_HISTORY_LIMIT, 24184, 5000, 40000, 2000);
TUNABLE(int, NULL_MOVE_EVAL_PER_DEPTH, 25, 0, 60, 3);
TUNABLE(int, NULL_MOVE_EVAL_IMPROVING, 34, 0, 100, 5);
TUNABLE(int, NULL_MOVE_EVAL_PV, 162, 0, 400, 15);
TUNABLE(int, NULL_MOVE_EVAL_OFFSET, 172, 0, 400, 15);
// Reduction: (BASE + PER_DEPTH x depth) / 256 + min((eval - beta) / DIVISOR, CAP).
TUNABLE(int, NULL_MOVE_R_BASE, 1059, 500, 1800, 60);
TUNABLE(int, NULL_MOVE_R_PER_DEPTH, 68, 20, 120, 5);
constexpr int NULL_MOVE_R_SCALE = 256;
TUNABLE(int, NULL_MOVE_R_EVAL_DIVISOR, 172, 80, 400, 15);
TUNABLE(int, NULL_MOVE_R_EVAL_CAP, 3, 1, 6, 1);
// From this depth on a null-move cut is verified; during the verification
// null moves are off for the side for 3/4 of the remaining depth.
TUNABLE(Depth, NULL_MOVE_VERIFY_DEPTH, 14, 8, 24, 1);
constexpr int NULL_MOVE_GUARD_NUMERATOR = 3;
constexpr int NULL_MOVE_GUARD_DENOMINATOR = 4;

// Probing captures: beta + MARGIN - IMPROVING x improving, from depth above
// MIN_DEPTH, searched DEPTH_CUT plies shallower; the table entry counts when
// at most TABLE_DEPTH_SLACK shallower than the node.
TUNABLE(Depth, PROBE_CUT_MIN_DEPTH, 4, 2, 8, 1);
TUNABLE(int, PROBE_CUT_MARGIN, 219, 80, 400, 15);
TUNABLE(int, PROBE_CUT_IMPROVING, 44, 0, 120, 6);
TUNABLE(Depth, PROBE_CUT_DEPTH_CUT, 4, 3, 5, 1);
TUNABLE(Depth, PROBE_CUT_TABLE_DEPTH_SLACK, 3, 1, 6, 1);
// Captures tried: BASE + PER_CUT_NODE x cutNode.
TUNABLE(int, PROBE_CUT_TRIES_BASE, 2, 1, 6, 1);
TUNABLE(int, PROBE_CUT_TRIES_CUT_NODE, 2, 0, 6, 1);

// A PV node without a table move from this depth on is searched this much shallower.
TUNABLE(Depth, PV_NO_TABLE_MOVE_MIN_DEPTH, 6, 2, 12, 1);
TUNABLE(Depth, PV_NO_TABLE_MOVE_REDUCTION, 2, 0, 4, 1);

// In check with a stored capture that beats beta by the margin.
TUNABLE(Depth, CHECK_PROBE_MIN_DEPTH, 4, 2, 10, 1);
TUNABLE(Depth, CHECK_PROBE_TABLE_DEPTH_SLACK, 3, 1, 6, 1);
TUNABLE(int, CHECK_PROBE_MARGIN, 400, 150, 800, 25);

// --- Node search: the move loop ---------------------------------------------

// Nodes of the first plies mark themselves for the other threads.
TUNABLE(int, NODE_MARKER_PLIES, 8, 0, 16, 1);
// The root writes its current move after this much time.
constexpr int64_t CURRENT_MOVE_AFTER_MS = 3000;

// A PV node whose stored upper bound is below alpha + BASE + PER_DEPTH x depth
// is expected to fail low.
TUNABLE(int, EXPECT_FAIL_LOW_BASE, 200, 50, 400, 15);
TUNABLE(int, EXPECT_FAIL_LOW_PER_DEPTH, 100, 30, 200, 8);

// Move-count pruning from (BASE + depth^2) / (2 - improving) moves on.
TUNABLE(int, MOVE_COUNT_PRUNE_BASE, 4, 1, 8, 1);
// Captures and checks that lose more than this x depth by exchange are skipped.
TUNABLE(int, CAPTURE_SEE_MARGIN_PER_DEPTH, -223, -400, -80, 15);
// Quiet moves with both near follow-up histories negative are skipped below
// this reduced depth (one more when the previous move did well).
TUNABLE(Depth, FOLLOW_UP_PRUNE_DEPTH, 4, 1, 8, 1);
// Quiet futility: below the depth, eval + BASE + PER_DEPTH x depth <= alpha
// and a follow-up history sum at most the limit (the six-ply table / divisor).
TUNABLE(Depth, QUIET_FUTILITY_MAX_DEPTH, 7, 3, 12, 1);
TUNABLE(int, QUIET_FUTILITY_BASE, 179, 50, 350, 12);
TUNABLE(int, QUIET_FUTILITY_PER_DEPTH, 146, 60, 300, 10);
TUNABLE(int, QUIET_FUTILITY_HISTORY_LIMIT, 28254, 10000, 45000, 2000);
TUNABLE(int, QUIET_FUTILITY_PLY6_DIVISOR, 3, 1, 8, 1);
// Quiet moves that lose more than (BASE - min(depth, CAP)) x depth^2 are skipped.
TUNABLE(int, QUIET_SEE_BASE, 30, 10, 60, 2);
TUNABLE(Depth, QUIET_SEE_DEPTH_CAP, 18, 6, 30, 1);

// Singular extension: from MIN_DEPTH, a table entry at most SLACK shallower;
// the bound is tableValue - (wasPv + BOUND_BASE) x depth / 2 and the
// excluding search goes to (depth - 1 + PV_DEPTH x wasPv) / 2.
TUNABLE(Depth, SINGULAR_MIN_DEPTH, 7, 4, 12, 1);
TUNABLE(Depth, SINGULAR_TABLE_DEPTH_SLACK, 3, 1, 6, 1);
TUNABLE(int, SINGULAR_BOUND_BASE, 5, 1, 8, 1);
TUNABLE(int, SINGULAR_PV_DEPTH, 3, 0, 6, 1);
// The second excluding search when the table value beats beta: (depth + 3) / 2.
TUNABLE(Depth, SINGULAR_BETA_DEPTH_BONUS, 3, 0, 6, 1);

// --- Late-move reductions ---------------------------------------------------

// The base table: (BASE + PER_LOG_THREADS x ln threads) x ln(i + 0.25 ln i).
TUNABLE_REAL(double, REDUCTION_BASE, 20.8, 14, 30, 1.0, 10);
TUNABLE_REAL(double, REDUCTION_PER_LOG_THREADS, 2.0, 0, 5, 0.25, 100);
TUNABLE_REAL(double, REDUCTION_LOG_LOG_WEIGHT, 0.25, 0, 1, 0.05, 100);
// reduction = (table product + ROUNDING) / 1024, one more when not improving
// and the product is above the threshold.
TUNABLE(int, REDUCTION_ROUNDING, 516, 0, 1024, 40);
constexpr int REDUCTION_SCALE = 1024;
TUNABLE(int, REDUCTION_NOT_IMPROVING_THRESHOLD, 867, 400, 1600, 50);

// Reduced from this depth, after the first move (the first three at the root).
TUNABLE(Depth, LMR_MIN_DEPTH, 3, 2, 5, 1);
TUNABLE(int, LMR_ROOT_EXTRA_MOVES, 2, 0, 5, 1);
// A capture is reduced when its history is below this (non-PV nodes).
TUNABLE(int, LMR_CAPTURE_HISTORY_LIMIT, 3678, 0, 10000, 400);
// Deep iterations with a stable best move reduce more.
TUNABLE(int, LMR_STABLE_ITERATION_DEPTH, 10, 5, 20, 1);
TUNABLE(uint64_t, LMR_STABLE_CHANGES_MAX, 2, 0, 6, 1);
// A parent that had tried many moves reduces less.
TUNABLE(int, LMR_PARENT_MOVE_COUNT, 13, 6, 30, 1);
// A capture that cannot reach alpha even with margin x depth reduces more.
TUNABLE(int, LMR_CAPTURE_FUTILITY_PER_DEPTH, 210, 80, 400, 15);
// Root: failHighCount^2 x moveCount / divisor more.
TUNABLE(int, LMR_ROOT_FAIL_HIGH_DIVISOR, 512, 128, 2048, 40);
// The history score of a quiet move, offset.
TUNABLE(int, LMR_HISTORY_OFFSET, 5235, 0, 10000, 400);
// Compared with the parent's history score.
TUNABLE(int, LMR_HISTORY_GOOD, -89, -400, 200, 15);
TUNABLE(int, LMR_PARENT_HISTORY_BAD, -116, -400, 200, 15);
TUNABLE(int, LMR_PARENT_HISTORY_GOOD, -112, -400, 200, 15);
TUNABLE(int, LMR_HISTORY_BAD, -100, -400, 200, 15);
// History divides into plies of reduction: in check (quiet + follow-up -
// offset) / divisor, otherwise the history score / divisor.
TUNABLE(int, LMR_CHECK_HISTORY_OFFSET, 3833, 0, 10000, 400);
TUNABLE(int, LMR_CHECK_HISTORY_DIVISOR, 16384, 6000, 30000, 1000);
TUNABLE(int, LMR_HISTORY_DIVISOR, 13639, 6000, 30000, 1000);
// Plies less for a node with a PV mark (unless expected to fail low), more
// at a cut node, less for a quiet move that escapes a capture.
TUNABLE(int, LMR_PV_MARK, 2, 0, 4, 1);
TUNABLE(int, LMR_CUT_NODE, 2, 0, 4, 1);
TUNABLE(int, LMR_ESCAPE, 2, 0, 4, 1);
// A strongly negative reduction allows one ply beyond the normal depth for
// the first few moves.
TUNABLE(int, LMR_DEEPER_MOVE_COUNT, 5, 1, 12, 1);

// Without a best move, the opponent's last move earns a bonus from this depth on.
TUNABLE(Depth, FAIL_LOW_BONUS_MIN_DEPTH, 3, 1, 8, 1);
// The PV mark passes between a node and its parent above this depth.
TUNABLE(Depth, PV_MARK_KEEP_DEPTH, 3, 1, 8, 1);

// --- Quiescence -------------------------------------------------------------

TUNABLE(int, QS_FUTILITY_MARGIN, 155, 50, 300, 10);
// Quiet evasions and non-captures beyond this many moves are skipped.
TUNABLE(int, QS_MOVE_COUNT_LIMIT, 2, 0, 6, 1);

// --- Root -------------------------------------------------------------------

// Aspiration windows from this depth on, DELTA wide; a failed search widens
// by delta / 4 + GROWTH.
TUNABLE(int, ASPIRATION_MIN_DEPTH, 4, 2, 8, 1);
TUNABLE(int, ASPIRATION_DELTA, 18, 5, 50, 2);
TUNABLE(int, ASPIRATION_GROWTH, 5, 0, 20, 1);
// Dynamic contempt: ct + (BASE - ct / 2) x prev / (|prev| + SOFTNESS).
TUNABLE(int, DYNAMIC_CONTEMPT_BASE, 113, 0, 250, 10);
TUNABLE(int, DYNAMIC_CONTEMPT_SOFTNESS, 147, 40, 400, 12);
// Info lines for fail lows and highs and for every MultiPV line after this.
constexpr int64_t INFO_AFTER_MS = 3000;
// Thread vote: (score - min score + OFFSET) x completed depth.
TUNABLE(int, VOTE_OFFSET, 14, 0, 50, 2);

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
TUNABLE(int64_t, MOVE_HORIZON, 50, 20, 80, 3);
TUNABLE(int64_t, OVERHEAD_MOVES_EXTRA, 2, 0, 10, 1);
// Sudden death: optimum = min(BASE + sqrt(ply + 3) x PER_ROOT_PLY, CAP x time
// / time left); maximum scale = min(MAX_CAP, MAX_BASE + ply / MAX_PLY_DIVISOR).
TUNABLE_REAL(double, SUDDEN_OPT_BASE, 0.0084, 0.002, 0.02, 0.0008, 10000);
TUNABLE_REAL(double, SUDDEN_OPT_PLY_OFFSET, 3.0, 0, 10, 0.5, 10);
TUNABLE_REAL(double, SUDDEN_OPT_PLY_EXPONENT, 0.5, 0.2, 0.8, 0.03, 1000);
TUNABLE_REAL(double, SUDDEN_OPT_PER_ROOT_PLY, 0.0042, 0.001, 0.01, 0.0004, 10000);
TUNABLE_REAL(double, SUDDEN_OPT_CAP, 0.2, 0.1, 0.4, 0.02, 1000);
TUNABLE_REAL(double, SUDDEN_MAX_CAP, 7.0, 3, 10, 0.4, 100);
TUNABLE_REAL(double, SUDDEN_MAX_BASE, 4.0, 2, 7, 0.25, 100);
TUNABLE_REAL(double, SUDDEN_MAX_PLY_DIVISOR, 12.0, 4, 30, 1, 10);
// Moves to go: optimum = min((BASE + ply / PLY_DIVISOR) / mtg, CAP x time /
// time left); maximum scale = min(MAX_CAP, MAX_BASE + PER_MOVE x mtg).
TUNABLE_REAL(double, MTG_OPT_BASE, 0.8, 0.4, 1.5, 0.05, 1000);
TUNABLE_REAL(double, MTG_OPT_PLY_DIVISOR, 128.0, 40, 300, 8, 1);
TUNABLE_REAL(double, MTG_OPT_CAP, 0.8, 0.4, 0.95, 0.03, 1000);
TUNABLE_REAL(double, MTG_MAX_CAP, 6.3, 3, 10, 0.3, 100);
TUNABLE_REAL(double, MTG_MAX_BASE, 1.5, 0.8, 3, 0.1, 100);
TUNABLE_REAL(double, MTG_MAX_PER_MOVE, 0.11, 0.03, 0.25, 0.01, 1000);
// The maximum never passes this share of the clock.
constexpr double MAXIMUM_CLOCK_SHARE = 0.8;
// Pondering lengthens the optimum by optimum / this.
TUNABLE(int64_t, PONDER_BONUS_DIVISOR, 4, 2, 10, 1);

// After each iteration: falling eval = clamp((BASE + W x drop from the
// previous search + W x drop from the recent score) / DIVISOR, MIN, MAX).
TUNABLE(int, FALLING_EVAL_BASE, 318, 100, 600, 20);
TUNABLE(int, FALLING_EVAL_WEIGHT, 6, 1, 15, 1);
TUNABLE_REAL(double, FALLING_EVAL_DIVISOR, 825.0, 400, 1500, 40, 1);
TUNABLE_REAL(double, FALLING_EVAL_MIN, 0.5, 0.3, 0.9, 0.03, 1000);
TUNABLE_REAL(double, FALLING_EVAL_MAX, 1.5, 1.1, 2.5, 0.05, 1000);
// A best move unchanged for this many iterations reduces the time.
TUNABLE(int, STABLE_BEST_MOVE_DEPTHS, 9, 3, 15, 1);
TUNABLE_REAL(double, TIME_REDUCTION_STABLE, 1.92, 1.2, 3.0, 0.08, 100);
TUNABLE_REAL(double, TIME_REDUCTION_UNSTABLE, 0.95, 0.6, 1.4, 0.04, 100);
TUNABLE_REAL(double, TIME_REDUCTION_CARRY, 1.47, 0.8, 2.5, 0.06, 100);
TUNABLE_REAL(double, TIME_REDUCTION_SCALE, 2.32, 1.2, 4, 0.1, 100);
// Best-move changes per thread lengthen the search.
TUNABLE_REAL(double, INSTABILITY_WEIGHT, 2.0, 0.5, 4, 0.15, 100);
// With one legal move no more than this.
TUNABLE_REAL(double, SINGLE_MOVE_TIME_MS, 500.0, 100, 1500, 50, 1);
// Past this share of the target the next iteration keeps its depth.
TUNABLE_REAL(double, DEEPEN_STOP_SHARE, 0.58, 0.3, 0.9, 0.03, 1000);
// Scores of the last iterations kept for the falling-eval term.
constexpr int RECENT_SCORE_COUNT = 4;

}  // namespace Brenvik
