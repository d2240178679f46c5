// The dBASE driver library called directly, without a driver manager in
// between: what a test over it sees are the driver's own answers and
// diagnostics, not a driver manager's checks or copies of them.
#pragma once

#include "dbaseclient.h"

#include <dlfcn.h>

#include <string>

class DirectDriverClientTest : public DbaseClientTest {
protected:
    // Loads the library and connects to the data directory; Library stays
    // null when loading fails.
    void connectDirectly() {
        Library = dlopen(FLAT_DBASE_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(Library, nullptr) << dlerror();
        auto allocHandle = call<SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>("SQLAllocHandle");
        ASSERT_EQ(allocHandle(SQL_HANDLE_ENV, nullptr, &DriverEnv), SQL_SUCCESS);
        call<SQLRETURN(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetEnvAttr")(
            DriverEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(allocHandle(SQL_HANDLE_DBC, DriverEnv, &DriverDbc), SQL_SUCCESS);
        const std::string in = "DRIVER=FlatDbase;Database=" + getDataDir();
        ASSERT_TRUE(SQL_SUCCEEDED(
            (call<SQLRETURN(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT)>(
                "SQLDriverConnect")(DriverDbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT))))
            << diagRecord(SQL_HANDLE_DBC, DriverDbc).State << " " << diagRecord(SQL_HANDLE_DBC, DriverDbc).Message;
    }
    void TearDown() override {
        if (Library) {
            call<SQLRETURN(SQLHDBC)>("SQLDisconnect")(DriverDbc);
            call<SQLRETURN(SQLSMALLINT, SQLHANDLE)>("SQLFreeHandle")(SQL_HANDLE_DBC, DriverDbc);
            call<SQLRETURN(SQLSMALLINT, SQLHANDLE)>("SQLFreeHandle")(SQL_HANDLE_ENV, DriverEnv);
            dlclose(Library);
        }
        DbaseClientTest::TearDown();
    }

    template <class F>
    F* call(const char* name) {
        void* entry = dlsym(Library, name);
        EXPECT_NE(entry, nullptr) << name;
        return reinterpret_cast<F*>(entry);
    }

    struct DriverRecord {
        bool Found = false;
        std::string State;
        std::string Message;
    };
    // The first diagnostic record on a handle, as the driver gives it.
    DriverRecord diagRecord(SQLSMALLINT type, SQLHANDLE handle) {
        SQLCHAR state[6] = "", message[256] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN rc =
            call<SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                           SQLSMALLINT*)>("SQLGetDiagRec")(type, handle, 1, state, &native, message, sizeof message,
                                                            &length);
        DriverRecord record;
        record.Found = rc != SQL_NO_DATA;
        record.State = reinterpret_cast<char*>(state);
        record.Message = reinterpret_cast<char*>(message);
        return record;
    }

    void* Library = nullptr;
    SQLHENV DriverEnv = SQL_NULL_HENV;
    SQLHDBC DriverDbc = SQL_NULL_HDBC;
};
