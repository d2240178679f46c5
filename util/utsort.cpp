#include "utsort.h"

#include "uterror.h"
#include "utresourcestring.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A merge reads each run in blocks of about this size: large enough for
// sequential reads, small enough for many runs to share the budget.
constexpr U64 MERGE_BLOCK_BYTES = 64 * 1024;
// The arena starts small, so that a sort of a few rows costs little, and
// doubles up to the budget.
constexpr U64 FIRST_ARENA_RECORDS = 256;
constexpr U64 MAX_ARENA_RECORDS = 0x7fffffff;
// A heap wider than this would gain nothing but cache misses.
constexpr U64 MAX_FAN_IN = 4096;

void* resize(void* block, U64 bytes)
{
    return bytes > SIZE_MAX ? nullptr : std::realloc(block, std::size_t(bytes));
}

// A record of an arena being sorted, with the leading bytes of its first key.
struct SortEntry {
    U64 Prefix;
    const U8* Record;
};

}  // namespace

// Compares records on a list of keys.
class UtSort::KeyOrder {
public:
    KeyOrder() = default;
    KeyOrder(const Key* keys, U16 count, UtSortCompare userCompare, void* context)
        : Keys(keys), Count(count), Compare(userCompare), Context(context)
    {
    }

    int compare(const U8* a, const U8* b) const
    {
        for (U16 i = 0; i < Count; i++)
            if (int result = compareKey(Keys[i], a, b))
                return result;
        return 0;
    }

    U16 firstDifference(const U8* a, const U8* b) const
    {
        U16 i = 0;
        while (i < Count && compareKey(Keys[i], a, b) == 0)
            i++;
        return i;
    }

    // The first bytes of the first key as a big-endian number, when that key
    // compares bytes: entries whose prefixes differ are then ordered without
    // touching the records, which lie scattered over the arena.
    U64 prefix(const U8* record) const
    {
        if (!Count || Keys[0].Kind != UTSORT_KEY_BYTES)
            return 0;
        const U8* key = record + Keys[0].Offset;
        U32 length = std::min<U32>(Keys[0].Length, 8);
        U64 value = 0;
        for (U32 i = 0; i < length; i++)
            value |= U64(key[i]) << (56 - 8 * i);
        return value;
    }

    // Records that compare equal keep the order of their addresses, which is
    // the order in which they were added to one arena.
    bool before(const SortEntry& a, const SortEntry& b) const
    {
        if (a.Prefix != b.Prefix)
            return a.Prefix < b.Prefix;
        int result = compare(a.Record, b.Record);
        return result < 0 || (result == 0 && a.Record < b.Record);
    }

    void sort(SortEntry* begin, SortEntry* end) const
    {
        for (SortEntry* entry = begin; entry != end; entry++)
            entry->Prefix = prefix(entry->Record);
        std::sort(begin, end, [this](const SortEntry& a, const SortEntry& b) { return before(a, b); });
    }

private:
    int compareKey(const Key& key, const U8* a, const U8* b) const
    {
        if (key.Kind == UTSORT_KEY_USER)
            return Compare(Context, a + key.Offset, b + key.Offset);
        return std::memcmp(a + key.Offset, b + key.Offset, key.Length);
    }

    const Key* Keys = nullptr;
    U16 Count = 0;
    UtSortCompare Compare = nullptr;
    void* Context = nullptr;
};

// One sorting machine: records fill an arena; a full arena is sorted and
// written as a run; at the end the records come from the sorted arena, or from
// a heap merge of the runs after as many passes as the fan-in requires.
class UtSort::Engine : public UtObject {
public:
    Engine(U32 recordLength, U64 budget, UtTmpFile* file);
    ~Engine() override;

    void setOrder(const KeyOrder& order) { Order = order; }
    // Free, contiguous slots for at least one record; commit tells how many were filled.
    UtStatus reserve(U8** slots, U32* count);
    void commit(U32 count) { Filled += count; }
    // Adds count records that lie in memory when it is given, else in the file at offset.
    UtStatus append(const U8* memory, U64 offset, U64 count);
    UtStatus finish();
    UtStatus next(const U8** record);
    const U8* current() const { return Current; }
    bool isMerging() const { return Merging; }

