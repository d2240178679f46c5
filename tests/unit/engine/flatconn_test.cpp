// The connection: its settings, its connection options, table names, table
// files and the cache of open tables.
#include "enginefixture.h"

#include "baseenv.h"
#include "basehandle.h"
#include "bos.h"
#include "flatshar.h"
#include "memdriver.h"

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;

std::string cwd() { return fs::current_path().string(); }

// The engine passes text as unsigned bytes, while literals and the assertions use char; these two
// casts go one way and the other.
const U8* u8(const char* text) { return reinterpret_cast<const U8*>(text); }
const char* str(const U8* text) { return reinterpret_cast<const char*>(text); }

class FlatConnectionTest : public EngineTest {
protected:
    // Connects the handle again with these settings.
    SQLRETURN reconnect(const std::string& settings) {
        // Disconnecting drops the statements of a connection, so the handle is freed first and set
        // to null to keep a stale one from being used. A test that needs a statement afterwards
        // has to allocate it.
        SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
        Stmt = SQL_NULL_HSTMT;
        // The result is not checked: after a case whose connect failed there is nothing to
        // disconnect.
        SQLDisconnect(Dbc);
        const std::string in = "DRIVER=fixture;" + settings;
        // SQL_DRIVER_NOPROMPT makes a connect with missing or wrong settings fail instead of
        // opening a dialog.
        return SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                SQL_DRIVER_NOPROMPT);
    }
    std::string catalog() {
        char name[BOS_MAX_PATH] = {0};
        EXPECT_EQ(SQLGetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, name, sizeof name, nullptr), SQL_SUCCESS);
        return name;
    }
    SQLRETURN setAttr(SQLINTEGER attribute, SQLULEN value) {
        // An integer attribute travels in the pointer argument itself, and the length is not used
        // for it.
        return SQLSetConnectAttr(Dbc, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
    }
};

