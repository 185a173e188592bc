/*
 * Finds out which table files exist and maps each one when a probe first needs it. init walks the
 * material combinations, and add creates a WDL and a DTZ record for each one whose WDL file is
 * found, entered in the hash table under both colour assignments. map later opens the file, checks
 * it and sets the record up under a lock, then publishes it through the ready flag. A record
 * without a usable file keeps a null address, which callers take as no table.
 */
#include "tablebases/registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "board/position.h"
#include "output.h"
#include "platform/platform.h"
#include "tablebases/table_index.h"
#include "tablebases/table_setup.h"

namespace Brenvik {

namespace {

constexpr uint64_t FILE_SIZE_MODULUS = 64;
constexpr uint64_t FILE_SIZE_REMAINDER = 16;
constexpr uint8_t WDL_MAGIC[4] = {0x71, 0xE8, 0x23, 0x5D};
constexpr uint8_t DTZ_MAGIC[4] = {0xD7, 0x66, 0x0C, 0xA5};
constexpr const char* PIECE_LETTERS = " PNBRQK";  // by piece type

std::string sideLetters(const std::vector<PieceType>& side) {
    std::string s;
    for (PieceType pt : side) s += PIECE_LETTERS[pt];
    return s;
}

}  // namespace

void TablebaseRegistry::clear() {
    for (Bucket& b : buckets) b = Bucket{};
    wdlRecords.clear();
    dtzRecords.clear();
}

// Searches forward from the home bucket without wrapping round. If an entry with home 5 reaches
// bucket 6 and finds one with home 6, it takes the bucket and the other moves on to 7. An equal
// key is overwritten, so symmetric material, whose two keys are the same, uses one bucket.
void TablebaseRegistry::insert(Key key, TablebaseEntry* wdl, TablebaseEntry* dtz) {
    Bucket placing{key, wdl, dtz};
    for (int i = homeOf(key); i < BUCKET_COUNT; ++i) {
        if (!buckets[i].wdl || buckets[i].key == placing.key) {
            buckets[i] = placing;
            return;
        }
        // The occupant sits nearer its home than the one being placed: it gives way.
        if (homeOf(buckets[i].key) > homeOf(placing.key)) std::swap(buckets[i], placing);
    }
    fatalExit({}, "TB hash table size too low!");
}

// Only the WDL file decides whether the material is registered; a missing DTZ file shows when map
// first looks for it.
void TablebaseRegistry::add(const std::vector<PieceType>& first, const std::vector<PieceType>& second) {
    const std::string name = sideLetters(first) + "v" + sideLetters(second);
    {
        TBFile file(name + ".rtbw", directories);
        if (!file.is_open()) return;
    }

    int counts[PIECE_CODE_COUNT] = {};
    int swapped[PIECE_CODE_COUNT] = {};
    for (PieceType pt : first) {
        ++counts[makePiece(WHITE, pt)];
        ++swapped[makePiece(BLACK, pt)];
    }
    for (PieceType pt : second) {
        ++counts[makePiece(BLACK, pt)];
        ++swapped[makePiece(WHITE, pt)];
    }

    TablebaseEntry& wdl = wdlRecords.emplace_back();
    wdl.kind = TableKind::Wdl;
    wdl.key = materialKeyOf(counts);
    wdl.key2 = materialKeyOf(swapped);
    wdl.pieceCount = int(first.size() + second.size());
    std::copy(std::begin(counts), std::end(counts), wdl.materialCount);
    const int whitePawns = counts[W_PAWN], blackPawns = counts[B_PAWN];
    wdl.hasPawns = whitePawns + blackPawns > 0;
    for (Piece p = W_PAWN; p <= B_QUEEN; ++p)
        if (typeOf(p) != KING && counts[p] == 1) wdl.hasUniquePieces = true;
    // The side with fewer pawns leads (White on a tie): its pawns pick the file.
    const bool whiteLeads = blackPawns == 0 || (whitePawns > 0 && blackPawns >= whitePawns);
    // A side without pawns cannot lead while the other has some: 3 white against 0 gives {3, 0},
    // and 2 white against 1 black gives {1, 2}.
    wdl.pawnCount[0] = uint8_t(whiteLeads ? whitePawns : blackPawns);
    wdl.pawnCount[1] = uint8_t(whiteLeads ? blackPawns : whitePawns);

    TablebaseEntry& dtz = dtzRecords.emplace_back();
    dtz.kind = TableKind::Dtz;
    dtz.key = wdl.key;
    dtz.key2 = wdl.key2;
    dtz.pieceCount = wdl.pieceCount;
    dtz.hasPawns = wdl.hasPawns;
    dtz.hasUniquePieces = wdl.hasUniquePieces;
    dtz.pawnCount[0] = wdl.pawnCount[0];
    dtz.pawnCount[1] = wdl.pawnCount[1];
    std::copy(std::begin(wdl.materialCount), std::end(wdl.materialCount), dtz.materialCount);

    maxPieceCount = std::max(maxPieceCount, wdl.pieceCount);
    // The buckets keep these addresses, so the records must stay where they are while more are
    // added. The second key finds them when the colours are the other way round.
    insert(wdl.key, &wdl, &dtz);
    insert(wdl.key2, &wdl, &dtz);
}

// Every combination of up to seven pieces, each side's pieces strongest first.
void TablebaseRegistry::registerAllCombinations() {
    constexpr PieceType K = KING;
    auto reg = [this](std::vector<PieceType> a, std::vector<PieceType> b) { add(a, b); };
    for (PieceType p1 = PAWN; p1 <= QUEEN; ++p1) {
        reg({K, p1}, {K});
        for (PieceType p2 = PAWN; p2 <= p1; ++p2) {
            reg({K, p1, p2}, {K});
            reg({K, p1}, {K, p2});
            for (PieceType p3 = PAWN; p3 <= QUEEN; ++p3) reg({K, p1, p2}, {K, p3});
            for (PieceType p3 = PAWN; p3 <= p2; ++p3) {
                reg({K, p1, p2, p3}, {K});
                for (PieceType p4 = PAWN; p4 <= p3; ++p4) {
                    reg({K, p1, p2, p3, p4}, {K});
                    for (PieceType p5 = PAWN; p5 <= p4; ++p5) reg({K, p1, p2, p3, p4, p5}, {K});
                    for (PieceType p5 = PAWN; p5 <= QUEEN; ++p5) reg({K, p1, p2, p3, p4}, {K, p5});
                }
                for (PieceType p4 = PAWN; p4 <= QUEEN; ++p4) {
                    reg({K, p1, p2, p3}, {K, p4});
                    for (PieceType p5 = PAWN; p5 <= p4; ++p5) reg({K, p1, p2, p3}, {K, p4, p5});
                }
            }
            // With equal numbers on both sides the second may not be the stronger, or the same
            // material would be registered twice. For R and B as p1 and p2, a second side starting
            // with R goes no higher than B.
            for (PieceType p3 = PAWN; p3 <= p1; ++p3)
                for (PieceType p4 = PAWN; p4 <= (p3 == p1 ? p2 : p3); ++p4) reg({K, p1, p2}, {K, p3, p4});
        }
    }
}

namespace {

std::string fileNameFor(const TablebaseEntry& entry, const Position& pos) {
    std::string side[COLOR_COUNT];
    for (Color c : {WHITE, BLACK})
        for (PieceType pt : {KING, QUEEN, ROOK, BISHOP, KNIGHT, PAWN})
            side[c].append(size_t(pos.count(c, pt)), PIECE_LETTERS[pt]);
    // A key other than the entry's own is its colour-swapped one. If Black has the queen and White
    // the rook, the name is still KQvKR.
    const bool whiteFirst = pos.materialKey() == entry.key;
    return side[whiteFirst ? WHITE : BLACK] + "v" + side[whiteFirst ? BLACK : WHITE] +
           (entry.kind == TableKind::Wdl ? ".rtbw" : ".rtbz");
}

void reportCorrupted(const std::string& path) { std::cerr << "Corrupted table in file " << path << std::endl; }

}  // namespace

TablebaseEntry::~TablebaseEntry() { unmapFile(mapAddress, mapLength); }

// Each further copy of a piece takes the next key of its row, because the same key used twice
// would cancel under XOR. The result must equal the position's own material key, by which the
// records are looked up.
Key materialKeyOf(const int counts[PIECE_CODE_COUNT]) {
    Key k = 0;
    for (Piece p = W_PAWN; p <= B_KING; ++p)
        for (int i = 0; i < counts[p] && i < SQUARE_COUNT; ++i) k ^= Keys::pieceSquareKeys[p][i];
    return k;
}

const TablebaseRegistry& TablebaseRegistry::none() {
    static const TablebaseRegistry empty;
    return empty;
}

void TablebaseRegistry::init(const std::string& paths) {
    // Comes before the path check, so an empty path switches the tables off.
    clear();
    maxPieceCount = 0;
    directories = paths;
    if (paths.empty() || paths == "<empty>") return;
    // The index tables are the same for every registry: built once, before
    // any registry of the process can probe.
    static std::once_flag indexTablesBuilt;
    std::call_once(indexTablesBuilt, initIndexTables);
    registerAllCombinations();
    writeLine("info string Found " + std::to_string(size()) + " tablebases");
}

void* TablebaseRegistry::map(TablebaseEntry& entry, const Position& pos) const {
    // Pairs with the release store at the end: a thread that sees ready also sees the finished
    // record, and takes no lock.
    if (entry.ready.load(std::memory_order_acquire)) return entry.mapAddress;

    std::lock_guard<std::mutex> guard(entry.kind == TableKind::Wdl ? wdlMappingLock : dtzMappingLock);
    if (entry.ready.load(std::memory_order_relaxed)) return entry.mapAddress;

    TBFile file(fileNameFor(entry, pos), directories);
    void* address = nullptr;
    uint64_t length = 0;
    if (file.is_open() && file.map(entry.kind, address, length)) {
        entry.mapAddress = address;
        entry.mapLength = length;
        if (!setUpEntry(entry, static_cast<const uint8_t*>(address), length)) {
            // Offsets or counts that point outside the file: never read it.
            reportCorrupted(file.path());
            unmapFile(address, length);
            // Nulled so that the destructor does not unmap the range again and callers see no
            // table.
            entry.mapAddress = nullptr;
            entry.mapLength = 0;
            entry.dtzMap = nullptr;
        }
    }
    // Set after a failure too, so a missing or bad file is tried just once.
    entry.ready.store(true, std::memory_order_release);
    return entry.mapAddress;
}

TBFile::TBFile(const std::string& name, const std::string& directories) {
    // GUIs separate the directories as the system's own path lists do.
    std::istringstream list(directories);
    std::string dir;
    while (std::getline(list, dir, PATH_LIST_SEPARATOR)) {
        std::string candidate = dir + "/" + name;
        // Only a regular file (or a link to one) can hold a table; a directory
        // of the same name would open and then fail the size check.
        if (!isRegularFile(candidate)) continue;
        open(pathFromUtf8(candidate), std::ios::binary);
        if (is_open()) {
            fullPath = candidate;
            return;
        }
        // Drops the failed state of the stream before the next directory is tried.
        clear();
    }
}

// A wrong size or a failed mapping ends the process, while a wrong magic is only reported and
// returns null. The mapping passes to the caller through address and length; the result, just past
// the magic, serves as the sign of success.
const uint8_t* TBFile::map(TableKind kind, void*& address, uint64_t& length) {
    address = nullptr;
    length = 0;
    ReadOnlyFile file(fullPath);
    if (!file.isOpen()) return nullptr;

    const int64_t size = file.size();
    if (size < 0 || uint64_t(size) % FILE_SIZE_MODULUS != FILE_SIZE_REMAINDER) {
        fatalExit({}, "Corrupt tablebase file " + fullPath);
    }
    const void* mapping = file.mapWhole(uint64_t(size));
    if (!mapping) {
        fatalExit({}, "Could not mmap() " + fullPath);
    }

    const uint8_t* bytes = static_cast<const uint8_t*>(mapping);
    const uint8_t* magic = kind == TableKind::Wdl ? WDL_MAGIC : DTZ_MAGIC;
    if (std::memcmp(bytes, magic, 4) != 0) {
        reportCorrupted(fullPath);
        unmapFile(mapping, uint64_t(size));
        return nullptr;
    }
    address = const_cast<void*>(mapping);
    length = uint64_t(size);
    return bytes + 4;
}

}  // namespace Brenvik
