#include "eval/hybrid.h"

#include "board/position.h"
#include "board/position_owner.h"
#include "eval/evaluate.h"
#include "network/evaluate_network.h"

namespace Brenvik::Eval {

namespace {

struct CorneredBishop {
    Piece bishop;
    Square corner;
    Square blockingPawn;
    Square inFrontOfPawn;
    Value open;     // correction when the square in front of the pawn is empty
    Value blocked;  // when it is occupied
};

// White's view: a white bishop shut in costs White, a black one gains.
constexpr CorneredBishop CORNERED_BISHOPS[] = {
    {W_BISHOP, SQ_A1, SQ_B2, SQ_B3, -150, -200},
    {W_BISHOP, SQ_H1, SQ_G2, SQ_G3, -150, -200},
    {B_BISHOP, SQ_A8, SQ_B7, SQ_B6, 150, 200},
    {B_BISHOP, SQ_H8, SQ_G7, SQ_G6, 150, 200},
};

constexpr Bitboard CORNERS = bitOf(SQ_A1) | bitOf(SQ_H1) | bitOf(SQ_A8) | bitOf(SQ_H8);

}  // namespace

BlendInputs blendInputsOf(const Position& pos) {
    BlendInputs in;
    in.psqEndgame = egValue(pos.psq());
    in.nonPawnMaterial = pos.nonPawnMaterial();
    in.pawnCount = pos.count(W_PAWN) + pos.count(B_PAWN);
    in.halfmoveClock = pos.halfmoveClock();
    in.nodeCount = pos.owner() ? pos.owner()->nodeCount.load(std::memory_order_relaxed) : 0;
    Bitboard white = pos.pieces(WHITE, BISHOP), black = pos.pieces(BLACK, BISHOP);
    in.oppositeBishops = popcount(white) == 1 && popcount(black) == 1 &&
                         ((white & DARK_SQUARES_BB) != 0) != ((black & DARK_SQUARES_BB) != 0);
    return in;
}

Value corneredBishopCorrection(const Position& pos) {
    if (!(pos.pieces(BISHOP) & CORNERS)) return 0;
    Value c = 0;
    for (const CorneredBishop& b : CORNERED_BISHOPS) {
        Piece pawn = makePiece(colorOf(b.bishop), PAWN);
        if (pos.pieceOn(b.corner) == b.bishop && pos.pieceOn(b.blockingPawn) == pawn)
            c += pos.empty(b.inFrontOfPawn) ? b.open : b.blocked;
    }
    return pos.side() == WHITE ? c : -c;
}

Value scaledNetworkValue(const Position& pos) {
    const int pawns = pos.count(W_PAWN) + pos.count(B_PAWN);
    const int64_t scale = (NETWORK_SCALE_PER_PAWN * pawns + pos.nonPawnMaterial()) / 32 + NETWORK_SCALE_BASE -
                          NETWORK_SCALE_PER_CLOCK_PLY * pos.halfmoveClock();
    // In 64 bits: a network file with extreme output weights must not overflow.
    int64_t v = int64_t(NNUE::evaluateNetwork(pos)) * scale / NETWORK_SCALE_DIVISOR + TEMPO;
    if (pos.isChess960()) v += corneredBishopCorrection(pos);
    constexpr int64_t LIMIT = 1 << 20;  // far beyond any value, well inside int
    return Value(v < -LIMIT ? -LIMIT : v > LIMIT ? LIMIT : v);
}

}  // namespace Brenvik::Eval
