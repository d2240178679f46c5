/*
 * Turns message numbers or ready text into diagnostics. New errors and warnings are built and
 * queued through UtErrorKeeper, an existing entry is extended in place, and syntax errors go
 * through addNativeResourceError with their own state. Message texts come from UtResourceString,
 * which also serves the plain copy into a caller's buffer.
 */
#include "flaterror.h"

#include "basediag.h"
#include "uterror.h"
#include "utresourcestring.h"

#include <cstring>

namespace {

UtStatus pushMessage(U16 number, const char* text, U16 type) {
    return UtErrorKeeper::addError(UtErrorKeeper::allocError(number, text, type));
}

// The longest start of text, at most limit bytes, that ends between two
// UTF-8 characters.
size_t cutAtCharacter(const char* text, size_t limit) {
    // Reads text[limit], the first byte left out, so that byte must exist. For "aé" (61 C3 A9) and
    // limit 2, A9 is a continuation byte, so the cut moves back to 1 and leaves "a".
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80)
        --limit;
    return limit;
}

UtStatus appendMessage(UtError* error, U16 number) {
    if (!error)
        return UTSUCCESS;
    return error->appendText(UtResourceString::lookup(number));
}

}  // namespace

UtStatus addError(U16 number) {
    return pushMessage(number, UtResourceString::lookup(number), ERRORTYPE_ERROR);
}

UtStatus addError(U16 number, const char* text) { return pushMessage(number, text, ERRORTYPE_ERROR); }

UtStatus addWarning(U16 number) {
    return pushMessage(number, UtResourceString::lookup(number), ERRORTYPE_WARNING);
}

UtStatus appendTextToLastError(U16 number) {
    return appendMessage(UtErrorKeeper::getErrorList()->getLast(), number);
}

UtStatus appendTextToErrorAtPos(U16 number, U32 position) {
    return appendMessage(UtErrorKeeper::getErrorList()->at(position), number);
}

UtStatus addFlatSyntaxError(U16 number, const char* argument) {
    return addNativeResourceError(BASE_STATE_SYNTAX, number, argument);
}

U16 winGetString(char* buffer, U32 size, U16 id) {
    if (!buffer || size == 0)
        return 0;
    const char* text = UtResourceString::lookup(id);
    size_t length = std::strlen(text);
    // A length equal to size is cut too, because the terminator needs the last byte.
    if (length >= size)
        length = cutAtCharacter(text, size - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<U16>(length);
}
