// Where the command loop's lines come from: standard input, or, in a process
// that follows another (a cluster rank after the first), that process's
// relay. The leader hands on the commands that every process must see and
// waits for the followers on "isready".
#pragma once

#include <iostream>
#include <string>

namespace Brenvik {

class CommandSource {
public:
    virtual ~CommandSource() = default;

    // Whether this process reads the GUI's input and answers it.
    virtual bool leads() const { return true; }
    // The next command line; false at the end of input.
    virtual bool next(std::string& line) { return bool(std::getline(std::cin, line)); }
    // The leader: a command that the followers must handle too, in order.
    virtual void share(const std::string&) {}
    // "isready": returns once every follower has handled every command
    // shared before (a follower only confirms).
    virtual void synchronise() {}
};

// Standard input and nobody to follow or lead.
inline CommandSource& standardInput() {
    static CommandSource source;
    return source;
}

}  // namespace Brenvik
