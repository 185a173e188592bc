// "d": the board diagram and what is known about the position.
#pragma once

#include <string>

#include "board/position.h"

namespace Brenvik {

class Engine;
class TablebaseRegistry;

// The whole "d" report, without the final newline, with the lines of the
// given tablebases.
std::string positionReport(const Position& position, const TablebaseRegistry& tables);

// Writes positionReport, with the engine's tablebases, under the output lock.
void displayCommand(Engine& engine, const Position& position);

// "eval": reports the evaluation in use (or ends the program when the
// network is missing), then writes the breakdown of the position read again
// in the "UCI_Chess960" mode.
void evalCommand(Engine& engine, const Position& position);

// The two tablebase lines of the report for a win/draw/loss result
// (-2..2), a distance to zeroing and the status of each probe.
std::string tablebaseLines(int wdl, int wdlStatus, int dtz, int dtzStatus);

}  // namespace Brenvik
