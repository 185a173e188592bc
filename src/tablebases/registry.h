// Discovery of the Syzygy files under a directory list, the registry that
// finds a combination's records by material key, and the lazy mapping of
// their files. An engine holds one registry; a search is handed the one it
// probes.
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "tablebases/table_entry.h"
#include "types.h"

namespace Brenvik {

class Position;

class TablebaseRegistry {
public:
    TablebaseRegistry() = default;
    TablebaseRegistry(const TablebaseRegistry&) = delete;
    TablebaseRegistry& operator=(const TablebaseRegistry&) = delete;

    // Rebuilds the registry from a directory list (separated as the system's
    // path lists are); "<empty>" or nothing registers nothing. Must not run
    // while a search probes the tables.
    void init(const std::string& paths);

    // The WDL or DTZ record of a material key, or null.
    TablebaseEntry* get(TableKind kind, Key key) const {
        for (int i = homeOf(key);; ++i)
            if (buckets[i].key == key || !buckets[i].wdl)
                return kind == TableKind::Wdl ? buckets[i].wdl : buckets[i].dtz;
    }

    // The mapping of the record's file, mapped and set up on first use; null
    // when the file is missing or unusable. pos names the file through its
    // material. Safe to call from several searching threads at once.
    void* map(TablebaseEntry& entry, const Position& pos) const;

    // Number of registered combinations.
    int size() const { return int(wdlRecords.size()); }
    // Largest piece count (kings included) of a registered table; 0 when none.
    int maxPieces() const { return maxPieceCount; }
    // The directory list of the last init; every file search uses it.
    const std::string& paths() const { return directories; }

    // A registry that never holds a table, for a search handed none.
    static const TablebaseRegistry& none();

private:
    static constexpr int BUCKET_COUNT = 4096;

    struct Bucket {
        Key key = 0;
        TablebaseEntry* wdl = nullptr;
        TablebaseEntry* dtz = nullptr;
    };

    static int homeOf(Key key) { return int(key & (BUCKET_COUNT - 1)); }
    void clear();
    void registerAllCombinations();
    void add(const std::vector<PieceType>& first, const std::vector<PieceType>& second);
    void insert(Key key, TablebaseEntry* wdl, TablebaseEntry* dtz);

    // Robin Hood hashing over the low 12 bits of the material key; the extra
    // bucket at the end is never filled, so every scan stops there at the latest.
    Bucket buckets[BUCKET_COUNT + 1];
    // Deques: a record never moves once added, so the buckets can point at it.
    std::deque<TablebaseEntry> wdlRecords;
    std::deque<TablebaseEntry> dtzRecords;
    std::string directories;
    int maxPieceCount = 0;
    // One lock per kind of table for the first mapping of a file.
    mutable std::mutex wdlMappingLock;
    mutable std::mutex dtzMappingLock;
};

// Material key of a combination given its piece counts by piece code.
Key materialKeyOf(const int counts[PIECE_CODE_COUNT]);

// A table file found in one of the directories of a list.
class TBFile : public std::ifstream {
public:
    TBFile(const std::string& name, const std::string& directories);

    // Maps the whole file and checks its size and magic; returns the byte after
    // the magic, or null (nothing mapped). Fatal on an impossible size.
    const uint8_t* map(TableKind kind, void*& address, uint64_t& length);
    const std::string& path() const { return fullPath; }

private:
    std::string fullPath;
};

}  // namespace Brenvik
