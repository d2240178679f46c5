/*
 * Turns a text file into a table description when it is opened, and later carries a commit's
 * gathered changes into the file. Opening goes from settings to dialect, then to a sample of the
 * first records that yields names, types and the row estimate; each step reads members set by the
 * one before, so the order is fixed. From then on FileTag ties the description to one file on
 * disk: refreshFile compares it and flushChanges replaces it after a write. Gathered changes
 * belong to one owner at a time.
 */
#include "textshar.h"

#include "basediag.h"
#include "bos.h"
#include "textcommitwriter.h"
#include "textconn.h"
#include "textinfo.h"
#include "textmsg.h"
#include "textreader.h"
#include "texttypes.h"
#include "flatsfld.h"
#include "uterror.h"
#include "utpath.h"

#include <sqlext.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace {

// A scan reads the file in large blocks; fetching one record by its handle
// is a seek and a block read.
constexpr FlatCost TEXT_RANDOM_READ_COST = 1.0f;
constexpr FlatCost TEXT_SEQUENTIAL_READ_COST = 0.1f;
// Bytes of the file's start that delimiter detection looks at.
constexpr size_t DETECT_BYTES = 64 * 1024;
// The column size of a String column without a declared width, unless the
// sample held longer values: sort keys are sized by it, so it must not be
// the most a field can hold.
constexpr U32 STRING_COLUMN_SIZE = 255;

// The sizes must match first: strncasecmp bounded by a's size alone would take "ab" for equal to
// "abc".
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Names that the engine can tell apart: without case, none empty.
void makeNamesUnique(std::vector<std::string>* names) {
    // Names before n are final, so each name is compared only with those. The columns a, A, a
    // become a, A_2, a_3: the third first tries a_2, which equals A_2 without case.
    for (size_t n = 0; n < names->size(); ++n) {
        std::string& name = (*names)[n];
        if (name.empty())
            name.assign(1, 'F').append(std::to_string(n + 1));
        const std::string base = name;
        for (U32 suffix = 2;; ++suffix) {
            const bool taken = std::any_of(names->begin(), names->begin() + long(n),
                                           [&](const std::string& other) { return equalsIgnoringCase(other, name); });
            if (!taken)
                break;
            name.assign(base).append(1, '_').append(std::to_string(suffix));
        }
    }
}

}  // namespace

TextSharedDesc::TextSharedDesc(FlatConnection* connection, FlatFileCursor* cursor)
    : FlatSharedDesc(connection, cursor) {}

