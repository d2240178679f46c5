// The statement's parameters: binding them (SQLBindParameter), describing
// them, and sending their values to the engine's bindParam at execution,
// for every parameter set of an array and, for values given at execution,
// piece by piece through SQLParamData and SQLPutData.
//
// A value reaches bindParam in the application's C form, its length
// resolved (SQL_NTS counted, fixed-size C types their size, -1 for NULL).
// Values of the long SQL types arrive in pieces as they are put (START,
// MIDDLE, ..., END); values of other types that are put in pieces are
// gathered here and handed over whole. Any failure while data is being put
// ends the exchange, as the driver manager assumes: the statement goes back
// to where it was before it executed.
#include "basestmt.h"

#include "api/apicall.h"

#include "baseaddress.h"
#include "baseconn.h"
#include "basedesc.h"
#include "baseenv.h"
#include "basetext.h"
#include "basetypes.h"
#include "bos.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

// The bytes of a terminated text before its terminator, looking no further
// than room bytes when room is positive: a bound buffer ends there, and a
// text that fills it has no terminator inside.
SQLLEN terminatedLength(SQLSMALLINT cType, const void* data, SQLLEN room) {
    const size_t limit = room > 0 ? static_cast<size_t>(room) : std::numeric_limits<size_t>::max();
    if (cType != SQL_C_WCHAR)
        return static_cast<SQLLEN>(strnlen(static_cast<const char*>(data), limit));
    const SQLWCHAR* units = static_cast<const SQLWCHAR*>(data);
    const size_t maxUnits = limit / sizeof(SQLWCHAR);
    size_t count = 0;
    while (count < maxUnits && units[count])
        ++count;
    return static_cast<SQLLEN>(count * sizeof(SQLWCHAR));
}

// The byte length of a value given with length (or SQL_NTS, looked for
// within room bytes when room is positive); fixed-size C types are their
// size whatever the length says.
SQLRETURN resolveLength(SQLSMALLINT cType, const void* data, SQLLEN length, SQLLEN room, S32* bytes) {
    if (SQLLEN fixed = baseCTypeSize(cType)) {
        *bytes = static_cast<S32>(fixed);
        return SQL_SUCCESS;
    }
    if (length == SQL_NTS)
        length = terminatedLength(cType, data, room);
    if (length < 0 || length > std::numeric_limits<S32>::max())
        return baseFail(BASE_STATE_BAD_LENGTH);
    *bytes = static_cast<S32>(length);
    return SQL_SUCCESS;
}

bool isDataAtExec(SQLLEN length) {
    return length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

bool isHighSurrogate(const U8* unit) {
    SQLWCHAR value;
    memcpy(&value, unit, sizeof value);
    return baseIsHighSurrogate(value);
}

// The bytes of a UTF-16 text that end on a whole character: an odd byte
// and a lone high surrogate at the end wait for the next piece.
size_t wholeCharacterBytes(const U8* data, size_t length) {
    size_t whole = length - length % sizeof(SQLWCHAR);
    if (whole >= sizeof(SQLWCHAR) && isHighSurrogate(data + whole - sizeof(SQLWCHAR)))
        whole -= sizeof(SQLWCHAR);
    return whole;
}

}  // namespace

// --- Binding ----------------------------------------------------------------

BaseIPDRecord* BaseStatement::getParam(U16 param) const {
    BaseIPD* ipd = getIPD();
    BaseIPDRecord* record = ipd ? ipd->getRecord(param) : nullptr;
    // A record made but never typed has the type every record starts with.
    const bool typed = record && record->getConciseType() != SQL_C_DEFAULT &&
                       record->getConciseType() != SQL_UNKNOWN_TYPE;
    return typed ? record : nullptr;
}

const BaseRecord* BaseStatement::getBoundParam(U16 param) const {
    const BaseRecord* record = getAPD()->getRecord(param);
    if (!record || !getParam(param))
        return nullptr;
    return record->getDataPtr() || record->getIndicatorPtr() ? record : nullptr;
}

bool BaseStatement::isParamBound(U16 param) const { return getBoundParam(param) != nullptr; }

SQLSMALLINT BaseStatement::getParamCType(U16 param) const {
    const BaseRecord* record = getAPD()->getRecord(param);
    const BaseIPDRecord* ipd = getParam(param);
    if (!record || !ipd)
        return SQL_C_DEFAULT;
    const SQLSMALLINT cType = record->getConciseType();
    return cType == SQL_C_DEFAULT ? baseDefaultCTypeOfSqlType(ipd->getConciseType()) : cType;
}

