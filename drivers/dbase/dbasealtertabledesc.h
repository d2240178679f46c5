// DbaseAlterTableDesc: ALTER TABLE on a dBASE table. The engine rebuilds
// the table under a temporary name; this descriptor supplies the steps that
// touch files, so that the old table is never lost:
//
// - the rebuilt table's indexes get names of their own (the temporary
//   table's name, "_" and a number), since the old table's .ndx files still
//   hold the real ones;
// - the old table is not dropped but moved aside, with its memo, .inf and
//   index files, to the temporary name with "_OLD";
// - renameTable moves the rebuilt table to the old name, its index files
//   back to their real names and its .inf rewritten to match, and only then
//   drops the table moved aside.
//
// The rebuilt table keeps the old one's code page (its language-driver
// byte and .cpg file), so that its text is stored as it was.
//
// Guarantees: a failure at any step leaves the old table under its own
// name as it was and drops the rebuilt table (DbaseTableFiles moves all or
// nothing). When the table moved aside cannot be dropped after success,
// the statement succeeds with a warning naming it.
#pragma once

#include "dbasetablefiles.h"
#include "flataltertabledesc.h"

#include <string>
#include <vector>

class DbaseAlterTableDesc : public FlatAlterTableDesc {
public:
    using FlatAlterTableDesc::FlatAlterTableDesc;

    UtStatus createTable(const U8* statement) override;
    UtStatus generateIndexStmts(U8* buffer, FlatCursor* source) override;
    UtStatus generateCreateIndexStmt(const U8* table, FlatFileIndex* index, U8* buffer) override;
    UtStatus retireOldTable(U8* buffer) override;
    UtStatus renameTable() override;
    void cleanUpEmulation(U8* buffer) override;

private:
    std::string asideName() const;
    UtStatus tablePath(const std::string& table, std::string* path);
    UtStatus moveAside();
    UtStatus moveRebuiltIntoPlace();
    void dropTableAside();
    void putOldTableBack();

    // The old table's .dbf as it was found, the name it goes back to.
    std::string OldTablePath;
    // The rebuilt table's index names and their real ones.
    std::vector<DbaseIndexRename> RebuiltIndexes;
    // The old table's index names and those they have while aside.
    std::vector<DbaseIndexRename> AsideIndexes;
    bool OldTableAside = false;
};
