#include <gtest/gtest.h>

#include <cstdlib>

#include "eval/material.h"
#include "eval/trace.h"
#include "eval_fixture.h"
#include "network/accumulator_state.h"

namespace Brenvik::EvalTesting {
namespace {

using namespace Eval;

class BlendTest : public EvalTest {
protected:
    void SetUp() override {
        EvalTest::SetUp();
        thread->contempt = SCORE_ZERO;
    }
    int scaleFactorOf(const std::string& fen) {
        tracedClassicalEvaluation(setup(fen), traceTable);
        return traceTable.scaleFactor;
    }
};

TEST_F(BlendTest, ScaleFactorIsChosenByTheRemainingMaterial) {
    struct Case {
        const char* name;
        const char* fen;
        int scale;
    } cases[] = {
        // Bishops of opposite colours alone, two passers for White: 18 + 4 * 2.
        {"opposite bishops, two passers", "8/8/4k3/2b5/1P4P1/3B4/8/3K4 w - - 0 1", 26},
        // Knights, all pawns on the king side: min(64, 36 + 7 * 4) - 4, then -4 again.
        {"pawns on one wing", "6k1/5ppp/2n5/8/8/2N1P3/5PPP/6K1 w - - 0 1", 56},
        // One queen on the board against two bishops and a knight: 37 + 3 * 3.
        {"lone queen, both wings", "1nb2bk1/p6p/8/8/8/8/P6P/3Q2K1 w - - 0 1", 46},
        {"lone queen, one wing", "1nb2bk1/6pp/8/8/8/8/6PP/3Q2K1 w - - 0 1", 42},
        // Rooks, three pawns against two on one wing, the defending king beside its pawns: 36 - 4.
        {"rook ending on one wing", "1r6/6k1/6pp/8/5PPP/8/6K1/R7 w - - 0 1", 32},
        // Rook pawn with a bishop that does not control the queening square.
        {"wrong rook pawn", "1k6/8/8/8/8/8/P7/2B1K3 w - - 0 1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scaleFactorOf(c.fen), c.scale);
    }
}

// Rebuilds the running score from the trace rows and checks each lazy exit
// and the space threshold against it.
TEST_F(BlendTest, LazyExitsSkipExactlyTheLaterTerms) {
    const char* fens[] = {
        "4k3/p7/8/8/8/8/8/QQQ1K3 w - - 0 1",  // far ahead: first exit
        "r3k3/pppp4/8/8/8/8/PPPPPPPP/RR2K1R1 w - - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
        "6k1/6p1/P6p/r1N5/5p2/7P/1b3PP1/4R1K1 w - - 0 1",
        "1r3k2/4q3/2Pp3b/3Bp3/2Q2p2/1p1P2P1/1P2KP2/3N4 w - - 0 1",
        "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rn2kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "1nbqkbnr/1ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQk - 0 1",  // a rook and a pawn up
        "1nbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQk - 0 1",
        "r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    };
    int firstExits = 0, secondExits = 0, fullEvaluations = 0;
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        const Position& pos = setup(fen);
        tracedClassicalEvaluation(pos, traceTable);
        const auto& s = traceTable.scores;
        auto lazy = [&](TaperedScore score, int threshold) {
            return std::abs(mgValue(score) + egValue(score)) / 2 > threshold + pos.nonPawnMaterial() / 64;
        };
        auto both = [&](EvalTerm t) { return s[t][WHITE] - s[t][BLACK]; };

        TaperedScore score = s[TermMaterial][WHITE] + s[TermImbalance][WHITE] + both(TermPawns);
        if (lazy(score, 1565)) {
            ++firstExits;
            for (EvalTerm t : {TermKnights, TermBishops, TermRooks, TermQueens, TermMobility, TermKingSafety,
                               TermThreats, TermPassed, TermSpace}) {
                EXPECT_EQ(s[t][WHITE], SCORE_ZERO) << "term " << t;
                EXPECT_EQ(s[t][BLACK], SCORE_ZERO) << "term " << t;
            }
            continue;
        }
        EXPECT_NE(s[TermMobility][WHITE], SCORE_ZERO);
        for (EvalTerm t : {TermKnights, TermBishops, TermRooks, TermQueens, TermMobility, TermKingSafety, TermPassed})
            score += both(t);
        if (lazy(score, 1102)) {
            ++secondExits;
            for (EvalTerm t : {TermThreats, TermSpace}) {
                EXPECT_EQ(s[t][WHITE], SCORE_ZERO) << "term " << t;
                EXPECT_EQ(s[t][BLACK], SCORE_ZERO) << "term " << t;
            }
            continue;
        }
        ++fullEvaluations;
        if (pos.nonPawnMaterial() < 11551) {
            EXPECT_EQ(s[TermSpace][WHITE], SCORE_ZERO);
            EXPECT_EQ(s[TermSpace][BLACK], SCORE_ZERO);
        }
        // Every row adds up to the unscaled total.
        score += both(TermThreats) + both(TermSpace);
        EXPECT_EQ(mgValue(s[TermTotal][WHITE]), mgValue(score) + mgValue(s[TermWinnable][WHITE]));
    }
    EXPECT_GT(firstExits, 0);
    EXPECT_GT(secondExits, 0);
    EXPECT_GT(fullEvaluations, 0);
}

TEST_F(BlendTest, StartingPositionIsWorthTheTempoForTheSideToMove) {
    EXPECT_EQ(classicalEvaluation(setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")), TEMPO);
    EXPECT_EQ(classicalEvaluation(setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1")), TEMPO);
}

TEST_F(BlendTest, ContemptEntersTheStartingScore) {
    const Position& pos = setup("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    thread->contempt = makeScore(64, 64);
    const Value white = classicalEvaluation(pos);
    // A White-favouring contempt raises White's value and lowers Black's in the twin.
    EXPECT_GT(white, TEMPO);
    EXPECT_LT(classicalEvaluation(flipped(pos)), TEMPO);
}

TEST_F(BlendTest, EntryPointDampsByTheFiftyMoveCounterAndClamps) {
    // King and queen against king: 2538 + edge(h8) 90 + near(d4, h8) 60 + 10000 = 12688.
    struct Case {
        const char* fen;
        Value expected;
    } cases[] = {
        {"7k/8/8/8/3K4/8/Q7/8 w - - 0 60", 12688},
        {"7k/8/8/8/3K4/8/Q7/8 b - - 0 60", -12688},
        {"7k/8/8/8/3K4/8/Q7/8 w - - 50 60", 6344},
        {"7k/8/8/8/3K4/8/Q7/8 w - - 100 60", 0},
        // A counter beyond the fifty-move limit never turns the value around.
        {"7k/8/8/8/3K4/8/Q7/8 w - - 150 60", 0},
        {"r3k3/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w - - 999999999 60", 0},
        // Eight queens and two rooks: the endgame value is capped at 31507, then damped.
        {"k7/8/8/8/8/1QQQQ1QQ/1QQ5/1RR4K w - - 0 1", 31507},
        {"k7/8/8/8/8/1QQQQ1QQ/1QQ5/1RR4K w - - 20 30", 31507 * 80 / 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        EXPECT_EQ(evaluatePosition(setup(c.fen)), c.expected);
    }
}

}  // namespace
}  // namespace Brenvik::EvalTesting
