// The catalog functions, ANSI and W: the arguments are read into one
// request, each name converted to UTF-8 and held to the longest name a
// catalog has.
#include "apicall.h"
#include "basecatalog.h"
#include "basestmt.h"
#include "basetext.h"

namespace {

// One name argument of a catalog call.
struct NameArg {
    // Narrow or UTF-16 text; the type is lost in the void pointer, so the wide flag passed beside
    // it must tell which. Null means the application left the argument out.
    const void* Text;
    // Counted in characters for a W call, or SQL_NTS for NUL-terminated text.
    SQLSMALLINT Length;
};

// Turns one argument into a BaseCatalogName. Given records whether a pointer was passed at all, so
// a null argument succeeds with Given false, while a non-null pointer with length 0 still counts
// as given. Code that uses the request can therefore tell a missing name from an empty one. On
// failure an error has been recorded and the request must not be run.
UtStatus readName(const NameArg& arg, bool wide, BaseCatalogName* name) {
    name->Given = arg.Text != nullptr;
    if (!name->Given)
        return UTSUCCESS;
    BaseTextIn in;
    in.Text = arg.Text;
    in.Length = arg.Length;
    in.Wide = wide;
    if (baseReadText(in, &name->Text) != UTSUCCESS)
        return UTFAILURE;
    // The limit is checked after conversion and so counts UTF-8 bytes, not characters: three
    // letters such as "äöü" count as 6. A name of exactly BASE_CATALOG_NAME_MAX bytes passes.
    if (name->Text.size() > BASE_CATALOG_NAME_MAX)
        return baseFailStatus(BASE_STATE_BAD_LENGTH);
    return UTSUCCESS;
}

// Runs the catalog function with the table (or primary-key table) names
// read into the request; more reads the function's other arguments.
template <class F>
SQLRETURN catalog(SQLHSTMT stmt, BaseCatalogFunction function, bool wide, NameArg qualifier, NameArg owner,
                  NameArg name, F&& more) {
    // The handle is checked and locked before this body runs, so with an invalid statement handle
    // none of the name pointers is read. Capturing by reference is sound because run calls the
    // body before it returns.
    return baseOnStatement(stmt, [&](BaseStatement* s) -> SQLRETURN {
        BaseCatalogRequest request;
        request.Function = function;
        // The chain stops at the first failure, and its order decides which error the application
        // sees: qualifier, owner, name, then whatever more reads. apiCatalog is reached only with
        // a request whose arguments were all accepted.
        if (readName(qualifier, wide, &request.Qualifier) != UTSUCCESS ||
            readName(owner, wide, &request.Owner) != UTSUCCESS || readName(name, wide, &request.Name) != UTSUCCESS ||
            more(&request) != UTSUCCESS)
            return SQL_ERROR;
        return s->apiCatalog(request);
    });
}

// For functions whose arguments end with the three names; it gives catalog a last step that always
// succeeds.
UtStatus nothingMore(BaseCatalogRequest*) { return UTSUCCESS; }

// Reads the type list like a fourth name, but into a local, since the request does not take it as
// plain text.
SQLRETURN tables(SQLHSTMT stmt, bool wide, NameArg qualifier, NameArg owner, NameArg name, NameArg types) {
    return catalog(stmt, CATALOG_TABLES, wide, qualifier, owner, name, [&](BaseCatalogRequest* request) {
        BaseCatalogName typeList;
        if (readName(types, wide, &typeList) != UTSUCCESS)
            return UTFAILURE;
        // Called once qualifier, owner and name are stored, so the helper has the complete set of
        // names in the request along with the type list.
        baseSetTablesRequest(typeList, request);
        return UTSUCCESS;
    });
}

// The fourth name goes into ColName. Left out, it has Given false there, which is not an error at
// this level.
SQLRETURN columns(SQLHSTMT stmt, bool wide, NameArg qualifier, NameArg owner, NameArg name, NameArg column) {
    return catalog(stmt, CATALOG_COLUMNS, wide, qualifier, owner, name,
                   [&](BaseCatalogRequest* request) { return readName(column, wide, &request->ColName); });
}

// The names are read before this lambda runs, so when both a name and accuracy are bad, the name's
// error is the one reported.
SQLRETURN statistics(SQLHSTMT stmt, bool wide, NameArg qualifier, NameArg owner, NameArg name, SQLUSMALLINT unique,
                     SQLUSMALLINT accuracy) {
    return catalog(stmt, CATALOG_STATISTICS, wide, qualifier, owner, name, [&](BaseCatalogRequest* request) {
        // Only these two values are accepted; a 2, for example, fails here. The accepted value is
        // not stored in the request, so nothing after this point can depend on which one was asked
        // for.
        if (accuracy != SQL_ENSURE && accuracy != SQL_QUICK)
            return baseFailStatus(BASE_STATE_BAD_ACCURACY);
        // Stored as the application passed it, with no check at this level.
        request->Unique = unique;
        return UTSUCCESS;
    });
}

// The primary-key side uses the request's ordinary Qualifier, Owner and Name, and the foreign-key
// side the FK fields. Either side may be left out: each name carries its own Given flag, which
// shows which tables the application named.
SQLRETURN foreignKeys(SQLHSTMT stmt, bool wide, NameArg pkQualifier, NameArg pkOwner, NameArg pkName,
                      NameArg fkQualifier, NameArg fkOwner, NameArg fkName) {
    return catalog(stmt, CATALOG_FOREIGN_KEYS, wide, pkQualifier, pkOwner, pkName, [&](BaseCatalogRequest* request) {
        if (readName(fkQualifier, wide, &request->FKQualifier) != UTSUCCESS ||
            readName(fkOwner, wide, &request->FKOwner) != UTSUCCESS)
            return UTFAILURE;
        return readName(fkName, wide, &request->FKName);
    });
}

// The three numbers are copied into the request unchanged, so the code that runs the request sees
// the application's raw values.
SQLRETURN specialColumns(SQLHSTMT stmt, bool wide, SQLUSMALLINT colType, NameArg qualifier, NameArg owner,
                         NameArg name, SQLUSMALLINT scope, SQLUSMALLINT nullable) {
    return catalog(stmt, CATALOG_SPECIAL_COLUMNS, wide, qualifier, owner, name, [&](BaseCatalogRequest* request) {
        request->ColType = colType;
        request->Scope = scope;
        request->Nullable = nullable;
        return UTSUCCESS;
    });
}

// The functions this driver has nothing to list for: their names are still
// read, so that bad lengths are refused like everywhere else.
SQLRETURN emptyCatalog(SQLHSTMT stmt, BaseCatalogFunction function, bool wide, NameArg qualifier, NameArg owner,
                       NameArg name, NameArg fourth) {
    // The fourth name lands in ColName whatever it stands for in the calling function. The request
    // still goes through apiCatalog, so the function to run is told apart only by
    // request.Function.
    return catalog(stmt, function, wide, qualifier, owner, name, [&](BaseCatalogRequest* request) {
        return readName(fourth, wide, &request->ColName);
    });
}

// Fills the fourth place for functions that take three names. Its null pointer makes readName
// succeed at once with Given false.
constexpr NameArg NO_NAME = {nullptr, 0};

}  // namespace

