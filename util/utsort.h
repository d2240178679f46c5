// UtSort: external sort of fixed-length records.
//
// The caller fills the records that nextSlot() hands out; the first getSorted()
// ends the input and the records come back in key order, equal records in the
// order in which they were added. Records are kept in memory up to the memory
// budget (UT_SORT_MEMORY_BUDGET unless setMemoryBudget says otherwise); beyond
// it, sorted runs go to a private temporary file and are merged through a heap,
// in several passes when there are more runs than the budget can read at once.
// There is no allocation per record.
//
// Keys are compared in the order in which they were added; the first that
// differs decides. A UTSORT_KEY_BYTES key compares its bytes as unsigned bytes;
// a UTSORT_KEY_USER key goes to the function installed by userCompareKey, which
// receives the context and a pointer to the key's first byte in each record.
// The keys and the function in force at the first record give the order of
// the sort. Keys deleted and added later change only the difference index of
// getSortedWithCompare and the order of resortRange.
//
// Re-sorting a range (a group of records delivered in a row):
//   startResortRange()   the range begins with the record just delivered;
//   ... getSorted ...    until the record after the range has been delivered
//                        (or the end has been reported);
//   endResortRange()     the range ends before that record;
//   resortRange(k, n)    sorts the range on keys k .. k+n-1;
//   getFirstRecordInRange, then getSorted: the range in its new order, then
//                        the record after the range again, then the rest.
// resortRange may be repeated once the range and the record after it have been
// delivered again; a new range starts outside a re-sorted one.
//
// Memory: the input keeps at most the budget in records and their sort
// entries (16 bytes each), plus one write block once it spills. Merging uses
// about the budget for its read blocks; re-sorting a range of an external sort
// takes up to the budget besides, so the peak is about twice the budget.
//
// Every failure is a status with one diagnostic. A call out of order or with
// bad arguments is refused and changes nothing; after a failure of memory or
// of the file the sort refuses everything but destruction. Record pointers
// handed out stay valid until the next call that delivers a record.
#pragma once

#include "utobject.h"
#include "uttmpfile.h"

enum UtSortKeyKind : U16 {
    UTSORT_KEY_BYTES = 0,
    UTSORT_KEY_USER = 4,
};

using UtSortCompare = short (*)(void* context, const void* a, const void* b);

inline constexpr U64 UT_SORT_MEMORY_BUDGET = U64(16) << 20;
inline constexpr U32 UT_SORT_MAX_RECORD_LENGTH = 65535;
inline constexpr U16 UT_SORT_MAX_KEYS = 32;

class UtSort : public UtObject {
public:
    // A record length of 0 must be set with setRecordLength before the first record.
    explicit UtSort(U32 recordLength);
    ~UtSort() override;

    // All three only before the first record.
    UtStatus setRecordLength(U32 recordLength);
    UtStatus setMemoryBudget(U64 bytes);
    // Runs that leave memory go into file (shared with others, through its
    // space management) instead of the sort's own file; their space is
    // given back as they are merged and when the sort is destroyed.
    UtStatus setSpillFile(UtTmpFile* file);

    UtStatus addKey(U16 kind, U32 offset, U32 length);
    UtStatus deleteKey();  // the last key added
    // The function for UTSORT_KEY_USER keys; it may not be null.
    UtStatus userCompareKey(UtSortCompare userCompare, void* context);
    U16 getNumKeys() const { return NumKeys; }
    U32 getRecordLength() const { return RecordLength; }

    // A buffer of getRecordLength() bytes for the next record.
    UtStatus nextSlot(U8** record);

    // The next record in order; null at the end.
    UtStatus getSorted(const U8** record);
    // Also the index of the first key in which the record differs from the one
    // delivered before it: getNumKeys() when it differs in none, 0 for the first.
    UtStatus getSortedWithCompare(const U8** record, U16* diffIndex);

    UtStatus startResortRange();
    UtStatus endResortRange();
    UtStatus resortRange(U16 firstKey, U16 numKeys);
    UtStatus getFirstRecordInRange(const U8** record);

private:
    class Engine;
    class KeyOrder;
    struct Key {
        U16 Kind;
        U32 Offset;
        U32 Length;
    };
    enum Phase : U8 { SORT_INPUT, SORT_OUTPUT, SORT_FAILED };
    enum RangeState : U8 { RANGE_NONE, RANGE_OPEN, RANGE_CLOSED };

    UtStatus checkKeys(U16 first, U16 count) const;
    UtStatus startInput();
    UtStatus endInput();
    UtStatus startOutput();
    UtStatus deliver(const U8** record);
    UtStatus fail();
    UtStatus refuse(const char* what);

    U32 RecordLength;
    U64 MemoryBudget = UT_SORT_MEMORY_BUDGET;
    Key Keys[UT_SORT_MAX_KEYS];
    U16 NumKeys = 0;
    Key SortKeys[UT_SORT_MAX_KEYS];   // the keys at the first record
    Key RangeKeys[UT_SORT_MAX_KEYS];  // the keys of the last re-sort
    UtSortCompare UserCompare = nullptr;
    void* UserContext = nullptr;
    UtTmpFile SpillFile{0};
    UtTmpFile* Spill = &SpillFile;
    Engine* Main = nullptr;
    Engine* Range = nullptr;  // re-sorts ranges of an external sort
    U8* Previous = nullptr;   // copy of the record before the current one
    const U8* Current = nullptr;
    Phase State = SORT_INPUT;
    RangeState RangeMark = RANGE_NONE;
    bool Replaying = false;   // delivering a re-sorted range and the record after it
    bool AfterRange = false;  // standing on the record after the range
    U64 RangeSize = 0;
    U64 RangeLeft = 0;
};
