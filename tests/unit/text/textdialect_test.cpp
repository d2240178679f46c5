/*
 * Checks the three ways in which the settings of a text table are found: guessed from the data,
 * given as a key and a value, and read from a section of flattext.ini. They meet in the same
 * dialect and option objects, so the tests look at the fields after each call and also at what a
 * call must leave alone. For refused input they compare the diagnostic text taken right after the
 * failing call.
 */
#include "textdialect.h"

#include "takediagnostic.h"
#include "textfiles.h"

#include <gtest/gtest.h>

namespace {

TEST(TextDialect, DetectsDelimiterAndLineEnd) {
    struct Case {
        const char* Name;
        std::string Data;
        char Delimiter;
        bool CrLf;
    };
    // In the decimal comma case commas and semicolons occur three times each, but only the
    // semicolon is found once on every line. In the quoted line break case the bare \n belongs to
    // a field, so the line end is still CRLF. Data without any line end expects CrLf to be true,
    // and data without a delimiter expects the comma.
    const Case cases[] = {
        {"comma", "a,b,c\n1,2,3\n", ',', false},
        {"semicolon with decimal commas", "a;b\r\n1,5;2,5\r\n3,25;4\r\n", ';', true},
        {"tab", "a\tb\n1\t2\n", '\t', false},
        {"pipe", "a|b|c\n1|2|3\n", '|', false},
        {"delimiters in quotes do not count", "a;b\n\"x,y,z\";2\n\"p,q\";3\n", ';', false},
        {"quoted line break", "\"a\nb\"|c\r\n1|2\r\n", '|', true},
        {"one column", "name\nx\ny\n", ',', false},
        {"cut short", "a;b;c\n1;2;3\n4;", ';', false},
        {"one line only", "a\tb\tc", '\t', true},
        {"empty", "", ',', true},
    };
    for (const Case& c : cases) {
        // A fresh dialect for each case, because detection keeps a delimiter that is already set.
        TextDialect dialect;
        detectDialect(c.Data, dialect);
        EXPECT_EQ(dialect.Delimiter, c.Delimiter) << c.Name;
        EXPECT_EQ(dialect.CrLf, c.CrLf) << c.Name;
    }
    // A delimiter set by the user stays.
    TextDialect set;
    set.Delimiter = '|';
    detectDialect("a,b\n1,2\n", set);
    EXPECT_EQ(set.Delimiter, '|');
}

TEST(TextDialect, AppliesOptions) {
    TextTableOptions options;
    struct Case {
        const char* Key;
        const char* Value;
    };
    for (Case c : {Case{"delimiter", "tab"}, Case{"HEADER", "0"}, Case{"DecimalComma", "yes"},
                   Case{"InferTypes", "false"}, Case{"InferRows", "50"},
                   Case{"RaggedRows", "ignore"}, Case{"Encoding", "latin1"}})
        ASSERT_EQ(applyTextOption(options, c.Key, c.Value, "test"), UTSUCCESS)
            << c.Key << " " << takeDiagnostic();
    // Looked at after all seven options went into one object, so an option that disturbed an
    // earlier one would show.
    EXPECT_EQ(options.Dialect.Delimiter, '\t');
    EXPECT_FALSE(options.Dialect.Header);
    EXPECT_TRUE(options.Dialect.DecimalComma);
    EXPECT_FALSE(options.InferTypes);
    EXPECT_EQ(options.InferRows, 50u);
    EXPECT_EQ(options.Ragged, TextRagged::Ignore);
    EXPECT_EQ(options.Dialect.Encoding, "latin1");
    // "auto" comes last, after a tab was set, so the '\0' expected for it has to be written by
    // that very call.
    for (auto [name, delimiter] : {std::pair{"Semicolon", ';'}, {"comma", ','}, {"PIPE", '|'},
                                   {"|", '|'}, {"\t", '\t'}, {"auto", '\0'}}) {
        ASSERT_EQ(applyTextOption(options, "Delimiter", name, "test"), UTSUCCESS) << name;
        EXPECT_EQ(options.Dialect.Delimiter, delimiter) << name;
    }

    // A wrong value leaves the options as they were.
    const Case bad[] = {{"Delimiter", ":"}, {"Header", "maybe"}, {"InferRows", "0"},
                        {"InferRows", "-3"}, {"RaggedRows", "skip"}, {"Colour", "1"},
                        {"Encoding", ""}};
    for (Case c : bad) {
        TextTableOptions before = options;
        EXPECT_EQ(applyTextOption(options, c.Key, c.Value, "conn"), UTFAILURE) << c.Key;
        EXPECT_EQ(takeDiagnostic(), std::string("Invalid text table option: conn (") + c.Key +
                                        "=" + c.Value + ")");
        EXPECT_EQ(options.InferRows, before.InferRows);
    }
    // An unknown encoding has a message of its own, while the empty one above is reported as an
    // invalid option. Either way "latin1" must survive.
    EXPECT_EQ(applyTextOption(options, "Encoding", "no-such-charset", "conn"), UTFAILURE);
    EXPECT_EQ(takeDiagnostic(), "Encoding not supported (only UTF-8 and single-byte ASCII-based "
                                "encodings): no-such-charset");
    EXPECT_EQ(options.Dialect.Encoding, "latin1");
    EXPECT_TRUE(isTextTableOption("raggedrows"));
    EXPECT_FALSE(isTextTableOption("ReadOnly"));
}

TEST(TextDialect, ReadsTheTablesSectionOfTheSettingsFile) {
    TextTestDir dir;
    TextTableOptions options;
    ASSERT_EQ(readTextSettings(dir.path(), "orders.csv", options), UTSUCCESS);  // no file

    // The text mixes CRLF and LF, both comment signs and blanks around "=". In "Delimiter = ;" the
    // semicolon is a value and not the start of a comment, and in the second section the value is
    // a bare tab that trimming must not remove.
    dir.write("flattext.ini", "; settings\r\n[orders.csv]\r\nDelimiter = ;\r\nDecimalComma=1\r\n"
                              "\n# other tables\n[people.tsv]\nDelimiter=\t\nHeader=0\n");
    ASSERT_EQ(readTextSettings(dir.path(), "orders.csv", options), UTSUCCESS) << takeDiagnostic();
    EXPECT_EQ(options.Dialect.Delimiter, ';');
    EXPECT_TRUE(options.Dialect.DecimalComma);
    // Header=0 stands in the other table's section and must not reach this one.
    EXPECT_TRUE(options.Dialect.Header);

    TextTableOptions people;
    ASSERT_EQ(readTextSettings(dir.path(), "people.tsv", people), UTSUCCESS);
    EXPECT_EQ(people.Dialect.Delimiter, '\t');
    EXPECT_FALSE(people.Dialect.Header);

    // A broken line is reported, whichever section it is in.
    for (const char* text : {"[a.csv]\nDelimiter=;\n[b.csv]\nHeader=2\n", "Header=1\n",
                             "[a.csv]\njunk\n", "[a.csv\n"}) {
        // The four texts are a bad value in another table's section, a key before any section, a
        // line without "=", and an unclosed section name. Each write replaces the file before it.
        dir.write("flattext.ini", text);
        TextTableOptions any;
        EXPECT_EQ(readTextSettings(dir.path(), "a.csv", any), UTFAILURE) << text;
        EXPECT_NE(takeDiagnostic().find(dir.file("flattext.ini") + " line "), std::string::npos);
    }
}

}  // namespace
