// FlatOpStreamGlobalInfo: the connection's settings as the evaluator reads
// them, the evaluator stack, and the nesting count of the statement being
// compiled.
#include "flatopst.h"

#include "basediag.h"
#include "flatconn.h"
#include "flaterror.h"

#include <cstdlib>
#include <cstring>

namespace {

// Blocks grow in steps of 512, so the largest one that passes the limit below is 127 * 512 = 65024
// bytes; the next step, 65536, is refused.
constexpr U32 STACK_INITIAL_SIZE = 512;
constexpr U32 STACK_GRANULE = 512;
// A block of this size or more is refused.
constexpr U32 STACK_LIMIT = 65025;

constexpr U32 DEFAULT_MAX_BLOB_COMPARE = 512;
constexpr U32 DEFAULT_MAX_BLOB_SORT = 512;
constexpr U32 DEFAULT_CENTURY_BOUNDARY = 20;

}  // namespace

FlatOpStreamGlobalInfo::~FlatOpStreamGlobalInfo() { std::free(EvaluatorStack); }

U32 FlatOpStreamGlobalInfo::getMaxBlobCompareSize() const {
    return Connection ? Connection->getMaxBlobCompareSize() : DEFAULT_MAX_BLOB_COMPARE;
}

U32 FlatOpStreamGlobalInfo::getMaxBlobSortSize() const {
    return Connection ? Connection->getMaxBlobSortSize() : DEFAULT_MAX_BLOB_SORT;
}

U32 FlatOpStreamGlobalInfo::getCenturyBoundary() const {
    return Connection ? Connection->getCenturyBoundary() : DEFAULT_CENTURY_BOUNDARY;
}

// The count is reached through a pointer and tested before it is changed, so a refused call leaves
// it as it was.
UtStatus FlatOpStreamGlobalInfo::enterNesting(U32 steps) {
    if (*Nesting + steps > FLAT_MAX_STATEMENT_NESTING) {
        addFlatSyntaxError(FLATMSG_STATEMENT_TOO_COMPLEX);
        return UTFAILURE;
    }
    *Nesting += steps;
    return UTSUCCESS;
}

UtStatus FlatOpStreamGlobalInfo::createStack() {
    if (EvaluatorStack)
        return UTSUCCESS;
    EvaluatorStack = static_cast<U8*>(std::malloc(STACK_INITIAL_SIZE));
    if (!EvaluatorStack)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    EvaluatorStackPtr = EvaluatorStack;
    EvaluatorStackEnd = EvaluatorStack + STACK_INITIAL_SIZE;
    return UTSUCCESS;
}

// Makes room for n bytes above those in use. With 500 bytes used and n = 20, 520 rounds up to
// 1024. The sum is taken in 64 bits so that a huge n reaches the limit check instead of wrapping
// to a small size.
UtStatus FlatOpStreamGlobalInfo::resizeStack(U32 n) {
    U32 used = getEvaluatorStackOffset();
    // Whole granules, enough for what is on the stack and n bytes more.
    U64 size = (U64(used) + n + STACK_GRANULE - 1) / STACK_GRANULE * STACK_GRANULE;
    if (size < STACK_INITIAL_SIZE)
        size = STACK_INITIAL_SIZE;
    // A block that is already large enough is kept; the stack does not shrink here.
    if (EvaluatorStack && size <= getEvaluatorStackLen())
        return UTSUCCESS;
    if (size >= STACK_LIMIT) {
        addFlatSyntaxError(FLATMSG_EXPRESSION_TOO_LARGE);
        return UTFAILURE;
    }
    // On failure realloc leaves the old block valid, and the members still describe it. With no
    // block yet, it allocates the first one.
    U8* block = static_cast<U8*>(std::realloc(EvaluatorStack, size));
    if (!block)
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    EvaluatorStack = block;
    // Growing may move the block, so offsets stay valid across a push but addresses into the stack
    // do not.
    EvaluatorStackPtr = block + used;
    EvaluatorStackEnd = block + size;
    return UTSUCCESS;
}

// Reserves length bytes without filling them in. With no stack yet, even a push of zero bytes
// allocates one.
UtStatus FlatOpStreamGlobalInfo::pushOperand(U32 length, U32* offset) {
    if (U64(EvaluatorStackEnd - EvaluatorStackPtr) < length || !EvaluatorStack) {
        if (resizeStack(length) != UTSUCCESS)
            return UTFAILURE;
    }
    // Taken after any growth and before the top moves, so it is where the reserved bytes start.
    if (offset)
        *offset = getEvaluatorStackOffset();
    EvaluatorStackPtr += length;
    return UTSUCCESS;
}

UtStatus FlatOpStreamGlobalInfo::pushOperand(const void* data, U32 length) {
    // The bytes may lie on the stack itself, which growing moves.
    const U8* bytes = static_cast<const U8*>(data);
    bool onStack = EvaluatorStack && bytes >= EvaluatorStack && bytes < EvaluatorStackEnd;
    U32 sourceOffset = onStack ? U32(bytes - EvaluatorStack) : 0;
    U32 offset = 0;
    if (pushOperand(length, &offset) != UTSUCCESS)
        return UTFAILURE;
    if (onStack)
        bytes = EvaluatorStack + sourceOffset;
    // memmove, because a source on the stack may overlap the bytes just reserved. A zero length
    // skips the copy, so data may then be null.
    if (length > 0)
        std::memmove(EvaluatorStack + offset, bytes, length);
    return UTSUCCESS;
}
