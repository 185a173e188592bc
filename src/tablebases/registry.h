// Discovery of the Syzygy files under "SyzygyPath", the registry that finds a
// combination's records by material key, and the lazy mapping of its files.
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <string>

#include "tablebases/table_entry.h"
#include "types.h"

namespace Brenvik {

class Position;

// The directory list of the last initTablebases; every file search uses it.
extern std::string tablePaths;
// Largest piece count (kings included) of a registered table; 0 when none.
extern int maxTablePieces;

// Rebuilds the registry from a ':'-separated directory list. Must not run while
// a search probes the tables.
void initTablebases(const std::string& paths);

// The WDL or DTZ record of a material key, or null.
TablebaseEntry* getTable(TableKind kind, Key key);

// The mapping of the record's file, mapped and set up on first use; null when
// the file is missing or unusable. pos names the file through its material.
void* mapTable(TablebaseEntry& entry, const Position& pos);

// Number of registered combinations.
int registeredTableCount();

// Material key of a combination given its piece counts by piece code.
Key materialKeyOf(const int counts[PIECE_CODE_COUNT]);

// A table file found in one of the directories of tablePaths.
class TBFile : public std::ifstream {
public:
    explicit TBFile(const std::string& name);

    // Maps the whole file and checks its size and magic; returns the byte after
    // the magic, or null (nothing mapped). Fatal on an impossible size.
    const uint8_t* map(TableKind kind, void*& address, uint64_t& length);
    const std::string& path() const { return fullPath; }

private:
    std::string fullPath;
};

}  // namespace Brenvik
