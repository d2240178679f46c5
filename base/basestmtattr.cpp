// Statement attributes and cursor names. Row and parameter array settings
// live in the header fields of the descriptors in use (an explicit
// application descriptor carries them with it); the others here.
#include "basestmt.h"

#include "api/apicall.h"

#include "baseconn.h"
#include "basedesc.h"
#include "utstr.h"

#include <cstring>

namespace {

// Counted in bytes of the std::string, without a terminator: a name of 128 bytes is accepted, one
// of 129 is refused.
constexpr size_t MAX_CURSOR_NAME = 128;

// Attributes that are addresses or handles travel in the same integer field as plain numbers, and
// SQLULEN is wide enough to hold a pointer. Nothing about the address is checked here; zero comes
// out as null.
template <class T>
T* asPointer(SQLULEN number) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(number));
}

// The length test comes first so that the comparison never covers more bytes than the text has.
// With the prefix "SQL_CUR" (7 bytes), "sql_cursor1" matches, while "SQL" is turned down on its
// size alone.
bool startsWithNoCase(const std::string& text, const char* prefix) {
    const U32 length = static_cast<U32>(strlen(prefix));
    return text.size() >= length &&
           strCompareCi(reinterpret_cast<const U8*>(text.c_str()), length,
                        reinterpret_cast<const U8*>(prefix), length) == 0;
}

SQLULEN asNumber(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// The failure state is raised here, so a caller that sees a failure returns plain UTFAILURE and
// does not raise a state again.
UtStatus checkChoice(SQLULEN value, SQLULEN first, SQLULEN second) {
    return value == first || value == second ? UTSUCCESS : baseFailStatus(BASE_STATE_BAD_ATTRIBUTE_VALUE);
}

// A value the statement cannot have: it takes the nearest it can, and says so.
void substitute(SQLULEN* target, SQLULEN value) {
    *target = value;
    // The call still succeeds, and a later read returns the substitute: asking for
    // SQL_CURSOR_DYNAMIC stores, and then reports, SQL_CURSOR_STATIC.
    addOdbcWarning(BASE_STATE_OPTION_CHANGED);
}

}  // namespace

// The option methods below work in UtStatus; baseResult turns that into the return code ODBC
// expects. The getter goes the same way.
SQLRETURN BaseStatement::apiSetAttr(SQLINTEGER attribute, const BaseAttrValue& value) {
    return baseResult(setStmtOption(attribute, value));
}

SQLRETURN BaseStatement::apiGetAttr(SQLINTEGER attribute, BaseAttrValue* value) {
    return baseResult(getStmtOption(attribute, value));
}

