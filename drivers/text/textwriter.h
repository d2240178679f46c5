// TextWriter: writes records to a delimited text file in a dialect's
// delimiter, line end and encoding, quoting a field only when it must be
// (it holds the delimiter, the quote, a CR or an LF, or it is an empty
// string, so that it reads back as a string and not as NULL); a quote in a
// quoted field is doubled. Output is buffered; nothing reaches the file
// before flush(), sync() or a full buffer.
//
// Appending to a file whose last line has no line end first ends that line,
// so the new record never runs into the old last one.
#pragma once

#include "textcodec.h"
#include "textdialect.h"

#include <string>
#include <string_view>

class TextWriter {
public:
    static constexpr size_t BUFFER_SIZE = 256 * 1024;

    TextWriter() = default;
    ~TextWriter();  // closes without flushing: call close() to keep the data
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    // Creates path, which must not exist yet (a new table, or the new file
    // of a rewrite beside the old one). One diagnostic on failure.
    UtStatus create(const std::string& path, const TextDialect& dialect);
    // Opens path to add records at its end.
    UtStatus append(const std::string& path, const TextDialect& dialect);

    // A record is its fields between beginRecord() and endRecord(); a
    // failed addField takes the whole record back out.
    void beginRecord();
    UtStatus addField(std::string_view text);  // fails on a character the encoding lacks
    void addNull();                            // an empty, unquoted field
    UtStatus endRecord();                      // may flush a full buffer
    // Writes one record of text fields.
    UtStatus writeRecord(const std::string_view* fields, U32 count);
    // Writes whole records as they are (already in the file's encoding, as
    // read from another file of the table), with a line end added when the
    // last of them has none: a file's last line may lack one, and the next
    // record must not run into it.
    UtStatus writeRaw(std::string_view records);
    // Writes bytes as they are, with no line end added: what comes before
    // the first record (a byte order mark), not records.
    UtStatus writeBytes(std::string_view bytes);

    // Writes the buffer to the file.
    UtStatus flush();
    // Flushes and forces the file's data to the disk.
    UtStatus sync();
    // Flushes and closes; the writer can then open another file.
    UtStatus close();
    // The bytes written so far: the file's length once flushed.
    U64 size() const { return Written + Out.size(); }

private:
    UtStatus openFd(const std::string& path, int flags, const TextDialect& dialect);
    UtStatus endLastLine();
    bool needsQuotes(std::string_view text) const;
    void appendQuoted(std::string_view text);

    std::string Path;
    TextDialect Dialect;
    TextCodec Codec;
    bool Convert = false;
    int Fd = -1;
    U64 Written = 0;
    bool FirstField = true;
    size_t RecordStart = 0;  // where the record being built starts in Out
    std::string Out;
    std::string Encoded;
};
