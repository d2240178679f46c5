// What every random walk over the entry points shares: the seeded dice,
// guarded output buffers, the trail of the latest calls that a failure
// prints, and the check that follows every call. A walk derives from
// ApiWalkCheck, keeps its own statements, texts and buffers, and after each
// call asks checkCall whether the call kept what any call must: a return
// code the function may return, diagnostics that agree with it (an error
// ranked ahead of the call's warnings), and no byte written past the
// output buffers it handed out. The dice never depend on what the calls
// return, so a seed replays the same calls.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace apiwalk {

constexpr size_t GUARD = 16;
constexpr unsigned char GUARD_BYTE = 0xCD;

// An output buffer of exactly Size bytes between two guards.
struct Tight {
    explicit Tight(size_t size) : Bytes(size + 2 * GUARD, GUARD_BYTE), Size(size) {
        std::memset(data(), 0x5A, size);
    }
    unsigned char* data() { return Bytes.data() + GUARD; }
    bool intact() const {
        for (size_t i = 0; i < GUARD; ++i)
            if (Bytes[i] != GUARD_BYTE || Bytes[GUARD + Size + i] != GUARD_BYTE)
                return false;
        return true;
    }
    std::vector<unsigned char> Bytes;
    size_t Size;
};

// Return codes as a set.
enum : unsigned {
    RC_OK = 1,
    RC_INFO = 2,
    RC_ERROR = 4,
    RC_NO_DATA = 8,
    RC_NEED_DATA = 16,
    RC_PLAIN = RC_OK | RC_INFO | RC_ERROR,
};

inline unsigned codeBit(SQLRETURN rc) {
    switch (rc) {
    case SQL_SUCCESS: return RC_OK;
    case SQL_SUCCESS_WITH_INFO: return RC_INFO;
    case SQL_ERROR: return RC_ERROR;
    case SQL_NO_DATA: return RC_NO_DATA;
    case SQL_NEED_DATA: return RC_NEED_DATA;
    default: return 0;  // SQL_INVALID_HANDLE, SQL_STILL_EXECUTING, ...: never, in a walk
    }
}

// The bytes a fixed-length C type fills whatever the buffer length says;
// the buffer length for the types whose length it gives, and a size no
// value exceeds for the types whose size the column decides.
inline size_t cTypeSize(SQLSMALLINT type, SQLLEN bufferLength) {
    switch (type) {
    case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_LONG: case SQL_C_FLOAT: return 4;
    case SQL_C_SSHORT: case SQL_C_USHORT: return 2;
    case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_TINYINT: case SQL_C_BIT: return 1;
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: case SQL_C_DOUBLE: return 8;
    case SQL_C_NUMERIC: return sizeof(SQL_NUMERIC_STRUCT);
    case SQL_C_TYPE_DATE: case SQL_C_DATE: return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIME: case SQL_C_TIME: return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TYPE_TIMESTAMP: case SQL_C_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_GUID: return sizeof(SQLGUID);
    case SQL_C_INTERVAL_DAY: return sizeof(SQL_INTERVAL_STRUCT);
    case SQL_C_DEFAULT: case SQL_ARD_TYPE: return bufferLength > 32 ? size_t(bufferLength) : 32;
    default: return bufferLength > 0 ? size_t(bufferLength) : 0;
    }
}

// One kind of call a walk makes, and how often the dice choose it.
template <class Walk>
struct WalkAction {
    const char* Name;
    int Weight;
    void (Walk::*Run)();
};

class ApiWalkCheck {
protected:
    // outNullPercent: how often out() hands out no buffer at all.
    ApiWalkCheck(unsigned seed, int outNullPercent) : Seed(seed), Rng(seed), OutNullPercent(outNullPercent) {}
    virtual ~ApiWalkCheck() = default;

    // The walk's check after a call: checkCall and what the walk adds.
    virtual void verify(SQLRETURN rc, unsigned allowed, SQLSMALLINT handleType, SQLHANDLE handle) = 0;

