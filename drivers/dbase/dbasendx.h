// DbaseNdxFile: one .ndx index file, the dBASE III/IV single-index B-tree:
// a 512-byte header (root node, next free node, key type, key length, keys
// per node, unique flag, key expression) and 512-byte nodes of entries
// (child node, record number, key). Character keys are the table's bytes,
// blank padded to the key length, and compare byte by byte; numeric and
// date keys are 8-byte little-endian doubles (dates as Julian day numbers)
// and compare as numbers.
//
// Guarantees:
// - A header or node that is invalid (a node number past the file, an entry
//   count beyond the node, a cycle) fails with one diagnostic naming the
//   file (DBASEMSG_BAD_INDEX_FILE, DBASEMSG_BAD_INDEX_NODE); nothing is read
//   outside the file. A node is valid wherever it lies wholly inside the
//   file, whatever the header's node count says.
// - A walk delivers no entry twice: in a damaged index it fails at the
//   first node it meets again below itself, or leaf it has walked already.
// - insert and remove keep the tree balanced and ordered; equal keys are
//   kept in ascending record order. The caller holds the table's file lock
//   around every change.
// - A walk survives changes to the index made between its steps (by any
//   cursor of the process): it goes on after the last entry it delivered.
#pragma once

#include "bos.h"
#include "dbasejournal.h"
#include "utdefs.h"

#include <string>
#include <vector>

inline constexpr U16 DBASE_NDX_MAX_KEY = 100;
inline constexpr U16 DBASE_NDX_NUMERIC_KEY = 8;
inline constexpr U32 DBASE_NDX_BLOCK = 512;

class DbaseNdxFile;

// The leaves a walk has stood in since it last went down from the root: a
// hash set of node numbers that empties in constant time, so that walking
// allocates only when the index has grown past what the set was sized for.
class DbaseNdxLeafSet {
public:
    void clear();
    // False when block is in the set already; nodes is the index's node
    // count, which sizes the set.
    bool insert(U32 block, U32 nodes);

private:
    void resize(std::size_t slots);

    std::vector<U32> Blocks;
    std::vector<U32> Stamps;  // a slot holds a block while its stamp is Generation
    U32 Generation = 1;
    U32 Count = 0;
    U32 CountGeneration = 0;
};

// A position in an index: the entry it stands on, and the path to it.
class DbaseNdxWalk {
public:
    bool isAtEnd() const { return AtEnd; }
    U32 getRecord() const { return Record; }
    // The current entry's key (the index's key length).
    const U8* getKey() const { return Key; }

private:
    friend class DbaseNdxFile;
    bool AtEnd = true;
    U32 Record = 0;
    U8 Key[DBASE_NDX_MAX_KEY] = {};
    // The nodes and entry positions from the root down, and the index's
    // change count they were taken at.
    std::vector<std::pair<U32, U16>> Path;
    U64 ChangeCount = 0;
    // The leaf the walk stands in, as read at ChangeCount, so that stepping
    // through a leaf reads it once.
    U8 Leaf[DBASE_NDX_BLOCK] = {};
    // The leaves walked since the walk last went down from the root.
    DbaseNdxLeafSet Walked;
};

class DbaseNdxFile {
public:
    DbaseNdxFile() = default;
    ~DbaseNdxFile();
    DbaseNdxFile(const DbaseNdxFile&) = delete;
    DbaseNdxFile& operator=(const DbaseNdxFile&) = delete;

    // Creates an empty index at path (which must not exist): numeric keys
    // are 8 bytes, character keys keyLength bytes (1 to 100).
    static UtStatus create(const char* path, const char* expression, bool numeric,
                           U16 keyLength, bool unique);

    // A file open for writing reads and writes through journal when one is
    // given, so that a commit's node changes reach the file with its records.
    UtStatus open(const char* path, bool readOnly, DbaseJournal* journal = nullptr);
    void close();
    const char* getPath() const { return Path.c_str(); }
    const char* getExpression() const { return Expression.c_str(); }
    bool isNumeric() const { return Numeric; }
    bool isUnique() const { return Unique; }
    U16 getKeyLength() const { return KeyLength; }

    // The nodes read from every index file of the process, so that tests
    // and benchmarks see how deep a lookup went.
    static U64 getNodesReadSoFar();

