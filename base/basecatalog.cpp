/*
 * Supplies the column layouts of the catalog result sets and turns the arguments of SQLTables into
 * a request. baseCatalogColumns picks a static layout by function and copies it into column
 * descriptions, with the ODBC 2 name where it is asked for and differs. baseSetTablesRequest reads
 * the name arguments already stored in the request to tell a table listing from an enumeration,
 * then sets the type flags from the comma-separated list. The layouts do not change once built, so
 * calls share no other state.
 */
#include "basecatalog.h"


#include <cctype>

namespace {

// Name columns are declared as wide as the longest name a request may hold, 128 bytes.
constexpr SQLULEN NAME = BASE_CATALOG_NAME_MAX;
constexpr SQLULEN LONG_TEXT = 254;

// A column of a catalog result; odbc2Name when ODBC 2 calls it otherwise.
struct Shape {
    const char* Name;
    // Null when both ODBC versions use the same name; baseCatalogColumns then falls back to Name.
    const char* Odbc2Name;
    SQLSMALLINT SqlType;
    // The length of a text column; the integer columns carry 0, since their type fixes their
    // width.
    SQLULEN Size;
    SQLSMALLINT Nullable;
};

constexpr SQLSMALLINT NULLS = SQL_NULLABLE;
constexpr SQLSMALLINT NO_NULLS = SQL_NO_NULLS;

// The row order of a layout is the column order of the result, and ODBC applications may bind
// these columns by number, so a row moved or inserted shifts what they read. The layouts are
// function statics: the first call builds all ten, whichever function it asks for, and the
// returned reference stays valid until the program ends.
const std::vector<Shape>& shapeOf(BaseCatalogFunction function) {
    // TABLE_NAME may be NULL here, unlike in the other layouts that have it, because an
    // enumeration of catalogs, schemas or table types leaves the columns it does not list NULL.
    static const std::vector<Shape> tables = {
        {"TABLE_CAT", "TABLE_QUALIFIER", SQL_VARCHAR, NAME, NULLS},
        {"TABLE_SCHEM", "TABLE_OWNER", SQL_VARCHAR, NAME, NULLS},
        {"TABLE_NAME", nullptr, SQL_VARCHAR, NAME, NULLS},
        {"TABLE_TYPE", nullptr, SQL_VARCHAR, NAME, NULLS},
        {"REMARKS", nullptr, SQL_VARCHAR, LONG_TEXT, NULLS},
    };
    static const std::vector<Shape> columns = {
        {"TABLE_CAT", "TABLE_QUALIFIER", SQL_VARCHAR, NAME, NULLS},
        {"TABLE_SCHEM", "TABLE_OWNER", SQL_VARCHAR, NAME, NULLS},
        {"TABLE_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"COLUMN_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"DATA_TYPE", nullptr, SQL_SMALLINT, 0, NO_NULLS},
        {"TYPE_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"COLUMN_SIZE", "PRECISION", SQL_INTEGER, 0, NULLS},
        {"BUFFER_LENGTH", "LENGTH", SQL_INTEGER, 0, NULLS},
        {"DECIMAL_DIGITS", "SCALE", SQL_SMALLINT, 0, NULLS},
        {"NUM_PREC_RADIX", "RADIX", SQL_SMALLINT, 0, NULLS},
        {"NULLABLE", nullptr, SQL_SMALLINT, 0, NO_NULLS},
        {"REMARKS", nullptr, SQL_VARCHAR, LONG_TEXT, NULLS},
        {"COLUMN_DEF", nullptr, SQL_VARCHAR, LONG_TEXT, NULLS},
        {"SQL_DATA_TYPE", nullptr, SQL_SMALLINT, 0, NULLS},
        {"SQL_DATETIME_SUB", nullptr, SQL_SMALLINT, 0, NULLS},
        {"CHAR_OCTET_LENGTH", nullptr, SQL_INTEGER, 0, NULLS},
        {"ORDINAL_POSITION", nullptr, SQL_INTEGER, 0, NO_NULLS},
        {"IS_NULLABLE", nullptr, SQL_VARCHAR, NAME, NULLS},
    };
    // One result mixes rows about the table itself with rows about its indexes. The index columns
    // are NULL in a table row, so they must be nullable, while TYPE tells the two kinds apart and
    // must not be.
    static const std::vector<Shape> statistics = {
        {"TABLE_CAT", "TABLE_QUALIFIER", SQL_VARCHAR, NAME, NULLS},
        {"TABLE_SCHEM", "TABLE_OWNER", SQL_VARCHAR, NAME, NULLS},
        {"TABLE_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"NON_UNIQUE", nullptr, SQL_SMALLINT, 0, NULLS},
        {"INDEX_QUALIFIER", nullptr, SQL_VARCHAR, NAME, NULLS},
        {"INDEX_NAME", nullptr, SQL_VARCHAR, NAME, NULLS},
        {"TYPE", nullptr, SQL_SMALLINT, 0, NO_NULLS},
        {"ORDINAL_POSITION", "SEQ_IN_INDEX", SQL_SMALLINT, 0, NULLS},
        {"COLUMN_NAME", nullptr, SQL_VARCHAR, NAME, NULLS},
        {"ASC_OR_DESC", "COLLATION", SQL_VARCHAR, 1, NULLS},
        {"CARDINALITY", nullptr, SQL_INTEGER, 0, NULLS},
        {"PAGES", nullptr, SQL_INTEGER, 0, NULLS},
        {"FILTER_CONDITION", nullptr, SQL_VARCHAR, NAME, NULLS},
    };
    // A key of two columns takes two rows, with KEY_SEQ 1 and 2.
    static const std::vector<Shape> primaryKeys = {
        {"TABLE_CAT", "TABLE_QUALIFIER", SQL_VARCHAR, NAME, NULLS},
        {"TABLE_SCHEM", "TABLE_OWNER", SQL_VARCHAR, NAME, NULLS},
        {"TABLE_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"COLUMN_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"KEY_SEQ", nullptr, SQL_SMALLINT, 0, NO_NULLS},
        {"PK_NAME", nullptr, SQL_VARCHAR, NAME, NULLS},
    };
    // The primary-key table comes first and the foreign-key table second, four name columns each,
    // so KEY_SEQ is column 9.
    static const std::vector<Shape> foreignKeys = {
        {"PKTABLE_CAT", "PKTABLE_QUALIFIER", SQL_VARCHAR, NAME, NULLS},
        {"PKTABLE_SCHEM", "PKTABLE_OWNER", SQL_VARCHAR, NAME, NULLS},
        {"PKTABLE_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"PKCOLUMN_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"FKTABLE_CAT", "FKTABLE_QUALIFIER", SQL_VARCHAR, NAME, NULLS},
        {"FKTABLE_SCHEM", "FKTABLE_OWNER", SQL_VARCHAR, NAME, NULLS},
        {"FKTABLE_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"FKCOLUMN_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"KEY_SEQ", nullptr, SQL_SMALLINT, 0, NO_NULLS},
        {"UPDATE_RULE", nullptr, SQL_SMALLINT, 0, NULLS},
        {"DELETE_RULE", nullptr, SQL_SMALLINT, 0, NULLS},
        {"FK_NAME", nullptr, SQL_VARCHAR, NAME, NULLS},
        {"PK_NAME", nullptr, SQL_VARCHAR, NAME, NULLS},
        {"DEFERRABILITY", nullptr, SQL_SMALLINT, 0, NULLS},
    };
    // No table names here: the call is about one table. SCOPE is nullable because it has no
    // meaning for SQL_ROWVER columns.
    static const std::vector<Shape> specialColumns = {
        {"SCOPE", nullptr, SQL_SMALLINT, 0, NULLS},
        {"COLUMN_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"DATA_TYPE", nullptr, SQL_SMALLINT, 0, NO_NULLS},
        {"TYPE_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"COLUMN_SIZE", "PRECISION", SQL_INTEGER, 0, NULLS},
        {"BUFFER_LENGTH", "LENGTH", SQL_INTEGER, 0, NULLS},
        {"DECIMAL_DIGITS", "SCALE", SQL_SMALLINT, 0, NULLS},
        {"PSEUDO_COLUMN", nullptr, SQL_SMALLINT, 0, NULLS},
    };
    static const std::vector<Shape> tablePrivileges = {
        {"TABLE_CAT", "TABLE_QUALIFIER", SQL_VARCHAR, NAME, NULLS},
        {"TABLE_SCHEM", "TABLE_OWNER", SQL_VARCHAR, NAME, NULLS},
        {"TABLE_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"GRANTOR", nullptr, SQL_VARCHAR, NAME, NULLS},
        {"GRANTEE", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"PRIVILEGE", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"IS_GRANTABLE", nullptr, SQL_VARCHAR, NAME, NULLS},
    };
    // The table layout with COLUMN_NAME put in as column 4, so GRANTOR and what follows move on by
    // one.
    static const std::vector<Shape> columnPrivileges = {
        {"TABLE_CAT", "TABLE_QUALIFIER", SQL_VARCHAR, NAME, NULLS},
        {"TABLE_SCHEM", "TABLE_OWNER", SQL_VARCHAR, NAME, NULLS},
        {"TABLE_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"COLUMN_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"GRANTOR", nullptr, SQL_VARCHAR, NAME, NULLS},
        {"GRANTEE", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"PRIVILEGE", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"IS_GRANTABLE", nullptr, SQL_VARCHAR, NAME, NULLS},
    };
    static const std::vector<Shape> procedures = {
        {"PROCEDURE_CAT", "PROCEDURE_QUALIFIER", SQL_VARCHAR, NAME, NULLS},
        {"PROCEDURE_SCHEM", "PROCEDURE_OWNER", SQL_VARCHAR, NAME, NULLS},
        {"PROCEDURE_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"NUM_INPUT_PARAMS", nullptr, SQL_INTEGER, 0, NULLS},
        {"NUM_OUTPUT_PARAMS", nullptr, SQL_INTEGER, 0, NULLS},
        {"NUM_RESULT_SETS", nullptr, SQL_INTEGER, 0, NULLS},
        {"REMARKS", nullptr, SQL_VARCHAR, LONG_TEXT, NULLS},
        {"PROCEDURE_TYPE", nullptr, SQL_SMALLINT, 0, NULLS},
    };
    // Follows the layout of SQLColumns, but COLUMN_TYPE comes in as column 5, so DATA_TYPE is
    // column 6 here and column 5 there.
    static const std::vector<Shape> procedureColumns = {
        {"PROCEDURE_CAT", "PROCEDURE_QUALIFIER", SQL_VARCHAR, NAME, NULLS},
        {"PROCEDURE_SCHEM", "PROCEDURE_OWNER", SQL_VARCHAR, NAME, NULLS},
        {"PROCEDURE_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"COLUMN_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"COLUMN_TYPE", nullptr, SQL_SMALLINT, 0, NO_NULLS},
        {"DATA_TYPE", nullptr, SQL_SMALLINT, 0, NO_NULLS},
        {"TYPE_NAME", nullptr, SQL_VARCHAR, NAME, NO_NULLS},
        {"COLUMN_SIZE", "PRECISION", SQL_INTEGER, 0, NULLS},
        {"BUFFER_LENGTH", "LENGTH", SQL_INTEGER, 0, NULLS},
        {"DECIMAL_DIGITS", "SCALE", SQL_SMALLINT, 0, NULLS},
        {"NUM_PREC_RADIX", "RADIX", SQL_SMALLINT, 0, NULLS},
        {"NULLABLE", nullptr, SQL_SMALLINT, 0, NO_NULLS},
        {"REMARKS", nullptr, SQL_VARCHAR, LONG_TEXT, NULLS},
        {"COLUMN_DEF", nullptr, SQL_VARCHAR, LONG_TEXT, NULLS},
        {"SQL_DATA_TYPE", nullptr, SQL_SMALLINT, 0, NO_NULLS},
        {"SQL_DATETIME_SUB", nullptr, SQL_SMALLINT, 0, NULLS},
        {"CHAR_OCTET_LENGTH", nullptr, SQL_INTEGER, 0, NULLS},
        {"ORDINAL_POSITION", nullptr, SQL_INTEGER, 0, NO_NULLS},
        {"IS_NULLABLE", nullptr, SQL_VARCHAR, NAME, NULLS},
    };
    switch (function) {
    case CATALOG_TABLES: return tables;
    case CATALOG_COLUMNS: return columns;
    case CATALOG_STATISTICS: return statistics;
    case CATALOG_PRIMARY_KEYS: return primaryKeys;
    case CATALOG_FOREIGN_KEYS: return foreignKeys;
    case CATALOG_SPECIAL_COLUMNS: return specialColumns;
    case CATALOG_TABLE_PRIVILEGES: return tablePrivileges;
    case CATALOG_COLUMN_PRIVILEGES: return columnPrivileges;
    case CATALOG_PROCEDURES: return procedures;
    case CATALOG_PROCEDURE_COLUMNS: return procedureColumns;
    }
    // Reached only by a value outside the enumeration. With no default label above, compilers can
    // warn when a new enumerator has no case.
    return tables;
}

// Strips blanks and single quotes from both ends, in any mix, and folds to upper case, so " 'view'
// " gives "VIEW". Blanks inside stay, which "SYSTEM TABLE" relies on. A text of nothing but blanks
// and quotes gives an empty string.
std::string trimmedType(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    // The casts matter: a negative char, as in non-ASCII UTF-8, is undefined behaviour for isspace
    // and toupper.
    while (first < last && (std::isspace(static_cast<unsigned char>(text[first])) || text[first] == '\''))
        ++first;
    while (last > first && (std::isspace(static_cast<unsigned char>(text[last - 1])) || text[last - 1] == '\''))
        --last;
    std::string type = text.substr(first, last - first);
    for (char& c : type)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return type;
}

// An absent argument does not count as empty, so a null pointer never helps to select an
// enumeration.
bool isEmptyGiven(const BaseCatalogName& name) { return name.Given && name.Text.empty(); }

// ODBC names three enumerations by "%" in one argument and empty strings
// in the others.
BaseTablesResultType tablesResultType(const BaseCatalogRequest& request, const BaseCatalogName& types) {
    const bool noCatalog = isEmptyGiven(request.Qualifier);
    const bool noSchema = isEmptyGiven(request.Owner);
    const bool noTable = isEmptyGiven(request.Name);
    // At most one of the three tests can hold, since each wants "%" where the others want an empty
    // string; their order is free. With "%" as catalog and a null schema, none holds and the
    // result is an ordinary listing.
    if (request.Qualifier.Given && request.Qualifier.Text == "%" && noSchema && noTable)
        return TABLES_DATABASES;
    if (request.Owner.Given && request.Owner.Text == "%" && noCatalog && noTable)
        return TABLES_OWNERS;
    if (types.Given && types.Text == "%" && noCatalog && noSchema && noTable)
        return TABLES_TABLETYPES;
    return TABLES_NORMAL;
}

// Flags are only ever switched on, so the request should arrive with them false, as a new one
// does. A list naming no known type leaves them as they were.
void readTableTypes(const BaseCatalogName& types, BaseCatalogRequest* request) {
    if (!types.hasText()) {
        request->Tables = request->Views = request->SystemTables = true;
        request->Aliases = request->Synonyms = true;
        return;
    }
    size_t start = 0;
    // "TABLE,VIEW" has 10 characters: the first pass cuts 0 to 5, the second 6 to 10, and start 11
    // ends the loop. Equality is let in so that a trailing comma yields one last empty item, which
    // matches no type; substr accepts a start equal to the size.
    while (start <= types.Text.size()) {
        size_t comma = types.Text.find(',', start);
        // Without this, the last item would set start to npos + 1, which wraps to 0, and the loop
        // would begin again.
        if (comma == std::string::npos)
            comma = types.Text.size();
        const std::string type = trimmedType(types.Text.substr(start, comma - start));
        request->Tables |= type == "TABLE";
        request->Views |= type == "VIEW";
        request->SystemTables |= type == "SYSTEM TABLE";
        request->Aliases |= type == "ALIAS";
        request->Synonyms |= type == "SYNONYM";
        start = comma + 1;
    }
}

}  // namespace

// Only the names depend on odbc2; types, sizes and nullability are the same for both versions. The
// caller gets its own copy.
std::vector<BaseMemColumn> baseCatalogColumns(BaseCatalogFunction function, bool odbc2) {
    std::vector<BaseMemColumn> columns;
    for (const Shape& shape : shapeOf(function))
        columns.push_back({odbc2 && shape.Odbc2Name ? shape.Odbc2Name : shape.Name, shape.SqlType,
                           shape.Size, shape.Nullable});
    return columns;
}

// The catalog, schema and table names must already be in the request, because the result type is
// worked out from them. The flags are filled in for enumerations too.
void baseSetTablesRequest(const BaseCatalogName& types, BaseCatalogRequest* request) {
    request->ResultType = tablesResultType(*request, types);
    readTableTypes(types, request);
}

// A null pointer and an empty string both become NULL, so callers need not test first.
BaseMemValue baseCatalogText(const char* text) {
    return text && *text ? BaseMemValue::text(text) : BaseMemValue::null();
}
