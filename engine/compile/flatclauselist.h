// FlatClauseList: the items of a comma-separated ORDER BY or GROUP BY
// list. Commas inside parentheses or quotes do not split an item; an item
// is trimmed, and a trailing ASC, ASCENDING, DESC or DESCENDING (any case)
// is taken off it and reported. Each item comes as an owned NUL-terminated
// copy for the expression compiler.
#pragma once

#include "utscanner.h"

class FlatClauseList {
public:
    explicit FlatClauseList(const U8* text) : Scanner(UtSubString(text), '(', ')') {}
    ~FlatClauseList() { delete[] Copy; }
    FlatClauseList(const FlatClauseList&) = delete;
    FlatClauseList& operator=(const FlatClauseList&) = delete;

    // *found false after the last item. With sortWords the direction word
    // is recognised.
    UtStatus next(bool sortWords, bool* found);

    // The current item, empty for ",," or a trailing comma.
    const U8* getText() const { return Copy; }
    bool isEmpty() const { return NumTokens == 0; }
    bool isDescending() const { return Descending; }
    // One token of decimal digits only.
    bool isColumnNumber() const;

private:
    UtScanner Scanner;
    U8* Copy = nullptr;
    U32 NumTokens = 0;
    bool Descending = false;
};