bool BaseStatement::isLongParam(U16 param) const {
    const BaseIPDRecord* record = getParam(param);
    const SQLSMALLINT type = record ? record->getConciseType() : SQL_UNKNOWN_TYPE;
    return type == SQL_LONGVARCHAR || type == SQL_LONGVARBINARY || type == SQL_WLONGVARCHAR;
}

SQLRETURN BaseStatement::apiBindParameter(SQLUSMALLINT param, SQLSMALLINT ioType, SQLSMALLINT cType,
                                          SQLSMALLINT sqlType, SQLULEN columnSize,
                                          SQLSMALLINT decimalDigits, SQLPOINTER value,
                                          SQLLEN bufferLength, SQLLEN* indicator) {
    if (State == STMT_NEED_DATA)
        return baseFail(BASE_STATE_SEQUENCE);
    if (param == 0)
        return baseFail(BASE_STATE_BAD_DESC_INDEX);
    // The driver manager maps ODBC 2's SQLSetParam onto an input-output
    // parameter with this buffer length; statements here have no output
    // parameters, so the value is only read.
    const bool setParam = ioType == SQL_PARAM_INPUT_OUTPUT && bufferLength == SQL_SETPARAM_VALUE_MAX;
    switch (ioType) {
    case SQL_PARAM_INPUT:
        break;
    case SQL_PARAM_INPUT_OUTPUT:
    case SQL_PARAM_OUTPUT:
    case SQL_PARAM_INPUT_OUTPUT_STREAM:
    case SQL_PARAM_OUTPUT_STREAM:
        if (setParam)
            break;
        return baseFail(BASE_STATE_NOT_IMPLEMENTED);
    default:
        return baseFail(BASE_STATE_BAD_PARAMETER_TYPE);
    }
    if (baseIsIntervalType(cType))
        return baseFail(BASE_STATE_NOT_IMPLEMENTED);
    if (cType != SQL_C_DEFAULT && !baseIsCType(cType))
        return baseFail(BASE_STATE_BAD_C_TYPE);
    if (baseIsIntervalType(sqlType))
        return baseFail(BASE_STATE_NOT_IMPLEMENTED);
    const SQLSMALLINT type = baseSqlType(sqlType);
    if (!type)
        return baseFail(BASE_STATE_BAD_SQL_TYPE);
    if (!value && !indicator)
        return baseFail(BASE_STATE_NULL_POINTER);
    const SQLSMALLINT resolvedCType = cType == SQL_C_DEFAULT ? baseDefaultCTypeOfSqlType(type) : cType;
    if (!setParam && bufferLength < 0 && !baseCTypeSize(resolvedCType))
        return baseFail(BASE_STATE_BAD_LENGTH);
    const bool exact = type == SQL_DECIMAL || type == SQL_NUMERIC;
    if (decimalDigits < 0 || (exact && (columnSize == 0 || SQLULEN(decimalDigits) > columnSize)))
        return baseFail(BASE_STATE_BAD_PRECISION_SCALE);

    BaseIPD* ipd = getIPD();
    if (!ipd)
        return SQL_ERROR;
    if (getAPD()->getCount() < param && getAPD()->setCount(param) != UTSUCCESS)
        return SQL_ERROR;
    if (ipd->getCount() < param && ipd->setCount(param) != UTSUCCESS)
        return SQL_ERROR;

    BaseRecord* application = getAPD()->getRecord(param);
    application->setConciseType(cType);
    application->setOctetLength(setParam ? 0 : bufferLength);
    application->setDataPtr(value);
    application->setIndicatorPtr(indicator);
    application->setOctetLengthPtr(indicator);

    BaseIPDRecord* implementation = ipd->getRecord(param);
    implementation->setConciseType(type);
    implementation->setParameterType(SQL_PARAM_INPUT);
    implementation->setNullable(SQL_NULLABLE);
    if (baseIsCharacterOrBinarySqlType(type)) {
        implementation->setLength(columnSize);
        const SQLULEN unit = baseIsWideSqlType(type) ? sizeof(SQLWCHAR) : 1;
        implementation->setOctetLength(static_cast<SQLLEN>(columnSize * unit));
    } else if (exact) {
        implementation->setPrecision(static_cast<SQLSMALLINT>(columnSize));
        implementation->setScale(decimalDigits);
    } else if (type == SQL_TYPE_TIME || type == SQL_TYPE_TIMESTAMP) {
        implementation->setPrecision(decimalDigits);
    }
    const BaseConnection* connection = getOwnerCon();
    implementation->setTypeInfo(connection->getTypeInfo(connection->findTypeInfoRow(type)));
    return SQL_SUCCESS;
}

