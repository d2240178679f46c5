/*
 * Carries the rebuild behind ALTER TABLE through its file steps: creating the new table in the old
 * one's code page, naming its indexes, moving the old table aside, moving the new one into its
 * place and dropping the old. The steps share state, so their order matters:
 * generateCreateIndexStmt fills RebuiltIndexes for renameTable, and retireOldTable records
 * OldTablePath and AsideIndexes, which later steps use. OldTableAside is true only while the old
 * files sit under the aside name, and it alone decides whether cleanUpEmulation moves them back.
 */
#include "dbasealtertabledesc.h"

#include "basediag.h"
#include "bos.h"
#include "dbasecreatedesc.h"
#include "dbasefile.h"
#include "dbaseinf.h"
#include "dbasemsg.h"
#include "dbasepath.h"
#include "flatconn.h"
#include "flatndx.h"
#include "flatstmt.h"
#include "uterror.h"

#include <memory>
#include <new>

namespace {

const U8* bytes(const std::string& text) { return reinterpret_cast<const U8*>(text.c_str()); }
const char* chars(const U8* text) { return reinterpret_cast<const char*>(text); }

std::string baseName(const std::string& file) {
    const size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

// Swaps the two names of each pair, so the list that moved a table's indexes one way undoes that
// move.
std::vector<DbaseIndexRename> reversed(const std::vector<DbaseIndexRename>& renames) {
    std::vector<DbaseIndexRename> back;
    for (const DbaseIndexRename& rename : renames)
        back.push_back({rename.To, rename.From});
    return back;
}

}  // namespace

std::string DbaseAlterTableDesc::asideName() const {
    return std::string(chars(getTempTableName())) + "_OLD";
}

UtStatus DbaseAlterTableDesc::tablePath(const std::string& table, std::string* path) {
    char found[BOS_MAX_PATH];
    if (connection()->getTableFullPath(getQualifier(), bytes(table), found) != UTSUCCESS)
        return UTFAILURE;
    *path = found;
    return UTSUCCESS;
}

UtStatus DbaseAlterTableDesc::createTable(const U8* statement) {
    try {
        std::string old;
        DbaseTableFile table;
        if (tablePath(chars(getTableName()), &old) != UTSUCCESS ||
            table.open(old.c_str(), true) != UTSUCCESS)
            return UTFAILURE;
        const std::unique_ptr<FlatDescriptor> desc(OwnerStmt->allocCreateDesc());
        if (!desc)
            return UTFAILURE;
        // The cast is unchecked and relies on allocCreateDesc giving a DbaseCreateDesc here. The
        // code page is handed over before parse and execute, so the descriptor has it when it
        // creates the table.
        static_cast<DbaseCreateDesc*>(desc.get())
            ->keepCodePage(table.getLanguageDriver(), dbaseFindFileBeside(old.c_str(), "cpg"));
        return desc->parse(statement) == UTSUCCESS && desc->execute() == UTSUCCESS ? UTSUCCESS
                                                                                   : UTFAILURE;
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}

UtStatus DbaseAlterTableDesc::generateIndexStmts(U8* buffer, FlatCursor* source) {
    // Restarts the numbering at 1 and forgets pairs left from an earlier run.
    RebuiltIndexes.clear();
    return FlatAlterTableDesc::generateIndexStmts(buffer, source);
}

UtStatus DbaseAlterTableDesc::generateCreateIndexStmt(const U8* table, FlatFileIndex* index,
                                                      U8* buffer) {
    try {
        // The number comes from the list's size before this index is added, so a temporary table T
        // gives T_1, then T_2.
        const std::string name = std::string(chars(getTempTableName())) + "_" +
                                 std::to_string(RebuiltIndexes.size() + 1);
        RebuiltIndexes.push_back({name, chars(index->getIndexName())});
        return writeCreateIndexStmt(table, bytes(name), index, buffer);
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}

// The old table stays whole until the rebuilt one has its name, so the
// temporary table stays the one to drop after a failure.
UtStatus DbaseAlterTableDesc::retireOldTable(U8*) {
    try {
        return moveAside();
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}

UtStatus DbaseAlterTableDesc::moveAside() {
    // Closing forgets the idle open table, which describes the old files.
    std::string aside;
    if (connection()->closeTable(getQualifier(), getOwner(), getTableName()) != UTSUCCESS ||
        tablePath(chars(getTableName()), &OldTablePath) != UTSUCCESS ||
        tablePath(asideName(), &aside) != UTSUCCESS)
        return UTFAILURE;
    DbaseInfContents contents;
    const std::string inf = DbaseInfFile::pathOf(OldTablePath.c_str());
    // An empty path skips the read and leaves contents without entries, so no index is renamed. An
    // .inf that cannot be read stops the step before a file has moved.
    if (!inf.empty() && DbaseInfFile::read(inf.c_str(), &contents) != UTSUCCESS)
        return UTFAILURE;
    AsideIndexes.clear();
    // Entries that name no index file use up no number. If CUST.NDX comes first, its pair is CUST
    // and the aside name followed by _1.
    for (const DbaseInfEntry& entry : contents.Indexes)
        if (DbaseInfFile::namesIndexFile(entry))
            AsideIndexes.push_back({baseName(entry.File),
                                    asideName() + "_" + std::to_string(AsideIndexes.size() + 1)});
    if (DbaseTableFiles::move(OldTablePath, aside, AsideIndexes) != UTSUCCESS)
        return UTFAILURE;
    OldTableAside = true;
    return UTSUCCESS;
}

UtStatus DbaseAlterTableDesc::renameTable() {
    try {
        if (moveRebuiltIntoPlace() != UTSUCCESS)
            return UTFAILURE;
        dropTableAside();
        return UTSUCCESS;
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}

UtStatus DbaseAlterTableDesc::moveRebuiltIntoPlace() {
    std::string rebuilt;
    if (tablePath(chars(getTempTableName()), &rebuilt) != UTSUCCESS ||
        DbaseTableFiles::move(rebuilt, OldTablePath, RebuiltIndexes) != UTSUCCESS)
        return UTFAILURE;
    // The rebuilt files no longer have the temporary name, so cleanup has no temporary table left
    // to drop.
    setTemporaryTableCreated(false);
    return UTSUCCESS;
}

// The statement has done its work: old files that cannot go are reported,
// not made a failure.
void DbaseAlterTableDesc::dropTableAside() {
    // Cleared before the drop is tried: the rebuilt table now holds the real name, so cleanup must
    // not move the old files back, even if the drop fails.
    OldTableAside = false;
    std::unique_ptr<U8[]> buffer(new (std::nothrow) U8[FLAT_ALTER_BUFFER_SIZE]);
    if (buffer && dropTable(bytes(asideName()), buffer.get()) == UTSUCCESS)
        return;
    // The failed drop left an error that would contradict the statement's success. Without a
    // buffer no drop ran, so there is none to clear.
    if (buffer)
        UtErrorKeeper::clearLastError();
    addOdbcWarning(BASE_STATE_GENERAL_WARNING, DBASEMSG_OLD_TABLE_KEPT, asideName().c_str());
}

void DbaseAlterTableDesc::cleanUpEmulation(U8* buffer) {
    FlatAlterTableDesc::cleanUpEmulation(buffer);
    if (OldTableAside)
        putOldTableBack();
}

void DbaseAlterTableDesc::putOldTableBack() {
    try {
        std::string aside;
        // If the path lookup or the move fails, OldTableAside stays set, so the object still knows
        // that the old files are aside.
        if (tablePath(asideName(), &aside) == UTSUCCESS &&
            DbaseTableFiles::move(aside, OldTablePath, reversed(AsideIndexes)) == UTSUCCESS)
            OldTableAside = false;
    } catch (const std::bad_alloc&) {
        baseFailStatus(BASE_STATE_NO_MEMORY);
    }
}
