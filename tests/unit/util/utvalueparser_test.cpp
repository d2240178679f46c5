/*
 * Pins down the text format that UtValueParser reads and writes: key=value pairs separated by
 * semicolons, with braces around values that need them. Tables of literal inputs fix what parse
 * accepts, what it refuses and at which offset, and further cases cover find, merge and set. The
 * rest are round trips, where a list is written, read again and compared, first for chosen values
 * and then for random ones.
 */
#include "utvalueparser.h"

#include "takediagnostic.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string str(const UtSubString& text)
{
    return std::string(reinterpret_cast<const char*>(text.getStart()), text.getLength());
}

// Keeps the list's own order, spelling and repeated keys, so comparing two results also catches
// pairs that moved or were dropped.
Pairs pairsOf(const UtValueParser& list)
{
    Pairs pairs;
    for (U32 i = 0; i < list.getCount(); i++)
        pairs.emplace_back(str(list.getKey(i)), str(list.getValue(i)));
    return pairs;
}

std::string written(const UtValueParser& list)
{
    UtString out;
    // EXPECT and not ASSERT, because a fatal assertion returns void and cannot stand in a function
    // that returns a string.
    EXPECT_EQ(list.write(&out), UTSUCCESS);
    return str(out.view());
}

}  // namespace

TEST(UtValueParser, ReadsPairsAsConnectionStringsWriteThem)
{
    struct Case {
        const char* text;
        Pairs pairs;
    };
    // Blanks around keys and bare values are dropped but kept inside braces, and a doubled closing
    // brace stands for one. So {a}}b}}} reads as a, }, b, } and then the brace that ends the
    // value, giving a}b}.
    const Case cases[] = {
        {"", {}},
        {"  ", {}},
        {";", {}},
        {"DSN=x", {{"DSN", "x"}}},
        {" DSN = x ; Data Source= /tmp/a b ;", {{"DSN", "x"}, {"Data Source", "/tmp/a b"}}},
        {"A=1;;", {{"A", "1"}}},
        {"PWD={a;b=c};UID=u", {{"PWD", "a;b=c"}, {"UID", "u"}}},
        {"PWD={ x } ; B=2", {{"PWD", " x "}, {"B", "2"}}},
        {"A={a}}b}}};B=1", {{"A", "a}b}"}, {"B", "1"}}},
        {"A={};B=", {{"A", ""}, {"B", ""}}},
        {"A=x=y{z}", {{"A", "x=y{z}"}}},
        {"DRIVER={Flat DBF};DB=/d", {{"DRIVER", "Flat DBF"}, {"DB", "/d"}}},
    };
    for (const Case& c : cases) {
        UtValueParser list;
        ASSERT_EQ(list.parse(c.text), UTSUCCESS) << c.text << ": " << takeDiagnostic();
        EXPECT_EQ(pairsOf(list), c.pairs) << c.text;
    }
}

TEST(UtValueParser, MalformedListsNameTheProblemAndWhere)
{
    // Offsets count from 0 and skip leading blanks: in "A=1; B ;C=2" the B sits at 5. An unclosed
    // value is reported at its opening brace; in A={a}} the doubled brace is a literal one, so
    // nothing closes the value opened at 2.
    const std::pair<const char*, const char*> cases[] = {
        {"DSN", "pair without '=' at offset 0"},
        {"A=1; B ;C=2", "pair without '=' at offset 5"},
        {" =x", "empty key at offset 1"},
        {"A= {abc;B=1", "brace not closed at offset 3"},
        {"A={a}}", "brace not closed at offset 2"},
        {"A={a} b;C=1", "text after the closing brace at offset 6"},
        {";A=1", "empty pair at offset 0"},
        {"A=1; ;B=2", "empty pair at offset 5"},
    };
    for (const auto& [text, problem] : cases) {
        UtValueParser list;
        ASSERT_EQ(list.parse("KEEP=me"), UTSUCCESS);
        EXPECT_EQ(list.parse(text), UTFAILURE) << text;
        EXPECT_EQ(takeDiagnostic(), std::string("Malformed key=value list: ") + problem);
        EXPECT_EQ(pairsOf(list), (Pairs{{"KEEP", "me"}})) << "a failed parse changed the list";
    }
}

TEST(UtValueParser, LookupIgnoresCaseAndTheFirstPairWins)
{
    UtValueParser list;
    ASSERT_EQ(list.parse("DB=first;Dsn=x;db=second"), UTSUCCESS);
    UtSubString value;
    ASSERT_TRUE(list.find("db", &value));
    EXPECT_EQ(str(value), "first");
    // The length leaves out the terminator, but a zero byte must follow the value so that it can
    // be used as a C string.
    EXPECT_EQ(value.getStart()[value.getLength()], '\0');
    ASSERT_TRUE(list.find("DSN", &value));
    EXPECT_EQ(str(value), "x");
    // D begins two of the stored keys, so matching by prefix would show up here.
    EXPECT_FALSE(list.find("D", &value));
    EXPECT_FALSE(list.find("DBX", nullptr));
    EXPECT_EQ(pairsOf(list), (Pairs{{"DB", "first"}, {"Dsn", "x"}, {"db", "second"}}));
}

