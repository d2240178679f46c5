// A random walk over the statement-level entry points: thousands of calls
// with valid and invalid arguments, in whatever order the dice give, on one
// connection with three statements and two explicit descriptors. After
// every call the walk checks what any call must keep: a return code the
// function may return, diagnostics that agree with it, and no byte written
// outside the buffers the application gave. The seeds are fixed, so a
// failure names the seed and step that replay it, with the calls before it.
//
// The walk keeps the application's side of the contract, so that whatever
// goes wrong is the driver's: every buffer it binds stays alive for the
// whole walk and is large enough for any row array, bind type, offset and
// length the walk can set; lengths read as input are small; text read as
// input is always terminated inside its buffer.
#include "apiwalkcheck.h"
#include "driverfixture.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

using namespace apiwalk;

// Together 40,000 steps. A step may make several calls, as openCursor() does, or none, as
// allocDesc() does when its slot is taken.
constexpr unsigned SEEDS = 20;
constexpr int STEPS = 2000;

// Not zero, so that a stray terminator or zero written into the tail shows as a change.
constexpr unsigned char TAIL_BYTE = 0xA5;

// A bound buffer: a guard, a part that any binding the walk makes may
// reach (offset 16 + 2 rows of 48 + 24 bytes, 136 < REACH), a tail that
// none reaches, ending in zeros that stop any text read as input, and a
// guard. Only the reachable part may change.
constexpr size_t REACH = 160;
// The 512 bytes are 160 that may change, 344 of the tail byte and 8 zeros.
constexpr size_t ARENA = 512;

struct Arena {
    // data() is also handed out as SQLLEN*, so the front guard has to keep a size that leaves it
    // aligned for that type.
    alignas(16) unsigned char Bytes[GUARD + ARENA + GUARD];

    unsigned char* data() { return Bytes + GUARD; }
    // Gives each arena the same bytes, which is why a single untouched one can serve as the
    // pattern for all the others.
    void reset() {
        memset(Bytes, GUARD_BYTE, GUARD);
        memset(data(), 0, REACH);
        memset(data() + REACH, TAIL_BYTE, ARENA - REACH - 8);
        memset(data() + ARENA - 8, 0, 8);
        memset(data() + ARENA, GUARD_BYTE, GUARD);
    }
    // Compares the front guard, then everything from byte 160 to the end of the rear guard in one
    // piece. The 160 bytes between are left out, since bound calls may write there.
    bool intact(const Arena& fresh) const {
        return memcmp(Bytes, fresh.Bytes, GUARD) == 0 &&
               memcmp(Bytes + GUARD + REACH, fresh.Bytes + GUARD + REACH, ARENA - REACH + GUARD) == 0;
    }
};

// The texts hold no, one or two parameter markers, while the walk binds parameters 0 to 3, so
// bindings both meet and miss a marker.
const char* const STATEMENTS[] = {
    "SELECT TABLE 5",       "SELECT TABLE 7 BROKEN 3", "SELECT ROWS 4",      "SELECT ROWS 0",
    "SELECT WIDTH 12",      "SELECT DATE",             "SELECT PARAMS ?, ?", "SELECT PARAMS ?",
    "SELECT CHUNKS ?, ?",   "INSERT INTO T VALUES (?, ?)", "UPDATE T SET A = 1", "SELECT {fn UCASE(?)}",
};

// SQL_ARD_TYPE has its meaning in SQLGetData, but the bindings draw it too. 999 and -1 are no C
// types and call for the error path.
const SQLSMALLINT C_TYPES[] = {
    SQL_C_CHAR,      SQL_C_WCHAR,     SQL_C_BINARY,   SQL_C_SLONG,         SQL_C_ULONG,
    SQL_C_SSHORT,    SQL_C_USHORT,    SQL_C_STINYINT, SQL_C_UTINYINT,      SQL_C_SBIGINT,
    SQL_C_UBIGINT,   SQL_C_FLOAT,     SQL_C_DOUBLE,   SQL_C_BIT,           SQL_C_NUMERIC,
    SQL_C_TYPE_DATE, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP, SQL_C_DATE,    SQL_C_TIME,
    SQL_C_TIMESTAMP, SQL_C_GUID,      SQL_C_DEFAULT,  SQL_C_LONG,          SQL_C_TINYINT,
    SQL_C_INTERVAL_DAY, SQL_ARD_TYPE, 999,            -1,
};

// Drawn for the SQL type of a parameter and for about half of the SQLSetDescRec calls, without
// regard to the C type beside it.
const SQLSMALLINT SQL_TYPES[] = {
    SQL_CHAR,    SQL_VARCHAR, SQL_LONGVARCHAR, SQL_WCHAR,     SQL_WVARCHAR,   SQL_INTEGER,
    SQL_SMALLINT, SQL_BIGINT, SQL_TINYINT,     SQL_BIT,       SQL_DOUBLE,     SQL_FLOAT,
    SQL_REAL,    SQL_NUMERIC, SQL_DECIMAL,     SQL_TYPE_DATE, SQL_TYPE_TIME,  SQL_TYPE_TIMESTAMP,
    SQL_BINARY,  SQL_VARBINARY, SQL_GUID,      SQL_DATE,      999,            0,
};

// Descriptor fields and the size of what SQLGetDescField writes for each.
enum FieldKind : unsigned char { FIELD_TEXT, FIELD_S16, FIELD_S32, FIELD_LEN, FIELD_PTR };
// Kind decides how much space a read of the field gets and, for fields without a case of their own
// in setDescField(), whether text or a number is set.
struct Field {
    SQLSMALLINT Id;
    FieldKind Kind;
};
// A pointer field added here also needs a case in setDescField(), or its default would store a
// small number as an address.
const Field DESC_FIELDS[] = {
    {SQL_DESC_ALLOC_TYPE, FIELD_S16},        {SQL_DESC_ARRAY_SIZE, FIELD_LEN},
    {SQL_DESC_ARRAY_STATUS_PTR, FIELD_PTR},  {SQL_DESC_BIND_OFFSET_PTR, FIELD_PTR},
    {SQL_DESC_BIND_TYPE, FIELD_S32},         {SQL_DESC_COUNT, FIELD_S16},
    {SQL_DESC_ROWS_PROCESSED_PTR, FIELD_PTR}, {SQL_DESC_AUTO_UNIQUE_VALUE, FIELD_S32},
    {SQL_DESC_BASE_COLUMN_NAME, FIELD_TEXT}, {SQL_DESC_BASE_TABLE_NAME, FIELD_TEXT},
    {SQL_DESC_CASE_SENSITIVE, FIELD_S32},    {SQL_DESC_CATALOG_NAME, FIELD_TEXT},
    {SQL_DESC_CONCISE_TYPE, FIELD_S16},      {SQL_DESC_DATA_PTR, FIELD_PTR},
    {SQL_DESC_DATETIME_INTERVAL_CODE, FIELD_S16}, {SQL_DESC_DATETIME_INTERVAL_PRECISION, FIELD_S32},
    {SQL_DESC_DISPLAY_SIZE, FIELD_LEN},      {SQL_DESC_FIXED_PREC_SCALE, FIELD_S16},
    {SQL_DESC_INDICATOR_PTR, FIELD_PTR},     {SQL_DESC_LABEL, FIELD_TEXT},
    {SQL_DESC_LENGTH, FIELD_LEN},            {SQL_DESC_LITERAL_PREFIX, FIELD_TEXT},
    {SQL_DESC_LITERAL_SUFFIX, FIELD_TEXT},   {SQL_DESC_LOCAL_TYPE_NAME, FIELD_TEXT},
    {SQL_DESC_NAME, FIELD_TEXT},             {SQL_DESC_NULLABLE, FIELD_S16},
    {SQL_DESC_NUM_PREC_RADIX, FIELD_S32},    {SQL_DESC_OCTET_LENGTH, FIELD_LEN},
    {SQL_DESC_OCTET_LENGTH_PTR, FIELD_PTR},  {SQL_DESC_PARAMETER_TYPE, FIELD_S16},
    {SQL_DESC_PRECISION, FIELD_S16},         {SQL_DESC_ROWVER, FIELD_S16},
    {SQL_DESC_SCALE, FIELD_S16},             {SQL_DESC_SCHEMA_NAME, FIELD_TEXT},
    {SQL_DESC_SEARCHABLE, FIELD_S16},        {SQL_DESC_TABLE_NAME, FIELD_TEXT},
    {SQL_DESC_TYPE, FIELD_S16},              {SQL_DESC_TYPE_NAME, FIELD_TEXT},
    {SQL_DESC_UNNAMED, FIELD_S16},           {SQL_DESC_UNSIGNED, FIELD_S16},
    {SQL_DESC_UPDATABLE, FIELD_S16},         {9999, FIELD_S32},
};

