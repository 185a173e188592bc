// The debug log: a copy of the whole UCI dialogue in a file, made below the
// standard streams so every reader and writer is logged without knowing it.
#pragma once

#include <streambuf>
#include <string>

namespace Brenvik {

// Passes characters through to target and copies them to logTarget, each
// line marked with prefix (">> " for what is read, "<< " for what is
// written). Lines go into the file whole, so that a command read while a
// search thread prints never lands in the middle of an output line.
class Tie : public std::streambuf {
public:
    Tie(std::streambuf* target, std::streambuf* logTarget, const char* prefix)
        : target(target), logTarget(logTarget), prefix(prefix) {}

    // Writes out a last line that has no newline yet.
    void flushPendingLine();

    std::streambuf* target;
    std::streambuf* logTarget;

protected:
    int sync() override;
    int_type overflow(int_type c) override;
    int_type underflow() override;
    int_type uflow() override;

private:
    int_type log(int_type c);
    void writeLine(bool withNewline);

    const char* prefix;
    std::string pendingLine;
};

// Starts logging into fileName (truncating it) when no log is open, stops
// and restores the streams when fileName is empty. A file that cannot be
// opened ends the process with status 1.
void startLogger(const std::string& fileName);

}  // namespace Brenvik