    // The range begins with the current record and ends before the current
    // record of markRangeEnd (at the end of the data when there is none).
    void markRangeStart();
    U64 markRangeEnd();
    // Memory only: sorts the range in place and stands before it.
    void resortRangeInMemory(const KeyOrder& order);
    // Merging only: adds the records of the range to target.
    UtStatus copyRangeTo(Engine* target);
    // Forgets every record, ready to be filled again.
    UtStatus reset();

private:
    struct Run {
        U64 Offset;
        U64 Count;
    };
    // Reads one run of a merge through a block. The record at Position is the
    // cursor's head; the block holds the records from BlockBase on.
    struct Cursor {
        U64 HeadPrefix;
        U64 Offset;
        U64 Count;
        U64 Position;
        U64 BlockBase;
        U64 BlockFill;
        U8* Block;
        U64 RangeBegin;
        U64 RangeEnd;
    };

    U8* arenaRecord(U32 index) const { return Arena + U64(index) * RecordLength; }
    const U8* head(U32 cursor) const
    {
        const Cursor& c = Cursors[cursor];
        return c.Block + (c.Position - c.BlockBase) * RecordLength;
    }
    bool headBefore(U32 a, U32 b) const
    {
        if (Cursors[a].HeadPrefix != Cursors[b].HeadPrefix)
            return Cursors[a].HeadPrefix < Cursors[b].HeadPrefix;
        int result = Order.compare(head(a), head(b));
        return result < 0 || (result == 0 && a < b);  // runs are in arrival order
    }
    UtStatus growArena();
    void releaseArena();
    void sortArena();
    UtStatus spill();
    UtStatus writeOutBlock(U64 offset, U32 count);
    UtStatus reserveMerge(U32 count);
    void releaseMerge();
    UtStatus startMerge(U32 firstRun, U32 count);
    UtStatus fillBlock(Cursor& cursor);
    UtStatus advanceHead();
    void siftDown(U32 index);
    UtStatus mergePass();
    UtStatus mergeGroup(U32 firstRun, U32 count, Run* merged);
    UtStatus releaseRuns(U32 firstRun, U32 count);

    U32 RecordLength;
    UtTmpFile* File;
    KeyOrder Order;
    U32 ArenaLimit;    // records that the budget holds
    U32 BlockRecords;  // records of one merge block
    U32 FanIn;         // runs merged at once

    U8* Arena = nullptr;
    SortEntry* Sorted = nullptr;
    U32 Capacity = 0;
    U32 Filled = 0;
    U32 Position = 0;  // next record of Sorted to deliver

    Run* Runs = nullptr;
    U32 RunCount = 0;
    U32 RunCapacity = 0;
    U8* OutBlock = nullptr;

    Cursor* Cursors = nullptr;
    U32* Heap = nullptr;
    U8* Blocks = nullptr;
    U32 MergeCapacity = 0;
    U32 CursorCount = 0;
    U32 HeapSize = 0;
    bool Merging = false;
    bool HeadDelivered = false;  // the top cursor's head is the current record

    const U8* Current = nullptr;
    U32 RangeBegin = 0;
    U32 RangeEnd = 0;
};

UtSort::Engine::Engine(U32 recordLength, U64 budget, UtTmpFile* file)
    : RecordLength(recordLength), File(file)
{
    ArenaLimit = U32(std::clamp<U64>(budget / (recordLength + sizeof(SortEntry)), 2, MAX_ARENA_RECORDS));
    U64 block = std::max<U64>(1, std::min(MERGE_BLOCK_BYTES, budget / 3) / recordLength);
    U64 blocks = budget / (block * recordLength);
    BlockRecords = U32(block);
    // One block of the budget stays for the output of a merge pass.
    FanIn = U32(std::clamp<U64>(blocks > 1 ? blocks - 1 : 0, 2, MAX_FAN_IN));
}

UtSort::Engine::~Engine()
{
    // The runs' space goes back to a file that may outlive the sort.
    releaseRuns(0, RunCount);
    releaseArena();
    releaseMerge();
    std::free(Runs);
    std::free(OutBlock);
}

