// Setting a mapped file up as the compressed tables of its registry record.
#pragma once

#include <cstdint>

#include "tablebases/table_entry.h"

namespace Brenvik {

// Reads the piece orders, headers, value maps and section offsets of the file
// (base[0..length), magic included) into entry. False when anything the file
// describes lies outside it or does not belong to the entry's material: such a
// file must not be read at all.
bool setUpEntry(TablebaseEntry& entry, const uint8_t* base, uint64_t length);

// Distance in plies plus one of a decoded DTZ value for the given WDL result,
// or -1 when the value is outside its value map.
int dtzPlies(const TablebaseEntry& entry, int file, int value, int wdl);

}  // namespace Brenvik
