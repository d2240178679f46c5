#include "flatconn.h"

#include "flatinfo.h"
#include "flatshar.h"
#include "flatstmt.h"

#include <cstring>

namespace {

// The temporary files' write buffers.
constexpr U32 TMP_FILE_BUFFER = 32768;

bool isQuoteChar(U8 c) { return c == '\'' || c == '"' || c == '`'; }

// Where the quoted part that opens at name[open] closes (a doubled quote
// inside stands for one), or 0 when it never closes.
size_t closingQuote(const U8* name, size_t open) {
    const U8 quote = name[open];
    for (size_t at = open + 1; name[at]; ++at)
        if (name[at] == quote) {
            if (name[at + 1] != quote)
                return at;
            ++at;
        }
    return 0;
}

}  // namespace

FlatConnection::FlatConnection(BaseEnv* env) : BaseConnection(env), RowHandleFile(TMP_FILE_BUFFER) {}

FlatConnection::~FlatConnection() = default;

UtStatus FlatConnection::connectInit() {
    setInfoTable(&FLAT_DEFAULT_INFO);
    return BaseConnection::connectInit();
}

UtStatus FlatConnection::setToAllocatedState() {
    if (RowHandleFile.tmpTruncate(0) != UTSUCCESS)
        return UTFAILURE;
    return BaseConnection::setToAllocatedState();
}

UtStatus FlatConnection::associateStatementToTables(FlatStatement* statement, UtArray* tables) {
    UtCriticalSectionGuard guard(&SharedDescListLock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    for (U32 i = 0; i < tables->getCount(); ++i) {
        auto* table = static_cast<FlatSharedDesc*>((*tables)[i]);
        if (table->associateStatementToTable(statement) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

void FlatConnection::unassociateStatementFromTables(FlatStatement* statement, UtArray* tables) {
    // Forgetting a statement must not be skipped because the lock is
    // refused: a table would keep a pointer to a statement that is gone.
    const bool entered = SharedDescListLock.enter() == UTSUCCESS;
    for (U32 i = 0; i < tables->getCount(); ++i)
        static_cast<FlatSharedDesc*>((*tables)[i])->unassociateStatementFromTable(statement);
    if (entered)
        SharedDescListLock.leave();
}

// A path may quote each of its parts ("my dir"/t): every part that is
// closed loses its quotes; a quote that never closes is kept as written.
void FlatConnection::stripQuoteChars(U8* name) const {
    size_t out = 0;
    size_t in = 0;
    while (name[in]) {
        const size_t close = isQuoteChar(name[in]) ? closingQuote(name, in) : 0;
        if (close == 0) {
            name[out++] = name[in++];
            continue;
        }
        const U8 quote = name[in];
        for (++in; in < close; ++in) {
            name[out++] = name[in];
            if (name[in] == quote)
                ++in;
        }
        in = close + 1;
    }
    name[out] = '\0';
}

UtStatus FlatConnection::setDatabaseName(const U8* name) {
    // The driver moves first, so that a database it cannot open never
    // becomes the connection's.
    if (changeDatabase(name) != UTSUCCESS)
        return UTFAILURE;
    setCurrentCatalog(reinterpret_cast<const char*>(name));
    return UTSUCCESS;
}

// Before the connection exists there is no driver to move: the name waits
// in the framework.
UtStatus FlatConnection::setConnectOption(SQLINTEGER option, const BaseAttrValue& value) {
    if (option == SQL_ATTR_CURRENT_CATALOG && isConnected())
        return setDatabaseName(reinterpret_cast<const U8*>(value.Text.c_str()));
    return BaseConnection::setConnectOption(option, value);
}

UtStatus FlatConnection::changeDatabase(const U8*) { return UTSUCCESS; }

UtStatus FlatConnection::startAutoCommitTransaction() { return UTSUCCESS; }

UtStatus FlatConnection::endAutoCommitTransaction(UtArray* tables, U16) {
    if (!AutoCommitPatchingNeeded)
        return UTSUCCESS;
    return patchRowHandles(tables);
}

UtStatus FlatConnection::patchRowHandles(UtArray* tables) {
    UtArray statements;
    for (U32 i = 0; i < tables->getCount(); ++i) {
        UtArray* users = static_cast<FlatSharedDesc*>((*tables)[i])->getStatementList();
        for (U32 j = 0; j < users->getCount(); ++j) {
            UtObject* statement = (*users)[j];
            if (!statements.doesExist(statement) && statements.add(statement) != UTSUCCESS)
                return UTFAILURE;
        }
    }
    for (U32 i = 0; i < statements.getCount(); ++i)
        if (static_cast<FlatStatement*>(statements[i])->patchRowHandles() != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}
