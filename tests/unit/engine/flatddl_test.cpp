// Data-type recognition: type names of one or several words, names that are
// prefixes of others, the driver's aliases, and what is left of the text
// after the name.
#include "flatddl.h"

#include "baseenv.h"
#include "memdriver.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The parser works on unsigned bytes, while literals are plain char. The text is not copied, so
// pointers made from one literal can be compared.
const U8* u8(const char* text) { return reinterpret_cast<const U8*>(text); }

// The values are indexes into TYPE_ROWS, so both lists must keep the same order: ROW_NUMERIC is 4
// and names the fifth row.
enum TypeRow : U16 { ROW_CHAR, ROW_LONG_VARCHAR, ROW_INTEGER, ROW_INTEGER_IDENTITY, ROW_NUMERIC, ROW_DATE };

// INTEGER is a whole name and also the start of INTEGER IDENTITY, while LONG alone begins a name
// without being one. The cases below depend on both.
const BaseTypeInfo TYPE_ROWS[] = {
    memTypeRow("CHAR", SQL_CHAR, 254),
    memTypeRow("LONG VARCHAR", SQL_LONGVARCHAR, 65500),
    memTypeRow("INTEGER", SQL_INTEGER, 10),
    memTypeRow("INTEGER IDENTITY", SQL_INTEGER, 10),
    memTypeRow("NUMERIC", SQL_NUMERIC, 20),
    memTypeRow("DATE", SQL_TYPE_DATE, 10),
};

// A driver with the fixture's types and two aliases of its own.
class AliasConnection : public MemConnection {
public:
    using MemConnection::MemConnection;

    // The base connects first and its failure is passed on; the type table is set after that so
    // that these rows are the ones in force.
    UtStatus connectInit() override {
        if (MemConnection::connectInit() != UTSUCCESS)
            return UTFAILURE;
        setTypeInfo(TYPE_ROWS, U16(std::size(TYPE_ROWS)));
        return UTSUCCESS;
    }
    // The second alias is added only when the first went in, so any failure reaches the parser as
    // UTFAILURE.
    UtStatus createAliases(FlatDataTypeParser* parser) override {
        ++AliasCalls;
        return addAlias(parser, ROW_INTEGER, "INT") == UTSUCCESS
                   ? addAlias(parser, ROW_NUMERIC, "DOUBLE PRECISION")
                   : UTFAILURE;
    }

    // Lets a test check how often the parser asks for the aliases.
    int AliasCalls = 0;

private:
    // Until add is called the alias belongs to this function, so a failed setAliasName must delete
    // it. After add it is the parser's and is not touched here again.
    static UtStatus addAlias(FlatDataTypeParser* parser, U16 row, const char* name) {
        auto* alias = new FlatAliasDataType(parser->getInfoTable());
        alias->setRow(row);
        if (alias->setAliasName(u8(name)) != UTSUCCESS) {
            delete alias;
            return UTFAILURE;
        }
        return parser->add(alias);
    }
};

class FlatDataTypeParserTest : public ::testing::Test {
protected:
    // The connection is built on the environment, so Env is made first. It is also declared first,
    // which means it is destroyed last.
    void SetUp() override {
        UtErrorKeeper::clearAll();
        Env = std::make_unique<BaseEnv>();
        Connection = std::make_unique<AliasConnection>(Env.get());
        ASSERT_EQ(Connection->connectInit(), UTSUCCESS);
    }
    void TearDown() override { UtErrorKeeper::clearAll(); }

    std::unique_ptr<BaseEnv> Env;
    std::unique_ptr<AliasConnection> Connection;
};

// Rows count from 0, so -1 cannot be one. This is why TypeCase holds the row as an int and not as
// a U16.
constexpr int UNKNOWN = -1;

struct TypeCase {
    const char* Text;
    int Row;           // UNKNOWN: not recognised
    const char* Rest;  // the text after the name (recognised names only)
};

