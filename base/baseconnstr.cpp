/*
 * Turns a connection string into an ordered list of key and value pairs, fills in missing keys
 * from odbc.ini and writes the list back as a string. The methods share Pairs, and its order
 * carries meaning: add ignores a key that is already there, and getSource compares positions. So
 * parse has to run before mergeDataSource, or the data source's settings would win over the
 * string's. getDataSourceName supplies the name to merge, and compose writes out whatever has been
 * gathered by then. parse, mergeDataSource and checkCompletion post an error and return UTFAILURE
 * when they fail.
 */
#include "baseconnstr.h"

#include "basediag.h"
#include "utstr.h"

#include <odbcinst.h>

#include <cstdio>
#include <new>

namespace {

constexpr const char* ODBC_INI = "odbc.ini";
// Bounds the buffer for a list of names from odbc.ini.
constexpr size_t MAX_PROFILE_BUFFER = size_t{1} << 24;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool equalCi(const std::string& a, const char* b) {
    return strEqualCi(reinterpret_cast<const U8*>(a.c_str()), reinterpret_cast<const U8*>(b));
}

// Works on the half-open range from begin to end. A range of blanks only gives an empty string,
// because the second loop stops at begin.
std::string trimmed(const std::string& text, size_t begin, size_t end) {
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Character (not byte) offset of position in UTF-8 text, counted from 1, so
// that it reads the same for the ANSI and the W form of a call.
size_t characterOffset(const std::string& text, size_t position) {
    size_t characters = 1;
    for (size_t i = 0; i < position && i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. For "é=" the '=' is
        // at byte 2: the first byte raises the count to 2, the second is skipped, and the result
        // is character 2.
        if ((static_cast<U8>(text[i]) & 0xC0) != 0x80) ++characters;
    }
    return characters;
}

// Returns UTFAILURE so that parse can report and leave in one statement. The fault must be fixed
// wording, never a piece of the text being parsed.
UtStatus syntaxError(const char* fault, const std::string& text, size_t position) {
    char argument[120];
    std::snprintf(argument, sizeof argument, "malformed connection string: %s at character %zu",
                  fault, characterOffset(text, position));
    addOdbcError(BASE_STATE_CANNOT_CONNECT, 0, argument);
    return UTFAILURE;
}

// True when parse would not read the bare value back unchanged: it trims outer blanks, ends a
// value at ';' and treats a leading '{' as an opening brace. An empty value needs no braces, since
// "KEY=" parses to an empty value.
bool needsBraces(const std::string& value) {
    if (value.empty()) return false;
    if (isBlank(value.front()) || isBlank(value.back())) return true;
    return value.find_first_of(";{}=") != std::string::npos;
}

void appendValue(std::string* out, const std::string& value) {
    if (!needsBraces(value)) {
        *out += value;
        return;
    }
    *out += '{';
    // A '}' inside the value is doubled because a single one would end it: a}b is written as
    // {a}}b}, which parse turns back into a}b.
    for (char c : value) {
        *out += c;
        if (c == '}') *out += '}';
    }
    *out += '}';
}

// unixODBC reads odbc.ini lines of at most a few kilobytes, so one value
// always fits this buffer. It must fit at the first read: unixODBC caches
// the answer to a value look-up, cut or not, and hands the cut text to every
// later look-up of that value whatever their buffer size.
constexpr size_t PROFILE_VALUE_BUFFER = 16384;

void readProfileValue(const char* section, const char* entry, std::string* out) {
    std::vector<char> buffer(PROFILE_VALUE_BUFFER);
    int length = SQLGetPrivateProfileString(section, entry, "", buffer.data(),
                                            static_cast<int>(buffer.size()), ODBC_INI);
    out->assign(buffer.data(), length > 0 ? static_cast<size_t>(length) : 0);
}

// A NUL-separated list of sections (section null) or of a section's keys.
// SQLGetPrivateProfileString cuts a list at a whole name without saying
// so, hence the doubling of the buffer until two sizes give the same answer
// (lists are not cached).
void readProfileList(const char* section, std::string* out) {
    std::vector<char> buffer(4096);
    // No length can equal -1, so the list is read at least twice before two answers can agree. An
    // empty list gives 0 both times and ends after the second read.
    int previous = -1;
    for (;;) {
        int length = SQLGetPrivateProfileString(section, nullptr, "", buffer.data(),
                                                static_cast<int>(buffer.size()), ODBC_INI);
        if (length < 0) length = 0;
        // The buffer doubles from 4096 bytes. At MAX_PROFILE_BUFFER the loop ends with whatever
        // was read, even if the last two lengths differ.
        if (length == previous || buffer.size() >= MAX_PROFILE_BUFFER) {
            out->assign(buffer.data(), static_cast<size_t>(length));
            return;
        }
        previous = length;
        buffer.resize(buffer.size() * 2);
    }
}

// The names of a NUL-separated list.
std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> names;
    size_t begin = 0;
    while (begin < list.size()) {
        size_t end = list.find('\0', begin);
        if (end == std::string::npos) end = list.size();
        // Empty names are skipped, so an extra NUL at the end of the list adds nothing.
        if (end > begin) names.push_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
    return names;
}

// Looks through the section names themselves, so a data source that exists but has no keys is
// still found.
bool hasSection(const std::string& dsn) {
    std::string sections;
    readProfileList(nullptr, &sections);
    for (const std::string& name : splitList(sections)) {
        if (equalCi(name, dsn.c_str())) return true;
    }
    return false;
}

}  // namespace

// Each round of the loop reads one pair and stops at the ';' after it or at the end; the next
// round skips that ';'. Errors about a keyword give the position where the keyword starts, and an
// unclosed brace gives the position of the brace.
UtStatus BaseConnectString::parse(const std::string& text) {
    try {
        size_t i = 0;
        const size_t n = text.size();
        while (i < n) {
            while (i < n && isBlank(text[i])) ++i;
            if (i == n) break;
            if (text[i] == ';') {
                ++i;
                continue;
            }
            size_t keyBegin = i;
            while (i < n && text[i] != '=' && text[i] != ';') ++i;
            if (i == n || text[i] == ';') return syntaxError("'=' missing after the keyword", text, keyBegin);
            std::string key = trimmed(text, keyBegin, i);
            if (key.empty()) return syntaxError("empty keyword", text, keyBegin);
            ++i;  // '='
            while (i < n && isBlank(text[i])) ++i;
            std::string value;
            // Braces count only when they open the value. In KEY=a{b;c the value is a{b and ends
            // at the ';'.
            if (i < n && text[i] == '{') {
                size_t brace = i++;
                for (;;) {
                    if (i == n) return syntaxError("'{' not closed", text, brace);
                    if (text[i] == '}') {
                        // The pair "}}" has to be tested before a closing brace is accepted. In
                        // {va;l}}ue} the ';' is plain text, "}}" adds one '}', and the last '}'
                        // closes the value, giving va;l}ue.
                        if (i + 1 < n && text[i + 1] == '}') {
                            value += '}';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    value += text[i++];
                }
                while (i < n && isBlank(text[i])) ++i;
                if (i < n && text[i] != ';') return syntaxError("text after '}'", text, i);
            } else {
                size_t valueBegin = i;
                while (i < n && text[i] != ';') ++i;
                value = trimmed(text, valueBegin, i);
            }
            add(std::move(key), std::move(value));
        }
        return UTSUCCESS;
    } catch (const std::bad_alloc&) {
        addOdbcError(BASE_STATE_NO_MEMORY);
        return UTFAILURE;
    }
}

UtStatus BaseConnectString::mergeDataSource(const std::string& dsn) {
    try {
        // An empty name is refused without reading odbc.ini.
        if (dsn.empty() || !hasSection(dsn)) {
            addOdbcError(BASE_STATE_NO_DSN_OR_DRIVER);
            return UTFAILURE;
        }
        std::string keys;
        readProfileList(dsn.c_str(), &keys);
        for (std::string& key : splitList(keys)) {
            // Skipped before its value is read, which saves a look-up; add would drop the pair
            // anyway.
            if (indexOf(key.c_str()) != Pairs.size()) continue;
            std::string value;
            readProfileValue(dsn.c_str(), key.c_str(), &value);
            add(std::move(key), std::move(value));
        }
        return UTSUCCESS;
    } catch (const std::bad_alloc&) {
        addOdbcError(BASE_STATE_NO_MEMORY);
        return UTFAILURE;
    }
}

// The pointer refers to the string held in Pairs, so it is good only until the object is changed
// or destroyed. Copy the value before calling parse or mergeDataSource.
const char* BaseConnectString::find(const char* key) const {
    size_t index = indexOf(key);
    return index < Pairs.size() ? Pairs[index].second.c_str() : nullptr;
}

BaseConnectSource BaseConnectString::getSource() const {
    size_t dsn = indexOf("DSN");
    size_t driver = indexOf("DRIVER");
    // An absent key has the index Pairs.size(), so equal indexes mean that neither is there, and a
    // key that is present always comes before an absent one. For "DRIVER=x;DSN=y" the indexes are
    // 0 and 1, and DRIVER names the connection.
    if (dsn == driver) return BASE_CONNECT_NONE;  // both absent
    return dsn < driver ? BASE_CONNECT_DSN : BASE_CONNECT_DRIVER;
}

// Gives null when DRIVER comes first, even if a DSN pair follows. "DSN=" gives an empty string,
// which mergeDataSource then refuses.
const char* BaseConnectString::getDataSourceName() const {
    return getSource() == BASE_CONNECT_DSN ? find("DSN") : nullptr;
}

UtStatus BaseConnectString::checkCompletion(SQLUSMALLINT completion) const {
    switch (completion) {
    case SQL_DRIVER_NOPROMPT:
    case SQL_DRIVER_COMPLETE:
    case SQL_DRIVER_COMPLETE_REQUIRED:
    case SQL_DRIVER_PROMPT:
        break;
    default:
        addOdbcError(BASE_STATE_BAD_COMPLETION);
        return UTFAILURE;
    }
    // Tested after the mode, so an unknown mode is the error reported when both are wrong.
    if (!hasDataSourceOrDriver()) {
        addOdbcError(BASE_STATE_DIALOG_PROHIBITED);
        return UTFAILURE;
    }
    return UTSUCCESS;
}

std::string BaseConnectString::compose() const {
    // Pairs.size() stands for no leading pair; the loop below then writes the pairs in their
    // stored order.
    size_t first = Pairs.size();
    switch (getSource()) {
    case BASE_CONNECT_DSN: first = indexOf("DSN"); break;
    case BASE_CONNECT_DRIVER: first = indexOf("DRIVER"); break;
    case BASE_CONNECT_NONE: break;
    }
    std::string out;
    auto append = [&](const std::pair<std::string, std::string>& pair) {
        if (!out.empty()) out += ';';
        out += pair.first;
        out += '=';
        appendValue(&out, pair.second);
    };
    if (first < Pairs.size()) append(Pairs[first]);
    for (size_t i = 0; i < Pairs.size(); ++i) {
        // The leading pair is already written and must not appear twice.
        if (i != first && !equalCi(Pairs[i].first, "SAVEFILE")) append(Pairs[i]);
    }
    return out;
}

void BaseConnectString::add(std::string key, std::string value) {
    // This test alone keeps keys unique and makes the first occurrence win, both within one string
    // and between the string and odbc.ini.
    if (indexOf(key.c_str()) == Pairs.size()) Pairs.emplace_back(std::move(key), std::move(value));
}

size_t BaseConnectString::indexOf(const char* key) const {
    for (size_t i = 0; i < Pairs.size(); ++i) {
        if (equalCi(Pairs[i].first, key)) return i;
    }
    return Pairs.size();
}
