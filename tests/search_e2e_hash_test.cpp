// The transposition table's size over the UCI dialogue, including the one
// fatal outcome: memory that cannot be had.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine_process.h"

using namespace BrenvikTest;

TEST(SearchHashOption, AnAllocationThatFailsEndsTheEngineWithItsMessage) {
    int overcommit = 0;
    std::ifstream("/proc/sys/vm/overcommit_memory") >> overcommit;
    // With unconditional overcommit 32 TB would be granted and then touched.
    if (overcommit == 1) GTEST_SKIP() << "the system grants any allocation";
    // Sanitizer builds must report the failure to the program, not abort.
    const char* previous = std::getenv("ASAN_OPTIONS");
    const std::string asan = std::string(previous ? previous : "") + (previous ? ":" : "") +
                             "allocator_may_return_null=1";
    setenv("ASAN_OPTIONS", asan.c_str(), 1);

    EngineRun run = runEngine({}, {"setoption name Hash value 33554432", "isready"});
    if (previous)
        setenv("ASAN_OPTIONS", previous, 1);
    else
        unsetenv("ASAN_OPTIONS");

    EXPECT_EQ(run.status, 1);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "Failed to allocate 33554432MB for transposition table.");
}

TEST(SearchHashOption, ResizingBetweenSearchesKeepsTheEngineSearching) {
    EngineRun run = runEngine(
        {}, {"setoption name Hash value 1", "go depth 4", "isready", "setoption name Hash value 64", "go depth 4",
             "isready", "setoption name hash value 0", "go depth 4"});
    EXPECT_EQ(run.status, 0);
    int bestmoves = 0;
    for (const std::string& line : run.lines) bestmoves += line.rfind("bestmove ", 0) == 0;
    EXPECT_EQ(bestmoves, 3);
}