// --- Describing ---------------------------------------------------------------

SQLRETURN BaseStatement::apiNumParams(SQLSMALLINT* count) {
    if (State == STMT_ALLOCATED || State == STMT_NEED_DATA)
        return baseFail(BASE_STATE_SEQUENCE);
    if (count)
        *count = static_cast<SQLSMALLINT>(getNumParams());
    return SQL_SUCCESS;
}

SQLRETURN BaseStatement::apiDescribeParam(SQLUSMALLINT param, SQLSMALLINT* sqlType,
                                          SQLULEN* columnSize, SQLSMALLINT* decimalDigits,
                                          SQLSMALLINT* nullable) {
    if (State == STMT_ALLOCATED || State == STMT_NEED_DATA)
        return baseFail(BASE_STATE_SEQUENCE);
    if (param == 0 || param > getNumParams())
        return baseFail(BASE_STATE_BAD_DESC_INDEX);
    BaseParamDescription description;
    if (describeParam(param, &description) != UTSUCCESS)
        return SQL_ERROR;
    if (sqlType)
        *sqlType = getOwnerCon()->getOwnerEnv()->getOdbc2Behavior() ? baseOdbc2Type(description.SqlType)
                                                                     : description.SqlType;
    if (columnSize)
        *columnSize = description.ColumnSize;
    if (decimalDigits)
        *decimalDigits = description.DecimalDigits;
    if (nullable)
        *nullable = description.Nullable;
    return SQL_SUCCESS;
}

UtStatus BaseStatement::describeParam(U16 param, BaseParamDescription* out) {
    const BaseIPDRecord* record = getParam(param);
    if (!record)
        return baseFailStatus(BASE_STATE_GENERAL_ERROR);
    out->SqlType = record->getConciseType();
    out->ColumnSize = record->getColumnSize();
    out->DecimalDigits = record->getDecimalDigits();
    out->Nullable = record->getNullable();
    return UTSUCCESS;
}

// --- Executing ------------------------------------------------------------------

namespace {

// Where element `set` of a bound array starts: the bind offset applied,
// then a row of the row-wise structure or elementSize bytes column-wise.
const U8* elementOf(const void* base, const BaseDescriptor* apd, SQLULEN set, SQLLEN elementSize) {
    if (!base)
        return nullptr;
    const SQLLEN* offset = apd->getBindOffsetPtr();
    const SQLULEN stride =
        apd->getBindType() == SQL_PARAM_BIND_BY_COLUMN ? SQLULEN(elementSize) : apd->getBindType();
    return baseShifted(static_cast<const U8*>(base), SQLULEN(offset ? *offset : 0) + set * stride);
}

}  // namespace

SQLRETURN BaseStatement::executeWithParams() {
    Run = BaseParamRun();
    const U16 count = getNumParams();
    if (count == 0)
        return execute();
    for (U16 param = 1; param <= count; ++param)
        if (!isParamBound(param))
            return baseFail(BASE_STATE_COUNT_INCORRECT);
    BaseIPD* ipd = getIPD();
    Run.SetCount = getAPD()->getArraySize();
    Run.OneResultPerSet = IRD->getCount() > 0;
    // A set after the first runs in SQLMoreResults, which cannot ask for
    // data.
    if (Run.OneResultPerSet && hasDataAtExecAfterFirstSet())
        return baseFail(BASE_STATE_NOT_IMPLEMENTED);
    if (SQLULEN* processed = ipd->getRowsProcessedPtr())
        *processed = 0;
    if (SQLUSMALLINT* status = ipd->getArrayStatusPtr())
        for (SQLULEN set = 0; set < Run.SetCount; ++set)
            status[set] = SQL_PARAM_UNUSED;
    return runParamSets();
}

void BaseStatement::setParamStatus(SQLUSMALLINT status) {
    if (SQLUSMALLINT* statuses = getIPD()->getArrayStatusPtr())
        statuses[Run.Set] = status;
}