// Case and the number of blanks between words do not matter, and the longest name wins: "INTEGER
// IDENTITY" is read whole, while "integer not null" stops after its first word. The blank after a
// name stays in the rest.
TEST_F(FlatDataTypeParserTest, RecognisesNamesWordByWordAndStopsAfterTheName) {
    const std::vector<TypeCase> cases = {
        {"char(10)", ROW_CHAR, "(10)"},
        {"Long  Varchar NOT NULL", ROW_LONG_VARCHAR, " NOT NULL"},
        {"INTEGER IDENTITY, b CHAR(2)", ROW_INTEGER_IDENTITY, ", b CHAR(2)"},
        {"integer not null", ROW_INTEGER, " not null"},
        {"INTEGER", ROW_INTEGER, ""},
        {"NUMERIC(10,2) DEFAULT 0", ROW_NUMERIC, "(10,2) DEFAULT 0"},
        {"date", ROW_DATE, ""},
        {"int default 0", ROW_INTEGER, " default 0"},
        {"double  precision(8,3)", ROW_NUMERIC, "(8,3)"},
        {"LONG", UNKNOWN, nullptr},
        {"LONG CHAR", UNKNOWN, nullptr},
        {"VARCHAR(5)", UNKNOWN, nullptr},
        {"DOUBLE(5)", UNKNOWN, nullptr},
        {"IDENTITY", UNKNOWN, nullptr},
        {"", UNKNOWN, nullptr},
    };
    // One parser for every case: each recognition starts from all names.
    FlatDataTypeParser parser(Connection.get());
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const U8* position = u8(c.Text);
        // No row has this number, so a success that left row unset would fail the comparison.
        U16 row = 999;
        const UtStatus status = parser.whatTypeIsThis(&position, &row);
        if (c.Row == UNKNOWN) {
            EXPECT_EQ(status, UTFAILURE);
            // Compares pointers, not text: after a failure the caller's position must be where it
            // started, so that something else can read the same word.
            EXPECT_EQ(position, u8(c.Text));
            EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0U);
        } else {
            ASSERT_EQ(status, UTSUCCESS);
            EXPECT_EQ(row, c.Row);
            EXPECT_STREQ(reinterpret_cast<const char*>(position), c.Rest);
        }
    }
    // The aliases are asked for once per recognition, successful or not, which makes 15 calls for
    // the 15 cases.
    EXPECT_EQ(Connection->AliasCalls, int(cases.size()));
}

TEST_F(FlatDataTypeParserTest, AWordTheTokenizerCannotReadNamesNoTypeAndLeavesNoDiagnostic) {
    FlatDataTypeParser parser(Connection.get());
    const std::string tooLong(100, 'X');
    // Each element is copied into text, so position points into a string that lives for one turn
    // of the loop.
    for (const std::string text : {"LONG 'VARCHAR", tooLong.c_str(), "CHAR 'x"}) {
        SCOPED_TRACE(text);
        const U8* position = u8(text.c_str());
        U16 row = 999;
        const UtStatus status = parser.whatTypeIsThis(&position, &row);
        // Checked before the branch because it holds for both outcomes: the tokenizer's own
        // complaint must not stay in the list.
        EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0U);
        if (text == "CHAR 'x") {
            // The name is whole before the word that cannot be read.
            ASSERT_EQ(status, UTSUCCESS);
            EXPECT_EQ(row, ROW_CHAR);
            EXPECT_STREQ(reinterpret_cast<const char*>(position), " 'x");
        } else {
            EXPECT_EQ(status, UTFAILURE);
        }
    }
}

TEST_F(FlatDataTypeParserTest, TwoCandidatesOfOneNameAreNeverChosen) {
    // A driver whose alias repeats a type's own name makes the name
    // ambiguous: it is refused rather than read as either row.
    class DuplicateConnection : public AliasConnection {
    public:
        using AliasConnection::AliasConnection;
        // Replaces the two aliases of the base class, so "date" is the only alias here. It is
        // written in lower case and still collides with the DATE row, as names are matched without
        // regard to case.
        UtStatus createAliases(FlatDataTypeParser* parser) override {
            auto* alias = new FlatAliasDataType(parser->getInfoTable());
            alias->setRow(ROW_NUMERIC);
            if (alias->setAliasName(u8("date")) != UTSUCCESS) {
                delete alias;
                return UTFAILURE;
            }
            return parser->add(alias);
        }
    };
    DuplicateConnection connection(Env.get());
    ASSERT_EQ(connection.connectInit(), UTSUCCESS);
    FlatDataTypeParser parser(&connection);
    const U8* position = u8("DATE DEFAULT {01/01/2000}");
    U16 row = 999;
    EXPECT_EQ(parser.whatTypeIsThis(&position, &row), UTFAILURE);
    // The position is set anew for another name. The same parser still reads CHAR, so the
    // ambiguity spoils only the name that is doubled.
    position = u8("CHAR(1)");
    ASSERT_EQ(parser.whatTypeIsThis(&position, &row), UTSUCCESS);
    EXPECT_EQ(row, ROW_CHAR);
}

}  // namespace
