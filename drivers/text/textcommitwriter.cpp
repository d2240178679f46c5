#include "textcommitwriter.h"

#include "basediag.h"
#include "textmsg.h"
#include "textreader.h"
#include "textshar.h"
#include "utpath.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Bytes copied from the old file to the new one at a time.
constexpr size_t COPY_BLOCK = 256 * 1024;
// How often the lock is taken again when the file was replaced meanwhile.
constexpr int LOCK_ATTEMPTS = 16;

}  // namespace

TextCommitWriter::~TextCommitWriter() {
    if (!TempPath.empty())
        unlink(TempPath.c_str());
    if (Fd >= 0)
        close(Fd);
}

UtStatus TextCommitWriter::failWrite(const std::string& path, int error) {
    return textFail(TEXTMSG_WRITE_FAILED, path.c_str(), std::strerror(error));
}

// The lock is on the file, so a process that waited for it while another
// replaced the file holds the lock of a file that is gone: it takes the
// new file's.
UtStatus TextCommitWriter::lockTable() {
    const std::string& path = Table.getPath();
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        Fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (Fd < 0)
            return failWrite(path, errno);
        if (flock(Fd, LOCK_EX) != 0)
            return textFail(TEXTMSG_FILE_LOCK, path.c_str(), std::strerror(errno));
        struct stat locked;
        struct stat named;
        if (fstat(Fd, &locked) != 0)
            return failWrite(path, errno);
        if (stat(path.c_str(), &named) == 0 && named.st_ino == locked.st_ino && named.st_dev == locked.st_dev) {
            FileSize = U64(locked.st_size);
            FileTag = textFileTag(U64(locked.st_dev), U64(locked.st_ino));
            return UTSUCCESS;
        }
        close(Fd);
        Fd = -1;
    }
    return textFail(TEXTMSG_FILE_LOCK, path.c_str(), "the file keeps being replaced");
}

UtStatus TextCommitWriter::write(TextHandleMoves* moves) {
    if (lockTable() != UTSUCCESS)
        return UTFAILURE;
    moves->OldTag = FileTag;
    moves->NewTag = FileTag;
    if (Changes.onlyInserts())
        return append(moves);
    if (FileTag != Changes.FileTag)
        return textFail(TEXTMSG_TABLE_REPLACED, Table.getPath().c_str());
    return rewrite(moves);
}

UtStatus TextCommitWriter::writeRecord(const TextPendingRecord& record) {
    Writer.beginRecord();
    for (const TextPendingField& field : record) {
        if (field.Text.empty() && !field.Quoted)
            Writer.addNull();
        else if (Writer.addField(field.Text) != UTSUCCESS)
            return UTFAILURE;
    }
    Writer.endRecord();
    return UTSUCCESS;
}

UtStatus TextCommitWriter::writeInserts(U32 firstRow, TextHandleMoves* moves) {
    U32 row = firstRow;
    for (const std::optional<TextPendingRecord>& record : Changes.Inserts) {
        // A record deleted again has no place: its handle names none.
        TextRecordHandle handle{TEXT_GONE_OFFSET, 0, TEXT_PENDING_TAG};
        if (record) {
            handle = TextRecordHandle{Writer.size(), row ? row++ : 0, moves->NewTag};
            if (writeRecord(*record) != UTSUCCESS)
                return UTFAILURE;
            ++RowChange;
        }
        moves->Inserted.push_back(handle);
    }
    return UTSUCCESS;
}

// A failed append takes the file back to its old length, so that no part
// of the commit stays in it.
UtStatus TextCommitWriter::append(TextHandleMoves* moves) {
    const std::string& path = Table.getPath();
    UtStatus status = Writer.append(path, Table.getDialect());
    if (status == UTSUCCESS)
        status = writeInserts(0, moves);
    if (status == UTSUCCESS)
        status = finishWriting();
    if (status != UTSUCCESS) {
        Writer.close();
        if (ftruncate(Fd, off_t(FileSize)) != 0)
            UtErrorKeeper::clearLastError();
        moves->Inserted.clear();
        RowChange = 0;
    }
    return status;
}

UtStatus TextCommitWriter::finishWriting() {
    if (Sync && Writer.sync() != UTSUCCESS)
        return UTFAILURE;
    return Writer.close();
}