SQLRETURN BaseStatement::runParamSets() {
    const SQLUSMALLINT* operations = getAPD()->getArrayStatusPtr();
    for (; Run.Set < Run.SetCount; ++Run.Set, Run.NextParam = 1) {
        if (operations && operations[Run.Set] == SQL_PARAM_IGNORE)
            continue;
        const U32 diagnosticsBefore = UtErrorKeeper::getErrorList()->getCount();
        SQLRETURN rc = sendParamSet();
        if (rc == SQL_NEED_DATA) {
            State = STMT_NEED_DATA;
            AwaitingData = true;
            Run.TokenGiven = false;
            return SQL_NEED_DATA;
        }
        if (rc == SQL_SUCCESS)
            rc = executeParamSet();
        ++Run.Executed;
        if (SQLULEN* processed = getIPD()->getRowsProcessedPtr())
            *processed = Run.Executed;
        // The diagnostics of a set name it as their row.
        baseSetDiagPosition(diagnosticsBefore, Run.Set + 1, 0);
        if (rc == SQL_ERROR) {
            ++Run.Failed;
            setParamStatus(SQL_PARAM_ERROR);
        } else {
            const bool withInfo = UtErrorKeeper::getErrorList()->getCount() > diagnosticsBefore;
            setParamStatus(withInfo ? SQL_PARAM_SUCCESS_WITH_INFO : SQL_PARAM_SUCCESS);
        }
        if (Run.OneResultPerSet && isCursorOpen()) {
            ++Run.Set;
            Run.NextParam = 1;
            leaveNeedData();
            return SQL_SUCCESS;
        }
    }
    return finishParamSets();
}

SQLRETURN BaseStatement::sendParamSet() {
    for (; Run.NextParam <= getNumParams(); ++Run.NextParam) {
        SQLRETURN rc = sendParam(Run.NextParam);
        if (rc != SQL_SUCCESS)
            return rc;
    }
    return SQL_SUCCESS;
}

const SQLLEN* BaseStatement::getParamLength(const BaseRecord& record, SQLULEN set) const {
    return reinterpret_cast<const SQLLEN*>(elementOf(record.getOctetLengthPtr(), getAPD(), set, sizeof(SQLLEN)));
}

bool BaseStatement::hasDataAtExecAfterFirstSet() const {
    const SQLUSMALLINT* operations = getAPD()->getArrayStatusPtr();
    for (SQLULEN set = 1; set < Run.SetCount; ++set) {
        if (operations && operations[set] == SQL_PARAM_IGNORE)
            continue;
        for (U16 param = 1; param <= getNumParams(); ++param) {
            const SQLLEN* length = getParamLength(*getBoundParam(param), set);
            if (length && isDataAtExec(*length))
                return true;
        }
    }
    return false;
}

const U8* BaseStatement::getParamValue(U16 param, const BaseRecord& record) const {
    const SQLLEN fixed = baseCTypeSize(getParamCType(param));
    return elementOf(record.getDataPtr(), getAPD(), Run.Set, fixed ? fixed : record.getOctetLength());
}

SQLRETURN BaseStatement::sendParam(U16 param) {
    // The bindings were checked at execution, but a descriptor call or the
    // freeing of an explicit descriptor between the calls that put data
    // can take them away.
    const BaseRecord* record = getBoundParam(param);
    if (!record)
        return baseFail(BASE_STATE_COUNT_INCORRECT);
    const SQLSMALLINT cType = getParamCType(param);
    const SQLLEN* indicator = reinterpret_cast<const SQLLEN*>(
        elementOf(record->getIndicatorPtr(), getAPD(), Run.Set, sizeof(SQLLEN)));
    const SQLLEN* length = getParamLength(*record, Run.Set);
    const void* data = getParamValue(param, *record);
    if (indicator && *indicator == SQL_NULL_DATA)
        return baseResult(bindParam(param, nullptr, -1, PARAM_BIND_ENTIRETY));
    const SQLLEN given = length ? *length : SQL_NTS;
    if (isDataAtExec(given)) {
        // Execution refused such a set, but the application may have
        // changed its lengths since: the set fails, SQLMoreResults cannot
        // ask for data.
        if (Run.OneResultPerSet && Run.Set > 0)
            return baseFail(BASE_STATE_NOT_IMPLEMENTED);
        Run.DataParam = param;
        return SQL_NEED_DATA;
    }
    if (given == SQL_DEFAULT_PARAM)
        return baseFail(BASE_STATE_BAD_DEFAULT_PARAM);
    if (!data)
        return baseFail(BASE_STATE_NULL_POINTER);
    S32 bytes = 0;
    if (resolveLength(cType, data, given, record->getOctetLength(), &bytes) != SQL_SUCCESS)
        return SQL_ERROR;
    return baseResult(bindParam(param, data, bytes, PARAM_BIND_ENTIRETY));
}

