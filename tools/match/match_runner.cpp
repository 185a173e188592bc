/*
 * Runs a match on several worker threads, each owning two engine processes that it keeps from game
 * to game. Workers draw game numbers from an atomic counter, referee each game in playGame on a
 * board of their own, and then merge the outcome into the shared summary under one lock. Rules,
 * clocks and legality are judged here, while the engines receive only UCI text. A stop, whether
 * from the sequential test or an interrupt, is looked at between games, so a started game runs to
 * its end. The final report is formatted from the summary after the workers have been joined.
 */
#include "match/match_runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/game_board.h"
#include "common/rng.h"
#include "match/uci_engine.h"
#include "search/thread.h"

namespace Brenvik::Match {

namespace {

// Applies both to the start-up handshake and to the readiness check before each game.
constexpr int HANDSHAKE_TIMEOUT_MS = 10000;
// A fixed-node or fixed-time search that has not answered after this long is hung.
constexpr int64_t UNTIMED_MOVE_TIMEOUT_MS = 60000;

// What an engine may print while it searches, besides its bestmove.
bool isSearchOutput(const std::string& line) {
    // The character after "info" is tested too, so "info depth 5" and a bare "info" pass but
    // "information" does not.
    return line.rfind("info", 0) == 0 && (line.size() == 4 || line[4] == ' ');
}

const char* resultText(Tools::GameResult r) {
    return r == Tools::GameResult::WhiteWins ? "1-0" : r == Tools::GameResult::BlackWins ? "0-1" : "1/2-1/2";
}

// One engine's place in a worker: its configuration and its process, which outlives a game and is
// replaced when it has gone.
struct Seat {
    const EngineConfig* config = nullptr;
    UciEngine engine;

