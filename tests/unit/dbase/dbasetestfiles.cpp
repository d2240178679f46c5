/*
 * Builds .dbf images byte by byte, moves whole files to and from disk, and supplies the tests'
 * other small tools: a temporary directory, a Python runner, cursor and cell helpers and NDX index
 * creation. The image builder's setters only record what they are given; build() turns the
 * recorded fields, records and overrides into bytes, and writeTo() stores them. Paths come from a
 * DbaseTestDir, which must outlive their use because its destructor deletes the tree. Helpers that
 * write, run or open something report failure in their return value (false, -1 or null), so
 * callers have to test it.
 */
#include "dbasetestfiles.h"

#include "dbasefile.h"
#include "dbaseinf.h"
#include "dbasekeyexpr.h"
#include "dbasendx.h"

#include "flatconn.h"
#include "flatcurs.h"
#include "flatdatavalue.h"
#include "uterror.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

DbaseTestDir::DbaseTestDir()
{
    char pattern[] = "/tmp/dbase-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern must be a writable array. On failure
    // Path stays empty, which tells the destructor that there is nothing to remove.
    if (mkdtemp(pattern))
        Path = pattern;
}

DbaseTestDir::~DbaseTestDir()
{
    if (Path.empty())
        return;
    // With an error_code argument remove_all reports a failure there instead of throwing; an
    // exception leaving a destructor would end the whole test program.
    std::error_code ignored;
    // Tests make files read only; the directory stays writable, so removal works.
    std::filesystem::remove_all(Path, ignored);
}

std::string DbaseTestDir::file(const std::string& name) const { return Path + "/" + name; }

