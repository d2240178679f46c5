// DbaseConnection: a connection to a directory of dBASE tables. It gives
// the engine the driver's cursors, its type-information rows and the type
// aliases of CREATE TABLE, says what the format can do, and reads the
// driver's own settings: CodePage (short CP), the code page of every table's
// text, which overrides a table's .cpg file and its language byte; and
// CommitSync (short CSY), "0" to leave the syncing of a commit's files to
// the system (for bulk loads: a killed process still loses nothing, a
// machine that stops may), on unless given.
#pragma once

#include "flatconn.h"

#include <string>

class DbaseConnection : public FlatConnection {
public:
    explicit DbaseConnection(BaseEnv* env) : FlatConnection(env) {}

    UtStatus allocStatement(BaseStatement** out) override;
    const char* getDllName() const override { return "libflatdbase.so"; }
    UtStatus connectInit() override;
    UtStatus allocCursor(FlatCursor** cursor) override;
    const char* getExt() const override { return "dbf"; }
    UtStatus createAliases(FlatDataTypeParser* parser) override;
    UtStatus prepareToCommit(FlatSharedDesc* table, FlatFileCursor** cursor) override;

    // The CodePage setting; null when none is given.
    const char* getCodePageSetting() const {
        return CodePageSetting.empty() ? nullptr : CodePageSetting.c_str();
    }
    bool isCommitSync() const { return CommitSync; }

private:
    UtStatus checkCodePageSetting() const;

    std::string CodePageSetting;
    bool CommitSync = true;
};
