/*
 * Splits a delimited file into records held as views into one sliding buffer. next() drives the
 * work: parseRecord tries takePlainRecord first, falls back to splitting field by field when a
 * quote or a conversion is involved, and asks for more bytes when the record is cut off. fill()
 * then moves the unread bytes to the front and reads on, and the record is parsed again from its
 * start. Position, line number and buffer offset are shared by these steps, so Pos moves on only
 * once a record or blank line is complete.
 */
#include "textreader.h"

#include "textmsg.h"
#include "uterror.h"
#include "utresourcestring.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char BOM[] = "\xEF\xBB\xBF";
// Stated apart because the array above also holds the literal's terminating NUL.
constexpr size_t BOM_SIZE = 3;

// Reads errno, so call it straight after the failed system call, before any clean-up that could
// change it.
UtStatus failFile(U16 message, const std::string& path) {
    std::string argument = path + ": " + std::strerror(errno);
    return utFail(message, argument.c_str());
}

// Reads up to size bytes at offset, as many as there are.
ssize_t readFully(int fd, char* data, size_t size, U64 offset) {
    // pread may return less than asked for or be interrupted, hence the loop. A result below size
    // therefore means the file ended, which fill() relies on to set Eof.
    size_t done = 0;
    while (done < size) {
        ssize_t got = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

U64 countLineBreaks(const char* from, const char* to) {
    U64 count = 0;
    while ((from = static_cast<const char*>(std::memchr(from, '\n', to - from))) != nullptr) {
        ++count;
        ++from;
    }
    return count;
}

// The first delimiter or LF from p on, or end. Sixteen bytes at a time:
// fields are short, and a call to memchr per field costs more than the
// search itself.
inline const char* findFieldEnd(const char* p, const char* end, char delimiter) {
#if defined(__SSE2__)
    const __m128i delimiters = _mm_set1_epi8(delimiter);
    const __m128i lineEnds = _mm_set1_epi8('\n');
    // Stops when fewer than 16 bytes are left, so the load never reads past end; the plain loop
    // below takes the rest.
    for (; end - p >= 16; p += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, delimiters), _mm_cmpeq_epi8(bytes, lineEnds)));
        if (found)
            return p + __builtin_ctz(static_cast<unsigned>(found));
    }
#endif
    while (p < end && *p != delimiter && *p != '\n')
        ++p;
    return p;
}

enum class LineScan : U8 { LineEnd, Quote, BufferEnd };

// Finds the first LF or quote from line on (end when there is none) and
// notes the offsets of the delimiters before it, sixteen bytes at a time.
inline LineScan scanLine(const char* line, const char* end, char delimiter, char quote, const char** stop,
                         std::vector<U32>& delimiterAt) {
    // The offsets belong to one line only, and a record parsed again after fill() must not keep
    // those of the earlier try.
    delimiterAt.clear();
    const char* p = line;
#if defined(__SSE2__)
    const __m128i delimiterBytes = _mm_set1_epi8(delimiter);
    const __m128i quoteBytes = _mm_set1_epi8(quote);
    const __m128i lineEnds = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quoteBytes), _mm_cmpeq_epi8(bytes, lineEnds))));
        unsigned delimiters = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, delimiterBytes)));
        // Drops delimiters after the first LF or quote. For "ab,cd\nx,y" the delimiter bits are 2
        // and 7 and the LF is bit 5: 32 - 1 = 31 keeps bits 0 to 4, so only the comma at 2 stays.
        if (found)
            delimiters &= (found & -found) - 1;
        const U32 at = static_cast<U32>(p - line);
        // Each round takes the lowest set bit and clears it, so offsets are stored in rising
        // order, as field() needs.
        for (; delimiters; delimiters &= delimiters - 1)
            delimiterAt.push_back(at + static_cast<U32>(__builtin_ctz(delimiters)));
        if (found) {
            *stop = p + __builtin_ctz(found);
            return **stop == '\n' ? LineScan::LineEnd : LineScan::Quote;
        }
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\n' || *p == quote) {
            *stop = p;
            return *p == '\n' ? LineScan::LineEnd : LineScan::Quote;
        }
        if (*p == delimiter)
            delimiterAt.push_back(static_cast<U32>(p - line));
    }
    *stop = end;
    return LineScan::BufferEnd;
}

bool hasUpperBytes(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

}  // namespace

TextReader::~TextReader() {
    close();
}

// May be called repeatedly, and open() starts with it. The buffers keep their memory for the next
// file.
void TextReader::close() {
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
    Fields.clear();
    FieldTotal = 0;
    Plain = false;
}

