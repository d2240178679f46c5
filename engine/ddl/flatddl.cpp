/*
 * Finds the row of the connection's type table that a type name in a statement means, where the
 * name may be several words long. whatTypeIsThis fills PossibleTypes with one candidate per table
 * row and lets the connection add aliases, then reads the statement word by word while
 * compareToArray drops the candidates that no longer fit. The search ends when a single, fully
 * read candidate is left, or none.
 */
#include "flatddl.h"

#include "basediag.h"
#include "basetypeinfo.h"
#include "buttoken.h"
#include "utstr.h"
#include "uterror.h"

#include "flatconn.h"
#include "flatowned.h"

namespace {

// readTypeWord takes no size, so each buffer passed to it must hold this many bytes.
constexpr U32 FLAT_TYPE_WORD_SIZE = 80;

// Reads the next word of a type name or of a statement; false at the end.
// A word the tokenizer cannot read (too long, an open quote) ends the name:
// it names no type, and its diagnostic is dropped so that an unknown type
// is reported once, by the caller.
bool readTypeWord(const U8** position, U8* word) {
    if (buttoken(position, word, TOKEN_SQLWORD, FLAT_TYPE_WORD_SIZE) != UTSUCCESS) {
        UtErrorKeeper::clearLastError();
        return false;
    }
    return word[0] != '\0';
}

}  // namespace

// --- FlatPossibleDataType ---------------------------------------------------------

void FlatPossibleDataType::setRow(U16 row) {
    RowInTypeTable = row;
    TokenPointer = reinterpret_cast<const U8*>(InfoTable[row].TypeName);
    AtNull = false;
}

void FlatPossibleDataType::getToken() {
    AtNull = !TokenPointer || !readTypeWord(&TokenPointer, Token);
}

// --- FlatAliasDataType ------------------------------------------------------------

FlatAliasDataType::~FlatAliasDataType() { delete[] Alias; }

UtStatus FlatAliasDataType::setAliasName(const U8* name) {
    if (flatReplaceOwnedString(&Alias, name) != UTSUCCESS)
        return UTFAILURE;
    TokenPointer = Alias;
    AtNull = false;
    return UTSUCCESS;
}

// --- FlatDataTypeParser -----------------------------------------------------------

FlatDataTypeParser::FlatDataTypeParser(FlatConnection* connection)
    : InfoTable(connection->getTypeInfo(0)), NumRows(connection->getNumRowsTypeInfo()),
      con(connection) {
    PossibleTypes.setDeleteContentsOnDestruct(true);
}

UtStatus FlatDataTypeParser::add(FlatPossibleDataType* candidate) {
    if (!candidate)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    if (PossibleTypes.add(candidate) == UTSUCCESS)
        return UTSUCCESS;
    delete candidate;
    return UTFAILURE;
}

UtStatus FlatDataTypeParser::addAliases(const FlatTypeAlias* aliases, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        auto* candidate = new FlatAliasDataType(InfoTable);
        if (!candidate)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        // setRow must come first: it points the candidate at the table's type name, and
        // setAliasName then redirects it to the alias.
        candidate->setRow(aliases[n].Row);
        if (candidate->setAliasName(reinterpret_cast<const U8*>(aliases[n].Name)) != UTSUCCESS) {
            delete candidate;
            return UTFAILURE;
        }
        if (add(candidate) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

UtStatus FlatDataTypeParser::createArray() {
    PossibleTypes.deleteContents();
    for (U16 row = 0; row < NumRows; ++row) {
        auto* candidate = new FlatPossibleDataType(InfoTable);
        if (candidate)
            candidate->setRow(row);
        if (add(candidate) != UTSUCCESS)
            return UTFAILURE;
    }
    return con->createAliases(this);
}

void FlatDataTypeParser::compareToArray(const U8* word) {
    // Runs from the end so that a deletion does not shift candidates still to be visited. A
    // candidate whose name ended in an earlier round is dropped; one that ends in this round
    // stays, whatever the word is.
    for (U32 n = PossibleTypes.getCount(); n-- > 0;) {
        auto* candidate = static_cast<FlatPossibleDataType*>(PossibleTypes[n]);
        bool keep = !candidate->isAtNull();
        if (keep) {
            candidate->getToken();
            keep = candidate->isAtNull() || strEqualCi(candidate->getTokenText(), word);
        }
        if (!keep)
            PossibleTypes.deleteAtIndex(n);
    }
}

UtStatus FlatDataTypeParser::whatTypeIsThis(const U8** position, U16* row) {
    if (createArray() != UTSUCCESS)
        return UTFAILURE;
    const U8* cursor = *position;
    U8 word[FLAT_TYPE_WORD_SIZE];
    // With types LONG and LONG VARCHAR, the text LONG (10) keeps both at LONG. At "(" LONG has
    // ended and LONG VARCHAR does not match, so LONG is chosen and the position returns to before
    // "(". Candidates with identical words end and are dropped together, so names and aliases must
    // differ to be found.
    while (PossibleTypes.getCount() > 0) {
        const U8* beforeWord = cursor;
        if (!readTypeWord(&cursor, word))
            word[0] = '\0';
        compareToArray(word);
        if (PossibleTypes.getCount() == 1) {
            const auto* chosen = static_cast<FlatPossibleDataType*>(PossibleTypes[0]);
            if (chosen->isAtNull()) {
                *row = chosen->getRowInTypeTable();
                *position = beforeWord;
                return UTSUCCESS;
            }
        }
    }
    return UTFAILURE;
}
