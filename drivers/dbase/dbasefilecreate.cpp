// Creating a table file: the definition is checked against what the
// version can hold, laid out, and written with its empty memo file.
#include "dbasefile.h"

#include "dbasefileformat.h"
#include "dbasememo.h"
#include "dbasemsg.h"
#include "uterror.h"
#include "utresourcestring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr U8 TABLE_FLAG_MEMO = 0x02;  // header byte 28, Visual FoxPro
// The header stores both lengths as two-byte values, so layoutTable checks its U32 sums against
// this before headerImage narrows them.
constexpr U32 MAX_HEADER_OR_RECORD = 65535;

// The match is on the exact upper-case letter. '0' falls to the default and is refused, because
// layoutTable adds the _NullFlags field itself and a caller may not define one.
bool isAllowedType(char type, DbaseFlavor flavor)
{
    bool dbase4 = flavor == DBASE_FLAVOR_DBASE4, dbase7 = flavor == DBASE_FLAVOR_DBASE7;
    bool foxpro = flavor == DBASE_FLAVOR_FOXPRO, vfp = flavor == DBASE_FLAVOR_VISUAL_FOXPRO;
    switch (type) {
    case 'C':
    case 'N':
    case 'F':
    case 'D':
    case 'L':
    case 'M':
        return true;
    case 'B':
        return dbase4 || dbase7 || vfp;
    case 'G':
        return dbase4 || dbase7 || foxpro || vfp;
    case 'P':
        return foxpro || vfp;
    case 'I':
        return dbase7 || vfp;
    case '+':
    case 'O':
    case '@':
        return dbase7;
    case 'T':
    case 'Y':
    case 'V':
    case 'Q':
    case 'W':
        return vfp;
    default:
        return false;
    }
}

// Gives the version byte for a table that has memo fields. Except in Visual FoxPro the byte itself
// tells a memo file exists, so 0x03 becomes 0x83 and 0x04 becomes 0x8C. A byte that is already a
// result maps to itself, and the flavor stays the same.
U8 memoVersionOf(U8 version, DbaseFlavor flavor)
{
    switch (flavor) {
    case DBASE_FLAVOR_DBASE3:
        return 0x83;
    case DBASE_FLAVOR_DBASE4:
        return version == 0xCB ? 0xCB : 0x8B;
    case DBASE_FLAVOR_DBASE7:
        return 0x8C;
    case DBASE_FLAVOR_FOXPRO:
        return 0xF5;
    case DBASE_FLAVOR_VISUAL_FOXPRO:
        // The byte stays as it is here; headerImage marks the memo file in header byte 28 instead.
        return version;
    }
    return version;
}

// A table's layout as create() writes it.
struct DbaseLayout {
    U8 Version = 0;
    DbaseFlavor Flavor = DBASE_FLAVOR_DBASE3;
    DbaseMemoKind MemoKind = DBASE_MEMO_NONE;
    U8 LanguageDriver = 0;
    std::vector<DbaseField> Fields;
    U32 Prefix = DBASE_HEADER_PREFIX;
    U32 DescriptorLength = DBASE_DESCRIPTOR_LENGTH;
    U32 HeaderLength = 0;
    // Starts at 1 for the deletion flag, so the first field lands at offset 1.
    U32 RecordLength = 1;
};

UtStatus failDefinition(const std::string& name, const char* fault)
{
    return dbaseFail(DBASEMSG_BAD_TABLE_DEFINITION, name.c_str(), fault);
}

