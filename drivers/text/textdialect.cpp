/*
 * Turns option text into TextTableOptions and settles an open delimiter and line end from sample
 * data. An option passes through applyTextOption, which lets setOption pick the value parser and
 * change a copy. readTextSettings feeds it the settings file line by line, with the path and line
 * number as the subject of a diagnostic. detectDialect belongs after the options are applied,
 * because it looks for a delimiter only while that is still 0. No state is kept between calls.
 */
#include "textdialect.h"

#include "textcodec.h"
#include "textmsg.h"
#include "utresourcestring.h"
#include "uterror.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <sys/stat.h>

namespace {

constexpr const char* SETTINGS_FILE = "flattext.ini";
// The order matters in detectDialect: of two candidates that score the same, the earlier one wins,
// so a comma beats the others.
constexpr char CANDIDATES[] = {',', '\t', ';', '|'};
constexpr size_t DETECT_LINES = 20;

// Folds only A to Z, so the result does not depend on the locale and other bytes must match
// exactly.
bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool parseFlag(std::string_view value, bool& flag) {
    if (value == "1" || sameWord(value, "yes") || sameWord(value, "true")) {
        flag = true;
        return true;
    }
    if (value == "0" || sameWord(value, "no") || sameWord(value, "false")) {
        flag = false;
        return true;
    }
    return false;
}

// The value "auto" stores 0, the mark that makes detectDialect choose. Otherwise the value is one
// of the names or exactly one character of CANDIDATES, so ";;" or a space is refused and delimiter
// stays as it was.
bool parseDelimiter(std::string_view value, char& delimiter) {
    if (sameWord(value, "auto")) {
        delimiter = 0;
        return true;
    }
    // Names, for connection strings where ';' would end the value.
    static const struct {
        const char* Name;
        char Delimiter;
    } NAMES[] = {{"tab", '\t'}, {"comma", ','}, {"semicolon", ';'}, {"pipe", '|'}};
    for (const auto& name : NAMES)
        if (sameWord(value, name.Name)) {
            delimiter = name.Delimiter;
            return true;
        }
    if (value == "\t") {
        delimiter = '\t';
        return true;
    }
    for (char candidate : CANDIDATES)
        if (value.size() == 1 && value[0] == candidate) {
            delimiter = candidate;
            return true;
        }
    return false;
}

bool parseRagged(std::string_view value, TextRagged& ragged) {
    if (sameWord(value, "error"))
        ragged = TextRagged::Error;
    else if (sameWord(value, "null"))
        ragged = TextRagged::Null;
    else if (sameWord(value, "ignore"))
        ragged = TextRagged::Ignore;
    else
        return false;
    return true;
}

// Takes a whole decimal number from 1 up to what U32 holds. from_chars accepts no leading space or
// plus sign and reports overflow, and the end check refuses a rest as in "12x". count changes only
// on success.
bool parseCount(std::string_view value, U32& count) {
    U32 parsed = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (error != std::errc() || end != value.data() + value.size() || parsed == 0)
        return false;
    count = parsed;
    return true;
}

// Applies one option; false when the key is unknown or the value wrong.
bool setOption(TextTableOptions& options, std::string_view key, std::string_view value) {
    TextDialect& dialect = options.Dialect;
    if (sameWord(key, "Delimiter"))
        return parseDelimiter(value, dialect.Delimiter);
    if (sameWord(key, "Header"))
        return parseFlag(value, dialect.Header);
    if (sameWord(key, "DecimalComma"))
        return parseFlag(value, dialect.DecimalComma);
    if (sameWord(key, "InferTypes"))
        return parseFlag(value, options.InferTypes);
    if (sameWord(key, "InferRows"))
        return parseCount(value, options.InferRows);
    if (sameWord(key, "RaggedRows"))
        return parseRagged(value, options.Ragged);
    if (sameWord(key, "Encoding")) {
        if (value.empty())
            return false;
        dialect.Encoding.assign(value);
        return true;
    }
    return false;
}

}  // namespace

// The list has to name the same keys as setOption: a key missing here is denied although
// applyTextOption would take it.
bool isTextTableOption(std::string_view key) {
    for (const char* name : {"Delimiter", "Header", "DecimalComma", "InferTypes", "InferRows",
                             "RaggedRows", "Encoding"})
        if (sameWord(key, name))
            return true;
    return false;
}

