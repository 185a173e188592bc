#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "eval/bitbase.h"
#include "eval_fixture.h"

namespace Brenvik::EvalTesting {
namespace {

using namespace Eval;

// A separate solver for king and pawn against king, written from the rules of
// chess: it generates real moves, treats promotion to a queen or rook that
// cannot be taken and does not stalemate as a win, and iterates "White can
// force a win" to a fixed point.
class KpkSolver {
public:
    KpkSolver() : won(2 * 64 * 64 * 64, 0) {
        bool changed = true;
        while (changed) {
            changed = false;
            for (int stm = 0; stm < 2; ++stm)
                for (int wk = 0; wk < 64; ++wk)
                    for (int bk = 0; bk < 64; ++bk)
                        for (int p = 8; p < 56; ++p) {
                            if (!legal(wk, bk, p, stm) || won[at(wk, bk, p, stm)]) continue;
                            if (stm == 0 ? whiteWins(wk, bk, p) : blackLoses(wk, bk, p)) {
                                won[at(wk, bk, p, stm)] = 1;
                                changed = true;
                            }
                        }
        }
    }

    static bool legal(int wk, int bk, int p, int stm) {
        if (wk == bk || wk == p || bk == p || adjacent(wk, bk)) return false;
        // With White to move, the black king may not be in check.
        return !(stm == 0 && pawnAttacks(p, bk));
    }

    bool wins(int wk, int bk, int p, int stm) const { return won[at(wk, bk, p, stm)]; }

private:
    static int at(int wk, int bk, int p, int stm) { return ((stm * 64 + wk) * 64 + bk) * 64 + p; }
    static int file(int s) { return s % 8; }
    static int rank(int s) { return s / 8; }
    static bool adjacent(int a, int b) {
        return a != b && std::abs(file(a) - file(b)) <= 1 && std::abs(rank(a) - rank(b)) <= 1;
    }
    static bool pawnAttacks(int p, int s) { return rank(s) == rank(p) + 1 && std::abs(file(s) - file(p)) == 1; }
    static bool onBoard(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }

    template <typename F>
    static void kingSteps(int k, F visit) {
        for (int df = -1; df <= 1; ++df)
            for (int dr = -1; dr <= 1; ++dr)
                if ((df || dr) && onBoard(file(k) + df, rank(k) + dr)) visit(k + df + 8 * dr);
    }

    // Squares a white queen or rook on q covers with the white king as the only other blocker.
    static bool sliderCovers(int q, int s, int wk, bool diagonalToo) {
        int df = file(s) - file(q), dr = rank(s) - rank(q);
        bool straight = df == 0 || dr == 0;
        bool diagonal = std::abs(df) == std::abs(dr);
        if (q == s || !(straight || (diagonalToo && diagonal))) return false;
        int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
        for (int x = q + sf + 8 * sr; x != s; x += sf + 8 * sr)
            if (x == wk) return false;
        return true;
    }

    // After promotion on q, Black to move: win unless the piece falls or Black is stalemated.
    static bool promotionWins(int wk, int bk, int q, bool queen) {
        if (adjacent(bk, q) && !adjacent(wk, q)) return false;
        bool inCheck = sliderCovers(q, bk, wk, queen);
        bool hasMove = false;
        kingSteps(bk, [&](int to) {
            if (to == q) return;  // only when defended, handled above
            if (!adjacent(to, wk) && !sliderCovers(q, to, wk, queen)) hasMove = true;
        });
        return hasMove || inCheck;
    }

    bool whiteWins(int wk, int bk, int p) const {
        bool win = false;
        kingSteps(wk, [&](int to) {
            if (!win && to != p && legal(to, bk, p, 1)) win = won[at(to, bk, p, 1)];
        });
        const int push = p + 8;
        if (!win && push != wk && push != bk) {
            if (rank(push) == 7)
                win = promotionWins(wk, bk, push, true) || promotionWins(wk, bk, push, false);
            else if (legal(wk, bk, push, 1))
                win = won[at(wk, bk, push, 1)];
            if (!win && rank(p) == 1 && p + 16 != wk && p + 16 != bk && legal(wk, bk, p + 16, 1))
                win = won[at(wk, bk, p + 16, 1)];
        }
        return win;
    }

