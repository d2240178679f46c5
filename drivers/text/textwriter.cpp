/*
 * Builds delimited records in the buffer Out and moves them to the file descriptor in large
 * writes. After create or append, a record runs through beginRecord, its fields and endRecord,
 * which flushes once Out holds BUFFER_SIZE bytes; close writes the rest. Written counts the bytes
 * already in the file and Out holds those still to go, so their sum is the file's length to come.
 * RecordStart marks where a failed record is cut off again.
 */
#include "textwriter.h"

#include "textmsg.h"
#include "uterror.h"
#include "utresourcestring.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

// Reads errno for the message, so call it before anything else that can change errno.
UtStatus failFile(U16 message, const std::string& path) {
    std::string argument = path + ": " + std::strerror(errno);
    return utFail(message, argument.c_str());
}

}  // namespace

TextWriter::~TextWriter() {
    if (Fd >= 0)
        ::close(Fd);
}

UtStatus TextWriter::create(const std::string& path, const TextDialect& dialect) {
    return openFd(path, O_WRONLY | O_CREAT | O_EXCL, dialect);
}

UtStatus TextWriter::append(const std::string& path, const TextDialect& dialect) {
    // Opened for reading too, because endLastLine reads the last byte back; O_APPEND puts each
    // write at the file's end.
    if (openFd(path, O_RDWR | O_APPEND, dialect) != UTSUCCESS)
        return UTFAILURE;
    return endLastLine();
}

UtStatus TextWriter::openFd(const std::string& path, int flags, const TextDialect& dialect) {
    // A file still open is flushed and closed first, and if that fails the new one is not opened.
    if (Fd >= 0 && close() != UTSUCCESS)
        return UTFAILURE;
    try {
        Path = path;
        Dialect = dialect;
        if (Codec.openUnlessUtf8(dialect.Encoding, &Convert) != UTSUCCESS)
            return UTFAILURE;
        Out.clear();
        Out.reserve(BUFFER_SIZE);
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
    Fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (Fd < 0)
        return failFile(UTMSG_FILE_OPEN, path);
    // The end offset becomes the starting count: 0 for a new file, 120 when appending to one of
    // 120 bytes.
    off_t end = lseek(Fd, 0, SEEK_END);
    if (end < 0)
        return failFile(UTMSG_FILE_SEEK, path);
    Written = static_cast<U64>(end);
    FirstField = true;
    return UTSUCCESS;
}

// A file whose last record has no line end gets one before anything is
// appended.
UtStatus TextWriter::endLastLine() {
    // An empty file has no line to end, and Written - 1 below would wrap around.
    if (Written == 0)
        return UTSUCCESS;
    char last = 0;
    ssize_t got = pread(Fd, &last, 1, static_cast<off_t>(Written - 1));
    if (got != 1)
        return failFile(UTMSG_FILE_READ, Path);
    // Testing the LF alone covers both line ends. The added end only goes into Out, so it reaches
    // the file with the next flush.
    if (last != '\n')
        Out += Dialect.CrLf ? "\r\n" : "\n";
    return UTSUCCESS;
}

// Needed before each record, also after a failed one. Don't flush before endRecord: RecordStart
// would then no longer match Out.
void TextWriter::beginRecord() {
    FirstField = true;
    RecordStart = Out.size();
}

bool TextWriter::needsQuotes(std::string_view text) const {
    if (text.empty())
        return true;
    for (char c : text)
        if (c == Dialect.Delimiter || c == Dialect.Quote || c == '\n' || c == '\r')
            return true;
    return false;
}

// With '"' as the quote, a"b is written as "a""b".
void TextWriter::appendQuoted(std::string_view text) {
    Out += Dialect.Quote;
    for (char c : text) {
        Out += c;
        if (c == Dialect.Quote)
            Out += c;
    }
    Out += Dialect.Quote;
}

UtStatus TextWriter::addField(std::string_view text) {
    try {
        if (!FirstField)
            Out += Dialect.Delimiter;
        FirstField = false;
        // Encoding comes before the quote test, so needsQuotes looks at the very bytes that will
        // be written.
        if (Convert) {
            Encoded.clear();
            if (Codec.encode(text, Encoded, Path.c_str()) != UTSUCCESS) {
                // Drops the fields of this record added so far; earlier records stay in the
                // buffer.
                Out.resize(RecordStart);
                return UTFAILURE;
            }
            text = Encoded;
        }
        if (needsQuotes(text))
            appendQuoted(text);
        else
            Out += text;
    } catch (const std::bad_alloc&) {
        Out.resize(RecordStart);
        return utFail(UTMSG_NO_MEMORY);
    }
    return UTSUCCESS;
}

// Writes at most a delimiter: the fields a, NULL, b give a,,b when the delimiter is a comma.
void TextWriter::addNull() {
    if (!FirstField)
        Out += Dialect.Delimiter;
    FirstField = false;
}

UtStatus TextWriter::endRecord() {
    try {
        Out += Dialect.CrLf ? "\r\n" : "\n";
    } catch (const std::bad_alloc&) {
        Out.resize(RecordStart);
        return utFail(UTMSG_NO_MEMORY);
    }
    return Out.size() >= BUFFER_SIZE ? flush() : UTSUCCESS;
}

UtStatus TextWriter::writeRecord(const std::string_view* fields, U32 count) {
    beginRecord();
    for (U32 i = 0; i < count; ++i)
        if (addField(fields[i]) != UTSUCCESS)
            return UTFAILURE;
    return endRecord();
}

UtStatus TextWriter::writeRaw(std::string_view records) {
    if (records.empty())
        return UTSUCCESS;
    if (writeBytes(records) != UTSUCCESS)
        return UTFAILURE;
    return records.back() == '\n' ? UTSUCCESS : writeBytes(Dialect.CrLf ? "\r\n" : "\n");
}

UtStatus TextWriter::writeBytes(std::string_view bytes) {
    try {
        Out += bytes;
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
    return Out.size() >= BUFFER_SIZE ? flush() : UTSUCCESS;
}

UtStatus TextWriter::flush() {
    size_t done = 0;
    while (done < Out.size()) {
        ssize_t put = ::write(Fd, Out.data() + done, Out.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            // Keeps only what is unwritten, so a later flush repeats nothing: with 100 of 300
            // bytes written, 200 stay in Out and Written grows by 100.
            Out.erase(0, done);
            Written += done;
            return failFile(UTMSG_FILE_WRITE, Path);
        }
        done += static_cast<size_t>(put);
    }
    Written += done;
    Out.clear();
    return UTSUCCESS;
}

UtStatus TextWriter::sync() {
    if (flush() != UTSUCCESS)
        return UTFAILURE;
    if (fsync(Fd) != 0)
        return failFile(UTMSG_FILE_WRITE, Path);
    return UTSUCCESS;
}

UtStatus TextWriter::close() {
    if (Fd < 0)
        return UTSUCCESS;
    UtStatus status = flush();
    // The descriptor is closed even when the flush failed, and the first error is the one
    // reported.
    if (::close(Fd) != 0 && status == UTSUCCESS)
        status = failFile(UTMSG_FILE_CLOSE, Path);
    Fd = -1;
    return status;
}