// The space a read of the field may fill. Text takes what the buffer length says, and nothing for
// 0 or -1; the other kinds ignore that length. The default covers FIELD_LEN and FIELD_PTR, which
// take 8 bytes where lengths and pointers have 64 bits.
size_t fieldSize(FieldKind kind, SQLINTEGER bufferLength) {
    switch (kind) {
    case FIELD_TEXT: return bufferLength > 0 ? size_t(bufferLength) : 0;
    case FIELD_S16: return 2;
    case FIELD_S32: return 4;
    default: return 8;
    }
}

// Holds the ODBC 3 fields and, with SQL_COLUMN_NAME, SQL_COLUMN_LENGTH and SQL_COLUMN_PRECISION,
// ODBC 2 identifiers, whose numbers differ from those of their successors.
const SQLUSMALLINT COL_ATTRIBUTES[] = {
    SQL_DESC_AUTO_UNIQUE_VALUE, SQL_DESC_BASE_COLUMN_NAME, SQL_DESC_BASE_TABLE_NAME,
    SQL_DESC_CASE_SENSITIVE,    SQL_DESC_CATALOG_NAME,     SQL_DESC_CONCISE_TYPE,
    SQL_DESC_COUNT,             SQL_DESC_DISPLAY_SIZE,     SQL_DESC_FIXED_PREC_SCALE,
    SQL_DESC_LABEL,             SQL_DESC_LENGTH,           SQL_DESC_LITERAL_PREFIX,
    SQL_DESC_LITERAL_SUFFIX,    SQL_DESC_LOCAL_TYPE_NAME,  SQL_DESC_NAME,
    SQL_DESC_NULLABLE,          SQL_DESC_NUM_PREC_RADIX,   SQL_DESC_OCTET_LENGTH,
    SQL_DESC_PRECISION,         SQL_DESC_SCALE,            SQL_DESC_SCHEMA_NAME,
    SQL_DESC_SEARCHABLE,        SQL_DESC_TABLE_NAME,       SQL_DESC_TYPE,
    SQL_DESC_TYPE_NAME,         SQL_DESC_UNNAMED,          SQL_DESC_UNSIGNED,
    SQL_DESC_UPDATABLE,         SQL_COLUMN_NAME,           SQL_COLUMN_LENGTH,
    SQL_COLUMN_PRECISION,       9999,
};

// Statement attributes and the values the walk sets them to.
enum AttrValue : unsigned char { VALUE_NUMBER, VALUE_ARENA, VALUE_OFFSET, VALUE_DESC };
// Kind tells setStmtAttr() where the value comes from. Numbers is read for VALUE_NUMBER only and
// is empty for the others.
struct Attr {
    SQLINTEGER Id;
    AttrValue Kind;
    std::initializer_list<SQLLEN> Numbers;
};
// The largest values here are part of the sum behind REACH: offset 16, two rows of 48 and a last
// value of 24 make 136. Column-wise, three values of 24 after the same offset end at 88. A fourth
// row or a wider row needs REACH worked out again, and more rows need a longer Statuses array too.
const Attr STMT_ATTRS[] = {
    {SQL_ATTR_ROW_ARRAY_SIZE, VALUE_NUMBER, {1, 2, 3, 0}},
    {SQL_ROWSET_SIZE, VALUE_NUMBER, {1, 2, 3, 0}},
    {SQL_ATTR_PARAMSET_SIZE, VALUE_NUMBER, {1, 2, 3, 0}},
    {SQL_ATTR_ROW_BIND_TYPE, VALUE_NUMBER, {SQL_BIND_BY_COLUMN, 24, 48}},
    {SQL_ATTR_PARAM_BIND_TYPE, VALUE_NUMBER, {SQL_PARAM_BIND_BY_COLUMN, 24, 48}},
    {SQL_ATTR_CURSOR_TYPE, VALUE_NUMBER,
     {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC, 99}},
    {SQL_ATTR_CONCURRENCY, VALUE_NUMBER,
     {SQL_CONCUR_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES, 99}},
    {SQL_ATTR_CURSOR_SCROLLABLE, VALUE_NUMBER, {SQL_NONSCROLLABLE, SQL_SCROLLABLE}},
    {SQL_ATTR_USE_BOOKMARKS, VALUE_NUMBER, {SQL_UB_OFF, SQL_UB_VARIABLE}},
    {SQL_ATTR_MAX_ROWS, VALUE_NUMBER, {0, 2}},
    {SQL_ATTR_RETRIEVE_DATA, VALUE_NUMBER, {SQL_RD_ON, SQL_RD_OFF}},
    {SQL_ATTR_ROW_NUMBER, VALUE_NUMBER, {1}},
    {SQL_ATTR_ROW_STATUS_PTR, VALUE_ARENA, {}},
    {SQL_ATTR_ROWS_FETCHED_PTR, VALUE_ARENA, {}},
    {SQL_ATTR_ROW_OPERATION_PTR, VALUE_ARENA, {}},
    {SQL_ATTR_PARAM_STATUS_PTR, VALUE_ARENA, {}},
    {SQL_ATTR_PARAMS_PROCESSED_PTR, VALUE_ARENA, {}},
    {SQL_ATTR_PARAM_OPERATION_PTR, VALUE_ARENA, {}},
    {SQL_ATTR_ROW_BIND_OFFSET_PTR, VALUE_OFFSET, {}},
    {SQL_ATTR_PARAM_BIND_OFFSET_PTR, VALUE_OFFSET, {}},
    {SQL_ATTR_APP_ROW_DESC, VALUE_DESC, {}},
    {SQL_ATTR_APP_PARAM_DESC, VALUE_DESC, {}},
    {SQL_ATTR_IMP_ROW_DESC, VALUE_DESC, {}},
};