SQLRETURN BaseStatement::executeParamSet() {
    SQLRETURN rc = execute();
    if (rc != SQL_SUCCESS || State != STMT_EXECUTED)
        return rc;
    S32 rows = -1;
    if (rowCount(&rows) != UTSUCCESS)
        return SQL_ERROR;
    if (rows >= 0) {
        Run.Rows += rows;
        Run.RowsKnown = true;
    }
    return SQL_SUCCESS;
}

// After the last set: the statement stands executed unless every set that
// ran failed.
SQLRETURN BaseStatement::finishParamSets() {
    leaveNeedData();
    if (Run.Executed && Run.Failed == Run.Executed) {
        State = STMT_PREPARED;
        return SQL_ERROR;
    }
    if (!isCursorOpen())
        State = STMT_EXECUTED;
    if (Run.SetCount > 1 && !Run.OneResultPerSet) {
        S32 rows = -1;
        getSummedRowCount(&rows);
        getDiag()->setRowCount(rows);
    }
    return SQL_SUCCESS;
}

bool BaseStatement::getSummedRowCount(S32* rows) const {
    if (Run.SetCount <= 1 || Run.OneResultPerSet)
        return false;
    *rows = Run.RowsKnown ? static_cast<S32>(Run.Rows) : -1;
    return true;
}

bool BaseStatement::hasMoreParamSets() const {
    return Run.OneResultPerSet && Run.Set < Run.SetCount && isCursorOpen() && !MemResult;
}

SQLRETURN BaseStatement::executeNextParamSet() {
    rewindCursor();
    setToPreparedState();
    State = STMT_PREPARED;
    UtAbortScope abortScope(beginOperation());
    const SQLULEN failedBefore = Run.Failed;
    SQLRETURN rc = runParamSets();
    if (rc == SQL_SUCCESS && !isCursorOpen()) {
        // No set left gave a result: when some of them failed, that is
        // what the application must learn, not that the results ended.
        const bool failed = Run.Failed > failedBefore;
        closeCursor();
        return failed ? SQL_ERROR : SQL_NO_DATA;
    }
    return rc;
}

// --- Data at execution --------------------------------------------------------

void BaseStatement::leaveNeedData() {
    AwaitingData = false;
    Run.DataParam = 0;
    Run.TokenGiven = false;
    Run.Pieces = 0;
    Run.PutNull = false;
    Run.Gathered.clear();
    Run.Carry.clear();
}

void BaseStatement::cancelNeedData() {
    if (State != STMT_NEED_DATA)
        return;
    if (Run.DataParam && Run.Pieces && !Run.PutNull && isLongParam(Run.DataParam))
        bindParam(Run.DataParam, nullptr, 0, PARAM_BIND_CANCEL);
    leaveNeedData();
    Run = BaseParamRun();
    if (Prepared) {
        setToPreparedState();
        State = STMT_PREPARED;
    } else {
        forgetStatement();
    }
}

SQLRETURN BaseStatement::failDuringData() {
    cancelNeedData();
    return SQL_ERROR;
}

SQLRETURN BaseStatement::apiParamData(SQLPOINTER* token) {
    if (State != STMT_NEED_DATA || (Run.TokenGiven && !Run.Pieces))
        return baseFail(BASE_STATE_SEQUENCE);
    UtAbortScope abortScope(beginOperation());
    SQLRETURN rc = Run.TokenGiven ? endDataValue() : SQL_NEED_DATA;
    if (rc == SQL_NEED_DATA) {
        const BaseRecord* record = getBoundParam(Run.DataParam);
        if (record) {
            Run.TokenGiven = true;
            if (token)
                *token = const_cast<U8*>(getParamValue(Run.DataParam, *record));
            return SQL_NEED_DATA;
        }
        addOdbcError(BASE_STATE_COUNT_INCORRECT);
        rc = failDuringData();
    }
    if (rc == SQL_ERROR && !Prepared)
        forgetStatement();
    return rc;
}

