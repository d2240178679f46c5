// The connection's settings: read from the connection string and the data
// source by long or short key when the connection is made.
#include "flatconn.h"

#include "basediag.h"
#include "bos.h"
#include "uterror.h"
#include "utresourcestring.h"
#include "utstr.h"

#include <cstring>

namespace {

// Both spellings go to getConnectionValue together; Long is also the name that readNumber reports
// when a value is malformed.
struct SettingKey {
    const char* Long;
    const char* Short;
};

constexpr SettingKey DATABASE{"Database", "DB"};
constexpr SettingKey DATA_DIRECTORY{"DataDirectory", "DD"};
constexpr SettingKey VALIDATE_DB{"ValidateDB", "VDB"};
constexpr SettingKey INTL_SORT{"IntlSort", "IS"};
constexpr SettingKey FILE_OPEN_CACHE{"FileOpenCache", "FOC"};
constexpr SettingKey DEFER_QUERY_EVALUATION{"DeferQueryEvaluation", "DQ"};
constexpr SettingKey CACHE_SIZE{"CacheSize", "CSZ"};
constexpr SettingKey ULTRA_SAFE_COMMIT{"UltraSafeCommit", "USF"};
constexpr SettingKey HIDE_COMPLEX_INDEXES{"HideComplexIndexes", "HCI"};
constexpr SettingKey MAX_BLOB_COMPARE_SIZE{"MaxBlobCompareSize", "MBCS"};
constexpr SettingKey MAX_BLOB_SORT_SIZE{"MaxBlobSortSize", "MBSS"};
constexpr SettingKey CENTURY_BOUNDARY{"CenturyBoundary", "CB"};
constexpr SettingKey FIX_CATALOG_SEPARATOR{"FixCatalogSeparator", "FCS"};
constexpr SettingKey USE_SQL92_QUOTING{"UseSQL92QuotingChar", "USQC"};

// A cache size given in bytes rather than in pages of this many.
constexpr U32 CACHE_PAGE_BYTES = 64;

// Only the exact text "1" counts as on: null, an empty value, "01" and "true" are all off. A
// setting that defaults to on therefore has to test for null itself, as DeferQueryEvaluation does.
bool isOn(const char* value) { return value && std::strcmp(value, "1") == 0; }

// The setting's number, or fallback when it is not given. A malformed
// value fails naming the setting, not the conversion's own words.
template <typename Number>
UtStatus readNumber(const BaseConnection* connection, SettingKey key, Number fallback, Number* out) {
    const char* value = connection->getConnectionValue(key.Long, key.Short);
    if (!value) {
        *out = fallback;
        return UTSUCCESS;
    }
    if (convert(reinterpret_cast<const U8*>(value), out) == UTSUCCESS)
        return UTSUCCESS;
    // The number has to be taken before clearLastError drops the entry that holds it; utFail then
    // reports the same number with the setting's long key.
    const U16 number = UtErrorKeeper::getErrorList()->getLast()->getNumber();
    UtErrorKeeper::clearLastError();
    return utFail(number, key.Long);
}

}  // namespace

// The numeric defaults appear again as fallbacks in getConnectOptions, so a changed default has to
// be changed in both places. IntlSort is not reset here: it keeps its earlier value unless the
// setting is given.
void FlatConnection::resetConnectOptions() {
    // With 0, checkOpenCacheLimit keeps no idle table open except the few marked as wired.
    MaxCachedOpens = 0;
    CacheSize = 4;
    MaxBlobCompareSize = 512;
    MaxBlobSortSize = 512;
    CenturyBoundary = 20;
    DeferQueryEvaluation = true;
    UltraSafeCommit = false;
    HideComplexIndexes = false;
    FixCatalogSeparator = false;
    CharLiteralQuote = '"';
    IdentifierQuote = '`';
}

