// Helpers shared by the dBASE driver's tests: a private temporary directory,
// whole-file reads and writes, a byte-level builder of .dbf images, a way to
// run a Python snippet (python3-dbf, python3-dbfread) over the files, and
// the small pieces the cursor tests all use (names as bytes, text cells, the
// thread's diagnostics).
//
// The builder writes exactly what it is told: it computes the header length,
// the record length, the field offsets and the record count from the fields
// and records given, and each of them can be overridden to build a damaged
// file. Nothing is checked, so any fault can be expressed.
#pragma once

#include "utdefs.h"

#include <string>
#include <vector>

class FlatConnection;
class FlatCursor;
class FlatDataValue;

// Text as the engine's byte strings.
inline const U8* dbaseU8(const char* text) { return reinterpret_cast<const U8*>(text); }
// cell owns a copy of value as text (INTERNAL_TYPE_STRING).
void dbaseSetText(FlatDataValue* cell, const std::string& value);
// A value that is not NULL converted to text as the engine converts it
// (dates and timestamps by their own rules); "<unconvertible>" when it
// cannot be.
std::string dbaseConvertedText(const FlatDataValue& value);
// A new cursor over the connection's table (the caller owns it); null when
// it does not open.
FlatCursor* dbaseOpenCursor(FlatConnection* connection, const char* table);
// The diagnostics on the thread's list, and the newest one's message number
// (0 when there is none).
U32 dbaseErrorCount();
U16 dbaseLastMessage();

// A fresh directory under /tmp, removed with everything in it at the end.
class DbaseTestDir {
public:
    DbaseTestDir();
    ~DbaseTestDir();
    DbaseTestDir(const DbaseTestDir&) = delete;
    DbaseTestDir& operator=(const DbaseTestDir&) = delete;

    const std::string& path() const { return Path; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string Path;
};

std::vector<U8> dbaseReadWholeFile(const std::string& path);
// Replaces the file's contents; returns false when it cannot be written.
bool dbaseWriteWholeFile(const std::string& path, const std::vector<U8>& bytes);

U16 dbaseGetU16(const std::vector<U8>& bytes, std::size_t offset);
U32 dbaseGetU32(const std::vector<U8>& bytes, std::size_t offset);

// Builds a .dbf image. The field descriptors are 48 bytes long for versions
// 0x04 and 0x8C and 32 bytes otherwise; the Visual FoxPro versions (0x30,
// 0x31, 0x32) get the 263-byte backlink after the terminator. A C field
// longer than 255 is written in the two-byte form (decimals = high byte).
class DbaseImageBuilder {
public:
    explicit DbaseImageBuilder(U8 version) : Version(version) {}

    DbaseImageBuilder& field(const std::string& name, char type, U16 length, U8 decimals = 0,
                             U8 flags = 0, U32 autoIncrementNext = 0, U8 autoIncrementStep = 0);
    // A record: deletion flag ' ', then body padded with spaces (or cut)
    // to the record length. Bodies are taken as bytes; binary is fine.
    DbaseImageBuilder& record(const std::string& body, bool deleted = false);
    DbaseImageBuilder& languageDriver(U8 value);
    // dBASE 7: the language driver name in the header's prefix.
    DbaseImageBuilder& languageDriverName(const std::string& name);
    // Header byte 28 (table flags: memo, index, database container).
    DbaseImageBuilder& tableFlags(U8 value);
    DbaseImageBuilder& date(U8 yearsSince1900, U8 month, U8 day);

    // Overrides for damaged files.
    DbaseImageBuilder& headerLength(U32 value);
    DbaseImageBuilder& recordLength(U32 value);
    DbaseImageBuilder& recordCount(U32 value);
    // The field offset stored in the descriptor (Visual FoxPro keeps it).
    DbaseImageBuilder& fieldOffset(std::size_t field, U32 offset);
    DbaseImageBuilder& withoutEndMark();

    U32 getHeaderLength() const;
    U32 getRecordLength() const;
    std::vector<U8> build() const;
    bool writeTo(const std::string& path) const;

private:
    struct Field {
        std::string Name;
        char Type;
        U16 Length;
        U8 Decimals;
        U8 Flags;
        U32 AutoIncrementNext;
        U8 AutoIncrementStep;
        S64 StoredOffset = -1;
    };
    bool isDbase7() const { return Version == 0x04 || Version == 0x8C; }
    bool isVisualFoxPro() const { return Version >= 0x30 && Version <= 0x32; }
    U32 naturalHeaderLength() const;
    U32 naturalRecordLength() const;

    U8 Version;
    U8 LanguageDriver = 0;
    std::string LanguageDriverName;
    U8 TableFlags = 0;
    U8 Date[3] = {124, 1, 2};
    std::vector<Field> Fields;
    std::vector<std::string> Records;
    S64 HeaderLengthOverride = -1;
    S64 RecordLengthOverride = -1;
    S64 RecordCountOverride = -1;
    bool EndMark = true;
};

// Runs /usr/bin/python3 over script (written to a file in dir); *output
// receives its standard output. Returns the exit status (0: success).
int dbaseRunPython(const DbaseTestDir& dir, const std::string& script, std::string* output);

// Gives table (a .dbf in dir, without its extension) NDX indexes, each a
// name and a key expression: the index file <name>.ndx holding the key of
// every live record, named in the table's .inf file in the order given.
bool dbaseWriteIndexes(const DbaseTestDir& dir, const std::string& table,
                       const std::vector<std::pair<std::string, std::string>>& indexes);