extern "C" {

// Each pointer is braced with its own length. All lengths have one type and NameArg takes a void
// pointer, so a wrong pairing would still compile and read one name with another's length.
SQLRETURN SQL_API SQLTables(SQLHSTMT stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength, SQLCHAR* owner,
                            SQLSMALLINT ownerLength, SQLCHAR* name, SQLSMALLINT nameLength, SQLCHAR* types,
                            SQLSMALLINT typesLength) {
    return tables(stmt, false, {qualifier, qualifierLength}, {owner, ownerLength}, {name, nameLength},
                  {types, typesLength});
}

// Differs from the ANSI form only in the true. The flag must agree with the SQLWCHAR pointers:
// with false the UTF-16 text would be read as narrow text.
SQLRETURN SQL_API SQLTablesW(SQLHSTMT stmt, SQLWCHAR* qualifier, SQLSMALLINT qualifierLength, SQLWCHAR* owner,
                             SQLSMALLINT ownerLength, SQLWCHAR* name, SQLSMALLINT nameLength, SQLWCHAR* types,
                             SQLSMALLINT typesLength) {
    return tables(stmt, true, {qualifier, qualifierLength}, {owner, ownerLength}, {name, nameLength},
                  {types, typesLength});
}

// The column argument travels last because columns reads it after the table's names.
SQLRETURN SQL_API SQLColumns(SQLHSTMT stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength, SQLCHAR* owner,
                             SQLSMALLINT ownerLength, SQLCHAR* name, SQLSMALLINT nameLength, SQLCHAR* column,
                             SQLSMALLINT columnLength) {
    return columns(stmt, false, {qualifier, qualifierLength}, {owner, ownerLength}, {name, nameLength},
                   {column, columnLength});
}

// Lengths are in characters here, so a column "ID" comes with 2, not with its 4 bytes.
SQLRETURN SQL_API SQLColumnsW(SQLHSTMT stmt, SQLWCHAR* qualifier, SQLSMALLINT qualifierLength, SQLWCHAR* owner,
                              SQLSMALLINT ownerLength, SQLWCHAR* name, SQLSMALLINT nameLength, SQLWCHAR* column,
                              SQLSMALLINT columnLength) {
    return columns(stmt, true, {qualifier, qualifierLength}, {owner, ownerLength}, {name, nameLength},
                   {column, columnLength});
}

// unique and accuracy must keep their order. They share a type, and SQL_INDEX_UNIQUE and
// SQL_INDEX_ALL have the same values, 0 and 1, as SQL_QUICK and SQL_ENSURE, so a swap would even
// pass the accuracy check.
SQLRETURN SQL_API SQLStatistics(SQLHSTMT stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength, SQLCHAR* owner,
                                SQLSMALLINT ownerLength, SQLCHAR* name, SQLSMALLINT nameLength,
                                SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
    return statistics(stmt, false, {qualifier, qualifierLength}, {owner, ownerLength}, {name, nameLength}, unique,
                      accuracy);
}

// The two numeric options mean the same in both forms; wide affects only how the names are read.
SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT stmt, SQLWCHAR* qualifier, SQLSMALLINT qualifierLength, SQLWCHAR* owner,
                                 SQLSMALLINT ownerLength, SQLWCHAR* name, SQLSMALLINT nameLength,
                                 SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
    return statistics(stmt, true, {qualifier, qualifierLength}, {owner, ownerLength}, {name, nameLength}, unique,
                      accuracy);
}