// The attributes that shape the cursor: fixed while it is open, and while
// the statement is prepared, since preparing planned for them.
UtStatus BaseStatement::setCursorOption(SQLINTEGER option, SQLULEN value) {
    // Tested before the general state check, so that an open cursor is reported as such even when
    // State has moved on as well.
    if (isCursorOpen())
        return baseFailStatus(BASE_STATE_CURSOR_STATE);
    if (State != STMT_ALLOCATED)
        return baseFailStatus(BASE_STATE_CANNOT_SET_NOW);
    switch (option) {
    case SQL_ATTR_CURSOR_TYPE:
        if (value == SQL_CURSOR_FORWARD_ONLY || value == SQL_CURSOR_STATIC)
            CursorType = value;
        else if (value == SQL_CURSOR_KEYSET_DRIVEN || value == SQL_CURSOR_DYNAMIC)
            substitute(&CursorType, SQL_CURSOR_STATIC);
        else
            return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE_VALUE);
        return UTSUCCESS;
    case SQL_ATTR_CURSOR_SCROLLABLE:
        if (checkChoice(value, SQL_NONSCROLLABLE, SQL_SCROLLABLE) != UTSUCCESS)
            return UTFAILURE;
        // Scrollability has no field of its own but is another view of CursorType, so whichever of
        // the two attributes is set last wins. Setting SQL_SCROLLABLE makes the type read back as
        // static; setting the type to forward-only afterwards makes the cursor read back as not
        // scrollable.
        CursorType = value == SQL_SCROLLABLE ? SQL_CURSOR_STATIC : SQL_CURSOR_FORWARD_ONLY;
        return UTSUCCESS;
    case SQL_ATTR_CONCURRENCY:
        if (value == SQL_CONCUR_READ_ONLY || value == SQL_CONCUR_LOCK)
            Concurrency = value;
        else if (value == SQL_CONCUR_ROWVER || value == SQL_CONCUR_VALUES)
            substitute(&Concurrency, SQL_CONCUR_LOCK);
        else
            return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE_VALUE);
        return UTSUCCESS;
    case SQL_ATTR_CURSOR_SENSITIVITY:
        if (value == SQL_UNSPECIFIED || value == SQL_INSENSITIVE)
            CursorSensitivity = value;
        else if (value == SQL_SENSITIVE)
            substitute(&CursorSensitivity, SQL_INSENSITIVE);
        else
            return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE_VALUE);
        return UTSUCCESS;
    case SQL_ATTR_SIMULATE_CURSOR:
        // SQL_SC_UNIQUE is the highest of the consecutive values that start at zero, and the value
        // is unsigned, so one upper bound covers the whole range.
        if (value > SQL_SC_UNIQUE)
            return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE_VALUE);
        SimulateCursor = value;
        return UTSUCCESS;
    // This relies on setStmtOption passing on just the attributes of this group. One added to its
    // list without a case here would be treated as a bookmark setting.
    default:  // SQL_ATTR_USE_BOOKMARKS
        if (value == SQL_UB_OFF)
            return UTSUCCESS;
        // A legal ODBC value that is not supported gets a different state from a value ODBC does
        // not define.
        return baseFailStatus(value == SQL_UB_ON || value == SQL_UB_VARIABLE ? BASE_STATE_NOT_IMPLEMENTED
                                                                   : BASE_STATE_BAD_ATTRIBUTE_VALUE);
    }
}

// The application descriptors: an explicit descriptor of this connection,
// or null or the statement's own implicit one to go back to that. Another
// statement's implicit descriptor cannot be shared (HY017).
UtStatus BaseStatement::setDescriptorHandle(SQLINTEGER option, SQLULEN value) {
    // Implementation descriptors can be read through getStmtOption but not replaced.
    if (option == SQL_ATTR_IMP_ROW_DESC || option == SQL_ATTR_IMP_PARAM_DESC)
        return baseFailStatus(BASE_STATE_IMPLICIT_DESC);
    const bool rows = option == SQL_ATTR_APP_ROW_DESC;
    // A reference to the member pointer, so that the assignments below change the statement itself
    // and one path serves both row and parameter descriptors.
    BaseDescriptor*& target = rows ? ExplicitARD : ExplicitAPD;
    const BaseDescriptor* implicit = rows ? ARD.get() : APD.get();
    void* handle = asPointer<void>(value);
    // This must come before the allocation check, which would otherwise refuse the statement's own
    // implicit descriptor. The field is set to null rather than to the implicit address, as null
    // stands for "no explicit descriptor".
    if (!handle || handle == implicit) {
        target = nullptr;
        return UTSUCCESS;
    }
    // The cast down relies on having asked fromOdbc for a descriptor handle. A null result is
    // refused before anything is read from it.
    auto* given = static_cast<BaseDescriptor*>(BaseHandle::fromOdbc(handle, SQL_HANDLE_DESC));
    if (!given)
        return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE_VALUE);
    if (given->getAllocType() != SQL_DESC_ALLOC_USER)
        return baseFailStatus(BASE_STATE_IMPLICIT_DESC);
    if (given->getOwnerCon() != OwnerCon)
        return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE_VALUE);
    // Only the address is kept, without ownership. The descriptor has to be withdrawn through
    // releaseDescriptor before it goes away, or the statement is left with a dangling pointer.
    target = given;
    return UTSUCCESS;
}

// Frees nothing. The two fields are tested independently because one explicit descriptor may serve
// as both row and parameter descriptor of the same statement.
void BaseStatement::releaseDescriptor(const BaseDescriptor* descriptor) {
    if (ExplicitARD == descriptor)
        ExplicitARD = nullptr;
    if (ExplicitAPD == descriptor)
        ExplicitAPD = nullptr;
}