    // Negative, 0 or positive as key a orders before, with or after b.
    int compareKeys(const U8* a, const U8* b) const;

    // Positions on the first entry; walk->isAtEnd() when the index is empty.
    UtStatus first(DbaseNdxWalk* walk);
    // Positions on the first entry whose key is not before key.
    UtStatus seek(DbaseNdxWalk* walk, const U8* key);
    // Steps to the next entry in index order.
    UtStatus next(DbaseNdxWalk* walk);

    // Adds the entry (key, recno); a unique index that holds key already
    // fails with DBASEMSG_DUPLICATE_KEY (23000) naming the file.
    UtStatus insert(const U8* key, U32 recno);
    // Removes the entry (key, recno); an entry that is not there fails with
    // DBASEMSG_BAD_INDEX_NODE.
    UtStatus remove(const U8* key, U32 recno);
    // Whether an entry with key exists, and the record of the first one.
    UtStatus find(const U8* key, bool* found, U32* recno);

    // The file's 512-byte blocks, the header's included.
    UtStatus countBlocks(U32* blocks);
    // The distinct keys the index holds, in one walk of its entries.
    UtStatus countDistinctKeys(U32* count);

private:
    struct Node {
        U32 Block = 0;
        U8 Bytes[DBASE_NDX_BLOCK] = {};
    };
    using NodePath = std::vector<std::pair<U32, U16>>;

    UtStatus checkWritable();
    UtStatus badNode(U32 block) const;
    UtStatus refreshHeader();
    // Takes the file's size again (FileSize).
    UtStatus measureFile();
    UtStatus writeHeaderCounts();
    // Takes the node count (where new nodes go) from the file's size.
    UtStatus takeNodeCountFromFile();
    // Whether block is a node lying wholly inside the file.
    bool holdsNode(U32 block) const;
    UtStatus readNode(U32 block, Node* node);
    // Reads the next node of a walk going down: one on the path already, or a
    // leaf the walk has walked, means the index goes round in a circle.
    UtStatus readNodeBelow(DbaseNdxWalk* walk, U32 block, Node* node);
    UtStatus writeNode(const Node& node);
    void allocateNode(Node* node);

    U16 countOf(const U8* bytes) const;
    bool isLeaf(const U8* bytes) const;
    const U8* entryOf(const U8* bytes, U16 slot) const;
    U32 childOf(const U8* bytes, U16 slot) const;
    void loadSlots(const Node& node, U8* slots, U16* slotCount) const;
    void storeSlots(Node* node, const U8* slots, U16 slotCount, bool leaf) const;

    void takeEntry(DbaseNdxWalk* walk, const U8* leaf) const;
    UtStatus descend(DbaseNdxWalk* walk, const U8* key);
    UtStatus settle(DbaseNdxWalk* walk, Node* leaf);
    UtStatus step(DbaseNdxWalk* walk);
    UtStatus reposition(DbaseNdxWalk* walk);
    UtStatus findEntry(const U8* key, U32 recno, DbaseNdxWalk* walk, bool* found);

    UtStatus descendToEdge(NodePath* path, U32 block, bool last);
    UtStatus insertionPath(const U8* key, U32 recno, NodePath* path);
    UtStatus insertAt(NodePath& path, const U8* key, U32 recno);
    UtStatus removeAt(NodePath& path);
    UtStatus updateBranchKey(const NodePath& path, std::size_t level, const U8* highest);
    UtStatus collapseRoot();

    std::string Path;
    BosFile File = BOS_NO_FILE;
    bool ReadOnly = false;
    DbaseJournal* Journal = nullptr;
    std::string Expression;
    bool Numeric = false;
    bool Unique = false;
    U16 KeyLength = 0;
    U16 KeysPerNode = 0;
    U16 EntryLength = 0;
    // The entries a node takes when this file writes it: the header's keys
    // per node, no more than the block holds with a branch's last child.
    U16 Capacity = 0;
    U32 RootNode = 0;
    // The header's node count, and while an insert runs the block where the
    // next new node goes (the file's end).
    U32 NodeCount = 0;
    // The file's size as last measured, kept up by this file's own writes:
    // the nodes below FileSize / 512 are the ones that exist.
    U64 FileSize = 0;
    // Raised by every change, so that walks know to find their place again.
    U64 ChangeCount = 0;
};