// Returns null for a good name, otherwise the fault text that failDefinition puts into the
// message.
const char* checkFieldName(const std::string& name, std::size_t limit)
{
    if (name.empty() || name.size() > limit)
        return "name length";
    if (!dbaseIsAsciiLetter(name[0]) && name[0] != '_')
        return "name must begin with a letter";
    // This also refuses a NUL inside the std::string, so the name copied into DbaseField::Name
    // reads back whole as a C string.
    for (char c : name)
        if (!dbaseIsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_')
            return "name characters";
    return nullptr;
}

// Checks one definition against the version and the fields already in layout, then fills *field.
// Offset is left to layoutTable, which must append each field before the next call or duplicate
// names go unseen.
UtStatus layoutField(const DbaseFieldDefinition& definition, const DbaseLayout& layout,
                     DbaseField* field)
{
    bool vfp = layout.Flavor == DBASE_FLAVOR_VISUAL_FOXPRO;
    // 32 bytes leave room for the NUL in Name[33]; 10 leave a zero byte before the type at byte 11
    // of the shorter descriptor.
    std::size_t limit = layout.Flavor == DBASE_FLAVOR_DBASE7 ? 32 : 10;
    if (const char* fault = checkFieldName(definition.Name, limit))
        return failDefinition(definition.Name, fault);
    for (const DbaseField& other : layout.Fields)
        if (dbaseEqualsIgnoringCase(other.Name, definition.Name.c_str()))
            return failDefinition(definition.Name, "duplicate name");
    if (vfp && dbaseEqualsIgnoringCase(definition.Name.c_str(), DBASE_NULL_FLAGS_NAME))
        return failDefinition(definition.Name, "reserved name");
    char type = definition.Type;
    if (!isAllowedType(type, layout.Flavor))
        return failDefinition(definition.Name, "type not possible in this version");
    if (definition.Nullable && !vfp)
        return failDefinition(definition.Name, "NULL not possible in this version");
    *field = DbaseField{};
    // No NUL is copied; the field was zeroed just above, which ends the name.
    std::memcpy(field->Name, definition.Name.data(), definition.Name.size());
    field->Type = type;
    // The bits stay unassigned: layoutTable merely counts them to size _NullFlags, and
    // putDescriptor does not write them.
    field->NullBit = field->VarLengthBit = -1;
    field->Flags = definition.Nullable ? DBASE_FIELD_NULLABLE : 0;
    if (type == '+')
        field->AutoIncrementNext = 1;
    // A nonzero width is dictated by the type, so the definition's Length and Decimals are
    // ignored. Zero means the caller chooses the width, checked below.
    if (U16 fixed = dbaseFixedWidth(type, layout.Flavor)) {
        field->Length = fixed;
        return UTSUCCESS;
    }
    bool numeric = type == 'N' || type == 'F';
    // Either limit fits the single length byte that putDescriptor writes, so its cast to U8 loses
    // nothing.
    U16 maxWidth = numeric ? 20 : 254;
    if (definition.Length < 1 || definition.Length > maxWidth)
        return failDefinition(definition.Name, "width");
    field->Length = definition.Length;
    if (numeric) {
        // Decimals need room for the point and one digit before it: width 5 takes 3 decimals (3 +
        // 2 = 5) but not 4. With no decimals, width 1 is enough.
        if (definition.Decimals != 0 && definition.Decimals + 2 > definition.Length)
            return failDefinition(definition.Name, "decimals");
        field->Decimals = definition.Decimals;
    }
    return UTSUCCESS;
}

// Lays out the fields in order and, for Visual FoxPro, the _NullFlags
// field after them with a bit for each V or Q field and each nullable one.
UtStatus layoutTable(const char* path, const DbaseTableDefinition& definition, DbaseLayout* layout)
{
    if (!dbaseFindFlavor(definition.Version, &layout->Flavor))
        return dbaseFail(DBASEMSG_BAD_TABLE_DEFINITION, path,
                         ("version " + dbaseHexByte(definition.Version)).c_str());
    layout->Version = definition.Version;
    layout->LanguageDriver = definition.LanguageDriver;
    bool hasMemo = false;
    U32 bits = 0;
    layout->Fields.reserve(definition.Fields.size() + 1);
    for (const DbaseFieldDefinition& fieldDefinition : definition.Fields) {
        DbaseField field;
        if (layoutField(fieldDefinition, *layout, &field) != UTSUCCESS)
            return UTFAILURE;
        hasMemo = hasMemo || dbaseIsMemoType(field.Type, layout->Flavor);
        // A nullable V or Q field counts twice, once for its length bit and once for its NULL bit.
        bits += dbaseIsVariableLengthType(field.Type) ? 1 : 0;
        bits += fieldDefinition.Nullable ? 1 : 0;
        // The length so far is the next field's offset: widths 10 and 5 give offsets 1 and 11 and
        // a record length of 16.
        field.Offset = layout->RecordLength;
        layout->RecordLength += field.Length;
        layout->Fields.push_back(field);
    }
    // Other flavors do not get here with bits, since layoutField refuses V, Q and Nullable for
    // them. The bits round up to whole bytes: 9 bits take (9 + 7) / 8 = 2.
    if (bits > 0) {
        DbaseField flags{};
        std::memcpy(flags.Name, DBASE_NULL_FLAGS_NAME, sizeof DBASE_NULL_FLAGS_NAME);
        flags.Type = '0';
        flags.Length = static_cast<U16>((bits + 7) / 8);
        flags.Flags = DBASE_FIELD_SYSTEM | DBASE_FIELD_BINARY;
        flags.Offset = layout->RecordLength;
        layout->RecordLength += flags.Length;
        layout->Fields.push_back(flags);
    }
    // Waits until the loop is done, as a single memo field anywhere changes the version byte and
    // calls for a memo file.
    if (hasMemo) {
        layout->Version = memoVersionOf(layout->Version, layout->Flavor);
        layout->MemoKind = dbaseMemoKindOf(layout->Flavor);
    }
    if (layout->Flavor == DBASE_FLAVOR_DBASE7) {
        layout->Prefix = DBASE7_HEADER_PREFIX;
        layout->DescriptorLength = DBASE7_DESCRIPTOR_LENGTH;
    }
    // The 1 is the terminator after the descriptors. A dBASE III table with two fields has 32 + 2
    // * 32 + 1 = 97 bytes, so its first record starts at offset 97.
    layout->HeaderLength =
        layout->Prefix + layout->DescriptorLength * static_cast<U32>(layout->Fields.size()) + 1 +
        (layout->Flavor == DBASE_FLAVOR_VISUAL_FOXPRO ? DBASE_BACKLINK_LENGTH : 0);
    if (layout->HeaderLength > MAX_HEADER_OR_RECORD)
        return dbaseFail(DBASEMSG_BAD_TABLE_DEFINITION, path, "too many fields");
    if (layout->RecordLength > MAX_HEADER_OR_RECORD)
        return dbaseFail(DBASEMSG_BAD_TABLE_DEFINITION, path, "record too long");
    return UTSUCCESS;
}

// Expects d to point at zeroed bytes: the name is copied without a NUL, and bytes that the flavor
// does not use are not written.
void putDescriptor(const DbaseLayout& layout, const DbaseField& field, U8* d)
{
    std::memcpy(d, field.Name, std::strlen(field.Name));
    if (layout.Flavor == DBASE_FLAVOR_DBASE7) {
        d[32] = static_cast<U8>(field.Type);
        d[33] = static_cast<U8>(field.Length);
        d[34] = field.Decimals;
        dbasePutU32(d + 40, field.AutoIncrementNext);
        return;
    }
    d[11] = static_cast<U8>(field.Type);
    d[16] = static_cast<U8>(field.Length);
    d[17] = field.Decimals;
    if (layout.Flavor == DBASE_FLAVOR_VISUAL_FOXPRO) {
        dbasePutU32(d + 12, field.Offset);
        d[18] = field.Flags;
    }
}

// The header, the descriptors, the terminator (and Visual FoxPro's empty
// backlink) and the end mark of a table without records.
std::vector<U8> headerImage(const DbaseLayout& layout, const UtLocalTime& today)
{
    // The extra byte holds the end mark. Zero filling also supplies the record count of 0 and the
    // empty backlink.
    std::vector<U8> image(layout.HeaderLength + 1, 0);
    image[0] = layout.Version;
    // The year is kept in one byte as years since 1900: 2024 is stored as 124.
    image[1] = static_cast<U8>(today.Year - 1900);
    image[2] = static_cast<U8>(today.Month);
    image[3] = static_cast<U8>(today.Day);
    dbasePutU16(&image[8], layout.HeaderLength);
    dbasePutU16(&image[10], layout.RecordLength);
    if (layout.Flavor == DBASE_FLAVOR_VISUAL_FOXPRO && layout.MemoKind != DBASE_MEMO_NONE)
        image[28] = TABLE_FLAG_MEMO;
    image[29] = layout.LanguageDriver;
    U32 at = layout.Prefix;
    for (const DbaseField& field : layout.Fields) {
        putDescriptor(layout, field, &image[at]);
        at += layout.DescriptorLength;
    }
    // The loop has left at just past the last descriptor. In Visual FoxPro the zeroed backlink
    // lies between this byte and the end mark.
    image[at] = DBASE_FIELD_TERMINATOR;
    // This is where recordOffset puts record 1, so the first append overwrites the mark and writes
    // a new one behind the record.
    image[layout.HeaderLength] = DBASE_END_MARK;
    return image;
}

// The memo file beside path, its extension in the case of path's.
UtStatus memoPathOf(const char* path, DbaseMemoKind kind, std::string* memoPath)
{
    char directory[BOS_MAX_PATH], name[BOS_MAX_FILE_NAME], extension[BOS_MAX_FILE_NAME];
    if (bosParseName(path, directory, sizeof directory, name, sizeof name, extension,
                     sizeof extension) != UTSUCCESS)
        return UTFAILURE;
    // Upper case needs an extension without lower-case letters: "DBF" gives "DBT", while "Dbf" or
    // no extension at all gives "dbt".
    bool upper = extension[0] != 0 && std::none_of(extension, extension + std::strlen(extension),
                                                   [](char c) { return c >= 'a' && c <= 'z'; });
    bool fpt = kind == DBASE_MEMO_FPT;
    const char* memoExtension = upper ? (fpt ? "FPT" : "DBT") : (fpt ? "fpt" : "dbt");
    char out[BOS_MAX_PATH];
    if (bospath(directory, name, memoExtension, out, sizeof out) != UTSUCCESS)
        return UTFAILURE;
    *memoPath = out;
    return UTSUCCESS;
}

// Writes a file that must not exist; a file left half written is removed.
UtStatus writeNewFile(const char* path, const std::vector<U8>& image)
{
    BosFile file;
    // A failed open returns before the removal below, so a file that was already at path is not
    // deleted.
    if (bosFileOpen(path, BOS_OPEN_CREATE, &file) != UTSUCCESS)
        return UTFAILURE;
    UtStatus status = bosFileWrite(file, 0, image.data(), image.size());
    // The file is closed even after a failed write, and a failed close alone also fails the call.
    // If both fail, the close's error is cleared so that the write's is the one reported.
    if (bosFileClose(file) != UTSUCCESS) {
        if (status != UTSUCCESS)
            UtErrorKeeper::clearLastError();
        status = UTFAILURE;
    }
    if (status != UTSUCCESS)
        std::remove(path);
    return status;
}

}  // namespace