TEST(UtValueParser, MergesSettingsUnderTheListAndWritesItBack)
{
    UtValueParser list;
    UtValueParser settings;
    ASSERT_EQ(list.parse("DSN=x;PWD=secret"), UTSUCCESS);
    ASSERT_EQ(settings.parse("dsn=y;DB=/data;Pwd=old;FOC=2"), UTSUCCESS);
    // Pairs already in the list win whatever the case of the key, so dsn=y and Pwd=old are
    // dropped, and only DB and FOC are appended.
    ASSERT_EQ(list.merge(settings), UTSUCCESS);
    EXPECT_EQ(pairsOf(list),
              (Pairs{{"DSN", "x"}, {"PWD", "secret"}, {"DB", "/data"}, {"FOC", "2"}}));

    // Replaces the value where it stands and keeps the stored spelling DB; the new key Extra goes
    // to the end.
    ASSERT_EQ(list.set("db", "/a;b"), UTSUCCESS);
    ASSERT_EQ(list.set("Extra", " v "), UTSUCCESS);
    EXPECT_EQ(written(list), "DSN=x;PWD=secret;DB={/a;b};FOC=2;Extra={ v }");
}

TEST(UtValueParser, EveryValueReadsBackAsWritten)
{
    const char* values[] = {"", "plain", "a;b", "{x}", "}", "a}b", "}}", "{", " lead",
                            "trail\t", "x=y", "a=b;c={d}"};
    for (const char* value : values) {
        UtValueParser list;
        ASSERT_EQ(list.set("K", value), UTSUCCESS);
        // A second pair follows so that misreading the end of the value would swallow or spoil it.
        ASSERT_EQ(list.set("Next", "1"), UTSUCCESS);
        UtValueParser reread;
        ASSERT_EQ(reread.parse(written(list).c_str()), UTSUCCESS)
            << value << ": " << takeDiagnostic();
        EXPECT_EQ(pairsOf(reread), (Pairs{{"K", value}, {"Next", "1"}})) << written(list);
    }
}

TEST(UtValueParser, SetRefusesKeysThatCannotBeReadBack)
{
    const char* keys[] = {"", "A=B", "A;B", " A", "A\n"};
    for (const char* key : keys) {
        UtValueParser list;
        EXPECT_EQ(list.set(key, "v"), UTFAILURE) << key;
        EXPECT_EQ(takeDiagnostic().rfind("Malformed key=value list: ", 0), 0u);
        EXPECT_EQ(list.getCount(), 0u);
    }
}

TEST(UtValueParser, SetTakesKeyAndValueFromTheListItself)
{
    UtValueParser list;
    ASSERT_EQ(list.parse("Database=/data/dir;DB=x;A=1"), UTSUCCESS);
    UtSubString value;
    ASSERT_TRUE(list.find("DB", &value));
    ASSERT_EQ(list.set(list.getKey(1), value), UTSUCCESS);  // the very pair it views
    ASSERT_TRUE(list.find("Database", &value));
    // The value is a view into the list being changed, so set must not lose those bytes before it
    // has used them. DB grows here from one byte to the nine of /data/dir.
    ASSERT_EQ(list.set("DB", value), UTSUCCESS);
    EXPECT_EQ(pairsOf(list), (Pairs{{"Database", "/data/dir"}, {"DB", "/data/dir"}, {"A", "1"}}));
}

namespace {

// Includes a lone UTF-8 lead byte, so a text can be invalid UTF-8 and its bytes must still come
// through unchanged.
const char* const LIST_PIECES[] = {"a", "K", "=", ";", "{", "}", "}}", " ", "\t", "é", "\xC3", "x"};

std::string randomText(std::mt19937& random, U32 maxPieces)
{
    std::string text;
    for (U32 k = random() % (maxPieces + 1); k > 0; k--)
        text += LIST_PIECES[random() % std::size(LIST_PIECES)];
    return text;
}

}  // namespace

// Whatever the values hold, writing a list and reading it back gives the same
// pairs, and a list read from random text writes as text that reads the same.
TEST(UtValueParser, RandomListsSurviveWritingAndReading)
{
    // The fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
    std::mt19937 random(4242);
    for (int round = 0; round < 3000; round++) {
        UtValueParser list;
        for (U32 k = random() % 4; k > 0; k--) {
            std::string key = randomText(random, 3);
            std::string value = randomText(random, 6);
            if (list.set(UtSubString(reinterpret_cast<const U8*>(key.data()), U32(key.size())),
                         UtSubString(reinterpret_cast<const U8*>(value.data()),
                                     U32(value.size()))) != UTSUCCESS)
                takeDiagnostic();  // a key that cannot be written
        }
        std::string text = written(list);
        UtValueParser reread;
        ASSERT_EQ(reread.parse(text.c_str()), UTSUCCESS) << text << ": " << takeDiagnostic();
        ASSERT_EQ(pairsOf(reread), pairsOf(list)) << text;

        std::string noise = randomText(random, 12);
        UtValueParser parsed;
        // Noise may be refused, but then with the usual message. Accepted noise need not be
        // written as it was read, only read back to the same pairs.
        if (parsed.parse(noise.c_str()) != UTSUCCESS) {
            ASSERT_EQ(takeDiagnostic().rfind("Malformed key=value list: ", 0), 0u) << noise;
            continue;
        }
        std::string rewritten = written(parsed);
        // reread still holds the pairs from the first half of the round, which parse has to
        // replace.
        ASSERT_EQ(reread.parse(rewritten.c_str()), UTSUCCESS) << noise << " -> " << rewritten;
        ASSERT_EQ(pairsOf(reread), pairsOf(parsed)) << noise << " -> " << rewritten;
    }
}