// SQLParamData after the pieces of a value: the value ends, and the
// parameters after it are sent (and the set executed) as at execution.
SQLRETURN BaseStatement::endDataValue() {
    const U16 param = Run.DataParam;
    if (!Run.PutNull) {
        UtStatus status = UTSUCCESS;
        if (isLongParam(param)) {
            // A character the last piece left unfinished goes to the engine
            // as it is, for the engine to refuse.
            if (!Run.Carry.empty())
                status = bindParam(param, Run.Carry.data(), static_cast<S32>(Run.Carry.size()),
                                   PARAM_BIND_MIDDLE);
            if (status == UTSUCCESS)
                status = bindParam(param, nullptr, 0, PARAM_BIND_END);
        } else {
            status = bindParam(param, Run.Gathered.data(), static_cast<S32>(Run.Gathered.size()),
                               PARAM_BIND_ENTIRETY);
        }
        if (status != UTSUCCESS)
            return failDuringData();
    }
    leaveNeedData();
    ++Run.NextParam;
    return runParamSets();
}

SQLRETURN BaseStatement::apiPutData(SQLPOINTER data, SQLLEN length) {
    if (State != STMT_NEED_DATA || !Run.TokenGiven)
        return baseFail(BASE_STATE_SEQUENCE);
    UtAbortScope abortScope(beginOperation());
    const U16 param = Run.DataParam;
    if (!data && length != 0 && length != SQL_NULL_DATA && length != SQL_DEFAULT_PARAM) {
        addOdbcError(BASE_STATE_NULL_POINTER);
        return failDuringData();
    }
    if (Run.PutNull || (Run.Pieces && (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM))) {
        addOdbcError(BASE_STATE_NULL_CONCATENATION);
        return failDuringData();
    }
    if (length == SQL_DEFAULT_PARAM) {
        addOdbcError(BASE_STATE_BAD_DEFAULT_PARAM);
        return failDuringData();
    }
    if (length == SQL_NULL_DATA) {
        ++Run.Pieces;
        Run.PutNull = true;
        if (bindParam(param, nullptr, -1, PARAM_BIND_ENTIRETY) != UTSUCCESS)
            return failDuringData();
        return SQL_SUCCESS;
    }
    const SQLSMALLINT cType = getParamCType(param);
    if (!data && baseCTypeSize(cType)) {
        addOdbcError(BASE_STATE_NULL_POINTER);
        return failDuringData();
    }
    if (Run.Pieces && baseCTypeSize(cType)) {
        addOdbcError(BASE_STATE_NOT_CHAR_IN_PIECES);
        return failDuringData();
    }
    S32 bytes = 0;
    if (data && resolveLength(cType, data, length, 0, &bytes) != SQL_SUCCESS)
        return failDuringData();
    const U8* piece = static_cast<const U8*>(data);
    try {
        if (isLongParam(param))
            return sendPiece(piece, bytes);
        Run.Gathered.insert(Run.Gathered.end(), piece, piece + bytes);
    } catch (const std::bad_alloc&) {
        addOdbcError(BASE_STATE_NO_MEMORY);
        return failDuringData();
    }
    ++Run.Pieces;
    return SQL_SUCCESS;
}

// A piece of a long value goes to the engine as it comes: the first as
// START, later ones as MIDDLE. UTF-16 pieces are cut at a whole character.
SQLRETURN BaseStatement::sendPiece(const U8* data, SQLLEN length) {
    const ParamBindChunkType chunk = Run.Pieces ? PARAM_BIND_MIDDLE : PARAM_BIND_START;
    ++Run.Pieces;
    size_t send = static_cast<size_t>(length);
    std::vector<U8> joined;
    if (getParamCType(Run.DataParam) == SQL_C_WCHAR) {
        if (!Run.Carry.empty()) {
            joined = Run.Carry;
            joined.insert(joined.end(), data, data + length);
            data = joined.data();
            send = joined.size();
        }
        const size_t whole = wholeCharacterBytes(data, send);
        Run.Carry.assign(data + whole, data + send);
        send = whole;
    }
    if (send == 0 && chunk == PARAM_BIND_MIDDLE)
        return SQL_SUCCESS;
    if (bindParam(Run.DataParam, data, static_cast<S32>(send), chunk) != UTSUCCESS)
        return failDuringData();
    return SQL_SUCCESS;
}