// The lengths an application may leave in an indicator that the driver
// reads: all small, so that no value read through them leaves its buffer.
const SQLLEN PLAIN_LENGTHS[] = {SQL_NTS, SQL_NULL_DATA, 0, 3, 8, 24};
// SQL_LEN_DATA_AT_EXEC(4) is -104, the form that announces a length along with the request for
// data. -77 is negative without being one of the defined codes.
const SQLLEN ODD_LENGTHS[] = {SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(4), SQL_DEFAULT_PARAM, SQL_NO_TOTAL, -77};
// Buffer lengths of bound buffers; even, so that wide text in a column-wise
// array stays aligned.
const SQLLEN BIND_LENGTHS[] = {-5, -1, 0, 2, 6, 8, 16, 24};
// Buffer lengths of single output buffers.
const SQLSMALLINT OUT_LENGTHS[] = {-1, 0, 1, 2, 5, 7, 64};

// One walk with one seed. run() draws an action; the action draws its arguments, notes the call,
// makes it and gives the return code to verify(), which checks the call and then the walk's own
// buffers. The driver keeps the addresses of arenas, offsets and status arrays between calls, so
// they are members and outlive the statements that use them.
class ApiWalk : ApiWalkCheck {
public:
    // Fresh is never bound, so it keeps the pattern that intact() compares with.
    ApiWalk(SQLHDBC dbc, unsigned seed) : ApiWalkCheck(seed, 15), Dbc(dbc) {
        Fresh.reset();
        for (Arena& a : Data)
            a.reset();
        for (Arena& a : Lengths)
            a.reset();
        for (Statement& s : Stmts)
            allocStatement(&s);
    }
    // The handles are freed here, before the members go, so no statement is left holding the
    // address of an arena that no longer exists.
    ~ApiWalk() {
        for (Statement& s : Stmts) {
            // A statement that waits for data at execution refuses to be freed; cancelling ends
            // that exchange first.
            SQLCancel(s.H);
            SQLFreeHandle(SQL_HANDLE_STMT, s.H);
        }
        // The explicit descriptors go after the statements, so none of them is still set on a
        // statement when it is freed.
        for (SQLHDESC d : Explicit)
            if (d)
                SQLFreeHandle(SQL_HANDLE_DESC, d);
    }

    // Runs the walk; false after the first broken invariant, reported.
    bool run(int steps);

private:
    struct Statement {
        SQLHSTMT H = SQL_NULL_HSTMT;
        SQLHDESC Implicit[4] = {};  // ARD, APD, IRD, IPD
        bool Awaiting = false;      // the last call asked for data at execution
        // SQLExtendedFetch's row status array, which SQLSetPos goes on
        // writing: room for the largest rowset the walk sets.
        Tight Statuses{3 * sizeof(SQLUSMALLINT)};
    };
    static const WalkAction<ApiWalk> ACTIONS[];

    // Every call draws again, so an action that needs the same statement twice must keep the
    // reference.
    Statement& stmt() { return Stmts[below(3)]; }
    // Two bindings may get the same arena; the check only asks that writes stay in the reachable
    // part. A null address unbinds a column.
    void* dataPtr() { return chance(15) ? nullptr : Data[below(DATA_ARENAS)].data(); }
    SQLLEN* lengthPtr() {
        return chance(20) ? nullptr : reinterpret_cast<SQLLEN*>(Lengths[below(LENGTH_ARENAS)].data());
    }
    // The offsets are multiples of 8, so lengths stay aligned after one is added to their address.
    SQLLEN* offsetPtr() { return chance(25) ? nullptr : &Offsets[below(3)]; }
    SQLHDESC explicitDesc() { return Explicit[below(2)]; }
    SQLHDESC anyDesc() {
        // An empty explicit slot falls back on an implicit descriptor of some statement, so the
        // result is a live handle whether or not any explicit descriptor has been allocated.
        SQLHDESC desc = chance(30) ? explicitDesc() : SQL_NULL_HDESC;
        return desc ? desc : stmt().Implicit[below(4)];
    }
    // Lengths the driver will read are set again before every call that
    // reads them, so that none comes from an earlier fetch.
    // Now and then many of them ask for data at execution, mostly none.
    void refreshInputLengths() {
        // Two of the four entries are 0, so many executions can run through without stopping to
        // ask for data.
        const int oddPercent = pick({0, 0, 5, 30});
        for (Arena& a : Lengths) {
            auto* slots = reinterpret_cast<SQLLEN*>(a.data());
            // Fills the 20 slots of the reachable part (160 / 8), so every row and bind offset
            // finds a length from the lists. The tail is not touched, and intact() still holds.
            for (size_t i = 0; i < REACH / sizeof(SQLLEN); ++i)
                slots[i] = chance(oddPercent) ? pick(ODD_LENGTHS) : pick(PLAIN_LENGTHS);
        }
    }
    // A statement waiting for data at execution, when one is, for the calls
    // that send it.
    Statement& awaitingStmt() {
        // The dice are thrown only for a statement that is waiting. How many numbers are drawn
        // thus depends on the driver's answers, and a seed replays the same walk only while those
        // stay the same.
        for (Statement& s : Stmts)
            if (s.Awaiting && chance(80))
                return s;
        return stmt();
    }
    // SQL_NEED_DATA sets the mark and success or SQL_NO_DATA clears it: an SQLParamData that asks
    // for the next value keeps it, the one that completes the execution ends it.
    void noteAwaiting(Statement& s, SQLRETURN rc) {
        if (rc != SQL_ERROR)  // an error leaves the exchange where it was
            s.Awaiting = rc == SQL_NEED_DATA;
    }

    // What checkCall checks, and the statements' row status arrays and the
    // bound buffers.
    void verify(SQLRETURN rc, unsigned allowed, SQLSMALLINT handleType, SQLHANDLE handle) override;

    void allocStatement(Statement* s);

    // --- actions -----------------------------------------------------------
    void prepare();
    void execDirect();
    void execute();
    void openCursor();
    void bindCol();
    void bindParameter();
    void setStmtAttr();
    void getStmtAttr();
    void fetch();
    void fetchScroll();
    void extendedFetch();
    void getData();
    void setPos();
    void bulkOperations();
    void paramData();
    void putData();
    void moreResults();
    void numResultCols();
    void describeCol();
    void colAttribute();
    void numParams();
    void describeParam();
    void rowCount();
    void getDescField();
    void setDescField();
    void getDescRec();
    void setDescRec();
    void copyDesc();
    void allocDesc();
    void freeDesc();
    void freeStmt();
    void closeCursor();
    void cancel();
    void getDiagRec();

    // Fewer arenas than bindings the walk can make, so sharing is common; verify() goes over all
    // of them after every call.
    static constexpr int DATA_ARENAS = 10;
    static constexpr int LENGTH_ARENAS = 6;

    // Belongs to the test, which uses it for one walk after another; the walk does not disconnect
    // or free it.
    SQLHDBC Dbc;
    Arena Fresh;
    Arena Data[DATA_ARENAS];
    Arena Lengths[LENGTH_ARENAS];
    // The driver gets the addresses of these values as bind offsets and reads them at the call.
    // The largest, 16, is the one that REACH counts with.
    SQLLEN Offsets[3] = {0, 8, 16};
    Statement Stmts[3];
    // Null marks a free slot: allocDesc() fills only such a slot and freeDesc() makes it null
    // again.
    SQLHDESC Explicit[2] = {};
};

