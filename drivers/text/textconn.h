// TextConnection: a connection to a directory of delimited text tables. It
// gives the engine the driver's cursors, type-information rows and the
// type aliases of CREATE TABLE, says what the format can do (no indexes,
// no record locks), and reads the driver's settings: the table options
// every table starts from (Delimiter, Header, Encoding, DecimalComma,
// InferTypes, InferRows, RaggedRows; a table's section of the directory's
// settings file overrides them), Extensions (the table files' extensions,
// "csv,tsv,txt" unless set), ReadOnly, and CommitSync (short CSY), "0" to
// leave the syncing of a commit's files to the system, as the dBASE driver
// allows.
//
// Guarantees: a setting the driver cannot take fails the connection with
// one diagnostic naming it, rather than each table later at its first use.
#pragma once

#include "flatconn.h"
#include "textdialect.h"

#include <string>
#include <vector>

class TextConnection : public FlatConnection {
public:
    explicit TextConnection(BaseEnv* env) : FlatConnection(env) {}

    UtStatus allocStatement(BaseStatement** out) override;
    const char* getDllName() const override { return "libflattext.so"; }
    UtStatus connectInit() override;
    UtStatus allocCursor(FlatCursor** cursor) override;
    const char* getExt() const override { return Extensions.front().c_str(); }
    std::vector<std::string> getTableExtensions() const override { return Extensions; }
    UtStatus createAliases(FlatDataTypeParser* parser) override;
    UtStatus prepareToCommit(FlatSharedDesc* table, FlatFileCursor** cursor) override;

    // The options a table starts from before its settings file section.
    const TextTableOptions& getDefaultOptions() const { return Defaults; }
    bool isCommitSync() const { return CommitSync; }

private:
    UtStatus readTableOptions();
    UtStatus readExtensions();

    TextTableOptions Defaults;
    std::vector<std::string> Extensions{"csv", "tsv", "txt"};
    bool CommitSync = true;
};
