// Specialised endgame rules: evaluators that replace the whole classical
// evaluation for a known material configuration, and scaling rules that only
// pull the endgame half of the score toward a draw.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "types.h"

namespace Brenvik {
class Position;
struct PositionState;
}  // namespace Brenvik

namespace Brenvik::Eval {

// Applied as factor / 64 to the endgame half of the score. A distinct type so
// that the two kinds of endgame objects stay different classes.
enum ScaleFactor : int { SCALE_DRAW = 0, SCALE_NORMAL = 64, SCALE_NONE = 255 };

enum EndgameCode : int {
    NoEndgameCode = 0,
    KingTwoKnightsVsKing = 1,
    KingTwoKnightsVsKingPawn = 2,
    KingAndMaterialVsKing = 3,
    KingBishopKnightVsKing = 4,
    KingPawnVsKing = 5,
    KingRookVsKingPawn = 6,
    KingRookVsKingBishop = 7,
    KingRookVsKingKnight = 8,
    KingQueenVsKingPawn = 9,
    KingQueenVsKingRook = 10,
    FirstScalingCode = 11,
    KingBishopPawnsVsKing = 12,
    KingQueenVsKingRookPawns = 13,
    KingRookPawnVsKingRook = 14,
    KingRookPawnVsKingBishop = 15,
    KingRookTwoPawnsVsKingRookPawn = 16,
    KingPawnsVsKing = 17,
    KingBishopPawnVsKingBishop = 18,
    KingBishopTwoPawnsVsKingBishop = 19,
    KingBishopPawnVsKingKnight = 20,
    KingPawnVsKingPawn = 21
};

template <typename T>
class EndgameBase {
public:
    explicit EndgameBase(Color strong) : strongColor(strong), weakColor(opposite(strong)) {}
    virtual ~EndgameBase() = default;
    // Value results are for the side to move; scale factors are 0..64 or SCALE_NONE.
    virtual T operator()(const Position& pos) const = 0;

    const Color strongColor;
    const Color weakColor;
};

template <EndgameCode N>
using EndgameResult = std::conditional_t<(N < FirstScalingCode), Value, ScaleFactor>;

template <EndgameCode N, typename T = EndgameResult<N>>
class Endgame final : public EndgameBase<T> {
public:
    explicit Endgame(Color strong) : EndgameBase<T>(strong) {}
    T operator()(const Position& pos) const override;
};

// Registered configurations, looked up by material key; nullptr when none.
const EndgameBase<Value>* findValueEndgame(Key materialKey);
const EndgameBase<ScaleFactor>* findScalingEndgame(Key materialKey);

// The rule-selected endgame objects, one per strong colour.
const EndgameBase<Value>* kingAndMaterialVsKing(Color strong);
const EndgameBase<ScaleFactor>* kingBishopPawnsVsKing(Color strong);
const EndgameBase<ScaleFactor>* kingQueenVsKingRookPawns(Color strong);
const EndgameBase<ScaleFactor>* kingPawnsVsKing(Color strong);
const EndgameBase<ScaleFactor>* kingPawnVsKingPawn(Color strong);

// Sets pos to a placement of the code's material ("KRPKR": strong side first)
// with c as the strong colour; used for the material key of each entry.
Position& buildEndgamePosition(Position& pos, PositionState& st, const std::string& code, Color c);

// Builds the registry of configurations; needs the hash keys and the KPK bitbase.
void initEndgames();

}  // namespace Brenvik::Eval