UtStatus FlatConnection::getConnectOptions() {
    if (!getAppUsingThreads()) {
        SharedDescListLock.disable();
        BlobLock.disable();
        RowHandleFile.disableLocks();
        BlobParamFile.disableLocks();
    }
    resetConnectOptions();
    if (readDatabaseOption() != UTSUCCESS)
        return UTFAILURE;
    if (const char* intlSort = getConnectionValue(INTL_SORT.Long, INTL_SORT.Short))
        IntlSort = isOn(intlSort);
    const char* defer = getConnectionValue(DEFER_QUERY_EVALUATION.Long, DEFER_QUERY_EVALUATION.Short);
    DeferQueryEvaluation = !defer || isOn(defer);
    UltraSafeCommit = isOn(getConnectionValue(ULTRA_SAFE_COMMIT.Long, ULTRA_SAFE_COMMIT.Short));
    HideComplexIndexes = isOn(getConnectionValue(HIDE_COMPLEX_INDEXES.Long, HIDE_COMPLEX_INDEXES.Short));
    FixCatalogSeparator = isOn(getConnectionValue(FIX_CATALOG_SEPARATOR.Long, FIX_CATALOG_SEPARATOR.Short));
    // The double quote changes its role from literals to identifiers, so both members have to
    // change together or one character would delimit both.
    if (isOn(getConnectionValue(USE_SQL92_QUOTING.Long, USE_SQL92_QUOTING.Short))) {
        CharLiteralQuote = '\'';
        IdentifierQuote = '"';
    }
    // The chain stops at the first malformed value, so one failure is reported and the numbers
    // after it keep their defaults from resetConnectOptions.
    if (readNumber<U16>(this, FILE_OPEN_CACHE, 0, &MaxCachedOpens) != UTSUCCESS ||
        readNumber<U32>(this, CACHE_SIZE, 4, &CacheSize) != UTSUCCESS ||
        readNumber<U32>(this, MAX_BLOB_COMPARE_SIZE, 512, &MaxBlobCompareSize) != UTSUCCESS ||
        readNumber<U32>(this, MAX_BLOB_SORT_SIZE, 512, &MaxBlobSortSize) != UTSUCCESS ||
        readNumber<U32>(this, CENTURY_BOUNDARY, 20, &CenturyBoundary) != UTSUCCESS)
        return UTFAILURE;
    // Values below 64 are taken as pages already, larger ones as bytes, rounded down: 63 stays 63,
    // 64 becomes 1 and 300 becomes 4.
    if (CacheSize >= CACHE_PAGE_BYTES)
        CacheSize /= CACHE_PAGE_BYTES;
    // Reached only when every setting was read, so a failed call leaves the flag as it was.
    VmPoolInitialized = true;
    return UTSUCCESS;
}

// Database, else DataDirectory, else a catalog the application set before
// connecting, else the current directory.
UtStatus FlatConnection::readDatabaseOption() {
    const char* database = getConnectionValue(DATABASE.Long, DATABASE.Short);
    // An empty Database counts as not given and lets DataDirectory decide.
    if (!database || !*database)
        database = getConnectionValue(DATA_DIRECTORY.Long, DATA_DIRECTORY.Short);
    const bool given = database && *database;
    U32 validate = 0;
    // Read even when no directory is given, so a malformed ValidateDB fails the connection in
    // every case.
    if (readNumber<U32>(this, VALIDATE_DB, 0, &validate) != UTSUCCESS)
        return UTFAILURE;
    std::string path;
    if (given) {
        path = database;
        // Validation rewrites path, so the catalog set below is the absolute form; with ValidateDB
        // absent or 0 the text is used as written and a missing directory goes unnoticed here.
        if (validate != 0 && validateDatabase(&path) != UTSUCCESS)
            return UTFAILURE;
    } else if (*getDatabaseName()) {
        return UTSUCCESS;
    } else {
        char cwd[BOS_MAX_PATH];
        if (bosgtcwd(cwd, sizeof cwd) != UTSUCCESS)
            return UTFAILURE;
        path = cwd;
    }
    setCurrentCatalog(path.c_str());
    return UTSUCCESS;
}

// Makes path absolute without its trailing "/" (a drive's "x:/" and the
// root keep theirs) and checks that it is a directory.
UtStatus FlatConnection::validateDatabase(std::string* path) {
    // With "/home/app" as current directory, "data/" becomes "/home/app/data/" here and
    // "/home/app/data" below.
    if ((*path)[0] != '/') {
        char cwd[BOS_MAX_PATH];
        if (bosgtcwd(cwd, sizeof cwd) != UTSUCCESS)
            return UTFAILURE;
        *path = std::string(cwd) + "/" + *path;
    }
    const size_t length = path->size();
    // The length test comes first: it keeps the root "/" whole and makes the index length - 2
    // valid.
    if (length > 1 && (*path)[length - 1] == '/' && (*path)[length - 2] != ':')
        path->pop_back();
    UtFileAttributes attributes{};
    const bool examined = bosfattr(path->c_str(), &attributes) == UTSUCCESS;
    // The system's own error is dropped so that the caller sees only the bad path message added
    // below, the same one as for a path that is not a directory.
    if (!examined)
        UtErrorKeeper::clearLastError();
    if (examined && attributes.IsDirectory)
        return UTSUCCESS;
    addNativeResourceError(BASE_STATE_NONE, FLATMSG_BAD_DATABASE_PATH, path->c_str());
    return UTFAILURE;
}
