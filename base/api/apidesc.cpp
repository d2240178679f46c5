// The descriptor entry points: SQLGetDescField, SQLSetDescField and
// SQLGetDescRec in both forms, SQLSetDescRec and SQLCopyDesc. Each runs on
// the descriptor handle, its lock and its diagnostics.
#include "apicall.h"

#include "basedesc.h"

#include <functional>

namespace {

// Fixes the handle type and class in one place. They must agree, because run checks the type and
// then casts to BaseDescriptor without a further check.
template <class F>
SQLRETURN onDescriptor(SQLHDESC hdesc, F&& implementation) {
    return BaseApiCall::run<BaseDescriptor>(hdesc, SQL_HANDLE_DESC, implementation);
}

SQLRETURN getDescRecEntry(SQLHDESC hdesc, SQLSMALLINT recNumber, SQLPOINTER name,
                          SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, SQLSMALLINT* type,
                          SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                          SQLSMALLINT* scale, SQLSMALLINT* nullable, bool wide) {
    // SQLGetDescRecW counts the name in characters.
    BaseTextOut out{name, bufferLength, wide, wide ? BASE_UNIT_CHARS : BASE_UNIT_BYTES};
    // Only the name needs a BaseTextOut; the other output pointers go to apiGetRec as they came,
    // nulls included.
    return onDescriptor(hdesc, [&](BaseDescriptor* d) {
        return d->apiGetRec(recNumber, out, stringLength, type, subType, length, precision, scale,
                            nullable);
    });
}

// Copying takes the locks of both descriptors. They are taken in the order
// of their addresses, so that two copies in opposite directions at once
// cannot each hold the lock the other waits for.
SQLRETURN copyDesc(SQLHDESC source, SQLHDESC target) {
    // The source is looked up by hand because run handles only the target. Its diagnostics are
    // neither cleared nor written; what the copy reports belongs to the target.
    auto* from = static_cast<BaseDescriptor*>(BaseHandle::fromOdbc(source, SQL_HANDLE_DESC));
    if (!from)
        return SQL_INVALID_HANDLE;
    // Both branches share this step, and each must hold both locks before calling it.
    auto copy = [&](BaseDescriptor* to) { return to->apiCopyFrom(*from); };
    // std::less gives pointers a total order, which a bare < does not promise. With descriptors A
    // below B, copying A to B locks A and then B, and copying B to A also locks A first.
    if (source == target || std::less<SQLHDESC>()(target, source)) {
        // Target first: run takes its lock on entry and the guard inside adds the source's. When
        // both are the same descriptor, this thread enters one lock twice, so the lock has to
        // allow re-entry.
        return onDescriptor(target, [&](BaseDescriptor* to) -> SQLRETURN {
            UtCriticalSectionGuard guard(from->getLock());
            if (guard.getStatus() != UTSUCCESS)
                return SQL_ERROR;
            return copy(to);
        });
    }
    // Source first: the guard is declared outside run, so it is released only after run has
    // finished the call and let go of the target.
    UtCriticalSectionGuard guard(from->getLock());
    if (guard.getStatus() != UTSUCCESS)
        return SQL_ERROR;
    return onDescriptor(target, copy);
}

}  // namespace

extern "C" {

// What value points to depends on field, so it is passed untyped and apiGetField does the
// interpreting.
SQLRETURN SQL_API SQLGetDescField(SQLHDESC hdesc, SQLSMALLINT recNumber, SQLSMALLINT field,
                                  SQLPOINTER value, SQLINTEGER bufferLength,
                                  SQLINTEGER* stringLength) {
    return onDescriptor(hdesc, [&](BaseDescriptor* d) {
        return d->apiGetField(recNumber, field, value, bufferLength, stringLength, false);
    });
}

// The true tells apiGetField to treat text fields as UTF-16; bufferLength goes on unconverted.
SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC hdesc, SQLSMALLINT recNumber, SQLSMALLINT field,
                                   SQLPOINTER value, SQLINTEGER bufferLength,
                                   SQLINTEGER* stringLength) {
    return onDescriptor(hdesc, [&](BaseDescriptor* d) {
        return d->apiGetField(recNumber, field, value, bufferLength, stringLength, true);
    });
}

// value may be a pointer to data or a number carried in the pointer, depending on field, so it
// must not be dereferenced here.
SQLRETURN SQL_API SQLSetDescField(SQLHDESC hdesc, SQLSMALLINT recNumber, SQLSMALLINT field,
                                  SQLPOINTER value, SQLINTEGER bufferLength) {
    return onDescriptor(hdesc, [&](BaseDescriptor* d) {
        return d->apiSetField(recNumber, field, value, bufferLength, false);
    });
}

// The wide flag is the only difference from the ANSI form.
SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC hdesc, SQLSMALLINT recNumber, SQLSMALLINT field,
                                   SQLPOINTER value, SQLINTEGER bufferLength) {
    return onDescriptor(hdesc, [&](BaseDescriptor* d) {
        return d->apiSetField(recNumber, field, value, bufferLength, true);
    });
}

// bufferLength counts bytes, as the false selects BASE_UNIT_BYTES.
SQLRETURN SQL_API SQLGetDescRec(SQLHDESC hdesc, SQLSMALLINT recNumber, SQLCHAR* name,
                                SQLSMALLINT bufferLength, SQLSMALLINT* stringLength,
                                SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length,
                                SQLSMALLINT* precision, SQLSMALLINT* scale,
                                SQLSMALLINT* nullable) {
    return getDescRecEntry(hdesc, recNumber, name, bufferLength, stringLength, type, subType,
                           length, precision, scale, nullable, false);
}

// With a 2-byte SQLWCHAR, a bufferLength of 20 describes a 40-byte buffer.
SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC hdesc, SQLSMALLINT recNumber, SQLWCHAR* name,
                                 SQLSMALLINT bufferLength, SQLSMALLINT* stringLength,
                                 SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length,
                                 SQLSMALLINT* precision, SQLSMALLINT* scale,
                                 SQLSMALLINT* nullable) {
    return getDescRecEntry(hdesc, recNumber, name, bufferLength, stringLength, type, subType,
                           length, precision, scale, nullable, true);
}

// No text is passed, so there is no W form. data, stringLength and indicator are the application's
// own addresses, handed to apiSetRec without being read here.
SQLRETURN SQL_API SQLSetDescRec(SQLHDESC hdesc, SQLSMALLINT recNumber, SQLSMALLINT type,
                                SQLSMALLINT subType, SQLLEN length, SQLSMALLINT precision,
                                SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLength,
                                SQLLEN* indicator) {
    return onDescriptor(hdesc, [&](BaseDescriptor* d) {
        return d->apiSetRec(recNumber, type, subType, length, precision, scale, data,
                            stringLength, indicator);
    });
}

// A bad source or target gives SQL_INVALID_HANDLE; the source is checked first.
SQLRETURN SQL_API SQLCopyDesc(SQLHDESC source, SQLHDESC target) { return copyDesc(source, target); }

}  // extern "C"