std::vector<U8> dbaseReadWholeFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, the same result as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<U8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool dbaseWriteWholeFile(const std::string& path, const std::vector<U8>& bytes)
{
    // trunc drops the old contents first, so a short image leaves no tail of a longer one behind
    // it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Low byte first: the bytes 34 12 give 0x1234. at() throws std::out_of_range when the bytes end
// too early, so a truncated file shows up as an exception and not as a wrong number.
U16 dbaseGetU16(const std::vector<U8>& bytes, std::size_t offset)
{
    return static_cast<U16>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

U32 dbaseGetU32(const std::vector<U8>& bytes, std::size_t offset)
{
    // Each byte is widened to U32 before the shift; as a promoted int, a byte of 0x80 or more
    // shifted by 24 would reach the sign bit.
    return static_cast<U32>(bytes.at(offset)) | static_cast<U32>(bytes.at(offset + 1)) << 8 |
           static_cast<U32>(bytes.at(offset + 2)) << 16 | static_cast<U32>(bytes.at(offset + 3)) << 24;
}

namespace {

// Stores the low 16 bits, low byte first, and drops the rest; putU32 relies on that when it passes
// its whole value for the lower half. The caller must make sure the bytes exist, since operator[]
// does not check.
void putU16(std::vector<U8>& out, std::size_t at, U32 value)
{
    out[at] = static_cast<U8>(value);
    out[at + 1] = static_cast<U8>(value >> 8);
}

void putU32(std::vector<U8>& out, std::size_t at, U32 value)
{
    putU16(out, at, value);
    putU16(out, at + 2, value >> 16);
}

// Copies at most room bytes and writes no terminator: a shorter name ends in the zeros the buffer
// was filled with, and a name of room or more characters has none.
void putName(std::vector<U8>& out, std::size_t at, const std::string& name, std::size_t room)
{
    for (std::size_t i = 0; i < name.size() && i < room; i++)
        out[at + i] = static_cast<U8>(name[i]);
}

}  // namespace

DbaseImageBuilder& DbaseImageBuilder::field(const std::string& name, char type, U16 length,
                                            U8 decimals, U8 flags, U32 autoIncrementNext,
                                            U8 autoIncrementStep)
{
    Fields.push_back({name, type, length, decimals, flags, autoIncrementNext, autoIncrementStep});
    return *this;
}

DbaseImageBuilder& DbaseImageBuilder::record(const std::string& body, bool deleted)
{
    // The flag becomes byte 0 of the stored record, so body starts at offset 1, as the computed
    // field offsets assume.
    Records.push_back(std::string(1, deleted ? '*' : ' ') + body);
    return *this;
}

DbaseImageBuilder& DbaseImageBuilder::languageDriver(U8 value)
{
    LanguageDriver = value;
    return *this;
}

DbaseImageBuilder& DbaseImageBuilder::languageDriverName(const std::string& name)
{
    LanguageDriverName = name;
    return *this;
}

DbaseImageBuilder& DbaseImageBuilder::tableFlags(U8 value)
{
    TableFlags = value;
    return *this;
}

DbaseImageBuilder& DbaseImageBuilder::date(U8 yearsSince1900, U8 month, U8 day)
{
    Date[0] = yearsSince1900;
    Date[1] = month;
    Date[2] = day;
    return *this;
}

DbaseImageBuilder& DbaseImageBuilder::headerLength(U32 value)
{
    // The overrides are S64 with -1 for "not set", so any U32 can be forced, 0 included.
    HeaderLengthOverride = value;
    return *this;
}

DbaseImageBuilder& DbaseImageBuilder::recordLength(U32 value)
{
    RecordLengthOverride = value;
    return *this;
}

DbaseImageBuilder& DbaseImageBuilder::recordCount(U32 value)
{
    RecordCountOverride = value;
    return *this;
}

DbaseImageBuilder& DbaseImageBuilder::fieldOffset(std::size_t field, U32 offset)
{
    // The field must already have been added; at() throws for an index past the fields so far.
    Fields.at(field).StoredOffset = offset;
    return *this;
}

DbaseImageBuilder& DbaseImageBuilder::withoutEndMark()
{
    EndMark = false;
    return *this;
}

U32 DbaseImageBuilder::naturalHeaderLength() const
{
    U32 prefix = isDbase7() ? 68 : 32;
    U32 descriptor = isDbase7() ? 48 : 32;
    // Two fields give 32 + 2 * 32 + 1 = 97 for version 0x03, 97 + 263 = 360 for 0x30 and 68 + 2 *
    // 48 + 1 = 165 for 0x04. The 1 is the terminator byte.
    return prefix + descriptor * static_cast<U32>(Fields.size()) + 1 + (isVisualFoxPro() ? 263 : 0);
}

U32 DbaseImageBuilder::naturalRecordLength() const
{
    // The 1 is the deletion flag: fields of 4 and 8 bytes make a record of 13.
    U32 length = 1;
    for (const Field& f : Fields)
        length += f.Length;
    return length;
}

U32 DbaseImageBuilder::getHeaderLength() const
{
    return HeaderLengthOverride >= 0 ? static_cast<U32>(HeaderLengthOverride) : naturalHeaderLength();
}

U32 DbaseImageBuilder::getRecordLength() const
{
    return RecordLengthOverride >= 0 ? static_cast<U32>(RecordLengthOverride) : naturalRecordLength();
}

std::vector<U8> DbaseImageBuilder::build() const
{
    // The descriptors are always written whole, also past a header length
    // too short to hold them, so that a reader can count them.
    U32 headerLength = getHeaderLength();
    U32 recordLength = getRecordLength();
    // With one 32-byte descriptor the natural length is 65: an override of 40 still produces 65
    // bytes but stores 40, and one of 100 leaves zeros after the terminator. Records are appended
    // at the buffer's end, so with a short override they start later than the header says.
    std::vector<U8> out(std::max(headerLength, naturalHeaderLength()), 0);
    out[0] = Version;
    out[1] = Date[0];
    out[2] = Date[1];
    out[3] = Date[2];
    putU32(out, 4, RecordCountOverride >= 0 ? static_cast<U32>(RecordCountOverride)
                                            : static_cast<U32>(Records.size()));
    putU16(out, 8, headerLength);
    putU16(out, 10, recordLength);
    out[28] = TableFlags;
    out[29] = LanguageDriver;
    std::size_t at = 32;
    if (isDbase7()) {
        putName(out, 32, LanguageDriverName, 32);
        at = 68;
    }
    // Runs over the real field lengths and ignores StoredOffset, so an overridden offset changes
    // its own descriptor and not the ones after it.
    U32 offset = 1;
    for (const Field& f : Fields) {
        if (isDbase7()) {
            putName(out, at, f.Name, 32);
            out[at + 32] = static_cast<U8>(f.Type);
            out[at + 33] = static_cast<U8>(f.Length);
            out[at + 34] = f.Decimals;
            putU32(out, at + 40, f.AutoIncrementNext);
            at += 48;
        } else {
            putName(out, at, f.Name, 11);
            out[at + 11] = static_cast<U8>(f.Type);
            // An explicit offset is written for any version with 32-byte descriptors; without one,
            // only Visual FoxPro gets the computed offset and the others get 0.
            U32 stored = f.StoredOffset >= 0 ? static_cast<U32>(f.StoredOffset)
                                             : (isVisualFoxPro() ? offset : 0);
            putU32(out, at + 12, stored);
            // A C field of 300 bytes (0x012C) stores 2C in the length byte and 01 in the decimals
            // byte, so its Decimals value is not written.
            bool twoByte = f.Type == 'C' && f.Length > 255;
            out[at + 16] = static_cast<U8>(f.Length);
            out[at + 17] = twoByte ? static_cast<U8>(f.Length >> 8) : f.Decimals;
            out[at + 18] = f.Flags;
            putU32(out, at + 19, f.AutoIncrementNext);
            out[at + 23] = f.AutoIncrementStep;
            at += 32;
        }
        offset += f.Length;
    }
    // at now stands just past the last descriptor, which is inside the buffer because that is
    // never smaller than the natural length.
    out[at] = 0x0D;
    for (const std::string& r : Records) {
        std::string padded = r;
        // resize both pads and cuts, and it follows the overridden length when there is one.
        padded.resize(recordLength, ' ');
        out.insert(out.end(), padded.begin(), padded.end());
    }
    if (EndMark)
        out.push_back(0x1A);
    return out;
}

bool DbaseImageBuilder::writeTo(const std::string& path) const
{
    return dbaseWriteWholeFile(path, build());
}

int dbaseRunPython(const DbaseTestDir& dir, const std::string& script, std::string* output)
{
    std::string scriptPath = dir.file("script.py");
    if (!dbaseWriteWholeFile(scriptPath, std::vector<U8>(script.begin(), script.end())))
        return -1;
    // Standard error is merged into the pipe, so a Python traceback also ends up in *output. The
    // quotes keep the path a single shell word.
    std::string command = "/usr/bin/python3 '" + scriptPath + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    output->clear();
    char chunk[4096];
    std::size_t got;
    // The pipe is drained before pclose, because a script that prints more than the pipe holds
    // would otherwise block while pclose waits for it.
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output->append(chunk, got);
    int status = pclose(pipe);
    // A shell that ended without exiting normally has no exit status and is reported as -1, like a
    // script that could not be written or started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void dbaseSetText(FlatDataValue* cell, const std::string& value) {
    void* copy = std::malloc(value.size() + 1);
    std::memcpy(copy, value.data(), value.size());
    cell->setValueBuffer(copy, true);
    // The length comes from the string's size, so text with zero bytes inside keeps all of it.
    cell->setValueLength(U32(value.size()));
    cell->setFormat(INTERNAL_TYPE_STRING);
}

std::string dbaseConvertedText(const FlatDataValue& value) {
    char out[256] = {};
    U32 length = 0;
    const InternalType format = value.getFormat();
    const bool dateTime = format == INTERNAL_TYPE_DATE || format == INTERNAL_TYPE_TIMESTAMP;
    const UtStatus status =
        dateTime ? value.convertDateTime(INTERNAL_TYPE_STRING, out, sizeof out, 0, 0, nullptr, &length)
                 : value.convertData(INTERNAL_TYPE_STRING, out, sizeof out, 0, 0, nullptr, &length);
    // The text is cut by the reported length and not by a search for a terminator.
    return status == UTSUCCESS ? std::string(out, length) : "<unconvertible>";
}

FlatCursor* dbaseOpenCursor(FlatConnection* connection, const char* table) {
    FlatCursor* cursor = nullptr;
    if (connection->openCursor(&cursor, dbaseU8(""), dbaseU8(""), dbaseU8(table), nullptr, nullptr) !=
        UTSUCCESS)
        return nullptr;
    return cursor;
}

U32 dbaseErrorCount() {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    return list ? list->getCount() : 0;
}

U16 dbaseLastMessage() {
    UtErrorList* list = UtErrorKeeper::getErrorList();
    return list && list->getLast() ? list->getLast()->getNumber() : 0;
}

bool dbaseWriteIndexes(const DbaseTestDir& dir, const std::string& table,
                       const std::vector<std::pair<std::string, std::string>>& indexes) {
    DbaseTableFile file;
    if (file.open(dir.file(table + ".dbf").c_str(), true) != UTSUCCESS)
        return false;
    DbaseInfContents contents;
    std::vector<U8> record(file.getRecordLength());
    for (const auto& [name, expression] : indexes) {
        const std::string path = dir.file(name + ".ndx");
        DbaseKeyExpr expr;
        DbaseNdxFile ndx;
        // The order is fixed: create() needs the key type and length from the compiled expression,
        // and open() needs the file that create() made. The || chain stops at the first failure.
        if (expr.compile(expression.c_str(), file.getFields(), path.c_str(), file.getFlavor()) !=
                UTSUCCESS ||
            DbaseNdxFile::create(path.c_str(), expression.c_str(), expr.isNumeric(),
                                 expr.isNumeric() ? DBASE_NDX_NUMERIC_KEY : expr.getLength(),
                                 false) != UTSUCCESS ||
            ndx.open(path.c_str(), false) != UTSUCCESS)
            return false;
        U8 key[DBASE_NDX_MAX_KEY];
        // Record numbers start at 1 and the last one equals the count; the same number is stored
        // with the key.
        for (U32 recno = 1; recno <= file.getRecordCount(); ++recno) {
            if (file.readRecord(recno, record.data()) != UTSUCCESS)
                return false;
            if (record[0] == '*')  // a deleted record
                continue;
            expr.evaluate(record.data(), key);
            if (ndx.insert(key, recno) != UTSUCCESS)
                return false;
        }
        // The .inf entry is the bare file name, without the directory.
        contents.Indexes.push_back({name + ".ndx", false});
    }
    return DbaseInfFile::write(dir.file(table + ".inf").c_str(), contents) == UTSUCCESS;
}
