// Test helper: a temporary directory for the files of one test, removed
// with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class TextTestDir {
public:
    TextTestDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "flattext-test-XXXXXX").string();
        Path = mkdtemp(pattern.data());
    }
    ~TextTestDir() { std::filesystem::remove_all(Path); }

    // Writes bytes to name in the directory; returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::string path = file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string file(const std::string& name) const { return Path + "/" + name; }
    const std::string& path() const { return Path; }

private:
    std::string Path;
};
