/*
 * Keeps one constant table of ODBC entry points and derives from it each answer about what the
 * driver exports. The list accessor hands out the table itself, while the membership test, the
 * ODBC 3 bitmap and the ODBC 2 flag array each make a pass over its rows. A row added to the table
 * therefore reaches all of these answers without another edit. Nothing changes between calls, so
 * they may come in any order and from several threads at once.
 */
#include "basefunctions.h"

#include <algorithm>
#include <iterator>

namespace {

// Add a function here when its entry point is exported.
const BaseFunction EXPORTED_FUNCTIONS[] = {
    {SQL_API_SQLALLOCHANDLE, "SQLAllocHandle", false},
    {SQL_API_SQLALLOCENV, "SQLAllocEnv", false},
    {SQL_API_SQLALLOCCONNECT, "SQLAllocConnect", false},
    {SQL_API_SQLALLOCSTMT, "SQLAllocStmt", false},
    {SQL_API_SQLFREEHANDLE, "SQLFreeHandle", false},
    {SQL_API_SQLFREEENV, "SQLFreeEnv", false},
    {SQL_API_SQLFREECONNECT, "SQLFreeConnect", false},
    {SQL_API_SQLFREESTMT, "SQLFreeStmt", false},
    {SQL_API_SQLSETENVATTR, "SQLSetEnvAttr", false},
    {SQL_API_SQLGETENVATTR, "SQLGetEnvAttr", false},
    {SQL_API_SQLCONNECT, "SQLConnect", true},
    {SQL_API_SQLDRIVERCONNECT, "SQLDriverConnect", true},
    {SQL_API_SQLDISCONNECT, "SQLDisconnect", false},
    {SQL_API_SQLSETCONNECTATTR, "SQLSetConnectAttr", true},
    {SQL_API_SQLGETCONNECTATTR, "SQLGetConnectAttr", true},
    {SQL_API_SQLSETCONNECTOPTION, "SQLSetConnectOption", true},
    {SQL_API_SQLGETCONNECTOPTION, "SQLGetConnectOption", true},
    {SQL_API_SQLENDTRAN, "SQLEndTran", false},
    {SQL_API_SQLTRANSACT, "SQLTransact", false},
    {SQL_API_SQLPREPARE, "SQLPrepare", true},
    {SQL_API_SQLEXECUTE, "SQLExecute", false},
    {SQL_API_SQLEXECDIRECT, "SQLExecDirect", true},
    {SQL_API_SQLFETCH, "SQLFetch", false},
    {SQL_API_SQLBINDCOL, "SQLBindCol", false},
    {SQL_API_SQLFETCHSCROLL, "SQLFetchScroll", false},
    {SQL_API_SQLEXTENDEDFETCH, "SQLExtendedFetch", false},
    {SQL_API_SQLGETDATA, "SQLGetData", false},
    {SQL_API_SQLNUMRESULTCOLS, "SQLNumResultCols", false},
    {SQL_API_SQLDESCRIBECOL, "SQLDescribeCol", true},
    {SQL_API_SQLCOLATTRIBUTE, "SQLColAttribute", true},
    // ODBC 2's SQLColAttributes has the id of SQLColAttribute.
    {SQL_API_SQLCOLATTRIBUTES, "SQLColAttributes", true},
    {SQL_API_SQLROWCOUNT, "SQLRowCount", false},
    {SQL_API_SQLMORERESULTS, "SQLMoreResults", false},
    {SQL_API_SQLCLOSECURSOR, "SQLCloseCursor", false},
    {SQL_API_SQLCANCEL, "SQLCancel", false},
    {SQL_API_SQLSETSTMTATTR, "SQLSetStmtAttr", true},
    {SQL_API_SQLGETSTMTATTR, "SQLGetStmtAttr", true},
    {SQL_API_SQLSETSTMTOPTION, "SQLSetStmtOption", false},
    {SQL_API_SQLGETSTMTOPTION, "SQLGetStmtOption", false},
    {SQL_API_SQLSETCURSORNAME, "SQLSetCursorName", true},
    {SQL_API_SQLGETCURSORNAME, "SQLGetCursorName", true},
    {SQL_API_SQLGETTYPEINFO, "SQLGetTypeInfo", true},
    {SQL_API_SQLTABLES, "SQLTables", true},
    {SQL_API_SQLCOLUMNS, "SQLColumns", true},
    {SQL_API_SQLSTATISTICS, "SQLStatistics", true},
    {SQL_API_SQLPRIMARYKEYS, "SQLPrimaryKeys", true},
    {SQL_API_SQLFOREIGNKEYS, "SQLForeignKeys", true},
    {SQL_API_SQLSPECIALCOLUMNS, "SQLSpecialColumns", true},
    {SQL_API_SQLTABLEPRIVILEGES, "SQLTablePrivileges", true},
    {SQL_API_SQLCOLUMNPRIVILEGES, "SQLColumnPrivileges", true},
    {SQL_API_SQLPROCEDURES, "SQLProcedures", true},
    {SQL_API_SQLPROCEDURECOLUMNS, "SQLProcedureColumns", true},
    {SQL_API_SQLGETINFO, "SQLGetInfo", true},
    {SQL_API_SQLGETFUNCTIONS, "SQLGetFunctions", false},
    {SQL_API_SQLGETDIAGREC, "SQLGetDiagRec", true},
    {SQL_API_SQLGETDIAGFIELD, "SQLGetDiagField", true},
    {SQL_API_SQLERROR, "SQLError", true},
    {SQL_API_SQLNATIVESQL, "SQLNativeSql", true},
    {SQL_API_SQLBINDPARAMETER, "SQLBindParameter", false},
    {SQL_API_SQLNUMPARAMS, "SQLNumParams", false},
    {SQL_API_SQLDESCRIBEPARAM, "SQLDescribeParam", false},
    {SQL_API_SQLPARAMDATA, "SQLParamData", false},
    {SQL_API_SQLPUTDATA, "SQLPutData", false},
    {SQL_API_SQLGETDESCFIELD, "SQLGetDescField", true},
    {SQL_API_SQLSETDESCFIELD, "SQLSetDescField", true},
    {SQL_API_SQLGETDESCREC, "SQLGetDescRec", true},
    {SQL_API_SQLSETDESCREC, "SQLSetDescRec", false},
    {SQL_API_SQLCOPYDESC, "SQLCopyDesc", false},
    {SQL_API_SQLSETPOS, "SQLSetPos", false},
    {SQL_API_SQLBULKOPERATIONS, "SQLBulkOperations", false},
};

// Takes the count from the array itself, so it follows the table when rows are added or removed.
// The list only points at the rows and holds no copy of them.
const BaseFunctionList EXPORTED_LIST = {EXPORTED_FUNCTIONS, std::size(EXPORTED_FUNCTIONS)};

}  // namespace