UtStatus UtSort::Engine::growArena()
{
    U64 capacity = std::min<U64>(Capacity ? U64(Capacity) * 2 : FIRST_ARENA_RECORDS, ArenaLimit);
    void* arena = resize(Arena, capacity * RecordLength);
    if (!arena)
        return utFail(UTMSG_NO_MEMORY);
    Arena = static_cast<U8*>(arena);
    void* sorted = resize(Sorted, capacity * sizeof(SortEntry));
    if (!sorted)
        return utFail(UTMSG_NO_MEMORY);
    Sorted = static_cast<SortEntry*>(sorted);
    Capacity = U32(capacity);
    return UTSUCCESS;
}

void UtSort::Engine::releaseArena()
{
    std::free(Arena);
    std::free(Sorted);
    Arena = nullptr;
    Sorted = nullptr;
    Capacity = 0;
}

UtStatus UtSort::Engine::reserve(U8** slots, U32* count)
{
    if (Filled == Capacity) {
        UtStatus status = Capacity < ArenaLimit ? growArena() : spill();
        if (status != UTSUCCESS)
            return UTFAILURE;
    }
    *slots = arenaRecord(Filled);
    *count = Capacity - Filled;
    return UTSUCCESS;
}

UtStatus UtSort::Engine::append(const U8* memory, U64 offset, U64 count)
{
    while (count) {
        U8* slots;
        U32 room;
        if (reserve(&slots, &room) != UTSUCCESS)
            return UTFAILURE;
        U32 n = U32(std::min<U64>({room, count, UINT32_MAX / RecordLength}));
        U32 bytes = n * RecordLength;
        if (memory) {
            std::memcpy(slots, memory, bytes);
            memory += bytes;
        } else if (File->tmpRead(offset, slots, bytes) != UTSUCCESS) {
            return UTFAILURE;
        }
        commit(n);
        offset += bytes;
        count -= n;
    }
    return UTSUCCESS;
}

void UtSort::Engine::sortArena()
{
    for (U32 i = 0; i < Filled; i++)
        Sorted[i].Record = arenaRecord(i);
    Order.sort(Sorted, Sorted + Filled);
}

UtStatus UtSort::Engine::writeOutBlock(U64 offset, U32 count)
{
    return File->tmpWrite(offset, OutBlock, count * RecordLength);
}

UtStatus UtSort::Engine::spill()
{
    if (RunCount == RunCapacity) {
        U32 capacity = RunCapacity ? RunCapacity * 2 : 16;
        void* runs = resize(Runs, U64(capacity) * sizeof(Run));
        if (!runs)
            return utFail(UTMSG_NO_MEMORY);
        Runs = static_cast<Run*>(runs);
        RunCapacity = capacity;
    }
    if (!OutBlock && !(OutBlock = static_cast<U8*>(resize(nullptr, U64(BlockRecords) * RecordLength))))
        return utFail(UTMSG_NO_MEMORY);
    U64 offset;
    if (File->tmpFindSpace(U64(Filled) * RecordLength, &offset) != UTSUCCESS)
        return UTFAILURE;
    sortArena();
    for (U32 done = 0; done < Filled;) {
        U32 n = std::min(BlockRecords, Filled - done);
        for (U32 i = 0; i < n; i++)
            std::memcpy(OutBlock + U64(i) * RecordLength, Sorted[done + i].Record, RecordLength);
        if (writeOutBlock(offset + U64(done) * RecordLength, n) != UTSUCCESS)
            return UTFAILURE;
        done += n;
    }
    Runs[RunCount++] = Run{offset, Filled};
    Filled = 0;
    return UTSUCCESS;
}

UtStatus UtSort::Engine::finish()
{
    Position = 0;
    Current = nullptr;
    if (!RunCount) {
        sortArena();
        return UTSUCCESS;
    }
    if (Filled && spill() != UTSUCCESS)
        return UTFAILURE;
    // The merge blocks take the arena's place in the budget.
    releaseArena();
    while (RunCount > FanIn)
        if (mergePass() != UTSUCCESS)
            return UTFAILURE;
    return startMerge(0, RunCount);
}

