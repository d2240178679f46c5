/*
 * Turns the names of a catalog request into the qualifiers, owners and objects a derived catalog
 * function works through to fill its result. executeCatalog stores the names before getResultSet
 * runs, and the steps after it read them from the members. listQualifiers, listOwners and
 * listNames go from the outer level to the inner one, each replacing its output list and
 * enumerating under the connection's lock. openNamedTable instead looks for one exact name and
 * opens it. Cursor is shared by these steps and owned here, so opening another table ends the use
 * of the one before.
 */
#include "flatcata.h"

#include "baseenv.h"
#include "flatconn.h"
#include "flatcurs.h"
#include "flatshar.h"
#include "flatstmt.h"
#include "utstr.h"

namespace {

// The pointer lives only as long as text, which is why callers keep converted names in local
// strings during the call.
const U8* bytes(const std::string& text) { return reinterpret_cast<const U8*>(text.c_str()); }

std::string upper(const std::string& text) {
    std::string copy = text;
    strUpper(reinterpret_cast<U8*>(copy.data()), static_cast<U32>(copy.size()));
    return copy;
}

// "%" matches every name, and a name that is not there too: for a database
// without owners it asks for nothing.
bool restricts(const BaseCatalogName& pattern) { return pattern.hasText() && pattern.Text != "%"; }

// The connection keeps the position of its enumerations in itself, so a
// walk over its names is made whole inside its open-table lock: two
// statements of the connection on two threads never step one walk.
class EnumerationLock {
public:
    // Callers must check getStatus before walking, since entering the semaphore can fail; the
    // destructor then leaves it alone.
    explicit EnumerationLock(FlatConnection* connection)
        : Connection(connection), Status(connection->enterSharedListSemaphore()) {}
    ~EnumerationLock() {
        if (Status == UTSUCCESS)
            Connection->exitSharedListSemaphore();
    }
    EnumerationLock(const EnumerationLock&) = delete;
    EnumerationLock& operator=(const EnumerationLock&) = delete;
    UtStatus getStatus() const { return Status; }

private:
    FlatConnection* Connection;
    UtStatus Status;
};

}  // namespace

FlatCatalogDesc::FlatCatalogDesc(FlatStatement* statement) : Statement(statement) {}

FlatCatalogDesc::~FlatCatalogDesc() { closeTable(); }

FlatConnection* FlatCatalogDesc::connection() const { return Statement->getFlatConnection(); }

bool FlatCatalogDesc::isOdbc2() const { return connection()->getOwnerEnv()->getOdbc2Behavior(); }

UtStatus FlatCatalogDesc::executeCatalog(const BaseCatalogRequest& request, BaseMemResult* result) {
    if (setParameters(request) != UTSUCCESS)
        return UTFAILURE;
    return getResultSet(result);
}

// The Wild flags are not touched. While they are false, listOwners hands back the given owner as
// it is and listNames keeps every name.
UtStatus FlatCatalogDesc::setParameters(const BaseCatalogRequest& request) {
    Qualifier = request.Qualifier;
    OwnerName = request.Owner;
    TableName = request.Name;
    return UTSUCCESS;
}

UtStatus FlatCatalogDesc::openTable(const FlatCatalogName& qualifier, const FlatCatalogName& owner,
                                    const std::string& table) {
    closeTable();
    const std::string folder = connectionQualifier(qualifier);
    // An absent owner goes to the connection as an empty string, not as a null pointer.
    const std::string ownerText = owner.Null ? std::string() : owner.Text;
    return connection()->openCursor(&Cursor, bytes(folder), bytes(ownerText), bytes(table), nullptr, nullptr);
}

void FlatCatalogDesc::closeTable() {
    delete Cursor;
    // Reset so that a second closeTable, from openTable or the destructor, deletes nothing twice.
    Cursor = nullptr;
}

std::string FlatCatalogDesc::connectionQualifier(const FlatCatalogName& qualifier) const {
    // The comparison is exact: a database name in another letter case is passed on as a qualifier
    // of its own.
    if (qualifier.Null || qualifier.Text == connection()->getDatabaseName())
        return std::string();
    return qualifier.Text;
}

