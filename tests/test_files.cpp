#include "test_files.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace BrenvikTest {

TemporaryDirectory::TemporaryDirectory() {
    // A random name that no other test process holds: creating the directory
    // is the test, since it fails when the name is taken.
    std::random_device entropy;
    std::mt19937_64 names(entropy());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && directory.empty(); ++attempt) {
        const std::filesystem::path candidate = base / ("brenvik-test-" + std::to_string(names() % 1000000000000));
        std::error_code failed;
        if (std::filesystem::create_directory(candidate, failed)) directory = candidate.generic_string();
    }
}

TemporaryDirectory::~TemporaryDirectory() {
    if (!directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
}

std::vector<std::string> readTextLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> result;
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
}

}  // namespace BrenvikTest