// Copies the old file's bytes as they are, in pieces that end at a line
// feed. What comes before a record is whole lines, or the byte order mark
// before the first; only the file's last line may lack its line end, which
// the writer then adds, so that an inserted record does not run into it.
UtStatus TextCommitWriter::copyBytes(U64 from, U64 to) {
    size_t block = COPY_BLOCK;
    while (from < to) {
        if (Copy.size() < block)
            Copy.resize(block);
        const size_t want = size_t(std::min<U64>(to - from, block));
        const ssize_t got = pread(Fd, Copy.data(), want, off_t(from));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? failWrite(Table.getPath(), errno)
                           : textFail(TEXTMSG_TABLE_REPLACED, Table.getPath().c_str(), "the file is shorter");
        size_t take = size_t(got);
        if (from + take < to) {
            const void* last = memrchr(Copy.data(), '\n', take);
            if (!last) {
                // A line longer than the block.
                block *= 2;
                continue;
            }
            take = size_t(static_cast<const char*>(last) - Copy.data()) + 1;
        }
        const std::string_view piece(Copy.data(), take);
        const bool endsFile = from + take == FileSize;
        if ((endsFile ? Writer.writeRaw(piece) : Writer.writeBytes(piece)) != UTSUCCESS)
            return UTFAILURE;
        from += take;
    }
    return UTSUCCESS;
}

UtStatus TextCommitWriter::rewrite(TextHandleMoves* moves) {
    const std::string& path = Table.getPath();
    TempPath = path + ".tmp-" + std::to_string(getpid());
    // A file of that name is one a killed commit of an earlier process with
    // the same number left behind.
    unlink(TempPath.c_str());
    if (Writer.create(TempPath, Table.getDialect()) != UTSUCCESS)
        return UTFAILURE;
    TextReader reader;
    if (reader.open(path, Table.getDialect()) != UTSUCCESS)
        return UTFAILURE;
    std::vector<U64> changed;
    for (const auto& [offset, record] : Changes.Updates)
        changed.push_back(offset);
    changed.insert(changed.end(), Changes.Deletes.begin(), Changes.Deletes.end());
    std::sort(changed.begin(), changed.end());
    U64 at = 0;
    S64 rows = 0;
    for (U64 offset : changed) {
        // An offset before the data or inside what was copied starts no
        // record of this file.
        if (offset < std::max(at, Table.getDataOffset()))
            return textFail(TEXTMSG_TABLE_REPLACED, path.c_str());
        bool atEnd = false;
        if (copyBytes(at, offset) != UTSUCCESS || reader.seek(offset) != UTSUCCESS || reader.next(atEnd) != UTSUCCESS)
            return UTFAILURE;
        if (atEnd || reader.recordOffset() != offset)
            return textFail(TEXTMSG_TABLE_REPLACED, path.c_str());
        const bool deleted = Changes.Deletes.count(offset) != 0;
        if (deleted) {
            --rows;
            --RowChange;
        } else if (writeRecord(Changes.Updates.at(offset)) != UTSUCCESS) {
            return UTFAILURE;
        }
        at = reader.recordEnd();
        moves->Changes.push_back({offset, deleted, S64(Writer.size()) - S64(at), rows});
    }
    // The writer ends an unterminated last line before the inserted records.
    if (copyBytes(at, FileSize) != UTSUCCESS)
        return UTFAILURE;
    if (writeInserts(0, moves) != UTSUCCESS || finishWriting() != UTSUCCESS)
        return UTFAILURE;
    return replaceFile(moves);
}

UtStatus TextCommitWriter::replaceFile(TextHandleMoves* moves) {
    const std::string& path = Table.getPath();
    struct stat old;
    if (fstat(Fd, &old) != 0 || chmod(TempPath.c_str(), old.st_mode & 07777) != 0)
        return failWrite(TempPath, errno);
    if (rename(TempPath.c_str(), path.c_str()) != 0)
        return failWrite(path, errno);
    TempPath.clear();
    struct stat now;
    if (stat(path.c_str(), &now) == 0)
        moves->NewTag = textFileTag(U64(now.st_dev), U64(now.st_ino));
    for (TextRecordHandle& handle : moves->Inserted)
        if (handle.FileTag != TEXT_PENDING_TAG)
            handle.FileTag = moves->NewTag;
    // The rename lasts once the directory is on the disk. The new file is
    // in place whatever the sync says, so the commit has happened.
    const int directory = Sync ? open(utDirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return UTSUCCESS;
}
