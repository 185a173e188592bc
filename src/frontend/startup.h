// The engine brought up the way the program starts and taken down the way it
// ends; the program, and whatever else wants the whole engine in process,
// go through here.
#pragma once

namespace Brenvik {

// The options, the tables, the pool's threads with their table (at the
// "Threads" and "Hash" values), the tablebases of "SyzygyPath", then the
// network of "Use NNUE" and "EvalFile"; the pool reports to the UCI output.
void startEngine();
// Waits for a running search and removes the pool's threads.
void stopEngine();

}  // namespace Brenvik
