/*
 * Builds the description of one dBASE table that the engine works from: code page, memo, indexes,
 * fields and read costs. Opening runs in a fixed order, since later steps read what earlier ones
 * set: the table's header helps choose the code page and memo, the indexes take the code page and
 * journal, and their keys are compiled against the column list filled while the fields are
 * described. A missing memo, an index that does not open or column clauses that cannot be read
 * make the table read-only instead of failing the open. Commits and record locks are passed on to
 * the table.
 */
#include "dbaseshar.h"

#include "basediag.h"
#include "bos.h"
#include "dbaseconn.h"
#include "dbaseinf.h"
#include "dbasemsg.h"
#include "dbasepath.h"
#include "dbasefileformat.h"
#include "dbasetypes.h"
#include "flatdatavalue.h"
#include "flatdefaultliteral.h"
#include "flatsfld.h"
#include "uterror.h"

#include <sqlext.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

namespace {

// A scan reads records in blocks, an index lookup one record at a time: a
// scan of 100,000 records must cost more than fetching ten by an index.
constexpr FlatCost DBASE_RANDOM_READ_COST = 1.0f;
// At these rates 100,000 records read in sequence weigh 10,000 and ten fetched singly weigh 10;
// the two ways cost the same when a tenth of the records is wanted.
constexpr FlatCost DBASE_SEQUENTIAL_READ_COST = 0.1f;

// A code page that the table's own files ask for but the system cannot
// convert fails naming the file that asks for it.
UtStatus selectPageOfFile(DbaseCodePage* page, const char* name, const char* file) {
    if (page->select(name) == UTSUCCESS)
        return UTSUCCESS;
    // The error left by select is dropped first, so that the one reported names the file.
    UtErrorKeeper::clearLastError();
    return dbaseFail(DBASEMSG_UNKNOWN_CODE_PAGE, file, name);
}

// The table's .inf file; none holds nothing.
UtStatus readInf(const char* tablePath, DbaseInfContents* contents) {
    // Building the path and the contents can run out of memory by exception; callers here expect a
    // status, so it is turned into one.
    try {
        const std::string inf = DbaseInfFile::pathOf(tablePath);
        return inf.empty() ? UTSUCCESS : DbaseInfFile::read(inf.c_str(), contents);
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}

}  // namespace

DbaseSharedDesc::DbaseSharedDesc(FlatConnection* connection, FlatFileCursor* cursor)
    : FlatSharedDesc(connection, cursor) {}

// The index files leave the table's journal while the table is still there:
// the indexes themselves go with the engine's part of the descriptor, after
// the table.
DbaseSharedDesc::~DbaseSharedDesc() {
    for (U16 k = 0; k < getIndexCount(); ++k)
        getDbaseIndex(k)->getFile()->close();
}

UtStatus DbaseSharedDesc::beginCommit() { return Table.beginCommit(); }

UtStatus DbaseSharedDesc::endCommit() { return Table.endCommit(); }

UtStatus DbaseSharedDesc::open(DbaseConnection* connection, const char* path,
                               const char* codePage) {
    OpenedForReadOnlyConnection = connection->isOpenReadOnly();
    Table.setSync(connection->isCommitSync());
    DbaseInfContents inf;
    if (Table.open(path, connection->isOpenReadOnly()) != UTSUCCESS ||
        setIdentifiers(reinterpret_cast<const U8*>(path)) != UTSUCCESS ||
        initializeGlobalInfo(connection, connection->isIntlSort()) != UTSUCCESS ||
        selectCodePage(codePage) != UTSUCCESS || openMemo() != UTSUCCESS ||
        RowidIndex.describe() != UTSUCCESS || readInf(Table.getPath(), &inf) != UTSUCCESS ||
        openIndexes(inf) != UTSUCCESS)
        return UTFAILURE;
    // Keeps a read-only state that openIndexes may have set already, and comes before
    // describeFields, which reads the flag to decide whether each column can be written.
    setReadOnly(Table.isReadOnly() || !MissingMemoPath.empty() || isReadOnly());
    if (describeFields(connection, inf) != UTSUCCESS || compileIndexKeys() != UTSUCCESS)
        return UTFAILURE;
    // A record handle is the bare 4-byte record number, which releaseRecordLock copies back out.
    // No lock handle is needed beside it, because the table unlocks by record number.
    setRecordHandleSize(sizeof(U32));
    setLockHandleSize(0);
    setRecordCount(Table.getRecordCount());
    setRandomReadCost(DBASE_RANDOM_READ_COST);
    setSequentialReadCost(DBASE_SEQUENTIAL_READ_COST);
    // Set last, so that a descriptor whose open failed part way is not marked as initialized.
    setInitialized(true);
    return UTSUCCESS;
}

// The connection's setting wins, then the .cpg file, then the language driver in the table's
// header, then CP1252. A setting that is not understood fails, but .cpg text that is not
// understood falls through to the header. Once a .cpg file does name a page, that page must be
// selectable or the open fails.
UtStatus DbaseSharedDesc::selectCodePage(const char* setting) {
    std::string name;
    if (setting && *setting) {
        if (!DbaseCodePage::nameOfCodePageText(setting, &name))
            return dbaseFail(DBASEMSG_UNKNOWN_CODE_PAGE, setting);
        return CodePage.select(name.c_str());
    }
    const std::string cpg = dbaseFindFileBeside(Table.getPath(), "cpg");
    if (!cpg.empty()) {
        std::ifstream file(cpg);
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        if (DbaseCodePage::nameOfCodePageText(text.c_str(), &name))
            return selectPageOfFile(&CodePage, name.c_str(), cpg.c_str());
    }
    const char* fromHeader = DbaseCodePage::nameOfLanguageDriver(Table.getLanguageDriver());
    return selectPageOfFile(&CodePage, fromHeader ? fromHeader : "CP1252", Table.getPath());
}

// A missing memo file is not an error here: its expected path is kept in MissingMemoPath, and open
// makes the table read-only when that is not empty.
UtStatus DbaseSharedDesc::openMemo() {
    if (Table.getMemoKind() == DBASE_MEMO_NONE)
        return UTSUCCESS;
    const char* extension = Table.getMemoKind() == DBASE_MEMO_FPT ? "fpt" : "dbt";
    const std::string path = dbaseFindFileBeside(Table.getPath(), extension);
    if (path.empty()) {
        MissingMemoPath = dbaseNameBeside(Table.getPath(), extension);
        // MissingMemoPath must not stay empty, or the table would count as having its memo. Should
        // the name not be built, the extension is appended to the whole path, as in
        // ORDERS.DBF.fpt.
        if (MissingMemoPath.empty())
            MissingMemoPath = std::string(Table.getPath()) + "." + extension;
        return UTSUCCESS;
    }
    return Memo.open(path.c_str(), Table.getMemoKind(), Table.isReadOnly(), Table.getJournal());
}

// Fills Columns, which maps a column's number to its field's number in the table. The two differ
// once a system field is skipped: with fields 0 and 2 ordinary and field 1 a system field, Columns
// is {0, 2} and column 1 is field 2.
UtStatus DbaseSharedDesc::describeFields(DbaseConnection* connection, const DbaseInfContents& inf) {
    const std::vector<DbaseField>& fields = Table.getFields();
    for (U16 number = 0; number < fields.size(); ++number) {
        const DbaseField& field = fields[number];
        const DbaseTypeRow row = dbaseTypeRowOf(field, getFlavor());
        if (field.isSystem())
            continue;
        // DBASE_ROW_COUNT means that no type row fits the field. System fields have been skipped
        // by now, so their type cannot fail the open.
        if (row == DBASE_ROW_COUNT)
            return dbaseFail(DBASEMSG_BAD_FIELD, field.Name, "type");
        auto* shared = new FlatSharedField();
        if (!shared)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        if (addField(shared) != UTSUCCESS ||
            shared->setFieldName(reinterpret_cast<const U8*>(field.Name)) != UTSUCCESS)
            return UTFAILURE;
        shared->setTypeInfoRow(connection->getTypeInfo(row));
        shared->setPrecision(field.Length);
        shared->setScale(field.Decimals);
        shared->setNullable(dbaseFieldNullable(field, getFlavor()));
        const bool generated = dbaseIsAutoIncrementField(field);
        shared->setUpdatable(generated || isReadOnly() ? SQL_ATTR_READONLY : SQL_ATTR_WRITE);
        if (field.Type == 'C') {
            shared->setTrailByte(' ');
            shared->setTrailBytesAreTruncated(true);
        }
        Columns.push_back(number);
    }
    // Runs after the loop because the .inf columns are matched by name against the finished column
    // list.
    for (const DbaseInfColumn& column : inf.Columns)
        if (applyColumnProperties(connection, column) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

// Applies the default value and NOT NULL of one .inf column to the first field of that name,
// compared without regard to case. An entry that names no column of the table is ignored.
UtStatus DbaseSharedDesc::applyColumnProperties(DbaseConnection* connection,
                                                const DbaseInfColumn& column) {
    FlatSharedField* field = nullptr;
    for (U16 n = 0; n < getNumFields() && !field; ++n)
        if (dbaseEqualsIgnoringCase(getColumnField(n).Name, column.Name))
            field = getSharedField(n);
    if (!field)
        return UTSUCCESS;
    FlatDataValue* value = nullptr;
    bool notNull = false;
    if (FlatDefaultLiteral::readClauses(connection, reinterpret_cast<const U8*>(column.Clauses.c_str()),
                                        &value, &notNull) != UTSUCCESS) {
        UtErrorKeeper::clearLastError();
        // Without its clauses the column's default and NOT NULL are unknown, so the table can be
        // read but not written. The fields already got their write setting from describeFields, so
        // the flag alone would come too late and each is reset here.
        setReadOnly(true);
        for (U16 n = 0; n < getNumFields(); ++n)
            getSharedField(n)->setUpdatable(SQL_ATTR_READONLY);
        return UTSUCCESS;
    }
    field->setDefaultValue(value);
    // The clauses can only tighten the column: without NOT NULL it keeps the nullability that
    // describeFields took from the field.
    if (notNull)
        field->setNullable(SQL_NO_NULLS);
    return UTSUCCESS;
}

// Another process may be in the middle of changing an index, its header
// naming a root node beyond the end it has written so far: the headers are
// read under the file lock shared, as every reader of the indexes reads.
UtStatus DbaseSharedDesc::openIndexes(const DbaseInfContents& inf) {
    if (inf.Indexes.empty())
        return UTSUCCESS;
    if (Table.lockFileShared() != UTSUCCESS)
        return UTFAILURE;
    // The status is held until the lock is released, so a failure inside does not leave the file
    // locked.
    const UtStatus status = openIndexesLocked(inf);
    Table.unlockFileShared();
    return status;
}

// Opens each index that the .inf file lists, looking in the table's directory. A path that cannot
// be built or looked up fails the open, while an index that is absent or does not open only makes
// the table read-only.
UtStatus DbaseSharedDesc::openIndexesLocked(const DbaseInfContents& inf) {
    const std::string directory = dbaseDirectoryOf(Table.getPath());
    for (const DbaseInfEntry& entry : inf.Indexes) {
        char written[BOS_MAX_PATH];
        char found[BOS_MAX_PATH];
        bool exists = false;
        if (bospath(directory.c_str(), entry.File.c_str(), nullptr, written, sizeof written) !=
                UTSUCCESS ||
            bosFindPathIgnoringCase(written, found, sizeof found) != UTSUCCESS ||
            bosexist(found, &exists) != UTSUCCESS)
            return UTFAILURE;
        auto* index = exists ? new DbaseIndex(this) : nullptr;
        if (exists && !index)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        if (index && index->open(found, Table, &CodePage, entry.Unique, Table.isReadOnly(),
                                  Table.getJournal()) ==
                         UTSUCCESS) {
            // From here the index is reached through the descriptor, by getDbaseIndex; only one
            // that was never added is deleted below.
            if (addIndex(index) != UTSUCCESS)
                return UTFAILURE;
            if (index->isAnsiUnique())
                markHasUniqueIndex();
            continue;
        }
        // An index this table cannot keep up to date: read the table, never
        // write it, so the index is not left stale.
        if (index)
            UtErrorKeeper::clearLastError();
        // The pointer is null when the file does not exist, and deleting null does nothing.
        delete index;
        setReadOnly(true);
    }
    return UTSUCCESS;
}

// Needs the complete Columns list, so open calls it only after describeFields.
UtStatus DbaseSharedDesc::compileIndexKeys() {
    if (static_cast<DbaseRowidKey*>(RowidIndex.getKeyField(0))->compile() != UTSUCCESS)
        return UTFAILURE;
    for (U16 k = 0; k < getIndexCount(); ++k)
        if (getDbaseIndex(k)->compileKeys(Columns) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

// The cast is unchecked and relies on openIndexesLocked adding only DbaseIndex objects.
DbaseIndex* DbaseSharedDesc::getDbaseIndex(U16 index) const {
    return static_cast<DbaseIndex*>(getIndex(index));
}

UtStatus DbaseSharedDesc::releaseAllLocks() { return Table.unlockAllRecords(); }

UtStatus DbaseSharedDesc::releaseRecordLock(const void* recordHandle, const void*) {
    U32 recno;
    // Copied bytewise because the handle is an untyped pointer that need not be aligned for a U32.
    std::memcpy(&recno, recordHandle, sizeof recno);
    return Table.unlockRecord(recno);
}