FlatCatalogName FlatCatalogDesc::resultQualifier() const {
    // A qualifier of "%" does not count as given, so the rows then carry the current database, or
    // none.
    if (restricts(Qualifier))
        return FlatCatalogName::of(Qualifier.Text);
    if (connection()->doesDatabaseSupportQualifier())
        return FlatCatalogName::of(connection()->getDatabaseName());
    return FlatCatalogName::none();
}

FlatCatalogName FlatCatalogDesc::givenOwner() const {
    // Unlike resultQualifier this tests only for text, so an owner of "%" is returned as a name.
    return OwnerName.hasText() ? FlatCatalogName::of(OwnerName.Text) : FlatCatalogName::none();
}

bool FlatCatalogDesc::matches(const BaseCatalogName& pattern, const std::string& name, bool ignoreCase) {
    if (!pattern.Given)
        return true;
    // Ignoring case is done by raising both sides: "Ord%" against "orders" is compared as "ORD%"
    // against "ORDERS".
    const std::string text = ignoreCase ? upper(name) : name;
    const std::string like = ignoreCase ? upper(pattern.Text) : pattern.Text;
    return strLike(bytes(text), static_cast<U32>(text.size()), bytes(like), static_cast<U32>(like.size()), true);
}

bool FlatCatalogDesc::sameTableName(const std::string& a, const std::string& b) const {
    // Plain equality, not LIKE, so an underscore in a table name stands only for itself.
    return connection()->areTableNamesCaseInsensitive() ? strEqualCi(bytes(a), bytes(b)) : a == b;
}

bool FlatCatalogDesc::canEnumerate(FlatCatalogKind kind) const {
    FlatConnection* con = connection();
    switch (kind) {
    case CATALOG_KIND_TABLE: return con->canIterateTables();
    case CATALOG_KIND_VIEW: return con->canIterateViews();
    case CATALOG_KIND_SYSTEM_TABLE: return con->canIterateSystemTables();
    case CATALOG_KIND_ALIAS: return con->canIterateAliases();
    case CATALOG_KIND_SYNONYM: return con->canIterateSynonyms();
    }
    return false;
}

UtStatus FlatCatalogDesc::listQualifiers(std::vector<FlatCatalogName>* out) {
    out->clear();
    // A qualifier that names something is taken as it is, even when WildQualifier is set; whether
    // it exists is not checked here.
    if (restricts(Qualifier)) {
        out->push_back(FlatCatalogName::of(Qualifier.Text));
        return UTSUCCESS;
    }
    if (WildQualifier && connection()->canIterateQualifier()) {
        EnumerationLock lock(connection());
        if (lock.getStatus() != UTSUCCESS)
            return UTFAILURE;
        UtString name;
        bool found = true;
        // The first call restarts the connection's walk and later ones continue it. The round that
        // finds nothing ends the loop and adds no name.
        for (bool first = true; found; first = false) {
            if (connection()->getQualifier(first, &name, &found) != UTSUCCESS)
                return UTFAILURE;
            if (found)
                out->push_back(FlatCatalogName::of(strChars(name.c_str())));
        }
    }
    // A directory database enumerates no qualifiers of its own: the one it
    // has is the directory, the current database.
    if (out->empty())
        out->push_back(resultQualifier());
    return UTSUCCESS;
}

UtStatus FlatCatalogDesc::listOwners(const FlatCatalogName& qualifier, std::vector<FlatCatalogName>* out) {
    out->clear();
    // Without a pattern the list has exactly one entry, the given owner or none, and the
    // connection is not asked.
    if (!WildOwner) {
        out->push_back(givenOwner());
        return UTSUCCESS;
    }
    if (!connection()->canIterateOwner()) {
        // A pattern such as "A%" can't be answered without enumerating owners, so it fails. An
        // absent owner or "%" gives one empty entry instead, so a caller looping over owners still
        // makes one pass.
        if (restricts(OwnerName)) {
            addOdbcError(BASE_STATE_NOT_IMPLEMENTED);
            return UTFAILURE;
        }
        out->push_back(FlatCatalogName::none());
        return UTSUCCESS;
    }
    const std::string folder = connectionQualifier(qualifier);
    EnumerationLock lock(connection());
    if (lock.getStatus() != UTSUCCESS)
        return UTFAILURE;
    UtString name;
    bool found = true;
    for (bool first = true; found; first = false) {
        if (connection()->getOwner(bytes(folder), first, &name, &found) != UTSUCCESS)
            return UTFAILURE;
        // Owners are matched with case respected. When none fits, the list stays empty and the
        // call still succeeds.
        if (found && matches(OwnerName, strChars(name.c_str()), false))
            out->push_back(FlatCatalogName::of(strChars(name.c_str())));
    }
    return UTSUCCESS;
}

