// What the interoperability tests share: running the python scripts in py/
// beside this file (tables written with python3-dbf, tables read with
// python3-dbfread) and reading the JSON they print; reading a table through
// a cursor, and writing records through one, in the same form.
//
// A table is its fields (name and dBASE type letter) and its records; a
// value is absent when NULL, "true"/"false" for a logical, else its text in
// one canonical form: decimals without trailing fractional zeros, doubles
// as %.17g, dates YYYY-MM-DD, timestamps YYYY-MM-DD HH:MM:SS[.mmm]. So the
// scripts' values and the driver's values compare as plain strings.
#pragma once

#include "basedecimal.h"
#include "dbasetestfiles.h"
#include "flatcurs.h"
#include "flatdatavalue.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawn so that the
// scripts inherit the test's environment.
extern char** environ;

using InteropValue = std::optional<std::string>;
using InteropRecord = std::vector<InteropValue>;

// Type selects the canonical form in interopCanonical and the stored format in
// InteropRecordWriter, so a wrong letter makes equal values compare as different.
struct InteropField {
    std::string Name;
    char Type;
};

// Values are matched to fields by position: value i of a record belongs to Fields[i].
struct InteropTable {
    std::string Name;  // the file name
    std::vector<InteropField> Fields;
    std::vector<InteropRecord> Records;
};

// --- JSON --------------------------------------------------------------------

struct InteropJsonMember;

// One node of the parsed tree. Type tells which of Text, Items and Members holds the content.
// Numbers stay as their literal text, so a decimal with many digits is not rounded through a
// double before it is compared.
struct InteropJson {
    enum Kind { JSON_NULL, JSON_BOOL, JSON_NUMBER, JSON_STRING, JSON_ARRAY, JSON_OBJECT };
    Kind Type = JSON_NULL;
    std::string Text;  // a string's UTF-8, a number's literal, "true"/"false"
    std::vector<InteropJson> Items;
    std::vector<InteropJsonMember> Members;

    // Gives the first member with this key, or null when there is none. A node that is not an
    // object has no members and so gives null as well. The pointer leads into this node and is
    // valid as long as the node is unchanged.
    const InteropJson* member(const char* name) const;
};

// An object's member: a struct of its own rather than a std::pair, whose
// traits would need InteropJson complete while InteropJson is being defined.
struct InteropJsonMember {
    std::string Key;
    InteropJson Value;
};

// Defined down here because the loop needs InteropJsonMember to be complete.
inline const InteropJson* InteropJson::member(const char* name) const {
    for (const InteropJsonMember& m : Members)
        if (m.Key == name)
            return &m.Value;
    return nullptr;
}

// A recursive-descent reader of the JSON that python's json module writes.
class InteropJsonReader {
public:
    explicit InteropJsonReader(const std::string& text) : Text(text) {}

