// DbaseCrIndexDesc: CREATE [UNIQUE] INDEX on a dBASE table. It builds an
// .ndx file named after the index beside the table over the table's live
// records and lists it in the table's .inf file (made when there is none;
// the file's other contents are kept), so that every table opened from
// then on keeps the index up to date.
//
// The key is written as a key expression that other dBASE tools evaluate
// too: one column alone is its field (a numeric or date field gives a
// numeric key); several columns are joined with "+", character fields as
// they are, numeric fields as STR(field, width, decimals) and date fields
// as DTOS(field). The column list may instead hold one key expression of
// that language, such as an index reports as its .ndx expression
// (STR(N,5,0)+DTOS(D)), so that an index can be built again as it was. An
// .ndx key is always ascending: a DESC column is stored ascending, with a
// warning, since the index answers lookups and uniqueness the same way.
//
// Guarantees:
// - Index names are letters, digits and "_" only, so an index never names
//   a file outside the table's directory; a name taken by a file or an
//   .inf entry is refused.
// - The index is built under the table's file lock, from the record count
//   read under it, so no process appends or changes a record that the
//   index then misses.
// - A UNIQUE index over duplicate keys fails with 23000 and, like every
//   other failure, leaves neither an .ndx file nor an .inf entry behind.
#pragma once

#include "flatcrindexdesc.h"

#include <string>
#include <vector>

struct DbaseField;
class DbaseKeyExpr;
class DbaseTableFile;

class DbaseCrIndexDesc : public FlatCrIndexDesc {
public:
    using FlatCrIndexDesc::FlatCrIndexDesc;

    UtStatus execute() override;

protected:
    UtStatus canCreateIndexName(const U8* name) override;
    UtStatus canCreateColumnNameInIndex(const U8* name) override;
    // A list that holds a key expression is kept whole as KeyExpression;
    // any other is the engine's list of columns.
    UtStatus parseColumnIdentifiers(const U8** position) override;

private:
    UtStatus parseKeyExpression(const U8** position, const U8* close);
    // The key expression over fields for the key columns.
    UtStatus buildExpression(const std::vector<DbaseField>& fields, std::string* expression);
    // The rest of execute, under the table's file lock.
    UtStatus createLocked(DbaseTableFile* table, const DbaseKeyExpr& key,
                          const std::string& expression);
    // Fills the empty index at path with the keys of the table's live records.
    UtStatus fillIndex(DbaseTableFile* table, const DbaseKeyExpr& key, const char* path);
    // The DESC column (or expression) that the ascending key cannot honour.
    const char* firstDescendingKey() const;

    std::string KeyExpression;
    bool ExpressionDescending = false;
};
