// What a packager gets: the cmake install of this build into a staging
// directory, the engine that lands there, and a manual page that lists every
// option the engine announces, with its kind and default.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine_process.h"

using namespace BrenvikTest;

namespace {

constexpr const char* PREFIX = "/usr/local";

// The text after word in line, up to the next of the given words (or the end).
std::string fieldAfter(const std::string& line, const std::string& word, const std::vector<std::string>& enders) {
    size_t start = line.find(" " + word + " ");
    if (start == std::string::npos) return "";
    start += word.size() + 2;
    size_t end = line.size();
    for (const std::string& e : enders) {
        size_t at = line.find(" " + e + " ", start);
        if (at != std::string::npos && at < end) end = at;
    }
    std::string field = line.substr(start, end - start);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    return field;
}

// The manual page's one-line summary of an option, from the engine's own
// "option name ... type ..." line.
std::string summaryOf(const std::string& optionLine) {
    const std::string type = fieldAfter(optionLine + " ", "type", {"default"});
    const std::string def = fieldAfter(optionLine + " ", "default", {"min", "var"});
    if (type == "button") return "button.";
    if (type == "check") return "check, default " + def + ".";
    if (type == "string") return def.empty() ? "string, empty by default." : "string, default " + def + ".";
    if (type == "spin")
        return "spin, default " + def + ", range " + fieldAfter(optionLine + " ", "min", {"max"}) + " to " +
               fieldAfter(optionLine + " ", "max", {}) + ".";
    if (type == "combo") {
        std::string choices;
        for (size_t at = optionLine.find(" var "); at != std::string::npos; at = optionLine.find(" var ", at + 1))
            choices += (choices.empty() ? "" : ", ") + fieldAfter(optionLine.substr(at) + " ", "var", {"var"});
        return "combo, default " + def + ", one of " + choices + ".";
    }
    return "unknown type " + type;
}

// Roff text as it reads: "\-" is a plain minus.
std::string unescaped(std::string line) {
    for (size_t at = line.find("\\-"); at != std::string::npos; at = line.find("\\-", at)) line.erase(at, 1);
    return line;
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) && (st.st_mode & S_IXOTH);
}

}  // namespace

TEST(Install, StagedInstallHoldsTheEngineAndAManualPageThatListsEveryOption) {
    TemporaryDirectory stage;
    const std::string command = std::string("DESTDIR='") + stage.path() + "' '" + BRENVIK_CMAKE + "' --install '" +
                                BRENVIK_BUILD_DIR + "' --prefix " + PREFIX + " > '" + stage.file("log") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const std::string root = stage.path() + PREFIX + "/";
    const std::string engine = root + BRENVIK_INSTALL_BINDIR + "/brenvik";
    const std::string manual = root + BRENVIK_INSTALL_MANDIR + "/man6/brenvik.6";
    ASSERT_TRUE(isExecutableFile(engine)) << engine;

    // The installed engine runs on its own and announces its options.
    EngineProcess installed({}, "", engine);
    installed.send("uci");
    std::vector<std::string> announced = installed.readUntil("uciok");
    ASSERT_FALSE(announced.empty());
    installed.closeInput();
    EXPECT_EQ(installed.waitForExit().value_or(-1), 0);
    std::map<std::string, std::string> options;  // name -> summary
    for (const std::string& line : announced)
        if (line.rfind("option name ", 0) == 0) options[fieldAfter(line, "name", {"type"})] = summaryOf(line);
    ASSERT_GE(options.size(), 20u);

    // Every entry of the page's option section, name and the summary line after it.
    std::ifstream page(manual);
    ASSERT_TRUE(page) << manual;
    std::vector<std::string> lines;
    for (std::string line; std::getline(page, line);) lines.push_back(unescaped(line));
    EXPECT_EQ(lines.front().rfind(".TH BRENVIK 6 ", 0), 0u) << lines.front();
    std::map<std::string, std::string> documented;
    bool inOptions = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(".SH ", 0) == 0) inOptions = lines[i] == ".SH UCI OPTIONS";
        if (inOptions && lines[i] == ".TP" && i + 2 < lines.size() && lines[i + 1].rfind(".B ", 0) == 0)
            documented[lines[i + 1].substr(3)] = lines[i + 2];
    }
    for (const auto& [name, summary] : options) {
        ASSERT_TRUE(documented.count(name)) << "the manual page does not list the option " << name;
        EXPECT_EQ(documented[name], summary) << name;
    }
    for (const auto& [name, summary] : documented)
        EXPECT_TRUE(options.count(name)) << "the manual page lists " << name << ", which the engine does not have";

    // The command line and the developer commands have their sections too.
    for (const char* section : {".SH SYNOPSIS", ".SH UCI COMMANDS", ".SH DEVELOPER COMMANDS"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), section), lines.end()) << section;
    for (const char* command : {".B d", ".B eval", ".B flip", ".B compiler"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), command), lines.end()) << command;
}
