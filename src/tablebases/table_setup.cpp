/*
 * Walks once through a mapped table file and points the registry record at its sections, then
 * converts decoded DTZ values with what was read. setUpEntry moves one offset through piece
 * orders, headers, DTZ value maps, samples, run lengths and blocks, each section covering all
 * files and halves before the next begins. The headers must come before the later sections, whose
 * sizes they supply. The record keeps pointers into the mapping, so the mapping has to outlive
 * their use.
 */
#include "tablebases/table_setup.h"

#include "tablebases/byte_reader.h"
#include "tablebases/table_index.h"

namespace Brenvik {

namespace {

constexpr size_t MAGIC_BYTES = 4;
constexpr uint64_t BLOCK_ALIGNMENT = 64;

// The file's piece order for one half must list exactly the combination's pieces.
bool orderMatchesMaterial(const CompressedTable& t, const TablebaseEntry& e) {
    int counts[PIECE_CODE_COUNT] = {};
    for (int i = 0; i < e.pieceCount; ++i) ++counts[t.pieceOrder[i]];
    for (int p = 0; p < PIECE_CODE_COUNT; ++p)
        if (counts[p] != e.materialCount[p]) return false;
    return true;
}

// Testing pos first keeps length - pos from wrapping, and no sum is formed that a huge count could
// overflow.
bool fits(uint64_t pos, uint64_t bytes, uint64_t length) { return pos <= length && bytes <= length - pos; }

bool readValueMaps(TablebaseEntry& e, const uint8_t* base, uint64_t length, uint64_t& pos) {
    const uint64_t start = pos;
    e.dtzMap = base + start;
    for (int f = 0; f < e.files(); ++f) {
        CompressedTable& t = e.items[0][f];
        if (!(t.flags & TableFlags::MAPPED)) continue;
        const bool wide = t.flags & TableFlags::WIDE_MAPS;
        if (wide) pos += pos & 1;
        for (int m = 0; m < 4; ++m) {
            uint64_t unit = wide ? 2 : 1;
            if (!fits(pos, unit, length)) return false;
            uint64_t count = wide ? readLe16(base + pos) : base[pos];
            if (wide && (pos - start) % 2 != 0) return false;
            // Starts are counted in units from dtzMap, plus one to step over the count itself. If
            // the first map holds 3 values, its start is 1 and the next map's is 5, for narrow and
            // wide maps alike.
            uint64_t first = (pos - start) / unit + 1;
            if (first > UINT16_MAX || !fits(pos + unit, count * unit, length)) return false;
            t.dtzMapStart[m] = uint16_t(first);
            t.dtzMapCount[m] = uint16_t(count);
            pos += unit + count * unit;
        }
    }
    pos += pos & 1;
    return true;
}

}  // namespace

bool setUpEntry(TablebaseEntry& e, const uint8_t* base, uint64_t length) {
    const int halves = e.halves();
    const int files = e.files();
    const bool bothPawns = e.pawnsOnBothSides();
    uint64_t pos = MAGIC_BYTES + 1;  // the byte after the magic carries nothing we need

    for (int f = 0; f < files; ++f) {
        for (int h = 0; h < 2; ++h) e.items[h][f] = CompressedTable{};
        const uint64_t orderBytes = bothPawns ? 2 : 1;
        if (!fits(pos, orderBytes + uint64_t(e.pieceCount), length)) return false;
        const uint8_t* order = base + pos;
        pos += orderBytes;
        // Each byte carries one piece for both halves: the low four bits belong to half 0, the
        // high four to half 1.
        for (int i = 0; i < e.pieceCount; ++i)
            for (int h = 0; h < halves; ++h) e.items[h][f].pieceOrder[i] = (base[pos + uint64_t(i)] >> (4 * h)) & 15;
        pos += uint64_t(e.pieceCount);
        for (int h = 0; h < halves; ++h) {
            CompressedTable& t = e.items[h][f];
            const int leadOrder = (order[0] >> (4 * h)) & 15;
            // Without pawns on both sides there is no second order byte; 15 stands for a step that
            // computeGroups does not reach.
            const int pawnOrder = bothPawns ? (order[1] >> (4 * h)) & 15 : 15;
            if (!orderMatchesMaterial(t, e) || !computeGroups(t, e, leadOrder, pawnOrder, f)) return false;
        }
    }
    pos += pos & 1;

    for (int f = 0; f < files; ++f)
        for (int h = 0; h < halves; ++h) {
            if (pos > length) return false;
            size_t used = readTableHeader(e.items[h][f], base + pos, length - pos);
            if (used == 0) return false;
            pos += used;
        }

    if (e.kind == TableKind::Dtz && !readValueMaps(e, base, length, pos)) return false;

    for (int f = 0; f < files; ++f)
        for (int h = 0; h < halves; ++h) {
            CompressedTable& t = e.items[h][f];
            // Dividing the remaining length avoids the overflow that sampleCount * 6 could cause
            // in the test.
            if (!fits(pos, 0, length) || t.sampleCount > (length - pos) / 6) return false;
            t.samples = base + pos;
            pos += t.sampleCount * 6;
        }
    for (int f = 0; f < files; ++f)
        for (int h = 0; h < halves; ++h) {
            CompressedTable& t = e.items[h][f];
            if (!fits(pos, uint64_t(t.blockRunLengthCount) * 2, length)) return false;
            t.blockRunLengths = base + pos;
            pos += uint64_t(t.blockRunLengthCount) * 2;
        }
    for (int f = 0; f < files; ++f)
        for (int h = 0; h < halves; ++h) {
            CompressedTable& t = e.items[h][f];
            // Rounds up to a multiple of 64 from the file's start: 130 becomes 192 and 128 stays.
            // This may pass the end of the file, which fits then rejects.
            pos = (pos + BLOCK_ALIGNMENT - 1) & ~(BLOCK_ALIGNMENT - 1);
            if (!fits(pos, t.blockDataBytes, length)) return false;
            t.blocks = base + pos;
            pos += t.blockDataBytes;
        }
    return true;
}

int dtzPlies(const TablebaseEntry& e, int file, int value, int wdl) {
    const CompressedTable& t = e.items[0][file];
    if (wdl < -2 || wdl > 2 || value < 0) return -1;
    if (t.flags & TableFlags::MAPPED) {
        static constexpr int MAP_OF_RESULT[5] = {1, 3, 0, 2, 0};  // loss .. win
        const int m = MAP_OF_RESULT[wdl + 2];
        if (value >= t.dtzMapCount[m]) return -1;
        // dtzMapStart already skips the map's count, so the value is simply added to it.
        const size_t element = size_t(t.dtzMapStart[m]) + size_t(value);
        value = (t.flags & TableFlags::WIDE_MAPS) ? readLe16(e.dtzMap + 2 * element) : e.dtzMap[element];
    }
    // Values not stored in plies are doubled, and results of 1 and -1 are doubled whatever the
    // flags say. A win with value 10 gives 21, or 11 with WIN_PLIES. Valid results are at least 1,
    // so -1 stays free for failure.
    const bool doubled = (wdl == 2 && !(t.flags & TableFlags::WIN_PLIES)) ||
                         (wdl == -2 && !(t.flags & TableFlags::LOSS_PLIES)) || wdl == 1 || wdl == -1;
    if (doubled) value *= 2;
    return value + 1;
}

}  // namespace Brenvik
