// A seeded random walk over one connection's open tables, cursors and record
// locks through the memory driver: cursors open and close on tables that
// come and go (some in a qualifier directory, some kept by the cache as
// wired, some opened exclusively), records are read, locked, unlocked and
// deleted, tables are closed for dropping, statements hold tables, and the
// connection ends and starts again. After every step the connection is
// checked against what the walk keeps of it: the users and locks of each
// open table, the size of the idle cache, what the driver was asked to lock
// and release, and one diagnostic exactly for each failure.
#include "baseenv.h"
#include "flatcomn.h"
#include "flatshar.h"
#include "flatstmt.h"
#include "memdriver.h"
#include "uterror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const U8* u8(const char* text) { return reinterpret_cast<const U8*>(text); }
const U8* u8(const std::string& text) { return u8(text.c_str()); }
// A null pointer becomes an empty string, so a missing file name can be compared or printed
// without a check.
std::string str(const U8* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

constexpr U32 SEEDS = 20;
constexpr U32 STEPS = 2000;
// The number of idle wired tables that checkInvariants allows on top of the connection's cache
// size.
constexpr U32 MAX_WIRED_KEPT = 3;
// A table gets 0 to 6 rows, so row numbers run from 0 to 5. unlockRecord picks from 0 to 7 and so
// also asks for rows that cannot exist.
constexpr U32 MAX_ROWS = 6;

struct TableName {
    const char* Qualifier;
    const char* Name;
};
// Two tables share a name in different directories.
const TableName TABLES[] = {{"", "a"}, {"", "b"}, {"", "c"}, {"", "w"},
                            {"sub", "a"}, {"sub", "d"}, {"sub", "e"}};
constexpr U32 TABLE_COUNT = sizeof TABLES / sizeof TABLES[0];

class WalkConnection : public MemConnection {
public:
    using MemConnection::MemConnection;
    void setMaxCachedOpens(U16 count) { MaxCachedOpens = count; }
};

// What the walk knows of an open table, by its identifier.
struct TableModel {
    // Index into TABLES.
    U32 Table;
    std::map<U32, U32> Locks;  // record -> count
    // The driver calls expected since this table was opened; checkLocks compares them with the
    // counters of the table itself.
    MemDriverCalls Calls;
    // Drawn once, when the table is first seen open. It decides whether unlockAll is expected to
    // make one release-all call or one release for each locked record.
    bool CanUnlockAll;
    // Must change together with the flag of the same name on the open table. While it is set,
    // giving up the last lock on a record is expected to fail and to leave the lock in place.
    bool RefuseRelease = false;
};

// A cursor the walk owns, with the position it is expected to have. Row keeps its old value when
// OnRecord turns false, so it counts as a position only while OnRecord is true.
struct LiveCursor {
    std::unique_ptr<FlatCursor> Cursor;
    U32 Table;
    U32 Desc;  // identifier of its table
    bool OnRecord = false;
    U32 Row = 0;
};

// A statement and the tables it holds. Tables is the list handed to the connection, both to
// associate and to unassociate; Descs has the same tables by identifier. Both stay filled after
// the statement lets go, so Descs means something only while Associated is true.
struct Holder {
    std::unique_ptr<FlatStatement> Statement;
    UtArray Tables;
    std::vector<U32> Descs;
    bool Associated = false;
};

class StorageWalk {
public:
    // Each table's settings are drawn here and stay the same for the whole walk. Every draw comes
    // from Random in a fixed order, so adding or moving one changes all later steps of a seed. A
    // table is never both wired and exclusive: the second draw is made only when the first came
    // out false.
    StorageWalk(U32 seed, const std::string& directory)
        : Random(seed), Directory(directory) {
        Env = std::make_unique<BaseEnv>();
        Connection = std::make_unique<WalkConnection>(Env.get());
        CacheSize = U16(pick(4));
        for (U32 t = 0; t < TABLE_COUNT; ++t) {
            Wired.push_back(pick(3) == 0);
            ExLock.push_back(!Wired[t] && pick(6) == 0);
            recreate(t);
        }
        connect();
        for (int i = 0; i < 3; ++i)
            Holders.push_back(std::make_unique<Holder>());
        for (auto& holder : Holders)
            holder->Statement = std::make_unique<FlatStatement>(Connection.get());
    }

    // Cursors go first, then the statements leave their tables and are destroyed, and only then
    // the connection they were made with. Env is destroyed last, as a member declared before
    // Connection.
    ~StorageWalk() {
        Cursors.clear();
        for (auto& holder : Holders)
            if (holder->Associated)
                Connection->unassociateStatementFromTables(holder->Statement.get(), &holder->Tables);
        Holders.clear();
        Connection.reset();
    }

    // One step and the checks after it; faults are reported through gtest.
    void step() {
        // Diagnostics pile up in the keeper, so it is emptied first; expectOutcome then counts
        // just those of this step.
        UtErrorKeeper::clearAll();
        const U32 choice = pick(1000);
        // The bounds are shares of 1000: opening takes 200, destroying 130, reconnecting only the
        // last 5, which is about 10 times in 2000 steps. A step that finds nothing to work on
        // returns early, leaving Last as it was, and the checks run all the same.
        if (choice < 200)
            openCursor();
        else if (choice < 330)
            destroyCursor();
        else if (choice < 530)
            readRecord();
        else if (choice < 680)
            lockCurrent();
        else if (choice < 780)
            unlockRecord();
        else if (choice < 820)
            deleteCurrent();
        else if (choice < 860)
            unlockAll();
        else if (choice < 875)
            toggleRefusal();
        else if (choice < 915)
            closeTable();
        else if (choice < 940)
            isFileOpen();
        else if (choice < 970)
            associate();
        else if (choice < 995)
            unassociate();
        else
            reconnect();
        checkInvariants();
    }

    std::string Last;  // the step just taken, for the failure message

private:
    // Gives 0 to below - 1, and 0 without drawing when below is 0. The remainder of the raw
    // generator value is used because the standard fixes the output of mt19937 but not that of its
    // distributions, so a seed repeats the same walk with any library.
    U32 pick(U32 below) { return below ? U32(Random() % below) : 0; }

    std::string directoryOf(U32 table) const {
        return *TABLES[table].Qualifier ? Directory + "/" + TABLES[table].Qualifier : Directory;
    }
    // Has to equal the file name the open table reports, since tables are looked up and compared
    // by this text.
    std::string pathOf(U32 table) const { return directoryOf(table) + "/" + TABLES[table].Name + ".mem"; }
    std::string nameOf(U32 table) const {
        return std::string(TABLES[table].Qualifier) + (*TABLES[table].Qualifier ? "/" : "") +
               TABLES[table].Name;
    }

    // The table anew, with rows whose ID is their row number.
    void recreate(U32 table) {
        const std::string path =
            MemRegistry::createTable(directoryOf(table), TABLES[table].Name, {{"ID", SQL_INTEGER, 10}});
        // May be 0, which makes an empty table. Created under an open cursor, the new table can be
        // shorter than the cursor's row number; rowExists covers that case.
        const U32 rows = pick(MAX_ROWS + 1);
        for (U32 row = 0; row < rows; ++row)
            MemRegistry::addRow(path, {MemValue::integer(S32(row))});
    }

    void connect() {
        // ASSERT_EQ returns from this helper only, so the caller carries on after a failed connect
        // and the test loop stops at its next failure check.
        ASSERT_EQ(Connection->connectInit(), UTSUCCESS);
        Connection->setCurrentCatalog(Directory.c_str());
        Connection->setMaxCachedOpens(CacheSize);
        UtErrorKeeper::clearAll();
    }

    // --- The diagnostics of a call --------------------------------------------
    void expectOutcome(UtStatus status, bool success) {
        // The number of diagnostics is held against the status that came back, not the expected
        // one, so a wrong status and a wrong count show up as separate failures. Steps without a
        // status of their own pass UTSUCCESS to check just that nothing was reported.
        const U32 count = UtErrorKeeper::getErrorList()->getCount();
        EXPECT_EQ(status == UTSUCCESS, success) << Last;
        EXPECT_EQ(count, status == UTSUCCESS ? 0u : 1u) << Last << " diagnostics";
    }
    // Callers test the result for null, because the failed expectation on the count does not stop
    // the step.
    const UtError* onlyError() { return UtErrorKeeper::getErrorList()->getLast(); }

    // --- The walk's view of the connection ------------------------------------
    FlatSharedDesc* openTable(U32 identifier) const {
        for (FlatSharedDesc* at = Connection->getSharedDescList(); at; at = at->getNext())
            if (at->getIdentifier() == identifier)
                return at;
        return nullptr;
    }
    FlatSharedDesc* openTableOfPath(const std::string& path) const {
        for (FlatSharedDesc* at = Connection->getSharedDescList(); at; at = at->getNext())
            if (str(at->getFileName()) == path)
                return at;
        return nullptr;
    }
    U32 cursorsOn(U32 identifier) const {
        U32 count = 0;
        for (const LiveCursor& cursor : Cursors)
            count += cursor.Desc == identifier;
        return count;
    }
    // Descs names a table once per statement, so each associated statement adds at most 1 and the
    // sum can be compared with the length of the table's statement list.
    U32 holdersOf(U32 identifier) const {
        U32 count = 0;
        for (const auto& holder : Holders)
            for (U32 desc : holder->Descs)
                count += holder->Associated && desc == identifier;
        return count;
    }
    // A table with record locks is held for the transaction that took them.
    bool inUse(U32 identifier) const {
        // An identifier without a model counts as having no locks.
        auto model = Tables.find(identifier);
        return cursorsOn(identifier) || holdersOf(identifier) ||
               (model != Tables.end() && !model->second.Locks.empty());
    }
    // Gives null when the table is no longer open. Identifiers taken from Tables at the start of a
    // step are open, because checkInvariants dropped the closed ones after the step before.
    MemSharedDesc* shared(U32 identifier) const {
        return static_cast<MemSharedDesc*>(openTable(identifier));
    }
    // The first live row after row (from the start when first).
    std::pair<bool, U32> nextRow(U32 table, bool first, U32 row) const {
        // With rows 0, 1 and 2 of which 1 is deleted, the row after 0 is 2. If the table was
        // created again with fewer rows, the search starts past the end and finds none.
        const MemTable* stored = MemRegistry::find(pathOf(table));
        for (U32 at = first ? 0 : row + 1; at < stored->Rows.size(); ++at)
            if (!stored->Rows[at].Deleted)
                return {true, at};
        return {false, 0};
    }
    // Tests only that the number lies within the table. A deleted row still counts, because
    // deleting marks the row and keeps its place.
    bool rowExists(const LiveCursor& cursor) const {
        return cursor.Row < MemRegistry::find(pathOf(cursor.Table))->Rows.size();
    }

    // --- Steps ----------------------------------------------------------------
    void openCursor() {
        const U32 table = pick(TABLE_COUNT);
        // Files are created again more often than they vanish, so that
        // most tables can be opened.
        const U32 variant = pick(24);
        std::string name = TABLES[table].Name;
        bool badExtension = false;
        // Of the 24 variants, 0 removes the file, 1 and 2 create the table again, 3 asks for a
        // wrong extension, 4 spells out the right one, and the other 19 use the plain name.
        if (variant == 0) {
            fs::remove(pathOf(table));
        } else if (variant <= 2) {
            recreate(table);
        } else if (variant == 3) {
            name += ".txt";
            badExtension = true;
        } else if (variant == 4) {
            name += ".mem";
        }
        Last = "open " + nameOf(table) + " as " + name + " variant " + std::to_string(variant);
        // Read after the variant has changed the disk. A vanished file must make the open fail
        // even when the table is still open from before, so the expectation does not look at
        // Tables.
        const bool exists = fs::exists(pathOf(table));
        FlatCursor* opened = nullptr;
        const UtStatus status = Connection->openCursor(&opened, u8(TABLES[table].Qualifier), u8(""),
                                                       u8(name), nullptr, nullptr);
        expectOutcome(status, exists && !badExtension);
        if (status != UTSUCCESS) {
            EXPECT_EQ(opened, nullptr) << Last;
            if (const UtError* error = onlyError()) {
                if (badExtension) {
                    EXPECT_EQ(error->getNumber(), FLATMSG_WRONG_EXTENSION) << Last;
                } else {
                    EXPECT_NE(std::string(error->getText()).find(TABLES[table].Name), std::string::npos)
                        << Last << ": " << error->getText();
                }
            }
            return;
        }
        FlatSharedDesc* desc = opened->getFileClass();
        ASSERT_NE(desc, nullptr) << Last;
        EXPECT_EQ(str(desc->getFileName()), pathOf(table)) << Last;
        const U32 identifier = desc->getIdentifier();
        // The first cursor on a newly opened table sets it up. Later cursors share the same table,
        // so drawing its settings again would change them under locks already taken. The model
        // starts with no locks and zero calls, like the table itself.
        if (!Tables.count(identifier)) {
            const bool canUnlockAll = pick(2) == 0;
            desc->setCanUnlockAll(canUnlockAll);
            desc->setWired(Wired[table]);
            desc->setExLock(ExLock[table]);
            Tables[identifier] = TableModel{table, {}, {}, canUnlockAll};
        }
        EXPECT_EQ(Tables[identifier].Table, table) << Last;
        Cursors.push_back(LiveCursor{std::unique_ptr<FlatCursor>(opened), table, identifier});
    }

    // The pointer goes into the vector and is good only until a cursor is added or erased.
    LiveCursor* anyCursor() { return Cursors.empty() ? nullptr : &Cursors[pick(U32(Cursors.size()))]; }

    void destroyCursor() {
        if (Cursors.empty())
            return;
        const U32 at = pick(U32(Cursors.size()));
        Last = "destroy cursor on " + nameOf(Cursors[at].Table);
        // Erasing destroys the cursor and gives up its use of the table. Whether the table is then
        // kept idle or closed shows in checkInvariants.
        Cursors.erase(Cursors.begin() + at);
        expectOutcome(UTSUCCESS, true);
    }

    void readRecord() {
        LiveCursor* cursor = anyCursor();
        if (!cursor)
            return;
        // A cursor that stands on no record has to start from the beginning; one that does starts
        // over one time in three.
        const bool first = !cursor->OnRecord || pick(3) == 0;
        Last = std::string(first ? "first" : "next") + " record of " + nameOf(cursor->Table);
        // The expected row is worked out from the stored table before the cursor moves, so that
        // the cursor's answer is checked against an independent one.
        const auto [found, row] = nextRow(cursor->Table, first, cursor->Row);
        unsigned int eof = 0;
        const UtStatus status = first ? cursor->Cursor->getNewFirstRecord(&eof, nullptr)
                                      : cursor->Cursor->getNextRecord(&eof);
        expectOutcome(status, true);
        EXPECT_EQ(eof == 0, found) << Last;
        cursor->OnRecord = found && eof == 0;
        if (!cursor->OnRecord)
            return;
        cursor->Row = row;
        // Starts at a value no row has, as id does below, so a call that reports success without
        // filling its buffer is noticed.
        U32 handle = ~0u;
        FlatDataValue value;
        ASSERT_EQ(cursor->Cursor->getRecordHandle(&handle), UTSUCCESS) << Last;
        ASSERT_EQ(cursor->Cursor->getFieldData(0, &value), UTSUCCESS) << Last;
        S32 id = -1;
        std::memcpy(&id, value.getValueBuffer(), sizeof id);
        EXPECT_EQ(handle, row) << Last;
        // Holds after the table is created again too, since recreate stores each row's number as
        // its ID.
        EXPECT_EQ(id, S32(row)) << Last;
    }

    void lockCurrent() {
        LiveCursor* cursor = anyCursor();
        if (!cursor)
            return;
        Last = "lock row " + std::to_string(cursor->Row) + " of " + nameOf(cursor->Table) +
               (cursor->OnRecord ? "" : " (on no record)");
        // A row deleted through another cursor can still be locked by this rule; only a cursor on
        // no record, or one whose row number is past the end of the table, is refused.
        const bool onRecord = cursor->OnRecord && rowExists(*cursor);
        const UtStatus status = cursor->Cursor->lockCurrentRecord();
        expectOutcome(status, onRecord);
        if (status != UTSUCCESS)
            return;
        TableModel& model = Tables[cursor->Desc];
        // Only the first lock on a record reaches the driver; further ones raise the count.
        // Locking row 2 twice leaves Locks[2] at 2 and LocksTaken up by 1.
        if (model.Locks[cursor->Row]++ == 0)
            ++model.Calls.LocksTaken;
    }

    // An unlock through a cursor of the table when it has one, else through
    // the table itself (as the end of a transaction does).
    void unlockRecord() {
        std::vector<U32> open;
        for (const auto& [identifier, model] : Tables)
            open.push_back(identifier);
        if (open.empty())
            return;
        const U32 identifier = open[pick(U32(open.size()))];
        TableModel& model = Tables[identifier];
        U32 row = pick(MAX_ROWS + 2);
        // Three times in four a locked row replaces the random one, as otherwise few unlocks would
        // meet a lock.
        if (!model.Locks.empty() && pick(4) != 0) {
            auto at = model.Locks.begin();
            std::advance(at, pick(U32(model.Locks.size())));
            row = at->first;
        }
        Last = "unlock row " + std::to_string(row) + " of " + nameOf(model.Table);
        FlatCursor* through = nullptr;
        // Any cursor of the table will do: the row is named by its handle, so the cursor need not
        // stand on it. The last match is used.
        for (LiveCursor& cursor : Cursors)
            if (cursor.Desc == identifier)
                through = cursor.Cursor.get();
        const UtStatus status = through ? through->unlockRecord(&row) : shared(identifier)->unlockRecord(&row);
        auto entry = model.Locks.find(row);
        // The driver is asked only when the last count goes. With a count of 2 and releases
        // refused, the first unlock succeeds and leaves 1; the second fails and leaves 1.
        const bool releases = entry != model.Locks.end() && entry->second == 1;
        expectOutcome(status, !(releases && model.RefuseRelease));
        // Unlocking a row that is not locked succeeds and changes nothing.
        if (entry == model.Locks.end() || status != UTSUCCESS)
            return;
        if (--entry->second == 0) {
            model.Locks.erase(entry);
            ++model.Calls.LocksReleased;
        }
        // The lock may have been the table's last hold. Other locks or a statement may still hold
        // it too, and then the connection must keep it open; checkInvariants fails if it does not.
        if (!through)
            handToCache(identifier);
    }

    // Whoever lets go of a table's last hold hands it to the connection's
    // cache, as the end of a transaction does after releasing its locks.
    void handToCache(U32 identifier) {
        // The table may be closed by this call, so its pointer must not be used afterwards. The
        // model stays in Tables until checkInvariants removes it.
        Connection->removeSharedDesc(shared(identifier), false, false);
    }

    void deleteCurrent() {
        LiveCursor* cursor = anyCursor();
        if (!cursor)
            return;
        Last = "delete row " + std::to_string(cursor->Row) + " of " + nameOf(cursor->Table) +
               (cursor->OnRecord ? "" : " (on no record)");
        const bool onRecord = cursor->OnRecord && rowExists(*cursor);
        const UtStatus status = cursor->Cursor->deleteCurrentRecord();
        expectOutcome(status, onRecord);
        if (status != UTSUCCESS)
            return;
        TableModel& model = Tables[cursor->Desc];
        // Nothing is handed to the cache here, since the cursor still holds the table. It also
        // stays on the deleted row, from which the next read goes on.
        ++model.Calls.Deletes;
        // The record's lock goes with it, without the driver.
        model.Locks.erase(cursor->Row);
        EXPECT_TRUE(MemRegistry::find(pathOf(cursor->Table))->Rows[cursor->Row].Deleted) << Last;
    }

    U32 anyOpenTable() {
        std::vector<U32> open;
        for (const auto& [identifier, model] : Tables)
            open.push_back(identifier);
        // 0 stands for no open table, which relies on no table having that identifier.
        return open.empty() ? 0 : open[pick(U32(open.size()))];
    }

    void unlockAll() {
        const U32 identifier = anyOpenTable();
        if (!identifier)
            return;
        TableModel& model = Tables[identifier];
        Last = "unlock all of " + nameOf(model.Table) + (model.CanUnlockAll ? " at once" : " one by one");
        const UtStatus status = shared(identifier)->unlockAll();
        // A refusal matters only when locks are released one by one. It must then leave every lock
        // in place, so the model is not touched on failure.
        const bool refused = !model.Locks.empty() && !model.CanUnlockAll && model.RefuseRelease;
        expectOutcome(status, !refused);
        if (status != UTSUCCESS || model.Locks.empty())
            return;
        // One by one, each record is released once, however often it was locked: with row 1 locked
        // twice and row 3 once, LocksReleased grows by 2.
        if (model.CanUnlockAll)
            ++model.Calls.ReleaseAllCalls;
        else
            model.Calls.LocksReleased += U32(model.Locks.size());
        model.Locks.clear();
        handToCache(identifier);
    }

    void toggleRefusal() {
        const U32 identifier = anyOpenTable();
        if (!identifier)
            return;
        TableModel& model = Tables[identifier];
        model.RefuseRelease = !model.RefuseRelease;
        // Changes only how later releases are answered; locks already held stay as they are.
        shared(identifier)->RefuseRelease = model.RefuseRelease;
        Last = "driver refuses releases of " + nameOf(model.Table) + ": " +
               std::to_string(model.RefuseRelease);
    }

    // Whether the file of table is in use by an open table.
    bool fileInUse(U32 table) const {
        for (const auto& [identifier, model] : Tables)
            if (model.Table == table && inUse(identifier))
                return true;
        return false;
    }

    void closeTable() {
        const U32 table = pick(TABLE_COUNT);
        Last = "close table " + nameOf(table);
        // Taken before the call, which may close the table. A table that is not open at all counts
        // as unused, and closing it is expected to succeed.
        const bool used = fileInUse(table);
        const UtStatus status =
            Connection->closeTable(u8(TABLES[table].Qualifier), u8(""), u8(TABLES[table].Name));
        expectOutcome(status, !used);
        if (status != UTSUCCESS) {
            if (const UtError* error = onlyError()) {
                EXPECT_EQ(error->getNumber(), FLATMSG_TABLE_IN_USE) << Last;
            }
        } else {
            EXPECT_EQ(openTableOfPath(pathOf(table)), nullptr) << Last << ": an idle table stays open";
        }
    }

    void isFileOpen() {
        const U32 table = pick(TABLE_COUNT);
        Last = "is file of " + nameOf(table) + " open";
        const bool used = fileInUse(table);
        // Asking has a side effect that the check below relies on: an open table nobody uses is
        // closed, so that false means the file is free.
        EXPECT_EQ(Connection->isFileOpen(u8(pathOf(table))), used) << Last;
        expectOutcome(UTSUCCESS, true);
        if (!used) {
            EXPECT_EQ(openTableOfPath(pathOf(table)), nullptr) << Last << ": an idle table stays open";
        }
    }

    void associate() {
        Holder& holder = *Holders[pick(U32(Holders.size()))];
        if (holder.Associated || Cursors.empty())
            return;
        Last = "statement takes tables";
        // The list may still have the entries of an earlier association, which would break the
        // count and order checks below.
        holder.Tables.shrink(0);
        holder.Descs.clear();
        for (LiveCursor& cursor : Cursors) {
            // Each cursor is left out half the time. All of them may be, and associating an empty
            // list is expected to succeed.
            if (pick(2))
                continue;
            Last += " " + nameOf(cursor.Table);
            ASSERT_EQ(cursor.Cursor->addTableToList(&holder.Tables), UTSUCCESS) << Last;
            // Two cursors on one table must give one entry, here as in the list the cursors fill.
            if (std::find(holder.Descs.begin(), holder.Descs.end(), cursor.Desc) == holder.Descs.end())
                holder.Descs.push_back(cursor.Desc);
        }
        // The list is in ascending identifier order, each table once.
        ASSERT_EQ(holder.Tables.getCount(), holder.Descs.size()) << Last;
        for (U32 i = 1; i < holder.Tables.getCount(); ++i)
            EXPECT_LT(static_cast<FlatSharedDesc*>(holder.Tables[i - 1])->getIdentifier(),
                      static_cast<FlatSharedDesc*>(holder.Tables[i])->getIdentifier())
                << Last;
        const UtStatus status = Connection->associateStatementToTables(holder.Statement.get(), &holder.Tables);
        expectOutcome(status, true);
        holder.Associated = status == UTSUCCESS;
    }

    void unassociate() {
        Holder& holder = *Holders[pick(U32(Holders.size()))];
        if (!holder.Associated)
            return;
        Last = "statement leaves its tables";
        Connection->unassociateStatementFromTables(holder.Statement.get(), &holder.Tables);
        holder.Associated = false;
        expectOutcome(UTSUCCESS, true);
    }

    // As a disconnect does: the statements (and so their cursors) go first.
    void reconnect() {
        Last = "disconnect and connect again";
        Cursors.clear();
        for (auto& holder : Holders) {
            if (holder->Associated)
                Connection->unassociateStatementFromTables(holder->Statement.get(), &holder->Tables);
            holder->Associated = false;
        }
        // Locks in the model may still be held at this point, even on tables that refuse releases;
        // disconnecting is expected to succeed and close every table regardless.
        expectOutcome(Connection->setToAllocatedState(), true);
        EXPECT_EQ(Connection->getSharedDescList(), nullptr) << Last;
        // Dropped without the usual check for tables closed while in use, because a disconnect
        // closes tables with locks too.
        Tables.clear();
        connect();
    }

    // --- Invariants -----------------------------------------------------------
    void checkInvariants() {
        std::set<std::string> files;
        std::set<U32> listed;
        U32 idle = 0;
        U32 idleWired = 0;
        for (FlatSharedDesc* at = Connection->getSharedDescList(); at; at = at->getNext()) {
            const U32 identifier = at->getIdentifier();
            listed.insert(identifier);
            // insert reports false when the path was already there, which means the same file was
            // opened twice instead of being shared.
            EXPECT_TRUE(files.insert(str(at->getFileName())).second)
                << Last << ": two open tables of " << str(at->getFileName());
            auto model = Tables.find(identifier);
            if (model == Tables.end()) {
                ADD_FAILURE() << Last << ": an open table nothing opened: " << str(at->getFileName());
                continue;
            }
            EXPECT_EQ(at->getUsageCount(), S16(cursorsOn(identifier))) << Last << " " << str(at->getFileName());
            EXPECT_EQ(at->getStatementList()->getCount(), holdersOf(identifier)) << Last;
            // Idle means listed by the connection with no cursor, statement or lock on it.
            if (!inUse(identifier)) {
                ++idle;
                idleWired += at->isWired();
                EXPECT_FALSE(at->isExLock()) << Last << ": an exclusive table kept idle";
            }
            checkLocks(static_cast<MemSharedDesc*>(at), model->second);
        }
        // With a cache of 2, one idle wired table raises the limit to 3, and five raise it to 5,
        // as no more than three are counted.
        EXPECT_LE(idle, CacheSize + std::min(idleWired, MAX_WIRED_KEPT))
            << Last << ": idle tables beyond the cache of " << CacheSize;
        // Removes the models of tables the connection has closed, so a table opened later starts
        // with a fresh one. The iterator moves on by itself only for entries that stay; erase
        // returns the next one otherwise.
        for (auto model = Tables.begin(); model != Tables.end();) {
            if (listed.count(model->first)) {
                ++model;
                continue;
            }
            EXPECT_FALSE(inUse(model->first)) << Last << ": a table in use was closed: " << nameOf(model->second.Table);
            model = Tables.erase(model);
        }
    }

    void checkLocks(MemSharedDesc* desc, const TableModel& model) {
        // Equal numbers together with every expected row being found mean that both sides have the
        // same locked rows. How often a row is locked is not compared here; a wrong count shows up
        // at a later unlock.
        EXPECT_EQ(desc->getLockCount(), model.Locks.size()) << Last;
        for (const auto& [row, count] : model.Locks) {
            bool found = false;
            U32 lockHandle = 0;
            EXPECT_EQ(desc->getLockHandle(&row, &lockHandle, &found), UTSUCCESS);
            EXPECT_TRUE(found) << Last << ": row " << row << " lost its lock";
        }
        EXPECT_EQ(desc->Calls.LocksTaken, model.Calls.LocksTaken) << Last;
        EXPECT_EQ(desc->Calls.LocksReleased, model.Calls.LocksReleased) << Last;
        EXPECT_EQ(desc->Calls.ReleaseAllCalls, model.Calls.ReleaseAllCalls) << Last;
        EXPECT_EQ(desc->Calls.Deletes, model.Calls.Deletes) << Last;
    }

    std::mt19937 Random;
    std::string Directory;
    std::unique_ptr<BaseEnv> Env;
    std::unique_ptr<WalkConnection> Connection;
    U16 CacheSize = 0;
    // Indexed by table, like ExLock, and applied each time the table is opened anew.
    std::vector<bool> Wired;
    std::vector<bool> ExLock;
    std::map<U32, TableModel> Tables;
    std::vector<LiveCursor> Cursors;
    std::vector<std::unique_ptr<Holder>> Holders;
};

class StorageWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the final name in place of the X characters.
        char pattern[] = "/tmp/flatwalkXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Directory = pattern;
        // Must be there before a walk starts, since some entries of TABLES are created in it.
        fs::create_directory(Directory + "/sub");
        UtErrorKeeper::clearAll();
    }
    void TearDown() override {
        MemRegistry::clear();
        fs::remove_all(Directory);
        UtErrorKeeper::clearAll();
    }
    std::string Directory;
};