    // Succeeds only if a single value fills the whole text, apart from blanks around it. The
    // parsers append to out, so it has to be a fresh node, and after a failure it may be partly
    // filled. Position is not rewound, so a reader serves for one call.
    bool read(InteropJson* out) {
        return value(out) && (skipBlanks(), Position == Text.size());
    }

private:
    void skipBlanks() {
        while (Position < Text.size() && std::strchr(" \t\r\n", Text[Position]) != nullptr)
            ++Position;
    }
    // Consumes word if the text continues with it and otherwise leaves Position alone, so callers
    // can try one alternative after another. At the end of the text compare sees an empty
    // substring and reports a mismatch; it would throw only if Position went past the size, which
    // the callers prevent.
    bool literal(const char* word) {
        size_t length = std::strlen(word);
        if (Text.compare(Position, length, word) != 0)
            return false;
        Position += length;
        return true;
    }
    // The first character that is not blank decides the kind. The returns use the comma operator
    // to set Type before giving the result.
    bool value(InteropJson* out) {
        skipBlanks();
        if (Position >= Text.size())
            return false;
        char c = Text[Position];
        if (c == '{')
            return object(out);
        if (c == '[')
            return array(out);
        if (c == '"')
            return out->Type = InteropJson::JSON_STRING, string(&out->Text);
        if (literal("null"))
            return out->Type = InteropJson::JSON_NULL, true;
        for (const char* truth : {"true", "false"})
            if (literal(truth))
                return out->Type = InteropJson::JSON_BOOL, out->Text = truth, true;
        // Whatever is left must be a number. Its characters are collected as they stand, without
        // checking their arrangement. An empty run means that no value starts here, so a word such
        // as NaN fails.
        size_t start = Position;
        while (Position < Text.size() && std::strchr("+-.0123456789eE", Text[Position]) != nullptr)
            ++Position;
        out->Type = InteropJson::JSON_NUMBER;
        out->Text = Text.substr(start, Position - start);
        return Position > start;
    }
    // Entered with Position on the opening brace. The empty object is handled before the loop,
    // because the loop demands a member on each pass; for the same reason a comma before the
    // closing brace is an error.
    bool object(InteropJson* out) {
        out->Type = InteropJson::JSON_OBJECT;
        ++Position;
        skipBlanks();
        if (literal("}"))
            return true;
        do {
            skipBlanks();
            InteropJsonMember member;
            // The order of these tests does the parsing: key, blanks, colon, value.
            // Short-circuiting stops at the first part that fails.
            if (!string(&member.Key) || (skipBlanks(), !literal(":")) || !value(&member.Value))
                return false;
            out->Members.push_back(std::move(member));
            skipBlanks();
        } while (literal(","));
        return literal("}");
    }
    bool array(InteropJson* out) {
        out->Type = InteropJson::JSON_ARRAY;
        ++Position;
        skipBlanks();
        if (literal("]"))
            return true;
        do {
            // The element is parsed in place. Its address stays good during the nested call, which
            // adds to the element's own vectors and not to this one.
            out->Items.emplace_back();
            if (!value(&out->Items.back()))
                return false;
            skipBlanks();
        } while (literal(","));
        return literal("]");
    }
    bool hex4(unsigned int* code) {
        if (Position + 4 > Text.size())
            return false;
        *code = static_cast<unsigned int>(std::strtoul(Text.substr(Position, 4).c_str(), nullptr, 16));
        Position += 4;
        return true;
    }
    // Encodes one code point in one to four bytes. The first byte carries the top bits and the
    // length mark, each later byte six more bits. For example, 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80
    // | 0x29 = 0xA9.
    static void appendUtf8(unsigned int code, std::string* out) {
        if (code < 0x80) {
            out->push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (code >> 6)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (code >> 12)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (code >> 18)));
            out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    // Reads a quoted string, for keys as well as values, and appends its decoded form to out. Text
    // that ends before the closing quote fails, either inside an escape or at the last check.
    bool string(std::string* out) {
        if (!literal("\""))
            return false;
        while (Position < Text.size() && Text[Position] != '"') {
            char c = Text[Position++];
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (Position >= Text.size())
                return false;
            char escaped = Text[Position++];
            const char* plain = std::strchr("\"\\/bfnrt", escaped);
            // strchr also finds the terminator of its string, so a zero byte after the backslash
            // has to be ruled out separately.
            if (plain != nullptr && escaped != 0) {
                out->push_back("\"\\/\b\f\n\r\t"[plain - "\"\\/bfnrt"]);
                continue;
            }
            unsigned int code = 0;
            if (escaped != 'u' || !hex4(&code))
                return false;
            unsigned int low = 0;
            if (code >= 0xD800 && code < 0xDC00) {
                if (!literal("\\u") || !hex4(&low))
                    return false;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(code, out);
        }
        return literal("\"");
    }

    // A reference and not a copy: the text must outlive the reader.
    const std::string& Text;
    size_t Position = 0;
};

// --- Canonical values --------------------------------------------------------

inline std::string interopCanonicalDecimal(std::string text) {
    // Zeros are cut only behind a decimal point, so "100" stays as it is. "12.500" becomes "12.5",
    // "3.00" becomes "3." and then "3", and "-0.00" ends as "-0", which the last line turns into
    // "0".
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

// Seventeen significant digits tell any two different doubles apart, so comparing the strings is
// as strict as comparing the values. The longest result has 24 characters and fits the buffer.
inline std::string interopCanonicalDouble(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The canonical form of a script's value of a field of type.
inline std::string interopCanonical(char type, const std::string& text) {
    // Floating-point types go through strtod and back, so that "1.50" and "1.5" from a script
    // compare equal. Text, dates and logicals are expected to arrive in canonical form already.
    switch (type) {
    case 'N':
    case 'Y':
        return interopCanonicalDecimal(text);
    case 'F':
    case 'B':
    case 'O':
        return interopCanonicalDouble(std::strtod(text.c_str(), nullptr));
    default:
        return text;
    }
}

// The canonical form of a value the driver delivered (all chunks of it).
inline std::string interopValueText(InternalType format, const std::string& bytes) {
    // Shared by the cases that format into a buffer; the extra 40 characters leave room for the
    // longer fixed forms such as a timestamp.
    char text[BASE_DECIMAL_TEXT_MAX + 40] = "";
    switch (format) {
    case INTERNAL_TYPE_STRING:
        return bytes;
    case INTERNAL_TYPE_DECSTRUCT: {
        InternalDecimal decimal;
        // A string's bytes need not be aligned for the struct, so they are copied out instead of
        // being read through a cast pointer. This needs the complete value, which is why the
        // chunks are joined first.
        std::memcpy(&decimal, bytes.data(), sizeof decimal);
        baseDecimalToText(decimal, text);
        return interopCanonicalDecimal(text);
    }
    case INTERNAL_TYPE_F64: {
        double value;
        std::memcpy(&value, bytes.data(), sizeof value);
        return interopCanonicalDouble(value);
    }
    case INTERNAL_TYPE_S32: {
        S32 value;
        std::memcpy(&value, bytes.data(), sizeof value);
        return std::to_string(value);
    }
    case INTERNAL_TYPE_BIT1:
        // at() throws on an empty value, where plain indexing would give a zero byte and pass it
        // off as false.
        return bytes.at(0) ? "true" : "false";
    case INTERNAL_TYPE_DATE: {
        SQL_DATE_STRUCT date;
        std::memcpy(&date, bytes.data(), sizeof date);
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", date.year, date.month, date.day);
        return text;
    }
    case INTERNAL_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT stamp;
        std::memcpy(&stamp, bytes.data(), sizeof stamp);
        int length = std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", stamp.year,
                                   stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second);
        // ODBC counts the fraction in billionths of a second, so 45000000 becomes ".045". A zero
        // fraction adds nothing, and the text then ends with the seconds.
        if (stamp.fraction != 0)
            std::snprintf(text + length, sizeof text - length, ".%03u",
                          static_cast<unsigned int>(stamp.fraction / 1000000));
        return text;
    }
    default: {
        std::string hex;
        // The unsigned type matters: a negative char would be widened with its sign and print as
        // eight digits instead of two.
        for (unsigned char c : bytes) {
            std::snprintf(text, sizeof text, "%02x", c);
            hex += text;
        }
        return hex;
    }
    }
}

// --- The scripts -------------------------------------------------------------

struct InteropRun {
    int Status = -1;  // the exit status; -1 when the script did not run or was killed
    std::string Output;
};

// Built from the path under which the compiler saw this header, so the source tree must still be
// there when the tests run.
inline std::filesystem::path interopScriptDirectory() {
    return std::filesystem::path(__FILE__).parent_path() / "py";
}

// Runs /usr/bin/python3 with arguments (no shell in between); its standard
// error passes through to the test's.
inline InteropRun interopRunPython(const std::vector<std::string>& arguments) {
    InteropRun run;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return run;
    std::vector<std::string> words = {"/usr/bin/python3"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here until the spawn.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    // In the child the pipe's write end becomes standard output, and the read end, which it has no
    // use for, is closed.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own write end before reading. While it stays open the pipe
    // never reports its end, and the loop below would wait forever.
    close(pipeEnds[1]);
    char buffer[65536];
    // The output is drained before waitpid. The other way round, a script printing more than the
    // pipe holds would block on its write while the parent waited for its exit.
    for (ssize_t got; spawned == 0 && (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        run.Output.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.Status = WEXITSTATUS(status);
    return run;
}

// The import is tried once per process and its status kept, so later calls cost nothing but also
// do not notice a package installed meanwhile.
inline ::testing::AssertionResult interopPythonReady() {
    static const int status = interopRunPython({"-c", "import dbf, dbfread"}).Status;
    if (status == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "/usr/bin/python3 cannot import dbf and dbfread: install python3-dbf and "
              "python3-dbfread (tools/packages.sh does)";
}

// Runs script (in py/) with arguments and reads the table it prints.
inline ::testing::AssertionResult interopRunScript(const char* script,
                                                   const std::vector<std::string>& arguments,
                                                   InteropTable* table) {
    std::vector<std::string> words = {(interopScriptDirectory() / script).string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    InteropRun run = interopRunPython(words);
    if (run.Status != 0)
        return ::testing::AssertionFailure() << script << " failed with status " << run.Status;
    InteropJson json;
    const InteropJson* fields = nullptr;
    const InteropJson* records = nullptr;
    // fields and records are assigned inside the condition, and only after the text has parsed.
    // Both must be present, while "table" is optional. They point into json, which therefore has
    // to live until the table is filled.
    if (!InteropJsonReader(run.Output).read(&json) || (fields = json.member("fields")) == nullptr ||
        (records = json.member("records")) == nullptr)
        return ::testing::AssertionFailure() << script << " printed no table: " << run.Output;
    *table = {};
    if (const InteropJson* name = json.member("table"))
        table->Name = name->Text;
    // The scripts must give each field a name and a type. Only the first letter of the type is
    // kept, and at() throws if it is empty.
    for (const InteropJson& field : fields->Items)
        table->Fields.push_back({field.member("name")->Text, field.member("type")->Text.at(0)});
    // The fields have to be complete by now, since the type for each value is looked up by its
    // position. Items beyond the last field are dropped.
    for (const InteropJson& record : records->Items) {
        InteropRecord values;
        for (size_t i = 0; i < record.Items.size() && i < table->Fields.size(); ++i) {
            const InteropJson& value = record.Items[i];
            // A JSON null becomes an absent value, which stays distinct from an empty string.
            if (value.Type == InteropJson::JSON_NULL)
                values.emplace_back();
            else
                values.emplace_back(interopCanonical(table->Fields[i].Type, value.Text));
        }
        table->Records.push_back(std::move(values));
    }
    return ::testing::AssertionSuccess();
}

// --- Cursors ---------------------------------------------------------------

// The text of the diagnostic the last failure pushed.
inline std::string interopLastDiagnostic() {
    const UtError* last = UtErrorKeeper::getErrorList()->getLast();
    return last ? last->getText() : "(no diagnostic)";
}

// The current record's value of field, all its chunks read in pieces of
// chunk bytes.
inline ::testing::AssertionResult interopReadValue(FlatCursor* cursor, U16 field,
                                                   InteropValue* out, U32 chunk = 8192) {
    // Collects the value piece by piece: firstChunk once, then getFieldData and nextChunk in turn
    // until no bytes remain. The conversion to text waits for the end, because a piece alone may
    // be cut anywhere.
    FlatDataValue value;
    value.recommendReturnLength(chunk);
    value.firstChunk();
    std::string bytes;
    for (;;) {
        if (cursor->getFieldData(field, &value) != UTSUCCESS)
            return ::testing::AssertionFailure() << "getFieldData failed on field " << field << ": "
                                                 << interopLastDiagnostic();
        if (value.isValueNull()) {
            out->reset();
            return ::testing::AssertionSuccess();
        }
        // Pieces must join without gap or overlap. If the first one brought 8192 bytes, the second
        // has to report offset 8192.
        if (value.getOffset() != bytes.size())
            return ::testing::AssertionFailure()
                   << "field " << field << ": chunk at " << value.getOffset() << ", expected at "
                   << bytes.size();
        bytes.append(static_cast<const char*>(value.getValueBuffer()), value.getValueLength());
        if (value.getBytesRemaining() == 0)
            break;
        // Bytes remain but none were delivered. Going on could repeat this without end, so it
        // counts as a failure.
        if (value.getValueLength() == 0)
            return ::testing::AssertionFailure() << "field " << field << ": an empty chunk";
        value.nextChunk();
    }
    *out = interopValueText(value.getFormat(), bytes);
    return ::testing::AssertionSuccess();
}

// Every record the cursor gives (null: a table that did not open), the
// fields of layout by name.
inline ::testing::AssertionResult interopReadCursor(FlatCursor* cursor,
                                                    const std::vector<InteropField>& layout,
                                                    InteropTable* table) {
    // Accepting null lets a caller pass the result of opening straight in and still get the
    // diagnostic of the failed open.
    if (cursor == nullptr)
        return ::testing::AssertionFailure() << "the table did not open: " << interopLastDiagnostic();
    table->Fields = layout;
    table->Records.clear();
    std::vector<U16> numbers;
    for (const InteropField& field : layout) {
        // Names are resolved once, before the first record is read, so a missing field is reported
        // even for an empty table.
        numbers.push_back(cursor->findField(dbaseU8(field.Name.c_str())));
        if (numbers.back() == FLAT_NO_FIELD)
            return ::testing::AssertionFailure() << "no field " << field.Name;
    }
    unsigned int eof = 0;
    if (cursor->resetCursor() != UTSUCCESS || cursor->getNewFirstRecord(&eof, nullptr) != UTSUCCESS)
        return ::testing::AssertionFailure() << "the first record cannot be read";
    // If the first read already sets eof, the loop is skipped and the table is returned with no
    // records, which is a success.
    while (!eof) {
        InteropRecord record(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) {
            ::testing::AssertionResult read = interopReadValue(cursor, numbers[i], &record[i]);
            if (!read)
                return read;
        }
        table->Records.push_back(std::move(record));
        // The current record has been stored by now, so size() + 1 is the one-based number of the
        // record being fetched: with two stored, the message names record 3.
        if (cursor->getNextRecord(&eof) != UTSUCCESS)
            return ::testing::AssertionFailure() << "record " << table->Records.size() + 1
                                                 << " cannot be read";
    }
    return ::testing::AssertionSuccess();
}

// Where two values differ, short enough to read for long memos.
inline ::testing::AssertionResult interopSameValue(const InteropValue& expected,
                                                   const InteropValue& actual) {
    // Comparing the optionals makes two NULLs equal and a NULL different from an empty string.
    if (expected == actual)
        return ::testing::AssertionSuccess();
    if (!expected || !actual || (expected->size() < 200 && actual->size() < 200))
        return ::testing::AssertionFailure() << "expected " << expected.value_or("NULL")
                                             << ", got " << actual.value_or("NULL");
    size_t at = 0;
    // If one value is the beginning of the other, the loop stops at the shorter one's end. substr
    // accepts that position and prints an empty piece for it.
    while (at < expected->size() && at < actual->size() && (*expected)[at] == (*actual)[at])
        ++at;
    return ::testing::AssertionFailure()
           << "expected " << expected->size() << " bytes, got " << actual->size()
           << "; they differ from byte " << at << ": expected \"" << expected->substr(at, 40)
           << "\", got \"" << actual->substr(at, 40) << "\"";
}

// Returns void because the ASSERT macros leave the function with a plain return; the caller
// carries on after a failure. Records are compared in order. Table names and type letters are not
// compared.
inline void interopExpectTablesEqual(const InteropTable& expected, const InteropTable& actual) {
    ASSERT_EQ(actual.Fields.size(), expected.Fields.size());
    for (size_t f = 0; f < expected.Fields.size(); ++f)
        EXPECT_EQ(actual.Fields[f].Name, expected.Fields[f].Name);
    ASSERT_EQ(actual.Records.size(), expected.Records.size());
    for (size_t r = 0; r < expected.Records.size(); ++r) {
        ASSERT_EQ(actual.Records[r].size(), expected.Fields.size()) << "record " << r;
        for (size_t f = 0; f < expected.Fields.size(); ++f)
            EXPECT_TRUE(interopSameValue(expected.Records[r][f], actual.Records[r][f]))
                << "record " << r << ", field " << expected.Fields[f].Name;
    }
}

// Stores values (in the canonical form, by the fields' dBASE types) into
// the record the cursor builds or changes: text for C and M, a decimal for
// N, a date for D, a logical for L.
class InteropRecordWriter {
public:
    ::testing::AssertionResult write(FlatCursor* cursor, const std::vector<InteropField>& fields,
                                     const InteropRecord& values) {
        // values needs an entry for each field, in the same order. After a failure the fields
        // before it have already been handed to the cursor, so the caller has to abort the
        // modification.
        for (size_t i = 0; i < fields.size(); ++i) {
            U16 field = cursor->findField(dbaseU8(fields[i].Name.c_str()));
            FlatDataValue value;
            if (!values[i])
                value.nullifyValue();
            else if (!fill(fields[i].Type, *values[i], &value))
                return ::testing::AssertionFailure() << "no value of type " << fields[i].Type
                                                     << " from " << *values[i];
            // The field number is tested first, so that updateField is not called with
            // FLAT_NO_FIELD.
            if (field == FLAT_NO_FIELD || cursor->updateField(field, &value) != UTSUCCESS)
                return ::testing::AssertionFailure() << "updateField " << fields[i].Name
                                                     << " failed: " << interopLastDiagnostic();
        }
        return ::testing::AssertionSuccess();
    }

private:
    // The reverse of interopValueText: turns canonical text into the bytes and format that the
    // driver takes. Type letters outside C, M, N, D and L give false.
    bool fill(char type, const std::string& text, FlatDataValue* value) {
        // The value will point at these bytes. A deque leaves its existing elements in place when
        // it grows at the end; a vector could move them, and with them the characters that a short
        // string keeps inside itself.
        Storage.emplace_back();
        std::string& bytes = Storage.back();
        switch (type) {
        case 'C':
        case 'M':
            bytes = text;
            value->setFormat(INTERNAL_TYPE_STRING);
            break;
        case 'N': {
            InternalDecimal decimal;
            if (baseDecimalFromText(text.data(), text.size(), &decimal) != UTSUCCESS)
                return false;
            bytes.assign(reinterpret_cast<const char*>(&decimal), sizeof decimal);
            value->setFormat(INTERNAL_TYPE_DECSTRUCT);
            break;
        }
        case 'D': {
            SQL_DATE_STRUCT date{};
            unsigned int month = 0, day = 0;
            int year = 0;
            // Parsed into full-sized integers first, since the members of the date struct are
            // shorter than what %d and %u store. "2024-02-29" yields 2024, 2 and 29; fewer than
            // three numbers is a failure.
            if (std::sscanf(text.c_str(), "%d-%u-%u", &year, &month, &day) != 3)
                return false;
            date.year = static_cast<SQLSMALLINT>(year);
            date.month = static_cast<SQLUSMALLINT>(month);
            date.day = static_cast<SQLUSMALLINT>(day);
            bytes.assign(reinterpret_cast<const char*>(&date), sizeof date);
            value->setFormat(INTERNAL_TYPE_DATE);
            break;
        }
        case 'L':
            bytes.assign(1, text == "true" ? 1 : 0);
            value->setFormat(INTERNAL_TYPE_BIT1);
            break;
        default:
            return false;
        }
        // Set after bytes has its final content, because a later assignment could move the buffer.
        // The length is passed separately, so zero bytes inside a struct do not cut it short.
        value->setValueBuffer(bytes.data(), false);
        value->setValueLength(static_cast<U32>(bytes.size()));
        return true;
    }

    // The values' bytes, kept until the record is stored.
    std::deque<std::string> Storage;
};

inline ::testing::AssertionResult interopInsert(FlatCursor* cursor,
                                                const std::vector<InteropField>& fields,
                                                const InteropRecord& values) {
    // Declared at function level because the writer owns the bytes that the values point to; it
    // must still exist when insertRecord runs.
    InteropRecordWriter writer;
    if (cursor->prepareForInsert() != UTSUCCESS)
        return ::testing::AssertionFailure() << "prepareForInsert failed: " << interopLastDiagnostic();
    ::testing::AssertionResult written = writer.write(cursor, fields, values);
    // The result already holds the text of the diagnostic, so aborting the modification cannot
    // disturb what is reported.
    if (!written) {
        cursor->abortRecordModification();
        return written;
    }
    if (cursor->insertRecord() != UTSUCCESS)
        return ::testing::AssertionFailure() << "insertRecord failed: " << interopLastDiagnostic();
    return ::testing::AssertionSuccess();
}

// Changes the record the cursor stands on.
inline ::testing::AssertionResult interopUpdate(FlatCursor* cursor,
                                                const std::vector<InteropField>& fields,
                                                const InteropRecord& values) {
    // Same sequence as interopInsert: prepare, write the fields, then store, with the writer alive
    // throughout. Only the listed fields are passed to updateField.
    InteropRecordWriter writer;
    if (cursor->prepareForUpdate() != UTSUCCESS)
        return ::testing::AssertionFailure() << "prepareForUpdate failed: " << interopLastDiagnostic();
    ::testing::AssertionResult written = writer.write(cursor, fields, values);
    if (!written) {
        cursor->abortRecordModification();
        return written;
    }
    if (cursor->updateRecord() != UTSUCCESS)
        return ::testing::AssertionFailure() << "updateRecord failed: " << interopLastDiagnostic();
    return ::testing::AssertionSuccess();
}

// Positions the cursor on the first record whose field holds text.
inline ::testing::AssertionResult interopSeek(FlatCursor* cursor, const char* name,
                                              const std::string& text) {
    // text is compared in canonical form, so a decimal has to be sought as "12.5" and not as
    // "12.50". A NULL field matches no text, not even an empty one.
    U16 field = cursor->findField(dbaseU8(name));
    unsigned int eof = 0;
    if (field == FLAT_NO_FIELD || cursor->resetCursor() != UTSUCCESS)
        return ::testing::AssertionFailure() << "no field " << name;
    for (UtStatus status = cursor->getNewFirstRecord(&eof, nullptr); status == UTSUCCESS && !eof;
         status = cursor->getNextRecord(&eof)) {
        InteropValue value;
        // Returns without moving on, so the cursor still stands on the match and interopUpdate can
        // follow directly. With several matches, the first in cursor order is taken.
        if (interopReadValue(cursor, field, &value) && value == text)
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no record with " << name << " = " << text;
}