UtStatus BaseStatement::setStmtOption(SQLINTEGER option, const BaseAttrValue& value) {
    // Data at execution walks the parameter arrays and descriptors as they
    // were when the statement executed: none of them may change under it.
    if (State == STMT_NEED_DATA)
        return baseFailStatus(BASE_STATE_SEQUENCE);
    const SQLULEN number = value.Number;
    switch (option) {
    case SQL_ATTR_CURSOR_TYPE:
    case SQL_ATTR_CURSOR_SCROLLABLE:
    case SQL_ATTR_CONCURRENCY:
    case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_SIMULATE_CURSOR:
    case SQL_ATTR_USE_BOOKMARKS:
        return setCursorOption(option, number);
    case SQL_ATTR_ROW_ARRAY_SIZE:
        if (!number)
            return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE_VALUE);
        // The size goes to the descriptor in use, not to the statement. If 10 is set while an
        // explicit descriptor is in place, going back to the implicit one brings back that one's
        // own size.
        getARD()->setArraySize(number);
        return UTSUCCESS;
    case SQL_ROWSET_SIZE:
        if (!number)
            return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE_VALUE);
        // Kept apart from the row array size: in ODBC this is the rowset size of SQLExtendedFetch,
        // so setting one leaves the other as it was.
        RowsetSize = number;
        return UTSUCCESS;
    case SQL_ATTR_ROW_BIND_TYPE: getARD()->setBindType(number); return UTSUCCESS;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: getARD()->setBindOffsetPtr(asPointer<SQLLEN>(number)); return UTSUCCESS;
    case SQL_ATTR_ROW_OPERATION_PTR: getARD()->setArrayStatusPtr(asPointer<SQLUSMALLINT>(number)); return UTSUCCESS;
    // The row status array belongs to the IRD and the row operation array above to the ARD. Both
    // use the same setter name, so picking the wrong descriptor would overwrite the other array's
    // address.
    case SQL_ATTR_ROW_STATUS_PTR: IRD->setArrayStatusPtr(asPointer<SQLUSMALLINT>(number)); return UTSUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR: IRD->setRowsProcessedPtr(asPointer<SQLULEN>(number)); return UTSUCCESS;
    case SQL_ATTR_PARAMSET_SIZE:
        if (!number)
            return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE_VALUE);
        getAPD()->setArraySize(number);
        return UTSUCCESS;
    case SQL_ATTR_PARAM_BIND_TYPE: getAPD()->setBindType(number); return UTSUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: getAPD()->setBindOffsetPtr(asPointer<SQLLEN>(number)); return UTSUCCESS;
    case SQL_ATTR_PARAM_OPERATION_PTR: getAPD()->setArrayStatusPtr(asPointer<SQLUSMALLINT>(number)); return UTSUCCESS;
    case SQL_ATTR_PARAM_STATUS_PTR:
    case SQL_ATTR_PARAMS_PROCESSED_PTR: {
        // getIPD can fail and return null, so it is tested before use, here and in getStmtOption.
        BaseIPD* ipd = getIPD();
        if (!ipd)
            return UTFAILURE;
        if (option == SQL_ATTR_PARAM_STATUS_PTR)
            ipd->setArrayStatusPtr(asPointer<SQLUSMALLINT>(number));
        else
            ipd->setRowsProcessedPtr(asPointer<SQLULEN>(number));
        return UTSUCCESS;
    }
    // Zero is accepted here, unlike for the array sizes, since in ODBC it means no limit.
    case SQL_ATTR_MAX_ROWS: MaxRows = number; return UTSUCCESS;
    case SQL_ATTR_MAX_LENGTH: MaxLength = number; return UTSUCCESS;
    case SQL_ATTR_KEYSET_SIZE: KeysetSize = number; return UTSUCCESS;
    case SQL_ATTR_QUERY_TIMEOUT:
        // Statements run without a time limit; asking for one gets "none".
        if (number)
            addOdbcWarning(BASE_STATE_OPTION_CHANGED);
        // Nothing is stored: a request for 30 succeeds with the warning, and the timeout still
        // reads back as 0.
        return UTSUCCESS;
    case SQL_ATTR_ASYNC_ENABLE:
        return baseRefuseAsync(number);
    case SQL_ATTR_NOSCAN:
        if (checkChoice(number, SQL_NOSCAN_ON, SQL_NOSCAN_OFF) != UTSUCCESS)
            return UTFAILURE;
        NoScan = number == SQL_NOSCAN_ON;
        return UTSUCCESS;
    case SQL_ATTR_RETRIEVE_DATA:
        if (checkChoice(number, SQL_RD_ON, SQL_RD_OFF) != UTSUCCESS)
            return UTFAILURE;
        RetrieveData = number;
        return UTSUCCESS;
    case SQL_ATTR_METADATA_ID:
        if (checkChoice(number, SQL_TRUE, SQL_FALSE) != UTSUCCESS)
            return UTFAILURE;
        MetadataId = number;
        return UTSUCCESS;
    case SQL_ATTR_ENABLE_AUTO_IPD:
        // Off is the only setting there is, so asking for it succeeds without storing anything,
        // and the getter answers SQL_FALSE without looking at a field.
        if (number == SQL_FALSE)
            return UTSUCCESS;
        return baseFailStatus(number == SQL_TRUE ? BASE_STATE_NOT_IMPLEMENTED : BASE_STATE_BAD_ATTRIBUTE_VALUE);
    case SQL_ATTR_FETCH_BOOKMARK_PTR: FetchBookmarkPtr = asPointer<void>(number); return UTSUCCESS;
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
        return setDescriptorHandle(option, number);
    default:  // SQL_ATTR_ROW_NUMBER is read-only
        return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE);
    }
}

