// StatementSplitter cuts input lines into units to run: SQL statements,
// which may span lines and end at a ";" outside quotes and comments, and
// dot-commands, which are one line that starts with "." while no statement
// is pending.
#pragma once

#include <optional>
#include <string>
#include <vector>

class StatementSplitter {
public:
    // Takes one line (without its line break); answers the units it completes.
    std::vector<std::string> addLine(const std::string& line);
    // The unfinished statement at the end of the input, if it holds any text.
    std::optional<std::string> takeRest();
    bool isPending() const;

    static bool isDotCommand(const std::string& unit) { return !unit.empty() && unit[0] == '.'; }

private:
    std::string Pending;
    char Quote = 0;  // the quote character of an open literal or identifier
};
