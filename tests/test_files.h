// Scratch directories and text files for the tests, on every system.
#pragma once

#include <string>
#include <vector>

namespace BrenvikTest {

// A fresh empty directory under the system's temporary directory, removed
// with everything in it when the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return directory; }
    std::string file(const std::string& name) const { return directory + "/" + name; }

private:
    std::string directory;
};

// Whole contents of a text file as lines; empty if it cannot be read.
std::vector<std::string> readTextLines(const std::string& path);

}  // namespace BrenvikTest