    // Reuses a live process; otherwise clears away what is left of the old one and starts again.
    // The handshake is tried only if the start succeeded.
    bool ready() {
        if (engine.running() && !engine.hasExited()) return true;
        engine.stop(100);
        return engine.start(config->program, config->arguments) &&
               engine.handshake(config->options, HANDSHAKE_TIMEOUT_MS);
    }
};

// Plays one game and returns its result, faults, timing figures and PGN text. Seats are indexed by
// engine, not by colour: whiteEngine is 0 or 1, and engineFor translates a colour into a seat.
// Faults end the game as a loss for the engine at fault.
GameOutcome playGame(const MatchSettings& s, std::array<Seat, 2>& seats, int whiteEngine, const Tools::Opening& opening,
                     int round, Thread* thread) {
    GameOutcome out;
    out.whiteEngine = whiteEngine;
    Tools::GameBoard board(thread);
    if (!board.setStart(opening.fen, opening.chess960)) {
        out.reason = "opening refused";
        return out;
    }
    // Kept because the board's side to move changes during play, and the PGN numbering below needs
    // to know who began.
    const Color firstMover = board.sideToMove();
    auto engineFor = [&](Color c) { return c == WHITE ? whiteEngine : 1 - whiteEngine; };
    // Only records the loss for colour c; the caller must still leave the loop or return.
    auto lose = [&](Color c, Fault f, const std::string& why) {
        out.result = c == WHITE ? Tools::GameResult::BlackWins : Tools::GameResult::WhiteWins;
        out.fault = f;
        out.faultyEngine = engineFor(c);
        out.reason = why;
    };

    std::array<std::string, 2> names{seats[0].config->name, seats[1].config->name};
    for (int e = 0; e < 2; ++e) {
        // The readiness check after ucinewgame lets the engine finish its preparations before any
        // clock runs.
        if (!seats[size_t(e)].ready() || !seats[size_t(e)].engine.send("ucinewgame") ||
            !seats[size_t(e)].engine.syncReady(HANDSHAKE_TIMEOUT_MS)) {
            lose(engineFor(WHITE) == e ? WHITE : BLACK, Fault::Crash, names[size_t(e)] + " did not start");
            // Stopping it makes the next ready() start a fresh process.
            seats[size_t(e)].engine.stop(100);
            return out;
        }
    }

    const TimeControl& tc = s.timeControl;
    int64_t clock[2] = {tc.baseMs, tc.baseMs};
    int movesMade[2] = {0, 0};
    // sans and moveMs run in parallel, but an illegal last move leaves moveMs one longer, so the
    // PGN loop goes by sans.
    std::vector<std::string> sans;
    std::vector<int64_t> moveMs;
    std::string moveText;
    bool finished = false;
    while (!finished) {
        // Tested before an engine is asked to move, so the side to move is the one that has been
        // mated.
        const Tools::GameEnd end = board.end();
        if (end != Tools::GameEnd::None) {
            out.reason = Tools::gameEndText(end);
            out.result = end == Tools::GameEnd::Checkmate ? (board.sideToMove() == WHITE ? Tools::GameResult::BlackWins
                                                                                         : Tools::GameResult::WhiteWins)
                                                          : Tools::GameResult::Draw;
            break;
        }
        // Comes after the test for a finished game, so a mate delivered on the last permitted ply
        // still counts as a win.
        if (int(board.moves().size()) >= s.maxPlies) {
            out.reason = "adjudicated draw (game too long)";
            out.result = Tools::GameResult::Draw;
            break;
        }
        const Color us = board.sideToMove();
        Seat& seat = seats[size_t(engineFor(us))];
        // The opening and the whole move list are sent each time, which gives the engine the
        // game's history, including repeated positions.
        std::string position = "position fen " + opening.fen;
        if (!board.moves().empty()) {
            position += " moves";
            for (Move m : board.moves()) {
                position += ' ';
                position += moveToText(m, opening.chess960);
            }
        }
        std::string go;
        int64_t timeout = UNTIMED_MOVE_TIMEOUT_MS, allowed = 0;
        if (tc.nodes) {
            go = "go nodes " + std::to_string(tc.nodes);
        } else if (tc.moveTimeMs) {
            go = "go movetime " + std::to_string(tc.moveTimeMs);
            allowed = tc.moveTimeMs;
        } else {
            // A clock can stand at 0 after a move that used up the time margin without an
            // increment; the engines are then told 1 ms.
            go = "go wtime " + std::to_string(std::max<int64_t>(clock[WHITE], 1)) + " btime " +
                 std::to_string(std::max<int64_t>(clock[BLACK], 1)) + " winc " + std::to_string(tc.incrementMs) +
                 " binc " + std::to_string(tc.incrementMs);
            // With 40 moves per period this sends 40 before the first move, 1 before the fortieth
            // and 40 again after it.
            if (tc.movesPerPeriod)
                go += " movestogo " + std::to_string(tc.movesPerPeriod - movesMade[us] % tc.movesPerPeriod);
            // The increment is left out, since it is credited only once the move has been made.
            allowed = clock[us];
        }
        // Waiting through the margin lets a slightly late answer still arrive and be accepted.
        if (tc.timed()) timeout = allowed + s.timeMarginMs;
        // Taken before the position is sent, so the engine's time for reading it counts as
        // thinking time.
        const int64_t sent = Tools::monotonicMs();
        if (!seat.engine.send(position) || !seat.engine.send(go)) {
            lose(us, Fault::Crash, seat.config->name + " crashed");
            break;
        }
        std::string line;
        std::vector<std::string> searchLines;
        const ReadStatus status = seat.engine.waitFor("bestmove", int(timeout), line, &searchLines);
        const int64_t elapsed = Tools::monotonicMs() - sent;
        const size_t mover = size_t(engineFor(us));
        // Each unexpected line adds one. This happens before the status is examined, so output
        // ahead of a crash or timeout is counted as well.
        for (const std::string& l : searchLines) out.protocolErrors[mover] += !isSearchOutput(l);
        if (status == ReadStatus::Closed) {
            std::string how;
            // Fills in how the process ended, where that is known, for the reason text.
            seat.engine.hasExited(&how);
            lose(us, Fault::Crash, seat.config->name + " crashed" + (how.empty() ? "" : " (" + how + ")"));
            seat.engine.stop(100);
            break;
        }
        // Overrun is signed: 940 ms used of 1000 allowed records -60. It is taken before the
        // timeout tests so that a move that loses on time is included.
        if (tc.timed()) {
            out.worstOverrunMs[mover] = std::max(out.worstOverrunMs[mover], elapsed - allowed);
            ++out.timedMoves[mover];
        }
        // No answer has been read, so a late bestmove from this process could be taken for a reply
        // in the next game.
        if (status == ReadStatus::Timeout) {
            lose(us, tc.timed() ? Fault::TimeLoss : Fault::NoResponse,
                 seat.config->name + (tc.timed() ? " lost on time" : " did not answer"));
            // It may still be thinking: it cannot be trusted with the next game.
            seat.engine.stop(100);
            break;
        }
        // The answer did arrive, only too late. The search is over, so the process is kept, unlike
        // after a timeout.
        if (tc.timed() && elapsed > allowed + s.timeMarginMs) {
            lose(us, Fault::TimeLoss, seat.config->name + " lost on time");
            break;
        }
        // Moves at a fixed time per move have no running clock and are left out of these figures.
        // The share is taken against the clock before the deduction and can exceed 1 within the
        // margin.
        if (tc.timed() && !tc.moveTimeMs) {
            const double share = double(elapsed) / double(std::max<int64_t>(clock[us], 1));
            out.clockShareSum[mover] += share;
            out.largestClockShare[mover] = std::max(out.largestClockShare[mover], share);
            ++out.clockMoves[mover];
            // Floored before the increment is added: 50 ms left, 60 used and an increment of 100
            // leave 100, not 90.
            clock[us] = std::max<int64_t>(clock[us] - elapsed, 0) + tc.incrementMs;
            // The base time is added on completing each period, so unused time carries over. The
            // counter advances only when periods are in use.
            if (tc.movesPerPeriod && ++movesMade[us] % tc.movesPerPeriod == 0) clock[us] += tc.baseMs;
        }
        moveMs.push_back(elapsed);
        std::istringstream words(line);
        std::string word, ponderWord, ponderText, extra;
        words >> word >> moveText;
        // The board decides legality; the engine's text is not played unless it parses to a move
        // here.
        const Move m = board.parseMove(moveText);
        if (m == NO_MOVE) {
            lose(us, Fault::IllegalMove, seat.config->name + " played an illegal move: " + moveText);
            break;
        }
        // "bestmove M" or "bestmove M ponder R", with R a legal reply.
        const bool hasPonder = bool(words >> ponderWord);
        // A malformed tail, such as "ponder" without a move or a surplus word, is counted as a
        // protocol error but does not cost the game.
        if (word != "bestmove" || (hasPonder && (ponderWord != "ponder" || !(words >> ponderText))) ||
            bool(words >> extra))
            ++out.protocolErrors[mover];
        // The notation has to be made before the move is played, since it describes the move in
        // the position it starts from.
        sans.push_back(board.san(m));
        board.play(m);
        // The ponder move is a reply, so it is checked after the engine's own move is on the
        // board. In a finished game there is no reply to check it against.
        if (!ponderText.empty() && board.end() == Tools::GameEnd::None && board.parseMove(ponderText) == NO_MOVE)
            ++out.protocolErrors[mover];
    }
    out.plies = int(board.moves().size());

    // PGN with the opening as its set-up position.
    std::ostringstream pgn;
    const std::string white = names[size_t(whiteEngine)], black = names[size_t(1 - whiteEngine)];
    pgn << "[Event \"Brenvik match\"]\n[Site \"local\"]\n[Date \"" << Tools::utcText("%Y.%m.%d") << "\"]\n[Round \""
        << round << "\"]\n[White \"" << white << "\"]\n[Black \"" << black << "\"]\n[Result \""
        << resultText(out.result) << "\"]\n[SetUp \"1\"]\n[FEN \"" << opening.fen << "\"]\n";
    if (opening.chess960) pgn << "[Variant \"Chess960\"]\n";
    pgn << "[TimeControl \"" << s.timeControl.describe() << "\"]\n[Termination \"" << out.reason << "\"]\n\n";
    // The sixth field of a FEN is the full-move number. If it is missing, zero or not a number,
    // numbering starts at 1.
    int moveNumber = 1;
    {
        std::istringstream fen(opening.fen);
        std::string field;
        for (int i = 0; i < 6 && fen >> field; ++i)
            if (i == 5) moveNumber = std::max(1, std::atoi(field.c_str()));
    }
    Color side = firstMover;
    std::string lineText;
    for (size_t i = 0; i < sans.size(); ++i) {
        std::string token;
        // White's moves carry a number; a Black move does so only when it opens the game. From
        // move 12 with Black to move this gives "12... Nf6 13. e4", leaving out the times.
        if (side == WHITE)
            token = std::to_string(moveNumber) + ". ";
        else if (i == 0)
            token = std::to_string(moveNumber) + "... ";
        token += sans[i];
        // The time the move took, as GUIs write it.
        char took[32];
        std::snprintf(took, sizeof took, " {%.3fs}", double(moveMs[i]) / 1000);
        token += took;
        // A token holds the move number, the move and its time, so a line break does not separate
        // them.
        if (lineText.size() + token.size() > 78) pgn << lineText << "\n", lineText.clear();
        lineText += (lineText.empty() ? "" : " ") + token;
        if (side == BLACK) ++moveNumber;
        side = opposite(side);
    }
    lineText += std::string(lineText.empty() ? "" : " ") + "{" + out.reason + "} " + resultText(out.result);
    pgn << lineText << "\n\n";
    out.pgn = pgn.str();
    return out;
}

}  // namespace

// Tests nodes, then move time, then the clock, the same precedence playGame uses. 40 moves in 4
// seconds reads "40/4+0".
std::string TimeControl::describe() const {
    if (nodes) return "nodes=" + std::to_string(nodes);
    if (moveTimeMs) return "movetime=" + std::to_string(moveTimeMs) + "ms";
    std::ostringstream out;
    if (movesPerPeriod) out << movesPerPeriod << "/";
    out << double(baseMs) / 1000 << "+" << double(incrementMs) / 1000;
    return out.str();
}

// Applies one key=value item and returns an empty string on success, otherwise the error text. A
// repeated arg or option is appended, while a repeated name or cmd replaces the earlier one.
std::string applyEngineSetting(EngineConfig& e, const std::string& item) {
    // Splits at the first '=', so a value may contain more of them: "option.A=b=c" sets option A
    // to "b=c".
    const size_t eq = item.find('=');
    if (eq == std::string::npos) return "engine setting without '=': " + item;
    const std::string key = item.substr(0, eq), val = item.substr(eq + 1);
    if (key == "name")
        e.name = val;
    else if (key == "cmd")
        e.program = val;
    else if (key == "arg")
        e.arguments.push_back(val);
    else if (key.rfind("option.", 0) == 0)
        e.options.emplace_back(key.substr(7), val);
    else
        return "unknown engine setting: " + key;
    return "";
}

// The whole text must be a number, so "12x" is refused. The output is written even then, so
// callers must check the result before using it.
bool parseNumber(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

// Reads [moves/]seconds[+increment]: "40/60+0.5" gives 40 moves per period, 60000 ms and an
// increment of 500 ms. The target is left untouched when the text is refused.
bool parseTimeControl(const std::string& text, TimeControl& tc) {
    const size_t slash = text.find('/');
    int moves = 0;
    char* end = nullptr;
    if (slash != std::string::npos) {
        const std::string count = text.substr(0, slash);
        const long n = std::strtol(count.c_str(), &end, 10);
        if (count.empty() || *end != '\0' || n < 1 || n > 1000) return false;
        moves = int(n);
    }
    const std::string rest = slash == std::string::npos ? text : text.substr(slash + 1);
    const size_t plus = rest.find('+');
    const std::string base = rest.substr(0, plus);
    const double seconds = std::strtod(base.c_str(), &end);
    // Written as a negation so that a NaN is refused along with zero and negative times.
    if (base.empty() || *end != '\0' || !(seconds > 0)) return false;
    double increment = 0;
    if (plus != std::string::npos) {
        const std::string inc = rest.substr(plus + 1);
        increment = std::strtod(inc.c_str(), &end);
        if (inc.empty() || *end != '\0' || increment < 0) return false;
    }
    // Starting from a fresh value drops a node or move-time limit set earlier, which would
    // otherwise take precedence.
    tc = TimeControl{};
    // Rounds to the nearest millisecond, because a product such as 1.005 * 1000 can fall just
    // below the whole number and would be cut to 1004.
    tc.baseMs = int64_t(std::llround(seconds * 1000));
    tc.incrementMs = int64_t(std::llround(increment * 1000));
    tc.movesPerPeriod = moves;
    return true;
}

const char* faultText(Fault f) {
    switch (f) {
    case Fault::None: return "none";
    case Fault::IllegalMove: return "illegal moves";
    case Fault::Crash: return "crashes";
    case Fault::TimeLoss: return "time losses";
    case Fault::NoResponse: return "no answer";
    }
    return "?";
}

// Plays the match and returns the totals. The lock covers the summary, the half points, the
// finished count and the PGN stream; the games themselves run outside it.
MatchSummary runMatch(const MatchSettings& s) {
    MatchSummary summary;
    // Also protects the steps below: the opening index is taken modulo the number of openings, and
    // halfPoints is sized by the number of games.
    if (s.openings.empty() || s.games <= 0) return summary;
    std::vector<size_t> order(s.openings.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (s.shuffleOpenings) {
        Tools::SplitMix64 rng(s.seed);
        // A Fisher-Yates shuffle of indices from the end downwards; the openings stay in place,
        // and the same seed gives the same order.
        for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng.below(i)]);
    }

    std::atomic<int> nextGame{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::ofstream pgn;
    // Opened for appending, so games already in the file are kept.
    if (!s.pgnPath.empty()) pgn.open(s.pgnPath, std::ios::app);
    int finishedGames = 0;
    // Engine 0's half points in each finished game, -1 until it ends: a
    // pair is counted when its second game comes in, in whichever order.
    std::vector<int8_t> halfPoints(size_t(s.games), -1);

    auto worker = [&](int index) {
        // A search thread carries megabytes of statistics: never on the stack.
        const auto threadOwner = std::make_unique<Thread>(size_t(1000 + index));
        Thread& thread = *threadOwner;
        // Both processes belong to this worker alone and start on their first game, through
        // ready().
        std::array<Seat, 2> seats;
        seats[0].config = &s.engines[0];
        seats[1].config = &s.engines[1];
        for (;;) {
            if (stop) break;
            // The pointer may be null. The first worker to notice the flag under the lock reports
            // it; once all games have been handed out nothing is cut short, so the match is not
            // marked as interrupted.
            if (s.interrupt && s.interrupt->load()) {
                std::lock_guard<std::mutex> guard(lock);
                if (!summary.interrupted && nextGame < s.games) {
                    summary.interrupted = true;
                    std::fprintf(stderr, "match: interrupted; no new game starts, those in progress are played out\n");
                }
                break;
            }
            // The atomic increment gives each game to one worker. The counter may run past the
            // last game, hence the test that follows.
            const int game = nextGame++;
            if (game >= s.games) break;
            // Games 2k and 2k+1 share an opening with the colours reversed.
            const Tools::Opening& opening = s.openings[order[size_t(game / 2) % order.size()]];
            const GameOutcome g = playGame(s, seats, game % 2, opening, game + 1, &thread);

            // Held to the end of this pass through the loop, which keeps the totals, the PGN file
            // and the progress lines consistent.
            std::lock_guard<std::mutex> guard(lock);
            ++finishedGames;
            const bool firstIsWhite = g.whiteEngine == 0;
            int8_t firstHalfPoints = 1;
            if (g.result == Tools::GameResult::Draw) {
                ++summary.tally.draws;
                ++summary.draws;
            } else {
                const bool whiteWon = g.result == Tools::GameResult::WhiteWins;
                // Equal flags mean engine 0 won: if White won while engine 0 had Black, the flags
                // differ and it lost.
                const bool firstWon = whiteWon == firstIsWhite;
                (whiteWon ? summary.whiteWins : summary.blackWins)++;
                (firstWon ? summary.tally.wins : summary.tally.losses)++;
                firstHalfPoints = firstWon ? 2 : 0;
            }
            halfPoints[size_t(game)] = firstHalfPoints;
            // Flipping the lowest bit pairs 6 with 7. The last of an odd number of games has no
            // partner. As this game's points are already stored, whichever finishes second counts
            // the pair; a win and a draw add up to 2 + 1 = 3, the index for 1.5 points.
            const size_t partner = size_t(game ^ 1);
            if (partner < halfPoints.size() && halfPoints[partner] >= 0)
                ++summary.pairs.counts[size_t(halfPoints[size_t(game)] + halfPoints[partner])];
            if (g.fault != Fault::None) ++summary.faults[size_t(g.faultyEngine)][size_t(g.fault)];
            for (size_t e = 0; e < 2; ++e) {
                summary.protocolErrors[e] += g.protocolErrors[e];
                summary.worstOverrunMs[e] = std::max(summary.worstOverrunMs[e], g.worstOverrunMs[e]);
                summary.timedMoves[e] += g.timedMoves[e];
                summary.clockShareSum[e] += g.clockShareSum[e];
                summary.largestClockShare[e] = std::max(summary.largestClockShare[e], g.largestClockShare[e]);
                summary.clockMoves[e] += g.clockMoves[e];
            }
            // Flushed after each game so that the finished games are on disk if the run ends
            // abruptly.
            if (pgn) pgn << g.pgn << std::flush;
            const EloEstimate e = estimateElo(summary.tally);
            if (!s.quiet) {
                std::fprintf(stderr, "game %d/%d %s-%s %s (%s): +%llu =%llu -%llu elo %.1f [%.1f, %.1f]\n",
                             finishedGames, s.games, s.engines[size_t(g.whiteEngine)].name.c_str(),
                             s.engines[size_t(1 - g.whiteEngine)].name.c_str(), resultText(g.result), g.reason.c_str(),
                             (unsigned long long)summary.tally.wins, (unsigned long long)summary.tally.draws,
                             (unsigned long long)summary.tally.losses, e.elo, e.lower, e.upper);
            }
            if (s.sprtEnabled) {
                // Tested after each game. The first decision is copied aside, because later games
                // keep updating summary.sprt.
                summary.sprt = sprt(summary.tally, s.elo0, s.elo1, s.alpha, s.beta);
                if (summary.sprt.decision != SprtDecision::Continue && !summary.stoppedBySprt) {
                    summary.stoppedBySprt = true;
                    summary.stoppingSprt = summary.sprt;
                    summary.stoppedAfterGames = summary.tally.games();
                    stop = true;
                }
            }
        }
        for (auto& seat : seats) seat.engine.stop(500);
    };

    std::vector<std::thread> workers;
    // At least one worker and no more than there are games: a concurrency of 8 for 2 games starts
    // 2.
    const int threads = std::max(1, std::min(s.concurrency, s.games));
    for (int i = 0; i < threads; ++i) workers.emplace_back(worker, i);
    // From here on no worker is running, so the summary can be read without the lock.
    for (auto& w : workers) w.join();
    // Also supplies the bounds when an interrupt came before any game was finished.
    if (s.sprtEnabled) summary.sprt = sprt(summary.tally, s.elo0, s.elo1, s.alpha, s.beta);
    return summary;
}

std::string describeSummary(const MatchSettings& s, const MatchSummary& m) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    const EloEstimate e = estimateElo(m.tally);
    out << s.engines[0].name << " vs " << s.engines[1].name << " (" << s.timeControl.describe()
        << "): " << m.tally.games() << " games, +" << m.tally.wins << " =" << m.tally.draws << " -" << m.tally.losses
        << ", score " << 100 * m.tally.score() << "%\n";
    out << "Elo " << e.elo << " (95% interval " << e.lower << " to " << e.upper << ")\n";
    // Left out until both games of some opening have been finished.
    if (m.pairs.pairs()) {
        const EloEstimate p = estimateElo(m.pairs);
        out << "Pairs (one opening, colours reversed) " << m.pairs.pairs() << ", engine " << s.engines[0].name
            << " scoring 0 / 0.5 / 1 / 1.5 / 2: " << m.pairs.counts[0] << " / " << m.pairs.counts[1] << " / "
            << m.pairs.counts[2] << " / " << m.pairs.counts[3] << " / " << m.pairs.counts[4] << "; Elo " << p.elo
            << " (95% interval from the pairs " << p.lower << " to " << p.upper << ")\n";
    }
    out << "White wins " << m.whiteWins << ", black wins " << m.blackWins << ", draws " << m.draws << "\n";
    for (int i = 0; i < 2; ++i) {
        out << s.engines[size_t(i)].name << ":";
        bool any = false;
        // Starts at 1 to pass over Fault::None, which is not a fault to report.
        for (int f = 1; f < 5; ++f)
            if (m.faults[size_t(i)][size_t(f)])
                out << " " << faultText(Fault(f)) << " " << m.faults[size_t(i)][size_t(f)], any = true;
        out << (any ? "\n" : " no faults\n");
    }
    for (int i = 0; i < 2; ++i) {
        out << s.engines[size_t(i)].name << ": protocol errors " << m.protocolErrors[size_t(i)];
        if (m.timedMoves[size_t(i)])
            out << ", worst time overrun " << m.worstOverrunMs[size_t(i)] << " ms over " << m.timedMoves[size_t(i)]
                << " timed moves (negative: time left at its closest move)";
        // Tested apart from timedMoves, since a fixed time per move is timed without using a
        // clock; it also keeps the average from dividing by zero.
        if (m.clockMoves[size_t(i)])
            out << "; of the time left, a move took "
                << 100 * m.clockShareSum[size_t(i)] / double(m.clockMoves[size_t(i)]) << "% on average and "
                << 100 * m.largestClockShare[size_t(i)] << "% at most";
        out << "\n";
    }
    if (m.interrupted) out << "Interrupted after " << m.tally.games() << " of " << s.games << " games\n";
    // The games in flight when the test decides are played out and counted,
    // and may carry the ratio back inside its bounds: the decision stands.
    if (s.sprtEnabled) {
        out << "SPRT elo0 " << s.elo0 << " elo1 " << s.elo1 << ": ";
        // After an early stop two results are printed: the one that ended the match, then the one
        // over all games counted.
        if (m.stoppedBySprt)
            out << describeSprt(m.stoppingSprt) << " after " << m.stoppedAfterGames << " games (stopped early); on all "
                << m.tally.games() << " games: ";
        out << describeSprt(m.sprt) << "\n";
    }
    return out.str();
}

}  // namespace Brenvik::Match
