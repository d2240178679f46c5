/*
 * Checks the bytes a text writer puts in a file and that a reader gets the same fields back from
 * them. A writer is started with create or append, given records whole, field by field or as raw
 * text, and closed before the file is compared. The dialect passed at the start sets delimiter,
 * line end and encoding for the records it formats, while raw text keeps its own line ends. A
 * refused record must leave no trace in the file and the writer still usable.
 */
#include "textwriter.h"

#include "takediagnostic.h"
#include "textfiles.h"
#include "textreader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TextDialect dialectOf(char delimiter, bool crLf, const char* encoding = "") {
    TextDialect dialect;
    dialect.Delimiter = delimiter;
    dialect.CrLf = crLf;
    dialect.Encoding = encoding;
    return dialect;
}

TEST(TextWriter, QuotesOnlyWhatMustBeQuoted) {
    TextTestDir dir;
    TextWriter writer;
    ASSERT_EQ(writer.create(dir.file("t.csv"), dialectOf(';', true)), UTSUCCESS);
    // With ';' as delimiter, "1,5" needs no quotes. Quotes are needed for the delimiter, a quote
    // (which is doubled), either line end character, and the empty string.
    std::string_view fields[] = {"plain", "a;b", "say \"hi\"", "", "two\nlines", "1,5", "cr\r"};
    ASSERT_EQ(writer.writeRecord(fields, 7), UTSUCCESS);
    writer.beginRecord();
    // A null leaves nothing between the delimiters, while an empty string is written as a pair of
    // quotes. That difference is all a reader has to tell them apart.
    writer.addNull();
    ASSERT_EQ(writer.addField("x"), UTSUCCESS);
    writer.addNull();
    ASSERT_EQ(writer.endRecord(), UTSUCCESS);
    ASSERT_EQ(writer.close(), UTSUCCESS);
    EXPECT_EQ(dir.read("t.csv"),
              "plain;\"a;b\";\"say \"\"hi\"\"\";\"\";\"two\nlines\";1,5;\"cr\r\"\r\n;x;\r\n");
}

// Whatever the writer writes, the reader reads back as the same fields.
TEST(TextWriter, ReadsBackTheSameFields) {
    // These fields hold each tested delimiter or line end character in some combination, so a
    // quoting slip would split a field or a record.
    const std::vector<std::vector<std::string>> records = {
        {"id", "name", "note"},
        {"1", "O'Brien", "\"quoted\""},
        {"2", ",", "\r\n"},
        {"3", "\"", "tab\there"},
        {"4", "", "last"},
    };
    for (char delimiter : {',', '\t', ';', '|'})
        for (bool crLf : {false, true}) {
            TextTestDir dir;
            TextDialect dialect = dialectOf(delimiter, crLf);
            TextWriter writer;
            ASSERT_EQ(writer.create(dir.file("t.csv"), dialect), UTSUCCESS);
            for (const auto& record : records) {
                // The views point into the record's strings, which outlive the call.
                std::vector<std::string_view> views(record.begin(), record.end());
                ASSERT_EQ(writer.writeRecord(views.data(), 3), UTSUCCESS);
            }
            ASSERT_EQ(writer.sync(), UTSUCCESS);
            ASSERT_EQ(writer.close(), UTSUCCESS);

            TextReader reader;
            ASSERT_EQ(reader.open(dir.file("t.csv"), dialect), UTSUCCESS);
            bool atEnd = false;
            for (const auto& record : records) {
                ASSERT_EQ(reader.next(atEnd), UTSUCCESS);
                ASSERT_FALSE(atEnd);
                // Fatal, because the loop below indexes the fields.
                ASSERT_EQ(reader.fieldCount(), 3u);
                for (U32 i = 0; i < 3; ++i)
                    EXPECT_EQ(reader.field(i), record[i]) << int(delimiter) << crLf;
            }
            // One more read must find the end and no extra empty record after the last line end.
            ASSERT_EQ(reader.next(atEnd), UTSUCCESS);
            EXPECT_TRUE(atEnd);
        }
}

