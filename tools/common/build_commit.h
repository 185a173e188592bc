// The commit the tools were built from, so that what they make can be traced
// back to the code that made it.
#pragma once

namespace Brenvik::Tools {

// The full commit hash, with "-dirty" when the work tree had changes, or
// "unknown" outside a git checkout.
const char* buildCommit();

}  // namespace Brenvik::Tools