TEST_F(StorageWalkTest, OpenTablesCursorsAndLocksStayConsistentOverRandomSteps) {
    for (U32 seed = 1; seed <= SEEDS; ++seed) {
        // All seeds share the directory; the constructor creates every table again, so files left
        // by the walk before do not matter.
        StorageWalk walk(seed, Directory);
        for (U32 step = 0; step < STEPS; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
            walk.step();
            // Stops at the first faulty step: after it the model and the connection may differ,
            // and later failures would only repeat the first. The trace gives the seed and step to
            // look at.
            if (HasFailure())
                return;
        }
        MemRegistry::clear();
    }
}

// The cases the walk found, each on its own.

class StorageCaseTest : public StorageWalkTest {
protected:
    // Each test gets a connected connection and a table t with rows 0 and 1. The base fixture runs
    // first because it makes the directory.
    void SetUp() override {
        StorageWalkTest::SetUp();
        Env = std::make_unique<BaseEnv>();
        Connection = std::make_unique<WalkConnection>(Env.get());
        ASSERT_EQ(Connection->connectInit(), UTSUCCESS);
        Connection->setCurrentCatalog(Directory.c_str());
        Path = MemRegistry::createTable(Directory, "t", {{"ID", SQL_INTEGER, 10}});
        MemRegistry::addRow(Path, {MemValue::integer(0)});
        MemRegistry::addRow(Path, {MemValue::integer(1)});
    }
    void TearDown() override {
        // The connection goes before the base fixture clears the stored tables and removes the
        // directory.
        Connection.reset();
        StorageWalkTest::TearDown();
    }
    std::unique_ptr<FlatCursor> open(const char* table = "t") {
        FlatCursor* cursor = nullptr;
        // ASSERT_EQ cannot be used in a function that returns a value, so a failed open gives an
        // empty pointer and the tests check for it.
        EXPECT_EQ(Connection->openCursor(&cursor, u8(""), u8(""), u8(table), nullptr, nullptr), UTSUCCESS);
        return std::unique_ptr<FlatCursor>(cursor);
    }

