#include "dbaseinf.h"

#include "bos.h"
#include "dbasefileformat.h"
#include "dbasemsg.h"
#include "dbasepath.h"
#include "uterror.h"
#include "utresourcestring.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

constexpr std::string_view INF_SECTION = "dBASE III";
constexpr std::string_view COLUMNS_SECTION = "Column Properties";
// More than the longest .inf file the driver writes: every column of the
// widest table with the longest default. A longer file is refused whole,
// never read in part and written back without its end.
constexpr std::size_t INF_MAX_BYTES = 1 << 20;

std::string_view trimmed(std::string_view text)
{
    std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

struct InfLine {
    unsigned long Number;
    DbaseInfEntry Entry;
};

// "NDX<n>" or "UNDX<n>" in any case; false for any other key.
bool parseKey(std::string_view key, bool* unique, unsigned long* number)
{
    *unique = key.size() > 4 && dbaseEqualsIgnoringCase(key.substr(0, 4), "UNDX");
    std::size_t prefix = *unique ? 4 : 3;
    if (!*unique && !(key.size() > 3 && dbaseEqualsIgnoringCase(key.substr(0, 3), "NDX")))
        return false;
    std::string_view digits = key.substr(prefix);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    *number = std::stoul(std::string(digits));
    return true;
}

UtStatus readWhole(const char* path, std::string* text)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > INF_MAX_BYTES)
        return dbaseFail(DBASEMSG_INF_TOO_LONG, path);
    BosFile file;
    if (bosFileOpen(path, BOS_OPEN_READ, &file) != UTSUCCESS)
        return UTFAILURE;
    // Of a file whose size is not known, one byte more than the limit is
    // read, to tell one too long.
    text->resize(error ? INF_MAX_BYTES + 1 : std::size_t(size) + 1);
    std::size_t got = 0;
    UtStatus status = bosFileRead(file, 0, text->data(), text->size(), &got);
    if (bosFileClose(file) != UTSUCCESS)
        status = UTFAILURE;
    if (status == UTSUCCESS && got > INF_MAX_BYTES)
        status = dbaseFail(DBASEMSG_INF_TOO_LONG, path);
    text->resize(got);
    return status;
}

// An entry names a file of the table's directory: a directory written
// before the name (a DOS path such as C:\DATA\NAME.NDX included) is
// dropped, so that a .inf file can never point the driver at a file
// elsewhere, to be read and written as an index.
std::string_view fileNameOf(std::string_view written) {
    const std::size_t separator = written.find_last_of("/\\:");
    return separator == std::string_view::npos ? written : written.substr(separator + 1);
}

}  // namespace

std::string DbaseInfFile::pathOf(const char* tablePath)
{
    return dbaseFindFileBeside(tablePath, "inf");
}

UtStatus DbaseInfFile::read(const char* path, DbaseInfContents* contents)
{
    *contents = DbaseInfContents();
    bool exists = false;
    if (bosexist(path, &exists) != UTSUCCESS)
        return UTFAILURE;
    std::string text;
    if (!exists)
        return UTSUCCESS;
    if (readWhole(path, &text) != UTSUCCESS)
        return UTFAILURE;

    enum class Section { Other, Indexes, Columns } section = Section::Other;
    std::vector<InfLine> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            std::string_view name = trimmed(line.substr(1, line.size() - 2));
            section = dbaseEqualsIgnoringCase(name, INF_SECTION)       ? Section::Indexes
                      : dbaseEqualsIgnoringCase(name, COLUMNS_SECTION) ? Section::Columns
                                                                       : Section::Other;
            continue;
        }
        std::size_t equals = line.find('=');
        if (section == Section::Other || equals == std::string_view::npos)
            continue;
        std::string_view key = trimmed(line.substr(0, equals));
        std::string_view value = trimmed(line.substr(equals + 1));
        if (section == Section::Columns) {
            if (!key.empty())
                contents->Columns.push_back({std::string(key), std::string(value)});
            continue;
        }
        InfLine parsed;
        std::string_view file = fileNameOf(value);
        if (file.empty() || !parseKey(key, &parsed.Entry.Unique, &parsed.Number))
            continue;
        parsed.Entry.File = file;
        lines.push_back(std::move(parsed));
    }
    std::stable_sort(lines.begin(), lines.end(), [](const InfLine& a, const InfLine& b) {
        return a.Entry.Unique != b.Entry.Unique ? b.Entry.Unique : a.Number < b.Number;
    });
    for (InfLine& line : lines)
        contents->Indexes.push_back(std::move(line.Entry));
    return UTSUCCESS;
}

// The new text goes to a file beside the old one, which it then replaces,
// so that a failure leaves the old list whole.
UtStatus DbaseInfFile::write(const char* path, const DbaseInfContents& contents)
{
    std::string text = "[dBASE III]\r\n";
    unsigned long plain = 0;
    unsigned long unique = 0;
    for (const DbaseInfEntry& entry : contents.Indexes)
        text.append(entry.Unique ? "UNDX" + std::to_string(++unique)
                                 : "NDX" + std::to_string(++plain))
            .append("=")
            .append(entry.File)
            .append("\r\n");
    if (!contents.Columns.empty()) {
        text.append("[").append(COLUMNS_SECTION).append("]\r\n");
        for (const DbaseInfColumn& column : contents.Columns)
            text.append(column.Name).append("=").append(column.Clauses).append("\r\n");
    }

    if (text.size() > INF_MAX_BYTES)
        return dbaseFail(DBASEMSG_INF_TOO_LONG, path);
    std::string temporary = std::string(path) + ".new";
    std::error_code error;
    std::filesystem::remove(temporary, error);
    BosFile file;
    if (bosFileOpen(temporary.c_str(), BOS_OPEN_CREATE, &file) != UTSUCCESS)
        return UTFAILURE;
    UtStatus status = bosFileWrite(file, 0, text.data(), text.size());
    if (bosFileClose(file) != UTSUCCESS)
        status = UTFAILURE;
    if (status == UTSUCCESS) {
        std::filesystem::rename(temporary, path, error);
        if (!error)
            return UTSUCCESS;
        status = utFail(UTMSG_FILE_WRITE, path);
    }
    std::filesystem::remove(temporary, error);
    return status;
}

bool DbaseInfFile::namesIndexFile(const DbaseInfEntry& entry)
{
    const std::string_view file = entry.File;
    return file.size() > 4 && dbaseEqualsIgnoringCase(file.substr(file.size() - 4), ".ndx");
}

std::vector<DbaseInfEntry>::iterator DbaseInfFile::findIndex(DbaseInfContents* contents,
                                                             std::string_view name)
{
    return std::find_if(contents->Indexes.begin(), contents->Indexes.end(),
                        [name](const DbaseInfEntry& entry) {
                            const std::string_view file = entry.File;
                            return namesIndexFile(entry) && dbaseEqualsIgnoringCase(file.substr(0, file.find_last_of('.')),
                                                           name);
                        });
}