UtStatus TextReader::open(const std::string& path, const TextDialect& dialect) {
    close();
    try {
        Path = path;
        Dialect = dialect;
        if (Codec.openUnlessUtf8(dialect.Encoding, &Convert) != UTSUCCESS)
            return UTFAILURE;
        Buffer.resize(BUFFER_SIZE);
        Scratch.reserve(Buffer.size());
        Fields.reserve(64);
        DelimiterAt.reserve(64);
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
    Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return failFile(UTMSG_FILE_OPEN, path);
    struct stat info;
    if (fstat(Fd, &info) != 0) {
        // The diagnostic is made before close(), which could overwrite errno.
        UtStatus status = failFile(UTMSG_FILE_READ, path);
        close();
        return status;
    }
    FileSize = static_cast<U64>(info.st_size);
    BufferOffset = 0;
    Pos = Filled = 0;
    Eof = false;
    ShortRead = false;
    NextLine = 1;
    DataStart = 0;
    // The first bytes are read here rather than in next(), because the byte order mark must be
    // found before a record is parsed.
    if (fill() != UTSUCCESS) {
        close();
        return UTFAILURE;
    }
    // With a mark, DataStart is 3, so a later seek(0) also lands behind it.
    if (Filled >= BOM_SIZE && std::memcmp(Buffer.data(), BOM, BOM_SIZE) == 0)
        Pos = DataStart = BOM_SIZE;
    return UTSUCCESS;
}

UtStatus TextReader::readStart(const std::string& path, size_t size, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failFile(UTMSG_FILE_OPEN, path);
    UtStatus status = UTSUCCESS;
    try {
        // Asks for three bytes more than wanted, so that a full size remains once a mark is
        // removed: for size 100 it reads 103, and without a mark cuts them back to 100.
        out.resize(size + BOM_SIZE);
        ssize_t got = readFully(fd, out.data(), out.size(), 0);
        if (got < 0)
            status = failFile(UTMSG_FILE_READ, path);
        else {
            out.resize(static_cast<size_t>(got));
            if (out.compare(0, BOM_SIZE, BOM) == 0)
                out.erase(0, BOM_SIZE);
            if (out.size() > size)
                out.resize(size);
        }
    } catch (const std::bad_alloc&) {
        status = utFail(UTMSG_NO_MEMORY);
    }
    ::close(fd);
    return status;
}

// Keeps the unread bytes from Pos on, at the start of the buffer, and reads
// more after them; grows the buffer when one record fills it.
UtStatus TextReader::fill() {
    // The ranges can overlap, hence memmove. BufferOffset grows by as much as the bytes move down,
    // so BufferOffset + i stays the file offset of Buffer[i]. Views into the buffer are no longer
    // valid after this.
    if (Pos > 0) {
        std::memmove(Buffer.data(), Buffer.data() + Pos, Filled - Pos);
        BufferOffset += Pos;
        Filled -= Pos;
        Pos = 0;
    }
    // Still full after the move means one unfinished record takes up the whole buffer. It doubles,
    // 256 KiB to 512 KiB and so on, until MAX_RECORD. Both buffers may move here, which is
    // harmless because parseRecord rebuilds its views from the start.
    if (Filled == Buffer.size()) {
        if (Buffer.size() >= MAX_RECORD)
            return failAtLine(TEXTMSG_RECORD_TOO_LONG, NextLine);
        try {
            Buffer.resize(std::min(Buffer.size() * 2, MAX_RECORD));
            Scratch.reserve(Buffer.size());
        } catch (const std::bad_alloc&) {
            return utFail(UTMSG_NO_MEMORY);
        }
    }
    size_t want = Buffer.size() - Filled;
    if (ShortRead)
        want = std::min(want, SEEK_READ);
    ShortRead = false;
    ssize_t got = readFully(Fd, Buffer.data() + Filled, want, BufferOffset + Filled);
    if (got < 0)
        return failFile(UTMSG_FILE_READ, Path);
    Filled += static_cast<size_t>(got);
    // A file that ends exactly where the request does is not noticed yet; the next fill() then
    // reads 0 bytes and sets Eof.
    if (static_cast<size_t>(got) < want)
        Eof = true;
    return UTSUCCESS;
}

UtStatus TextReader::seek(U64 offset, U64 line) {
    if (offset < DataStart)
        offset = DataStart;
    NextLine = line;
    // Inside the buffer only Pos moves, and Eof stays true to what is loaded. Any other offset
    // empties the buffer and leaves the reading to the next fill().
    if (offset >= BufferOffset && offset < BufferOffset + Filled) {
        Pos = static_cast<size_t>(offset - BufferOffset);
        return UTSUCCESS;
    }
    BufferOffset = offset;
    Pos = Filled = 0;
    Eof = false;
    ShortRead = true;
    return UTSUCCESS;
}

UtStatus TextReader::next(bool& atEnd) {
    atEnd = false;
    for (;;) {
        Parsed parsed;
        if (parseRecord(parsed) != UTSUCCESS)
            return UTFAILURE;
        if (parsed == Parsed::Record)
            return Convert ? convertFields() : UTSUCCESS;
        if (parsed == Parsed::Blank)
            continue;
        // More means the end only when the buffer is used up and the file has nothing left;
        // otherwise it is a request to read on.
        if (Pos == Filled && Eof) {
            Fields.clear();
            FieldTotal = 0;
            Plain = false;
            atEnd = true;
            return UTSUCCESS;
        }
        if (fill() != UTSUCCESS)
            return UTFAILURE;
    }
}

// Reads the record at Pos when the buffer holds all of it (Record), skips
// one empty line (Blank), or asks for more of the file (More, which at the
// end of the file means there is no record left).
UtStatus TextReader::parseRecord(Parsed& parsed) {
    const char* const base = Buffer.data();
    const char* const end = base + Filled;
    const char* p = base + Pos;
    const char quote = Dialect.Quote;
    const char delimiter = Dialect.Delimiter;
    parsed = Parsed::More;

    if (p == end)
        return UTSUCCESS;
    if (*p == '\n' || *p == '\r') {
        const char* after = p + 1;
        if (*p == '\r') {
            // The LF of a CRLF may be the next byte of the file, so the CR cannot be judged yet.
            if (after == end && !Eof)
                return UTSUCCESS;
            if (after < end && *after != '\n')
                after = nullptr;  // a lone CR starts a field
            else if (after < end)
                ++after;
        }
        if (after) {
            Pos = static_cast<size_t>(after - base);
            if (NextLine && after[-1] == '\n')
                ++NextLine;
            parsed = Parsed::Blank;
            return UTSUCCESS;
        }
    }

    if (takePlainRecord(p, parsed))
        return UTSUCCESS;

    Fields.clear();
    FieldTotal = 0;
    Plain = false;
    Scratch.clear();
    const char* const start = p;
    // Set before the fields are split, so that a failure below can name the offset when the line
    // is unknown.
    RecordOffset = BufferOffset + static_cast<U64>(start - base);
    U64 breaks = 0;                  // line breaks inside the record so far
    for (;;) {
        if (p < end && *p == quote) {
            const char* content = p + 1;
            const char* q = content;
            bool doubled = false;
            const char* close;
            for (;;) {
                close = static_cast<const char*>(std::memchr(q, quote, end - q));
                // A quote in the buffer's last byte may be the first of a doubled pair, so it
                // counts as closing only at the end of the file.
                if (!close || (close + 1 == end && !Eof)) {
                    if (Eof && !close)
                        return failAtLine(TEXTMSG_UNTERMINATED_QUOTE, NextLine);
                    return UTSUCCESS;
                }
                if (close + 1 < end && close[1] == quote) {
                    doubled = true;
                    q = close + 2;
                    continue;
                }
                break;
            }
            breaks += countLineBreaks(content, close);
            std::string_view text(content, static_cast<size_t>(close - content));
            // Copies one quote of each pair and skips the other: a""b becomes a"b. Inside this
            // text quotes occur only in pairs. Earlier fields may already point into Scratch, so
            // it must not reallocate here.
            if (doubled) {
                size_t from = Scratch.size();
                for (size_t i = 0; i < text.size(); ++i) {
                    Scratch += text[i];
                    if (text[i] == quote)
                        ++i;
                }
                text = std::string_view(Scratch.data() + from, Scratch.size() - from);
            }
            Fields.push_back({text, true});
            const char* after = close + 1;
            // Happens only at the end of the file, as the search above otherwise waits for more
            // bytes.
            if (after == end) {
                p = end;
                break;
            }
            if (*after == delimiter) {
                p = after + 1;
                continue;
            }
            if (*after == '\n') {
                p = after + 1;
                ++breaks;
                break;
            }
            if (*after == '\r' && after + 1 == end) {
                if (!Eof)
                    return UTSUCCESS;
                p = end;
                break;
            }
            if (*after == '\r' && after[1] == '\n') {
                p = after + 2;
                ++breaks;
                break;
            }
            // Adds the line breaks passed so far, so the message names the line of the stray
            // character, not the one the record starts on.
            return failAtLine(TEXTMSG_AFTER_QUOTE, NextLine ? NextLine + breaks : 0);
        }
        const char* stop = findFieldEnd(p, end, delimiter);
        // The field may continue past the buffer. At the end of the file it is complete, even when
        // empty: a last line "a," gives two fields.
        if (stop == end && !Eof)
            return UTSUCCESS;
        if (stop < end && *stop == delimiter) {
            Fields.push_back({std::string_view(p, static_cast<size_t>(stop - p)), false});
            p = stop + 1;
            continue;
        }
        const char* fieldEnd = stop;
        // Removes the CR of a CRLF, and also a CR that is the file's last byte.
        if (fieldEnd > p && fieldEnd[-1] == '\r')
            --fieldEnd;
        Fields.push_back({std::string_view(p, static_cast<size_t>(fieldEnd - p)), false});
        if (stop < end) {
            p = stop + 1;
            ++breaks;
        } else
            p = end;
        break;
    }
    RecordEnd = BufferOffset + static_cast<U64>(p - base);
    RecordLine = NextLine;
    if (NextLine)
        NextLine += breaks;
    // Pos and NextLine change only here, so each earlier return for more bytes leaves the record
    // to be read again whole.
    Pos = static_cast<size_t>(p - base);
    FieldTotal = static_cast<U32>(Fields.size());
    parsed = Parsed::Record;
    return UTSUCCESS;
}

bool TextReader::takePlainRecord(const char* p, Parsed& parsed) {
    const char delimiter = Dialect.Delimiter;
    // A CR delimiter would be taken for the line end's.
    if (Convert || delimiter == '\r')
        return false;
    const char* const base = Buffer.data();
    const char* const end = base + Filled;
    const char* stop = nullptr;
    const LineScan scan = scanLine(p, end, delimiter, Dialect.Quote, &stop, DelimiterAt);
    // Even a quote in the middle of a field ends this attempt; the slower split then decides
    // whether it opens a field or is plain text.
    if (scan == LineScan::Quote)
        return false;
    if (scan == LineScan::BufferEnd && !Eof) {
        parsed = Parsed::More;
        return true;
    }
    Fields.clear();
    // Three delimiters, as in "a,b,,c", make four fields, so a record has at least one.
    FieldTotal = static_cast<U32>(DelimiterAt.size()) + 1;
    Plain = true;
    Line = p;
    LineEnd = stop;
    if (LineEnd > p && LineEnd[-1] == '\r')
        --LineEnd;
    // The last line may lack its LF; then there is no byte to step over and no line to count.
    const char* const after = scan == LineScan::LineEnd ? stop + 1 : stop;
    RecordOffset = BufferOffset + static_cast<U64>(p - base);
    RecordEnd = BufferOffset + static_cast<U64>(after - base);
    RecordLine = NextLine;
    if (NextLine && scan == LineScan::LineEnd)
        ++NextLine;
    Pos = static_cast<size_t>(after - base);
    parsed = Parsed::Record;
    return true;
}

// Converts the fields with bytes above ASCII to UTF-8; the others are the
// same in both.
UtStatus TextReader::convertFields() {
    Converted.clear();
    ConvertedStarts.clear();
    try {
        for (Field& field : Fields) {
            // Offsets are kept rather than views, because Converted can move while it grows. If
            // only the second of three fields is converted, to two bytes, the starts are 0, 0, 2,
            // 2.
            ConvertedStarts.push_back(Converted.size());
            if (!hasUpperBytes(field.Text))
                continue;
            if (Codec.decode(field.Text, Converted, subjectAtLine(RecordLine).c_str()) != UTSUCCESS)
                return UTFAILURE;
        }
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
    ConvertedStarts.push_back(Converted.size());
    for (size_t i = 0; i < Fields.size(); ++i) {
        size_t from = ConvertedStarts[i];
        size_t to = ConvertedStarts[i + 1];
        // An empty range marks a field that was not converted; its view stays as it was.
        if (to > from)
            Fields[i].Text = std::string_view(Converted.data() + from, to - from);
    }
    return UTSUCCESS;
}

std::string TextReader::subjectAtLine(U64 line) const {
    if (line)
        return Path + " line " + std::to_string(line);
    return Path + " offset " + std::to_string(RecordOffset);
}

UtStatus TextReader::failAtLine(U16 message, U64 line) const {
    // Building the subject allocates, so running out of memory here is reported as that instead.
    try {
        return textFail(message, subjectAtLine(line).c_str());
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
}