    // --- calls both walks make alike, on statement handle h -------------------
    void callFetch(SQLHSTMT h) {
        note("SQLFetch(%p)", h);
        verify(SQLFetch(h), RC_PLAIN | RC_NO_DATA, SQL_HANDLE_STMT, h);
    }
    void callCloseCursor(SQLHSTMT h) {
        note("SQLCloseCursor(%p)", h);
        verify(SQLCloseCursor(h), RC_PLAIN, SQL_HANDLE_STMT, h);
    }
    void callNumResultCols(SQLHSTMT h) {
        SQLSMALLINT* count = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
        note("SQLNumResultCols(%p, %p)", h, (void*)count);
        verify(SQLNumResultCols(h, count), RC_PLAIN, SQL_HANDLE_STMT, h);
    }
    void callRowCount(SQLHSTMT h) {
        SQLLEN* count = out<SQLLEN>(sizeof(SQLLEN));
        note("SQLRowCount(%p, %p)", h, (void*)count);
        verify(SQLRowCount(h, count), RC_PLAIN, SQL_HANDLE_STMT, h);
    }
    // A name buffer of length bytes (none when length is not positive).
    void callDescribeCol(SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT length) {
        SQLCHAR* name = out<SQLCHAR>(length > 0 ? size_t(length) : 0);
        SQLSMALLINT* nameLength = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
        SQLSMALLINT* type = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
        SQLULEN* size = out<SQLULEN>(sizeof(SQLULEN));
        SQLSMALLINT* digits = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
        SQLSMALLINT* nullable = out<SQLSMALLINT>(sizeof(SQLSMALLINT));
        note("SQLDescribeCol(%p, %u, %p, %d, ...)", h, column, (void*)name, length);
        verify(SQLDescribeCol(h, column, name, length, nameLength, type, size, digits, nullable), RC_PLAIN,
               SQL_HANDLE_STMT, h);
    }

    // --- dice ----------------------------------------------------------------
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Rng); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T, size_t N>
    const T& pick(const T (&values)[N]) { return values[below(int(N))]; }
    template <class T>
    T pick(std::initializer_list<T> values) { return values.begin()[below(int(values.size()))]; }
    template <class Walk, size_t N>
    const WalkAction<Walk>& pickAction(const WalkAction<Walk> (&actions)[N]) {
        int total = 0;
        for (const WalkAction<Walk>& a : actions)
            total += a.Weight;
        int roll = below(total);
        const WalkAction<Walk>* action = actions;
        while (roll >= action->Weight)
            roll -= (action++)->Weight;
        return *action;
    }

    // A single output buffer of size bytes for the current call, or none.
    template <class T = void>
    T* out(size_t size) { return out<T>(size, OutNullPercent); }
    template <class T = void>
    T* out(size_t size, int nullPercent) {
        if (chance(nullPercent))
            return nullptr;
        Outputs.emplace_back(size);
        return reinterpret_cast<T*>(Outputs.back().data());
    }
    // The current call's output buffers go; called before every step.
    void startStep() { Outputs.clear(); }

    // --- checks --------------------------------------------------------------
    void note(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[256];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        Trail.emplace_back(line);
        if (Trail.size() > 24)
            Trail.pop_front();
    }

    void fail(const std::string& what) {
        std::string trail;
        for (const std::string& line : Trail)
            trail += "\n  " + line;
        ADD_FAILURE() << "seed " << Seed << " step " << Step << ": " << what << "\nlatest calls:" << trail;
        Failed = true;
    }

    // The return code, the diagnostics of handle (none to read when it is
    // null) and the output buffers of the call noted last; false once the
    // walk has failed.
    bool checkCall(SQLRETURN rc, unsigned allowed, SQLSMALLINT handleType, SQLHANDLE handle) {
        if (Failed)
            return false;
        Trail.back() += " -> " + std::to_string(rc);
        if (!(codeBit(rc) & allowed))
            return refuse("return code " + std::to_string(rc) + " is not one this function returns");
        if (handle && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR)) {
            SQLCHAR state[6] = {0};
            SQLINTEGER native = 0;
            SQLCHAR message[512];
            SQLSMALLINT length = 0;
            const SQLRETURN diag =
                SQLGetDiagRec(handleType, handle, 1, state, &native, message, sizeof message, &length);
            const std::string stateText = reinterpret_cast<char*>(state);
            if (rc == SQL_SUCCESS && diag != SQL_NO_DATA)
                return refuse("SQL_SUCCESS left diagnostic " + stateText);
            if (rc != SQL_SUCCESS && !SQL_SUCCEEDED(diag))
                return refuse("return code " + std::to_string(rc) + " left no diagnostic");
            if (rc == SQL_ERROR && stateText.compare(0, 2, "01") == 0)
                return refuse("SQL_ERROR's first diagnostic is warning " + stateText);
            Trail.back() += " " + stateText + " " + std::to_string(native);
        }
        for (const Tight& t : Outputs)
            if (!t.intact())
                return refuse("an output buffer of " + std::to_string(t.Size) + " bytes was written past");
        return true;
    }

    unsigned Seed;
    int Step = 0;
    bool Failed = false;

private:
    bool refuse(const std::string& what) {
        fail(what);
        return false;
    }

    std::mt19937 Rng;
    int OutNullPercent;
    std::deque<std::string> Trail;  // the latest calls, newest last
    std::deque<Tight> Outputs;      // the current call's output buffers
};

}  // namespace apiwalk