UtStatus applyTextOption(TextTableOptions& options, std::string_view key,
                         std::string_view value, const char* subject) {
    try {
        // Working on a copy leaves the caller's options unchanged when the value is refused or the
        // encoding cannot be opened.
        TextTableOptions changed = options;
        if (!setOption(changed, key, value)) {
            std::string detail = std::string(key) + "=" + std::string(value);
            return textFail(TEXTMSG_BAD_OPTION, subject, detail.c_str());
        }
        // An encoding is checked when it is set, not when a table is read.
        if (sameWord(key, "Encoding") && !TextCodec::isUtf8(value)) {
            TextCodec codec;
            if (codec.open(changed.Dialect.Encoding) != UTSUCCESS)
                return UTFAILURE;
        }
        options = changed;
        return UTSUCCESS;
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
}

UtStatus readTextSettings(const std::string& directory, std::string_view fileName,
                          TextTableOptions& options) {
    try {
        std::string path = directory + "/" + SETTINGS_FILE;
        struct stat info;
        // A missing settings file means there is nothing to apply. Other stat failures go on to
        // the open below, which reports them if it fails as well.
        if (stat(path.c_str(), &info) != 0 && errno == ENOENT)
            return UTSUCCESS;
        std::ifstream in(path);
        if (!in) {
            std::string argument = path + ": " + std::strerror(errno);
            return utFail(UTMSG_FILE_OPEN, argument.c_str());
        }
        bool inSection = false;
        bool mine = false;
        // The options of other sections are checked too, on a copy.
        TextTableOptions other;
        std::string line;
        for (U32 number = 1; std::getline(in, line); ++number) {
            std::string subject = path + " line " + std::to_string(number);
            // The line keeps its trailing tab until the value is looked at.
            std::string_view text = line;
            // getline removes only the line feed. Without this, a tab value in a file with CRLF
            // line ends would arrive as tab and carriage return and miss the comparison with a
            // lone tab below.
            if (!text.empty() && text.back() == '\r')
                text.remove_suffix(1);
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
                text.remove_prefix(1);
            // Only a leading ';' or '#' makes a comment, so "Delimiter=;" keeps its semicolon.
            if (text.empty() || text.front() == ';' || text.front() == '#')
                continue;
            if (text.front() == '[') {
                text = trim(text);
                if (text.size() < 3 || text.back() != ']')
                    return textFail(TEXTMSG_BAD_SETTINGS_FILE, subject.c_str());
                inSection = true;
                // The name must match byte for byte, unlike the option keys. A later section of
                // the same name is applied on top of the earlier one, so the last setting of a key
                // holds.
                mine = trim(text.substr(1, text.size() - 2)) == fileName;
                continue;
            }
            size_t equals = text.find('=');
            // An option ahead of the first section has no file to belong to and is an error, as is
            // a line without '='.
            if (!inSection || equals == std::string_view::npos)
                return textFail(TEXTMSG_BAD_SETTINGS_FILE, subject.c_str());
            // The line splits at its first '=', so a value may contain further ones.
            std::string_view key = trim(text.substr(0, equals));
            // "Delimiter=<tab>" keeps its tab.
            std::string_view value = text.substr(equals + 1);
            if (value != "\t")
                value = trim(value);
            // Options take effect line by line: when a later line fails, the caller's options
            // already hold the earlier settings of its section.
            if (applyTextOption(mine ? options : other, key, value, subject.c_str()) != UTSUCCESS)
                return UTFAILURE;
        }
        // getline stops the loop both at the end of the file and on a read error; only the latter
        // sets bad().
        if (in.bad()) {
            std::string argument = path + ": " + std::strerror(errno);
            return utFail(UTMSG_FILE_READ, argument.c_str());
        }
        return UTSUCCESS;
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
}

namespace {

// How many times candidate splits each of the first lines, outside quotes.
size_t countPerLine(std::string_view data, char quote, char candidate, size_t* counts) {
    size_t lines = 0;
    size_t count = 0;
    bool quoted = false;
    for (char c : data) {
        if (c == quote)
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == candidate)
            ++count;
        else if (c == '\n') {
            counts[lines++] = count;
            count = 0;
            if (lines == DETECT_LINES)
                return lines;
        }
    }
    // A last line cut short counts only when it is the only one.
    if (lines == 0)
        counts[lines++] = count;
    return lines;
}

}  // namespace

void detectDialect(std::string_view data, TextDialect& dialect) {
    if (dialect.Delimiter == 0) {
        char best = ',';
        size_t bestAgreeing = 0;
        size_t bestFields = 0;
        // The first line sets the measure: a candidate scores one point for each line with as many
        // delimiters as the first. For the lines "a;b,c", "1;2,5" and "3;4" the comma counts 1, 1,
        // 0 and scores 2, while the semicolon counts 1, 1, 1 and scores 3, so the semicolon is
        // chosen.
        for (char candidate : CANDIDATES) {
            size_t counts[DETECT_LINES];
            size_t lines = countPerLine(data, dialect.Quote, candidate, counts);
            // A candidate absent from the first line would agree with itself on every line without
            // it, so it must not compete.
            if (counts[0] == 0)
                continue;
            size_t agreeing = 0;
            for (size_t i = 0; i < lines; ++i)
                agreeing += counts[i] == counts[0];
            // With equal scores the candidate that splits the first line into more fields wins.
            if (agreeing > bestAgreeing || (agreeing == bestAgreeing && counts[0] > bestFields)) {
                best = candidate;
                bestAgreeing = agreeing;
                bestFields = counts[0];
            }
        }
        dialect.Delimiter = best;
    }
    // The line end is looked up even when the delimiter was given. A line feed inside quotes is
    // field content and is passed over; when no other is found, CrLf keeps the value it came with.
    bool quoted = false;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == dialect.Quote)
            quoted = !quoted;
        else if (data[i] == '\n' && !quoted) {
            dialect.CrLf = i > 0 && data[i - 1] == '\r';
            return;
        }
    }
}
