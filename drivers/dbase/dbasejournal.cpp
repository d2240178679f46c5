/*
 * Lets a commit over several files of one table be undone through a journal of before-images.
 * After setTable and attach, begin notes each file's length, and from then on writes stay in
 * memory as whole pages that read and size take into account. When too much is kept, and again at
 * finish, flushStage first appends the old bytes to the journal and only then writes the pages to
 * the files. Removing the journal is what makes the commit stand. A journal still there is
 * replayed by rollBack, which shares only the on-disk layout with the writing side.
 */
#include "dbasejournal.h"

#include "dbasefileformat.h"
#include "dbasemsg.h"
#include "dbasepath.h"
#include "uterror.h"
#include "utpath.h"
#include "utresourcestring.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// These eight bytes open the header, and readJournalHeader takes a journal without them as one to
// discard. removeJournal relies on that when it zeroes them.
constexpr char MAGIC[8] = {'D', 'B', 'J', 'O', 'U', 'R', 'N', '1'};
// File index (2 bytes), offset (8) and data length (4). The data follows, then a 4-byte checksum
// over head and data, so a record of 100 data bytes takes 14 + 100 + 4 = 118 bytes.
constexpr std::size_t RECORD_HEAD = 2 + 8 + 4;
// Past this the kept pages go to the files in a stage of their own, so
// that a commit of any size needs no more memory than this.
constexpr std::size_t STAGE_BYTES = 8u << 20;
// The most pages one record of before-images covers, so that a rollback
// holds little of the journal in memory at a time.
constexpr U64 RECORD_PAGES = 2048;

