/*
 * Builds diagnostics and keeps them in a fixed-size list per thread. utFail allocates one, appends
 * its argument and passes it to add, which takes ownership. A null pointer arriving there is
 * replaced by OutOfMemory, a member of the list itself, so add and removeLast compare against it
 * before deleting.
 */
#include "uterror.h"

#include "utresourcestring.h"

#include <cstdlib>
#include <cstring>

namespace {

// Null text gives an empty string, so a null result can only mean that malloc failed.
char* copyText(const char* text)
{
    std::size_t len = text ? std::strlen(text) : 0;
    char* copy = static_cast<char*>(std::malloc(len + 1));
    if (copy) {
        if (len)
            std::memcpy(copy, text, len);
        copy[len] = '\0';
    }
    return copy;
}

}  // namespace

UtError::~UtError()
{
    if (!TextIsStatic)
        std::free(Text);
}

UtStatus UtError::appendText(const char* text)
{
    std::size_t oldLen = Text ? std::strlen(Text) : 0;
    std::size_t addLen = text ? std::strlen(text) : 0;
    // The joined text is complete before the old one is freed: a failed allocation leaves the
    // message unchanged, and text may even point into Text.
    char* joined = static_cast<char*>(std::malloc(oldLen + addLen + 1));
    if (!joined)
        return UTFAILURE;
    if (oldLen)
        std::memcpy(joined, Text, oldLen);
    if (addLen)
        std::memcpy(joined + oldLen, text, addLen);
    joined[oldLen + addLen] = '\0';
    if (!TextIsStatic)
        std::free(Text);
    Text = joined;
    TextIsStatic = false;
    return UTSUCCESS;
}

UtErrorList::UtErrorList()
{
    Count = 0;
    restoreOutOfMemory();
}

// The one built-in diagnostic serves every lost allocation of the thread:
// what a use appended to it or set in it must not reach the next use.
void UtErrorList::restoreOutOfMemory()
{
    // appendText may have swapped the static text for a heap copy, which must be freed before the
    // pointer is overwritten.
    if (!OutOfMemory.TextIsStatic)
        std::free(OutOfMemory.Text);
    OutOfMemory.Number = UTMSG_NO_MEMORY;
    OutOfMemory.Type = ERRORTYPE_ERROR;
    OutOfMemory.Detail1 = 0;
    OutOfMemory.Detail2 = 0;
    OutOfMemory.Text = const_cast<char*>(UtResourceString::lookup(UTMSG_NO_MEMORY));
    OutOfMemory.TextIsStatic = true;
}

UtErrorList::~UtErrorList()
{
    clear();
}

UtError* UtErrorList::allocError(U16 number, const char* text, U16 type, U32 detail1,
                                 U32 detail2)
{
    UtError* error = new UtError;
    if (!error)
        return nullptr;
    error->Text = copyText(text);
    if (!error->Text) {
        delete error;
        return nullptr;
    }
    error->Number = number;
    error->Type = type;
    error->Detail1 = detail1;
    error->Detail2 = detail2;
    return error;
}

bool UtErrorList::hasErrors() const
{
    for (U32 i = 0; i < Count; i++)
        if (!Errors[i]->isWarning())
            return true;
    return false;
}

void UtErrorList::add(UtError* error)
{
    if (!error)
        error = &OutOfMemory;
    // With 64 entries present the 65th is deleted here, so callers must not use error after adding
    // it. Consecutive lost allocations share one entry.
    if (Count == MAX_ERRORS || (error == &OutOfMemory && Count && getLast() == &OutOfMemory)) {
        if (error != &OutOfMemory)
            delete error;
        return;
    }
    Errors[Count++] = error;
}

void UtErrorList::removeLast()
{
    if (!Count)
        return;
    UtError* error = Errors[--Count];
    if (error == &OutOfMemory)
        restoreOutOfMemory();
    else
        delete error;
}

void UtErrorList::clear()
{
    while (Count)
        removeLast();
}

UtErrorList* UtErrorKeeper::getErrorList()
{
    // Constructed on the thread's first call; its destructor frees remaining diagnostics when the
    // thread ends.
    thread_local UtErrorList list;
    return &list;
}

UtError* UtErrorKeeper::allocError(U16 number, const char* text, U16 type, U32 detail1,
                                   U32 detail2)
{
    return getErrorList()->allocError(number, text, type, detail1, detail2);
}

UtStatus UtErrorKeeper::addError(UtError* error)
{
    getErrorList()->add(error);
    return error ? UTSUCCESS : UTFAILURE;
}

void UtErrorKeeper::clearLastError()
{
    getErrorList()->removeLast();
}

void UtErrorKeeper::clearAll()
{
    getErrorList()->clear();
}

UtStatus utFail(U16 number, const char* argument)
{
    UtError* error = UtErrorKeeper::allocError(number, UtResourceString::lookup(number));
    // For UTMSG_LOCK with argument "busy" the text becomes "Cannot enter critical section: busy".
    // If either append fails, the partial message is discarded and the null pointer makes addError
    // record "out of memory" instead.
    if (error && argument && *argument) {
        if (error->appendText(": ") != UTSUCCESS || error->appendText(argument) != UTSUCCESS) {
            delete error;
            error = nullptr;
        }
    }
    UtErrorKeeper::addError(error);
    return UTFAILURE;
}