TEST(TextWriter, AppendsAfterAnUnterminatedLastLine) {
    struct Case {
        std::string Before;
        std::string After;
    };
    // The missing line end is added in the dialect's form before the new record. Existing line
    // ends are left alone, so the second file ends up with both "\n" and "\r\n". An empty file
    // gets no line end in front.
    const Case cases[] = {
        {"a,b\r\n1,2", "a,b\r\n1,2\r\n3,4\r\n"},
        {"a,b\n1,2\n", "a,b\n1,2\n3,4\r\n"},
        {"", "3,4\r\n"},
    };
    for (const Case& c : cases) {
        TextTestDir dir;
        dir.write("t.csv", c.Before);
        TextWriter writer;
        ASSERT_EQ(writer.append(dir.file("t.csv"), dialectOf(',', true)), UTSUCCESS);
        std::string_view fields[] = {"3", "4"};
        ASSERT_EQ(writer.writeRecord(fields, 2), UTSUCCESS);
        ASSERT_EQ(writer.close(), UTSUCCESS);
        EXPECT_EQ(dir.read("t.csv"), c.After);
    }
}

// Records copied as they are from an old file: one without a line end (a
// file's last line) gets one, so the next record starts on a line of its own.
TEST(TextWriter, CopiesRawRecordsOnLinesOfTheirOwn) {
    TextTestDir dir;
    TextWriter writer;
    ASSERT_EQ(writer.create(dir.file("t.csv"), dialectOf(',', false)), UTSUCCESS);
    ASSERT_EQ(writer.writeBytes("\xEF\xBB\xBF"), UTSUCCESS);  // no line end after a mark
    // One call may carry several records, and a line end inside quotes. Their "\r\n" stays
    // although the dialect writes "\n".
    ASSERT_EQ(writer.writeRaw("a,b\r\n\"x\ny\",1\r\n"), UTSUCCESS);
    ASSERT_EQ(writer.writeRaw("last,2"), UTSUCCESS);
    std::string_view fields[] = {"new", "3"};
    ASSERT_EQ(writer.writeRecord(fields, 2), UTSUCCESS);
    ASSERT_EQ(writer.close(), UTSUCCESS);
    // The literal is split after the mark because a hex escape takes every hex digit that follows:
    // joined, the 'a' would become part of "\xBF".
    EXPECT_EQ(dir.read("t.csv"), "\xEF\xBB\xBF" "a,b\r\n\"x\ny\",1\r\nlast,2\nnew,3\n");
}

TEST(TextWriter, EncodesAndRefusesWhatTheEncodingLacks) {
    TextTestDir dir;
    TextWriter writer;
    ASSERT_EQ(writer.create(dir.file("t.csv"), dialectOf(',', false, "CP1252")), UTSUCCESS);
    // U+00E9 and U+20AC as UTF-8. In CP1252 each is one byte, E9 and 80, as the file comparison
    // below expects.
    std::string_view good[] = {"caf\xC3\xA9", "\xE2\x82\xAC"};
    ASSERT_EQ(writer.writeRecord(good, 2), UTSUCCESS);
    // A record with a character cp1252 lacks is taken back whole.
    std::string_view bad[] = {"fine", "\xE2\x98\x83"};
    EXPECT_EQ(writer.writeRecord(bad, 2), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(), "Text cannot be converted in the table's encoding: " +
                                    dir.file("t.csv") + " (U+2603 in CP1252)");
    // E9 alone starts a three-byte UTF-8 sequence that never continues, so the input is refused
    // before any question of what CP1252 can hold.
    std::string_view notUtf8[] = {"\xE9"};
    EXPECT_EQ(writer.writeRecord(notUtf8, 1), UTFAILURE);
    takeDiagnostic();
    std::string_view last[] = {"z"};
    ASSERT_EQ(writer.writeRecord(last, 1), UTSUCCESS);
    ASSERT_EQ(writer.close(), UTSUCCESS);
    // Neither refused record left a byte, not even "fine", which came before the character that
    // failed.
    EXPECT_EQ(dir.read("t.csv"), "caf\xE9,\x80\nz\n");

    // A new file is never written over an existing one.
    EXPECT_EQ(writer.create(dir.file("t.csv"), dialectOf(',', false)), UTFAILURE);
    // Searches for a fragment, since the message may go on with the reason.
    EXPECT_NE(takeDiagnostic().find("Cannot open file: " + dir.file("t.csv")), std::string::npos);
}

}  // namespace
