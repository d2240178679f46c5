/*
 * Checks the file and path layer: splitting and joining paths, finding files, attributes, reads
 * and writes at offsets, and the per-thread abort flag. Functions report failure by their return
 * value and leave a diagnostic on the calling thread, which expectDiagnostic compares and clears
 * so that the next check can again expect exactly one. Tests that touch the disk use a fixture
 * with a fresh temporary directory for each test. Output arguments are often filled with a wrong
 * value first, to prove that the call sets them.
 */
#include "bos.h"
#include "uterror.h"
#include "utresourcestring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <latch>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace {

// Checks that the thread's only diagnostic is number with a text containing
// fragment, and clears it.
void expectDiagnostic(U16 number, const std::string& fragment)
{
    UtErrorList* list = UtErrorKeeper::getErrorList();
    // Fatal, since getLast needs an entry. It ends only this helper: the caller runs on, and the
    // list is then not cleared.
    ASSERT_EQ(list->getCount(), 1u);
    EXPECT_EQ(list->getLast()->getNumber(), number);
    EXPECT_NE(std::string(list->getLast()->getText()).find(fragment), std::string::npos)
        << list->getLast()->getText();
    UtErrorKeeper::clearAll();
}

class BosFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts with an empty list, because expectDiagnostic counts every entry on the thread.
        UtErrorKeeper::clearAll();
        std::string pattern = (std::filesystem::temp_directory_path() / "bos_test_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer, and pattern then holds the real name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }

    std::string path(const char* name) const { return Dir + "/" + name; }
    void makeFile(const char* name, const char* content = "")
    {
        BosFile file;
        // Create refuses a file that exists, so a test can make each name only once. The content
        // is measured with strlen and cannot hold NUL bytes.
        ASSERT_EQ(bosFileOpen(path(name).c_str(), BOS_OPEN_CREATE, &file), UTSUCCESS);
        ASSERT_EQ(bosFileWrite(file, 0, content, std::strlen(content)), UTSUCCESS);
        ASSERT_EQ(bosFileClose(file), UTSUCCESS);
    }

    std::string Dir;
};

}  // namespace

TEST(BosPath, SplitsAndJoinsPaths)
{
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
        const char* extension;
        bool joinsBack;  // bospath of the parts gives the path again
    };
    // The split is at the last slash and then at the last dot: "db/emp.tar.dbf" gives "db",
    // "emp.tar" and "dbf". A dot at the start or the end of the name begins no extension, so
    // ".hidden" and "emp." stay whole. The root keeps its slash as directory. Doubled slashes are
    // dropped, which is why those two paths cannot be joined back.
    const Case cases[] = {
        {"/data/db/emp.dbf", "/data/db", "emp", "dbf", true},
        {"emp.dbf", "", "emp", "dbf", true},
        {"emp", "", "emp", "", true},
        {"/emp.dbf", "/", "emp", "dbf", true},
        {"rel/EMP.DBF", "rel", "EMP", "DBF", true},
        {"a.b/c.d/emp", "a.b/c.d", "emp", "", true},
        {"db/emp.tar.dbf", "db", "emp.tar", "dbf", true},
        {"db/.hidden", "db", ".hidden", "", true},
        {"db/.old.dbf", "db", ".old", "dbf", true},
        {"db/..", "db", "..", "", true},
        {"..", "", "..", "", true},
        {"db/emp.", "db", "emp.", "", true},
        {"db/..dbf", "db", ".", "dbf", true},
        {"db/", "db", "", "", true},
        {"/", "/", "", "", true},
        {"db//emp.dbf", "db", "emp", "dbf", false},
        {"//emp", "/", "emp", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char directory[BOS_MAX_PATH], name[BOS_MAX_FILE_NAME], extension[BOS_MAX_FILE_NAME];
        ASSERT_EQ(bosParseName(c.path, directory, sizeof directory, name, sizeof name, extension,
                               sizeof extension),
                  UTSUCCESS);
        EXPECT_STREQ(directory, c.directory);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(extension, c.extension);
        if (c.joinsBack) {
            char joined[BOS_MAX_PATH];
            ASSERT_EQ(bospath(directory, name, extension, joined, sizeof joined), UTSUCCESS);
            EXPECT_STREQ(joined, c.path);
        }
    }
}

