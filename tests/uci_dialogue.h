// Checks shared by the tests that hold a dialogue with the engine over pipes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_process.h"

namespace BrenvikTest {

inline bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// A line of search output; "info string" lines are messages, not search output.
inline bool isSearchInfo(const std::string& line) {
    return startsWith(line, "info ") && !startsWith(line, "info string");
}

// Nothing of a finished search may follow its "bestmove": "isready" is
// answered with only "readyok".
inline void expectSearchOver(EngineProcess& engine, const std::string& what) {
    engine.send("isready");
    const std::vector<std::string> after = engine.readUntil("readyok");
    ASSERT_FALSE(after.empty()) << what << ": no readyok";
    for (const std::string& line : after) {
        EXPECT_FALSE(isSearchInfo(line)) << what << ": info after bestmove: " << line;
        EXPECT_FALSE(startsWith(line, "bestmove")) << what << ": second bestmove";
    }
}

}  // namespace BrenvikTest