// Every attribute here is a number, or a pointer or handle carried as one, so IsText is cleared up
// front. On failure Number keeps what the caller had in it.
UtStatus BaseStatement::getStmtOption(SQLINTEGER option, BaseAttrValue* value) {
    SQLULEN& number = value->Number;
    value->IsText = false;
    switch (option) {
    case SQL_ATTR_CURSOR_TYPE: number = CursorType; return UTSUCCESS;
    case SQL_ATTR_CURSOR_SCROLLABLE:
        number = CursorType == SQL_CURSOR_FORWARD_ONLY ? SQL_NONSCROLLABLE : SQL_SCROLLABLE;
        return UTSUCCESS;
    case SQL_ATTR_CONCURRENCY: number = Concurrency; return UTSUCCESS;
    case SQL_ATTR_CURSOR_SENSITIVITY: number = CursorSensitivity; return UTSUCCESS;
    case SQL_ATTR_SIMULATE_CURSOR: number = SimulateCursor; return UTSUCCESS;
    case SQL_ATTR_USE_BOOKMARKS: number = SQL_UB_OFF; return UTSUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE: number = getARD()->getArraySize(); return UTSUCCESS;
    case SQL_ROWSET_SIZE: number = RowsetSize; return UTSUCCESS;
    case SQL_ATTR_ROW_BIND_TYPE: number = getARD()->getBindType(); return UTSUCCESS;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: number = asNumber(getARD()->getBindOffsetPtr()); return UTSUCCESS;
    case SQL_ATTR_ROW_OPERATION_PTR: number = asNumber(getARD()->getArrayStatusPtr()); return UTSUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR: number = asNumber(IRD->getArrayStatusPtr()); return UTSUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR: number = asNumber(IRD->getRowsProcessedPtr()); return UTSUCCESS;
    case SQL_ATTR_PARAMSET_SIZE: number = getAPD()->getArraySize(); return UTSUCCESS;
    case SQL_ATTR_PARAM_BIND_TYPE: number = getAPD()->getBindType(); return UTSUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: number = asNumber(getAPD()->getBindOffsetPtr()); return UTSUCCESS;
    case SQL_ATTR_PARAM_OPERATION_PTR: number = asNumber(getAPD()->getArrayStatusPtr()); return UTSUCCESS;
    case SQL_ATTR_PARAM_STATUS_PTR:
    case SQL_ATTR_PARAMS_PROCESSED_PTR: {
        BaseIPD* ipd = getIPD();
        if (!ipd)
            return UTFAILURE;
        number = option == SQL_ATTR_PARAM_STATUS_PTR ? asNumber(ipd->getArrayStatusPtr())
                                                     : asNumber(ipd->getRowsProcessedPtr());
        return UTSUCCESS;
    }
    case SQL_ATTR_MAX_ROWS: number = MaxRows; return UTSUCCESS;
    case SQL_ATTR_MAX_LENGTH: number = MaxLength; return UTSUCCESS;
    case SQL_ATTR_KEYSET_SIZE: number = KeysetSize; return UTSUCCESS;
    case SQL_ATTR_QUERY_TIMEOUT: number = 0; return UTSUCCESS;
    case SQL_ATTR_ASYNC_ENABLE: number = SQL_ASYNC_ENABLE_OFF; return UTSUCCESS;
    case SQL_ATTR_NOSCAN: number = NoScan ? SQL_NOSCAN_ON : SQL_NOSCAN_OFF; return UTSUCCESS;
    case SQL_ATTR_RETRIEVE_DATA: number = RetrieveData; return UTSUCCESS;
    case SQL_ATTR_METADATA_ID: number = MetadataId; return UTSUCCESS;
    case SQL_ATTR_ENABLE_AUTO_IPD: number = SQL_FALSE; return UTSUCCESS;
    case SQL_ATTR_FETCH_BOOKMARK_PTR: number = asNumber(FetchBookmarkPtr); return UTSUCCESS;
    // RowNumber counts only while the statement is on a row; otherwise 0 is reported, which in
    // ODBC means the number cannot be determined.
    case SQL_ATTR_ROW_NUMBER: number = OnRow ? RowNumber : 0; return UTSUCCESS;
    // Gives the descriptor in use, so the explicit one if set. Passing the implicit handle back to
    // the setter of the same statement is therefore valid and clears the explicit one.
    case SQL_ATTR_APP_ROW_DESC: number = asNumber(getARD()); return UTSUCCESS;
    case SQL_ATTR_APP_PARAM_DESC: number = asNumber(getAPD()); return UTSUCCESS;
    case SQL_ATTR_IMP_ROW_DESC: number = asNumber(IRD.get()); return UTSUCCESS;
    case SQL_ATTR_IMP_PARAM_DESC: {
        BaseIPD* ipd = getIPD();
        if (!ipd)
            return UTFAILURE;
        number = asNumber(ipd);
        return UTSUCCESS;
    }
    default:
        return baseFailStatus(BASE_STATE_BAD_ATTRIBUTE);
    }
}

