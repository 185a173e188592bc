/*
 * Plays one game of the engine against itself and records each move with its search score.
 * playSelfPlayGame draws starts until a short search finds one balanced, then searches and plays
 * in turn until the rules, the length limit, the scores or the tablebases settle the result. The
 * random choices here all come from the caller's rng, so adding or moving a draw changes what a
 * seed produces from there on.
 */
#include "training/selfplay.h"

#include <algorithm>

#include "board/movegen.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"

namespace Brenvik::Training {

namespace {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr int START_ATTEMPTS = 50;

// Random legal plies from a start; false if the game ended on the way.
bool randomWalk(Tools::GameBoard& board, Tools::SplitMix64& rng, int plies) {
    for (int i = 0; i < plies; ++i) {
        const MoveList<Legal> moves(board.position());
        if (moves.size() == 0) return false;
        board.play(moves.begin()[rng.below(moves.size())].move);
    }
    // Catches a walk whose last ply ended the game; the test in the loop only sees positions
    // without a legal move.
    return board.end() == Tools::GameEnd::None;
}

// A soft target keeps the label the score of a finished iteration; the cap
// bounds the one iteration that may run long.
InstanceResult labelSearch(const SelfPlaySettings& s, Tools::GameBoard& board, SearchInstance& searcher) {
    // With the defaults the target is 2500 nodes and the cap 2500 * 4 = 10000. A multiple of 0
    // counts as 1, a plain budget.
    if (s.nodeCapMultiple <= 1) return searcher.search(board.position(), s.nodesPerMove);
    return searcher.search(board.position(), s.nodesPerMove * s.nodeCapMultiple, 0, s.nodesPerMove);
}

}  // namespace

// Bishops, queen and knights can be drawn in 4 * 4 * 6 * 5 * 4 = 1920 ways; swapping the knights
// changes nothing, so each of the 960 starts comes up twice.
std::string randomChess960Fen(Tools::SplitMix64& rng) {
    char rank[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // Finds the nth free file, counting from 0. nth must be below the number still free: 6 after
    // the bishops, then 5, then 4.
    auto freeSquare = [&](int nth) {
        for (int f = 0; f < 8; ++f)
            if (!rank[f] && nth-- == 0) return f;
        return -1;
    };
    rank[2 * rng.below(4)] = 'b';      // dark-squared bishop
    rank[2 * rng.below(4) + 1] = 'b';  // light-squared bishop
    rank[freeSquare(int(rng.below(6)))] = 'q';
    rank[freeSquare(int(rng.below(5)))] = 'n';
    rank[freeSquare(int(rng.below(4)))] = 'n';
    // The three squares left take rook, king, rook from left to right.
    const int left = freeSquare(0);
    rank[left] = 'r';
    rank[freeSquare(0)] = 'k';
    const int right = freeSquare(0);
    rank[right] = 'r';

    std::string black(rank, 8), white = black;
    for (char& c : white) c = char(c - 'a' + 'A');
    std::string castling;
    // The king stands between the rooks, so the right one is on the king's side. Rooks on a and h
    // give "HAha".
    castling += char('A' + right), castling += char('A' + left);
    castling += char('a' + right), castling += char('a' + left);
    return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w " + castling + " - 0 1";
}

// Also returns false when no start passes in 50 attempts, or when a search yields no move the
// board accepts; out is then unfinished.
bool playSelfPlayGame(const SelfPlaySettings& s, Tools::SplitMix64& rng, Tools::GameBoard& board,
                      SearchInstance& searcher, const std::atomic<bool>& stop, SelfPlayGame& out) {
    out = SelfPlayGame{};
    searcher.contempt = s.contempt;
    // A start: a book position or the initial one (or a Chess960 one), a few
    // random plies for variety, then a search to throw out lopsided results.
    bool started = false;
    for (int attempt = 0; attempt < START_ATTEMPTS && !started; ++attempt) {
        if (stop) return false;
        const bool chess960 = rng.unit() < s.chess960Share;
        std::string fen = START_FEN;
        int plies = s.randomPliesFromStart;
        if (chess960) {
            fen = randomChess960Fen(rng);
        } else if (!s.openings.empty()) {
            fen = s.openings[rng.below(s.openings.size())];
            plies = s.randomPliesFromBook;
        }
        if (!board.setStart(fen, chess960) || !randomWalk(board, rng, plies)) continue;
        const std::string walked = board.position().toFen();
        // The random plies are not recorded, so the board starts again from where they led. The
        // game then has the same history as a replay from startFen.
        if (!board.setStart(walked, chess960)) continue;
        searcher.clear();
        const InstanceResult probe = searcher.search(board.position(), s.balanceNodes);
        out.nodes += probe.nodes;
        if (probe.best == NO_MOVE || std::abs(probe.score) > s.balanceBound) continue;
        out.record.startFen = walked;
        out.record.chess960 = chess960;
        started = true;
    }
    if (!started) return false;

    int winRun = 0, lossRun = 0, drawRun = 0;  // White's view
    for (;;) {
        if (stop) return false;
        const Tools::GameEnd end = board.end();
        if (end != Tools::GameEnd::None) {
            out.end = end;
            out.record.result = end != Tools::GameEnd::Checkmate ? Tools::GameResult::Draw
                                : board.sideToMove() == WHITE    ? Tools::GameResult::BlackWins
                                                                 : Tools::GameResult::WhiteWins;
            return true;
        }
        // The index of the move about to be played: with maxPlies 400, moves 0 to 399 can be
        // stored. A mate on the last one still counts, since board.end() is asked first.
        const int ply = int(out.record.plies.size());
        if (ply >= s.maxPlies) {
            out.adjudication = Adjudication::LengthDraw;
            out.record.result = Tools::GameResult::Draw;
            return true;
        }
        const InstanceResult result = labelSearch(s, board, searcher);
        out.nodes += result.nodes;
        out.depthSum += uint64_t(result.depth);
        if (result.best == NO_MOVE || !board.play(result.best)) return false;
        const int score = std::clamp(result.score, -32767, 32767);
        out.record.plies.push_back({uint16_t(result.best), int16_t(score)});

        const int white = board.sideToMove() == WHITE ? -score : score;  // the mover was the other side
        // White +1200, Black -1100, White +1300, Black -1050 are all above 1000 in White's view
        // and make a run of four; one smaller score starts it over.
        winRun = white >= s.winBound ? winRun + 1 : 0;
        lossRun = white <= -s.winBound ? lossRun + 1 : 0;
        // With the defaults ply 80 is the first to count, so ply 91 is the earliest that can end
        // in this draw.
        drawRun = ply >= s.drawStartPly && std::abs(score) <= s.drawBound ? drawRun + 1 : 0;
        if (winRun >= s.winPlies || lossRun >= s.winPlies) {
            out.adjudication = Adjudication::ScoreWin;
            out.record.result = winRun ? Tools::GameResult::WhiteWins : Tools::GameResult::BlackWins;
            return true;
        }
        if (drawRun >= s.drawPlies) {
            out.adjudication = Adjudication::ScoreDraw;
            out.record.result = Tools::GameResult::Draw;
            return true;
        }
        Position& pos = board.position();
        const TablebaseRegistry& tables = searcher.tablebases();
        // Asked after the move, so the outcome is that of the side now to move. The tables cover
        // no positions with castling rights, and a failed probe lets play go on.
        if (s.useTablebases && pos.countOnBoard() <= tables.maxPieces() && pos.castlingRights() == 0) {
            // The tables know the outcome under the fifty-move rule: cursed
            // wins and blessed losses are draws.
            ProbeStatus status = Success;
            const WdlScore wdl = probeWdl(tables, pos, status);
            if (status != Failed) {
                out.adjudication = Adjudication::Tablebase;
                const bool moverWins = wdl == Win, moverLoses = wdl == Loss;
                // With Black to move and losing, both sides of the comparison are false, so they
                // are equal and White wins.
                out.record.result = !moverWins && !moverLoses            ? Tools::GameResult::Draw
                                    : (pos.side() == WHITE) == moverWins ? Tools::GameResult::WhiteWins
                                                                         : Tools::GameResult::BlackWins;
                return true;
            }
        }
    }
}

}  // namespace Brenvik::Training
