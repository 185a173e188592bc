// "go perft" and "d" as a developer reads them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine_process.h"

using namespace BrenvikTest;

namespace {

// Accepts exactly a from-square and a to-square, so "e2e4" passes and "e7e8q", with its fifth
// character, does not. Only the form is checked, not whether the move is legal.
bool isMoveText(const std::string& t) {
    return t.size() == 4 && t[0] >= 'a' && t[0] <= 'h' && t[1] >= '1' && t[1] <= '8' && t[2] >= 'a' && t[2] <= 'h' &&
           t[3] >= '1' && t[3] <= '8';
}

// The empty string needs its own test, because a search for a character outside the set finds
// nothing there and would let it pass.
bool isUpperHex(const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

}  // namespace

TEST(UciPerft, ListsEveryRootMoveWithItsCountThenTheTotal) {
    // Depth-3 counts of each first move from the start position.
    const std::map<std::string, int> divide = {
        {"a2a3", 380}, {"b2b3", 420}, {"c2c3", 420}, {"d2d3", 539}, {"e2e3", 599}, {"f2f3", 380}, {"g2g3", 420},
        {"h2h3", 380}, {"a2a4", 420}, {"b2b4", 421}, {"c2c4", 441}, {"d2d4", 560}, {"e2e4", 600}, {"f2f4", 401},
        {"g2g4", 421}, {"h2h4", 420}, {"b1a3", 400}, {"b1c3", 440}, {"g1f3", 440}, {"g1h3", 400}};
    EngineProcess engine;
    // The banner is read away here, so that lines[0] below is the first root move.
    ASSERT_TRUE(engine.readLine());
    engine.send("go perft 3");
    // The count runs on the search thread; "isready" is answered at once, so
    // ask only after the total has arrived.
    std::vector<std::string> lines = engine.readUntil("Nodes searched: ");
    engine.send("isready");
    for (const std::string& line : engine.readUntil("readyok")) lines.push_back(line);
    // Twenty root moves, then an empty line, the total, another empty line and "readyok": 24
    // lines. The fixed indexes 20 to 23 below rely on this.
    ASSERT_EQ(lines.size(), divide.size() + 4);

    std::map<std::string, int> listed;
    // Each line is cut at fixed offsets: "e2e4: 600" gives the move from characters 0 to 3, the
    // separator from 4 and 5, and the count from 6 on. The length check comes first so that the
    // count is never empty.
    for (size_t i = 0; i < divide.size(); ++i) {
        // "e2e4: 600"
        ASSERT_GT(lines[i].size(), 6u) << lines[i];
        std::string move = lines[i].substr(0, 4), count = lines[i].substr(6);
        ASSERT_TRUE(isMoveText(move) && lines[i].substr(4, 2) == ": ") << lines[i];
        // Checked before std::stoi, which would throw on text without a leading number and
        // silently ignore trailing letters.
        ASSERT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << lines[i];
        listed[move] = std::stoi(count);
    }
    // Comparing maps leaves the order of the listing free. A move listed twice still fails: twenty
    // lines would then fill fewer than twenty keys.
    EXPECT_EQ(listed, divide);
    EXPECT_EQ(lines[20], "");
    // 8902 is also the sum of the twenty counts in the table above.
    EXPECT_EQ(lines[21], "Nodes searched: 8902");
    EXPECT_EQ(lines[22], "");
    EXPECT_EQ(lines[23], "readyok");
}

// The position and the count are sent as separate commands, so a right total shows that "go perft"
// starts from what the last "position" set up. One engine serves all cases, which also shows that
// nothing is left over from the case before.
TEST(UciPerft, CountsTheLoopsCurrentPosition) {
    struct Case {
        const char* position;
        int depth;
        const char* total;
    };
    const Case cases[] = {
        {"position startpos", 1, "20"},
        {"position startpos", 4, "197281"},
        {"position startpos moves e2e4 e7e5", 1, "29"},
        // Checkmated: no root moves, total 0.
        {"position startpos moves f2f3 e7e5 g2g4 d8h4", 2, "0"},
        // Two kings and a rook: castling both ways is among the 26 moves.
        {"position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 1, "26"},
    };
    EngineProcess engine;
    for (const Case& c : cases) {
        engine.send(c.position);
        engine.send("go perft " + std::to_string(c.depth));
        // The whole line is compared, so a total of "20" is not satisfied by "200". Waiting for it
        // also keeps the next "position" from being sent while a count is still running.
        EXPECT_EQ(engine.waitFor("Nodes searched: "), std::string("Nodes searched: ") + c.total) << c.position;
    }
}

namespace {

// Returns what the engine prints for "d" on the given position. "isready" marks the end, since the
// number of lines can vary. The caller must have read the banner already, or it would become the
// first line and shift every index.
std::vector<std::string> display(EngineProcess& engine, const std::string& position) {
    engine.send(position);
    engine.send("d");
    engine.send("isready");
    std::vector<std::string> lines = engine.readUntil("readyok");
    // Drops the closing "readyok". With no answer the list is empty, pop_back would be undefined,
    // and the caller's size check reports the failure instead.
    if (!lines.empty()) lines.pop_back();
    return lines;
}

const std::string BORDER = " +---+---+---+---+---+---+---+---+";

}  // namespace

namespace {

// The diagram lines for a FEN's placement field, drawn here from the FEN alone.
std::vector<std::string> diagramOf(const std::string& placement) {
    std::vector<std::string> lines = {"", BORDER};
    std::string row;
    int rank = 8;
    // The added "/" closes the last rank like the other seven, so all eight are written by the
    // same branch. A digit becomes that many blank cells: "4p3" gives four blanks, a pawn and
    // three blanks.
    for (char c : placement + "/") {
        if (c == '/') {
            // The label is printed before it is lowered, so the ranks run from 8 down to 1, the
            // order in which a FEN lists them.
            lines.push_back(row + " | " + std::to_string(rank--));
            lines.push_back(BORDER);
            row.clear();
        } else if (c >= '1' && c <= '8')
            for (int i = 0; i < c - '0'; ++i) row += " |  ";
        else
            row += std::string(" | ") + c;
    }
    lines.push_back("   a   b   c   d   e   f   g   h");
    lines.push_back("");
    return lines;
}

}  // namespace

TEST(UciDisplay, StartPositionDiagramFenKeyAndNoCheckers) {
    EngineProcess engine;
    ASSERT_TRUE(engine.readLine());
    std::vector<std::string> lines = display(engine, "position startpos");
    // 21 entries: twenty diagram lines and the FEN. The key therefore stands at index 21 and the
    // checkers at 22.
    const std::vector<std::string> board = {
        "",
        BORDER,
        " | r | n | b | q | k | b | n | r | 8",
        BORDER,
        " | p | p | p | p | p | p | p | p | 7",
        BORDER,
        " |   |   |   |   |   |   |   |   | 6",
        BORDER,
        " |   |   |   |   |   |   |   |   | 5",
        BORDER,
        " |   |   |   |   |   |   |   |   | 4",
        BORDER,
        " |   |   |   |   |   |   |   |   | 3",
        BORDER,
        " | P | P | P | P | P | P | P | P | 2",
        BORDER,
        " | R | N | B | Q | K | B | N | R | 1",
        BORDER,
        "   a   b   c   d   e   f   g   h",
        "",
        "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    };
    // The drawing helper agrees with the diagram written out by hand.
    std::vector<std::string> drawn = diagramOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR");
    // The last entry, the FEN line, is left out because diagramOf draws only the board.
    EXPECT_EQ(drawn, std::vector<std::string>(board.begin(), board.end() - 1));
    // Castling rights are held, so no tablebase lines follow.
    ASSERT_EQ(lines.size(), board.size() + 2);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + std::ptrdiff_t(board.size())), board);
    const std::string& key = lines[board.size()];
    // 21 characters are the five of "Key: " and sixteen hex digits, so a 64-bit key must be padded
    // with leading zeros.
    EXPECT_TRUE(key.size() == 21 && key.rfind("Key: ", 0) == 0 && isUpperHex(key.substr(5))) << key;
    EXPECT_EQ(lines[board.size() + 1], "Checkers: ");

    // The same position reached by knight moves there and back has the same key;
    // one knight move away it differs.
    std::vector<std::string> again = display(engine, "position startpos moves g1f3 g8f6 f3g1 f6g8");
    ASSERT_EQ(again.size(), lines.size());
    // Only the key lines are compared. The FENs differ, because four knight moves advance both
    // move counters, and those must not enter the key.
    EXPECT_EQ(again[board.size()], lines[board.size()]);
    std::vector<std::string> moved = display(engine, "position startpos moves g1f3");
    ASSERT_EQ(moved.size(), lines.size());
    EXPECT_NE(moved[board.size()], lines[board.size()]);
}

TEST(UciDisplay, PositionInCheckIsDrawnSquareBySquareWithItsChecker) {
    EngineProcess engine;
    ASSERT_TRUE(engine.readLine());
    // Fool's mate: the queen on h4 gives check (and mate).
    std::vector<std::string> lines = display(engine, "position startpos moves f2f3 e7e5 g2g4 d8h4");
    std::vector<std::string> expected = diagramOf("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR");
    // The counters end in "1 3": the queen move is neither a capture nor a pawn move, and Black
    // has completed the second move.
    expected.push_back("Fen: rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    ASSERT_EQ(lines.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + std::ptrdiff_t(expected.size())), expected);
    EXPECT_EQ(lines[expected.size()].rfind("Key: ", 0), 0u);
    // Each square is followed by a space, so the line ends in one.
    EXPECT_EQ(lines.back(), "Checkers: h4 ");
}

TEST(UciDisplay, CheckersAreListedLowestSquareFirst) {
    struct Case {
        const char* position;
        const char* checkers;
    };
    // The third case decides the order: the rook on a1 and the knight on f3 both check the king on
    // e1, and a1 is the lower square. In the last one the knight on f4 does not reach e1, so the
    // list is empty.
    const Case cases[] = {
        {"position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1 moves h1h8", "Checkers: h8 "},
        {"position startpos moves f2f3 e7e5 g2g4 d8h4", "Checkers: h4 "},
        {"position fen 4k3/8/8/8/8/5n2/8/r3K3 w - - 0 1", "Checkers: a1 f3 "},
        {"position fen 4k3/8/8/8/5n2/8/8/4K3 w - - 0 1", "Checkers: "},
    };
    EngineProcess engine;
    ASSERT_TRUE(engine.readLine());
    for (const Case& c : cases) {
        std::vector<std::string> lines = display(engine, c.position);
        // A minimum rather than an exact count, because positions without castling rights may be
        // followed by tablebase lines. Index 22 holds the checkers in either case.
        ASSERT_GE(lines.size(), 23u) << c.position;
        EXPECT_EQ(lines[22], c.checkers) << c.position;
    }
}