    std::unique_ptr<BaseEnv> Env;
    std::unique_ptr<WalkConnection> Connection;
    std::string Path;
};

// A statement may hold tables after their last cursors closed: when it lets
// go, they must go to the cache (or close) like any idle table, and closing
// one must not leave the statement's list pointing at it.
TEST_F(StorageCaseTest, TablesAStatementWasTheLastToUseAreCachedOrClosed) {
    MemRegistry::createTable(Directory, "u", {{"ID", SQL_INTEGER, 10}});
    for (const bool exclusive : {false, true}) {
        // The first round keeps no idle tables at all. The second has room for one, so the tables
        // must close because they are exclusive, not for lack of space.
        Connection->setMaxCachedOpens(exclusive ? 1 : 0);
        FlatStatement statement(Connection.get());
        UtArray tables;
        std::unique_ptr<FlatCursor> cursors[] = {open("t"), open("u")};
        for (auto& cursor : cursors) {
            ASSERT_TRUE(cursor);
            cursor->getFileClass()->setExLock(exclusive);
            ASSERT_EQ(cursor->addTableToList(&tables), UTSUCCESS);
        }
        ASSERT_EQ(Connection->associateStatementToTables(&statement, &tables), UTSUCCESS);
        // From here on the statement alone holds both tables.
        for (auto& cursor : cursors)
            cursor.reset();
        EXPECT_NE(Connection->getSharedDescList(), nullptr) << "the statement still uses the table";
        Connection->unassociateStatementFromTables(&statement, &tables);
        EXPECT_EQ(Connection->getSharedDescList(), nullptr) << "exclusive " << exclusive;
        EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0u);
    }
}

