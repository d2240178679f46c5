// The indexes of a dBASE table as the engine sees them: DbaseIndex, one
// .ndx file with its compiled key expression, and DbaseRowidIndex, the
// pseudo index over ROWID (the record number). Their key fields
// (DbaseIndexKey, DbaseRowidKey) give the native key forms that ranges are
// read with.
//
// Native keys of an NDX index are the file's own keys: character keys are
// the table's bytes blank padded to the key length (one key field per
// field of a key of plain character fields joined with "+"), numeric and
// date keys an 8-byte double (a date as its Julian day number). A key
// expression that is not plain is one key field the planner may not use.
// ROWID keys are 8-byte doubles of the record number.
#pragma once

#include "dbasekeyexpr.h"
#include "dbasendx.h"
#include "flatndx.h"

#include <string>
#include <vector>

class DbaseCodePage;
class DbaseTableFile;

enum DbaseKeyKind : U8 {
    DBASE_KEY_CHARACTER,
    DBASE_KEY_NUMBER,
    DBASE_KEY_DATE,
};

class DbaseIndexKey : public FlatFileIndexKey {
public:
    DbaseIndexKey(FlatFileIndex* owner, DbaseKeyKind kind, U16 length, const DbaseCodePage* page);

    UtStatus convertValueToNative(const FlatDataValue* value, U8* native) override;
    S16 compareNativeToNative(const U8* a, const U8* b) override;
    bool isNativeLikePattern(const U8* native, const U8* pattern) override;
    UtStatus generateStartKey(U8* native, const FlatIndexLimit* lower,
                              const FlatIndexLimit* upper) override;
    S16 compareToEndKey(const U8* native, const FlatIndexLimit* lower,
                        const FlatIndexLimit* upper) override;

private:
    // The table bytes of UTF-8 text, at most KeyLength of them, into out
    // (KeyLength bytes, the rest filled with pad); *length the bytes used.
    UtStatus textToNative(const U8* text, U32 textLength, U8 pad, U8* out, U32* length) const;
    // The native bytes of a LIKE pattern's fixed prefix.
    U32 likePrefix(const U8* pattern, U8* out) const;

    DbaseKeyKind Kind;
    const DbaseCodePage* Page;
};

class DbaseIndex : public FlatFileIndex {
public:
    explicit DbaseIndex(FlatSharedDesc* owner) : FlatFileIndex(owner) {}

    // Opens the .ndx file at path, compiles its key expression against the
    // table's fields and describes the key fields; columnOf maps a field of
    // the table to its column number. unique: the .inf file says so. The
    // file writes through journal, the table's, when one is given.
    UtStatus open(const char* path, const DbaseTableFile& table, const DbaseCodePage* page,
                  bool unique, bool readOnly, DbaseJournal* journal = nullptr);

    // Compiles each key field that is a plain field of the table as a
    // reference to its column; columns maps a column to its field.
    UtStatus compileKeys(const std::vector<U16>& columns);

    DbaseNdxFile* getFile() { return &Ndx; }
    const DbaseKeyExpr& getExpression() const { return Expr; }
    // The key of a raw record (getTotalKeyLength() bytes).
    void keyOfRecord(const U8* record, U8* key) const { Expr.evaluate(record, key); }

    S16 compareFullNativeToNative(const U8* a, const U8* b) override;
    // The distinct keys, counted in one walk of the index (the catalog asks
    // rarely); in a unique index, its entries.
    UtStatus getUniqueCount(U32* count, U16* isNull) override;
    // The index file's 512-byte blocks, as the file stands now.
    UtStatus getPages(U32* pages, U16* isNull) override;
    // The key of the dBASE cursor's current record.
    UtStatus computeIndexKey(FlatCursor* cursor, U8* native) override;

private:
    UtStatus describeKeys(const DbaseTableFile& table, const DbaseCodePage* page);
    static U16 columnOf(const std::vector<DbaseField>& fields, U16 field);
    static UtStatus describeExpression(FlatFileIndexKey* key, const char* text,
                                       const U16* read, size_t count,
                                       const std::vector<DbaseField>& fields);

    DbaseNdxFile Ndx;
    DbaseKeyExpr Expr;
};

class DbaseRowidKey : public FlatFileIndexKey {
public:
    explicit DbaseRowidKey(FlatFileIndex* owner);

    UtStatus convertValueToNative(const FlatDataValue* value, U8* native) override;
    S16 compareNativeToNative(const U8* a, const U8* b) override;
    bool isNativeLikePattern(const U8* native, const U8* pattern) override;
    UtStatus generateStartKey(U8* native, const FlatIndexLimit* lower,
                              const FlatIndexLimit* upper) override;
    S16 compareToEndKey(const U8* native, const FlatIndexLimit* lower,
                        const FlatIndexLimit* upper) override;
};

// The ROWID index: its one key field serves equality and ranges of record
// numbers (a range reads only the records it names).
class DbaseRowidIndex : public FlatFileIndex {
public:
    explicit DbaseRowidIndex(FlatSharedDesc* owner) : FlatFileIndex(owner) {}
    UtStatus describe();
};
