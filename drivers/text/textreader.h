// TextReader: reads the records of a delimited text file one after another,
// streaming the file through a buffer (256 KiB, grown only for a record
// longer than that), so a file of any size is scanned in constant memory.
//
// A record is one line, or several when a quoted field holds line breaks.
// Fields follow RFC 4180: a field that starts with the quote runs to the
// closing quote, a doubled quote inside it stands for one; other fields run
// to the next delimiter or line end, taken as they are. Lines end in LF or
// CRLF; empty lines are skipped; a UTF-8 byte order mark at the start of the
// file is skipped. Fields are views into the read buffer (or a scratch
// buffer when a field had doubled quotes or was converted from a single-byte
// encoding to UTF-8), valid until the next call to next() or seek(). Reading
// a record allocates nothing once the buffers have grown to the longest
// record.
//
// A record without quotes in a UTF-8 file is split in one pass that finds
// its line end and notes where its delimiters are; field(k) is then two
// look-ups. Records with a quote, and records that are converted, are split
// field by field.
//
// A record's offset is the file offset of its first byte: seek(offset) makes
// the next call to next() read that record again.
#pragma once

#include "textcodec.h"
#include "textdialect.h"

#include <string>
#include <string_view>
#include <vector>

class TextReader {
public:
    static constexpr size_t BUFFER_SIZE = 256 * 1024;
    // A longer record is reported, not read: a quote left open in a large
    // file would otherwise pull the rest of the file into memory.
    static constexpr size_t MAX_RECORD = 64 * 1024 * 1024;
    // After a seek outside the buffer the first read is one page: a record
    // read by its handle (in a sort's or a join's order) needs a few
    // hundred bytes, not a buffer full. Reading on from there reads whole
    // buffers again.
    static constexpr size_t SEEK_READ = 4 * 1024;

    TextReader() = default;
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Opens path for reading with dialect (its Delimiter must be set) and
    // positions at the first record. One diagnostic on failure.
    UtStatus open(const std::string& path, const TextDialect& dialect);
    void close();
    bool isOpen() const { return Fd >= 0; }

    // Reads the next record; atEnd is set instead at the end of the file.
    // Fails with one diagnostic naming the file and line on a quote left
    // open, a character after a closing quote, a record too long, a read
    // error or a byte the encoding cannot convert.
    UtStatus next(bool& atEnd);
    // Makes next() read the record that starts at offset (an offset a
    // record was read at); line is the line number reported for it from
    // then on (0 when the caller does not know it).
    UtStatus seek(U64 offset, U64 line = 0);

    U32 fieldCount() const { return FieldTotal; }
    // index must be below fieldCount().
    std::string_view field(U32 index) const {
        if (!Plain)
            return Fields[index].Text;
        const char* from = index ? Line + DelimiterAt[index - 1] + 1 : Line;
        const char* to = index + 1 < FieldTotal ? Line + DelimiterAt[index] : LineEnd;
        return std::string_view(from, static_cast<size_t>(to - from));
    }
    bool isQuoted(U32 index) const { return !Plain && Fields[index].Quoted; }

    U64 recordOffset() const { return RecordOffset; }
    // The offset just past the record (and its line end).
    U64 recordEnd() const { return RecordEnd; }
    // The line the record starts on, from 1.
    U64 lineNumber() const { return RecordLine; }
    // The offset of the first record (past a byte order mark).
    U64 dataStart() const { return DataStart; }
    U64 fileSize() const { return FileSize; }
    const std::string& path() const { return Path; }

    // Reads the first bytes of path (up to size, fewer when the file is
    // shorter) without a byte order mark into out, for detectDialect.
    static UtStatus readStart(const std::string& path, size_t size, std::string& out);

private:
    struct Field {
        std::string_view Text;
        bool Quoted;
    };
    enum class Parsed : U8 { Record, Blank, More };

    UtStatus fill();
    UtStatus parseRecord(Parsed& parsed);
    // Takes the record at p when it holds no quote: true when it did (a
    // Record, or More when its line end is not in the buffer yet).
    bool takePlainRecord(const char* p, Parsed& parsed);
    UtStatus failAtLine(U16 message, U64 line) const;
    UtStatus convertFields();
    std::string subjectAtLine(U64 line) const;

    std::string Path;
    TextDialect Dialect;
    TextCodec Codec;
    bool Convert = false;
    int Fd = -1;
    U64 FileSize = 0;
    U64 DataStart = 0;

    std::vector<char> Buffer;
    U64 BufferOffset = 0;  // file offset of Buffer[0]
    size_t Pos = 0;        // start of the next record in Buffer
    size_t Filled = 0;     // bytes of Buffer holding file data
    bool Eof = false;      // the file has no bytes past Buffer[Filled]
    bool ShortRead = false;  // the next read is SEEK_READ bytes at most
    U64 NextLine = 1;

    std::vector<Field> Fields;
    U32 FieldTotal = 0;
    // A record without quotes: its fields are not in Fields but run from
    // Line to LineEnd (without the line end's CR), split at the offsets of
    // DelimiterAt from Line.
    bool Plain = false;
    const char* Line = nullptr;
    const char* LineEnd = nullptr;
    std::vector<U32> DelimiterAt;
    // Fields without their doubled quotes; reserved as large as Buffer, so
    // it never moves while a record is read.
    std::string Scratch;
    // Fields converted to UTF-8, and where each starts in it.
    std::string Converted;
    std::vector<size_t> ConvertedStarts;
    U64 RecordOffset = 0;
    U64 RecordEnd = 0;
    U64 RecordLine = 0;
};
