/*
 * Tests BaseConnectString, which turns connection text into an ordered list of key and value
 * pairs, looks keys up, merges in a data source's settings and composes text again. Expected
 * results are mostly whole Pairs vectors, so both order and key spelling count. Errors travel
 * through the thread's UtErrorKeeper list: tests clear it first, and takeOnlyDiagnostic reads and
 * empties it after a refused call, so that the next count starts from zero. The fixture at the end
 * points unixODBC at a temporary directory before the first look-up, and its tests write their own
 * sources there.
 */
#include "baseconnstr.h"
#include "basediag.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The SQLSTATE and text of the thread's only diagnostic; clears the list.
std::pair<std::string, std::string> takeOnlyDiagnostic() {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    // A non-fatal check, because gtest's ASSERT macros can't be used in a function that returns a
    // value.
    EXPECT_EQ(list->getCount(), 1u);
    std::pair<std::string, std::string> result;
    // With an empty list the result stays a pair of empty strings, so the caller's comparison
    // fails instead of the test crashing.
    if (UtError* error = list->getLast()) {
        // The pair holds its own copies of state and text, so they outlive the clearing below.
        result = {baseSqlState(static_cast<U16>(error->getDetail1())), error->getText()};
    }
    UtErrorKeeper::clearAll();
    return result;
}

// Parses on a fresh object and returns the pairs by value, since the object dies here. A refused
// text is reported with its content, but the caller still goes on to its comparison.
Pairs parsed(const std::string& text) {
    BaseConnectString string;
    EXPECT_EQ(string.parse(text), UTSUCCESS) << text;
    return string.getPairs();
}

// A text that must parse and the pairs it yields, in order. The compose test reuses the texts for
// its round trip.
struct GoodCase {
    const char* text;
    Pairs pairs;
};

const std::vector<GoodCase>& goodCases() {
    // Inside braces "}}" stands for one "}" and a single "}" ends the value, while ";", "=" and
    // "{" are plain. So {a;b=c{d}}e} gives a;b=c{d}e, and {}}} gives a lone "}". Blanks around
    // keys and unbraced values are trimmed, those within braces kept.
    static const std::vector<GoodCase> cases = {
        {"", {}},
        {";;  ;", {}},
        {"DSN=flat", {{"DSN", "flat"}}},
        {"DSN=flat;", {{"DSN", "flat"}}},
        {"  DSN  =  my flat  ; UID = u ", {{"DSN", "my flat"}, {"UID", "u"}}},
        {"DRIVER={Flat Test};DB=/tmp", {{"DRIVER", "Flat Test"}, {"DB", "/tmp"}}},
        {"PWD={a;b=c{d}}e}", {{"PWD", "a;b=c{d}e"}}},
        {"PWD={}}}", {{"PWD", "}"}}},
        {"PWD={ padded } ;UID=x", {{"PWD", " padded "}, {"UID", "x"}}},
        {"PWD={};UID=", {{"PWD", ""}, {"UID", ""}}},
        {"PWD=a}b{c", {{"PWD", "a}b{c"}}},
        {"A=x=y", {{"A", "x=y"}}},
        {"User Name=x", {{"User Name", "x"}}},
        {";;DSN=a;;;UID=b;;", {{"DSN", "a"}, {"UID", "b"}}},
        // The first occurrence of a key wins, whatever its case.
        {"DSN=first;dsn=second;Dsn={third}", {{"DSN", "first"}}},
        {"PWD={x;y};pwd=z", {{"PWD", "x;y"}}},
        {"\tDB\t=\t/d\t", {{"DB", "/d"}}},
    };
    return cases;
}

TEST(BaseConnectString, ParsesPairs) {
    UtErrorKeeper::clearAll();
    for (const GoodCase& c : goodCases()) {
        EXPECT_EQ(parsed(c.text), c.pairs) << c.text;
    }
    // Repeated keys and empty items are dropped silently: they must not leave a diagnostic either.
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
}