UtStatus DbaseTableFile::create(const char* path, const DbaseTableDefinition& definition)
{
    try {
        DbaseLayout layout;
        UtLocalTime today;
        std::string memoPath;
        // The whole definition is checked before anything on disk changes, so a bad one leaves no
        // file and removes no journal.
        if (layoutTable(path, definition, &layout) != UTSUCCESS || bosdate(&today) != UTSUCCESS)
            return UTFAILURE;
        if (layout.MemoKind != DBASE_MEMO_NONE &&
            memoPathOf(path, layout.MemoKind, &memoPath) != UTSUCCESS)
            return UTFAILURE;
        // A journal beside a table that does not exist is a dropped table's:
        // left there, it would undo its commit over the new table.
        bool taken = true;
        // The answer decides just the journal's fate: an existing table may still need its journal
        // to undo an unfinished commit. Refusing the existing table itself is left to
        // writeNewFile.
        if (bosexist(path, &taken) != UTSUCCESS)
            return UTFAILURE;
        if (!taken)
            std::remove(DbaseJournal::pathOf(path).c_str());
        if (writeNewFile(path, headerImage(layout, today)) != UTSUCCESS)
            return UTFAILURE;
        // A table whose memo file cannot be made is no table.
        if (!memoPath.empty() &&
            DbaseMemoFile::create(memoPath.c_str(), layout.MemoKind) != UTSUCCESS) {
            std::remove(path);
            return UTFAILURE;
        }
        return UTSUCCESS;
    } catch (const std::bad_alloc&) {
        // The layout, the paths and the header image all allocate; running out of memory there
        // becomes a status, so callers need not catch it.
        return utFail(UTMSG_NO_MEMORY);
    }
}
