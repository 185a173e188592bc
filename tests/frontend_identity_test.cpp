/*
 * Checks the texts the engine derives about itself: a version number from a build date, the name
 * and credit in their UCI and banner forms, and the directory its program path points to.
 */
#include <gtest/gtest.h>

#include "frontend/command_line.h"
#include "frontend/identity.h"

using namespace Brenvik;

TEST(EngineVersion, BuildDateBecomesDayMonthYearDigits) {
    struct Case {
        const char* date;
        const char* version;
    };
    // The compiler pads a day below ten with a space, so "Jan  1 2000" must still give two digits
    // for the day: 01, 01, 00.
    const Case cases[] = {
        {"Apr 24 2021", "240421"},
        {"Jan  1 2000", "010100"},
        {"Dec 31 1999", "311299"},
        {"Feb  9 2026", "090226"},
        {"Oct 10 2010", "101010"},
        {"Sep 30 2109", "300909"},
        // Not a build date: no version rather than a wrong one.
        {"Foo 24 2021", ""},
        {"an  24 2021", ""},
        {"", ""},
        {"Apr 2021", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(versionFromDate(c.date), c.version) << c.date;
}

TEST(EngineVersion, IdentityFormsDifferOnlyInTheCreditJoin) {
    std::string uci = engineIdentity(true), banner = engineIdentity(false);
    // The expected version follows this test's own compile date, so no fixed number is written
    // here.
    std::string name = "Brenvik " + versionFromDate(__DATE__);
    // The line break lets one string complete an "id name" line and supply the "id author" line
    // after it.
    EXPECT_EQ(uci, name + "\nid author the Brenvik developers");
    EXPECT_EQ(banner, name + " by the Brenvik developers");
}

TEST(ProgramDirectory, IsThePathUpToTheLastSeparator) {
    struct Case {
        const char* path;
        const char* workingDirectory;
        const char* directory;
    };
    // A leading "." is replaced by the working directory: "./build/" under "/home/me" becomes
    // "/home/me" + "/build/".
    const Case cases[] = {
        {"/usr/games/brenvik", "/home/me", "/usr/games/"},
        {"./brenvik", "/home/me", "/home/me/"},
        {"./build/brenvik", "/home/me", "/home/me/build/"},
        {"brenvik", "/home/me", "/home/me/"},     // no separator: "./", then made absolute
        {"build/brenvik", "/home/me", "build/"},  // relative, but not "./": kept as it is
        {"C:\\engines\\brenvik.exe", "/x", "C:\\engines\\"},
        {"a/b\\c", "/x", "a/b\\"},  // whichever separator comes last
        {"../brenvik", "/home/me", "../"},
        {"./brenvik", "", "./"},  // unknown working directory stays relative
    };
    for (const Case& c : cases) EXPECT_EQ(programDirectoryOf(c.path, c.workingDirectory), c.directory) << c.path;
}
