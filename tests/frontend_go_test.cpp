// Reading the words of "go" into search limits.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "frontend/go_command.h"
#include "frontend/position_command.h"
#include "platform/platform.h"
#include "test_init.h"

using namespace Brenvik;

namespace {

struct GoParsing : ::testing::Test {
    static void SetUpTestSuite() { Testing::initEngineTables(); }

    // Moves are matched against this position, so every test begins with White to move from the
    // start array. The position keeps its current record in state, which must therefore stay alive
    // while it is used.
    void SetUp() override { position.setFromFen(START_FEN, false, &state, nullptr); }

    GoRequest parse(const std::string& words) {
        std::istringstream in(words);
        return parseGoCommand(position, in);
    }

    Position position;
    PositionState state{};
};

// The fields of a SearchLimits that a "go" can set, for comparing whole records.
struct Fields {
    // The zero defaults are also what an empty "go" must yield, so a case names just the fields
    // its words change.
    int64_t wtime = 0, btime = 0, winc = 0, binc = 0, movetime = 0;
    int32_t movestogo = 0, depth = 0, mate = 0, perft = 0, infinite = 0;
    uint64_t nodes = 0;
    std::vector<Move> searchMoves;
    bool ponder = false;

    // Comparing all members catches a word that fills its own field but also disturbs another.
    bool operator==(const Fields&) const = default;
};

// The braces fill Fields by position, so this order must follow the declaration order there; two
// swapped values of the same type would still compile. The start time is left out because it
// changes from run to run and has its own test below.
Fields fieldsOf(const GoRequest& r) {
    const SearchLimits& l = r.limits;
    return {l.time[WHITE],
            l.time[BLACK],
            l.increment[WHITE],
            l.increment[BLACK],
            l.moveTime,
            l.movesToGo,
            l.depth,
            l.mate,
            l.perft,
            l.infinite,
            l.nodes,
            l.searchMoves,
            r.ponder};
}

// GoogleTest finds this operator through the type's namespace and prints both records when a case
// fails; without it the report would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
    out << "wtime " << f.wtime << " btime " << f.btime << " winc " << f.winc << " binc " << f.binc << " movetime "
        << f.movetime << " movestogo " << f.movestogo << " depth " << f.depth << " mate " << f.mate << " perft "
        << f.perft << " infinite " << f.infinite << " nodes " << f.nodes << " ponder " << f.ponder << " moves";
    for (Move m : f.searchMoves) out << " " << moveToText(m, false);
    return out;
}

}  // namespace

TEST_F(GoParsing, EveryWordFillsItsOwnField) {
    const Move e2e4 = makeMove(SQ_E2, SQ_E4), d2d4 = makeMove(SQ_D2, SQ_D4);
    // Builds an expected record from the defaults plus the given changes, so each case can state
    // its result inside the table.
    auto with = [](auto set) {
        Fields f;
        set(f);
        return f;
    };
    struct Case {
        const char* words;
        Fields expected;
    };
    // The node count 123456789012 does not fit in 32 bits, so it would come back altered if it
    // were read through a narrower integer.
    const Case cases[] = {
        {"", Fields{}},
        {"wtime 1000 btime 1000", with([](Fields& f) { f.wtime = f.btime = 1000; })},
        {"winc 5 binc 7 movestogo 30", with([](Fields& f) { f.winc = 5, f.binc = 7, f.movestogo = 30; })},
        {"depth 12", with([](Fields& f) { f.depth = 12; })},
        {"nodes 123456789012", with([](Fields& f) { f.nodes = 123456789012ULL; })},
        {"movetime 500 mate 3", with([](Fields& f) { f.movetime = 500, f.mate = 3; })},
        {"perft 4", with([](Fields& f) { f.perft = 4; })},
        {"infinite", with([](Fields& f) { f.infinite = 1; })},
        {"ponder wtime 60000 btime 59000", with([](Fields& f) { f.ponder = true, f.wtime = 60000, f.btime = 59000; })},
        {"wtime -250", with([](Fields& f) { f.wtime = -250; })},  // a flag already fallen
        // Unknown words are skipped.
        {"foo depth 3 bar", with([](Fields& f) { f.depth = 3; })},
        // A number that does not read ends the words: nodes is never seen.
        {"depth x nodes 5", Fields{}},
        {"wtime 100 btime many nodes 5", with([](Fields& f) { f.wtime = 100; })},
        // searchmoves takes the rest of the line, illegal words as NO_MOVE.
        {"depth 10 searchmoves e2e4 d2d4", with([&](Fields& f) {
             f.depth = 10, f.searchMoves = {e2e4, d2d4};
         })},
        {"searchmoves e2e4 depth 10", with([&](Fields& f) {
             // Here "depth" and "10" are read as two more move words. Neither is a legal move, so
             // each leaves a NO_MOVE entry and the depth stays 0.
             f.searchMoves = {e2e4, NO_MOVE, NO_MOVE};
         })},
        {"searchmoves e2e5", with([](Fields& f) { f.searchMoves = {NO_MOVE}; })},
    };
    for (const Case& c : cases) EXPECT_EQ(fieldsOf(parse(c.words)), c.expected) << c.words;
}

TEST_F(GoParsing, StartTimeIsTakenWhenTheCommandIsRead) {
    // Clock readings on both sides of the call bound the start time without knowing its exact
    // value. The bounds are inclusive because all three readings can fall in the same millisecond.
    int64_t before = monotonicMilliseconds();
    GoRequest r = parse("depth 1");
    int64_t after = monotonicMilliseconds();
    EXPECT_GE(r.limits.startTime, before);
    EXPECT_LE(r.limits.startTime, after);
    EXPECT_EQ(r.limits.nodesPerMillisecond, 0);
}

TEST_F(GoParsing, MovesAreMatchedAgainstTheLegalListOfThePosition) {
    EXPECT_EQ(parseMove(position, "g1f3"), makeMove(SQ_G1, SQ_F3));
    EXPECT_EQ(parseMove(position, "e2e5"), NO_MOVE);
    EXPECT_EQ(parseMove(position, "e7e5"), NO_MOVE);  // not the side to move
    EXPECT_EQ(parseMove(position, "E2E4"), NO_MOVE);  // squares are lower case
    EXPECT_EQ(parseMove(position, ""), NO_MOVE);
    // The UCI null move is not in the legal list either, so it is refused like any other unknown
    // text.
    EXPECT_EQ(parseMove(position, "0000"), NO_MOVE);

    PositionState promotionState{};
    // The pawn on e7 has a free square ahead and both kings are far away, so the promotion letter
    // alone decides which of the next texts match.
    position.setFromFen("8/4P3/8/8/8/8/k7/7K w - - 0 1", false, &promotionState, nullptr);
    EXPECT_EQ(parseMove(position, "e7e8q"), makeMove(SQ_E7, SQ_E8, Promotion, QUEEN));
    // The promotion letter may be upper case, although the squares may not: "E2E4" failed above.
    EXPECT_EQ(parseMove(position, "e7e8R"), makeMove(SQ_E7, SQ_E8, Promotion, ROOK));
    // A missing letter does not default to a queen, and a king is no promotion piece.
    EXPECT_EQ(parseMove(position, "e7e8"), NO_MOVE);
    EXPECT_EQ(parseMove(position, "e7e8k"), NO_MOVE);
}
