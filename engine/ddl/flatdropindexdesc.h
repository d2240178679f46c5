// DROP INDEX table.index.
//
// FlatDropIndexDesc parses the statement into the table (the qualifier,
// everything before the first ".") and the index name, and checks that the
// table exists and that no statement of the connection has it open.
// Removing the index is the format driver's: it derives its descriptor
// from this class, accepts or refuses the index name through
// canDropIndexName (the engine's own hook refuses every name) and
// implements execute. The engine's execute does nothing.
#pragma once

#include "bos.h"
#include "flatdesc.h"

inline constexpr U32 FLAT_DROP_INDEX_NAME_SIZE = 129;

class FlatDropIndexDesc : public FlatDescriptor {
public:
    using FlatDescriptor::FlatDescriptor;

    UtStatus parse(const U8* text) override;
    // Forgets both names, and the thread's last error.
    void cleanUp();

    // The table.
    const U8* getQualifier() const { return Qualifier; }
    // Copies at most FLAT_DROP_INDEX_NAME_SIZE - 2 bytes of name.
    void setQualifier(const U8* name);
    // The index.
    const U8* getIdentifier() const { return Identifier; }
    void setIdentifier(const U8* name);
    // The table's file, as the table check found it (quoting removed).
    const char* getTablePath() const { return TablePath; }

protected:
    virtual UtStatus canDropIndexName(const U8* name);
    // The table must exist and not be open on the connection (4038).
    virtual UtStatus isValidQualifier(const U8* table);

private:
    UtStatus parseQualifier(const U8** position);

    U8 Qualifier[FLAT_DROP_INDEX_NAME_SIZE] = {};
    U8 Identifier[FLAT_DROP_INDEX_NAME_SIZE] = {};
    char TablePath[BOS_MAX_PATH] = {};
};
