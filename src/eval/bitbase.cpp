#include "eval/bitbase.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "board/bitboard.h"

namespace Brenvik::Eval {

namespace {

// One bit per index: set when the pawn's side wins.
struct KpkBitbase {
    uint64_t words[KPK_INDEX_COUNT / 64];

    bool test(int i) const { return (words[i >> 6] >> (i & 63)) & 1; }
    void set(int i) { words[i >> 6] |= 1ULL << (i & 63); }
};

KpkBitbase kpkBitbase;

// Classes are bits so that the results of all successors can be or-ed together.
enum KpkClass : uint8_t { KpkInvalid = 0, KpkPending = 1, KpkDraw = 2, KpkWin = 4 };

struct KpkEntry {
    Color stm;
    Square wk, bk, pawn;
    uint8_t result;
};

KpkEntry classifyStatic(int index) {
    KpkEntry e;
    e.wk = index & 63;
    e.bk = (index >> 6) & 63;
    e.stm = Color((index >> 12) & 1);
    e.pawn = makeSquare((index >> 13) & 3, RANK_7 - ((index >> 15) & 7));

    const Square promotion = e.pawn + NORTH;
    if (distance(e.wk, e.bk) <= 1 || e.wk == e.pawn || e.bk == e.pawn ||
        (e.stm == WHITE && (pawnAttacks[WHITE][e.pawn] & bitOf(e.bk))))
        e.result = KpkInvalid;
    // The pawn promotes and the new queen cannot be taken at once.
    else if (e.stm == WHITE && rankOf(e.pawn) == RANK_7 && e.wk != promotion &&
             (distance(e.bk, promotion) > 1 || distance(e.wk, promotion) == 1))
        e.result = KpkWin;
    // Stalemate, or the lone king takes an undefended pawn.
    else if (e.stm == BLACK &&
             (!(emptyBoardAttacks[KING][e.bk] & ~(emptyBoardAttacks[KING][e.wk] | pawnAttacks[WHITE][e.pawn])) ||
              (emptyBoardAttacks[KING][e.bk] & ~emptyBoardAttacks[KING][e.wk] & bitOf(e.pawn))))
        e.result = KpkDraw;
    else
        e.result = KpkPending;
    return e;
}

uint8_t reclassify(const std::vector<KpkEntry>& db, const KpkEntry& e) {
    const Color them = opposite(e.stm);
    const uint8_t good = e.stm == WHITE ? KpkWin : KpkDraw;
    const uint8_t bad = e.stm == WHITE ? KpkDraw : KpkWin;

    uint8_t r = KpkInvalid;
    Bitboard steps = emptyBoardAttacks[KING][e.stm == WHITE ? e.wk : e.bk];
    while (steps) {
        Square to = popLsb(steps);
        r |= e.stm == WHITE ? db[kpkIndex(to, e.bk, them, e.pawn)].result : db[kpkIndex(e.wk, to, them, e.pawn)].result;
    }
    if (e.stm == WHITE) {
        if (rankOf(e.pawn) < RANK_7) r |= db[kpkIndex(e.wk, e.bk, them, e.pawn + NORTH)].result;
        if (rankOf(e.pawn) == RANK_2 && e.pawn + NORTH != e.wk && e.pawn + NORTH != e.bk)
            r |= db[kpkIndex(e.wk, e.bk, them, e.pawn + 2 * NORTH)].result;
    }
    return (r & good) ? good : (r & KpkPending) ? uint8_t(KpkPending) : bad;
}

void buildKpkBitbase() {
    std::vector<KpkEntry> db(KPK_INDEX_COUNT);
    for (int i = 0; i < KPK_INDEX_COUNT; ++i) db[i] = classifyStatic(i);

    // Sweep until no undecided entry changes; each sweep sees its own updates.
    bool changed = true;
    while (changed) {
        changed = false;
        for (KpkEntry& e : db)
            if (e.result == KpkPending) {
                e.result = reclassify(db, e);
                changed |= e.result != KpkPending;
            }
    }

    kpkBitbase = KpkBitbase{};
    for (int i = 0; i < KPK_INDEX_COUNT; ++i)
        if (db[i].result == KpkWin) kpkBitbase.set(i);
}

std::once_flag kpkBuilt;

}  // namespace

// Built by the first probe: few searches ever reach king and pawn against
// king, and building takes longer than the rest of start-up. Threads and
// search instances that probe at once wait for the one that builds it.
bool probeKpk(Square wk, Square pawn, Square bk, Color stm) {
    std::call_once(kpkBuilt, buildKpkBitbase);
    return kpkBitbase.test(kpkIndex(wk, bk, stm, pawn));
}

}  // namespace Brenvik::Eval