// The rows are static data that the caller reads but does not own. Count is the number of rows,
// not of distinct ids: SQLColAttribute and SQLColAttributes are two rows with one id.
const BaseFunctionList& baseExportedFunctions() { return EXPORTED_LIST; }

// Searches the rows in order and stops at the first match, so an id that two rows share does no
// harm. An id without a row gives false.
bool baseHasFunction(U16 id) {
    return std::any_of(std::begin(EXPORTED_FUNCTIONS), std::end(EXPORTED_FUNCTIONS),
                       [id](const BaseFunction& f) { return f.Id == id; });
}

// Each array element covers 16 ids: the id shifted right by 4 picks the element and its low 4 bits
// pick the bit. SQLAllocHandle has id 1001, so it sets bit 9 (0x200) of element 62, as 62 * 16 + 9
// = 1001. The shift has no range check, so an id in the table has to stay below 16 times the array
// size.
void baseFillOdbc3Functions(SQLUSMALLINT (&bitmap)[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE]) {
    // The loop only adds bits, so whatever the caller's array held must be cleared first.
    std::fill(std::begin(bitmap), std::end(bitmap), 0);
    for (const BaseFunction& f : EXPORTED_FUNCTIONS)
        bitmap[f.Id >> 4] |= static_cast<SQLUSMALLINT>(1u << (f.Id & 0xF));
}

// Only ids below 100 have a place in this array. SQLFetch, id 13, sets flags[13], while
// SQLAllocHandle, id 1001, is skipped; without the test it would write far past the end.
void baseFillOdbc2Functions(SQLUSMALLINT (&flags)[100]) {
    // Ids without a row are not visited below, so their flags get SQL_FALSE here.
    std::fill(std::begin(flags), std::end(flags), SQL_FALSE);
    for (const BaseFunction& f : EXPORTED_FUNCTIONS)
        if (f.Id < 100)
            flags[f.Id] = SQL_TRUE;
}