// Each case connects the same handle again, so a setting of one case must
// not survive into the next.
TEST_F(FlatConnectionTest, SettingsOfTheConnectionStringBecomeTheConnectionsOptions) {
    MemDirectory dir;
    // A plain file, for the case in which VDB=1 must find a directory.
    const std::string file = dir.file("plain.txt");
    using Check = std::function<void(FixtureConnection*)>;
    // A case with an Error expects the connect to fail, and its Catalog and Expect are not looked
    // at. The first case has no settings and so shows the defaults.
    const struct {
        std::string Settings;
        std::string Catalog;  // expected on success
        Check Expect;
        std::string Error;  // a text the one diagnostic holds; "" for success
    } cases[] = {
        {"", cwd(),
         [](FixtureConnection* c) {
             EXPECT_TRUE(c->isDeferQueryEvaluation());
             // The case with CSZ=256 ends at 4 as well, while CacheSize=63 is taken as it is
             // given.
             EXPECT_EQ(c->getCacheSize(), 4u);
             EXPECT_TRUE(c->isVmPoolInitialized());
             // With 0 a table closes as soon as its last cursor is gone.
             EXPECT_EQ(c->getMaxCachedOpens(), 0);
             EXPECT_EQ(c->getMaxBlobCompareSize(), 512u);
             EXPECT_EQ(c->getMaxBlobSortSize(), 512u);
             EXPECT_EQ(c->getCenturyBoundary(), 20u);
             EXPECT_FALSE(c->isFixCatalogSeparator());
             // By default the double quote encloses texts and the grave accent names. USQC=1 in a
             // later case changes the pair to the single quote for texts and the double quote for
             // names.
             EXPECT_EQ(c->getCharLiteralQuote(), '"');
             EXPECT_EQ(c->getIdentifierQuote(), '`');
         },
         ""},
        {"DQ=0", cwd(), [](FixtureConnection* c) { EXPECT_FALSE(c->isDeferQueryEvaluation()); }, ""},
        {"DeferQueryEvaluation=1", cwd(), [](FixtureConnection* c) { EXPECT_TRUE(c->isDeferQueryEvaluation()); }, ""},
        {"CSZ=256", cwd(), [](FixtureConnection* c) { EXPECT_EQ(c->getCacheSize(), 4u); }, ""},
        {"CacheSize=63", cwd(), [](FixtureConnection* c) { EXPECT_EQ(c->getCacheSize(), 63u); }, ""},
        {"FOC=2;MBCS=100;MaxBlobSortSize=200;CB=30;USF=1;HCI=1;FCS=1;IS=1", cwd(),
         [](FixtureConnection* c) {
             // A setting has a short and a long name: FOC is the FileOpenCache that the failing
             // case with 70000 is reported under.
             EXPECT_EQ(c->getMaxCachedOpens(), 2);
             EXPECT_EQ(c->getMaxBlobCompareSize(), 100u);
             EXPECT_EQ(c->getMaxBlobSortSize(), 200u);
             EXPECT_EQ(c->getCenturyBoundary(), 30u);
             EXPECT_TRUE(c->isUltraSafeCommit());
             EXPECT_TRUE(c->isHideComplexIndexes());
             EXPECT_TRUE(c->isFixCatalogSeparator());
             EXPECT_TRUE(c->isIntlSort());
         },
         ""},
        {"USQC=1", cwd(),
         [](FixtureConnection* c) {
             EXPECT_EQ(c->getCharLiteralQuote(), '\'');
             EXPECT_EQ(c->getIdentifierQuote(), '"');
         },
         ""},
        {"DB=;DD=" + dir.Path, dir.Path, nullptr, ""},
        {"VDB=1;DB=" + dir.Path + "/", dir.Path, nullptr, ""},
        // Without validation a missing directory is the database all the same.
        {"DB=" + dir.Path + "/missing", dir.Path + "/missing", nullptr, ""},
        {"VDB=1;DB=" + file, "", nullptr, "Database path is not a directory: " + file},
        {"VDB=1;DB=" + dir.Path + "/missing", "", nullptr, dir.Path + "/missing"},
        {"CSZ=abc", "", nullptr, "CacheSize"},
        {"FOC=70000", "", nullptr, "FileOpenCache"},
        {"VDB=yes;DB=" + dir.Path, "", nullptr, "ValidateDB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Settings);
        const SQLRETURN rc = reconnect(c.Settings);
        // The failure must leave exactly one diagnostic, and that one must contain the expected
        // text. There is no connection to ask for a catalog then, so the loop goes on to the next
        // case.
        if (!c.Error.empty()) {
            ASSERT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(diagCount(SQL_HANDLE_DBC, Dbc), 1);
            EXPECT_NE(firstDiag(SQL_HANDLE_DBC, Dbc).Message.find(c.Error), std::string::npos)
                << firstDiag(SQL_HANDLE_DBC, Dbc).Message;
            continue;
        }
        ASSERT_EQ(rc, SQL_SUCCESS) << firstDiag(SQL_HANDLE_DBC, Dbc).Message;
        // With "DB=;DD=dir" the empty DB does not count and DD gives the directory. With "DB=dir/"
        // the catalog comes back without the closing slash.
        EXPECT_EQ(catalog(), c.Catalog);
        // Expect is empty in the cases that only concern the catalog, and calling an empty
        // std::function throws.
        if (c.Expect)
            c.Expect(connection());
    }
}

TEST_F(FlatConnectionTest, ACatalogSetBeforeConnectingIsTheDatabaseWhenNoSettingNamesOne) {
    MemDirectory dir;
    // The fixture hands over a connected handle. It is disconnected first, so that the catalog is
    // set before there is a connection and the connection string, which has neither DB nor DD,
    // cannot supply one.
    SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
    Stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLDisconnect(Dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, (SQLCHAR*)dir.Path.c_str(), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)"DRIVER=fixture", SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    EXPECT_EQ(catalog(), dir.Path);
}

TEST_F(FlatConnectionTest, AccessModeSetsOpenReadOnlyOnlyWhenTheFrameworkTakesIt) {
    ASSERT_EQ(setAttr(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_SUCCESS);
    EXPECT_TRUE(connection()->isOpenReadOnly());
    // 7 is neither of the two access modes. The framework refuses it, and the driver's flag must
    // stay as the call before left it, read-only.
    EXPECT_EQ(setAttr(SQL_ATTR_ACCESS_MODE, 7), SQL_ERROR);
    EXPECT_EQ(firstDiag(SQL_HANDLE_DBC, Dbc).State, "HY024");
    EXPECT_TRUE(connection()->isOpenReadOnly());
    ASSERT_EQ(setAttr(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_WRITE), SQL_SUCCESS);
    EXPECT_FALSE(connection()->isOpenReadOnly());
}

// Every statement hears of the change before the framework makes it; the
// first refusal fails the call and leaves the mode as it was.
TEST_F(FlatConnectionTest, AutoCommitTellsEveryStatementFirst) {
    FixtureScript script;
    // The script records what the statement is told and can make it refuse.
    statement()->Script = &script;
    // Preparing gives this statement a descriptor, and with it something to tell. The idle
    // statement below has none and must not disturb the change.
    ASSERT_EQ(prepare("FIXTURE one"), SQL_SUCCESS) << stmtDiag().Message;
    SQLHSTMT idle = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &idle), SQL_SUCCESS);  // no descriptor: nothing to tell

    ASSERT_EQ(setAttr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    EXPECT_TRUE(connection()->isCommittingChanges()) << "only a started transaction clears it";
    // Switching auto-commit off left the flag set, so it is cleared by hand here, as a started
    // transaction would do. Otherwise the check after switching on again would prove nothing.
    connection()->setCommittingChanges(false);
    ASSERT_EQ(setAttr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
    EXPECT_TRUE(connection()->isCommittingChanges());
    // One entry for each accepted change: 0 for off, 1 for on.
    EXPECT_EQ(script.TransactionModes, (std::vector<U32>{0, 1}));

    EXPECT_EQ(setAttr(SQL_ATTR_AUTOCOMMIT, 5), SQL_ERROR);
    EXPECT_EQ(script.TransactionModes.size(), 2u) << "a value the framework refuses reached the statements";

    script.FailTransactionMode = true;
    // This value is valid, so the refusal comes from the statement. It must give one diagnostic,
    // and the mode read back below must still be on.
    EXPECT_EQ(setAttr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_ERROR);
    EXPECT_EQ(diagCount(SQL_HANDLE_DBC, Dbc), 1);
    SQLULEN mode = 0;
    ASSERT_EQ(SQLGetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, &mode, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(mode, SQLULEN(SQL_AUTOCOMMIT_ON));
    SQLFreeHandle(SQL_HANDLE_STMT, idle);
}

TEST_F(FlatConnectionTest, ADriverWithItsOwnTransactionsLeavesTheStatementsAlone) {
    ASSERT_EQ(reconnect("NativeTransactions=1"), SQL_SUCCESS);
    // reconnect leaves no statement behind, so a new one is allocated on the new connection before
    // it gets its script.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt), SQL_SUCCESS);
    FixtureScript script;
    statement()->Script = &script;
    ASSERT_EQ(prepare("FIXTURE one"), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_EQ(setAttr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    // The same prepared statement and the same change of mode would add an entry without
    // NativeTransactions=1.
    EXPECT_TRUE(script.TransactionModes.empty());
}

TEST_F(FlatConnectionTest, TheSetupDialogOptionOpensTheDriversDialogAndReadsAsZero) {
    ASSERT_EQ(setAttr(FLAT_CONN_OPTION_SETUP_DIALOG, 7), SQL_SUCCESS);
    EXPECT_EQ(connection()->SetupDialogs, (std::vector<U32>{7}));
    // Starts at a value other than 0, so that the check shows the call has written it.
    SQLULEN value = 99;
    ASSERT_EQ(SQLGetConnectAttr(Dbc, FLAT_CONN_OPTION_SETUP_DIALOG, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 0u);
}

// --- Names and files ---------------------------------------------------------

class FlatConnectionNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env), SQL_SUCCESS);
        // The connection object is built straight on the environment behind the ODBC handle. It
        // has no connection handle of its own, and errors are read from UtErrorKeeper instead of
        // from diagnostics.
        Connection =
            std::make_unique<MemConnection>(static_cast<BaseEnv*>(BaseHandle::fromOdbc(Env, SQL_HANDLE_ENV)));
        // The tests that use this directory only compare the text of names and paths. Those that
        // need files set a directory of their own.
        Connection->setCurrentCatalog("/data");
        UtErrorKeeper::clearAll();
    }
    void TearDown() override {
        // The connection goes before the registry of tables is emptied and before the environment
        // it was built on is freed.
        Connection.reset();
        MemRegistry::clear();
        UtErrorKeeper::clearAll();
        SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }
    // The state and text of the one diagnostic of the failure.
    static std::string failure() {
        // Reading the failure also clears it, so it can be read once, and the next failure starts
        // from an empty list. In "<< failure()" behind an assertion it runs only when that
        // assertion fails, so a passing check clears nothing.
        UtErrorList* list = UtErrorKeeper::getErrorList();
        EXPECT_EQ(list->getCount(), 1u);
        const UtError* error = list->getLast();
        // The first detail of the error carries the state, which baseSqlState turns into its text,
        // as in "42000 Table name expected".
        std::string text = error ? std::string(baseSqlState(U16(error->getDetail1()))) + " " + error->getText() : "";
        UtErrorKeeper::clearAll();
        return text;
    }

    SQLHENV Env = SQL_NULL_HENV;
    std::unique_ptr<MemConnection> Connection;
};

TEST_F(FlatConnectionNameTest, ATableNameSplitsIntoQualifierAndTableAtTheLastSlash) {
    const struct {
        const char* Text;
        bool FixSeparator;
        const char* Qualifier;
        const char* Table;
        const char* Rest;
    } cases[] = {
        {"orders", false, "", "orders", ""},
        {"sub/orders WHERE", false, "sub", "orders", " WHERE"},
        {"a/b/c", false, "a/b", "c", ""},
        {"/t", false, "/", "t", ""},
        {"`my table`", false, "", "my table", ""},
        {"`my dir`/`a``b`", false, "my dir", "a`b", ""},
        {"sub/.orders", false, "sub", ".orders", ""},
        {"sub/.orders", true, "sub", "orders", ""},
        {"t.mem,u", false, "", "t.mem", ",u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // Of these cases only "sub/.orders" depends on the setting: with it the dot after the
        // slash is dropped, without it the dot belongs to the table name.
        Connection->setFixCatalogSeparator(c.FixSeparator);
        // The three buffers start with "x", so a part that the call leaves unwritten is noticed.
        U8 qualifier[FLAT_TABLE_NAME_SIZE] = "x";
        U8 owner[FLAT_TABLE_NAME_SIZE] = "x";
        U8 table[FLAT_TABLE_NAME_SIZE] = "x";
        // The call moves position past the name. In "sub/orders WHERE" it stops behind orders, so
        // " WHERE" is left with its blank, and in "t.mem,u" it stops at the comma.
        const U8* position = u8(c.Text);
        ASSERT_EQ(Connection->parseTableName(&position, qualifier, owner, table), UTSUCCESS) << failure();
        EXPECT_STREQ(str(qualifier), c.Qualifier);
        EXPECT_STREQ(str(owner), "");
        EXPECT_STREQ(str(table), c.Table);
        EXPECT_STREQ(str(position), c.Rest);
    }
    // Nothing at all, blanks alone and a qualifier without a table all lack a table name and give
    // the same error.
    for (const char* empty : {"", "   ", "sub/"}) {
        SCOPED_TRACE(empty);
        U8 qualifier[FLAT_TABLE_NAME_SIZE], owner[FLAT_TABLE_NAME_SIZE], table[FLAT_TABLE_NAME_SIZE];
        const U8* position = u8(empty);
        EXPECT_EQ(Connection->parseTableName(&position, qualifier, owner, table), UTFAILURE);
        EXPECT_EQ(failure(), "42000 Table name expected");
    }
}

TEST_F(FlatConnectionNameTest, QuotingIsRemovedAsEachFormWritesIt) {
    const struct {
        const char* In;
        const char* Engrave;     // flatStripEngrave, grave accents
        const char* QuoteChars;  // stripQuoteChars
    } cases[] = {
        {"`a``b`", "a`b", "a`b"},
        {"`\xC3\xA9t\xC3\xA9`", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"\"x y\"/t", "\"x y\"/t", "x y/t"},
        {"[my dir]/t", "[my dir]/t", "my dir/t"},
        {"[a]]b]", "[a]]b]", "a]b"},
        {"[open", "[open", "[open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.In);
        std::string engrave = c.In;
        // Only grave accents count here, and a doubled one inside them stands for one. Double
        // quotes and brackets are left as they are. The text is shortened in place while the
        // std::string keeps its size, so the check uses c_str() and stops at the new end.
        Connection->flatStripEngrave(reinterpret_cast<U8*>(engrave.data()));
        EXPECT_STREQ(engrave.c_str(), c.Engrave);
        std::string quoted = c.In;
        // Handles all three forms. In "[a]]b]" the doubled bracket stands for one, which gives
        // "a]b"; "[open" has no closing bracket and stays as it is.
        Connection->stripQuoteChars(reinterpret_cast<U8*>(quoted.data()));
        EXPECT_STREQ(quoted.c_str(), c.QuoteChars);
    }
    // When quoting of columns is switched off, grave accents are ordinary characters and stay in
    // the text.
    Connection->setColQuoteSupported(false);
    std::string kept = "`a`";
    Connection->flatStripEngrave(reinterpret_cast<U8*>(kept.data()));
    EXPECT_EQ(kept.substr(0, 3), "`a`");
}

TEST_F(FlatConnectionNameTest, ATablesFileIsInTheDatabaseDirectoryWithTheDriversExtension) {
    const struct {
        const char* Database;
        const char* Name;
        const char* Path;
    } cases[] = {
        {"/data", "t", "/data/t.mem"},
        {"/data", "t.mem", "/data/t.mem"},
        {"/data", "T.MEM", "/data/T.mem"},
        {"/data", "sub/t", "/data/sub/t.mem"},
        {"/data", "/other/t", "/other/t.mem"},
        {"/data/", "sub/t", "/data/sub/t.mem"},
        {"/", "sub/t", "/sub/t.mem"},
        // An empty catalog is the current directory, not the root.
        {"", "t", "t.mem"},
        {"", "sub/t", "sub/t.mem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Database) + " " + c.Name);
        Connection->setCurrentCatalog(c.Database);
        char path[BOS_MAX_PATH];
        // The driver's spelling of the extension replaces the one given: "T.MEM" becomes T.mem,
        // while the table part keeps its case. A name that starts with a slash does not use the
        // database directory, and "/data/" with "sub/t" gets no second slash.
        ASSERT_EQ(Connection->getTableFullPath(u8(c.Name), path), UTSUCCESS) << failure();
        EXPECT_STREQ(path, c.Path);
    }
    const struct {
        const char* Name;
        const char* Failure;
    } failures[] = {
        {"t.dbf", "42000 Table name has the wrong file extension: t.dbf"},
        {"", "42000 Table name expected"},
        {"sub/", "42000 Table name expected"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.Name);
        char path[BOS_MAX_PATH];
        // A foreign extension is an error; "t.dbf" is not taken as a table that would be stored in
        // t.dbf.mem.
        EXPECT_EQ(Connection->getTableFullPath(u8(f.Name), path), UTFAILURE) << path;
        EXPECT_EQ(failure(), f.Failure);
    }
}

// Files written by other systems come in any case; each name opens one
// file and the listing gives the names that open them.
TEST_F(FlatConnectionNameTest, TablesAreListedAndFoundAsFilesOfTheDriversExtensionInAnyCase) {
    MemDirectory dir;
    // The names differ in case in two ways. BOTH and both, like MIX and Mix, are tables of their
    // own and each is listed; dup.mem and dup.MEM differ only in the extension and give one dup.
    // notes.txt has another extension and is left out.
    for (const char* name : {"b.mem", "a.MEM", "notes.txt", "c.old.mem", "sub/inner.mem", "CUSTOMER.MEM",
                             "Orders.Mem", "both.mem", "BOTH.mem", "Mix.mem", "MIX.MEM", "dup.mem", "dup.MEM"})
        dir.file(name);
    Connection->setCurrentCatalog(dir.Path.c_str());
    // Collects a whole listing: the call with first set starts it, each further call gives the
    // next name, and found turns false at the end. The names come in byte order, so capitals stand
    // before small letters.
    auto list = [&](const char* qualifier) {
        std::vector<std::string> names;
        UtString name;
        bool found = true;
        for (bool first = true; found; first = false) {
            EXPECT_EQ(Connection->getTable(u8(qualifier), nullptr, first, &name, &found), UTSUCCESS) << failure();
            if (found)
                names.push_back(str(name.c_str()));
        }
        return names;
    };
    // c.old names no table: "c.old" reads as the extension "old".
    EXPECT_EQ(list(""),
              (std::vector<std::string>{"BOTH", "CUSTOMER", "MIX", "Mix", "Orders", "a", "b", "both", "dup"}));
    // Tables in a directory below appear only when that directory is the qualifier, given either
    // relative to the database or as a full path.
    EXPECT_EQ(list("sub"), (std::vector<std::string>{"inner"}));
    EXPECT_EQ(list((dir.Path + "/sub").c_str()), (std::vector<std::string>{"inner"}));

    const struct {
        const char* Name;
        const char* File;  // below the directory
        bool Exists;
    } cases[] = {
        {"b", "b.mem", true},
        {"`b`", "`b`.mem", true},  // quoting is removed by doesTableExist
        {"`B`", "b.mem", true},
        {"customer", "CUSTOMER.MEM", true},
        {"ORDERS", "Orders.Mem", true},
        {"orders.MEM", "Orders.Mem", true},
        {"A", "a.MEM", true},
        {"sub/INNER", "sub/inner.mem", true},
        // The name as written wins; without it the first in byte order.
        {"both", "both.mem", true},
        {"BOTH", "BOTH.mem", true},
        {"Both", "BOTH.mem", true},
        {"mix", "MIX.MEM", true},
        {"dup", "dup.mem", true},
        {"gone", "gone.mem", false},
        {"nowhere/t", "nowhere/t.mem", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        char path[BOS_MAX_PATH];
        // Starts as the opposite of the expected answer, so a call that does not set it fails the
        // check.
        bool exists = !c.Exists;
        // Finding the path succeeds for a missing table too: "gone" gets the path that a new table
        // would have. For "Both" no file is spelled that way, and BOTH.mem stands before both.mem
        // in byte order. For "mix" the choice is MIX.MEM, since "I" stands before "i".
        ASSERT_EQ(Connection->getTableFullPath(u8(c.Name), path), UTSUCCESS) << failure();
        EXPECT_EQ(std::string(path), dir.Path + "/" + c.File);
        ASSERT_EQ(Connection->doesTableExist(u8(path), &exists), UTSUCCESS);
        EXPECT_EQ(exists, c.Exists);
    }

    UtString name;
    bool found = true;
    // A directory that is not there makes the listing fail, whereas an unknown table is merely
    // reported as not existing.
    EXPECT_EQ(Connection->getTable(u8("missing"), nullptr, true, &name, &found), UTFAILURE);
    EXPECT_NE(failure().find("missing"), std::string::npos);
}

// A driver whose tables have several extensions: a name opens the first of
// them that exists, a new table takes the first, and each name is listed
// once.
class TwoExtensionConnection : public MemConnection {
public:
    using MemConnection::MemConnection;
    std::vector<std::string> getTableExtensions() const override { return {"mem", "txt"}; }
};

TEST_F(FlatConnectionNameTest, ATableNameOpensTheFirstOfTheDriversExtensionsThatExists) {
    MemDirectory dir;
    for (const char* name : {"both.mem", "both.txt", "only.TXT", "other.csv"})
        dir.file(name);
    // A second connection on the same environment. It is local to the test and so is gone before
    // TearDown frees the environment.
    TwoExtensionConnection connection(static_cast<BaseEnv*>(BaseHandle::fromOdbc(Env, SQL_HANDLE_ENV)));
    connection.setCurrentCatalog(dir.Path.c_str());
    std::vector<std::string> names;
    UtString name;
    bool found = true;
    for (bool first = true; found; first = false) {
        ASSERT_EQ(connection.getTable(u8(""), nullptr, first, &name, &found), UTSUCCESS) << failure();
        if (found)
            names.push_back(str(name.c_str()));
    }
    // "both" has a file with each extension and is listed once; other.csv has neither extension
    // and is not listed.
    EXPECT_EQ(names, (std::vector<std::string>{"both", "only"}));
    const struct {
        const char* Name;
        const char* File;
    } cases[] = {
        {"both", "both.mem"},
        {"both.txt", "both.txt"},
        {"only", "only.TXT"},
        {"new", "new.mem"},
        {"new.TXT", "new.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        char path[BOS_MAX_PATH];
        // A name without an extension tries mem before txt, so "both" opens both.mem and "only"
        // finds only.TXT. "new" has no file and takes mem. An extension in the name settles the
        // choice, and "new.TXT" gets it in the driver's spelling, new.txt.
        ASSERT_EQ(connection.getTableFullPath(u8(c.Name), path), UTSUCCESS) << failure();
        EXPECT_EQ(std::string(path), dir.Path + "/" + c.File);
    }
    char path[BOS_MAX_PATH];
    EXPECT_EQ(connection.getTableFullPath(u8("other.csv"), path), UTFAILURE);
    EXPECT_EQ(failure(), "42000 Table name has the wrong file extension: other.csv");
}

TEST_F(FlatConnectionTest, ANativeTypeNamesItsTypeInformationRowWithoutCase) {
    // The type is known as INTEGER; asking in small letters must find the same row, and a name
    // that is no type gives null.
    const BaseTypeInfo* row = connection()->getTypeInfoRow(u8("integer"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->SqlType, SQL_INTEGER);
    EXPECT_EQ(connection()->getTypeInfoRow(u8("NUMBERS")), nullptr);
}

// --- Open tables ---------------------------------------------------------------

class FlatConnectionTableTest : public FlatConnectionNameTest {
protected:
    void SetUp() override {
        FlatConnectionNameTest::SetUp();
        ASSERT_EQ(Connection->connectInit(), UTSUCCESS);
        // Replaces the base fixture's /data with a directory that exists, because opening a table
        // looks for its file.
        Connection->setCurrentCatalog(Dir.Path.c_str());
    }
    // Registers a table without fields; name may lead through directories
    // below the database. The path of its file is returned.
    std::string createTable(const std::string& name) {
        // For "sub/orders" the file is sub/orders.mem below the directory, and the table is
        // registered as orders in the directory sub.
        const fs::path file = Dir.file(name + ".mem");
        return MemRegistry::createTable(file.parent_path().string(), file.stem().string(), {});
    }
    // Parses the name and opens a cursor on its parts. A failed open must leave the cursor null,
    // so the pointer returned is empty and the error waits for failure().
    std::unique_ptr<FlatCursor> open(const char* name) {
        U8 qualifier[FLAT_TABLE_NAME_SIZE], owner[FLAT_TABLE_NAME_SIZE], table[FLAT_TABLE_NAME_SIZE];
        const U8* position = u8(name);
        FlatCursor* cursor = nullptr;
        EXPECT_EQ(Connection->parseTableName(&position, qualifier, owner, table), UTSUCCESS);
        if (Connection->openCursor(&cursor, qualifier, owner, table, nullptr, nullptr) != UTSUCCESS) {
            EXPECT_EQ(cursor, nullptr);
        }
        return std::unique_ptr<FlatCursor>(cursor);
    }
    // The table names of the open tables, newest first.
    std::vector<std::string> openTables() const {
        std::vector<std::string> names;
        for (FlatSharedDesc* at = Connection->getSharedDescList(); at; at = at->getNext())
            names.push_back(str(at->getTableName()));
        return names;
    }

    MemDirectory Dir;
};

TEST_F(FlatConnectionTableTest, IdleTablesBeyondTheCacheCloseAndWiredOnesStayOpen) {
    for (const char* name : {"t1", "t2", "t3", "t4", "t5", "w"})
        createTable(name);
    Connection->setMaxCachedOpens(2);
    std::vector<std::unique_ptr<FlatCursor>> cursors;
    for (const char* name : {"t1", "t2", "t3", "t4", "t5"})
        cursors.push_back(open(name));
    // The limit of 2 counts idle tables only. All five are in use here, so none may close.
    EXPECT_EQ(openTables().size(), 5u);
    cursors.clear();  // released t1 first, t5 last
    // As the tables fall idle one after another, those released earliest are closed, and the last
    // two released remain.
    EXPECT_EQ(openTables(), (std::vector<std::string>{"t5", "t4"}));

    // With a limit of 0 no idle table may stay, which closes t5, t4 and, after its use, t1. Being
    // wired exempts w from the limit.
    Connection->setMaxCachedOpens(0);
    auto wired = open("w");
    ASSERT_TRUE(wired);
    wired->getFileClass()->setWired(true);
    wired.reset();
    open("t1").reset();
    EXPECT_EQ(openTables(), (std::vector<std::string>{"w"}));

    // Returning to the allocated state ignores both the cache limit and the wired mark.
    EXPECT_EQ(Connection->setToAllocatedState(), UTSUCCESS);
    EXPECT_TRUE(openTables().empty()) << "a disconnect closes every table";
}

TEST_F(FlatConnectionTableTest, ATableInAQualifierIsOpenedInItsDirectory) {
    createTable("sub/orders");
    auto cursor = open("sub/orders");
    ASSERT_TRUE(cursor) << failure();
    FlatSharedDesc* desc = cursor->getFileClass();
    EXPECT_STREQ(str(desc->getTableName()), "orders");
    EXPECT_STREQ(str(desc->getFileName()), (Dir.Path + "/sub/orders.mem").c_str());
    // The description holds the full directory as its qualifier, although the name gave only
    // "sub".
    EXPECT_STREQ(str(desc->getQualifier()), (Dir.Path + "/sub").c_str());
}

// The first of two cursors on one table going away must not close the
// table under the second.
TEST_F(FlatConnectionTableTest, ATableStaysOpenWhileAnyCursorUsesIt) {
    createTable("t");
    auto first = open("t");
    auto second = open("t");
    ASSERT_TRUE(first && second);
    // Both cursors share one description, which counts its users: two now and one after the first
    // cursor is gone.
    ASSERT_EQ(first->getFileClass(), second->getFileClass());
    first.reset();
    EXPECT_EQ(openTables(), (std::vector<std::string>{"t"}));
    EXPECT_EQ(second->getFileClass()->getUsageCount(), 1);
    second.reset();
    EXPECT_TRUE(openTables().empty()) << "FileOpenCache 0 keeps no idle table";
}

TEST_F(FlatConnectionTableTest, AnOpenTableCannotBeClosedAndAnIdleOneIsClosedForIt) {
    createTable("t");
    // Room for one idle table keeps t open after its cursor is gone. With 0 it would close by
    // itself, and the second closeTable would have nothing to close.
    Connection->setMaxCachedOpens(1);
    auto cursor = open("t");
    ASSERT_TRUE(cursor);
    // A table in use is refused instead of being closed under its cursor, and the error names it.
    EXPECT_EQ(Connection->closeTable(u8(""), u8(""), u8("t")), UTFAILURE);
    EXPECT_EQ(failure(), "HY000 Table is still in use: t");
    cursor.reset();
    EXPECT_EQ(openTables(), (std::vector<std::string>{"t"}));
    EXPECT_EQ(Connection->closeTable(u8(""), u8(""), u8("t")), UTSUCCESS);
    EXPECT_TRUE(openTables().empty());
}

TEST_F(FlatConnectionTableTest, ANameInAnotherCaseOpensAndGuardsTheSameTable) {
    createTable("CUSTOMER");
    Connection->setMaxCachedOpens(1);
    // Neither spelling is that of the file, but both lead to CUSTOMER.mem and so must share one
    // description. Two descriptions would let closeTable miss the cursor opened under the other
    // name.
    auto lower = open("customer");
    auto mixed = open("Customer");
    ASSERT_TRUE(lower && mixed) << failure();
    EXPECT_EQ(lower->getFileClass(), mixed->getFileClass());
    EXPECT_STREQ(str(lower->getFileClass()->getFileName()), (Dir.Path + "/CUSTOMER.mem").c_str());
    lower.reset();
    // The cursor opened as "Customer" still holds the table. The error repeats the name as the
    // caller wrote it, not as the file has it.
    EXPECT_EQ(Connection->closeTable(u8(""), u8(""), u8("customer")), UTFAILURE);
    EXPECT_EQ(failure(), "HY000 Table is still in use: customer");
    mixed.reset();
    EXPECT_EQ(Connection->closeTable(u8(""), u8(""), u8("cUSTOMER")), UTSUCCESS);
    EXPECT_TRUE(openTables().empty());
}

TEST_F(FlatConnectionTableTest, ATableWhoseFileVanishedFailsNamingItAndLeavesNoCursor) {
    const std::string path = createTable("gone");
    Connection->setMaxCachedOpens(1);
    // Leaves the table open and idle in the cache, so the next open meets a description whose file
    // is gone.
    open("gone").reset();
    fs::remove(path);
    EXPECT_FALSE(open("gone"));
    EXPECT_EQ(failure(), "42S02 Table not found: " + path);
    ASSERT_EQ(openTables(), (std::vector<std::string>{"gone"}));
    // The failed open must not leave a use behind. A count above 0 without a cursor would keep the
    // table from ever being closed.
    EXPECT_EQ(Connection->getSharedDescList()->getUsageCount(), 0);
}

TEST_F(FlatConnectionTest, WithoutADriversCursorNoTableOpens) {
    // A pointer that is not null, and is never followed, shows that the failing call sets it to
    // null itself.
    FlatCursor* cursor = reinterpret_cast<FlatCursor*>(1);
    EXPECT_EQ(connection()->openCursor(&cursor, u8(""), u8(""), u8("t"), nullptr, nullptr), UTFAILURE);
    EXPECT_EQ(cursor, nullptr);
    UtErrorKeeper::clearAll();
}

}  // namespace
