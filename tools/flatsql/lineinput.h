// LineInput reads the lines of the interactive shell with readline (line
// editing, and a history kept in ~/.flatsql_history across sessions), or
// the lines of a stream when the input is not a terminal.
#pragma once

#include <istream>
#include <optional>
#include <string>

class LineInput {
public:
    // Reads from readline when interactive, from the stream otherwise.
    LineInput(std::istream& in, bool interactive);
    ~LineInput();
    LineInput(const LineInput&) = delete;
    LineInput& operator=(const LineInput&) = delete;

    // The next line without its line break, or nothing at the end of input.
    std::optional<std::string> readLine(const std::string& prompt);
    // Records a whole statement or command in the history.
    void remember(const std::string& entry);

private:
    std::istream& In;
    bool Interactive;
    std::string HistoryPath;
};