// --- Cursor names ----------------------------------------------------------

SQLRETURN BaseStatement::apiSetCursorName(const std::string& name) {
    SQLRETURN rc = checkCanPrepare();
    if (rc != SQL_SUCCESS)
        return rc;
    // Names beginning SQL_CUR or SQLCUR are the driver's own.
    if (name.empty() || name.size() > MAX_CURSOR_NAME || startsWithNoCase(name, "SQL_CUR") ||
        startsWithNoCase(name, "SQLCUR")) {
        addOdbcError(BASE_STATE_BAD_CURSOR_NAME);
        return SQL_ERROR;
    }
    // The lock is held from the search to the assignment. Without it, two statements of one
    // connection could both find a name free and both take it.
    UtCriticalSectionGuard guard(OwnerCon->getStatementsLock());
    if (guard.getStatus() != UTSUCCESS)
        return SQL_ERROR;
    if (OwnerCon->isCursorNameInUse(name, this)) {
        addOdbcError(BASE_STATE_DUPLICATE_CURSOR_NAME);
        return SQL_ERROR;
    }
    // Reached only when every check has passed, so a refused name leaves the earlier one in force.
    CursorName = name;
    return SQL_SUCCESS;
}

// A statement without a name is given one on the first request, and it is stored, so later calls
// return the same name.
SQLRETURN BaseStatement::apiGetCursorName(const BaseTextOut& out, SQLSMALLINT* length) {
    std::string name;
    {
        // The lock covers making, storing and copying the name. The block ends before the caller's
        // buffer is written, which then works from the local copy.
        UtCriticalSectionGuard guard(OwnerCon->getStatementsLock());
        if (guard.getStatus() != UTSUCCESS)
            return SQL_ERROR;
        if (CursorName.empty())
            CursorName = OwnerCon->makeCursorName();
        name = CursorName;
    }
    SQLLEN fullLength = 0;
    UtStatus status = baseWriteText(out, name, &fullLength);
    // The length is stored whatever the status, so a caller whose buffer was too small can still
    // learn the size needed.
    baseStoreLength(length, fullLength);
    return baseResult(status);
}