UtStatus TextSharedDesc::open(TextConnection* connection, const char* path) {
    OpenedForReadOnlyConnection = connection->isOpenReadOnly();
    try {
        Path = path;
        U64 size = 0;
        // The tag is taken before the contents are read, so a file replaced while it is being
        // described shows up as a changed tag in the next refreshFile.
        if (setIdentifiers(reinterpret_cast<const U8*>(path)) != UTSUCCESS ||
            initializeGlobalInfo(connection, connection->isIntlSort()) != UTSUCCESS ||
            readFileTag(&FileTag, &size) != UTSUCCESS || readOptions(connection) != UTSUCCESS)
            return UTFAILURE;
        const std::string directory = utDirectoryOf(Path);
        // The directory counts too, because a commit may move a new file over the old one. This
        // has to precede describe: addColumns turns isReadOnly into the updatable attribute of the
        // fields.
        setReadOnly(connection->isOpenReadOnly() || access(Path.c_str(), W_OK) != 0 ||
                    access(directory.c_str(), W_OK) != 0);
        if (describe(connection) != UTSUCCESS)
            return UTFAILURE;
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    setRecordHandleSize(sizeof(TextRecordHandle));
    setLockHandleSize(0);
    setRandomReadCost(TEXT_RANDOM_READ_COST);
    setSequentialReadCost(TEXT_SEQUENTIAL_READ_COST);
    setInitialized(true);
    return UTSUCCESS;
}

UtStatus TextSharedDesc::readFileTag(U32* tag, U64* size) const {
    // The tag is made from device and inode, so it identifies the file and not its contents:
    // appending keeps it, a new file moved over the path changes it.
    struct stat info;
    if (stat(Path.c_str(), &info) != 0) {
        addNativeResourceError(BASE_STATE_TABLE_NOT_FOUND, FLATMSG_TABLE_NOT_FOUND, Path.c_str());
        return UTFAILURE;
    }
    *tag = textFileTag(U64(info.st_dev), U64(info.st_ino));
    *size = U64(info.st_size);
    return UTSUCCESS;
}

UtStatus TextSharedDesc::readOptions(TextConnection* connection) {
    Options = connection->getDefaultOptions();
    if (readTextSettings(utDirectoryOf(Path), utFileNameOf(Path), Options) != UTSUCCESS)
        return UTFAILURE;
    std::string start;
    if (TextReader::readStart(Path, DETECT_BYTES, start) != UTSUCCESS)
        return UTFAILURE;
    detectDialect(start, Options.Dialect);
    return UTSUCCESS;
}

// Reads the header and the first InferRows records: the column names, the
// inferred types, and how long the records are.
UtStatus TextSharedDesc::sampleRecords(std::vector<std::string>* names, std::vector<TextColumnType>* inferred,
                                       U64* sampled, U64* sampledBytes, bool* wholeFile) {
    TextReader reader;
    bool atEnd = false;
    if (reader.open(Path, getDialect()) != UTSUCCESS || reader.next(atEnd) != UTSUCCESS)
        return UTFAILURE;
    // Set before the end check, so that a file without records has an offset too. With a header
    // line it moves past that line below.
    DataOffset = reader.dataStart();
    *sampled = 0;
    *sampledBytes = 0;
    *wholeFile = atEnd;
    if (atEnd)
        return UTSUCCESS;
    if (getDialect().Header) {
        for (U32 k = 0; k < reader.fieldCount(); ++k)
            names->emplace_back(reader.field(k));
        // Taken before next, which moves the reader on to the first data record.
        DataOffset = reader.recordEnd();
        if (reader.next(atEnd) != UTSUCCESS)
            return UTFAILURE;
    } else {
        names->resize(reader.fieldCount());
    }
    TextTypeInference inference(U32(names->size()), getDialect().DecimalComma);
    // The next record is read before the count is tested again, so a file with exactly InferRows
    // records still ends with atEnd set and its count is exact.
    for (; !atEnd && *sampled < Options.InferRows; ++*sampled) {
        for (U32 k = 0; k < reader.fieldCount(); ++k)
            inference.addValue(k, reader.field(k));
        *sampledBytes += reader.recordEnd() - reader.recordOffset();
        if (reader.next(atEnd) != UTSUCCESS)
            return UTFAILURE;
    }
    *wholeFile = atEnd;
    *inferred = inference.result();
    return UTSUCCESS;
}

UtStatus TextSharedDesc::describe(TextConnection* connection) {
    std::vector<std::string> names;
    std::vector<TextColumnType> inferred;
    U64 sampled = 0;
    U64 sampledBytes = 0;
    bool wholeFile = false;
    if (sampleRecords(&names, &inferred, &sampled, &sampledBytes, &wholeFile) != UTSUCCESS)
        return UTFAILURE;
    std::vector<TextColumnType> declared;
    bool found = false;
    const std::string typeFile = textTypeFilePath(Path);
    if (readTextTypeFile(typeFile, declared, found) != UTSUCCESS)
        return UTFAILURE;
    // Without a header line and without records, the type file alone tells how many columns there
    // are; the empty names become F1, F2 and so on.
    if (found && names.empty() && !getDialect().Header)
        names.resize(declared.size());
    if (found && declared.size() != names.size()) {
        const std::string detail = std::to_string(declared.size()) + " types for " +
                                   std::to_string(names.size()) + " columns";
        return textFail(TEXTMSG_BAD_TYPE_FILE, typeFile.c_str(), detail.c_str());
    }
    if (names.empty())
        return textFail(TEXTMSG_BAD_TABLE_DEFINITION, Path.c_str(), "no header line to name the columns");
    if (!found && !Options.InferTypes)
        inferred.assign(names.size(), TextColumnType{});
    inferred.resize(names.size());
    makeNamesUnique(&names);
    if (addColumns(connection, std::move(names), found ? declared : inferred, found) != UTSUCCESS)
        return UTFAILURE;
    // Exact when the sample reached the end, else the size over the
    // average record of the sample.
    U64 size = 0;
    U32 tag = 0;
    if (readFileTag(&tag, &size) != UTSUCCESS)
        return UTFAILURE;
    // With 100 sampled records in 2000 bytes and 10000 bytes of data, the estimate is 10000 * 100
    // / 2000 = 500. The tests keep the division from a zero divisor (InferRows of 0) and the
    // unsigned subtraction from wrapping.
    U64 estimate = sampled;
    if (!wholeFile && sampledBytes > 0 && size > DataOffset)
        estimate = (size - DataOffset) * sampled / sampledBytes;
    setRecordCount(U32(std::min<U64>(estimate, 0xFFFFFFFEu)));
    return UTSUCCESS;
}

UtStatus TextSharedDesc::addColumns(TextConnection* connection, std::vector<std::string> names,
                                    const std::vector<TextColumnType>& types, bool declared) {
    for (size_t k = 0; k < names.size(); ++k) {
        const TextTypeRow row = textTypeRowOf(types[k], declared);
        auto* field = new FlatSharedField();
        if (!field)
            return baseFailStatus(BASE_STATE_NO_MEMORY);
        if (addField(field) != UTSUCCESS || field->setFieldName(reinterpret_cast<const U8*>(names[k].c_str())) != UTSUCCESS)
            return UTFAILURE;
        const BaseTypeInfo* info = connection->getTypeInfo(row);
        field->setTypeInfoRow(info);
        U32 precision = U32(info->Precision);
        S16 scale = 0;
        if (row == TEXT_ROW_VARCHAR)
            precision = types[k].Width;
        // A longest sampled value of 40 bytes gives 255, one of 1000 gives 1000.
        if (row == TEXT_ROW_STRING)
            precision = std::max(types[k].Width, STRING_COLUMN_SIZE);
        if (row == TEXT_ROW_NUMERIC) {
            precision = types[k].Width;
            scale = S16(types[k].Decimals);
        }
        field->setPrecision(precision);
        field->setScale(scale);
        field->setNullable(SQL_NULLABLE);
        field->setUpdatable(isReadOnly() ? SQL_ATTR_READONLY : SQL_ATTR_WRITE);
        // Columns grows in step with the fields, so an index means the same column in both.
        TextColumn column;
        column.Type = types[k];
        // Only a declared width is a limit on what may be stored.
        if (!declared)
            column.Type.Width = 0;
        column.Is32Bit = row == TEXT_ROW_INTEGER;
        Columns.push_back(column);
    }
    return UTSUCCESS;
}

UtStatus TextSharedDesc::refreshFile() {
    U32 tag = 0;
    U64 size = 0;
    if (readFileTag(&tag, &size) != UTSUCCESS)
        return UTFAILURE;
    if (tag == FileTag)
        return UTSUCCESS;
    TextReader reader;
    bool atEnd = false;
    if (reader.open(Path, getDialect()) != UTSUCCESS || reader.next(atEnd) != UTSUCCESS)
        return UTFAILURE;
    // With a header line the data starts after the first record; a file without one, or with no
    // record at all, starts at dataStart. The dialect found at opening is used again, not detected
    // anew.
    DataOffset = !getDialect().Header || atEnd ? reader.dataStart() : reader.recordEnd();
    // Set last: after a failed read the old tag stays, and the next call tries again.
    FileTag = tag;
    return UTSUCCESS;
}

TextPendingChanges* TextSharedDesc::pendingFor(const void* owner) {
    // The new owner's changes are bound to the file as it is now known, through the tag stored
    // with them.
    if (owner != PendingOwner) {
        Pending.clear();
        Pending.FileTag = FileTag;
        PendingOwner = owner;
    }
    return &Pending;
}

void TextSharedDesc::dropPending(const void* owner) {
    // An owner whose changes were already displaced must not discard those of the current one.
    if (owner != PendingOwner)
        return;
    Pending.clear();
    PendingOwner = nullptr;
}

UtStatus TextSharedDesc::flushChanges() {
    if (!PendingOwner || Pending.isEmpty()) {
        dropPending(PendingOwner);
        return UTSUCCESS;
    }
    UtStatus status = UTSUCCESS;
    try {
        // Moves describes a single write; entries of an earlier commit would send handles to wrong
        // places.
        Moves.clear();
        TextCommitWriter writer(*this, Pending, static_cast<TextConnection*>(getOwnerCon())->isCommitSync());
        status = writer.write(&Moves);
        if (status == UTSUCCESS) {
            // Taking over the new tag keeps refreshFile from treating this write as a replacement
            // by another process.
            FileTag = Moves.NewTag;
            // Signed, since deletions make the change negative: an estimate of 3 with a change of
            // -5 is stored as 0 instead of wrapping.
            const S64 count = S64(getStatistics().RecordCount) + writer.getRowChange();
            setRecordCount(U32(std::clamp<S64>(count, 0, 0xFFFFFFFE)));
        }
    } catch (const std::bad_alloc&) {
        status = baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    // The changes go after a failed write as well, so a later commit does not write them again.
    dropPending(PendingOwner);
    return status;
}

// Handles have to go through transformHandle before this call, as the moves it consults are
// dropped here.
void TextSharedDesc::releaseRecordHandlePatchingInfo() {
    FlatSharedDesc::releaseRecordHandlePatchingInfo();
    Moves.clear();
}