// The draw is made from this table, so adding, removing or moving a row sends the same seed on a
// different walk.
const WalkAction<ApiWalk> ApiWalk::ACTIONS[] = {
    {"prepare", 6, &ApiWalk::prepare},
    {"execDirect", 6, &ApiWalk::execDirect},
    {"execute", 5, &ApiWalk::execute},
    {"openCursor", 5, &ApiWalk::openCursor},
    {"bindCol", 8, &ApiWalk::bindCol},
    {"bindParameter", 6, &ApiWalk::bindParameter},
    {"setStmtAttr", 8, &ApiWalk::setStmtAttr},
    {"getStmtAttr", 2, &ApiWalk::getStmtAttr},
    {"fetch", 8, &ApiWalk::fetch},
    {"fetchScroll", 8, &ApiWalk::fetchScroll},
    {"extendedFetch", 3, &ApiWalk::extendedFetch},
    {"getData", 8, &ApiWalk::getData},
    {"setPos", 5, &ApiWalk::setPos},
    {"bulkOperations", 3, &ApiWalk::bulkOperations},
    {"paramData", 4, &ApiWalk::paramData},
    {"putData", 4, &ApiWalk::putData},
    {"moreResults", 3, &ApiWalk::moreResults},
    {"numResultCols", 2, &ApiWalk::numResultCols},
    {"describeCol", 3, &ApiWalk::describeCol},
    {"colAttribute", 4, &ApiWalk::colAttribute},
    {"numParams", 1, &ApiWalk::numParams},
    {"describeParam", 2, &ApiWalk::describeParam},
    {"rowCount", 1, &ApiWalk::rowCount},
    {"getDescField", 5, &ApiWalk::getDescField},
    {"setDescField", 5, &ApiWalk::setDescField},
    {"getDescRec", 3, &ApiWalk::getDescRec},
    {"setDescRec", 3, &ApiWalk::setDescRec},
    {"copyDesc", 2, &ApiWalk::copyDesc},
    {"allocDesc", 1, &ApiWalk::allocDesc},
    {"freeDesc", 1, &ApiWalk::freeDesc},
    {"freeStmt", 3, &ApiWalk::freeStmt},
    {"closeCursor", 2, &ApiWalk::closeCursor},
    {"cancel", 2, &ApiWalk::cancel},
    {"getDiagRec", 2, &ApiWalk::getDiagRec},
};

bool ApiWalk::run(int steps) {
    for (Step = 0; Step < steps && !Failed; ++Step) {
        const WalkAction<ApiWalk>& action = pickAction(ACTIONS);
        startStep();
        (this->*action.Run)();
    }
    return !Failed;
}

// When the call itself fails its check, the buffers are not looked at, so the first fault is the
// one reported.
void ApiWalk::verify(SQLRETURN rc, unsigned allowed, SQLSMALLINT handleType, SQLHANDLE handle) {
    if (!checkCall(rc, allowed, handleType, handle))
        return;
    // Looks at the arrays and arenas of all statements after each call, whatever it was: the
    // driver holds their addresses, and a stray write is then pinned to the call that made it, not
    // to a later one.
    for (const Statement& st : Stmts)
        if (!st.Statuses.intact())
            return fail("a row status array of SQLExtendedFetch was written past");
    for (int i = 0; i < DATA_ARENAS; ++i)
        if (!Data[i].intact(Fresh))
            return fail("bound buffer D" + std::to_string(i) + " was written outside what any binding reaches");
    for (int i = 0; i < LENGTH_ARENAS; ++i)
        if (!Lengths[i].intact(Fresh))
            return fail("length buffer L" + std::to_string(i) + " was written outside what any binding reaches");
}

// ASSERT_EQ returns from the function around it and needs one that returns void, so these lines
// could not stand in the constructor. Also called by freeStmt() to replace a dropped statement.
void ApiWalk::allocStatement(Statement* s) {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &s->H), SQL_SUCCESS);
    // The order is that of Implicit; setStmtAttr() counts on index 0 being the application row
    // descriptor.
    const SQLINTEGER which[4] = {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_IMP_ROW_DESC,
                                 SQL_ATTR_IMP_PARAM_DESC};
    // Read while the statement is new. Later the two application attributes may name an explicit
    // descriptor, and the implicit handle could no longer be learnt this way.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(SQLGetStmtAttr(s->H, which[i], &s->Implicit[i], 0, nullptr), SQL_SUCCESS);
}

// --- executing ---------------------------------------------------------------

// The statement's text and a length that is whole, cut short or invalid.
static SQLINTEGER textLength(int roll, const char* text) {
    // Callers roll 0 to 11, so 8 of the 12 rolls end in SQL_NTS. Half of "SELECT DATE", which has
    // 11 characters, is 5 and leaves "SELEC". -9 is neither a length nor SQL_NTS.
    const SQLINTEGER whole = SQLINTEGER(strlen(text));
    switch (roll) {
    case 0: return whole;
    case 1: return whole / 2;
    case 2: return 0;
    case 3: return -9;
    default: return SQL_NTS;
    }
}

// Awaiting is left alone: a statement in the middle of an exchange refuses to be prepared, and the
// exchange goes on.
void ApiWalk::prepare() {
    Statement& s = stmt();
    const char* text = pick(STATEMENTS);
    const SQLINTEGER length = textLength(below(12), text);
    note("SQLPrepare(%p, \"%s\", %d)", s.H, text, int(length));
    verify(SQLPrepare(s.H, (SQLCHAR*)text, length), RC_PLAIN, SQL_HANDLE_STMT, s.H);
}

void ApiWalk::execDirect() {
    Statement& s = stmt();
    const char* text = pick(STATEMENTS);
    const SQLINTEGER length = textLength(below(12), text);
    // The execution reads the parameters' lengths through the bound pointers, so they are set as
    // late as possible.
    refreshInputLengths();
    note("SQLExecDirect(%p, \"%s\", %d)", s.H, text, int(length));
    const SQLRETURN rc = SQLExecDirect(s.H, (SQLCHAR*)text, length);
    noteAwaiting(s, rc);
    // ODBC 3 answers SQL_NO_DATA when a searched update or delete touches no row, so that is no
    // fault here.
    verify(rc, RC_PLAIN | RC_NO_DATA | RC_NEED_DATA, SQL_HANDLE_STMT, s.H);
}

// Nothing makes sure that the statement was prepared; an error with proper diagnostics is then an
// answer the check accepts.
void ApiWalk::execute() {
    Statement& s = stmt();
    refreshInputLengths();
    note("SQLExecute(%p)", s.H);
    const SQLRETURN rc = SQLExecute(s.H);
    noteAwaiting(s, rc);
    verify(rc, RC_PLAIN | RC_NO_DATA | RC_NEED_DATA, SQL_HANDLE_STMT, s.H);
}