UtStatus UtSort::Engine::reserveMerge(U32 count)
{
    if (count <= MergeCapacity)
        return UTSUCCESS;
    releaseMerge();
    Cursors = static_cast<Cursor*>(resize(nullptr, U64(count) * sizeof(Cursor)));
    Heap = static_cast<U32*>(resize(nullptr, U64(count) * sizeof(U32)));
    Blocks = static_cast<U8*>(resize(nullptr, U64(count) * BlockRecords * RecordLength));
    if (!Cursors || !Heap || !Blocks) {
        releaseMerge();
        return utFail(UTMSG_NO_MEMORY);
    }
    MergeCapacity = count;
    return UTSUCCESS;
}

void UtSort::Engine::releaseMerge()
{
    std::free(Cursors);
    std::free(Heap);
    std::free(Blocks);
    Cursors = nullptr;
    Heap = nullptr;
    Blocks = nullptr;
    MergeCapacity = 0;
    CursorCount = 0;
    HeapSize = 0;
}

UtStatus UtSort::Engine::fillBlock(Cursor& cursor)
{
    cursor.BlockBase = cursor.Position;
    cursor.BlockFill = std::min<U64>(BlockRecords, cursor.Count - cursor.Position);
    return File->tmpRead(cursor.Offset + cursor.Position * RecordLength, cursor.Block,
                         U32(cursor.BlockFill * RecordLength));
}

UtStatus UtSort::Engine::startMerge(U32 firstRun, U32 count)
{
    if (reserveMerge(count) != UTSUCCESS)
        return UTFAILURE;
    CursorCount = count;
    HeapSize = 0;
    for (U32 i = 0; i < count; i++) {
        Cursor& cursor = Cursors[i];
        cursor = Cursor{};
        cursor.Offset = Runs[firstRun + i].Offset;
        cursor.Count = Runs[firstRun + i].Count;
        cursor.Block = Blocks + U64(i) * BlockRecords * RecordLength;
        if (fillBlock(cursor) != UTSUCCESS)
            return UTFAILURE;
        cursor.HeadPrefix = Order.prefix(head(i));
        Heap[HeapSize++] = i;
    }
    for (U32 i = HeapSize / 2; i-- > 0;)
        siftDown(i);
    Merging = true;
    HeadDelivered = false;
    Current = nullptr;
    return UTSUCCESS;
}

void UtSort::Engine::siftDown(U32 index)
{
    U32 item = Heap[index];
    for (;;) {
        U32 child = 2 * index + 1;
        if (child >= HeapSize)
            break;
        if (child + 1 < HeapSize && headBefore(Heap[child + 1], Heap[child]))
            child++;
        if (!headBefore(Heap[child], item))
            break;
        Heap[index] = Heap[child];
        index = child;
    }
    Heap[index] = item;
}

UtStatus UtSort::Engine::advanceHead()
{
    Cursor& cursor = Cursors[Heap[0]];
    cursor.Position++;
    if (cursor.Position == cursor.Count) {
        Heap[0] = Heap[--HeapSize];
    } else {
        if (cursor.Position - cursor.BlockBase == cursor.BlockFill && fillBlock(cursor) != UTSUCCESS)
            return UTFAILURE;
        cursor.HeadPrefix = Order.prefix(head(Heap[0]));
    }
    if (HeapSize)
        siftDown(0);
    return UTSUCCESS;
}

// The delivered record stays where it is until the next call, so that the
// caller may keep looking at it; only then does its cursor move on.
UtStatus UtSort::Engine::next(const U8** record)
{
    if (!Merging) {
        Current = Position < Filled ? Sorted[Position++].Record : nullptr;
    } else {
        if (HeadDelivered && advanceHead() != UTSUCCESS)
            return UTFAILURE;
        Current = HeapSize ? head(Heap[0]) : nullptr;
        HeadDelivered = Current != nullptr;
    }
    *record = Current;
    return UTSUCCESS;
}

