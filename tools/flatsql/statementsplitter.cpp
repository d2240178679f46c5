/*
 * Scans SQL character by character, carrying the unfinished text in Pending and the open quote
 * character in Quote from one addLine call to the next; takeRest hands out what remains and resets
 * both.
 */
#include "statementsplitter.h"

namespace {

std::string trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool isQuote(char c) { return c == '\'' || c == '"' || c == '`'; }

}  // namespace

// Trimmed because addLine leaves a line break in Pending after a line of SQL, and that alone must
// not count as a statement.
bool StatementSplitter::isPending() const { return Quote != 0 || !trim(Pending).empty(); }

std::vector<std::string> StatementSplitter::addLine(const std::string& line) {
    std::vector<std::string> units;
    if (!isPending()) {
        std::string command = trim(line);
        if (isDotCommand(command)) {
            Pending.clear();
            units.push_back(command);
            return units;
        }
    }
    for (size_t at = 0; at < line.size(); ++at) {
        char c = line[at];
        if (Quote != 0) {
            // A doubled quote inside a literal stands for itself and keeps it open.
            if (c == Quote)
                Quote = 0;
        } else if (isQuote(c)) {
            Quote = c;
        } else if (c == '-' && at + 1 < line.size() && line[at + 1] == '-') {
            // Drops the rest of the line; the line break added below still separates the words
            // around the comment.
            break;
        } else if (c == ';') {
            std::string statement = trim(Pending);
            Pending.clear();
            // An empty statement, as between the two in ";;", yields no unit.
            if (!statement.empty())
                units.push_back(statement);
            continue;
        }
        Pending += c;
    }
    Pending += '\n';
    return units;
}

std::optional<std::string> StatementSplitter::takeRest() {
    std::string statement = trim(Pending);
    Pending.clear();
    Quote = 0;
    if (statement.empty())
        return std::nullopt;
    return statement;
}
