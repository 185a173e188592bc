/*
 * Answers both probes by searching captures first and asking a table only about what is left.
 * probeWdl is that search alone; probeDtz includes pawn moves in it, reads the DTZ table when no
 * zeroing move settles the result, and looks one ply ahead when the table stores the other side.
 * The helpers report through the shared status, which has to be tested before their value is used.
 */
#include "tablebases/probe.h"

#include "board/movegen.h"
#include "board/position.h"
#include "tablebases/registry.h"
#include "tablebases/table_index.h"
#include "tablebases/table_setup.h"

namespace Brenvik {

namespace {

constexpr int NO_DISTANCE = 0xFFFF;

constexpr int signOf(int v) { return (v > 0) - (v < 0); }

bool isZeroing(const Position& pos, Move m) { return pos.isCapture(m) || typeOf(pos.movedPiece(m)) == PAWN; }

// What the WDL table stores for the position, as if no capture were possible.
int tableWdl(const TablebaseRegistry& tables, Position& pos, ProbeStatus& status) {
    if (pos.countOnBoard() == 2) return Draw;
    TablebaseEntry* entry = tables.get(TableKind::Wdl, pos.materialKey());
    if (!entry || !tables.map(*entry, pos)) {
        status = Failed;
        return Draw;
    }
    TableLookup lookup = indexOf(pos, *entry, TableKind::Wdl);
    int value = lookup.outcome == TableLookup::Found ? decode(*lookup.table, lookup.index) : -1;
    if (value < 0 || value > 4) {
        status = Failed;
        return Draw;
    }
    return value - 2;
}

int tableDtz(const TablebaseRegistry& tables, Position& pos, int wdl, ProbeStatus& status) {
    TablebaseEntry* entry = tables.get(TableKind::Dtz, pos.materialKey());
    if (!entry || !tables.map(*entry, pos)) {
        status = Failed;
        return 0;
    }
    TableLookup lookup = indexOf(pos, *entry, TableKind::Dtz);
    if (lookup.outcome == TableLookup::OtherSide) {
        status = OpponentSide;
        return 0;
    }
    int value = lookup.outcome == TableLookup::Found ? decode(*lookup.table, lookup.index) : -1;
    int plies = value < 0 ? -1 : dtzPlies(*entry, lookup.file, value, wdl);
    if (plies < 0) {
        status = Failed;
        return 0;
    }
    return plies;
}

// Best result over the captures (and pawn moves when zeroing is set), against
// the table's value for the quiet alternatives.
int resolveCapturesWdl(const TablebaseRegistry& tables, Position& pos, ProbeStatus& status, bool zeroing) {
    int best = Loss;
    size_t counted = 0;
    const MoveList<Legal> moves(pos);
    PositionState st;
    for (const ScoredMove& sm : moves) {
        const Move m = sm.move;
        if (!pos.isCapture(m) && !(zeroing && typeOf(pos.movedPiece(m)) == PAWN)) continue;
        ++counted;
        pos.doMove(m, st);
        const int v = -resolveCapturesWdl(tables, pos, status, false);
        // The move is taken back before the status is looked at, so a failed probe still leaves
        // the position as it was.
        pos.undoMove(m);
        if (status == Failed) return Draw;
        if (v > best) {
            best = v;
            if (v >= Win) {
                status = ZeroingBestMove;
                return v;
            }
        }
    }

    // When every legal move was searched the table is not asked, since its value ignores en
    // passant and could be wrong here. Without legal moves, counted is 0 and the table decides.
    const bool allSearched = counted > 0 && counted == moves.size();
    int v = best;
    if (!allSearched) {
        v = tableWdl(tables, pos, status);
        if (status == Failed) return Draw;
    }
    if (best >= v) {
        // best starts at Loss, so a tie at or below a draw does not prove that a zeroing move is
        // behind it.
        status = best > Draw || allSearched ? ZeroingBestMove : Success;
        return best;
    }
    status = Success;
    return v;
}

}  // namespace

int zeroingDtz(int wdl) {
    switch (wdl) {
    case Win: return 1;
    case CursedWin: return 101;
    case BlessedLoss: return -101;
    case Loss: return -1;
    default: return 0;
    }
}

WdlScore probeWdl(const TablebaseRegistry& tables, Position& pos, ProbeStatus& status) {
    status = Success;
    return WdlScore(resolveCapturesWdl(tables, pos, status, false));
}

int probeDtz(const TablebaseRegistry& tables, Position& pos, ProbeStatus& status) {
    status = Success;
    const int wdl = resolveCapturesWdl(tables, pos, status, true);
    if (status == Failed || wdl == Draw) return 0;
    if (status == ZeroingBestMove) return zeroingDtz(wdl);

    const int dtz = tableDtz(tables, pos, wdl, status);
    if (status == Failed) return 0;
    // Distances spoiled by the fifty-move rule lie beyond 100: a table distance of 5 gives 5 for
    // Win and -105 for BlessedLoss.
    if (status != OpponentSide) return (wdl == CursedWin || wdl == BlessedLoss ? dtz + 100 : dtz) * signOf(wdl);

    // The table holds the other side to move: look one ply ahead and keep the
    // shortest distance that keeps the result.
    int best = NO_DISTANCE;
    const MoveList<Legal> moves(pos);
    PositionState st;
    for (const ScoredMove& sm : moves) {
        const Move m = sm.move;
        const bool zeroing = isZeroing(pos, m);
        pos.doMove(m, st);
        // After a zeroing move only the result counts. A quiet move flips the side to move with
        // the same material, so the nested probe meets the side the table stores.
        int d = zeroing ? -zeroingDtz(resolveCapturesWdl(tables, pos, status, false)) : -probeDtz(tables, pos, status);
        // A quiet mating move comes back as 1 and would be 2 once the ply is added below, so the
        // mate is recorded first.
        if (d == 1 && pos.checkers() && MoveList<Legal>(pos).size() == 0) best = 1;
        if (!zeroing) d += signOf(d);
        // Losing distances are negative, so the smallest is the longest resistance: -8 beats -3.
        if (d < best && signOf(d) == signOf(wdl)) best = d;
        pos.undoMove(m);
        if (status == Failed) return 0;
    }
    return best == NO_DISTANCE ? -1 : best;
}

}  // namespace Brenvik
