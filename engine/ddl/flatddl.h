// Data definition: recognising the data types that CREATE TABLE and ALTER
// TABLE name.
//
// FlatDataTypeParser matches the words of a statement against the type
// names of the connection's type-information rows and against the aliases
// the format driver adds (createAliases), word by word, so that names of
// several words (LONG VARCHAR) are read whole and a name that is a prefix of
// another (INTEGER, INTEGER IDENTITY) is chosen when the statement does not
// go on with the longer one. Words compare without case.
#pragma once

#include "flat.h"
#include "utarray.h"

#include <cstddef>

struct BaseTypeInfo;

// A format driver's other name for one of its type-information rows.
struct FlatTypeAlias {
    const char* Name;
    U16 Row;
};

// One candidate name: a type-information row and the words of its name
// still to match.
class FlatPossibleDataType : public UtObject {
public:
    explicit FlatPossibleDataType(const BaseTypeInfo* infoTable) : InfoTable(infoTable) {}

    // The candidate names row's type name, from its first word on.
    void setRow(U16 row);
    U16 getRowInTypeTable() const { return RowInTypeTable; }
    // Reads the name's next word into Token; sets AtNull when there is none.
    void getToken();
    const U8* getTokenText() const { return Token; }
    bool isAtNull() const { return AtNull; }

protected:
    const BaseTypeInfo* InfoTable;
    U16 RowInTypeTable = 0;
    const U8* TokenPointer = nullptr;
    bool AtNull = false;
    U8 Token[80] = {};
};

// A name of the format driver's for a type-information row: matched in
// place of the row's own type name.
class FlatAliasDataType : public FlatPossibleDataType {
public:
    using FlatPossibleDataType::FlatPossibleDataType;
    ~FlatAliasDataType() override;

    // Call after setRow: keeps a copy of name and matches it from now on.
    UtStatus setAliasName(const U8* name);

private:
    U8* Alias = nullptr;
};

class FlatDataTypeParser : public UtObject {
public:
    // The connection gives the type-information rows and adds its aliases.
    explicit FlatDataTypeParser(FlatConnection* connection);

    // Recognises the type name at *position; on success *row is its
    // type-information row and *position stands after the name. An unknown
    // name fails without a diagnostic of its own (the caller names the
    // column).
    UtStatus whatTypeIsThis(const U8** position, U16* row);
    // Adds an alias candidate (createAliases); the parser owns it, also when
    // the add fails.
    UtStatus add(FlatPossibleDataType* candidate);
    // Adds a candidate for each of count aliases (createAliases).
    UtStatus addAliases(const FlatTypeAlias* aliases, std::size_t count);
    // One candidate per type-information row, then the driver's aliases;
    // the candidates of an earlier call are dropped.
    UtStatus createArray();
    // Drops the candidates whose name does not go on with word.
    void compareToArray(const U8* word);

    const BaseTypeInfo* getInfoTable() const { return InfoTable; }
    U16 getNumRows() const { return NumRows; }

private:
    const BaseTypeInfo* InfoTable;
    U16 NumRows;
    UtArray PossibleTypes;
    FlatConnection* con;
};