// Asks which value is wanted and mostly sends some pieces of it at once.
void ApiWalk::paramData() {
    // Usually a statement that waits, but now and then one that does not, where the call comes out
    // of sequence.
    Statement& s = awaitingStmt();
    SQLPOINTER* value = out<SQLPOINTER>(sizeof(SQLPOINTER), 10);
    note("SQLParamData(%p, %p)", s.H, (void*)value);
    const SQLRETURN rc = SQLParamData(s.H, value);
    noteAwaiting(s, rc);
    verify(rc, RC_PLAIN | RC_NO_DATA | RC_NEED_DATA, SQL_HANDLE_STMT, s.H);
    // Sends 0 to 3 pieces. putData() chooses its statement anew, so when several are waiting a
    // piece may go to another one. The loop also stops at the first failed check.
    for (int pieces = rc == SQL_NEED_DATA && chance(80) ? below(4) : 0; pieces > 0 && !Failed; --pieces)
        putData();
}

void ApiWalk::putData() {
    // Long enough for any fixed-length C type, and terminated.
    static const char PIECE[40] = "a piece of data";
    // Calls putData() makes on its own, not from paramData(), may reach a statement that has not
    // yet been asked which value it wants.
    Statement& s = awaitingStmt();
    const char* data = chance(10) ? nullptr : PIECE;
    // 3 and 5 send only the beginning of the text, and -9 is no valid length. Pointer and length
    // are drawn apart, so a null pointer also meets lengths above 0.
    const SQLLEN length = pick({SQLLEN(SQL_NTS), SQLLEN(0), SQLLEN(3), SQLLEN(5), SQLLEN(SQL_NULL_DATA),
                                SQLLEN(SQL_DEFAULT_PARAM), SQLLEN(-9)});
    note("SQLPutData(%p, %p, %ld)", s.H, (const void*)data, long(length));
    // The return code does not tell whether the exchange is over; that comes from the next
    // SQLParamData, so Awaiting stays as it is.
    verify(SQLPutData(s.H, (SQLPOINTER)data, length), RC_PLAIN, SQL_HANDLE_STMT, s.H);
}

// Closes the cursor, picks a cursor type and concurrency and runs a query:
// the way to the states where fetching, scrolling and changing rows answer.
void ApiWalk::openCursor() {
    Statement& s = stmt();
    note("SQLFreeStmt(%p, SQL_CLOSE)", s.H);
    // The two attributes below cannot be changed while a cursor is open, so the close comes first.
    verify(SQLFreeStmt(s.H, SQL_CLOSE), RC_PLAIN, SQL_HANDLE_STMT, s.H);
    // The static cursor and the lock concurrency are each listed twice to favour the pair that can
    // scroll and change rows.
    const SQLLEN cursor = pick({SQLLEN(SQL_CURSOR_FORWARD_ONLY), SQLLEN(SQL_CURSOR_STATIC), SQLLEN(SQL_CURSOR_STATIC)});
    const SQLLEN concurrency = pick({SQLLEN(SQL_CONCUR_READ_ONLY), SQLLEN(SQL_CONCUR_LOCK), SQLLEN(SQL_CONCUR_LOCK)});
    for (const auto& [attr, value] : {std::pair{SQL_ATTR_CURSOR_TYPE, cursor}, {SQL_ATTR_CONCURRENCY, concurrency}}) {
        note("SQLSetStmtAttr(%p, %d, %ld)", s.H, int(attr), long(value));
        verify(SQLSetStmtAttr(s.H, attr, reinterpret_cast<SQLPOINTER>(value), 0), RC_PLAIN, SQL_HANDLE_STMT, s.H);
    }
    // Queries only: the INSERT and the UPDATE of STATEMENTS would leave no cursor open.
    const char* text = pick({"SELECT TABLE 5", "SELECT TABLE 30", "SELECT TABLE 7 BROKEN 3", "SELECT WIDTH 12",
                             "SELECT PARAMS ?, ?", "SELECT CHUNKS ?, ?"});
    refreshInputLengths();
    note("SQLExecDirect(%p, \"%s\", SQL_NTS)", s.H, text);
    const SQLRETURN rc = SQLExecDirect(s.H, (SQLCHAR*)text, SQL_NTS);
    noteAwaiting(s, rc);
    verify(rc, RC_PLAIN | RC_NO_DATA | RC_NEED_DATA, SQL_HANDLE_STMT, s.H);
}

// SQL_NO_DATA is the regular answer when the statement has no further result.
void ApiWalk::moreResults() {
    Statement& s = stmt();
    note("SQLMoreResults(%p)", s.H);
    verify(SQLMoreResults(s.H), RC_PLAIN | RC_NO_DATA, SQL_HANDLE_STMT, s.H);
}

// --- binding -----------------------------------------------------------------

void ApiWalk::bindCol() {
    Statement& s = stmt();
    // Column 0 is the bookmark column. Each value is drawn in a statement of its own, because C++
    // does not fix the order in which arguments are evaluated, and draws inside the call could
    // replay differently under another compiler.
    const SQLUSMALLINT column = SQLUSMALLINT(below(6));
    const SQLSMALLINT type = pick(C_TYPES);
    void* data = dataPtr();
    const SQLLEN length = pick(BIND_LENGTHS);
    SQLLEN* indicator = lengthPtr();
    note("SQLBindCol(%p, %u, %d, %p, %ld, %p)", s.H, column, type, data, long(length), (void*)indicator);
    verify(SQLBindCol(s.H, column, type, data, length, indicator), RC_PLAIN, SQL_HANDLE_STMT, s.H);
}

void ApiWalk::bindParameter() {
    Statement& s = stmt();
    // Parameters count from 1, so 0 is invalid, and 3 has no marker in any of the statements.
    const SQLUSMALLINT param = SQLUSMALLINT(below(4));
    // Mostly input, so that executions get as far as reading the parameters; 99 is no parameter
    // direction.
    const SQLSMALLINT io = chance(90) ? SQLSMALLINT(SQL_PARAM_INPUT)
                                      : pick({SQLSMALLINT(SQL_PARAM_OUTPUT), SQLSMALLINT(SQL_PARAM_INPUT_OUTPUT),
                                              SQLSMALLINT(99)});
    const SQLSMALLINT cType = pick(C_TYPES);
    const SQLSMALLINT sqlType = pick(SQL_TYPES);
    // Size and digits are drawn without regard to the type or to each other: 40 digits may meet a
    // size of 1.
    const SQLULEN size = pick({SQLULEN(0), SQLULEN(1), SQLULEN(10), SQLULEN(38), SQLULEN(255)});
    const SQLSMALLINT digits = pick({SQLSMALLINT(0), SQLSMALLINT(2), SQLSMALLINT(-1), SQLSMALLINT(40)});
    void* data = dataPtr();
    const SQLLEN length = pick(BIND_LENGTHS);
    SQLLEN* indicator = lengthPtr();
    note("SQLBindParameter(%p, %u, %d, %d, %d, %lu, %d, %p, %ld, %p)", s.H, param, io, cType, sqlType,
         (unsigned long)size, digits, data, long(length), (void*)indicator);
    verify(SQLBindParameter(s.H, param, io, cType, sqlType, size, digits, data, length, indicator), RC_PLAIN,
           SQL_HANDLE_STMT, s.H);
}

