// Escape clauses through SQLNativeSql on a connection of the engine: what an
// application's ODBC escapes become in the engine's dialect, and which ones
// the engine refuses.
#include "enginefixture.h"

#include <string>

namespace {

struct EscapeCase {
    const char* Settings;  // added to the connection string
    const char* In;
    const char* Out;       // null: refused
    const char* State;     // when refused
    SQLINTEGER Native;
};

const EscapeCase CASES[] = {
    {"", "SELECT {fn UCASE(name)} FROM t", "SELECT UPPER(name) FROM t", "", 0},
    {"", "SELECT {fn LCASE(name)}", "SELECT LOWER(name)", "", 0},
    {"", "SELECT {fn FLOOR(x)}", "SELECT INT(x)", "", 0},
    {"", "SELECT {fn SUBSTRING(s, 2, 3)}", "SELECT SUBSTR(s, 2, 3)", "", 0},
    {"", "SELECT {fn CURDATE()}", "SELECT DATE()", "", 0},
    {"", "SELECT {fn USER()}", "SELECT USERNAME()", "", 0},
    {"", "SELECT {fn POWER(2, 10)}, {fn CHAR(65)}", "SELECT POW(2, 10), CHR(65)", "", 0},
    {"", "SELECT {fn CONCAT(a, b)}", "SELECT (a+b)", "", 0},
    {"", "SELECT {fn CONCAT(a || c, 'x')}", "SELECT ((a || c)+'x')", "", 0},
    {"", "SELECT {fn IFNULL(a, 0)}", "SELECT IIF(a IS NOT NULL, a, 0)", "", 0},
    // Both take exactly two arguments: a third would be lost.
    {"", "SELECT {fn CONCAT(a, b, c)}", nullptr, "42000", 6027},
    {"", "SELECT {fn IFNULL(a, b, c)}", nullptr, "42000", 6027},
    {"", "SELECT {fn IFNULL(a)}", nullptr, "42000", 6027},
    // Inner clauses are expanded first.
    {"", "SELECT {fn UCASE({fn CONCAT(a, b)})}", "SELECT UPPER((a+b))", "", 0},
    {"", "SELECT * FROM t WHERE d = {d '1999-12-31'}", "SELECT * FROM t WHERE d = {12/31/1999}", "", 0},
    {"", "SELECT {ts '1999-12-31 23:59:59'}", "SELECT {12/31/1999 23:59:59}", "", 0},
    {"", "SELECT {ts '1999-12-31 23:59:59.125'}", "SELECT {12/31/1999 23:59:59}", "", 0},
    {"NoTimestampType=1;", "SELECT {ts '1999-12-31 23:59:59'}", "SELECT {12/31/1999}", "", 0},
    {"", "SELECT {t '10:20:30'}", "SELECT {10:20:30}", "", 0},
    {"NoTimeType=1;", "SELECT {t '10:20:30'}", nullptr, "42000", 6022},
    {"", "SELECT * FROM {oj a LEFT OUTER JOIN b ON a.x = b.x}",
     "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x", "", 0},
    // A comment at the end of an argument or a clause keeps its line end, so
    // that it does not run on over the text after it.
    {"", "SELECT {fn CONCAT(a -- first\r\n, b)} FROM t", "SELECT ((a -- first\r\n)+b) FROM t", "", 0},
    {"", "SELECT * FROM {oj a LEFT OUTER JOIN b ON a.x = b.x -- all of a\n} WHERE a.y = 1",
     "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x -- all of a\n WHERE a.y = 1", "", 0},
    {"", "SELECT {fn SOUNDEX(x)}", nullptr, "42000", 6022},
    {"", "SELECT {fn ASCII(x)}", nullptr, "42000", 6022},
    {"", "SELECT {fn ABS(x)}", nullptr, "42000", 6022},
    {"", "SELECT {fn CURRENT_DATE()}", nullptr, "42000", 6022},
    {"", "SELECT * FROM t WHERE a LIKE 'x!%' {escape '!'}", nullptr, "42000", 6022},
    {"", "{call proc(1)}", nullptr, "42000", 6022},
    {"", "SELECT {interval '1' DAY}", nullptr, "42000", 6022},
};

class EscapeExpansion : public EngineTest, public ::testing::WithParamInterface<EscapeCase> {
protected:
    void SetUp() override { connect(std::string("DRIVER=fixture;") + GetParam().Settings); }
};

TEST_P(EscapeExpansion, BecomesTheEnginesDialectOrIsRefusedWithOneDiagnostic) {
    const EscapeCase& c = GetParam();
    SQLCHAR out[512] = {0};
    SQLINTEGER length = 0;
    SQLRETURN rc = SQLNativeSql(Dbc, (SQLCHAR*)c.In, SQL_NTS, out, sizeof out, &length);
    if (c.Out) {
        ASSERT_EQ(rc, SQL_SUCCESS) << firstDiag(SQL_HANDLE_DBC, Dbc).Message;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), c.Out);
        EXPECT_EQ(length, SQLINTEGER(std::string(c.Out).size()));
        return;
    }
    ASSERT_EQ(rc, SQL_ERROR);
    FixtureDiag diag = firstDiag(SQL_HANDLE_DBC, Dbc);
    EXPECT_EQ(diag.State, c.State);
    EXPECT_EQ(diag.Native, c.Native);
    EXPECT_EQ(diagCount(SQL_HANDLE_DBC, Dbc), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, EscapeExpansion, ::testing::ValuesIn(CASES));

// A refused escape keeps the statement from being prepared: the failure is
// the statement's, with the same diagnostic.
TEST_F(EngineTest, RefusedEscapeFailsThePrepare) {
    ASSERT_EQ(prepare("SELECT {fn SOUNDEX(x)} FROM t"), SQL_ERROR);
    FixtureDiag diag = stmtDiag();
    EXPECT_EQ(diag.State, "42000");
    EXPECT_EQ(diag.Native, 6022);
    EXPECT_EQ(diagCount(SQL_HANDLE_STMT, Stmt), 1);
}

}  // namespace
