// The cluster engine driven over pipes through mpirun, as a GUI drives it:
// one engine to the GUI whatever the number of ranks, every "go" answered by
// exactly one legal "bestmove", and a rank that dies ends the whole job.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board_support.h"
#include "engine_process.h"
#include "uci_dialogue.h"

using namespace BrenvikTest;
using Brenvik::Testing::Game;
using std::chrono::milliseconds;

namespace {

// The number after word in an info line, or nullopt.
std::optional<uint64_t> field(const std::string& line, const std::string& word) {
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        if (w == word && in >> w) return std::strtoull(w.c_str(), nullptr, 10);
    return std::nullopt;
}

// The words of the principal variation of an info line.
std::vector<std::string> pvOf(const std::string& line) {
    const size_t at = line.find(" pv ");
    std::vector<std::string> moves;
    if (at == std::string::npos) return moves;
    std::istringstream in(line.substr(at + 4));
    for (std::string m; in >> m;) moves.push_back(m);
    return moves;
}

struct Search {
    std::vector<std::string> lines;  // up to and including "bestmove"
    std::string best;                // empty when no bestmove arrived
    std::string ponder;

    const std::string* lastInfo() const {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (isSearchInfo(*it)) return &*it;
        return nullptr;
    }
};

// The engine as an MPI job, ready for commands.
class Cluster {
public:
    explicit Cluster(int ranks, const std::vector<std::string>& arguments = {})
        : job(mpiJob(BRENVIK_MPIRUN, ranks, BRENVIK_BINARY, arguments)), engine(job.arguments, "", job.program) {}

    // The banner, then "uci" and "isready" answered.
    void start() {
        const auto banner = engine.readLine(milliseconds(60000));
        ASSERT_TRUE(banner) << engine.errorText();
        ASSERT_TRUE(startsWith(*banner, "Brenvik ")) << *banner;
        engine.send("uci");
        ASSERT_TRUE(engine.waitFor("uciok")) << engine.errorText();
        ready();
    }

    void ready() {
        engine.send("isready");
        ASSERT_TRUE(engine.waitFor("readyok")) << engine.errorText();
    }

    Search readSearch(milliseconds timeout = DEFAULT_TIMEOUT) {
        Search s;
        s.lines = engine.readUntil("bestmove", timeout);
        if (!s.lines.empty()) {
            std::istringstream last(s.lines.back());
            std::string word;
            last >> word >> s.best >> word >> s.ponder;
        }
        return s;
    }

    void expectSearchOver(const std::string& what) { BrenvikTest::expectSearchOver(engine, what); }

