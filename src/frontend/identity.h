// What this build is: the engine's name and version, and how it was compiled.
#pragma once

#include <string>

namespace Brenvik {

// "Brenvik DDMMYY" plus the credit: "\nid author ..." for the "uci" answer,
// " by ..." for the start-up banner.
std::string engineIdentity(bool forUci);

// DDMMYY from a date written like the compiler's build date, "Apr 24 2021"
// (the day may be space-padded: "Apr  4 2021"). Empty if it is not one.
std::string versionFromDate(const std::string& date);

// The "compiler" report: compiler, platform, the instruction sets the build
// relies on and the compiler's own version text.
std::string compilerReport();

}  // namespace Brenvik
