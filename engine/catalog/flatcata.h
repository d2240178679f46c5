// FlatCatalogDesc: the common machinery of the catalog functions. A
// descriptor takes the application's request (setParameters), builds every
// row of its result in memory (getResultSet) into a result of the
// function's shape, which the statement then serves like any cursor.
//
// It owns the names of the request, the cursor of the table it is
// examining (one at a time: the previous one is closed before the next is
// opened, and the last at destruction), and the walk over the names a
// connection can enumerate: qualifiers, the owners within one, and the
// tables, views, system tables, aliases and synonyms within an owner.
//
// Guarantees: a failing step fails the whole call with its one diagnostic,
// so a partial result is never passed off as complete; a name pattern
// where the connection cannot enumerate fails with HYC00; rows appear in
// the order the connection enumerates.
#pragma once

#include "basecatalog.h"
#include "flat.h"
#include "utstring.h"

#include <string>
#include <vector>

class FlatConnection;
class FlatCursor;
class FlatStatement;

// A qualifier or owner: a name, or none (a database without them).
struct FlatCatalogName {
    bool Null = true;
    std::string Text;

    static FlatCatalogName none() { return FlatCatalogName(); }
    static FlatCatalogName of(const std::string& text) { return FlatCatalogName{false, text}; }
    const char* get() const { return Null ? nullptr : Text.c_str(); }
};

// The kinds of named object SQLTables lists, in the order it lists them.
enum FlatCatalogKind : U8 {
    CATALOG_KIND_TABLE,
    CATALOG_KIND_VIEW,
    CATALOG_KIND_SYSTEM_TABLE,
    CATALOG_KIND_ALIAS,
    CATALOG_KIND_SYNONYM,
};

class FlatCatalogDesc : public UtObject {
public:
    explicit FlatCatalogDesc(FlatStatement* statement);
    ~FlatCatalogDesc() override;

    // setParameters, then getResultSet into result.
    UtStatus executeCatalog(const BaseCatalogRequest& request, BaseMemResult* result);

protected:
    // Takes the names of the request; the default takes the table's three.
    virtual UtStatus setParameters(const BaseCatalogRequest& request);
    virtual UtStatus getResultSet(BaseMemResult* result) = 0;
    // Opens Cursor on the table, closing the one before.
    virtual UtStatus openTable(const FlatCatalogName& qualifier, const FlatCatalogName& owner,
                               const std::string& table);
    void closeTable();

    FlatConnection* connection() const;
    bool isOdbc2() const;

    // The qualifiers to walk: the one given; else, for a pattern, those the
    // connection enumerates; else (or when it enumerates none) the current
    // database, or none on a connection without qualifiers.
    UtStatus listQualifiers(std::vector<FlatCatalogName>* out);
    // The owners of qualifier that match the owner argument.
    UtStatus listOwners(const FlatCatalogName& qualifier, std::vector<FlatCatalogName>* out);
    // The names of kind in qualifier and owner that match the table
    // argument (every one when it is no pattern or absent).
    UtStatus listNames(FlatCatalogKind kind, const FlatCatalogName& qualifier, const FlatCatalogName& owner,
                       std::vector<std::string>* out);
    // Statistics, primary keys and special columns: opens Cursor on the
    // table named exactly TableName in the given qualifier and owner;
    // *found is false, and nothing is open, when there is none.
    UtStatus openNamedTable(bool* found);
    // The qualifier of the result rows: the one given, else the current
    // database when the connection has qualifiers, else none.
    FlatCatalogName resultQualifier() const;
    FlatCatalogName givenOwner() const;
    // name against a LIKE pattern ("%", "_", escape "\"); an absent pattern
    // matches every name.
    static bool matches(const BaseCatalogName& pattern, const std::string& name, bool ignoreCase);
    // Whether the connection enumerates names of kind.
    bool canEnumerate(FlatCatalogKind kind) const;
    // Two names equal, ignoring case when the connection's table names do.
    bool sameTableName(const std::string& a, const std::string& b) const;

    FlatStatement* Statement;
    BaseCatalogName Qualifier;
    BaseCatalogName OwnerName;
    BaseCatalogName TableName;
    FlatCursor* Cursor = nullptr;
    bool WildQualifier = false;
    bool WildOwner = false;
    bool WildTable = false;

private:
    // The qualifier as the connection takes it: empty for the current
    // database, which is the directory the connection opens tables in.
    std::string connectionQualifier(const FlatCatalogName& qualifier) const;
    UtStatus enumerate(FlatCatalogKind kind, const FlatCatalogName& qualifier, const FlatCatalogName& owner,
                       bool firstCall, UtString* name, bool* found);
};

// The table's shared descriptor's semaphore held for a scope, so that the
// catalog reads indexes no other statement changes meanwhile.
class FlatCatalogTableLock {
public:
    explicit FlatCatalogTableLock(FlatCursor* cursor);
    ~FlatCatalogTableLock();
    FlatCatalogTableLock(const FlatCatalogTableLock&) = delete;
    FlatCatalogTableLock& operator=(const FlatCatalogTableLock&) = delete;
    UtStatus getStatus() const { return Status; }

private:
    FlatSharedDesc* Table;
    UtStatus Status;
};
