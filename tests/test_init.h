// Builds the start-up tables once for every test that needs a board.
#pragma once

#include "frontend/tables.h"

namespace Brenvik::Testing {

inline void initEngineTables() { initTables(); }

}  // namespace Brenvik::Testing
