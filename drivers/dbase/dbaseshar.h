// DbaseSharedDesc: one open dBASE table of a connection. It owns the table
// file, its memo file, its code page and its NDX indexes (as the
// descriptor's DbaseIndex objects), the ROWID index, and the field
// descriptions the engine reads; it releases the record locks the
// connection's cursors took.
//
// Guarantees:
// - A table that does not open cleanly is never written: a memo file that
//   is missing, or an index named by the .inf file that is missing or whose
//   key expression cannot be evaluated, opens the table read only (the
//   index left out), so that no memo or index is left stale.
// - Columns are the table's fields without its system fields, in order.
//   A column named in the [Column Properties] section of the .inf file has
//   the default and the nullability (SQL_NO_NULLS for NOT NULL) its
//   clauses give; a line naming no column is skipped, and a line whose
//   clauses cannot be read opens the table read only, so that no rule it
//   may hold is broken.
// - Record handles are the 4-byte record number in host order; the driver
//   has no lock handle of its own (the record number releases the lock).
#pragma once

#include "dbasecodepage.h"
#include "dbasefile.h"
#include "dbaseindex.h"
#include "dbaseinf.h"
#include "dbasememo.h"
#include "flatshar.h"

#include <memory>
#include <string>
#include <vector>

class DbaseConnection;

class DbaseSharedDesc : public FlatSharedDesc {
public:
    DbaseSharedDesc(FlatConnection* connection, FlatFileCursor* cursor);
    ~DbaseSharedDesc() override;

    // Opens the table file at path and describes it; codePage is the
    // connection's setting (null: none).
    UtStatus open(DbaseConnection* connection, const char* path, const char* codePage);

    UtStatus releaseAllLocks() override;
    // A commit's writes reach the table's files all or nothing.
    UtStatus beginCommit() override;
    UtStatus endCommit() override;
    UtStatus releaseRecordLock(const void* recordHandle, const void* lockHandle) override;

    DbaseTableFile* getTable() { return &Table; }
    // The memo file, or null when the table has none (or it is missing:
    // then getMissingMemoPath names it).
    DbaseMemoFile* getMemo() { return Memo.isOpen() ? &Memo : nullptr; }
    const std::string& getMissingMemoPath() const { return MissingMemoPath; }
    const DbaseCodePage* getCodePage() const { return &CodePage; }
    DbaseFlavor getFlavor() const { return Table.getFlavor(); }
    // The table field of a column.
    const DbaseField& getColumnField(U16 column) const { return Table.getFields()[Columns[column]]; }
    DbaseIndex* getDbaseIndex(U16 index) const;
    FlatFileIndex* getDbaseRowidIndex() { return &RowidIndex; }
    // Opened while the connection was read only: its files are open for
    // reading only.
    bool isOpenedForReadOnlyConnection() const { return OpenedForReadOnlyConnection; }

private:
    UtStatus describeFields(DbaseConnection* connection, const DbaseInfContents& inf);
    UtStatus applyColumnProperties(DbaseConnection* connection, const DbaseInfColumn& column);
    UtStatus openMemo();
    UtStatus selectCodePage(const char* setting);
    UtStatus openIndexes(const DbaseInfContents& inf);
    UtStatus openIndexesLocked(const DbaseInfContents& inf);
    // Gives the key fields their expressions over the described fields,
    // so that the planner can match them to a query's columns.
    UtStatus compileIndexKeys();

    DbaseTableFile Table;
    DbaseMemoFile Memo;
    DbaseCodePage CodePage;
    DbaseRowidIndex RowidIndex{this};
    std::string MissingMemoPath;
    // The table field of each column.
    std::vector<U16> Columns;
    bool OpenedForReadOnlyConnection = false;
};
