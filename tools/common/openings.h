// Opening positions for self-play and matches, read from EPD or FEN files.
#pragma once

#include <string>
#include <vector>

namespace Brenvik::Tools {

struct Opening {
    std::string fen;
    bool chess960 = false;
};

// One EPD/FEN per line; lines starting with '#' and blank lines are skipped.
std::vector<Opening> loadOpenings(const std::string& path, bool chess960);

}  // namespace Brenvik::Tools
