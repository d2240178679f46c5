/*
 * Writes files of known bytes and checks that the reader returns the intended fields, positions
 * and error messages. The calls follow one pattern: open, then next until it fails or sets atEnd,
 * with the fields and offsets read after each successful next. readAll wraps this loop for tests
 * that compare whole files, while tests of offsets, seeks and failures drive the reader
 * themselves. Large inputs are generated along with their expected values, so a mismatch can be
 * traced to a record number.
 */
#include "textreader.h"

#include "takediagnostic.h"
#include "textfiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Records = std::vector<std::vector<std::string>>;

TextDialect commaDialect() {
    TextDialect dialect;
    dialect.Delimiter = ',';
    return dialect;
}

// Every record of the file, its fields joined; a field read quoted is marked
// with a leading '*'. With partlyFirst one field of each record (a
// different one record by record) is read before all of them, as a query
// that reads only some columns does.
Records readAll(const std::string& path, const TextDialect& dialect, bool markQuoted = false,
                bool partlyFirst = false) {
    TextReader reader;
    EXPECT_EQ(reader.open(path, dialect), UTSUCCESS) << takeDiagnostic();
    Records records;
    bool atEnd = false;
    while (reader.next(atEnd) == UTSUCCESS && !atEnd) {
        std::string early;
        // The record number modulo the field count: record 5 with 3 fields reads field 2 early.
        // The guard avoids a division by zero when a record has no fields.
        const U32 earlyField = reader.fieldCount() ? U32(records.size() % reader.fieldCount()) : 0;
        if (partlyFirst && reader.fieldCount())
            early = reader.field(earlyField);
        std::vector<std::string> fields;
        for (U32 i = 0; i < reader.fieldCount(); ++i) {
            // Builds a string of one or zero stars, so the mark is there just for a quoted field
            // when marking is on.
            std::string text(markQuoted && reader.isQuoted(i) ? 1 : 0, '*');
            text.append(reader.field(i));
            fields.push_back(text);
        }
        if (partlyFirst && reader.fieldCount()) {
            // early is a copy made before the other fields were read, so this catches a field that
            // reads differently the second time.
            EXPECT_EQ(early, reader.field(earlyField)) << records.size();
        }
        records.push_back(fields);
    }
    // The loop also stops on a failed read; atEnd tells a complete file from one that broke off.
    EXPECT_TRUE(atEnd) << takeDiagnostic();
    return records;
}