TEST(BaseConnectString, RefusesMalformedTextWithoutEchoingIt) {
    struct BadCase {
        const char* text;
        const char* fault;  // part of the message
        int character;      // offset the message names
    };
    // "s3cret" stands for a password: it must never show in the message.
    const BadCase cases[] = {
        {"PWD=s3cret;junk", "'=' missing", 12},
        {"PWD=s3cret;s3cret", "'=' missing", 12},
        {"=s3cret", "empty keyword", 1},
        {"DSN=a;  =s3cret", "empty keyword", 9},
        {"PWD={s3cret", "'{' not closed", 5},
        {"PWD={s3cret}}", "'{' not closed", 5},
        {"PWD={s3cret}x;UID=u", "text after '}'", 13},
        {"PWD={s3cret} {y}", "text after '}'", 14},
        // Offsets count characters, not bytes: "é" is two bytes.
        {"DB=\xC3\xA9t\xC3\xA9;s3cret", "'=' missing", 8},
    };
    UtErrorKeeper::clearAll();
    // The named offset counts from 1. In "PWD=s3cret;junk" the ";" is character 11, so the faulty
    // item starts at 12. An unclosed value is reported at its opening brace, character 5 in
    // "PWD={s3cret}}", where the doubled brace is text and closes nothing.
    for (const BadCase& c : cases) {
        BaseConnectString string;
        EXPECT_EQ(string.parse(c.text), UTFAILURE) << c.text;
        // Taking the diagnostic inside the loop keeps the count at one for the next case.
        auto [state, message] = takeOnlyDiagnostic();
        EXPECT_EQ(state, "08001") << c.text;
        EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        EXPECT_NE(message.find("character " + std::to_string(c.character)), std::string::npos)
            << c.text << " -> " << message;
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    }
}

// "Database" and "DB" are separate keys with values of their own; only upper and lower case are
// treated as equal. A missing key gives a null pointer.
TEST(BaseConnectString, FindsKeysWithoutCase) {
    BaseConnectString string;
    ASSERT_EQ(string.parse("Database=/d;DB=/short;uid=me"), UTSUCCESS);
    EXPECT_STREQ(string.find("DATABASE"), "/d");
    EXPECT_STREQ(string.find("db"), "/short");
    EXPECT_STREQ(string.find("UID"), "me");
    EXPECT_EQ(string.find("PWD"), nullptr);
}

TEST(BaseConnectString, KeepsLongAndUnusualValuesWhole) {
    std::string longValue(100000, 'v');
    std::string bytes;
    for (int c = 1; c < 256; ++c) {
        // Leaves out ";", which would end an unbraced value, along with the braces and blanks that
        // have rules of their own. The 250 bytes that remain include "=", line ends and sequences
        // that are not valid UTF-8.
        if (c != ';' && c != '{' && c != '}' && c != ' ' && c != '\t') bytes += static_cast<char>(c);
    }
    for (const std::string& value : {longValue, bytes}) {
        BaseConnectString string;
        // The second pair shows that parsing resumed exactly behind the value.
        ASSERT_EQ(string.parse("X=" + value + ";Y=1"), UTSUCCESS);
        EXPECT_EQ(string.getPairs(), (Pairs{{"X", value}, {"Y", "1"}}));
    }
    // Every byte but NUL survives braces.
    std::string all;
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    std::string braced = "X={";
    for (char c : all) {
        braced += c;
        // Doubles the closing brace, as a single one would end the value early.
        if (c == '}') braced += '}';
    }
    braced += "}";
    EXPECT_EQ(parsed(braced), (Pairs{{"X", all}}));
}

TEST(BaseConnectString, ComposeParsesBackToTheSamePairs) {
    std::vector<std::string> texts;
    for (const GoodCase& c : goodCases()) texts.push_back(c.text);
    // Values that lose their meaning without braces: a blank at either end, ";" and braces
    // themselves.
    texts.push_back("A={ lead};B={trail };C={x=y};D={}}};E={{};F={;}");
    for (const std::string& text : texts) {
        BaseConnectString string;
        ASSERT_EQ(string.parse(text), UTSUCCESS);
        std::string composed = string.compose();
        // Compares pairs, not text, because compose may quote differently from the source. Order
        // matters too: a DSN or DRIVER in these texts already comes first, so compose's reordering
        // does not disturb the comparison. "UID=u;DSN=d" would not fit in this list.
        EXPECT_EQ(parsed(composed), string.getPairs()) << text << " -> " << composed;
    }
}

