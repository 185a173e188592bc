// A fatal error may be found by several threads at once (the search and the
// command loop both check the network); the process must report it once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "output.h"

TEST(FatalExit, ThreadedErrorsRaisedAtTheSameMomentAreReportedOnce) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            constexpr int THREADS = 8;
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < THREADS; ++i)
                threads.emplace_back([&ready, i] {
                    ++ready;
                    while (ready < THREADS) {
                    }
                    Brenvik::fatalExit({}, "fatal error from thread " + std::to_string(i));
                });
            for (std::thread& t : threads) t.join();
        },
        testing::ExitedWithCode(1), "^fatal error from thread [0-7]\n$");
}
