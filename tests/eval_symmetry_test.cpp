/*
 * Plays seeded random games from benchmark and Chess960 starts, then compares the classical
 * evaluation of the positions reached with that of their colour-flipped twins. The sampler returns
 * FEN strings, which the tests set up again one at a time. Contempt is zeroed before sampling, and
 * boards is emptied after every sample, so references from setup and flipped are used within one
 * pass of the loop.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "eval/material.h"
#include "eval/trace.h"
#include "eval_fixture.h"
#include "frontend/bench.h"
#include "random.h"

namespace Brenvik::EvalTesting {
namespace {

using namespace Eval;

// The standard-chess FEN entries of the benchmark list, without their moves.
std::vector<std::string> benchmarkFens() {
    std::vector<std::string> fens;
    for (const std::string& entry : BENCH_POSITIONS) {
        // Tested before the setoption filter: a line that switches Chess960 on would otherwise
        // just be skipped, and the entries after it would be taken for standard chess.
        if (entry.find("UCI_Chess960 value true") != std::string::npos) break;
        if (entry.find("setoption") != std::string::npos) continue;
        fens.push_back(entry.substr(0, entry.find(" moves")));
    }
    return fens;
}

class SymmetryTest : public EvalTest {
protected:
    // Positions along seeded random games from every benchmark position.
    std::vector<std::string> samplePositions(int gamesPerStart, int plies) {
        // Static, so the c_str pointers collected below stay valid and the list is built once.
        static const std::vector<std::string> fens = benchmarkFens();
        std::vector<const char*> starts;
        for (const std::string& fen : fens) starts.push_back(fen.c_str());
        return samplePositions(starts, gamesPerStart, plies, false);
    }

    std::vector<std::string> samplePositions(const std::vector<const char*>& starts, int gamesPerStart, int plies,
                                             bool chess960) {
        std::vector<std::string> fens;
        // Seeded anew in every call, so equal arguments give the same positions. One generator
        // serves all starts in turn.
        XorShiftRandom rng(20261221);
        for (const char* start : starts) {
            // Added once per start, not per game: 2 games of 40 plies give at most 1 + 2 * 40 = 81
            // positions.
            fens.push_back(start);
            for (int g = 0; g < gamesPerStart; ++g) {
                Board& b = boards.emplace_back();
                b.pos.setFromFen(start, chess960, &b.states.emplace_back(), thread.get());
                for (int ply = 0; ply < plies; ++ply) {
                    MoveList<Legal> moves(b.pos);
                    // Mate or stalemate ends the game early, which also keeps the modulo below
                    // from dividing by zero.
                    if (moves.size() == 0) break;
                    Move m = moves.begin()[rng.next() % moves.size()];
                    b.pos.doMove(m, b.states.emplace_back());
                    fens.push_back(b.pos.toFen());
                }
                boards.pop_back();
            }
        }
        return fens;
    }
};

TEST_F(SymmetryTest, ColourFlippedTwinGetsTheSameValueTermByTerm) {
    thread->contempt = SCORE_ZERO;
    const std::vector<std::string> fens = samplePositions(2, 40);
    ASSERT_GT(fens.size(), 3000u);

    for (const std::string& fen : fens) {
        SCOPED_TRACE(fen);
        const Position& pos = setup(fen);
        const Position& twin = flipped(pos);

        const Value v = tracedClassicalEvaluation(pos, traceTable);
        // A copy, because evaluating the twin overwrites traceTable.
        const EvalTraceTable original = traceTable;
        const Value w = tracedClassicalEvaluation(twin, traceTable);
        ASSERT_EQ(v, w);
        ASSERT_EQ(classicalEvaluation(pos), v) << "the traced and plain evaluations differ";

        for (int t = 0; t < TERM_COUNT; ++t) {
            SCOPED_TRACE("term " + std::to_string(t));
            // These terms keep one White-minus-Black score in the WHITE slot, so flipping negates
            // it: 100 becomes -100. The other terms have a score per side, and flipping swaps the
            // two slots.
            const bool whiteOnly = t == TermMaterial || t == TermImbalance || t == TermWinnable || t == TermTotal;
            if (whiteOnly) {
                ASSERT_EQ(traceTable.scores[t][WHITE], -original.scores[t][WHITE]);
                ASSERT_EQ(traceTable.scores[t][BLACK], SCORE_ZERO);
            } else {
                ASSERT_EQ(traceTable.scores[t][WHITE], original.scores[t][BLACK]);
                ASSERT_EQ(traceTable.scores[t][BLACK], original.scores[t][WHITE]);
            }
        }
        boards.clear();
    }
}

TEST_F(SymmetryTest, Chess960TwinsGetTheSameValue) {
    thread->contempt = SCORE_ZERO;
    // Starting arrays with bishops in the corners, where the cornered-bishop term can apply.
    const std::vector<const char*> starts = {
        "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1",
        "bqnrkrnb/pppppppp/8/8/8/8/PPPPPPPP/BQNRKRNB w FDfd - 0 1",
        "qbbnrkrn/pppppppp/8/8/8/8/PPPPPPPP/QBBNRKRN w GEge - 0 1",
    };
    for (const std::string& fen : samplePositions(starts, 4, 40, true)) {
        SCOPED_TRACE(fen);
        const Position& pos = setup(fen, true);
        ASSERT_EQ(classicalEvaluation(pos), classicalEvaluation(flipped(pos)));
        boards.clear();
    }
}

TEST_F(SymmetryTest, GeneralValuesAreTempoPlusAMultipleOfSixteen) {
    thread->contempt = SCORE_ZERO;
    int general = 0;
    for (const std::string& fen : samplePositions(2, 40)) {
        SCOPED_TRACE(fen);
        const Position& pos = setup(fen);
        const Value v = classicalEvaluation(pos);
        if (!probeMaterial(pos).hasValueFunction()) {
            ++general;
            // Values are for the side to move; the sign turns them to White's view. TEMPO + 32
            // with White to move and TEMPO - 32 with Black to move both give 32, remainder 0.
            const int sign = pos.side() == WHITE ? 1 : -1;
            ASSERT_EQ((v - TEMPO) * sign % 16, 0) << v;
        }
        boards.clear();
    }
    EXPECT_GT(general, 3000);
}

}  // namespace
}  // namespace Brenvik::EvalTesting
