// Helpers shared by the utility tests: a private temporary directory and the
// check that a failure left exactly one diagnostic.
#pragma once

#include "uterror.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Points TMPDIR at a fresh directory for the life of the object.
class ScopedTmpDir {
public:
    ScopedTmpDir()
    {
        const char* old = std::getenv("TMPDIR");
        HadOld = old != nullptr;
        if (old)
            Old = old;
        char pattern[] = "/tmp/util-test-XXXXXX";
        Path = mkdtemp(pattern);
        setenv("TMPDIR", Path.c_str(), 1);
    }
    ~ScopedTmpDir()
    {
        if (HadOld)
            setenv("TMPDIR", Old.c_str(), 1);
        else
            unsetenv("TMPDIR");
        rmdir(Path.c_str());
    }
    ScopedTmpDir(const ScopedTmpDir&) = delete;
    ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;

    int countEntries() const
    {
        int count = 0;
        DIR* dir = opendir(Path.c_str());
        while (dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
                count++;
        closedir(dir);
        return count;
    }

private:
    std::string Path;
    std::string Old;
    bool HadOld;
};

inline void expectOneDiagnostic(U16 number)
{
    UtErrorList* list = UtErrorKeeper::getErrorList();
    ASSERT_EQ(list->getCount(), 1u);
    EXPECT_EQ(list->at(0)->getNumber(), number) << list->at(0)->getText();
    UtErrorKeeper::clearAll();
}
