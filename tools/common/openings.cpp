/*
 * Turns a text file of positions into openings with six-field FENs, skipping lines with fewer than
 * four fields. A path that cannot be opened gives an empty list.
 */
#include "common/openings.h"

#include <fstream>
#include <sstream>

namespace Brenvik::Tools {

std::vector<Opening> loadOpenings(const std::string& path, bool chess960) {
    std::vector<Opening> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        // EPD: the four position fields, then operations we do not need.
        std::istringstream fields(line.substr(first));
        std::string f[6];
        int n = 0;
        while (n < 6 && fields >> f[n]) {
            // The move counters are used only when both are plain digits; a line that goes on with
            // "bm Nf3;" stops at four fields and gets "0 1".
            if (n >= 4 && f[n].find_first_not_of("0123456789") != std::string::npos) break;
            ++n;
        }
        if (n < 4) continue;
        std::string fen = f[0] + " " + f[1] + " " + f[2] + " " + f[3];
        fen += n == 6 ? " " + f[4] + " " + f[5] : " 0 1";
        out.push_back({fen, chess960});
    }
    return out;
}

}  // namespace Brenvik::Tools