void ApiWalk::setStmtAttr() {
    Statement& s = stmt();
    const Attr& attr = pick(STMT_ATTRS);
    SQLPOINTER value = nullptr;
    switch (attr.Kind) {
    // Integer attributes travel in the pointer argument itself, not behind it.
    case VALUE_NUMBER: value = reinterpret_cast<SQLPOINTER>(pick(attr.Numbers)); break;
    case VALUE_ARENA: value = dataPtr(); break;
    case VALUE_OFFSET: value = offsetPtr(); break;
    // Null gives a statement its own descriptor back. Of 100 draws, 20 are null, about 16 an
    // implicit row descriptor, which ODBC refuses on a statement it does not belong to, and 64 an
    // explicit slot, which may itself be empty.
    case VALUE_DESC: value = chance(20) ? nullptr : chance(20) ? stmt().Implicit[0] : explicitDesc(); break;
    }
    note("SQLSetStmtAttr(%p, %d, %p)", s.H, int(attr.Id), value);
    verify(SQLSetStmtAttr(s.H, attr.Id, value, 0), RC_PLAIN, SQL_HANDLE_STMT, s.H);
}

void ApiWalk::getStmtAttr() {
    Statement& s = stmt();
    const Attr& attr = pick(STMT_ATTRS);
    SQLINTEGER* length = out<SQLINTEGER>(sizeof(SQLINTEGER));
    // Eight bytes hold the widest value among these attributes, be it a number, a pointer or a
    // descriptor handle.
    void* value = out(sizeof(SQLULEN), 5);
    note("SQLGetStmtAttr(%p, %d, %p, %p)", s.H, int(attr.Id), value, (void*)length);
    verify(SQLGetStmtAttr(s.H, attr.Id, value, sizeof(SQLULEN), length), RC_PLAIN | RC_NO_DATA, SQL_HANDLE_STMT,
           s.H);
}

// --- fetching ----------------------------------------------------------------

void ApiWalk::fetch() { callFetch(stmt().H); }

// The modulus has to follow the length of the array. 99 is no orientation and asks for an error.
static SQLSMALLINT orientation(int roll) {
    const SQLSMALLINT all[] = {SQL_FETCH_NEXT,     SQL_FETCH_PRIOR,    SQL_FETCH_FIRST, SQL_FETCH_LAST,
                               SQL_FETCH_ABSOLUTE, SQL_FETCH_RELATIVE, SQL_FETCH_BOOKMARK, 99};
    return all[roll % 8];
}

// Holds steps to both sides of zero, small ones that stay near the current rows and 100 to leap
// far off. As above, the modulus is the number of entries.
static SQLLEN fetchOffset(int roll) {
    const SQLLEN all[] = {0, 1, 2, 3, -1, -2, 5, 8, -8, 100, -100};
    return all[roll % 11];
}

void ApiWalk::fetchScroll() {
    Statement& s = stmt();
    const SQLSMALLINT how = orientation(below(8));
    // Only the absolute, relative and bookmark orientations use the offset; it is drawn for the
    // others as well. The walk sets no bookmark pointer, so SQL_FETCH_BOOKMARK has none to start
    // from.
    const SQLLEN offset = fetchOffset(below(11));
    note("SQLFetchScroll(%p, %d, %ld)", s.H, how, long(offset));
    verify(SQLFetchScroll(s.H, how, offset), RC_PLAIN | RC_NO_DATA, SQL_HANDLE_STMT, s.H);
}

void ApiWalk::extendedFetch() {
    Statement& s = stmt();
    const SQLUSMALLINT how = SQLUSMALLINT(orientation(below(8)));
    const SQLLEN offset = fetchOffset(below(11));
    SQLULEN* rows = out<SQLULEN>(sizeof(SQLULEN));
    // Not a buffer for this call alone, as rows is, because later SQLSetPos calls write to it. Its
    // three entries match SQL_ROWSET_SIZE, which governs SQLExtendedFetch and is set to 3 at most.
    SQLUSMALLINT* statuses = chance(15) ? nullptr : reinterpret_cast<SQLUSMALLINT*>(s.Statuses.data());
    note("SQLExtendedFetch(%p, %u, %ld, %p, %p)", s.H, how, long(offset), (void*)rows,
         (void*)statuses);
    verify(SQLExtendedFetch(s.H, how, offset, rows, statuses), RC_PLAIN | RC_NO_DATA, SQL_HANDLE_STMT, s.H);
}

void ApiWalk::getData() {
    Statement& s = stmt();
    const SQLUSMALLINT column = SQLUSMALLINT(below(6));
    const SQLSMALLINT type = pick(C_TYPES);
    const SQLLEN length = pick(OUT_LENGTHS);
    // For a fixed-length C type the driver ignores the buffer length, so the space must follow the
    // type: a double needs its 8 bytes even when the length drawn is 1.
    void* data = out(cTypeSize(type, length), 10);
    SQLLEN* indicator = out<SQLLEN>(sizeof(SQLLEN));
    note("SQLGetData(%p, %u, %d, %p, %ld, %p)", s.H, column, type, data, long(length), (void*)indicator);
    verify(SQLGetData(s.H, column, type, data, length, indicator), RC_PLAIN | RC_NO_DATA, SQL_HANDLE_STMT, s.H);
}

void ApiWalk::setPos() {
    Statement& s = stmt();
    // Row 0 means the whole rowset. The walk sets rowsets of 3 rows at most, so row 4 is always
    // outside.
    const SQLSETPOSIROW row = SQLSETPOSIROW(below(5));
    const SQLUSMALLINT operation = pick({SQLUSMALLINT(SQL_POSITION), SQLUSMALLINT(SQL_REFRESH),
                                         SQLUSMALLINT(SQL_UPDATE), SQLUSMALLINT(SQL_DELETE), SQLUSMALLINT(SQL_ADD),
                                         SQLUSMALLINT(99)});
    const SQLUSMALLINT lock = pick({SQLUSMALLINT(SQL_LOCK_NO_CHANGE), SQLUSMALLINT(SQL_LOCK_EXCLUSIVE),
                                    SQLUSMALLINT(SQL_LOCK_UNLOCK), SQLUSMALLINT(99)});
    // Updating and adding read the lengths of the bound columns, which an earlier fetch may have
    // overwritten.
    refreshInputLengths();
    note("SQLSetPos(%p, %lu, %u, %u)", s.H, (unsigned long)row, operation, lock);
    const SQLRETURN rc = SQLSetPos(s.H, row, operation, lock);
    noteAwaiting(s, rc);
    // An update or an add can stop to ask for data at execution, just as an execution does.
    verify(rc, RC_PLAIN | RC_NEED_DATA, SQL_HANDLE_STMT, s.H);
}

void ApiWalk::bulkOperations() {
    Statement& s = stmt();
    // SQL_ADD is listed twice; the three bookmark operations read their bookmarks from whatever is
    // bound to column 0.
    const SQLSMALLINT operation =
        pick({SQLSMALLINT(SQL_ADD), SQLSMALLINT(SQL_ADD), SQLSMALLINT(SQL_UPDATE_BY_BOOKMARK),
              SQLSMALLINT(SQL_DELETE_BY_BOOKMARK), SQLSMALLINT(SQL_FETCH_BY_BOOKMARK), SQLSMALLINT(99)});
    refreshInputLengths();
    note("SQLBulkOperations(%p, %d)", s.H, operation);
    const SQLRETURN rc = SQLBulkOperations(s.H, operation);
    // paramData() and putData() can then carry on the exchange that a bulk operation began.
    noteAwaiting(s, rc);
    verify(rc, RC_PLAIN | RC_NEED_DATA, SQL_HANDLE_STMT, s.H);
}

