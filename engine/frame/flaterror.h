// The engine's error helpers: the one way the engine reports a failure or a
// warning besides the ODBC layer's addOdbcError and addNativeResourceError.
// Each pushes (or extends) a diagnostic on the calling thread's error list;
// a failing operation pushes exactly one and then returns UTFAILURE.
//
// Message texts come from the utility library's message table by number;
// each helper returns the status of the add (UTSUCCESS unless memory ran
// out, in which case "out of memory" was recorded instead).
#pragma once

#include "utdefs.h"
#include "uterror.h"

// An error (HY000) with message number's text, or with the caller's text.
UtStatus addError(U16 number);
UtStatus addError(U16 number, const char* text);
// The same as a warning.
UtStatus addWarning(U16 number);
// Appends message number's text to the newest diagnostic, or to the one at
// position (0: the oldest) of the thread's list; nothing when there is none.
UtStatus appendTextToLastError(U16 number);
UtStatus appendTextToErrorAtPos(U16 number, U32 position);
// A compile-time error: syntax error or access violation (42000) with
// message number, the offending text (when given) appended after ": ".
UtStatus addFlatSyntaxError(U16 number, const char* argument = nullptr);

// Runs cleanup after a failure has been reported and drops whatever the
// cleanup reports besides, so that the failing call keeps its one
// diagnostic.
template <typename Cleanup>
void dropErrorsOf(Cleanup cleanup) {
    const U32 before = UtErrorKeeper::getErrorList()->getCount();
    cleanup();
    while (UtErrorKeeper::getErrorList()->getCount() > before)
        UtErrorKeeper::clearLastError();
}

// Copies message id's text into buffer (size bytes with the terminator,
// cut at a character boundary when it does not fit) and returns the length
// copied, without the terminator.
U16 winGetString(char* buffer, U32 size, U16 id);