UtStatus UtSort::Engine::mergeGroup(U32 firstRun, U32 count, Run* merged)
{
    U64 total = 0;
    for (U32 i = 0; i < count; i++)
        total += Runs[firstRun + i].Count;
    U64 offset;
    if (File->tmpFindSpace(total * RecordLength, &offset) != UTSUCCESS ||
        startMerge(firstRun, count) != UTSUCCESS)
        return UTFAILURE;
    U64 written = 0;
    U32 held = 0;
    for (;;) {
        const U8* record;
        if (next(&record) != UTSUCCESS)
            return UTFAILURE;
        if (record)
            std::memcpy(OutBlock + U64(held++) * RecordLength, record, RecordLength);
        if (held && (held == BlockRecords || !record)) {
            if (writeOutBlock(offset + written * RecordLength, held) != UTSUCCESS)
                return UTFAILURE;
            written += held;
            held = 0;
        }
        if (!record)
            break;
    }
    Merging = false;
    *merged = Run{offset, total};
    return releaseRuns(firstRun, count);
}

UtStatus UtSort::Engine::mergePass()
{
    U32 produced = 0;
    for (U32 first = 0; first < RunCount; first += FanIn) {
        U32 count = std::min(FanIn, RunCount - first);
        Run merged = Runs[first];
        if (count > 1 && mergeGroup(first, count, &merged) != UTSUCCESS)
            return UTFAILURE;
        Runs[produced++] = merged;  // produced <= first: the group has been read
    }
    RunCount = produced;
    return UTSUCCESS;
}

UtStatus UtSort::Engine::releaseRuns(U32 firstRun, U32 count)
{
    for (U32 i = 0; i < count; i++)
        if (File->tmpFreeSpace(Runs[firstRun + i].Offset, Runs[firstRun + i].Count * RecordLength) !=
            UTSUCCESS)
            return UTFAILURE;
    return UTSUCCESS;
}

UtStatus UtSort::Engine::reset()
{
    UtStatus status = releaseRuns(0, RunCount);
    RunCount = 0;
    Filled = 0;
    Position = 0;
    Current = nullptr;
    Merging = false;
    HeadDelivered = false;
    releaseMerge();
    return status;
}

void UtSort::Engine::markRangeStart()
{
    if (!Merging) {
        RangeBegin = Position - 1;
        return;
    }
    for (U32 i = 0; i < CursorCount; i++)
        Cursors[i].RangeBegin = Cursors[i].Position;
}

U64 UtSort::Engine::markRangeEnd()
{
    if (!Merging) {
        RangeEnd = Current ? Position - 1 : Filled;
        return RangeEnd - RangeBegin;
    }
    U64 size = 0;
    for (U32 i = 0; i < CursorCount; i++) {
        Cursors[i].RangeEnd = Cursors[i].Position;
        size += Cursors[i].RangeEnd - Cursors[i].RangeBegin;
    }
    return size;
}

void UtSort::Engine::resortRangeInMemory(const KeyOrder& order)
{
    order.sort(Sorted + RangeBegin, Sorted + RangeEnd);
    Position = RangeBegin;
    Current = nullptr;
}