// Table-driven CRC-32. The inversion on entry cancels the one on exit of an earlier call, so
// passing a previous result as crc continues it: the checksum of a, handed on with b, equals that
// of a and b in one piece. The readers depend on this, as they check in pieces what the writer
// summed in one go.
U32 checksum(const U8* bytes, std::size_t length, U32 crc = 0)
{
    // Built on the first call and kept; the language makes this initialization happen once even
    // when threads race to it.
    static const auto TABLE = [] {
        std::array<U32, 256> table{};
        for (U32 n = 0; n < 256; ++n) {
            U32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return table;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < length; ++i)
        crc = TABLE[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Stores the low half first. Both journal readers take the value back with dbaseGetU64, so the two
// must keep the same byte order.
void putU64(U8* p, U64 value)
{
    dbasePutU32(p, static_cast<U32>(value));
    dbasePutU32(p + 4, static_cast<U32>(value >> 32));
}

// Reads errno, so it must be called before anything else can change it; removeJournal puts its
// saved value back for this reason.
UtStatus journalFault(const std::string& path, const char* what)
{
    return dbaseFail(DBASEMSG_JOURNAL_WRITE, path.c_str(),
                     (std::string(what) + ": " + std::strerror(errno)).c_str());
}

// fdatasync also flushes a changed file size, which is needed to read the data back, but not times
// and the like.
UtStatus syncFile(BosFile file, const std::string& path)
{
    if (fdatasync(file) == 0)
        return UTSUCCESS;
    return dbaseFail(DBASEMSG_FILE_SYNC, path.c_str(), std::strerror(errno));
}

// A new or removed directory entry lasts only once the directory is synced.
UtStatus syncDirectory(const std::string& directory)
{
    // A table path without a directory part means the current directory, which open needs spelled
    // out.
    const std::string path = directory.empty() ? "." : directory;
    const int file = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (file < 0 || fsync(file) != 0) {
        // Saved first, because close may overwrite errno before the message is made.
        const int error = errno;
        if (file >= 0)
            ::close(file);
        return dbaseFail(DBASEMSG_FILE_SYNC, path.c_str(), std::strerror(error));
    }
    ::close(file);
    return UTSUCCESS;
}

UtStatus fileSize(BosFile file, U64* size)
{
    struct stat info;
    if (fstat(file, &info) != 0)
        return utFail(UTMSG_FILE_READ, std::strerror(errno));
    *size = static_cast<U64>(info.st_size);
    return UTSUCCESS;
}

// Names are joined to the table's directory, so one with a slash, or "..", would lead out of it,
// and a NUL would cut it short once passed as a C string. attach applies this to names going into
// a journal and RollbackFiles::open to those coming out.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Reads exactly length bytes at offset; *complete false when the file ends first.
UtStatus readExactly(BosFile file, U64 offset, void* buffer, std::size_t length, bool* complete)
{
    // A short read still returns UTSUCCESS, so callers must test *complete: the journal readers
    // take false as a torn end, beforeImages as an error.
    std::size_t got = 0;
    if (bosFileRead(file, offset, buffer, length, &got) != UTSUCCESS)
        return UTFAILURE;
    *complete = got == length;
    return UTSUCCESS;
}

// The journal's table files, as its header names them.
struct JournalHeader {
    // Names and Lengths run in parallel, and a record's file index is a position in both.
    std::vector<std::string> Names;
    // File lengths at begin, the bound for before-images and the length a rollback cuts back to.
    std::vector<U64> Lengths;
    U64 End = 0;  // where the records start
};

// *valid false for a header that is torn or fails its checksum.
UtStatus readJournalHeader(BosFile journal, JournalHeader* header, bool* valid)
{
    *valid = false;
    // Eight bytes of MAGIC and the 4-byte file count.
    U8 fixed[12];
    bool complete = false;
    if (readExactly(journal, 0, fixed, sizeof fixed, &complete) != UTSUCCESS)
        return UTFAILURE;
    if (!complete || std::memcmp(fixed, MAGIC, sizeof MAGIC) != 0)
        return UTSUCCESS;
    const U32 count = dbaseGetU32(fixed + 8);
    // A record refers to its file by a 16-bit index. The limit also keeps a garbage count from
    // driving the loop on, as the checksum can only be tested after the last entry.
    if (count > 65535)
        return UTSUCCESS;
    U32 crc = checksum(fixed, sizeof fixed);
    U64 at = sizeof fixed;
    for (U32 n = 0; n < count; ++n) {
        // An 8-byte file length and a 2-byte name length; the name follows without a terminator.
        U8 entry[10];
        if (readExactly(journal, at, entry, sizeof entry, &complete) != UTSUCCESS)
            return UTFAILURE;
        if (!complete)
            return UTSUCCESS;
        std::string name(dbaseGetU16(entry + 8), '\0');
        if (readExactly(journal, at + sizeof entry, name.data(), name.size(), &complete) !=
            UTSUCCESS)
            return UTFAILURE;
        if (!complete)
            return UTSUCCESS;
        // Entry, then name, in the order flushStage wrote them; another order would give another
        // checksum.
        crc = checksum(entry, sizeof entry, crc);
        crc = checksum(reinterpret_cast<const U8*>(name.data()), name.size(), crc);
        header->Lengths.push_back(dbaseGetU64(entry));
        header->Names.push_back(std::move(name));
        at += sizeof entry + header->Names.back().size();
    }
    U8 stored[4];
    if (readExactly(journal, at, stored, sizeof stored, &complete) != UTSUCCESS)
        return UTFAILURE;
    *valid = complete && dbaseGetU32(stored) == crc;
    // Set even when the checksum failed, as are the names and lengths already read, so the caller
    // must look at *valid before it uses the header.
    header->End = at + sizeof stored;
    return UTSUCCESS;
}

// The table files a rollback writes: open for writing, or BOS_NO_FILE for
// one that no longer exists.
class RollbackFiles {
public:
    // Also closes the files opened before open failed partway.
    ~RollbackFiles()
    {
        for (BosFile file : Files)
            if (file != BOS_NO_FILE)
                bosFileClose(file);
    }
    UtStatus open(const std::string& directory, const JournalHeader& header)
    {
        for (const std::string& name : header.Names) {
            if (!isPlainName(name))
                return dbaseFail(DBASEMSG_JOURNAL_FOREIGN_FILE, name.c_str());
            char path[BOS_MAX_PATH];
            bool exists = false;
            if (bospath(directory.c_str(), name.c_str(), nullptr, path, sizeof path) !=
                    UTSUCCESS ||
                bosexist(path, &exists) != UTSUCCESS)
                return UTFAILURE;
            // A missing file still takes its place in Files; skipping it would shift the later
            // ones and send before-images to the wrong file.
            BosFile file = BOS_NO_FILE;
            if (exists && bosFileOpen(path, BOS_OPEN_READWRITE, &file) != UTSUCCESS)
                return UTFAILURE;
            Files.push_back(file);
            Paths.emplace_back(path);
        }
        return UTSUCCESS;
    }
    std::vector<BosFile> Files;
    std::vector<std::string> Paths;
};

// Writes back every complete record of the journal, up to the first torn one.
UtStatus writeBackRecords(BosFile journal, const JournalHeader& header, RollbackFiles* files)
{
    // Ending at a torn record is success, not an error. flushStage appends a stage's records, and
    // with Sync on also syncs them, before it writes that stage's pages, so the pages a torn
    // record covers were not yet written.
    U64 journalLength = 0;
    if (fileSize(journal, &journalLength) != UTSUCCESS)
        return UTFAILURE;
    std::vector<U8> bytes;
    for (U64 at = header.End;;) {
        U8 head[RECORD_HEAD];
        bool complete = false;
        if (readExactly(journal, at, head, sizeof head, &complete) != UTSUCCESS)
            return UTFAILURE;
        if (!complete)
            return UTSUCCESS;
        const U16 index = dbaseGetU16(head);
        const U64 offset = dbaseGetU64(head + 2);
        const U32 length = dbaseGetU32(head + 10);
        // The head was read in full, so at cannot exceed journalLength and the subtraction does
        // not wrap; U64 keeps the sum from wrapping too. With 500 bytes left, length may be at
        // most 482, since head and checksum take 18. Testing this before the resize keeps a
        // garbage length from asking for gigabytes.
        if (index >= header.Names.size() || sizeof head + U64(length) + 4 > journalLength - at)
            return UTSUCCESS;
        bytes.resize(std::size_t(length) + 4);
        if (readExactly(journal, at + sizeof head, bytes.data(), bytes.size(), &complete) !=
            UTSUCCESS)
            return UTFAILURE;
        if (!complete ||
            dbaseGetU32(bytes.data() + length) != checksum(bytes.data(), length, checksum(head, sizeof head)))
            return UTSUCCESS;
        // A before-image lies inside the file as the commit found it.
        if (offset > header.Lengths[index] || length > header.Lengths[index] - offset)
            return UTSUCCESS;
        const BosFile file = files->Files[index];
        // Records of a file that no longer exists are checked like the others but written nowhere,
        // so the records after them are still reached.
        if (file != BOS_NO_FILE && bosFileWrite(file, offset, bytes.data(), length) != UTSUCCESS)
            return UTFAILURE;
        at += sizeof head + length + 4;
    }
}

// Undoes growth. Pages wholly past the old end have no before-image, so cutting is the only way to
// be rid of them: a file of 1000 bytes that the commit took to 9000 goes back to 1000. With sync
// set, the restored files are flushed here, before the caller removes the journal.
UtStatus cutToLengths(const JournalHeader& header, const RollbackFiles& files, bool sync)
{
    for (std::size_t n = 0; n < files.Files.size(); ++n) {
        const BosFile file = files.Files[n];
        if (file == BOS_NO_FILE)
            continue;
        U64 size = 0;
        if (fileSize(file, &size) != UTSUCCESS)
            return UTFAILURE;
        if (size > header.Lengths[n] && ftruncate(file, static_cast<off_t>(header.Lengths[n])) != 0)
            return dbaseFail(DBASEMSG_JOURNAL_UNDO, files.Paths[n].c_str(), std::strerror(errno));
        if (sync && syncFile(file, files.Paths[n]) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// A file already gone counts as removed. Without sync the removal may not outlast a power failure,
// and the journal can then reappear.
UtStatus removeFileAndSync(const std::string& path, const std::string& directory, bool sync)
{
    if (std::remove(path.c_str()) != 0 && errno != ENOENT)
        return dbaseFail(DBASEMSG_JOURNAL_UNDO, path.c_str(), std::strerror(errno));
    return sync ? syncDirectory(directory) : UTSUCCESS;
}

}  // namespace

// --- Rollback ------------------------------------------------------------------

std::string DbaseJournal::pathOf(const char* tablePath)
{
    // setTable and rollBack both get the name here, so a commit and a later undo look for the same
    // journal. Where dbaseNameBeside gives nothing, the suffix goes after the whole path: CUST.DBF
    // gives CUST.DBF.dbj.
    const std::string beside = dbaseNameBeside(tablePath, "dbj");
    return beside.empty() ? std::string(tablePath) + ".dbj" : beside;
}

// Succeeds without doing anything when there is no journal. Otherwise the before-images go back,
// the files are cut to length and synced, and the journal is removed last. If an earlier step
// fails the journal stays, and a later call can start over, as writing the same old bytes twice
// does no harm.
UtStatus DbaseJournal::rollBack(const char* tablePath, bool sync, bool* rolledBack)
{
    if (rolledBack)
        *rolledBack = false;
    try {
        const std::string path = pathOf(tablePath);
        const std::string directory = dbaseDirectoryOf(tablePath);
        bool exists = false;
        if (bosexist(path.c_str(), &exists) != UTSUCCESS)
            return UTFAILURE;
        if (!exists)
            return UTSUCCESS;
        BosFile journal = BOS_NO_FILE;
        if (bosFileOpen(path.c_str(), BOS_OPEN_READ, &journal) != UTSUCCESS)
            return UTFAILURE;
        // A torn header is a commit that never reached the files: the
        // journal is only removed.
        bool valid = false;
        // The inner try turns a failed allocation into a status, so that the journal is closed on
        // that path too; the outer catch could no longer reach it.
        UtStatus status = UTFAILURE;
        try {
            JournalHeader header;
            status = readJournalHeader(journal, &header, &valid);
            if (status == UTSUCCESS && valid) {
                RollbackFiles files;
                status = files.open(directory, header);
                if (status == UTSUCCESS)
                    status = writeBackRecords(journal, header, &files);
                if (status == UTSUCCESS)
                    status = cutToLengths(header, files, sync);
            }
        } catch (const std::bad_alloc&) {
            status = utFail(UTMSG_NO_MEMORY);
        }
        bosFileClose(journal);
        if (status != UTSUCCESS)
            return UTFAILURE;
        // True only when a valid header was replayed, not when a torn journal was merely thrown
        // away.
        if (rolledBack)
            *rolledBack = valid;
        return removeFileAndSync(path, directory, sync);
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
}

// --- Files ---------------------------------------------------------------------

UtStatus DbaseJournal::setTable(const char* tablePath, bool sync)
{
    try {
        TablePath = tablePath;
        Directory = dbaseDirectoryOf(tablePath);
        JournalPath = pathOf(tablePath);
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
    Sync = sync;
    return UTSUCCESS;
}

// Takes no ownership: the caller still closes file. Attach before begin, which measures each
// member. A member's position in Members is the index its journal records carry, so the list must
// stay as it is from the first flush until finish.
UtStatus DbaseJournal::attach(BosFile file, const char* path)
{
    // The journal names its files within the table's directory only.
    try {
        if (dbaseDirectoryOf(path) != Directory)
            return dbaseFail(DBASEMSG_JOURNAL_FOREIGN_FILE, path);
        auto member = std::make_unique<Member>();
        member->File = file;
        member->Name = utFileNameOf(path);
        // The header stores the name's length in two bytes.
        if (!isPlainName(member->Name) || member->Name.size() > 65535)
            return dbaseFail(DBASEMSG_JOURNAL_FOREIGN_FILE, path);
        Members.push_back(std::move(member));
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
    return UTSUCCESS;
}

// Drops the member together with its kept pages and leaves the file itself open. A file that was
// not attached is ignored.
void DbaseJournal::detach(BosFile file)
{
    Members.erase(std::remove_if(Members.begin(), Members.end(),
                                 [file](const std::unique_ptr<Member>& m) { return m->File == file; }),
                  Members.end());
}

// A null result sends read, write and size straight to the file.
DbaseJournal::Member* DbaseJournal::find(BosFile file)
{
    for (const std::unique_ptr<Member>& member : Members)
        if (member->File == file)
            return member.get();
    return nullptr;
}

// --- The commit ------------------------------------------------------------------

UtStatus DbaseJournal::begin()
{
    // Drops whatever an unfinished commit still kept, so no old page can get into this one.
    reset();
    for (const std::unique_ptr<Member>& member : Members) {
        if (fileSize(member->File, &member->Length) != UTSUCCESS)
            return UTFAILURE;
        // Length stays fixed for the whole commit, as the journal needs the old end, while Size
        // grows with the writes.
        member->Size = member->Length;
    }
    // Set only once every length is known, because the before-images depend on them.
    Collecting = true;
    return UTSUCCESS;
}

// Forgets the commit in memory and closes the journal, but neither removes the journal nor touches
// the table files. finish must therefore read what it needs from the members before calling this.
void DbaseJournal::reset()
{
    Collecting = false;
    for (const std::unique_ptr<Member>& member : Members) {
        member->Pages.clear();
        member->Journaled.clear();
        member->Written = false;
    }
    if (JournalFile != BOS_NO_FILE)
        bosFileClose(JournalFile);
    JournalFile = BOS_NO_FILE;
    JournalLength = 0;
    KeptBytes = 0;
}

// Does nothing when no commit is open, so a second call is harmless. A commit that kept no pages
// never creates a journal and so has none to remove.
UtStatus DbaseJournal::finish()
{
    if (!Collecting)
        return UTSUCCESS;
    // Both steps must succeed while the journal still exists: once it is gone, there is nothing
    // left to undo a half-written file with.
    const bool applied = flushStage() == UTSUCCESS && syncWrittenFiles() == UTSUCCESS;
    bool written = false;
    for (const std::unique_ptr<Member>& member : Members)
        written = written || member->Written;
    if (applied) {
        const UtStatus removed = JournalFile == BOS_NO_FILE ? UTSUCCESS : removeJournal();
        reset();
        return removed;
    }
    // Taken before reset, which closes the journal and sets JournalFile to BOS_NO_FILE.
    const bool hadJournal = JournalFile != BOS_NO_FILE;
    reset();
    // The first failure is the one reported. The files go back to what the
    // journal says they were; when even that fails, the journal stays to be
    // undone at the next open.
    if (hadJournal) {
        const UtStatus undone = written ? rollBack(TablePath.c_str(), Sync)
                                        : removeFileAndSync(JournalPath, Directory, false);
        if (undone != UTSUCCESS)
            UtErrorKeeper::clearLastError();
    }
    return UTFAILURE;
}

// The commit is in the files: a journal that cannot be removed must not
// undo it at the next open, so its header is wiped, which makes it one
// that is thrown away unread.
UtStatus DbaseJournal::removeJournal()
{
    if (std::remove(JournalPath.c_str()) == 0)
        return Sync ? syncDirectory(Directory) : UTSUCCESS;
    const int error = errno;
    // Zeros can never match MAGIC, so a later rollBack finds no valid header and removes the
    // journal without writing to the files.
    const U8 wiped[sizeof MAGIC] = {};
    if (bosFileWrite(JournalFile, 0, wiped, sizeof wiped) != UTSUCCESS ||
        (Sync && syncFile(JournalFile, JournalPath) != UTSUCCESS)) {
        UtErrorKeeper::clearLastError();
        // The write or sync may have changed errno; the message is to give the reason the removal
        // failed.
        errno = error;
        return journalFault(JournalPath, "remove");
    }
    return UTSUCCESS;
}

// Covers files written by any earlier stage as well, since Written stays set until reset.
UtStatus DbaseJournal::syncWrittenFiles()
{
    if (!Sync)
        return UTSUCCESS;
    for (const std::unique_ptr<Member>& member : Members)
        if (member->Written && syncFile(member->File, member->Name) != UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

// Moves the kept pages into the files, either midway from write or at the end from finish. The
// order is the point: before-images appended, journal synced, pages written. Were the pages to go
// first, a crash in between would leave changed bytes that nothing can restore.
UtStatus DbaseJournal::flushStage()
{
    std::vector<U8> records;
    bool kept = false;
    for (const std::unique_ptr<Member>& member : Members)
        kept = kept || !member->Pages.empty();
    if (!kept)
        return UTSUCCESS;
    try {
        // The header is written once per commit, with the first stage. Later stages only add
        // records, so it holds the lengths from begin and not those of a file already grown.
        if (JournalFile == BOS_NO_FILE) {
            if (bosFileOpen(JournalPath.c_str(), BOS_OPEN_CREATE, &JournalFile) != UTSUCCESS)
                return UTFAILURE;
            records.insert(records.end(), MAGIC, MAGIC + sizeof MAGIC);
            U8 count[4];
            dbasePutU32(count, U32(Members.size()));
            records.insert(records.end(), count, count + 4);
            for (const std::unique_ptr<Member>& member : Members) {
                U8 entry[10];
                putU64(entry, member->Length);
                dbasePutU16(entry + 8, U32(member->Name.size()));
                records.insert(records.end(), entry, entry + sizeof entry);
                records.insert(records.end(), member->Name.begin(), member->Name.end());
            }
            U8 crc[4];
            // Covers everything from MAGIC to the last name, the same bytes readJournalHeader sums
            // piece by piece.
            dbasePutU32(crc, checksum(records.data(), records.size()));
            records.insert(records.end(), crc, crc + 4);
        }
        for (std::size_t n = 0; n < Members.size(); ++n)
            if (beforeImages(*Members[n], U16(n), &records) != UTSUCCESS)
                return UTFAILURE;
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
    // Still zero before the first append, when the journal is new and its directory entry needs
    // syncing as well; later stages sync the file alone.
    const bool first = JournalLength == 0;
    if (appendJournal(records) != UTSUCCESS)
        return UTFAILURE;
    if (Sync && (syncFile(JournalFile, JournalPath) != UTSUCCESS ||
                 (first && syncDirectory(Directory) != UTSUCCESS)))
        return UTFAILURE;
    for (const std::unique_ptr<Member>& member : Members)
        if (writePages(*member) != UTSUCCESS)
            return UTFAILURE;
    KeptBytes = 0;
    return UTSUCCESS;
}

// One record per run (of up to RECORD_PAGES) of neighbouring pages that lie
// in the file as the commit found it and whose before-images the journal
// does not hold yet.
UtStatus DbaseJournal::beforeImages(Member& member, U16 index, std::vector<U8>* records)
{
    // Pages is ordered by number, which lets one pass find the runs: kept pages 3, 4, 5 and 9 give
    // one record for 3 to 5 and another for 9.
    auto page = member.Pages.begin();
    while (page != member.Pages.end()) {
        const U64 first = page->first;
        // A page that starts at or past the old end has no old bytes, and a rollback removes it by
        // cutting the file. One journaled already must not be read again, because the file may by
        // now hold the commit's own bytes.
        if (first * PAGE >= member.Length || member.Journaled.count(first)) {
            ++page;
            continue;
        }
        U64 last = first;
        for (++page; page != member.Pages.end() && page->first == last + 1 &&
                     last + 1 - first < RECORD_PAGES && !member.Journaled.count(page->first) &&
                     page->first * PAGE < member.Length;
             ++page)
            ++last;
        const U64 offset = first * PAGE;
        // The last old page is taken only as far as the file reached: if Length lies 10 bytes into
        // page 7, the image of page 7 is 10 bytes. The rollback refuses a record that goes past
        // that length.
        const U64 end = std::min((last + 1) * PAGE, member.Length);
        const std::size_t length = std::size_t(end - offset);
        const std::size_t at = records->size();
        records->resize(at + RECORD_HEAD + length + 4);
        // Taken after the resize, which may move the buffer.
        U8* head = records->data() + at;
        dbasePutU16(head, index);
        putU64(head + 2, offset);
        dbasePutU32(head + 10, U32(length));
        bool complete = false;
        // Reads the file itself and not through read, which would return the kept new pages.
        if (readExactly(member.File, offset, head + RECORD_HEAD, length, &complete) != UTSUCCESS)
            return UTFAILURE;
        // The file is shorter than when the commit began: someone cut it
        // outside the file lock.
        if (!complete)
            return dbaseFail(DBASEMSG_JOURNAL_WRITE, member.Name.c_str(), "file shrank");
        dbasePutU32(head + RECORD_HEAD + length, checksum(head, RECORD_HEAD + length));
        for (U64 n = first; n <= last; ++n)
            member.Journaled.insert(n);
    }
    return UTSUCCESS;
}

UtStatus DbaseJournal::appendJournal(const std::vector<U8>& bytes)
{
    // Happens when a stage holds only pages that are journaled already or lie past the old end.
    if (bytes.empty())
        return UTSUCCESS;
    if (bosFileWrite(JournalFile, JournalLength, bytes.data(), bytes.size()) != UTSUCCESS) {
        UtErrorKeeper::clearLastError();
        return journalFault(JournalPath, "write");
    }
    // JournalLength is also the offset of the next append, so it moves only after a write that
    // succeeded.
    JournalLength += bytes.size();
    return UTSUCCESS;
}

// Neighbouring pages go in one write of up to a chunk; the last page of the
// file only as far as the file reaches.
UtStatus DbaseJournal::writePages(Member& member)
{
    constexpr std::size_t CHUNK_PAGES = 64;
    std::unique_ptr<U8[]> chunk(new (std::nothrow) U8[CHUNK_PAGES * PAGE]);
    if (!chunk)
        return utFail(UTMSG_NO_MEMORY);
    auto page = member.Pages.begin();
    while (page != member.Pages.end()) {
        const U64 first = page->first;
        std::size_t pages = 0;
        // A gap in the numbers or a full chunk ends the run: pages 10 to 80 go out as 10 to 73 and
        // 74 to 80.
        for (; page != member.Pages.end() && page->first == first + pages && pages < CHUNK_PAGES;
             ++page, ++pages)
            std::memcpy(chunk.get() + pages * PAGE, page->second.get(), PAGE);
        const U64 offset = first * PAGE;
        // The last page is padded with zeros in memory; writing it whole would make the file
        // longer than the commit did.
        const std::size_t length = std::size_t(std::min<U64>(pages * PAGE, member.Size - offset));
        if (bosFileWrite(member.File, offset, chunk.get(), length) != UTSUCCESS)
            return UTFAILURE;
        member.Written = true;
    }
    // From here on reads find these bytes in the file.
    member.Pages.clear();
    return UTSUCCESS;
}

// --- Reads and writes ------------------------------------------------------------

UtStatus DbaseJournal::page(Member* member, U64 number, U8** bytes)
{
    // The pointer handed back belongs to Pages and is good only until the next flush or reset, so
    // write fetches it anew for each page.
    auto found = member->Pages.find(number);
    if (found != member->Pages.end()) {
        *bytes = found->second.get();
        return UTSUCCESS;
    }
    std::unique_ptr<U8[]> fresh(new (std::nothrow) U8[PAGE]);
    if (!fresh)
        return utFail(UTMSG_NO_MEMORY);
    std::size_t got = 0;
    // A write may cover only part of a page, so the rest must first come from the file.
    if (bosFileRead(member->File, number * PAGE, fresh.get(), PAGE, &got) != UTSUCCESS)
        return UTFAILURE;
    std::memset(fresh.get() + got, 0, PAGE - got);
    try {
        *bytes = fresh.get();
        // Moving the pointer leaves the array where it is, so *bytes, set just before, stays
        // valid.
        member->Pages.emplace(number, std::move(fresh));
    } catch (const std::bad_alloc&) {
        return utFail(UTMSG_NO_MEMORY);
    }
    KeptBytes += PAGE;
    return UTSUCCESS;
}

// Shows the file as the commit has it so far: kept pages from memory, the rest from the file.
// Reading stops at Size, and *got tells how much there was. A read over pages 4 to 6 with only 5
// kept is put together from file, memory and file.
UtStatus DbaseJournal::read(BosFile file, U64 offset, void* buffer, std::size_t length,
                            std::size_t* got)
{
    Member* member = Collecting ? find(file) : nullptr;
    if (!member)
        return bosFileRead(file, offset, buffer, length, got);
    *got = 0;
    if (offset >= member->Size)
        return UTSUCCESS;
    const U64 end = std::min<U64>(offset + length, member->Size);
    auto* out = static_cast<U8*>(buffer);
    for (U64 at = offset; at < end;) {
        const U64 number = at / PAGE;
        // Finds the page itself or, failing that, the next kept one, which marks where the read
        // from the file has to stop.
        const auto kept = member->Pages.lower_bound(number);
        if (kept != member->Pages.end() && kept->first == number) {
            const U64 stop = std::min(end, (number + 1) * PAGE);
            std::memcpy(out + (at - offset), kept->second.get() + (at - number * PAGE),
                        std::size_t(stop - at));
            at = stop;
            continue;
        }
        // Up to the next kept page straight from the file; what lies
        // between the file's end and the commit's is zeros.
        const U64 stop =
            kept == member->Pages.end() ? end : std::min(end, kept->first * PAGE);
        std::size_t read = 0;
        if (bosFileRead(file, at, out + (at - offset), std::size_t(stop - at), &read) != UTSUCCESS)
            return UTFAILURE;
        std::memset(out + (at - offset) + read, 0, std::size_t(stop - at) - read);
        at = stop;
    }
    *got = std::size_t(end - offset);
    return UTSUCCESS;
}

// Changes memory only, page by page, until the limit is passed. A failure can therefore come from
// flushing earlier writes and not from this one.
UtStatus DbaseJournal::write(BosFile file, U64 offset, const void* buffer, std::size_t length)
{
    Member* member = Collecting ? find(file) : nullptr;
    if (!member)
        return bosFileWrite(file, offset, buffer, length);
    const auto* in = static_cast<const U8*>(buffer);
    const U64 end = offset + length;
    for (U64 at = offset; at < end;) {
        const U64 number = at / PAGE;
        U8* bytes = nullptr;
        if (page(member, number, &bytes) != UTSUCCESS)
            return UTFAILURE;
        const U64 stop = std::min(end, (number + 1) * PAGE);
        std::memcpy(bytes + (at - number * PAGE), in + (at - offset), std::size_t(stop - at));
        at = stop;
    }
    // Only ever grows; a write inside the file leaves it alone.
    member->Size = std::max(member->Size, end);
    // Tested after the whole write, so the kept pages can exceed STAGE_BYTES by as much as one
    // call adds.
    return KeptBytes > STAGE_BYTES ? flushStage() : UTSUCCESS;
}

// During a commit the file on disk may still be shorter than this, as its new pages can be waiting
// in memory.
UtStatus DbaseJournal::size(BosFile file, U64* size)
{
    if (Member* member = Collecting ? find(file) : nullptr) {
        *size = member->Size;
        return UTSUCCESS;
    }
    return fileSize(file, size);
}

// With a null journal these helpers go straight to the file, so callers need not tell the two
// cases apart. A file that a commit is changing must be read through its journal, or the kept
// pages are missed.
UtStatus dbaseReadAt(DbaseJournal* journal, BosFile file, U64 offset, void* buffer,
                     std::size_t length, std::size_t* got)
{
    return journal ? journal->read(file, offset, buffer, length, got)
                   : bosFileRead(file, offset, buffer, length, got);
}

UtStatus dbaseWriteAt(DbaseJournal* journal, BosFile file, U64 offset, const void* buffer,
                      std::size_t length)
{
    return journal ? journal->write(file, offset, buffer, length)
                   : bosFileWrite(file, offset, buffer, length);
}

UtStatus dbaseSizeOf(DbaseJournal* journal, BosFile file, U64* size)
{
    return journal ? journal->size(file, size) : fileSize(file, size);
}
