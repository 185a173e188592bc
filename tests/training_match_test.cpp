#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/engine_setup.h"
#include "common/game_board.h"
#include "match/match_runner.h"
#include "match/uci_engine.h"
#include "search/thread.h"

using namespace Brenvik;
using namespace Brenvik::Match;
using namespace Brenvik::Tools;
namespace fs = std::filesystem;

namespace {

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The PGN without the " {1.234s}" comments that give each move's time, and
// how many there were.
std::string withoutMoveTimes(const std::string& pgn, size_t& count) {
    std::string out;
    count = 0;
    for (size_t i = 0; i < pgn.size(); ++i) {
        if (pgn.compare(i, 2, " {") == 0) {
            size_t j = i + 2, digits = 0;
            while (j < pgn.size() && std::isdigit(uint8_t(pgn[j]))) ++j, ++digits;
            size_t decimals = 0;
            if (digits && j < pgn.size() && pgn[j] == '.')
                for (++j; j < pgn.size() && std::isdigit(uint8_t(pgn[j])); ++j) ++decimals;
            if (decimals == 3 && pgn.compare(j, 2, "s}") == 0) {
                ++count;
                i = j + 1;
                continue;
            }
        }
        out += pgn[i];
    }
    return out;
}

}  // namespace

TEST(TrainingMatch, GamesEndByTheRulesOfChessAndOnlyThen) {
    initEngineForTools();
    const auto threadOwner = std::make_unique<Thread>(0);
    Thread& thread = *threadOwner;
    struct Case {
        const char* fen;
        std::vector<std::string> moves;
        GameEnd end;
    };
    const Case cases[] = {
        {START, {"f2f3", "e7e5", "g2g4", "d8h4"}, GameEnd::Checkmate},
        {START, {"f2f3", "e7e5", "g2g4"}, GameEnd::None},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", {}, GameEnd::Stalemate},
        // The third occurrence of the start position (with the same side to move).
        {START, {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"}, GameEnd::Repetition},
        {START, {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1"}, GameEnd::None},
        // A quiet move on the hundredth ply ends it; a mate on that ply wins.
        {"4k3/8/8/8/8/8/R7/4K3 w - - 99 80", {"a2a3"}, GameEnd::FiftyMoves},
        {"4k3/8/8/8/8/8/R7/4K3 w - - 98 80", {"a2a3"}, GameEnd::None},
        {"6k1/5ppp/8/8/8/8/8/R3K3 w - - 99 80", {"a1a8"}, GameEnd::Checkmate},
        {"8/8/4k3/8/8/3K4/8/8 w - - 0 1", {}, GameEnd::InsufficientMaterial},
        {"8/8/4k3/8/8/3KN3/8/8 w - - 0 1", {}, GameEnd::InsufficientMaterial},
        {"8/8/4k1b1/8/8/3K4/2B5/8 w - - 0 1", {}, GameEnd::InsufficientMaterial},  // both bishops on light squares
        {"8/8/4kb2/8/8/3K4/2B5/8 w - - 0 1", {}, GameEnd::None},                   // opposite colours can mate
        {"8/8/4k3/8/8/3KNN2/8/8 w - - 0 1", {}, GameEnd::None},
        {"8/8/4k3/8/8/3K4/7P/8 w - - 0 1", {}, GameEnd::None},
    };
    for (const Case& c : cases) {
        GameBoard board(&thread);
        ASSERT_TRUE(board.setStart(c.fen, false)) << c.fen;
        for (const std::string& m : c.moves) {
            const Move move = board.parseMove(m);
            ASSERT_NE(move, NO_MOVE) << m;
            ASSERT_TRUE(board.play(move));
        }
        EXPECT_EQ(board.end(), c.end) << c.fen << " after " << c.moves.size() << " moves: " << gameEndText(board.end());
    }
}

TEST(TrainingMatch, IllegalMovesAreRefusedAndLeaveTheGameAsItWas) {
    initEngineForTools();
    const auto threadOwner = std::make_unique<Thread>(0);
    Thread& thread = *threadOwner;
    GameBoard board(&thread);
    EXPECT_EQ(board.parseMove("e2e5"), NO_MOVE);
    EXPECT_EQ(board.parseMove("e7e5"), NO_MOVE);  // the other side's move
    EXPECT_EQ(board.parseMove("garbage"), NO_MOVE);
    EXPECT_FALSE(board.play(makeMove(SQ_E2, SQ_E5)));
    EXPECT_TRUE(board.moves().empty());
    EXPECT_EQ(board.position().toFen(), START);
    EXPECT_FALSE(board.setStart("not a fen", false));
    EXPECT_EQ(board.position().toFen(), START);
}

TEST(TrainingMatch, MovesAreWrittenInStandardAlgebraicNotation) {
    initEngineForTools();
    const auto threadOwner = std::make_unique<Thread>(0);
    Thread& thread = *threadOwner;
    struct Case {
        const char* fen;
        const char* move;
        const char* san;
    };
    const Case cases[] = {
        {START, "g1f3", "Nf3"},
        {START, "e2e4", "e4"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "O-O"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", "O-O-O"},
        {"4k3/8/8/8/8/8/8/R4RK1 w - - 0 1", "a1d1", "Rad1"},      // two rooks reach d1: name the file
        {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1a3", "R1a3"},      // same file: name the rank
        {"7k/2N5/8/8/8/2N1N3/8/4K3 w - - 0 1", "c3d5", "Nc3d5"},  // rivals on its file and rank
        {"4k3/8/8/8/8/2N1N3/8/4K3 w - - 0 1", "c3d5", "Ncd5"},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", "b8=Q+"},
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7a8n", "bxa8=N"},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", "e4d5", "exd5"},
        {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", "d8h4", "Qh4#"},
    };
    for (const Case& c : cases) {
        GameBoard board(&thread);
        ASSERT_TRUE(board.setStart(c.fen, false)) << c.fen;
        const Move m = board.parseMove(c.move);
        ASSERT_NE(m, NO_MOVE) << c.move;
        EXPECT_EQ(board.san(m), c.san) << c.fen;
    }
}

TEST(TrainingMatch, TimeControlsAndOpeningFilesParse) {
    TimeControl tc;
    ASSERT_TRUE(parseTimeControl("10+0.1", tc));
    EXPECT_EQ(tc.baseMs, 10000);
    EXPECT_EQ(tc.incrementMs, 100);
    ASSERT_TRUE(parseTimeControl("60", tc));
    EXPECT_EQ(tc.baseMs, 60000);
    EXPECT_EQ(tc.incrementMs, 0);
    EXPECT_EQ(tc.movesPerPeriod, 0);
    ASSERT_TRUE(parseTimeControl("40/4", tc));
    EXPECT_EQ(tc.movesPerPeriod, 40);
    EXPECT_EQ(tc.baseMs, 4000);
    EXPECT_EQ(tc.incrementMs, 0);
    ASSERT_TRUE(parseTimeControl("40/4+0.1", tc));
    EXPECT_EQ(tc.movesPerPeriod, 40);
    EXPECT_EQ(tc.incrementMs, 100);
    EXPECT_EQ(tc.describe(), "40/4+0.1");
    for (const char* bad : {"", "+1", "10+", "abc", "-5+1", "10+x", "0/4", "x/4", "40/", "/4", "40/4+", "40/-4"})
        EXPECT_FALSE(parseTimeControl(bad, tc)) << bad;

    const fs::path file = fs::temp_directory_path() / ("brenvik-openings-" + std::to_string(::getpid()) + ".epd");
    {
        std::ofstream out(file);
        out << "# comment\n\nrnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 c0 \"x\";\r\n"
            << "8/8/4k3/8/8/3K4/8/8 w - - 12 40\n"
            << "broken\n";
    }
    const auto openings = loadOpenings(file.string(), false);
    fs::remove(file);
    ASSERT_EQ(openings.size(), 2u);
    EXPECT_EQ(openings[0].fen, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    EXPECT_EQ(openings[1].fen, "8/8/4k3/8/8/3K4/8/8 w - - 12 40");
}

namespace {

// A stand-in engine as a small script, so the runner meets engines that
// misbehave in known ways.
class FakeEngines {
public:
    FakeEngines() {
        dir = fs::temp_directory_path() / ("brenvik-fake-engines-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    ~FakeEngines() { fs::remove_all(dir); }

    // onGo is Python run when "go" arrives, with `moves` the list of moves so far.
    std::string make(const std::string& name, const std::string& onGo) {
        const fs::path p = dir / name;
        std::ofstream out(p);
        out << "#!/usr/bin/env python3\n"
               "import sys, time\n"
               "moves = []\n"
               "for line in sys.stdin:\n"
               "    w = line.split()\n"
               "    if not w: continue\n"
               "    if w[0] == 'uci': print('id name "
            << name
            << "'); print('uciok', flush=True)\n"
               "    elif w[0] == 'isready': print('readyok', flush=True)\n"
               "    elif w[0] == 'position': moves = w[w.index('moves') + 1:] if 'moves' in w else []\n"
               "    elif w[0] == 'go':\n"
            << onGo
            << "\n"
               "        sys.stdout.flush()\n"
               "    elif w[0] == 'quit': break\n";
        out.close();
        ::chmod(p.c_str(), 0755);
        return p.string();
    }
    fs::path dir;
};

}  // namespace

TEST(TrainingMatch, CrashesIllegalMovesAndTimeLossesLoseTheGameAndAreCounted) {
    initEngineForTools();
    FakeEngines fakes;
    // Plays 1. e4 as White and never needs a second move: its opponent fails first.
    const std::string steady = fakes.make("steady", "        print('bestmove e2e4')");
    struct Case {
        const char* name;
        const char* onGo;
        Fault fault;
    };
    const Case cases[] = {
        {"crasher", "        sys.exit(3)", Fault::Crash},
        {"illegal", "        print('bestmove e2e5')", Fault::IllegalMove},
        {"sleeper", "        time.sleep(2); print('bestmove e7e5' if moves else 'bestmove e2e4')", Fault::TimeLoss},
    };
    for (const Case& c : cases) {
        MatchSettings s;
        s.engines[0] = {"steady", steady, {}, {}};
        s.engines[1] = {c.name, fakes.make(c.name, c.onGo), {}, {{"Hash", "16"}}};
        ASSERT_TRUE(parseTimeControl("0.3+0", s.timeControl));
        s.timeMarginMs = 50;
        s.openings = {{START, false}};
        s.games = 2;  // the faulty engine as Black, then as White
        s.concurrency = 2;
        s.quiet = true;
        const MatchSummary m = runMatch(s);
        EXPECT_EQ(m.tally.wins, 2u) << c.name;
        EXPECT_EQ(m.tally.losses + m.tally.draws, 0u) << c.name;
        EXPECT_EQ(m.faults[1][size_t(c.fault)], 2u) << c.name;
        EXPECT_EQ(m.whiteWins, 1u) << c.name;
        EXPECT_EQ(m.blackWins, 1u) << c.name;
        // Both games on the one opening won: one pair at full points.
        EXPECT_EQ(m.pairs.pairs(), 1u) << c.name;
        EXPECT_EQ(m.pairs.counts[4], 1u) << c.name;
    }
}

TEST(TrainingMatch, PgnRecordsTheOpeningMovesAndResultOfEveryGame) {
    initEngineForTools();
    FakeEngines fakes;
    // Both sides follow the fool's mate: White 1. f3 2. g4, Black 1... e5 2... Qh4#.
    const std::string script =
        "        line = ['f2f3', 'e7e5', 'g2g4', 'd8h4']\n"
        "        print('bestmove ' + line[len(moves)])";
    MatchSettings s;
    s.engines[0] = {"first", fakes.make("first", script), {}, {}};
    s.engines[1] = {"second", fakes.make("second", script), {}, {}};
    s.timeControl.nodes = 1000;
    s.openings = {{START, false}};
    s.games = 2;
    s.quiet = true;
    s.pgnPath = (fakes.dir / "games.pgn").string();
    const MatchSummary m = runMatch(s);
    EXPECT_EQ(m.blackWins, 2u);
    EXPECT_EQ(m.tally.wins, 1u);
    EXPECT_EQ(m.tally.losses, 1u);
    std::ifstream in(s.pgnPath);
    const std::string timed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each move carries the time it took; without them the moves read as plain PGN.
    size_t timedMoves = 0;
    const std::string pgn = withoutMoveTimes(timed, timedMoves);
    EXPECT_EQ(timedMoves, 8u) << timed;
    size_t games = 0;
    for (size_t at = pgn.find("1. f3 e5 2. g4 Qh4# {checkmate} 0-1"); at != std::string::npos;
         at = pgn.find("1. f3 e5 2. g4 Qh4# {checkmate} 0-1", at + 1))
        ++games;
    EXPECT_EQ(games, 2u) << pgn;
    EXPECT_NE(pgn.find("[White \"first\"]"), std::string::npos);
    EXPECT_NE(pgn.find("[White \"second\"]"), std::string::npos);
    EXPECT_NE(pgn.find(std::string("[FEN \"") + START + "\"]"), std::string::npos);
}

TEST(TrainingMatch, StrayOutputAndBadPonderMovesAreProtocolErrorsAndOverrunsAreMeasured) {
    initEngineForTools();
    FakeEngines fakes;
    const std::string steady = fakes.make("steady", "        print('bestmove e2e4')");
    struct Case {
        const char* name;
        const char* onGo;
        uint64_t protocolErrors;  // over its two games, in each of which it answers one "go"
    };
    const Case cases[] = {
        {"clean", "        print('info depth 1 score cp 0'); print('bestmove e7e5 ponder g1f3')", 0},
        {"chatty", "        print('hello'); print('bestmove e7e5')", 2},  // a stray line in each game
        // Ponder moves are judged only after a legal move: once, as Black.
        {"badponder", "        print('bestmove e7e5 ponder e7e5')", 1},
        {"trailing", "        print('bestmove e7e5 ponder')", 1},
    };
    for (const Case& c : cases) {
        MatchSettings s;
        s.engines[0] = {"steady", steady, {}, {}};
        s.engines[1] = {c.name, fakes.make(c.name, c.onGo), {}, {}};
        ASSERT_TRUE(parseTimeControl("0.3+0", s.timeControl));
        s.timeMarginMs = 50;
        s.openings = {{START, false}};
        s.games = 2;
        s.quiet = true;
        // As Black it answers 1. e4 once; as White its e7e5 is illegal at once.
        const MatchSummary m = runMatch(s);
        EXPECT_EQ(m.protocolErrors[0], 0u) << c.name;
        EXPECT_EQ(m.protocolErrors[1], c.protocolErrors) << c.name;
        EXPECT_EQ(m.faults[1][size_t(Fault::IllegalMove)], 1u) << c.name;
        // Every move it made had time left on its clock of 300 ms.
        ASSERT_GE(m.timedMoves[1], 2u) << c.name;
        EXPECT_LT(m.worstOverrunMs[1], 0) << c.name;
        EXPECT_GT(m.worstOverrunMs[1], -300 - 1) << c.name;
    }
}

// A fixed time per move is a clock of its own: a reply later than the time
// and the margin loses, even with no margin at all, and one in time does not.
TEST(TrainingMatch, AMovetimeReplyLaterThanItsTimeAndMarginLosesOnTime) {
    initEngineForTools();
    FakeEngines fakes;
    const std::string steady = fakes.make("steady", "        print('bestmove e2e4')");
    const struct {
        const char* name;
        const char* onGo;
        int marginMs;
        uint64_t timeLosses;
    } cases[] = {
        {"prompt", "        time.sleep(0.02); print('bestmove e7e5' if moves else 'bestmove e2e4')", 0, 0},
        {"late", "        time.sleep(0.25); print('bestmove e7e5' if moves else 'bestmove e2e4')", 0, 2},
        {"late-within-margin", "        time.sleep(0.25); print('bestmove e7e5' if moves else 'bestmove e2e4')", 400,
         0},
    };
    for (const auto& c : cases) {
        MatchSettings s;
        s.engines[0] = {"steady", steady, {}, {}};
        s.engines[1] = {c.name, fakes.make(c.name, c.onGo), {}, {}};
        s.timeControl.moveTimeMs = 150;
        s.timeMarginMs = c.marginMs;
        s.openings = {{START, false}};
        s.games = 2;
        s.maxPlies = 2;
        s.quiet = true;
        const MatchSummary m = runMatch(s);
        EXPECT_EQ(m.faults[1][size_t(Fault::TimeLoss)], c.timeLosses) << c.name;
        EXPECT_EQ(m.faults[0][size_t(Fault::TimeLoss)], 0u) << c.name;
        ASSERT_GE(m.timedMoves[1], 2u) << c.name;
        if (c.timeLosses == 0)
            EXPECT_LE(m.worstOverrunMs[1], c.marginMs) << c.name;
        else
            EXPECT_GE(m.worstOverrunMs[1], c.marginMs) << c.name;
    }
}

// With moves per period, every "go" says how many moves are left before the
// clock is refilled, and the clock gets the period's time again after them.
TEST(TrainingMatch, AMovesToGoControlCountsDownAndRefillsTheClockEachPeriod) {
    initEngineForTools();
    FakeEngines fakes;
    const std::string log = (fakes.dir / "go.log").string();
    // Knights out and back: a draw by repetition after eight plies.
    const std::string script = "        open('" + log +
                               "', 'a').write(' '.join(w) + '\\n')\n"
                               "        line = ['g1f3', 'g8f6', 'f3g1', 'f6g8'] * 3\n"
                               "        print('bestmove ' + line[len(moves)])";
    MatchSettings s;
    s.engines[0] = {"first", fakes.make("first", script), {}, {}};
    s.engines[1] = {"second", fakes.make("second", script), {}, {}};
    ASSERT_TRUE(parseTimeControl("2/0.5", s.timeControl));
    s.openings = {{START, false}};
    s.games = 1;
    s.quiet = true;
    const MatchSummary m = runMatch(s);
    EXPECT_EQ(m.draws, 1u);
    std::ifstream in(log);
    std::vector<int> movesToGo, whiteClock;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        auto value = [&](const std::string& key) {
            const auto at = std::find(w.begin(), w.end(), key);
            return at == w.end() || at + 1 == w.end() ? -1 : std::stoi(*(at + 1));
        };
        movesToGo.push_back(value("movestogo"));
        whiteClock.push_back(value("wtime"));
    }
    ASSERT_GE(movesToGo.size(), 7u);
    // White's and Black's moves alternate: each side counts 2, 1, 2, 1 ...
    for (size_t i = 0; i < movesToGo.size(); ++i) EXPECT_EQ(movesToGo[i], (i / 2) % 2 == 0 ? 2 : 1) << "go " << i;
    // White's third move comes after a refill: more than the half second it began with, less than two.
    EXPECT_GT(whiteClock[4], 500);
    EXPECT_LE(whiteClock[4], 1000);
    EXPECT_LE(whiteClock[2], 500);
    // Instant replies leave almost all of the clock.
    ASSERT_GT(m.clockMoves[0], 0u);
    EXPECT_LT(m.largestClockShare[0], 0.5);
    EXPECT_GE(m.clockShareSum[0], 0);
}

TEST(TrainingMatch, TheSummaryKeepsTheSprtDecisionThatStoppedTheMatch) {
    MatchSettings s;
    s.engines[0].name = "new";
    s.engines[1].name = "old";
    s.sprtEnabled = true;
    s.elo0 = 0;
    s.elo1 = 10;
    // The test decides for H0 after 1000 games; the games then in flight,
    // played out, carry the ratio back inside its bounds.
    MatchSummary m;
    m.stoppedBySprt = true;
    m.stoppedAfterGames = 1000;
    m.stoppingSprt = sprt(MatchTally{190, 590, 220}, 0, 10, s.alpha, s.beta);
    m.tally = MatchTally{195, 591, 220};
    m.sprt = sprt(m.tally, 0, 10, s.alpha, s.beta);
    ASSERT_EQ(m.stoppingSprt.decision, SprtDecision::AcceptH0);
    ASSERT_EQ(m.sprt.decision, SprtDecision::Continue);
    const std::string text = describeSummary(s, m);
    EXPECT_NE(text.find("H0 accepted after 1000 games (stopped early); on all 1006 games: LLR"), std::string::npos)
        << text;

    // A match that ran to its end reports the one ratio.
    m.stoppedBySprt = false;
    const std::string whole = describeSummary(s, m);
    EXPECT_NE(whole.find("SPRT elo0 0.0 elo1 10.0: LLR"), std::string::npos) << whole;
    EXPECT_EQ(whole.find("stopped early"), std::string::npos) << whole;
}

namespace {

size_t gamesIn(const std::string& pgnPath) {
    std::ifstream in(pgnPath);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t games = 0;
    for (size_t at = text.find("[Result "); at != std::string::npos; at = text.find("[Result ", at + 1)) ++games;
    return games;
}

}  // namespace

// Stopped from outside, the runner plays out the game in progress, starts no
// other, and still reports the games it played.
TEST(TrainingMatch, ASignalEndsTheMatchAfterTheGameInProgressWithItsSummary) {
    FakeEngines fakes;
    // The fool's mate at a tenth of a second a move.
    const std::string script =
        "        time.sleep(0.1)\n"
        "        line = ['f2f3', 'e7e5', 'g2g4', 'd8h4']\n"
        "        print('bestmove ' + line[len(moves)])";
    const std::string first = fakes.make("first", script), second = fakes.make("second", script);
    const std::string pgn = (fakes.dir / "games.pgn").string();
    for (int signal : {SIGINT, SIGTERM}) {
        fs::remove(pgn);
        UciEngine run;
        ASSERT_TRUE(run.start(std::string(BRENVIK_TOOLS_DIR) + "/match",
                              {"--engine", "name=first", "cmd=" + first, "--engine", "name=second", "cmd=" + second,
                               "--startpos", "--games", "40", "--nodes", "1000", "--pgn", pgn, "--quiet"}));
        const int64_t deadline = monotonicMs() + 60000;
        while (gamesIn(pgn) < 2 && monotonicMs() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GE(gamesIn(pgn), 2u) << "no games played in time";
        ASSERT_TRUE(run.sendSignal(signal));

        std::string text, line;
        while (run.readLine(line, 30000) == ReadStatus::Line) text += line + "\n";
        std::string how;
        const int64_t ended = monotonicMs() + 10000;
        while (!run.hasExited(&how) && monotonicMs() < ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(how, "exit status 0") << signal;
        const size_t played = gamesIn(pgn);
        EXPECT_LT(played, 40u) << signal;
        EXPECT_NE(text.find("first vs second (nodes=1000): " + std::to_string(played) + " games, +"), std::string::npos)
            << text;
        EXPECT_NE(text.find("Interrupted after " + std::to_string(played) + " of 40 games"), std::string::npos) << text;
    }
}