TEST(BosPath, JoinsWithoutDoubledSlashesOrDots)
{
    struct Case {
        const char* directory;
        const char* name;
        const char* extension;
        const char* expected;
    };
    // Exactly one slash and one dot come out whether or not the parts bring their own. A null
    // directory or extension counts as left out, and wildcards pass through as ordinary
    // characters.
    const Case cases[] = {
        {"/a", "t", "dbf", "/a/t.dbf"},
        {"/a/", "t", ".dbf", "/a/t.dbf"},
        {"/a/", "/t", "", "/a/t"},
        {"/a", "/t", nullptr, "/a/t"},
        {"/", "t", "dbf", "/t.dbf"},
        {"", "t", "dbf", "t.dbf"},
        {nullptr, "t", nullptr, "t"},
        {"", "*", "dbf", "*.dbf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        char out[BOS_MAX_PATH];
        ASSERT_EQ(bospath(c.directory, c.name, c.extension, out, sizeof out), UTSUCCESS);
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(BosPath, RefusesToTruncate)
{
    UtErrorKeeper::clearAll();
    char exact[7];  // "ab/c.d" and its NUL
    ASSERT_EQ(bospath("ab", "c", "d", exact, sizeof exact), UTSUCCESS);
    EXPECT_STREQ(exact, "ab/c.d");
    // One byte less than the six characters and the NUL need. The result must be empty, not a
    // shortened path that might name another file.
    char shortBuffer[6];
    EXPECT_EQ(bospath("ab", "c", "d", shortBuffer, sizeof shortBuffer), UTFAILURE);
    EXPECT_STREQ(shortBuffer, "");
    expectDiagnostic(UTMSG_PATH_TOO_LONG, "c");

    // Only the name buffer is too small, holding three characters for "employee", yet all three
    // outputs must come back empty.
    char directory[BOS_MAX_PATH], name[4], extension[BOS_MAX_FILE_NAME];
    EXPECT_EQ(bosParseName("/db/employee.dbf", directory, sizeof directory, name, sizeof name,
                           extension, sizeof extension),
              UTFAILURE);
    EXPECT_STREQ(directory, "");
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(extension, "");
    expectDiagnostic(UTMSG_PATH_TOO_LONG, "/db/employee.dbf");

    // Two bytes hold just "/" and its NUL, so this counts on the test not being run from the root
    // directory.
    char cwd[2];
    EXPECT_EQ(bosgtcwd(cwd, sizeof cwd), UTFAILURE);
    EXPECT_STREQ(cwd, "");
    expectDiagnostic(UTMSG_PATH_TOO_LONG, "current directory");
}

TEST(BosPath, CurrentDirectory)
{
    char cwd[BOS_MAX_PATH];
    ASSERT_EQ(bosgtcwd(cwd, sizeof cwd), UTSUCCESS);
    EXPECT_EQ(std::filesystem::path(cwd), std::filesystem::current_path());
}

TEST_F(BosFiles, FindsMatchingFilesSortedAndIgnoringCase)
{
    // ".hidden.dbf" matches "*.dbf" by its letters but must not be listed, and "d.dbf.bak" shows
    // that a pattern has to match the whole name.
    for (const char* name : {"b.dbf", "A.DBF", "c.Dbf", "emp10.dbf", "d.dbf.bak", "notes.txt",
                             ".hidden.dbf"})
        makeFile(name);
    // A directory whose name fits the pattern: only files are to be found.
    ASSERT_EQ(mkdir(path("sub.dbf").c_str(), 0777), 0);

    struct Case {
        const char* pattern;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"*.dbf", {"A.DBF", "b.dbf", "c.Dbf", "emp10.dbf"}},
        {"*.DBF", {"A.DBF", "b.dbf", "c.Dbf", "emp10.dbf"}},
        {"?.dbf", {"A.DBF", "b.dbf", "c.Dbf"}},
        {"e*1*.dbf", {"emp10.dbf"}},
        {"*", {"A.DBF", "b.dbf", "c.Dbf", "d.dbf.bak", "emp10.dbf", "notes.txt"}},
        {"*.ndx", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // The stale entry shows that the list is replaced, also when nothing matches, as for
        // "*.ndx".
        std::vector<std::string> names{"left over"};
        ASSERT_EQ(bosFindFiles(Dir.c_str(), c.pattern, &names), UTSUCCESS);
        EXPECT_EQ(names, c.expected);
    }
}

// Random patterns against the C library's matcher, which has the same rules
// with FNM_CASEFOLD and no "[" or "\\" in the pattern.
TEST_F(BosFiles, PatternsMatchAsTheCLibraryMatches)
{
    // A fixed seed gives the same files and patterns in every run, so a failure can be repeated.
    std::mt19937 random(3);
    auto randomText = [&](const char* alphabet, U32 maxLength) {
        std::string text(1 + random() % maxLength, ' ');
        for (char& c : text)
            c = alphabet[random() % std::strlen(alphabet)];
        return text;
    };
    // The set keeps the names in byte order, with upper-case letters before lower-case ones. The
    // expected list inherits that order, so the comparison below checks sorting too.
    std::set<std::string> files;
    while (files.size() < 24) {
        std::string name = randomText("aB.x", 5);
        // Names with a leading dot are skipped because fnmatch, without FNM_PERIOD, would let a
        // wildcard match the dot, while bosFindFiles leaves such files out. Since insert reports
        // whether the name is new, no file is created twice.
        if (name[0] != '.' && files.insert(name).second)
            makeFile(name.c_str());
    }
    for (int i = 0; i < 300; i++) {
        // The star stands twice in the alphabet, so it is drawn twice as often as the other
        // characters and runs of stars occur.
        std::string pattern = randomText("aAbB.x**?", 6);
        SCOPED_TRACE(pattern);
        std::vector<std::string> expected;
        for (const std::string& name : files)
            if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
                expected.push_back(name);
        std::vector<std::string> names;
        ASSERT_EQ(bosFindFiles(Dir.c_str(), pattern.c_str(), &names), UTSUCCESS);
        ASSERT_EQ(names, expected);
    }
}

TEST_F(BosFiles, FindFilesNamesAMissingDirectory)
{
    makeFile("plain");
    // A regular file used as a directory gets the same diagnostic as a path that does not exist.
    for (const std::string& missing : {path("nowhere"), path("plain")}) {
        std::vector<std::string> names{"left over"};
        EXPECT_EQ(bosFindFiles(missing.c_str(), "*", &names), UTFAILURE);
        EXPECT_TRUE(names.empty());
        expectDiagnostic(UTMSG_PATH_NOT_FOUND, missing);
    }
}

TEST_F(BosFiles, FindsAPathWhateverTheCaseOfItsFileName)
{
    // Several names differ only in case, so this needs a file system that tells cases apart. On
    // another one, creating "BOTH.DBF" after "both.dbf" would be refused.
    for (const char* name : {"CUSTOMER.DBF", "Orders.Dbf", "both.dbf", "BOTH.DBF", "Mix.DBF",
                             "MIX.dbf", "\xc3\xa9mile.dbf"})
        makeFile(name);
    ASSERT_EQ(mkdir(path("sub.dbf").c_str(), 0777), 0);
    // For "mix.dbf" both "Mix.DBF" and "MIX.dbf" fit, and the second wins because 'I' (0x49) sorts
    // before 'i' (0x69). Where no file fits, the path comes back unchanged with success. That
    // covers a missing directory, and a directory that fits only by ignoring case.
    const struct {
        std::string Path;
        std::string Expected;
    } cases[] = {
        {path("customer.dbf"), path("CUSTOMER.DBF")},
        {path("ORDERS.DBF"), path("Orders.Dbf")},
        // An exact name wins over its case variants; without one the first
        // in byte order does.
        {path("both.dbf"), path("both.dbf")},
        {path("Both.dbf"), path("BOTH.DBF")},
        {path("mix.dbf"), path("MIX.dbf")},
        // Only ASCII letters fold: "\xc3\x89" is the upper-case form of "\xc3\xa9".
        {path("\xc3\xa9MILE.DBF"), path("\xc3\xa9mile.dbf")},
        {path("\xc3\x89mile.dbf"), path("\xc3\x89mile.dbf")},
        {path("missing.dbf"), path("missing.dbf")},
        {path("SUB.DBF"), path("SUB.DBF")},
        {path("nowhere/t.dbf"), path("nowhere/t.dbf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        char out[BOS_MAX_PATH];
        ASSERT_EQ(bosFindPathIgnoringCase(c.Path.c_str(), out, sizeof out), UTSUCCESS);
        EXPECT_EQ(std::string(out), c.Expected);
    }
    // Too small for the path with its temporary directory, so the call must fail with an empty
    // result and not a cut one.
    char small[8];
    EXPECT_EQ(bosFindPathIgnoringCase(path("customer.dbf").c_str(), small, sizeof small), UTFAILURE);
    EXPECT_STREQ(small, "");
    expectDiagnostic(UTMSG_PATH_TOO_LONG, "customer.dbf");
}

TEST_F(BosFiles, AttributesAndExistence)
{
    makeFile("t.dbf", "12345");
    const std::string file = path("t.dbf");
    // The first entry is the access time, the second the modification time. Setting a fixed one
    // allows an exact comparison of ModifiedTime, in seconds since the epoch.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    UtFileAttributes attributes;
    ASSERT_EQ(bosfattr(file.c_str(), &attributes), UTSUCCESS);
    EXPECT_FALSE(attributes.IsDirectory);
    EXPECT_FALSE(attributes.IsReadOnly);
    EXPECT_EQ(attributes.Size, 5u);
    EXPECT_EQ(attributes.ModifiedTime, 1000000000);

    ASSERT_EQ(bosfattr(Dir.c_str(), &attributes), UTSUCCESS);
    EXPECT_TRUE(attributes.IsDirectory);

    // Read-only means this process cannot write it, whatever the mode bits
    // say to a privileged user.
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(bosfattr(file.c_str(), &attributes), UTSUCCESS);
    BosFile handle;
    bool writable = bosFileOpen(file.c_str(), BOS_OPEN_READWRITE, &handle) == UTSUCCESS;
    // Closing without a check is fine: a failed open sets the handle to BOS_NO_FILE, and closing
    // that succeeds.
    bosFileClose(handle);
    // A refused open has left a diagnostic, and expectDiagnostic below accepts only one.
    UtErrorKeeper::clearAll();
    EXPECT_EQ(attributes.IsReadOnly, !writable);

    const std::string missing = path("missing.dbf");
    EXPECT_EQ(bosfattr(missing.c_str(), &attributes), UTFAILURE);
    expectDiagnostic(UTMSG_PATH_NOT_FOUND, missing);

    struct Case {
        std::string path;
        bool exists;
    };
    // A path that runs through a regular file and an empty path are both plain answers of "no",
    // not failures.
    const Case cases[] = {
        {file, true}, {Dir, true}, {missing, false}, {file + "/below", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts as the opposite of the answer, so a call that sets nothing is caught.
        bool exists = !c.exists;
        ASSERT_EQ(bosexist(c.path.c_str(), &exists), UTSUCCESS);
        EXPECT_EQ(exists, c.exists);
    }
}

TEST_F(BosFiles, ReadsAndWritesAtOffsets)
{
    const std::string name = path("data.bin");
    BosFile file;
    ASSERT_EQ(bosFileOpen(name.c_str(), BOS_OPEN_CREATE, &file), UTSUCCESS);
    ASSERT_EQ(bosFileWrite(file, 0, "hello", 5), UTSUCCESS);
    // Starts beyond the five bytes written so far. The gap from 5 to 9 reads back as zeros, which
    // makes 15 bytes in all.
    ASSERT_EQ(bosFileWrite(file, 10, "world", 5), UTSUCCESS);
    ASSERT_EQ(bosFileClose(file), UTSUCCESS);

    ASSERT_EQ(bosFileOpen(name.c_str(), BOS_OPEN_READ, &file), UTSUCCESS);
    char buffer[64];
    std::size_t got = 0;
    ASSERT_EQ(bosFileRead(file, 0, buffer, sizeof buffer, &got), UTSUCCESS);
    // The length is given because the literal holds NUL bytes, at which the string would otherwise
    // end.
    EXPECT_EQ(std::string(buffer, got), std::string("hello\0\0\0\0\0world", 15));
    // Three of the 15 bytes lie behind offset 12. A short read is a success, and got tells how
    // much of the buffer counts; at offset 100 that is 0.
    ASSERT_EQ(bosFileRead(file, 12, buffer, sizeof buffer, &got), UTSUCCESS);
    EXPECT_EQ(std::string(buffer, got), "rld");
    ASSERT_EQ(bosFileRead(file, 100, buffer, sizeof buffer, &got), UTSUCCESS);
    EXPECT_EQ(got, 0u);

    EXPECT_EQ(bosFileWrite(file, 0, "x", 1), UTFAILURE);  // opened for reading
    // The empty fragment is found in any text, so only the number is checked here.
    expectDiagnostic(UTMSG_FILE_WRITE, "");
    // 2^63 is one more than a signed 64-bit file offset can hold, so it is refused as a bad
    // position and not passed on as a negative one.
    EXPECT_EQ(bosFileRead(file, U64(1) << 63, buffer, 1, &got), UTFAILURE);
    expectDiagnostic(UTMSG_FILE_SEEK, "");
    ASSERT_EQ(bosFileClose(file), UTSUCCESS);
    EXPECT_EQ(bosFileClose(BOS_NO_FILE), UTSUCCESS);
}

TEST_F(BosFiles, OpenFailuresNameThePathAndTheReason)
{
    makeFile("t.dbf", "keep me");
    struct Case {
        std::string path;
        UtOpenMode mode;
        const char* reason;
    };
    // The reasons are beginnings of the system's English error texts. Opening a directory just for
    // reading succeeds at the system level on Linux, so bosFileOpen has to refuse that case
    // itself.
    const Case cases[] = {
        {path("t.dbf"), BOS_OPEN_CREATE, "File exists"},
        {path("none.dbf"), BOS_OPEN_READ, "No such file"},
        {path("none.dbf"), BOS_OPEN_READWRITE, "No such file"},
        {Dir, BOS_OPEN_READ, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        BosFile file = 0;
        EXPECT_EQ(bosFileOpen(c.path.c_str(), c.mode, &file), UTFAILURE);
        EXPECT_EQ(file, BOS_NO_FILE);
        expectDiagnostic(UTMSG_FILE_OPEN, c.path + ": " + c.reason);
    }
    // The refused create left the existing file alone.
    UtFileAttributes attributes;
    ASSERT_EQ(bosfattr(path("t.dbf").c_str(), &attributes), UTSUCCESS);
    // "keep me" has 7 bytes; a create that emptied the file first would leave 0.
    EXPECT_EQ(attributes.Size, 7u);
}

TEST(BosAbort, FlagReachesOnlyItsOwnThread)
{
    EXPECT_EQ(bosabort(), 0);  // no flag set at all

    std::atomic<bool> flagA{false}, flagB{false};
    // The latches fix the order: both threads enter their scopes, then this thread sets flagA,
    // then both look. Without them a thread could look before the flag is set, or one scope could
    // end before the other thread has looked.
    std::latch inScope(2), cancelled(1), checked(2);
    // -1 is neither answer, so a thread that never stored its result fails the checks.
    int seenA = -1, seenB = -1;
    auto run = [&](std::atomic<bool>* flag, int* seen) {
        UtAbortScope scope(flag);
        inScope.count_down();
        cancelled.wait();
        *seen = bosabort();
        checked.arrive_and_wait();  // both scopes stay in place until both have looked
    };
    std::thread a(run, &flagA, &seenA);
    std::thread b(run, &flagB, &seenB);
    inScope.wait();
    flagA = true;
    cancelled.count_down();
    // Joining before the results are read makes plain ints enough for them, and keeps the flags
    // and latches alive as long as the threads use them.
    a.join();
    b.join();
    EXPECT_EQ(seenA, 1);
    EXPECT_EQ(seenB, 0);
    EXPECT_EQ(bosabort(), 0);  // this thread was never pointed at flagA
}

TEST(BosAbort, NestedScopeRestoresTheOuterFlag)
{
    // The outer flag is set and the inner one is not, so the 0 inside the inner scope shows that
    // only the innermost flag counts.
    std::atomic<bool> outer{true}, inner{false};
    {
        UtAbortScope outerScope(&outer);
        {
            UtAbortScope innerScope(&inner);
            EXPECT_EQ(bosabort(), 0);
        }
        // Leaving the inner scope must bring back the outer flag, not clear it. After the outer
        // scope there is no flag left, and the answer is 0 again although outer is still true.
        EXPECT_NE(bosabort(), 0);
    }
    EXPECT_EQ(bosabort(), 0);
}