// --- describing --------------------------------------------------------------

void ApiWalk::numResultCols() { callNumResultCols(stmt().H); }

// The dice are drawn in this order, so that a seed replays the same calls.
void ApiWalk::describeCol() {
    SQLHSTMT h = stmt().H;
    const SQLUSMALLINT column = SQLUSMALLINT(below(6));
    callDescribeCol(h, column, pick(OUT_LENGTHS));
}

void ApiWalk::colAttribute() {
    Statement& s = stmt();
    const SQLUSMALLINT column = SQLUSMALLINT(below(6));
    const SQLUSMALLINT field = pick(COL_ATTRIBUTES);
    const SQLSMALLINT length = pick(OUT_LENGTHS);
    // No space is given for lengths of 0 and -1, so nothing at all may be written there. Text and
    // number outputs are both passed, whichever of them the field fills.
    void* text = out(length > 0 ? size_t(length) : 0);
    SQLSMALLINT* textLength = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
    SQLLEN* number = out<SQLLEN>(sizeof(SQLLEN));
    note("SQLColAttribute(%p, %u, %u, %p, %d, %p, %p)", s.H, column, field, text, length, (void*)textLength,
         (void*)number);
    verify(SQLColAttribute(s.H, column, field, text, length, textLength, number), RC_PLAIN, SQL_HANDLE_STMT, s.H);
}

void ApiWalk::numParams() {
    Statement& s = stmt();
    SQLSMALLINT* count = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
    note("SQLNumParams(%p, %p)", s.H, (void*)count);
    verify(SQLNumParams(s.H, count), RC_PLAIN, SQL_HANDLE_STMT, s.H);
}

void ApiWalk::describeParam() {
    Statement& s = stmt();
    // As in bindParameter(), 0 is never a valid number and 3 never has a marker.
    const SQLUSMALLINT param = SQLUSMALLINT(below(4));
    SQLSMALLINT* type = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
    SQLULEN* size = out<SQLULEN>(sizeof(SQLULEN));
    SQLSMALLINT* digits = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
    SQLSMALLINT* nullable = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
    note("SQLDescribeParam(%p, %u, ...)", s.H, param);
    verify(SQLDescribeParam(s.H, param, type, size, digits, nullable), RC_PLAIN, SQL_HANDLE_STMT, s.H);
}

void ApiWalk::rowCount() { callRowCount(stmt().H); }

// --- descriptors -------------------------------------------------------------

void ApiWalk::getDescField() {
    SQLHDESC desc = anyDesc();
    // Draws -1 to 3: -1 is invalid and 0 is the bookmark record, while header fields take no
    // notice of the record number.
    const SQLSMALLINT record = SQLSMALLINT(below(5) - 1);
    const Field field = pick(DESC_FIELDS);
    const SQLINTEGER length = pick(OUT_LENGTHS);
    void* value = out(fieldSize(field.Kind, length), 5);
    SQLINTEGER* valueLength = out<SQLINTEGER>(sizeof(SQLINTEGER));
    note("SQLGetDescField(%p, %d, %d, %p, %d, %p)", desc, record, field.Id, value, int(length),
         (void*)valueLength);
    // SQL_NO_DATA is the ODBC answer for a record above the descriptor's count.
    verify(SQLGetDescField(desc, record, field.Id, value, length, valueLength), RC_PLAIN | RC_NO_DATA,
           SQL_HANDLE_DESC, desc);
}

void ApiWalk::setDescField() {
    static const char TEXT[] = "abc";
    SQLHDESC desc = anyDesc();
    const SQLSMALLINT record = SQLSMALLINT(below(5) - 1);
    const Field field = pick(DESC_FIELDS);
    SQLPOINTER value = nullptr;
    SQLINTEGER length = 0;
    // The fields that decide where and how far the driver writes get values within the sum behind
    // REACH: at most 3 rows, rows of 48 bytes, lengths up to 24 and addresses inside the arenas.
    switch (field.Id) {
    case SQL_DESC_ARRAY_SIZE: value = reinterpret_cast<SQLPOINTER>(SQLLEN(below(4))); break;
    case SQL_DESC_BIND_TYPE: value = reinterpret_cast<SQLPOINTER>(pick({SQLLEN(0), SQLLEN(24), SQLLEN(48)})); break;
    case SQL_DESC_OCTET_LENGTH:
    case SQL_DESC_LENGTH: value = reinterpret_cast<SQLPOINTER>(pick(BIND_LENGTHS)); break;
    // Draws -1 to 3. A lower count takes away the records above it, and with them their bindings.
    case SQL_DESC_COUNT: value = reinterpret_cast<SQLPOINTER>(SQLLEN(below(5) - 1)); break;
    // A data pointer comes with a buffer length only through SQLBindCol and
    // SQLSetDescRec; here it can only be taken away.
    case SQL_DESC_DATA_PTR: value = nullptr; break;
    case SQL_DESC_INDICATOR_PTR:
    case SQL_DESC_OCTET_LENGTH_PTR: value = lengthPtr(); break;
    // The statuses and the counter are written by later calls, so they go to a data arena that
    // lives as long as the walk.
    case SQL_DESC_ARRAY_STATUS_PTR:
    case SQL_DESC_ROWS_PROCESSED_PTR: value = dataPtr(); break;
    case SQL_DESC_BIND_OFFSET_PTR: value = offsetPtr(); break;
    default:
        // Every pointer field has its own case above, so a number from this branch never becomes
        // an address. Length 2 takes "ab" of the three letters, and -7 is invalid.
        if (field.Kind == FIELD_TEXT) {
            value = (SQLPOINTER)TEXT;
            length = pick({SQLINTEGER(SQL_NTS), SQLINTEGER(2), SQLINTEGER(-7)});
        } else {
            value = reinterpret_cast<SQLPOINTER>(SQLLEN(pick({0, 1, 2, 3, -1, SQL_C_CHAR, SQL_C_SLONG, SQL_DATETIME,
                                                              SQL_C_TYPE_DATE, SQL_C_WCHAR, 999})));
        }
    }
    note("SQLSetDescField(%p, %d, %d, %p, %d)", desc, record, field.Id, value, int(length));
    verify(SQLSetDescField(desc, record, field.Id, value, length), RC_PLAIN, SQL_HANDLE_DESC, desc);
}

void ApiWalk::getDescRec() {
    SQLHDESC desc = anyDesc();
    const SQLSMALLINT record = SQLSMALLINT(below(5) - 1);
    const SQLSMALLINT length = pick(OUT_LENGTHS);
    // The name gets exactly the space its length announces, none for 0 and -1.
    SQLCHAR* name = out<SQLCHAR>(length > 0 ? size_t(length) : 0);
    SQLSMALLINT* nameLength = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
    SQLSMALLINT* type = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
    SQLSMALLINT* subType = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
    SQLLEN* octets = out<SQLLEN>(sizeof(SQLLEN));
    SQLSMALLINT* precision = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
    SQLSMALLINT* scale = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
    SQLSMALLINT* nullable = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
    note("SQLGetDescRec(%p, %d, %p, %d, ...)", desc, record, (void*)name, length);
    verify(SQLGetDescRec(desc, record, name, length, nameLength, type, subType, octets, precision, scale, nullable),
           RC_PLAIN | RC_NO_DATA, SQL_HANDLE_DESC, desc);
}

