// One compressed sub-table of a Syzygy file: the values of every position of
// one file (for pawn tables) and one side to move, packed with a pair grammar
// whose symbols are written in a canonical prefix code, in fixed-size blocks
// with a sparse index of samples.
#pragma once

#include <cstdint>
#include <vector>

#include "types.h"

namespace Brenvik {

namespace TableFlags {
constexpr uint8_t BLACK_TO_MOVE = 1;   // DTZ: the table stores Black-to-move positions
constexpr uint8_t MAPPED = 2;          // DTZ: values pass through a value map
constexpr uint8_t WIN_PLIES = 4;       // win distances in plies, else in moves
constexpr uint8_t LOSS_PLIES = 8;      // loss distances in plies, else in moves
constexpr uint8_t WIDE_MAPS = 16;      // value maps hold 16-bit entries
constexpr uint8_t SINGLE_VALUE = 128;  // every position has the value in the header
}  // namespace TableFlags

// Highest number of symbols a pair record can refer to: parts are 12 bits and
// a right part of all ones marks a leaf.
constexpr uint32_t LEAF_MARK = 4095;

struct CompressedTable {
    uint8_t flags = 0;
    uint8_t maxCodeLength = 0;
    uint8_t minCodeLength = 0;  // also the value of a single-value table
    uint32_t blockCount = 0;
    uint64_t blockBytes = 0;
    uint64_t sampleSpacing = 0;
    const uint8_t* firstCodes = nullptr;  // little-endian uint16 per code length
    const uint8_t* pairTree = nullptr;    // three bytes per symbol
    uint32_t symbolCount = 0;
    const uint8_t* blockRunLengths = nullptr;  // little-endian uint16 per block
    uint32_t blockRunLengthCount = 0;
    const uint8_t* samples = nullptr;  // six bytes per sample
    uint64_t sampleCount = 0;
    const uint8_t* blocks = nullptr;
    uint64_t blockDataBytes = 0;           // blockCount * blockBytes
    std::vector<uint64_t> codeBase;        // one per code length, left-aligned
    std::vector<uint8_t> expansionLength;  // values a symbol stands for, minus one
    Piece pieceOrder[7] = {};
    uint64_t groupFactor[8] = {};
    int groupSize[8] = {};
    uint16_t dtzMapStart[4] = {};
    uint16_t dtzMapCount[4] = {};  // entries of each value map

    bool singleValue() const { return (flags & TableFlags::SINGLE_VALUE) != 0; }
    uint64_t tableSize() const;
};

// Reads the header at data[0..available); returns its length in bytes, or 0
// when it does not fit or describes an impossible code. The groups must be
// known already (the sample count depends on the table size).
size_t readTableHeader(CompressedTable& table, const uint8_t* data, uint64_t available);

// The value stored at index, or -1 when the compressed data turns out to be
// malformed (a symbol or block outside the table).
int decode(const CompressedTable& table, uint64_t index);

}  // namespace Brenvik