TEST(BaseConnectString, ComposePutsTheNamingKeyFirstAndDropsSavefile) {
    struct Case {
        const char* text;
        const char* composed;
    };
    // Whichever of DSN and DRIVER comes first in the text is moved to the front; the other keeps
    // its place among the rest. Braces appear just where needed: "a;b" gets them, "Flat Test" does
    // not, since inner blanks survive parsing.
    const Case cases[] = {
        {"UID=u;DSN=d;DB={a;b}", "DSN=d;UID=u;DB={a;b}"},
        {"UID=u;DRIVER={Flat Test};DSN=d", "DRIVER=Flat Test;UID=u;DSN=d"},
        {"SAVEFILE=out.dsn;DRIVER=x;PWD=p", "DRIVER=x;PWD=p"},
        {"UID=u", "UID=u"},
    };
    for (const Case& c : cases) {
        BaseConnectString string;
        ASSERT_EQ(string.parse(c.text), UTSUCCESS);
        EXPECT_EQ(string.compose(), c.composed) << c.text;
    }
}

TEST(BaseConnectString, NamingKeyAndCompletionModes) {
    struct Case {
        const char* text;
        BaseConnectSource source;
        const char* dataSource;
    };
    // The earlier of the two keys names the connection. In "driver=x;dsn=d" that is the driver, so
    // there is no data source name although a dsn key is present.
    const Case cases[] = {
        {"DSN=d;DRIVER=x", BASE_CONNECT_DSN, "d"},
        {"driver=x;dsn=d", BASE_CONNECT_DRIVER, nullptr},
        {"UID=u", BASE_CONNECT_NONE, nullptr},
    };
    const SQLUSMALLINT modes[] = {SQL_DRIVER_NOPROMPT, SQL_DRIVER_COMPLETE,
                                  SQL_DRIVER_COMPLETE_REQUIRED, SQL_DRIVER_PROMPT};
    UtErrorKeeper::clearAll();
    for (const Case& c : cases) {
        BaseConnectString string;
        ASSERT_EQ(string.parse(c.text), UTSUCCESS);
        EXPECT_EQ(string.getSource(), c.source) << c.text;
        if (c.dataSource) {
            EXPECT_STREQ(string.getDataSourceName(), c.dataSource);
        } else {
            EXPECT_EQ(string.getDataSourceName(), nullptr) << c.text;
        }
        for (SQLUSMALLINT mode : modes) {
            if (c.source != BASE_CONNECT_NONE) {
                EXPECT_EQ(string.checkCompletion(mode), UTSUCCESS) << c.text << " " << mode;
            } else {
                EXPECT_EQ(string.checkCompletion(mode), UTFAILURE) << mode;
                EXPECT_EQ(takeOnlyDiagnostic().first, "IM007");
            }
        }
        // An unknown mode is refused before the naming key is looked at: "UID=u" gives HY110 here
        // too, not IM007.
        EXPECT_EQ(string.checkCompletion(99), UTFAILURE);
        EXPECT_EQ(takeOnlyDiagnostic().first, "HY110");
    }
}

