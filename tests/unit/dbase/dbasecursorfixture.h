// The fixture of the tests that use dBASE tables through cursors of real
// connections: a private directory that is every connection's catalog, an
// environment, the connection a test starts with and any more it makes, and
// the cursors it opens. All are released when the test ends, the cursors
// before the connections. The static helpers write and read records with
// values as text, so that a test reads as the values it stores and expects.
#pragma once

#include "baseenv.h"
#include "dbaseconn.h"
#include "dbasecurs.h"
#include "dbasefile.h"
#include "dbasetestfiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class FlatIndexRange;

// Field numbers with the text to store in them.
using DbaseValues = std::vector<std::pair<U16, std::string>>;

class DbaseCursorFixture : public ::testing::Test {
public:
    // Sets values (and nulls to NULL) in the record being built or changed;
    // a refused field abandons the change.
    static UtStatus setFields(FlatCursor* cursor, const DbaseValues& values,
                              const std::vector<U16>& nulls = {});
    static UtStatus insert(FlatCursor* cursor, const DbaseValues& values,
                           const std::vector<U16>& nulls = {});
    // Changes the record the cursor stands on.
    static UtStatus update(FlatCursor* cursor, const DbaseValues& values);
    // A field of the current record as text: "NULL" for NULL, "<failed>"
    // when it cannot be read.
    static std::string read(FlatCursor* cursor, U16 field);
    // The field of every record in the cursor's order (range: an index's).
    static std::vector<std::string> column(FlatCursor* cursor, U16 field,
                                           FlatIndexRange* range = nullptr);
    static const DbaseTableFile* tableOf(FlatCursor* cursor);

protected:
    void SetUp() override;
    void TearDown() override;

    // Makes every connection of the test; a fixture that needs its own kind
    // of connection overrides it.
    virtual DbaseConnection* newConnection(BaseEnv* env) const;
    // A connection over Dir, kept until the test ends.
    DbaseConnection* connect();
    // A cursor over table, of Connection unless another connection is
    // given, kept until the test ends or closes it; null when it does not
    // open.
    DbaseFileCursor* open(const char* table, FlatConnection* connection = nullptr);
    void close(FlatCursor* cursor);
    // The bytes of field in record recno as the file holds them now (empty
    // when the file is shorter).
    std::vector<U8> storedBytes(const std::string& file, const DbaseTableFile& table, U16 field,
                                U32 recno) const;

    DbaseTestDir Dir;
    std::unique_ptr<BaseEnv> Env;
    DbaseConnection* Connection = nullptr;
    std::vector<std::unique_ptr<DbaseConnection>> Connections;
    std::vector<std::unique_ptr<FlatCursor>> Cursors;
};