// A cursor whose row went with a table created again under it stands on
// no record: its record cannot be locked, read or deleted.
TEST_F(StorageCaseTest, ACursorWhoseRowVanishedStandsOnNoRecord) {
    auto cursor = open();
    ASSERT_TRUE(cursor);
    // Starts as end of data, so the later check for 0 proves that the calls wrote to it.
    unsigned int eof = 1;
    ASSERT_EQ(cursor->getNewFirstRecord(&eof, nullptr), UTSUCCESS);
    ASSERT_EQ(cursor->getNextRecord(&eof), UTSUCCESS);
    ASSERT_EQ(eof, 0u);
    // The new table has no rows, while the cursor still stands on row 1 of the old one.
    MemRegistry::createTable(Directory, "t", {{"ID", SQL_INTEGER, 10}});
    FlatDataValue value;
    EXPECT_EQ(cursor->lockCurrentRecord(), UTFAILURE);
    EXPECT_EQ(cursor->getFieldData(0, &value), UTFAILURE);
    EXPECT_EQ(cursor->deleteCurrentRecord(), UTFAILURE);
    // The list is not cleared between the three calls, so this stands for one diagnostic each.
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 3u);
    // The refused lock must not have been counted as taken by the driver.
    EXPECT_EQ(static_cast<MemSharedDesc*>(cursor->getFileClass())->Calls.LocksTaken, 0u);
}

}  // namespace