// Calls catalog directly, since the table's names are the whole request.
SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength, SQLCHAR* owner,
                                 SQLSMALLINT ownerLength, SQLCHAR* name, SQLSMALLINT nameLength) {
    return catalog(stmt, CATALOG_PRIMARY_KEYS, false, {qualifier, qualifierLength}, {owner, ownerLength},
                   {name, nameLength}, nothingMore);
}

// The names are converted to UTF-8 before the request runs, so apiCatalog needs no separate wide
// path.
SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT stmt, SQLWCHAR* qualifier, SQLSMALLINT qualifierLength,
                                  SQLWCHAR* owner, SQLSMALLINT ownerLength, SQLWCHAR* name,
                                  SQLSMALLINT nameLength) {
    return catalog(stmt, CATALOG_PRIMARY_KEYS, true, {qualifier, qualifierLength}, {owner, ownerLength},
                   {name, nameLength}, nothingMore);
}

// An application asking about one foreign-key table passes null for pkName: Name.Given is then
// false and FKName.Given true. The primary-key triple must stay first, as the two sides differ
// only by position.
SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT stmt, SQLCHAR* pkQualifier, SQLSMALLINT pkQualifierLength,
                                 SQLCHAR* pkOwner, SQLSMALLINT pkOwnerLength, SQLCHAR* pkName,
                                 SQLSMALLINT pkNameLength, SQLCHAR* fkQualifier, SQLSMALLINT fkQualifierLength,
                                 SQLCHAR* fkOwner, SQLSMALLINT fkOwnerLength, SQLCHAR* fkName,
                                 SQLSMALLINT fkNameLength) {
    return foreignKeys(stmt, false, {pkQualifier, pkQualifierLength}, {pkOwner, pkOwnerLength},
                       {pkName, pkNameLength}, {fkQualifier, fkQualifierLength}, {fkOwner, fkOwnerLength},
                       {fkName, fkNameLength});
}

// Up to six UTF-16 names are converted, primary-key side first; the first bad one ends the call.
SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT stmt, SQLWCHAR* pkQualifier, SQLSMALLINT pkQualifierLength,
                                  SQLWCHAR* pkOwner, SQLSMALLINT pkOwnerLength, SQLWCHAR* pkName,
                                  SQLSMALLINT pkNameLength, SQLWCHAR* fkQualifier, SQLSMALLINT fkQualifierLength,
                                  SQLWCHAR* fkOwner, SQLSMALLINT fkOwnerLength, SQLWCHAR* fkName,
                                  SQLSMALLINT fkNameLength) {
    return foreignKeys(stmt, true, {pkQualifier, pkQualifierLength}, {pkOwner, pkOwnerLength},
                       {pkName, pkNameLength}, {fkQualifier, fkQualifierLength}, {fkOwner, fkOwnerLength},
                       {fkName, fkNameLength});
}

// colType stands ahead of the names, scope and nullable after them. All three are SQLUSMALLINT, so
// only their position keeps them apart on the way to specialColumns.
SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT colType, SQLCHAR* qualifier,
                                    SQLSMALLINT qualifierLength, SQLCHAR* owner, SQLSMALLINT ownerLength,
                                    SQLCHAR* name, SQLSMALLINT nameLength, SQLUSMALLINT scope,
                                    SQLUSMALLINT nullable) {
    return specialColumns(stmt, false, colType, {qualifier, qualifierLength}, {owner, ownerLength},
                          {name, nameLength}, scope, nullable);
}

