// BaseCatalogRequest: what an application asked of one catalog function
// (SQLTables, SQLColumns, SQLStatistics, SQLPrimaryKeys, SQLForeignKeys,
// SQLSpecialColumns, and the privilege and procedure functions), read and
// checked at the ODBC boundary; and the result-set shape of each function
// (column names, ODBC 2 names where the environment asks for them, types).
//
// Guarantees: every name of a request is at most BASE_CATALOG_NAME_MAX
// bytes of UTF-8; an absent argument (a null pointer) is told apart from an
// empty one; the engine fills rows into a result of exactly the shape
// baseCatalogColumns gives for the function.
#pragma once

#include "basememresult.h"

#include <string>
#include <vector>

inline constexpr size_t BASE_CATALOG_NAME_MAX = 128;

enum BaseCatalogFunction : U8 {
    CATALOG_TABLES,
    CATALOG_COLUMNS,
    CATALOG_STATISTICS,
    CATALOG_PRIMARY_KEYS,
    CATALOG_FOREIGN_KEYS,
    CATALOG_SPECIAL_COLUMNS,
    CATALOG_TABLE_PRIVILEGES,
    CATALOG_COLUMN_PRIVILEGES,
    CATALOG_PROCEDURES,
    CATALOG_PROCEDURE_COLUMNS,
};

// What SQLTables lists: tables, or one of the three enumerations ODBC
// asks for by "%" in one argument and empty strings in the others.
enum BaseTablesResultType : U8 {
    TABLES_NORMAL = 0,
    TABLES_OWNERS = 1,
    TABLES_DATABASES = 2,
    TABLES_TABLETYPES = 3,
};

// One name argument: absent, or the text given (possibly empty).
struct BaseCatalogName {
    bool Given = false;
    std::string Text;

    // The text, or null when absent.
    const char* get() const { return Given ? Text.c_str() : nullptr; }
    // Given and not empty.
    bool hasText() const { return Given && !Text.empty(); }
};

struct BaseCatalogRequest {
    BaseCatalogFunction Function = CATALOG_TABLES;
    // The table (for SQLForeignKeys the primary-key table), and SQLColumns'
    // column pattern.
    BaseCatalogName Qualifier, Owner, Name, ColName;
    // SQLForeignKeys' foreign-key table.
    BaseCatalogName FKQualifier, FKOwner, FKName;
    // SQLTables.
    BaseTablesResultType ResultType = TABLES_NORMAL;
    bool Tables = false, Views = false, SystemTables = false, Aliases = false, Synonyms = false;
    // SQLStatistics: SQL_INDEX_UNIQUE (0) or SQL_INDEX_ALL (1).
    U16 Unique = 1;
    // SQLSpecialColumns: SQL_BEST_ROWID (1) or SQL_ROWVER (2), the scope
    // (0 to 2) and whether nullable columns may be returned.
    U16 ColType = 1, Scope = 0, Nullable = 1;
};

// The result columns of function, with the ODBC 2 names when odbc2.
std::vector<BaseMemColumn> baseCatalogColumns(BaseCatalogFunction function, bool odbc2);

// SQLTables: the result type from the name arguments already in request,
// and the type flags from the table-type list ("TABLE,VIEW",
// "'TABLE','VIEW'"; absent or empty for every type). Type names the driver
// has no type of are ignored, as ODBC asks.
void baseSetTablesRequest(const BaseCatalogName& types, BaseCatalogRequest* request);

// The value of a text column: NULL for an empty text, as the catalog
// results give every empty string.
BaseMemValue baseCatalogText(const char* text);