// Makes one step of a walk. The caller holds the EnumerationLock over all steps and passes the
// same kind, qualifier and owner each time, as the position is kept in the connection.
UtStatus FlatCatalogDesc::enumerate(FlatCatalogKind kind, const FlatCatalogName& qualifier,
                                    const FlatCatalogName& owner, bool firstCall, UtString* name, bool* found) {
    FlatConnection* con = connection();
    const std::string folder = connectionQualifier(qualifier);
    const std::string ownerText = owner.Null ? std::string() : owner.Text;
    const U8* q = bytes(folder);
    const U8* o = bytes(ownerText);
    switch (kind) {
    case CATALOG_KIND_TABLE: return con->getTable(q, o, firstCall, name, found);
    case CATALOG_KIND_VIEW: return con->getView(q, o, firstCall, name, found);
    case CATALOG_KIND_SYSTEM_TABLE: return con->getSystemTable(q, o, firstCall, name, found);
    case CATALOG_KIND_ALIAS: return con->getAlias(q, o, firstCall, name, found);
    case CATALOG_KIND_SYNONYM: return con->getSynonym(q, o, firstCall, name, found);
    }
    *found = false;
    return UTSUCCESS;
}

UtStatus FlatCatalogDesc::listNames(FlatCatalogKind kind, const FlatCatalogName& qualifier,
                                    const FlatCatalogName& owner, std::vector<std::string>* out) {
    out->clear();
    if (!canEnumerate(kind)) {
        // Only tables asked for by a narrowing name fail here. Other kinds, or tables under "%",
        // just yield an empty list, so a listing of several kinds can go on.
        if (kind == CATALOG_KIND_TABLE && restricts(TableName)) {
            addOdbcError(BASE_STATE_NOT_IMPLEMENTED);
            return UTFAILURE;
        }
        return UTSUCCESS;
    }
    // Only table names follow the connection's case rule; views, system tables, aliases and
    // synonyms are matched exactly.
    const bool ignoreCase = kind == CATALOG_KIND_TABLE && connection()->areTableNamesCaseInsensitive();
    EnumerationLock lock(connection());
    if (lock.getStatus() != UTSUCCESS)
        return UTFAILURE;
    UtString name;
    bool found = true;
    for (bool first = true; found; first = false) {
        if (enumerate(kind, qualifier, owner, first, &name, &found) != UTSUCCESS)
            return UTFAILURE;
        if (!found)
            break;
        const std::string text = strChars(name.c_str());
        // With WildTable false the table argument is not applied at all, and openNamedTable does
        // its own comparison on the full list.
        if (!WildTable || matches(TableName, text, ignoreCase))
            out->push_back(text);
    }
    return UTSUCCESS;
}

UtStatus FlatCatalogDesc::openNamedTable(bool* found) {
    *found = false;
    const FlatCatalogName qualifier = resultQualifier();
    const FlatCatalogName owner = givenOwner();
    std::vector<std::string> names;
    // listNames has released the enumeration lock by the time it returns, so openTable below runs
    // without it.
    if (listNames(CATALOG_KIND_TABLE, qualifier, owner, &names) != UTSUCCESS)
        return UTFAILURE;
    for (const std::string& name : names) {
        if (sameTableName(name, TableName.Text)) {
            *found = true;
            // Opens the name as the connection spells it: a request for "ORDERS" opens "orders"
            // where case is ignored. The first match wins, and found is already true if the open
            // fails, so check the status first.
            return openTable(qualifier, owner, name);
        }
    }
    return UTSUCCESS;
}

// Status is computed from Table, so Table must stay declared before it in the class. A cursor
// without a shared descriptor has nothing to lock and counts as success.
FlatCatalogTableLock::FlatCatalogTableLock(FlatCursor* cursor)
    : Table(cursor->getFileClass()), Status(Table ? Table->enterTableSemaphore() : UTSUCCESS) {}

FlatCatalogTableLock::~FlatCatalogTableLock() {
    // Leaves the semaphore only if it was really entered.
    if (Table && Status == UTSUCCESS)
        Table->exitTableSemaphore();
}
