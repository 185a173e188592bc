// The UCI option table: named settings with a kind, a default, bounds and an
// optional handler that applies a change at once.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace Brenvik {

struct EngineOption;
using OptionHandler = std::function<void(const EngineOption&)>;

struct EngineOption {
    std::string defaultText;
    std::string currentText;
    std::string kind;
    int minimum = 0;
    int maximum = 0;
    uint64_t order = 0;
    OptionHandler onChange;
    // The current value as a number, converted once when the text is set:
    // a spin's number, otherwise 1 for the text "true" and 0 for any other.
    double number = 0;

    // The value as a number: spin text converted, "true" as 1, else 0.
    double numeric() const { return number; }
    int integer() const { return int(numeric()); }
    bool enabled() const { return numeric() != 0; }
    const std::string& text() const { return currentText; }
    bool equalsIgnoringCase(const std::string& s) const;
};

EngineOption makeSpin(int defaultValue, int minimum, int maximum, OptionHandler handler = nullptr);
EngineOption makeCheck(bool defaultValue, OptionHandler handler = nullptr);
EngineOption makeString(const std::string& defaultValue, OptionHandler handler = nullptr);
EngineOption makeCombo(const std::string& choices, const std::string& current, OptionHandler handler = nullptr);
EngineOption makeButton(OptionHandler handler = nullptr);

// Orders names case-insensitively, so "hash" and "Hash" are one option.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

class OptionTable {
public:
    // The entry for name; a missing name reads as a button without handler
    // and is not added.
    const EngineOption& operator[](const std::string& name) const;
    // The entry to change in place, or null for a missing name.
    EngineOption* find(const std::string& name);
    bool contains(const std::string& name) const;
    // Adds a freshly made option under name and gives it the next order.
    void add(const std::string& name, const EngineOption& option);
    // Applies a "setoption" value with every rule for ignored values.
    void assign(const std::string& name, const std::string& value);
    // The "uci" listing: one "\noption name ..." line per added option, in order.
    void printOptions(std::ostream& out) const;
    size_t size() const { return entries.size(); }

private:
    std::map<std::string, EngineOption, CaseInsensitiveLess> entries;
    // Names as first added, in listing order.
    std::vector<std::string> listing;
    uint64_t nextOrder = 0;
};

class Engine;

// Creates the engine's options in their listing order, with handlers that act
// on the given engine and read the settings from the engine's own table.
void initOptions(OptionTable& table, Engine& engine);

// Whether text is a plain decimal number (sign, digits, fraction, exponent);
// words such as "ten", "12abc", "nan" or "0x10" are not.
bool isDecimalNumber(const std::string& text);

// The "setoption" command: the words after it ("name" NAME ["value" VALUE]).
void setOptionCommand(OptionTable& table, std::istream& words);

}  // namespace Brenvik
