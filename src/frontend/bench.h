// "bench": a fixed list of positions searched through the ordinary command
// handlers; its node count is the fingerprint of a build's search.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "board/position.h"

namespace Brenvik {

class Engine;

// The built-in list: FENs (optionally with " moves ...") and a few
// "setoption" commands that switch Chess960 on and off around its position.
extern const std::vector<std::string> BENCH_POSITIONS;

// The commands the benchmark runs for its arguments (hash, threads, limit,
// source, limit type, evaluation mode; defaults 16 1 13 default depth mixed).
// currentFen stands for the source "current". Returns false, with the file
// name in failedFile, when the source names a file that cannot be read; and
// with failedFile empty and the reason in refusal when the limit would not
// end the searches by itself (the benchmark waits for each one to end).
bool benchCommands(std::istream& words, const std::string& currentFen, std::vector<std::string>& commands,
                   std::string& failedFile, std::string* refusal = nullptr);

// The "bench" handler: runs the commands, progress and totals on standard error.
void benchCommand(Engine& engine, Position& position, std::istream& words, StateListPtr& states);

}  // namespace Brenvik