    MpiJob job;
    EngineProcess engine;
};

void expectLegal(const Search& s, const std::string& fen, const std::string& moves, const std::string& what,
                 bool chess960 = false) {
    ASSERT_FALSE(s.best.empty()) << what << ": no bestmove";
    Game game(fen, chess960);
    ASSERT_TRUE(game.play(moves)) << what;
    EXPECT_NE(game.legal(s.best), Brenvik::NO_MOVE) << what << ": bestmove " << s.best << " is not legal";
    if (!s.ponder.empty()) {
        ASSERT_TRUE(game.play(s.best));
        EXPECT_NE(game.legal(s.ponder), Brenvik::NO_MOVE) << what << ": ponder move " << s.ponder << " is not legal";
    }
}

const std::string MIDDLEGAME = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10";

class ClusterDialogue : public ::testing::TestWithParam<int> {};

// Every kind of limit ends the search by itself with one legal move, and
// what the limit promises shows in the last line.
TEST_P(ClusterDialogue, EveryLimitEndsWithOneLegalBestmove) {
    struct Case {
        const char* name;
        std::string go;
    };
    const std::vector<Case> cases = {
        {"depth", "go depth 9"},
        {"nodes", "go nodes 300000"},
        {"movetime", "go movetime 400"},
        {"clock", "go wtime 3000 btime 3000 winc 50 binc 50"},
        {"clock with moves to go", "go wtime 2000 btime 2000 movestogo 10"},
    };
    Cluster c(GetParam());
    ASSERT_NO_FATAL_FAILURE(c.start());
    for (const Case& k : cases) {
        c.engine.send("position fen " + MIDDLEGAME);
        c.engine.send(k.go);
        const Search s = c.readSearch();
        expectLegal(s, MIDDLEGAME, "", k.name);
        const std::string* info = s.lastInfo();
        ASSERT_NE(info, nullptr) << k.name;
        if (std::string(k.name) == "depth") {
            EXPECT_EQ(field(*info, "depth"), 9u) << *info;
        }
        if (std::string(k.name) == "nodes") {
            EXPECT_GE(field(*info, "nodes").value_or(0), 300000u) << *info;
        }
        ASSERT_NO_FATAL_FAILURE(c.expectSearchOver(k.name));
    }
}

// A node limit is the cluster's: the first rank stops once all ranks
// together have searched it, and the last line shows their sum. Counting
// the first rank's nodes alone would stop at about ranks times the limit,
// and showing them alone would show about a rank's share of it.
TEST_P(ClusterDialogue, NodeLimitCountsTheNodesOfEveryRank) {
    const int ranks = GetParam();
    constexpr uint64_t LIMIT = 600000;
    Cluster c(ranks);
    ASSERT_NO_FATAL_FAILURE(c.start());
    c.engine.send("position fen " + MIDDLEGAME);
    c.engine.send("go nodes " + std::to_string(LIMIT));
    const Search s = c.readSearch();
    expectLegal(s, MIDDLEGAME, "", "nodes");
    ASSERT_NE(s.lastInfo(), nullptr);
    const uint64_t nodes = field(*s.lastInfo(), "nodes").value_or(0);
    EXPECT_GE(nodes, LIMIT) << *s.lastInfo();
    EXPECT_LT(nodes, LIMIT * uint64_t(ranks + 1) / 2) << *s.lastInfo();
}

// A mate in two is found and reported whatever rank finds it first.
TEST_P(ClusterDialogue, MateLimitFindsTheMate) {
    const std::string fen = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";  // Rd8 mates
    Cluster c(GetParam());
    ASSERT_NO_FATAL_FAILURE(c.start());
    c.engine.send("position fen " + fen);
    c.engine.send("go mate 2");
    const Search s = c.readSearch();
    expectLegal(s, fen, "", "mate");
    EXPECT_EQ(s.best, "d1d8");
    ASSERT_NE(s.lastInfo(), nullptr);
    EXPECT_NE(s.lastInfo()->find("score mate 1"), std::string::npos) << *s.lastInfo();
}

TEST_P(ClusterDialogue, InfiniteSearchAnswersOnlyAfterStop) {
    Cluster c(GetParam());
    ASSERT_NO_FATAL_FAILURE(c.start());
    c.engine.send("position startpos moves e2e4");
    c.engine.send("go infinite");
    ASSERT_TRUE(c.engine.waitFor("info depth 5")) << c.engine.errorText();
    for (const std::string& line : c.engine.drain(milliseconds(700)))
        ASSERT_FALSE(startsWith(line, "bestmove")) << "an infinite search answered by itself";
    c.engine.send("stop");
    const Search s = c.readSearch();
    expectLegal(s, Brenvik::Testing::START_FEN, "e2e4", "infinite then stop");
    ASSERT_NO_FATAL_FAILURE(c.expectSearchOver("infinite then stop"));
}

TEST_P(ClusterDialogue, PonderEndsOnPonderhitOrStop) {
    for (const std::string ending : {"ponderhit", "stop"}) {
        Cluster c(GetParam());
        ASSERT_NO_FATAL_FAILURE(c.start());
        c.engine.send("setoption name Ponder value true");
        c.engine.send("position startpos moves d2d4 g8f6");
        c.engine.send("go ponder wtime 4000 btime 4000 winc 100 binc 100");
        ASSERT_TRUE(c.engine.waitFor("info depth 3")) << ending;
        for (const std::string& line : c.engine.drain(milliseconds(500)))
            ASSERT_FALSE(startsWith(line, "bestmove")) << ending << ": a pondering search answered by itself";
        c.engine.send(ending);
        const Search s = c.readSearch();
        expectLegal(s, Brenvik::Testing::START_FEN, "d2d4 g8f6", ending);
        ASSERT_NO_FATAL_FAILURE(c.expectSearchOver(ending));
    }
}

// The first rank shows MultiPV lines as one process does: three distinct
// first moves at the last depth, the first of them the bestmove.
TEST_P(ClusterDialogue, MultiPvShowsThreeLines) {
    Cluster c(GetParam());
    ASSERT_NO_FATAL_FAILURE(c.start());
    c.engine.send("setoption name MultiPV value 3");
    c.engine.send("position fen " + MIDDLEGAME);
    c.engine.send("go depth 8");
    const Search s = c.readSearch();
    expectLegal(s, MIDDLEGAME, "", "multipv");
    std::vector<std::string> firstMoves(3);
    for (const std::string& line : s.lines) {
        if (!isSearchInfo(line) || field(line, "depth") != 8u) continue;
        const auto index = field(line, "multipv");
        ASSERT_TRUE(index && *index >= 1 && *index <= 3) << line;
        const std::vector<std::string> pv = pvOf(line);
        ASSERT_FALSE(pv.empty()) << line;
        firstMoves[*index - 1] = pv[0];
    }
    for (const std::string& m : firstMoves) EXPECT_FALSE(m.empty()) << "a line of the three is missing";
    EXPECT_NE(firstMoves[0], firstMoves[1]);
    EXPECT_NE(firstMoves[1], firstMoves[2]);
    EXPECT_NE(firstMoves[0], firstMoves[2]);
    EXPECT_EQ(s.best, firstMoves[0]);
}

// Searches that end each other ("go" during a "go", options that end a
// search) still get one answer each, and every rank keeps up.
TEST_P(ClusterDialogue, SearchesEndedByLaterCommandsAnswerOnce) {
    Cluster c(GetParam());
    ASSERT_NO_FATAL_FAILURE(c.start());
    const std::vector<std::string> commands = {
        "position startpos",
        "go infinite",
        "go depth 30",                  // ends the infinite one at once
        "setoption name Hash value 8",  // ends the deep one
        "position startpos moves e2e4 e7e5",
        "go movetime 300",
        "ucinewgame",
        "position startpos moves g1f3",
        "go infinite",
        "stop",
        "go nodes 50000",
    };
    for (const std::string& line : commands) c.engine.send(line);
    const std::vector<std::string> answers = {
        "", "", "e2e4 e7e5", "g1f3", "g1f3",
    };
    for (size_t i = 0; i < answers.size(); ++i) {
        const Search s = c.readSearch();
        expectLegal(s, Brenvik::Testing::START_FEN, answers[i], "search " + std::to_string(i + 1));
    }
    ASSERT_NO_FATAL_FAILURE(c.expectSearchOver("the last search"));
}

TEST_P(ClusterDialogue, QuitDuringSearchAnswersAndEndsTheJob) {
    Cluster c(GetParam());
    ASSERT_NO_FATAL_FAILURE(c.start());
    c.engine.send("position startpos");
    c.engine.send("go infinite");
    ASSERT_TRUE(c.engine.waitFor("info depth 4"));
    c.engine.send("quit");
    const std::optional<int> status = c.engine.waitForExit(milliseconds(30000));
    ASSERT_TRUE(status) << "the job did not end after quit";
    EXPECT_EQ(*status, 0) << c.engine.errorText();
    const auto bestmoves = std::count_if(c.engine.lines().begin(), c.engine.lines().end(),
                                         [](const std::string& l) { return startsWith(l, "bestmove"); });
    EXPECT_EQ(bestmoves, 1);
}

TEST_P(ClusterDialogue, EndOfInputEndsTheJob) {
    Cluster c(GetParam());
    ASSERT_NO_FATAL_FAILURE(c.start());
    c.engine.send("go infinite");
    ASSERT_TRUE(c.engine.waitFor("info depth 3"));
    c.engine.closeInput();
    const std::optional<int> status = c.engine.waitForExit(milliseconds(30000));
    ASSERT_TRUE(status) << "the job did not end at the end of its input";
    EXPECT_EQ(*status, 0) << c.engine.errorText();
}

// The moves of the game are read, and the answer written, in Chess960's
// notation on every rank (castling as the king taking its own rook).
TEST_P(ClusterDialogue, Chess960GameIsSearchedInItsNotation) {
    const std::string fen = "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1";
    const std::string moves = "g2g3 d7d5 d2d4 c8h3 c1g5 e8d6 g5e7 f7f6";
    Cluster c(GetParam());
    ASSERT_NO_FATAL_FAILURE(c.start());
    c.engine.send("setoption name UCI_Chess960 value true");
    c.engine.send("position fen " + fen + " moves " + moves);
    c.engine.send("go depth 9");
    const Search s = c.readSearch();
    expectLegal(s, fen, moves, "chess960", true);
}

TEST_P(ClusterDialogue, TablebaseHitsAreCountedOverRanks) {
    const std::string tables = BRENVIK_SYZYGY_DIR;
    if (!std::ifstream(tables + "/KQvK.rtbw")) {
        if (std::getenv("CI")) FAIL() << "no tablebases in " << tables;
        GTEST_SKIP() << "no tablebases in " << tables;
    }
    const std::string fen = "8/8/8/4k3/8/8/2Q5/4K3 w - - 0 1";
    Cluster c(GetParam());
    ASSERT_NO_FATAL_FAILURE(c.start());
    c.engine.send("setoption name SyzygyPath value " + tables);
    c.engine.send("setoption name SyzygyProbeLimit value 3");
    c.ready();
    c.engine.send("position fen " + fen);
    c.engine.send("go depth 10");
    const Search s = c.readSearch();
    expectLegal(s, fen, "", "tablebases");
    ASSERT_NE(s.lastInfo(), nullptr);
    EXPECT_GT(field(*s.lastInfo(), "tbhits").value_or(0), 0u) << *s.lastInfo();
}

INSTANTIATE_TEST_SUITE_P(Ranks, ClusterDialogue, ::testing::Values(2, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Ranks"; });

// The processes that mpirun started (its children) and the rank of each.
std::vector<std::pair<pid_t, int>> ranksOf(pid_t launcher) {
    std::vector<std::pair<pid_t, int>> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string statLine;
        std::getline(stat, statLine);
        const size_t close = statLine.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(statLine.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent != launcher) continue;
        std::ifstream environ("/proc/" + std::string(entry->d_name) + "/environ");
        std::string variables((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        const std::string key = std::string("OMPI_COMM_WORLD_RANK=");
        const size_t at = variables.find(key);
        if (at != std::string::npos) found.emplace_back(pid, std::atoi(variables.c_str() + at + key.size()));
    }
    ::closedir(proc);
    return found;
}

// A rank that dies in a search ends the job with an error status; nothing
// waits for it for ever.
TEST(ClusterFailure, DeadRankEndsTheJob) {
    for (const int victim : {1, 0}) {
        Cluster c(3);
        ASSERT_NO_FATAL_FAILURE(c.start());
        c.engine.send("go infinite");
        ASSERT_TRUE(c.engine.waitFor("info depth 3"));
        pid_t target = -1;
        for (const auto& [pid, rank] : ranksOf(c.engine.processId()))
            if (rank == victim) target = pid;
        ASSERT_GT(target, 0) << "rank " << victim << " not found among mpirun's children";
        ::kill(target, SIGKILL);
        const std::optional<int> status = c.engine.waitForExit(milliseconds(30000));
        ASSERT_TRUE(status) << "rank " << victim << " died and the job hung";
        EXPECT_NE(*status, 0) << "rank " << victim << " died and the job reported success";
        EXPECT_TRUE(ranksOf(c.engine.processId()).empty());
    }
}

// One rank is the single-process engine: the same benchmark count as the
// default build, through mpirun and without it. With more ranks the
// benchmark stays on the first rank and counts the same.
TEST(ClusterBench, OneRankCountsAsTheDefaultBuild) {
    const std::string defaultBinary = BRENVIK_DEFAULT_BINARY;
    if (::access(defaultBinary.c_str(), X_OK) != 0) {
        if (std::getenv("CI")) FAIL() << "no default build at " << defaultBinary;
        GTEST_SKIP() << "no default build at " << defaultBinary;
    }
    auto benchCount = [](EngineProcess& engine) -> std::string {
        engine.closeInput();
        const std::optional<int> status = engine.waitForExit(milliseconds(300000));
        if (!status || *status != 0) return "failed";
        const std::string& errors = engine.errorText();
        const size_t at = errors.rfind("Nodes searched  : ");
        return at == std::string::npos ? "none" : errors.substr(at + 18, errors.find('\n', at) - at - 18);
    };
    EngineProcess reference({"bench"}, "", defaultBinary);
    const std::string expected = benchCount(reference);
    ASSERT_NE(expected, "failed");
    ASSERT_NE(expected, "none");

    EngineProcess alone({"bench"}, "", BRENVIK_BINARY);
    EXPECT_EQ(benchCount(alone), expected) << "the cluster build started without mpirun";
    for (const int ranks : {1, 2}) {
        const MpiJob job = mpiJob(BRENVIK_MPIRUN, ranks, BRENVIK_BINARY, {"bench"});
        EngineProcess engine(job.arguments, "", job.program);
        EXPECT_EQ(benchCount(engine), expected) << ranks << " rank(s)";
    }
}

}  // namespace
