/*
 * Exercises reading, locating and writing of .inf files through DbaseInfFile, working on real
 * files in a DbaseTestDir that each test creates for itself. The tests put raw bytes on disk, read
 * them with readInf and flatten the result with describe, so a single string comparison covers the
 * entries, their order and their unique flag. The write test also compares the file's exact bytes
 * before reading it back.
 */
#include "dbaseinf.h"
#include "dbasetestfiles.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<U8> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A failed read is recorded by EXPECT_EQ but does not stop the test. A path with no file has to
// give UTSUCCESS too, as the missing.inf check passes through here.
DbaseInfContents readInf(const std::string& path)
{
    DbaseInfContents contents;
    EXPECT_EQ(DbaseInfFile::read(path.c_str(), &contents), UTSUCCESS);
    return contents;
}

// Indexes come before columns wherever their sections stood in the file. For example, a unique
// ID.NDX and a column B with NOT NULL give "U:ID.NDX;B(NOT NULL);".
std::string describe(const DbaseInfContents& contents)
{
    std::string text;
    for (const DbaseInfEntry& entry : contents.Indexes)
        text += (entry.Unique ? "U:" : "") + entry.File + ";";
    for (const DbaseInfColumn& column : contents.Columns)
        text += column.Name + "(" + column.Clauses + ");";
    return text;
}

TEST(DbaseInfFileTest, TheInfFileIsFoundWhateverTheCaseOfItsName)
{
    DbaseTestDir dir;
    EXPECT_EQ(DbaseInfFile::pathOf(dir.file("emp.dbf").c_str()), "");
    ASSERT_TRUE(dbaseWriteWholeFile(dir.file("EMP.INF"), bytesOf("[dBASE III]\r\n")));
    EXPECT_EQ(DbaseInfFile::pathOf(dir.file("emp.dbf").c_str()), dir.file("EMP.INF"));
    EXPECT_EQ(DbaseInfFile::pathOf(dir.file("Emp.DBF").c_str()), dir.file("EMP.INF"));
    EXPECT_EQ(DbaseInfFile::pathOf(dir.file("dept.dbf").c_str()), "");
    // Finding no .inf file is a normal outcome, so the two empty results above must leave no
    // diagnostic behind.
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
}

TEST(DbaseInfFileTest, EntriesAreReadInNumberOrderWithoutRegardToCase)
{
    struct Case {
        const char* Text;
        const char* Entries;
    };
    // Plain indexes are expected before unique ones, and numbers compare as numbers: NDX2 comes
    // before NDX10, although as text "10" would sort first.
    const Case cases[] = {
        {"[dBASE III]\r\nNDX1=NAME.NDX\r\nUNDX1=ID.NDX\r\n", "NAME.NDX;U:ID.NDX;"},
        {"[dbase iii]\nndx2 = b.ndx\nUndx1= u.ndx\n  Ndx1 =a.ndx  \n", "a.ndx;b.ndx;U:u.ndx;"},
        {"[dBASE III]\nNDX10=J.NDX\nNDX2=B.NDX\n", "B.NDX;J.NDX;"},
        // Other sections, blank lines, comments and other keys are skipped.
        {"[Other]\nNDX1=NO.NDX\n\n[ dBASE III ]\n; a comment\nMDX1=NO.MDX\nNDX=NO.NDX\n"
         "NDXA=NO.NDX\nNDX1=\nNDX1=YES.NDX\n[After]\nNDX2=NO.NDX\n",
         "YES.NDX;"},
        {"NDX1=BEFORE.NDX\n", ""},
        // Column properties in file order, whichever section comes first.
        {"[column properties]\nB = NOT NULL\nA=DEFAULT 'x = y'\n=NOT NULL\n[dBASE III]\nNDX1=A.NDX\n",
         "A.NDX;B(NOT NULL);A(DEFAULT 'x = y');"},
        // An entry never leads out of the table's directory.
        {"[dBASE III]\nNDX1=../../etc/X.NDX\nNDX2=C:\\DATA\\Y.NDX\nNDX3=/tmp/Z.NDX\n",
         "X.NDX;Y.NDX;Z.NDX;"},
        {"", ""},
    };
    DbaseTestDir dir;
    std::string path = dir.file("t.inf");
    for (const Case& c : cases) {
        ASSERT_TRUE(dbaseWriteWholeFile(path, bytesOf(c.Text)));
        EXPECT_EQ(describe(readInf(path)), c.Entries) << c.Text;
    }
    EXPECT_EQ(describe(readInf(dir.file("missing.inf"))), "");
}

TEST(DbaseInfFileTest, WriteGivesTheFormOtherToolsWriteAndReadsBack)
{
    DbaseTestDir dir;
    std::string path = dir.file("emp.inf");
    // The path already holds a file, so the exact comparison below also proves that nothing of the
    // old content survives.
    ASSERT_TRUE(dbaseWriteWholeFile(path, bytesOf("old text that is longer than the new text....")));
    DbaseInfContents contents;
    // NDX and UNDX are counted separately, so CITY.NDX, third in this list, is written as NDX2.
    // Reading back groups the plain indexes first, which is why ID.NDX moves to the end in the
    // second check.
    contents.Indexes = {{"NAME.NDX", false}, {"ID.NDX", true}, {"CITY.NDX", false}};
    contents.Columns = {{"NAME", "DEFAULT 'none' NOT NULL"}};
    ASSERT_EQ(DbaseInfFile::write(path.c_str(), contents), UTSUCCESS);
    std::vector<U8> bytes = dbaseReadWholeFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "[dBASE III]\r\nNDX1=NAME.NDX\r\nUNDX1=ID.NDX\r\nNDX2=CITY.NDX\r\n"
              "[Column Properties]\r\nNAME=DEFAULT 'none' NOT NULL\r\n");
    EXPECT_EQ(describe(readInf(path)), "NAME.NDX;CITY.NDX;U:ID.NDX;NAME(DEFAULT 'none' NOT NULL);");

    ASSERT_EQ(DbaseInfFile::write(path.c_str(), {}), UTSUCCESS);
    EXPECT_EQ(describe(readInf(path)), "");
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