// unixODBC reads ODBCSYSINI, ODBCINSTINI and ODBCINI once per process (it
// keeps the paths from its first look-up), and it caches the values it has
// read for a while. So the configuration is set up once, before the first
// look-up, and each test uses data source names of its own.
class BaseConnectStringDataSource : public ::testing::Test {
protected:
    static std::filesystem::path configDirectory() {
        // The initializer of a static local runs once, on the first call, so the files and
        // environment are set up a single time for the process.
        static const std::filesystem::path directory = [] {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "connstr_test_XXXXXX").string();
            // mkdtemp overwrites the X's in place, hence the writable string and not a literal.
            std::filesystem::path made = mkdtemp(pattern.data());
            std::ofstream(made / "odbcinst.ini") << "";
            std::ofstream(made / "user.ini") << "[UserSource]\nDatabase=/user\n";
            // ODBCSYSINI names the directory that holds odbc.ini, ODBCINSTINI a file name within
            // it, and ODBCINI the full path of the user's file. setenv copies its arguments, so
            // the temporary strings may go.
            setenv("ODBCSYSINI", made.c_str(), 1);
            setenv("ODBCINSTINI", "odbcinst.ini", 1);
            setenv("ODBCINI", (made / "user.ini").c_str(), 1);
            return made;
        }();
        return directory;
    }

    static void writeSystemSources(const std::string& text) {
        // Replaces the whole system file. The temporary stream is closed at the end of the
        // statement, so the text is on disk before a look-up follows.
        std::ofstream(configDirectory() / "odbc.ini") << text;
    }

    void SetUp() override { UtErrorKeeper::clearAll(); }
};

TEST_F(BaseConnectStringDataSource, AddsTheSourcesSettingsBelowTheString) {
    writeSystemSources(
        "[Other]\nDatabase=/other\n"
        "[MergeSource]\nDriver = FlatTest\nDatabase = /from/dsn\nUID=dsnuser\n"
        "PWD={x;y}\nCacheSize=8\n");
    BaseConnectString string;
    ASSERT_EQ(string.parse("DSN=mergesource;uid=appuser;FOC=2"), UTSUCCESS);
    ASSERT_EQ(string.mergeDataSource(string.getDataSourceName()), UTSUCCESS);
    // The string's own pairs come first and win: uid stays "appuser" though the source has
    // UID=dsnuser. The source's other settings follow in file order with the file's spelling, and
    // nothing comes from [Other]. Braces have no meaning in the file, so "{x;y}" is the literal
    // value.
    EXPECT_EQ(string.getPairs(), (Pairs{{"DSN", "mergesource"},
                                        {"uid", "appuser"},
                                        {"FOC", "2"},
                                        {"Driver", "FlatTest"},
                                        {"Database", "/from/dsn"},
                                        {"PWD", "{x;y}"},
                                        {"CacheSize", "8"}}));
    // A value read from the file keeps its braces through compose.
    EXPECT_EQ(parsed(string.compose()), string.getPairs());
}

TEST_F(BaseConnectStringDataSource, ReadsTheUserFileAndRefusesUnknownSources) {
    writeSystemSources("[SystemOnly]\nDatabase=/sys\n");
    BaseConnectString user;
    // The system file just written lacks this source, so the value must come from user.ini.
    ASSERT_EQ(user.mergeDataSource("UserSource"), UTSUCCESS);
    EXPECT_STREQ(user.find("database"), "/user");

    for (const char* name : {"NoSuchSource", ""}) {
        BaseConnectString string;
        ASSERT_EQ(string.parse("DSN=x;UID=u"), UTSUCCESS);
        EXPECT_EQ(string.mergeDataSource(name), UTFAILURE) << name;
        EXPECT_EQ(takeOnlyDiagnostic().first, "IM002");
        // A refused merge leaves the pairs as they were.
        EXPECT_EQ(string.getPairs(), (Pairs{{"DSN", "x"}, {"UID", "u"}}));
    }
}

TEST_F(BaseConnectStringDataSource, ReadsSourcesLargerThanOneBuffer) {
    std::string text = "[BigSource]\n";
    Pairs expected;
    // The keys alone take 4690 bytes and the values 8890, one of them 900 bytes long. The letter
    // changes from key to key, so a value attached to the wrong key would show.
    for (int i = 0; i < 800; ++i) {
        std::string key = "Key" + std::to_string(i);
        std::string value(i == 7 ? 900 : 10, static_cast<char>('a' + i % 26));
        text += key + "=" + value + "\n";
        expected.emplace_back(key, value);
    }
    writeSystemSources(text);
    BaseConnectString string;
    ASSERT_EQ(string.mergeDataSource("BigSource"), UTSUCCESS);
    EXPECT_EQ(string.getPairs(), expected);
}

}  // namespace
