/*
 * Chooses between readline and std::getline by one flag; the history is loaded at construction,
 * extended by remember and saved at destruction, in interactive mode only.
 */
#include "lineinput.h"

#include <readline/history.h>
#include <readline/readline.h>

#include <cstdlib>

namespace {

constexpr int HISTORY_LINES = 1000;

std::string getHistoryPath() {
    const char* home = std::getenv("HOME");
    // Without a usable HOME the path stays empty, and history then lasts only for the session.
    return home && *home ? std::string(home) + "/.flatsql_history" : std::string();
}

}  // namespace

LineInput::LineInput(std::istream& in, bool interactive) : In(in), Interactive(interactive) {
    if (!Interactive)
        return;
    HistoryPath = getHistoryPath();
    using_history();
    stifle_history(HISTORY_LINES);
    if (!HistoryPath.empty())
        read_history(HistoryPath.c_str());
}

LineInput::~LineInput() {
    if (Interactive && !HistoryPath.empty())
        write_history(HistoryPath.c_str());
}

std::optional<std::string> LineInput::readLine(const std::string& prompt) {
    if (!Interactive) {
        std::string line;
        if (!std::getline(In, line))
            return std::nullopt;
        return line;
    }
    char* line = readline(prompt.c_str());
    // Null means end of input; an empty line comes back as an empty string.
    if (!line)
        return std::nullopt;
    std::string text = line;
    // readline allocates each line with malloc and leaves freeing it to the caller.
    std::free(line);
    return text;
}

void LineInput::remember(const std::string& entry) {
    if (Interactive && !entry.empty())
        add_history(entry.c_str());
}