// Each run holds its part of the range as one stretch, since the range is a
// stretch of the merged order. The stretch ends inside the run's block (at its
// head); a stretch that began there too is copied from memory, which spares a
// small group a read per run.
UtStatus UtSort::Engine::copyRangeTo(Engine* target)
{
    for (U32 i = 0; i < CursorCount; i++) {
        const Cursor& cursor = Cursors[i];
        if (cursor.RangeEnd == cursor.RangeBegin)
            continue;
        const U8* memory = nullptr;
        if (cursor.RangeBegin >= cursor.BlockBase)
            memory = cursor.Block + (cursor.RangeBegin - cursor.BlockBase) * RecordLength;
        if (target->append(memory, cursor.Offset + cursor.RangeBegin * RecordLength,
                           cursor.RangeEnd - cursor.RangeBegin) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

UtSort::UtSort(U32 recordLength) : RecordLength(recordLength)
{
    // The spill file belongs to this sort alone.
    SpillFile.disableLocks();
}

UtSort::~UtSort()
{
    delete Main;
    delete Range;
    std::free(Previous);
}

UtStatus UtSort::fail()
{
    State = SORT_FAILED;
    return UTFAILURE;
}

UtStatus UtSort::refuse(const char* what)
{
    return utFail(UTMSG_SORT_STATE, State == SORT_FAILED ? "the sort has failed" : what);
}

UtStatus UtSort::setRecordLength(U32 recordLength)
{
    if (State != SORT_INPUT || Main)
        return refuse("record length set after the first record");
    if (!recordLength || recordLength > UT_SORT_MAX_RECORD_LENGTH)
        return utFail(UTMSG_SORT_RECORD, "outside 1 to 65535 bytes");
    RecordLength = recordLength;
    return UTSUCCESS;
}

UtStatus UtSort::setMemoryBudget(U64 bytes)
{
    if (State != SORT_INPUT || Main)
        return refuse("memory budget set after the first record");
    MemoryBudget = bytes;
    return UTSUCCESS;
}

UtStatus UtSort::setSpillFile(UtTmpFile* file)
{
    if (State != SORT_INPUT || Main)
        return refuse("spill file set after the first record");
    Spill = file ? file : &SpillFile;
    return UTSUCCESS;
}

UtStatus UtSort::checkKeys(U16 first, U16 count) const
{
    for (U16 i = first; i < first + count; i++) {
        const Key& key = Keys[i];
        if (key.Offset > RecordLength || key.Length > RecordLength - key.Offset)
            return utFail(UTMSG_SORT_KEY, "key beyond the end of the record");
        if (key.Kind == UTSORT_KEY_USER && !UserCompare)
            return utFail(UTMSG_SORT_KEY, "user key without a compare function");
    }
    return UTSUCCESS;
}

UtStatus UtSort::addKey(U16 kind, U32 offset, U32 length)
{
    if (State == SORT_FAILED)
        return refuse("");
    if (NumKeys == UT_SORT_MAX_KEYS)
        return utFail(UTMSG_SORT_KEY, "too many keys");
    if (kind != UTSORT_KEY_BYTES && kind != UTSORT_KEY_USER)
        return utFail(UTMSG_SORT_KEY, "unknown key kind");
    Keys[NumKeys] = Key{kind, offset, length};
    // Before the first record the record length and the function may still come.
    if (Main && checkKeys(NumKeys, 1) != UTSUCCESS)
        return UTFAILURE;
    NumKeys++;
    return UTSUCCESS;
}

UtStatus UtSort::deleteKey()
{
    if (State == SORT_FAILED)
        return refuse("");
    if (!NumKeys)
        return utFail(UTMSG_SORT_KEY, "no key to delete");
    NumKeys--;
    return UTSUCCESS;
}

UtStatus UtSort::userCompareKey(UtSortCompare userCompare, void* context)
{
    if (!userCompare)
        return utFail(UTMSG_SORT_KEY, "no compare function");
    UserCompare = userCompare;
    UserContext = context;
    return UTSUCCESS;
}

// Runs are sorted while records still arrive, so the keys of the first record
// decide the order of the whole sort.
UtStatus UtSort::startInput()
{
    if (!RecordLength || RecordLength > UT_SORT_MAX_RECORD_LENGTH)
        return utFail(UTMSG_SORT_RECORD, "outside 1 to 65535 bytes");
    if (checkKeys(0, NumKeys) != UTSUCCESS)
        return UTFAILURE;
    // After a failure here the record length may still change: the copy of
    // the record before is sized anew on every start.
    std::free(Previous);
    if (!(Previous = static_cast<U8*>(std::malloc(RecordLength))) ||
        !(Main = new Engine(RecordLength, MemoryBudget, Spill)))
        return utFail(UTMSG_NO_MEMORY);
    std::copy(Keys, Keys + NumKeys, SortKeys);
    Main->setOrder(KeyOrder(SortKeys, NumKeys, UserCompare, UserContext));
    return UTSUCCESS;
}

UtStatus UtSort::nextSlot(U8** record)
{
    *record = nullptr;
    if (State != SORT_INPUT)
        return refuse("record added after the output began");
    if (!Main && startInput() != UTSUCCESS)
        return UTFAILURE;
    U32 room;
    if (Main->reserve(record, &room) != UTSUCCESS)
        return fail();
    Main->commit(1);
    return UTSUCCESS;
}

UtStatus UtSort::endInput()
{
    if (Main && Main->finish() != UTSUCCESS)
        return fail();
    State = SORT_OUTPUT;
    return UTSUCCESS;
}

UtStatus UtSort::startOutput()
{
    if (State == SORT_INPUT)
        return endInput();
    return State == SORT_OUTPUT ? UTSUCCESS : refuse("");
}

UtStatus UtSort::deliver(const U8** record)
{
    const U8* next = nullptr;
    UtStatus status = UTSUCCESS;
    if (!Main) {
        // nothing was added
    } else if (Replaying && RangeLeft) {
        RangeLeft--;
        status = (Main->isMerging() ? Range : Main)->next(&next);
    } else if (Replaying) {
        // The record after the range comes once more. In memory it simply
        // follows the range; a merge still holds it as its current record.
        Replaying = false;
        AfterRange = true;
        if (Main->isMerging())
            next = Main->current();
        else
            status = Main->next(&next);
    } else {
        AfterRange = false;
        status = Main->next(&next);
    }
    if (status != UTSUCCESS)
        return fail();
    Current = next;
    *record = next;
    return UTSUCCESS;
}

UtStatus UtSort::getSorted(const U8** record)
{
    *record = nullptr;
    if (startOutput() != UTSUCCESS)
        return UTFAILURE;
    return deliver(record);
}

UtStatus UtSort::getSortedWithCompare(const U8** record, U16* diffIndex)
{
    *record = nullptr;
    *diffIndex = 0;
    if (startOutput() != UTSUCCESS)
        return UTFAILURE;
    // Delivering may overwrite the record before, so it is kept aside first.
    const U8* before = Current;
    if (before)
        std::memcpy(Previous, before, RecordLength);
    if (deliver(record) != UTSUCCESS)
        return UTFAILURE;
    if (*record && before)
        *diffIndex = KeyOrder(Keys, NumKeys, UserCompare, UserContext).firstDifference(Previous, *record);
    return UTSUCCESS;
}

UtStatus UtSort::startResortRange()
{
    if (State != SORT_OUTPUT || !Current)
        return refuse("range started without a current record");
    if (Replaying)
        return refuse("range started inside a re-sorted range");
    Main->markRangeStart();
    RangeMark = RANGE_OPEN;
    return UTSUCCESS;
}

UtStatus UtSort::endResortRange()
{
    if (State != SORT_OUTPUT || RangeMark != RANGE_OPEN)
        return refuse("range ended without a start");
    RangeSize = Main->markRangeEnd();
    RangeMark = RANGE_CLOSED;
    AfterRange = true;
    return UTSUCCESS;
}

UtStatus UtSort::resortRange(U16 firstKey, U16 numKeys)
{
    if (State != SORT_OUTPUT || RangeMark != RANGE_CLOSED || !AfterRange)
        return refuse("range re-sorted away from its end");
    if (numKeys > NumKeys || firstKey > NumKeys - numKeys)
        return utFail(UTMSG_SORT_KEY, "re-sort beyond the last key");
    if (checkKeys(firstKey, numKeys) != UTSUCCESS)
        return UTFAILURE;
    std::copy(Keys + firstKey, Keys + firstKey + numKeys, RangeKeys);
    KeyOrder order(RangeKeys, numKeys, UserCompare, UserContext);
    if (!Main->isMerging()) {
        Main->resortRangeInMemory(order);
    } else {
        if (!Range && !(Range = new Engine(RecordLength, MemoryBudget, Spill)))
            return utFail(UTMSG_NO_MEMORY);
        Range->setOrder(order);
        if (Range->reset() != UTSUCCESS || Main->copyRangeTo(Range) != UTSUCCESS ||
            Range->finish() != UTSUCCESS)
            return fail();
    }
    Replaying = true;
    AfterRange = false;
    RangeLeft = RangeSize;
    Current = nullptr;
    return UTSUCCESS;
}

UtStatus UtSort::getFirstRecordInRange(const U8** record)
{
    *record = nullptr;
    if (State != SORT_OUTPUT || !Replaying || RangeLeft != RangeSize)
        return refuse("first record of a range asked for away from its start");
    return deliver(record);
}
