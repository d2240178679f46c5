// Diagnostics: UtError (one diagnostic), UtErrorList (the diagnostics of one
// thread, oldest first) and UtErrorKeeper (the per-thread list).
//
// Each thread has its own list, so statements running on different threads
// never see each other's diagnostics. The list never fails to record a
// failure: when memory for a diagnostic cannot be had, a built-in "out of
// memory" diagnostic takes its place, and when the list is full the newest
// diagnostics are dropped (the first ones explain a failure best).
#pragma once

#include "utobject.h"

enum UtErrorType : U16 {
    ERRORTYPE_ERROR = 0,
    ERRORTYPE_WARNING = 1,
};

class UtError : public UtObject {
public:
    ~UtError() override;

    U16 getNumber() const { return Number; }
    const char* getText() const { return Text ? Text : ""; }
    U16 getType() const { return Type; }
    bool isWarning() const { return Type == ERRORTYPE_WARNING; }
    // Two words kept for the layer that reports the diagnostic; the ODBC
    // layer keeps the state index of the diagnostic's SQLSTATE in the first.
    U32 getDetail1() const { return Detail1; }
    U32 getDetail2() const { return Detail2; }
    void setDetail1(U32 value) { Detail1 = value; }
    void setDetail2(U32 value) { Detail2 = value; }

    // Adds text to the end of the message; fails only when memory runs out.
    UtStatus appendText(const char* text);

private:
    friend class UtErrorList;
    UtError() = default;

    U16 Number = 0;
    U16 Type = ERRORTYPE_ERROR;
    U32 Detail1 = 0;
    U32 Detail2 = 0;
    char* Text = nullptr;
    bool TextIsStatic = false;
};

class UtErrorList {
public:
    static constexpr U32 MAX_ERRORS = 64;

    UtErrorList();
    ~UtErrorList();
    UtErrorList(const UtErrorList&) = delete;
    UtErrorList& operator=(const UtErrorList&) = delete;

    // A new diagnostic not yet in the list (hand it to UtErrorKeeper::addError),
    // or nullptr when memory runs out.
    UtError* allocError(U16 number, const char* text, U16 type, U32 detail1, U32 detail2);

    U32 getCount() const { return Count; }
    UtError* at(U32 index) const { return index < Count ? Errors[index] : nullptr; }
    UtError* getLast() const { return Count ? Errors[Count - 1] : nullptr; }
    bool hasErrors() const;  // an error, not only warnings

    void add(UtError* error);
    void removeLast();
    void clear();

private:
    void restoreOutOfMemory();

    UtError* Errors[MAX_ERRORS];
    U32 Count;
    UtError OutOfMemory;
};

class UtErrorKeeper {
public:
    // The calling thread's list, created with the thread.
    static UtErrorList* getErrorList();
    static UtError* allocError(U16 number, const char* text, U16 type = ERRORTYPE_ERROR,
                               U32 detail1 = 0, U32 detail2 = 0);
    // Adds error to the thread's list; a null error (allocation failed) is
    // recorded as "out of memory". Returns UTSUCCESS unless error was null.
    static UtStatus addError(UtError* error);
    static void clearLastError();
    static void clearAll();
};

// Pushes utility message `number` (see utresourcestring.h) with an optional
// argument appended after ": ", as an error. Always returns UTFAILURE, so that
// a failing operation can end with `return utFail(...)`.
UtStatus utFail(U16 number, const char* argument = nullptr);