// The numbers are passed on exactly as in the ANSI form.
SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT stmt, SQLUSMALLINT colType, SQLWCHAR* qualifier,
                                     SQLSMALLINT qualifierLength, SQLWCHAR* owner, SQLSMALLINT ownerLength,
                                     SQLWCHAR* name, SQLSMALLINT nameLength, SQLUSMALLINT scope,
                                     SQLUSMALLINT nullable) {
    return specialColumns(stmt, true, colType, {qualifier, qualifierLength}, {owner, ownerLength},
                          {name, nameLength}, scope, nullable);
}

// There is no column argument, so NO_NAME leaves ColName marked as not given.
SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                                     SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* name,
                                     SQLSMALLINT nameLength) {
    return emptyCatalog(stmt, CATALOG_TABLE_PRIVILEGES, false, {qualifier, qualifierLength}, {owner, ownerLength},
                        {name, nameLength}, NO_NAME);
}

// Even with nothing to list, an overlong UTF-16 name fails the call.
SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT stmt, SQLWCHAR* qualifier, SQLSMALLINT qualifierLength,
                                      SQLWCHAR* owner, SQLSMALLINT ownerLength, SQLWCHAR* name,
                                      SQLSMALLINT nameLength) {
    return emptyCatalog(stmt, CATALOG_TABLE_PRIVILEGES, true, {qualifier, qualifierLength}, {owner, ownerLength},
                        {name, nameLength}, NO_NAME);
}

// The column name is length-checked too, because emptyCatalog reads it as its fourth name.
SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                                      SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* name,
                                      SQLSMALLINT nameLength, SQLCHAR* column, SQLSMALLINT columnLength) {
    return emptyCatalog(stmt, CATALOG_COLUMN_PRIVILEGES, false, {qualifier, qualifierLength}, {owner, ownerLength},
                        {name, nameLength}, {column, columnLength});
}

// The function code is the same as in the ANSI form, so apiCatalog cannot tell the two apart.
SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT stmt, SQLWCHAR* qualifier, SQLSMALLINT qualifierLength,
                                       SQLWCHAR* owner, SQLSMALLINT ownerLength, SQLWCHAR* name,
                                       SQLSMALLINT nameLength, SQLWCHAR* column, SQLSMALLINT columnLength) {
    return emptyCatalog(stmt, CATALOG_COLUMN_PRIVILEGES, true, {qualifier, qualifierLength}, {owner, ownerLength},
                        {name, nameLength}, {column, columnLength});
}

// The procedure's name travels in request.Name, the field that holds the table's name for the
// table functions.
SQLRETURN SQL_API SQLProcedures(SQLHSTMT stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength, SQLCHAR* owner,
                                SQLSMALLINT ownerLength, SQLCHAR* name, SQLSMALLINT nameLength) {
    return emptyCatalog(stmt, CATALOG_PROCEDURES, false, {qualifier, qualifierLength}, {owner, ownerLength},
                        {name, nameLength}, NO_NAME);
}

// A null procedure name is accepted and leaves Name.Given false.
SQLRETURN SQL_API SQLProceduresW(SQLHSTMT stmt, SQLWCHAR* qualifier, SQLSMALLINT qualifierLength, SQLWCHAR* owner,
                                 SQLSMALLINT ownerLength, SQLWCHAR* name, SQLSMALLINT nameLength) {
    return emptyCatalog(stmt, CATALOG_PROCEDURES, true, {qualifier, qualifierLength}, {owner, ownerLength},
                        {name, nameLength}, NO_NAME);
}

// Here ColName carries the name of a procedure's column rather than a table's.
SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT stmt, SQLCHAR* qualifier, SQLSMALLINT qualifierLength,
                                      SQLCHAR* owner, SQLSMALLINT ownerLength, SQLCHAR* name,
                                      SQLSMALLINT nameLength, SQLCHAR* column, SQLSMALLINT columnLength) {
    return emptyCatalog(stmt, CATALOG_PROCEDURE_COLUMNS, false, {qualifier, qualifierLength}, {owner, ownerLength},
                        {name, nameLength}, {column, columnLength});
}

// As in the other W forms, wide must stay true for all four names together, because one flag
// covers the whole request.
SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT stmt, SQLWCHAR* qualifier, SQLSMALLINT qualifierLength,
                                       SQLWCHAR* owner, SQLSMALLINT ownerLength, SQLWCHAR* name,
                                       SQLSMALLINT nameLength, SQLWCHAR* column, SQLSMALLINT columnLength) {
    return emptyCatalog(stmt, CATALOG_PROCEDURE_COLUMNS, true, {qualifier, qualifierLength}, {owner, ownerLength},
                        {name, nameLength}, {column, columnLength});
}

}  // extern "C"