void ApiWalk::setDescRec() {
    SQLHDESC desc = anyDesc();
    const SQLSMALLINT record = SQLSMALLINT(below(5) - 1);
    // The descriptor may describe C data or SQL data, so the type comes from either list; the
    // wrong kind is a case as well.
    const SQLSMALLINT type = chance(50) ? pick(C_TYPES) : pick(SQL_TYPES);
    const SQLSMALLINT subType = pick({SQLSMALLINT(0), SQLSMALLINT(SQL_CODE_DATE), SQLSMALLINT(SQL_CODE_TIMESTAMP)});
    const SQLLEN length = pick(BIND_LENGTHS);
    const SQLSMALLINT precision = pick({SQLSMALLINT(0), SQLSMALLINT(5), SQLSMALLINT(38), SQLSMALLINT(-1)});
    const SQLSMALLINT scale = pick({SQLSMALLINT(0), SQLSMALLINT(2), SQLSMALLINT(50)});
    void* data = dataPtr();
    // The two pointers are drawn apart and may lie in different arenas, a state that SQLBindCol,
    // which sets both to one address, does not produce.
    SQLLEN* octetLength = lengthPtr();
    SQLLEN* indicator = lengthPtr();
    note("SQLSetDescRec(%p, %d, %d, %d, %ld, %d, %d, %p, %p, %p)", desc, record, type, subType, long(length),
         precision, scale, data, (void*)octetLength, (void*)indicator);
    verify(SQLSetDescRec(desc, record, type, subType, length, precision, scale, data, octetLength, indicator),
           RC_PLAIN, SQL_HANDLE_DESC, desc);
}

void ApiWalk::copyDesc() {
    // Both draws may give the same descriptor. A copy takes bound addresses and lengths along, and
    // since those came from the arenas, the limits of REACH hold for the target too.
    SQLHDESC source = anyDesc();
    SQLHDESC target = anyDesc();
    note("SQLCopyDesc(%p, %p)", source, target);
    verify(SQLCopyDesc(source, target), RC_PLAIN, SQL_HANDLE_DESC, target);
}

void ApiWalk::allocDesc() {
    // A reference, so that SQLAllocHandle writes the new handle straight into the array.
    SQLHDESC& slot = Explicit[below(2)];
    if (slot)
        return;
    note("SQLAllocHandle(DESC)");
    // An allocation that fails leaves its diagnostics on the connection, the handle it was given.
    verify(SQLAllocHandle(SQL_HANDLE_DESC, Dbc, &slot), RC_OK, SQL_HANDLE_DBC, Dbc);
}

void ApiWalk::freeDesc() {
    SQLHDESC& slot = Explicit[below(2)];
    if (!slot)
        return;
    note("SQLFreeHandle(DESC, %p)", slot);
    // The descriptor may still be set on statements; ODBC then gives these their implicit
    // descriptors back.
    const SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_DESC, slot);
    // Emptied before the check, so no later action uses the freed handle. The check gets a null
    // handle, since there is none left to ask for diagnostics.
    slot = nullptr;
    verify(rc, RC_OK, SQL_HANDLE_DESC, nullptr);
}

// --- ending ------------------------------------------------------------------

void ApiWalk::freeStmt() {
    Statement& s = stmt();
    const SQLUSMALLINT option = pick({SQLUSMALLINT(SQL_CLOSE), SQLUSMALLINT(SQL_UNBIND),
                                      SQLUSMALLINT(SQL_RESET_PARAMS), SQLUSMALLINT(SQL_DROP), SQLUSMALLINT(99)});
    note("SQLFreeStmt(%p, %u)", s.H, option);
    const SQLRETURN rc = SQLFreeStmt(s.H, option);
    // Only a drop that succeeded takes the handle away. One that was refused, as during an
    // exchange for data, falls through to the ordinary check on the handle that is still valid.
    if (option == SQL_DROP && rc == SQL_SUCCESS) {
        s.Awaiting = false;
        verify(rc, RC_OK, SQL_HANDLE_STMT, nullptr);
        // The slot gets a new statement and its descriptors before the step ends, so every action
        // can count on three live handles.
        allocStatement(&s);
        return;
    }
    verify(rc, RC_PLAIN, SQL_HANDLE_STMT, s.H);
}

void ApiWalk::closeCursor() { callCloseCursor(stmt().H); }

void ApiWalk::cancel() {
    Statement& s = stmt();
    note("SQLCancel(%p)", s.H);
    // Cancelling ends an exchange for data, so the mark goes without a look at the return code.
    s.Awaiting = false;
    // SQLCancel may run while another thread is inside the statement, so
    // the driver leaves its diagnostics alone (the driver manager clears
    // them): they say nothing of this call.
    verify(SQLCancel(s.H), RC_PLAIN, SQL_HANDLE_STMT, nullptr);
}

void ApiWalk::getDiagRec() {
    SQLSMALLINT type = SQL_HANDLE_STMT;
    SQLHANDLE handle = stmt().H;
    // Of 100 draws about 25 read the connection, 19 a descriptor (a quarter of the rest) and 56 a
    // statement.
    if (chance(25)) {
        type = SQL_HANDLE_DBC;
        handle = Dbc;
    } else if (chance(25)) {
        type = SQL_HANDLE_DESC;
        handle = anyDesc();
    }
    // Records count from 1, so -1 and 0 are invalid, and 2 or 3 often lie past the last one, which
    // gives SQL_NO_DATA.
    const SQLSMALLINT record = SQLSMALLINT(below(5) - 1);
    const SQLSMALLINT length = pick(OUT_LENGTHS);
    // Five characters of SQLSTATE and the terminator.
    SQLCHAR* state = out<SQLCHAR>(6);
    SQLINTEGER* native = out<SQLINTEGER>(sizeof(SQLINTEGER));
    SQLCHAR* message = out<SQLCHAR>(length > 0 ? size_t(length) : 0);
    SQLSMALLINT* messageLength = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
    note("SQLGetDiagRec(%d, %p, %d, %p, %p, %p, %d, %p)", type, handle, record, (void*)state, (void*)native,
         (void*)message, length, (void*)messageLength);
    // It reads the diagnostics, so they say nothing of this call.
    verify(SQLGetDiagRec(type, handle, record, state, native, message, length, messageLength),
           RC_PLAIN | RC_NO_DATA, type, nullptr);
}

using ApiWalkTest = DriverTest;

TEST_F(ApiWalkTest, RandomCallsKeepReturnCodesDiagnosticsAndBuffersSound) {
    for (unsigned seed = 1; seed <= SEEDS; ++seed) {
        // Each seed gets new statements, descriptors and buffers on the same connection; the
        // destructor frees the handles before the next seed starts. The first walk that fails ends
        // the test.
        ApiWalk walk(Dbc, seed);
        if (!walk.run(STEPS))
            break;
    }
}

}  // namespace