TEST(TextReader, SplitsRecordsAsRfc4180) {
    struct Case {
        const char* Name;
        std::string Bytes;
        Records Expected;
    };
    // Blank lines give no record, yet a line holding just "" gives one record with an empty field.
    // Records may differ in their number of fields: "," has two and ",x," has three. In the field
    // written as four quotes, the outer two enclose it and the inner two stand for one. The
    // literal with the byte order mark is split because a hex escape takes in all hex digits that
    // follow, and 'a' is one.
    const Case cases[] = {
        {"lf", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"crlf", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"no final line end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"no final line end, crlf", "a,b\r\n1,2\r", {{"a", "b"}, {"1", "2"}}},
        {"empty fields", ",\n,x,\n", {{"", ""}, {"", "x", ""}}},
        {"blank lines skipped", "\na\n\r\n\nb\n\n", {{"a"}, {"b"}}},
        {"quoted delimiter", "\"a,b\",c\n", {{"*a,b", "c"}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",\"\"\"\"\n", {{"*say \"hi\"", "*\""}}},
        {"line breaks in quotes", "\"l1\nl2\r\nl3\",x\ny\n", {{"*l1\nl2\r\nl3", "x"}, {"y"}}},
        {"empty quoted is not blank", "\"\"\n", {{"*"}}},
        {"quoted last field crlf", "a,\"b\"\r\nc,\"\"\r\n", {{"a", "*b"}, {"c", "*"}}},
        {"quote inside unquoted field is data", "ab\"c,d\n", {{"ab\"c", "d"}}},
        {"byte order mark", "\xEF\xBB\xBF" "a,b\n", {{"a", "b"}}},
        {"empty file", "", {}},
    };
    TextTestDir dir;
    for (const Case& c : cases) {
        std::string path = dir.write("t.csv", c.Bytes);
        EXPECT_EQ(readAll(path, commaDialect(), true), c.Expected) << c.Name;
    }
}

TEST(TextReader, ReportsOffsetsAndLines) {
    TextTestDir dir;
    std::string path = dir.write("t.csv", "\xEF\xBB\xBF" "h\n\n\"a\nb\"\nc\n");
    TextReader reader;
    ASSERT_EQ(reader.open(path, commaDialect()), UTSUCCESS);
    bool atEnd = false;
    struct Seen {
        U64 Offset, End, Line;
    };
    std::vector<Seen> seen;
    while (reader.next(atEnd) == UTSUCCESS && !atEnd)
        seen.push_back({reader.recordOffset(), reader.recordEnd(), reader.lineNumber()});
    // Must stop the test on a mismatch, since the elements are indexed below.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(reader.dataStart(), 3u);
    EXPECT_EQ(seen[0].Offset, 3u);
    EXPECT_EQ(seen[0].Line, 1u);
    EXPECT_EQ(seen[1].Offset, 6u);  // past the blank line
    EXPECT_EQ(seen[1].End, 12u);
    EXPECT_EQ(seen[1].Line, 3u);
    EXPECT_EQ(seen[2].Offset, 12u);
    EXPECT_EQ(seen[2].Line, 5u);  // the quoted line break counts

    // Going back re-reads the record at that offset.
    ASSERT_EQ(reader.seek(6, 3), UTSUCCESS);
    // The reader had reached the end, so this also shows that a seek makes it readable again. Line
    // counting resumes from the 3 passed to seek, which is why the next record reports 5.
    ASSERT_EQ(reader.next(atEnd), UTSUCCESS);
    ASSERT_FALSE(atEnd);
    EXPECT_EQ(reader.field(0), "a\nb");
    EXPECT_EQ(reader.lineNumber(), 3u);
    ASSERT_EQ(reader.next(atEnd), UTSUCCESS);
    EXPECT_EQ(reader.field(0), "c");
    EXPECT_EQ(reader.lineNumber(), 5u);
}

// Records that cross the 256 KiB buffer, one longer than the buffer, and
// seeks outside what the buffer holds.
TEST(TextReader, StreamsPastTheBuffer) {
    TextTestDir dir;
    std::string bytes;
    std::vector<std::string> expected;
    std::vector<U64> offsets;
    for (int i = 0; i < 40000; ++i) {
        // Each record has its own number, so landing on the wrong record shows up in the value.
        // The largest, 39999 * 7919 = 316752081, still fits an int.
        std::string value = std::to_string(i * 7919);
        // Taken before the record's bytes are appended, so it is the offset of its first byte.
        offsets.push_back(bytes.size());
        if (i == 20000) {
            // expected gets the field as it should be read, with one quote and a line break after
            // the run of x; bytes gets the written form, where that quote is doubled. The doubled
            // quote and the line break therefore lie more than a full buffer into the field.
            value = std::string(TextReader::BUFFER_SIZE + 1000, 'x') + "\"\n" + value;
            bytes += "\"" + std::string(TextReader::BUFFER_SIZE + 1000, 'x') + "\"\"\n" +
                     std::to_string(i * 7919) + "\",q\r\n";
        } else
            bytes += value + ",q\r\n";
        expected.push_back(value);
    }
    std::string path = dir.write("big.csv", bytes);
    TextReader reader;
    ASSERT_EQ(reader.open(path, commaDialect()), UTSUCCESS);
    bool atEnd = false;
    size_t count = 0;
    while (reader.next(atEnd) == UTSUCCESS && !atEnd) {
        ASSERT_LT(count, expected.size());
        ASSERT_EQ(reader.fieldCount(), 2u) << count;
        ASSERT_EQ(reader.field(0), expected[count]) << count;
        ASSERT_EQ(reader.recordOffset(), offsets[count]) << count;
        ++count;
    }
    ASSERT_TRUE(atEnd) << takeDiagnostic();
    EXPECT_EQ(count, expected.size());
    EXPECT_EQ(reader.lineNumber(), 40000u + 1);

    // The order jumps from the end to near the start, to the last record, back to the long one, to
    // the very first and to the one just behind the long record.
    for (size_t i : {5u, 39999u, 20000u, 0u, 20001u}) {
        ASSERT_EQ(reader.seek(offsets[i]), UTSUCCESS);
        ASSERT_EQ(reader.next(atEnd), UTSUCCESS);
        ASSERT_FALSE(atEnd);
        EXPECT_EQ(reader.field(0), expected[i]) << i;
    }

    // Reading on after a seek, through the long record, to the end.
    ASSERT_EQ(reader.seek(offsets[19000], 19001), UTSUCCESS);
    for (count = 19000; reader.next(atEnd) == UTSUCCESS && !atEnd; ++count)
        ASSERT_EQ(reader.field(0), expected[count]) << count;
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(count, expected.size());
    EXPECT_EQ(reader.lineNumber(), 40000u + 1);
}

// Random records, quoted where they must be and at random elsewhere, with
// mixed line ends: what is read is what was meant, at every position of a
// field against the reader's 16-byte steps and its buffer; read whole, and
// one field first, then whole.
TEST(TextReader, ReadsRandomRecordsAsWritten) {
    // The order matters: a draw below 3 gives 'a', 'b' or the delimiter, and a draw below 8 also
    // quotes, line ends, a blank and a non-ASCII byte. One character in three, on average, comes
    // from the full set.
    const char alphabet[] = {'a', 'b', ';', '"', '\n', '\r', ' ', '\xC3'};
    // A fixed seed makes each run produce the same file, so a failure can be repeated.
    U64 state = 42;
    auto random = [&state](U64 bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The high bits are used because the low bits of a generator of this kind repeat after
        // short periods.
        return (state >> 33) % bound;
    };
    Records expected;
    std::string bytes;
    for (int r = 0; r < 30000; ++r) {
        std::vector<std::string> record(1 + random(8));
        for (size_t f = 0; f < record.size(); ++f) {
            std::string& field = record[f];
            // The length is drawn once per field: about one in five may reach 59 bytes, the others
            // at most 11, so fields fall both within and across 16-byte steps.
            for (U64 n = random(5) == 0 ? random(60) : random(12); n; --n)
                field += alphabet[random(random(3) == 0 ? 8 : 3)];
            // Written bare, such a field could be split or read as quoted, so it has to go in
            // quotes.
            bool special = field.find_first_of(";\"\n\r") != std::string::npos;
            bool lone = record.size() == 1 && field.empty();  // else a blank line
            if (f)
                bytes += ';';
            if (special || lone || random(5) == 0) {
                bytes += '"';
                for (char c : field)
                    bytes.append(c == '"' ? 2 : 1, c);
                bytes += '"';
            } else
                bytes += field;
        }
        // Between records a line end is required; the last record goes without one about half the
        // time.
        if (r < 29999 || random(2))
            bytes += random(2) ? "\r\n" : "\n";
        expected.push_back(record);
    }
    TextTestDir dir;
    TextDialect dialect;
    dialect.Delimiter = ';';
    const std::string path = dir.write("random.csv", bytes);
    // Quotes are not marked here, since expected does not keep which fields were quoted at random.
    EXPECT_EQ(readAll(path, dialect), expected);
    EXPECT_EQ(readAll(path, dialect, false, true), expected);
}

TEST(TextReader, FailsNamingFileAndLine) {
    struct Case {
        std::string Bytes;
        const char* Expected;
    };
    const Case cases[] = {
        {"a\nb\n\"open\nstill open", "Quoted field is not closed before the end of the file: "},
        {"a\n\"x\"y,z\n", "Unexpected character after a closing quote: "},
        {"a\n\n\"x\nx\" y\n", "Unexpected character after a closing quote: "},
    };
    const char* lines[] = {" line 3", " line 2", " line 4"};
    TextTestDir dir;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string path = dir.write("bad.csv", cases[i].Bytes);
        TextReader reader;
        ASSERT_EQ(reader.open(path, commaDialect()), UTSUCCESS);
        bool atEnd = false;
        UtStatus status;
        // Steps over the good records before the bad one. The status is kept because the loop
        // would also stop at a normal end.
        while ((status = reader.next(atEnd)) == UTSUCCESS && !atEnd) {
        }
        EXPECT_EQ(status, UTFAILURE) << i;
        EXPECT_EQ(takeDiagnostic(), std::string(cases[i].Expected) + path + lines[i]);
    }

    TextReader reader;
    // A missing file already fails in open, unlike the malformed files above, which open and then
    // fail in next.
    EXPECT_EQ(reader.open(dir.file("missing.csv"), commaDialect()), UTFAILURE);
    EXPECT_NE(takeDiagnostic().find("missing.csv"), std::string::npos);
}

TEST(TextReader, ConvertsSingleByteEncodings) {
    TextTestDir dir;
    TextDialect dialect;
    dialect.Delimiter = ';';
    dialect.Encoding = "CP1252";
    // e-acute, the euro sign, and a doubled quote around them.
    std::string path = dir.write("t.csv", "caf\xE9;\"\x80 \"\"\xE9\"\"\";plain\n");
    // Fields come back as UTF-8 and can grow: byte 0xE9 becomes two bytes and 0x80 three. Doubled
    // quotes are still reduced to one in a converted field.
    EXPECT_EQ(readAll(path, dialect), (Records{{"caf\xC3\xA9", "\xE2\x82\xAC \"\xC3\xA9\"", "plain"}}));

    // 0x81 means nothing in cp1252.
    path = dir.write("t.csv", "ok\nbad\x81\n");
    TextReader reader;
    ASSERT_EQ(reader.open(path, dialect), UTSUCCESS);
    bool atEnd = false;
    ASSERT_EQ(reader.next(atEnd), UTSUCCESS);
    // The bad byte fails the read of its own record, before any field is asked for, while the
    // record ahead of it reads normally.
    EXPECT_EQ(reader.next(atEnd), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(), "Text cannot be converted in the table's encoding: " + path +
                                    " line 2 (byte 0x81 in CP1252)");

    dialect.Encoding = "UTF-16";
    // The same reader is opened again after its failure. The encoding is refused by open itself,
    // although the file exists.
    EXPECT_EQ(reader.open(path, dialect), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(), "Encoding not supported (only UTF-8 and single-byte ASCII-based "
                                "encodings): UTF-16");
}

}  // namespace