    bool blackLoses(int wk, int bk, int p) const {
        bool anyMove = false, escape = false;
        kingSteps(bk, [&](int to) {
            if (adjacent(to, wk) || pawnAttacks(p, to)) return;
            anyMove = true;
            if (to == p || !won[at(wk, to, p, 0)]) escape = true;  // taking the pawn draws
        });
        // No move at all: mate if the pawn gives check, otherwise stalemate.
        if (!anyMove) return pawnAttacks(p, bk);
        return !escape;
    }

    std::vector<uint8_t> won;
};

class KpkTest : public EvalTest {};

TEST_F(KpkTest, BitbaseAgreesWithAnIndependentSolverEverywhere) {
    const KpkSolver solver;
    int checked = 0, wins = 0;
    for (int stm = 0; stm < 2; ++stm)
        for (int wk = 0; wk < 64; ++wk)
            for (int bk = 0; bk < 64; ++bk)
                for (int p = 8; p < 56; ++p) {
                    if (fileOf(p) > FILE_D || !KpkSolver::legal(wk, bk, p, stm)) continue;
                    const bool expected = solver.wins(wk, bk, p, stm);
                    ASSERT_EQ(probeKpk(wk, p, bk, Color(stm)), expected)
                        << "wk " << squareToText(wk) << " bk " << squareToText(bk) << " p " << squareToText(p)
                        << (stm ? " black" : " white") << " to move";
                    ++checked;
                    wins += expected;
                }
    // Sanity of the solver itself: most positions are wins, but far from all.
    EXPECT_GT(checked, 150000);
    EXPECT_GT(wins, checked / 2);
    EXPECT_LT(wins, checked);
}

// The bitbase is built by whichever probe comes first; threads that probe
// while it is being built must wait for it and read the finished table.
// (Squares are normalised: the pawn's side is White, the pawn on files a-d.)
TEST_F(KpkTest, ThreadedFirstProbesAllSeeTheFinishedBitbase) {
    struct Probe {
        Square wk, pawn, bk;
        Color stm;
        bool wins;
    };
    const Probe probes[] = {
        {SQ_D6, SQ_D5, SQ_D8, WHITE, true},   // king in front of its pawn, opposition
        {SQ_D5, SQ_D4, SQ_D7, WHITE, false},  // the defender holds the opposition
        {SQ_A6, SQ_A5, SQ_A8, WHITE, false},  // rook pawn, king in the corner
        {SQ_D6, SQ_D5, SQ_D8, BLACK, true},   // ... whoever is to move
        {SQ_A1, SQ_D7, SQ_H1, WHITE, true},   // the pawn queens out of reach
    };
    const KpkSolver solver;
    for (const Probe& p : probes) ASSERT_EQ(solver.wins(p.wk, p.bk, p.pawn, p.stm), p.wins);

    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < wrong.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round)
                for (const Probe& p : probes) wrong[t] += probeKpk(p.wk, p.pawn, p.bk, p.stm) != p.wins;
        });
    for (std::thread& th : threads) th.join();
    for (size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST_F(KpkTest, IndexPacksKingsSideAndPawnSquare) {
    EXPECT_EQ(kpkIndex(SQ_A1, SQ_A1, WHITE, SQ_A7), 0);
    EXPECT_EQ(kpkIndex(SQ_H8, SQ_H8, BLACK, SQ_D2), 63 | 63 << 6 | 1 << 12 | 3 << 13 | 5 << 15);
    EXPECT_EQ(kpkIndex(SQ_H8, SQ_H8, BLACK, SQ_D2), KPK_INDEX_COUNT - 1);
}

}  // namespace
}  // namespace Brenvik::EvalTesting
