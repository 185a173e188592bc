// FEN text from outside: refused with a reason, or set up as a position that
// every board operation can work on and that writes back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board/movegen.h"
#include "board/position.h"
#include "fuzz_support.h"

using namespace Brenvik;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzzing::initTables();
    if (size < 1) return 0;
    // The first byte chooses the variant; the rest is the text.
    const bool chess960 = data[0] & 1;
    const std::string fen = Fuzzing::textOf(data + 1, size - 1);

    Position pos;
    if (!pos.validateFen(fen).empty()) return 0;
    PositionState state{};
    pos.setFromFen(fen, chess960, &state, nullptr);

    // What the engine writes it reads back as the same position.
    const std::string written = pos.toFen();
    Position again;
    check(again.validateFen(written).empty());
    PositionState againState{};
    again.setFromFen(written, chess960, &againState, nullptr);
    check(again.toFen() == written);
    check(again.key() == pos.key());

    // Every legal move can be made and unmade; the key comes back.
    const Key before = pos.key();
    for (const ScoredMove& m : MoveList<Legal>(pos)) {
        check(pos.isPseudoLegal(m.move) && pos.isLegal(m.move));
        (void)pos.seeAtLeast(m.move);
        PositionState next{};
        pos.doMove(m.move, next, pos.givesCheck(m.move));
        pos.undoMove(m.move);
        check(pos.key() == before);
    }
    (void)perft(pos, 2);

    // Flipping twice gives the position back.
    Position flipped;
    PositionState flippedState{};
    flipped.setFromFen(written, chess960, &flippedState, nullptr);
    flipped.flip();
    flipped.flip();
    check(flipped.toFen() == written);
    return 0;
}
