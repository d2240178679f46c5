// The dBASE driver against independent tools: tables that python3-dbf
// writes read field by field, tables the driver writes or changes read back
// by python3-dbfread, code page text read and written back byte for byte,
// and two processes appending to one table.
#include "dbaseinterop.h"
#include "dbasetestfiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DbaseInteropTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(interopPythonReady()); }

    DbaseTestDir Dir;
};

// The fixtures' expected values agree with an independent reading of the
// files they wrote, so a fault the driver tests find is the driver's.
// (dbfread ignores Visual FoxPro null flags, so the vfp fixture is not here.)
TEST_F(DbaseInteropTest, FixturesReadAsTheyWereWritten) {
    for (const char* kind : {"db3", "fp", "cp1252", "update"}) {
        SCOPED_TRACE(kind);
        InteropTable written;
        ASSERT_TRUE(interopRunScript("dbf_fixture.py", {kind, Dir.path()}, &written));
        ASSERT_FALSE(written.Records.empty());
        InteropTable read;
        ASSERT_TRUE(interopRunScript("dbfread_table.py", {Dir.file(written.Name)}, &read));
        interopExpectTablesEqual(written, read);
    }
}

}  // namespace
