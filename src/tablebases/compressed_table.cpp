/*
 * Turns a position's index into its stored value by unpacking only part of one block.
 * readTableHeader checks the header, points the table at the arrays inside the data and derives
 * the code bases and expansion lengths that decode relies on. The run lengths, samples and blocks
 * are not set here, so the caller fills them in before decoding anything but a single-value table.
 */
#include "tablebases/compressed_table.h"

#include "tablebases/byte_reader.h"

namespace Brenvik {

namespace {

// Codes longer than this would let the 64-bit window run dry between the
// 32-bit refills of the decoder.
constexpr int MAX_CODE_LENGTH = 32;
constexpr int MAX_BLOCK_LOG = 30;
constexpr int MAX_SAMPLE_SPACING_LOG = 40;

struct PairRecord {
    uint32_t left;
    uint32_t right;
};

// Splits three bytes into two 12-bit parts; the middle byte gives its low half to the top of left
// and its high half to the bottom of right. The bytes 34 12 56 (hex) give left 0x234 and right
// 0x561.
inline PairRecord pairAt(const uint8_t* tree, uint32_t symbol) {
    const uint8_t* p = tree + 3 * size_t(symbol);
    return {uint32_t(p[0]) | (uint32_t(p[1] & 15) << 8), (uint32_t(p[2]) << 4) | (uint32_t(p[1]) >> 4)};
}

inline uint64_t shiftLeft(uint64_t v, int n) { return n >= 64 ? 0 : v << n; }
inline uint64_t shiftRight(uint64_t v, int n) { return n >= 64 ? 0 : v >> n; }

// Number of values each symbol expands to, minus one. The grammar of a sound
// file is a tree over the symbols; a file that refers to a missing symbol or
// loops back on itself is refused rather than followed.
bool computeExpansionLengths(CompressedTable& t) {
    const uint32_t n = t.symbolCount;
    enum : uint8_t { Unseen, Open, Done };
    std::vector<uint8_t> state(n, Unseen);
    std::vector<uint32_t> stack;
    t.expansionLength.assign(n, 0);

    for (uint32_t root = 0; root < n; ++root) {
        if (state[root] != Unseen) continue;
        stack.push_back(root);
        while (!stack.empty()) {
            uint32_t s = stack.back();
            PairRecord pr = pairAt(t.pairTree, s);
            bool leaf = pr.right == LEAF_MARK;
            if (state[s] == Done) {
                stack.pop_back();
            } else if (state[s] == Unseen) {
                state[s] = Open;
                if (leaf) {
                    t.expansionLength[s] = 0;
                    state[s] = Done;
                    stack.pop_back();
                    continue;
                }
                // An open part means the grammar loops; a symbol naming itself is caught too,
                // because it was opened just above. A part may be pushed twice, and the later copy
                // is then found Done and dropped.
                if (pr.left >= n || pr.right >= n || state[pr.left] == Open || state[pr.right] == Open) return false;
                if (state[pr.right] == Unseen) stack.push_back(pr.right);
                if (state[pr.left] == Unseen) stack.push_back(pr.left);
            } else {
                if (state[pr.left] != Done || state[pr.right] != Done) return false;
                t.expansionLength[s] = uint8_t((t.expansionLength[pr.left] + t.expansionLength[pr.right] + 1) & 255);
                state[s] = Done;
                stack.pop_back();
            }
        }
    }
    return true;
}

}  // namespace

// Group sizes end at the first zero, and the factor one past the last group is the size of the
// whole table: for sizes 3, 1, 0 it is groupFactor[2].
uint64_t CompressedTable::tableSize() const {
    int g = 0;
    while (g < 7 && groupSize[g] != 0) ++g;
    return groupFactor[g];
}

size_t readTableHeader(CompressedTable& t, const uint8_t* d, uint64_t available) {
    if (available < 2) return 0;
    t.flags = d[0];
    if (t.singleValue()) {
        t.minCodeLength = d[1];
        return 2;
    }
    if (available < 10) return 0;
    int blockLog = d[1];
    int spacingLog = d[2];
    if (blockLog > MAX_BLOCK_LOG || spacingLog > MAX_SAMPLE_SPACING_LOG) return 0;
    t.blockBytes = uint64_t(1) << blockLog;
    t.sampleSpacing = uint64_t(1) << spacingLog;
    t.blockCount = readLe32(d + 4);
    // The run lengths may go on past the last block by d[3] entries; decode can walk through these
    // but refuses to end on one.
    t.blockRunLengthCount = t.blockCount + d[3];
    t.blockDataBytes = uint64_t(t.blockCount) * t.blockBytes;
    t.maxCodeLength = d[8];
    t.minCodeLength = d[9];
    if (t.maxCodeLength < t.minCodeLength || t.maxCodeLength > MAX_CODE_LENGTH) return 0;

    const size_t lengths = size_t(t.maxCodeLength - t.minCodeLength + 1);
    size_t pos = 10;
    if (available < pos + 2 * lengths + 2) return 0;
    t.firstCodes = d + pos;
    pos += 2 * lengths;
    t.symbolCount = readLe16(d + pos);
    pos += 2;
    if (t.symbolCount == 0 || t.symbolCount > LEAF_MARK + 1) return 0;
    const size_t treeBytes = 3 * size_t(t.symbolCount) + (t.symbolCount & 1);
    if (available < pos + treeBytes) return 0;
    t.pairTree = d + pos;
    pos += treeBytes;

    t.sampleCount = (t.tableSize() + t.sampleSpacing - 1) / t.sampleSpacing;

    // Left-aligned first code of every length: a 64-bit window is at least
    // codeBase[l] exactly when its next code has length l + minCodeLength.
    t.codeBase.assign(lengths, 0);
    // Works from the longest code, whose base is 0, to the shortest. With lengths 1 and 2 and
    // first symbols 2 and 0, the base for length 1 is (0 + 2 - 0) / 2 = 1, so symbols 0, 1 and 2
    // have the codes 00, 01 and 1.
    for (size_t i = lengths - 1; i-- > 0;)
        t.codeBase[i] = (t.codeBase[i + 1] + readLe16(t.firstCodes + 2 * i) - readLe16(t.firstCodes + 2 * (i + 1))) / 2;
    for (size_t i = 0; i < lengths; ++i) {
        int shift = 64 - int(i) - t.minCodeLength;
        if (shift < 64) t.codeBase[i] <<= shift;
    }

    if (!computeExpansionLengths(t)) return 0;
    return pos;
}

int decode(const CompressedTable& t, uint64_t index) {
    if (t.singleValue()) return t.minCodeLength;

    const uint64_t k = index / t.sampleSpacing;
    if (k >= t.sampleCount) return -1;
    const uint8_t* sample = t.samples + 6 * k;
    uint64_t block = readLe32(sample);
    // A sample stands for the middle of its stretch, so the offset can be negative. With spacing
    // 64 and a stored offset of 10, index 70 gives 10 + 6 - 32 = -16; if the block before has run
    // length 49, hence 50 values, the target is at offset 34 there.
    int64_t offset = int64_t(readLe16(sample + 4)) + int64_t(index % t.sampleSpacing) - int64_t(t.sampleSpacing / 2);

    // The sample names a block near the index; walk the run lengths from there.
    if (block >= t.blockRunLengthCount) return -1;
    while (offset < 0) {
        if (block == 0) return -1;
        --block;
        offset += int64_t(readLe16(t.blockRunLengths + 2 * block)) + 1;
    }
    while (offset > int64_t(readLe16(t.blockRunLengths + 2 * block))) {
        offset -= int64_t(readLe16(t.blockRunLengths + 2 * block)) + 1;
        if (++block >= t.blockRunLengthCount) return -1;
    }
    if (block >= t.blockCount) return -1;

    size_t next = size_t(block * t.blockBytes);
    uint64_t window = readBeBounded(t.blocks, t.blockDataBytes, next, 8);
    next += 8;
    int bits = 64;
    const int minLength = t.minCodeLength;
    uint32_t symbol;

    while (true) {
        // The last base is 0, so the search for the length cannot run off the end.
        size_t l = 0;
        while (window < t.codeBase[l]) ++l;
        symbol = readLe16(t.firstCodes + 2 * l) + uint32_t(shiftRight(window - t.codeBase[l], 64 - int(l) - minLength));
        if (symbol >= t.symbolCount) return -1;
        if (offset <= int64_t(t.expansionLength[symbol])) break;
        offset -= int64_t(t.expansionLength[symbol]) + 1;
        const int length = int(l) + minLength;
        window = shiftLeft(window, length);
        bits -= length;
        // Keeps more than 32 valid bits in the window, enough for the longest code. With 28 left,
        // the next 32 are shifted up by 64 - 28 - 32 = 4 to follow them directly.
        if (bits <= 32) {
            window |= readBeBounded(t.blocks, t.blockDataBytes, next, 4) << (64 - bits - 32);
            next += 4;
            bits += 32;
        }
    }

    // Descend the grammar to the single value at the offset.
    while (t.expansionLength[symbol] != 0) {
        PairRecord pr = pairAt(t.pairTree, symbol);
        if (offset <= int64_t(t.expansionLength[pr.left])) {
            symbol = pr.left;
        } else {
            offset -= int64_t(t.expansionLength[pr.left]) + 1;
            symbol = pr.right;
        }
    }
    return int(pairAt(t.pairTree, symbol).left);
}

}  // namespace Brenvik
