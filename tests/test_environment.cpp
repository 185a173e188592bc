// ctest runs every test in a process of its own, so the start-up tables
// must be built before any test, not by whichever test happens to run first.
#include <gtest/gtest.h>

#include "test_init.h"

namespace {

class EngineTablesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Brenvik::Testing::initEngineTables(); }
};

const auto* const engineTables = ::testing::AddGlobalTestEnvironment(new EngineTablesEnvironment);

}  // namespace
