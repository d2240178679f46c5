/*
 * Turns each row into text and writes it at once for CSV and TSV, but holds it for a table, whose
 * column widths are known only after the last row. The caller has to call begin, then row for each
 * row, then finish, which prints the held table; if begin was never called, Columns is empty and
 * no table is written. Measuring and cutting share one UTF-8 decoder, so padding and cuts count
 * the same cells.
 */
#include "resultprinter.h"

#include <algorithm>
#include <cwchar>

namespace {

// Values wider than this are cut, so that one memo does not push every
// other column off the screen.
constexpr size_t MAX_CELL_WIDTH = 48;
const std::string NULL_TEXT = "NULL";

// Decodes the UTF-8 character at text[at]; answers its length, 1 for a byte
// that starts no valid sequence (then shown as one cell).
size_t decodeCharacter(const std::string& text, size_t at, char32_t& character) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is
    // 14, so three. A continuation byte such as 0xA9 fits no case and gets 0.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        character = U'?';
        return 1;
    }
    // Drops the length marker from the lead byte. For two bytes the mask is 0x1F, so 0xC3 0xA9
    // gives 3, and the loop makes it (3 << 6) | 0x29 = 0xE9.
    character = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next >> 6) != 2) {
            character = U'?';
            return 1;
        }
        character = (character << 6) | (next & 0x3F);
    }
    return length;
}

size_t getCharacterWidth(char32_t character) {
    int width = wcwidth(static_cast<wchar_t>(character));
    // wcwidth answers -1 for a character it counts as not printable; that still gets one cell
    // here.
    return width < 0 ? 1 : static_cast<size_t>(width);
}

// Control characters (a memo's line breaks, tabs) would break the table's lines.
std::string flattenControls(const std::string& text) {
    std::string flat = text;
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
    // be replaced too.
    std::replace_if(flat.begin(), flat.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
    return flat;
}

// Cuts the text to at most maxWidth cells, whole characters only, marking the cut.
std::string fitWidth(const std::string& text, size_t maxWidth) {
    if (ResultPrinter::getDisplayWidth(text) <= maxWidth)
        return text;
    size_t width = 0, at = 0;
    while (at < text.size()) {
        char32_t character;
        size_t length = decodeCharacter(text, at, character);
        size_t cells = getCharacterWidth(character);
        // Three cells are kept for the dots: with a limit of 48 the text may fill 45, and a
        // two-cell character after 44 is left out whole. maxWidth must be at least 3, as the
        // subtraction is unsigned.
        if (width + cells > maxWidth - 3)
            break;
        width += cells;
        at += length;
    }
    return text.substr(0, at) + "...";
}

std::string quoteCsv(const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// TSV has no quoting: tabs and line breaks inside a value are escaped.
std::string escapeTsv(const std::string& field) {
    std::string escaped;
    for (char c : field) {
        switch (c) {
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\\': escaped += "\\\\"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace

ResultPrinter::ResultPrinter(std::ostream& out, OutputMode mode) : Out(out), Mode(mode) {}

size_t ResultPrinter::getDisplayWidth(const std::string& text) {
    size_t width = 0;
    for (size_t at = 0; at < text.size();) {
        char32_t character;
        at += decodeCharacter(text, at, character);
        width += getCharacterWidth(character);
    }
    return width;
}

void ResultPrinter::begin(const std::vector<std::string>& columns) {
    Columns = columns;
    if (Mode != OutputMode::Table)
        writeSeparated(columns, Mode == OutputMode::Csv ? ',' : '\t');
}

void ResultPrinter::row(const OdbcRow& values) {
    ++RowCount;
    std::vector<std::string> fields;
    for (const auto& value : values) {
        // NULL shows as a word in a table but as an empty field in CSV and TSV, where it looks the
        // same as an empty string.
        if (Mode == OutputMode::Table)
            fields.push_back(value ? fitWidth(flattenControls(*value), MAX_CELL_WIDTH) : NULL_TEXT);
        else
            fields.push_back(value.value_or(""));
    }
    if (Mode == OutputMode::Table)
        HeldRows.push_back(std::move(fields));
    else
        writeSeparated(fields, Mode == OutputMode::Csv ? ',' : '\t');
}

size_t ResultPrinter::finish() {
    if (Mode == OutputMode::Table && !Columns.empty())
        writeTable();
    Out.flush();
    return RowCount;
}

void ResultPrinter::writeSeparated(const std::vector<std::string>& fields, char separator) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            Out << separator;
        Out << (separator == ',' ? quoteCsv(fields[i]) : escapeTsv(fields[i]));
    }
    Out << '\n';
}

void ResultPrinter::writeTable() {
    std::vector<size_t> widths;
    for (const auto& column : Columns)
        widths.push_back(getDisplayWidth(column));
    // widths has one entry per column, so a row must not hold more values than begin received
    // names.
    for (const auto& row : HeldRows)
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], getDisplayWidth(row[i]));

    writeTableLine(Columns, widths);
    for (size_t i = 0; i < widths.size(); ++i)
        Out << (i > 0 ? "-+-" : "") << std::string(widths[i], '-');
    Out << '\n';
    for (const auto& row : HeldRows)
        writeTableLine(row, widths);
    HeldRows.clear();
}

void ResultPrinter::writeTableLine(const std::vector<std::string>& cells, const std::vector<size_t>& widths) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += " | ";
        line += cells[i] + std::string(widths[i] - getDisplayWidth(cells[i]), ' ');
    }
    // Drops the padding after the last cell. For a line of spaces only, find_last_not_of answers
    // npos, and npos + 1 wraps to 0, which erases everything.
    line.erase(line.find_last_not_of(' ') + 1);
    Out << line << '\n';
}
