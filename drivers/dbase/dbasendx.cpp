#include "dbasendx.h"

#include "basediag.h"
#include "dbasefileformat.h"
#include "dbasemsg.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

// Layout. Header (block 0): root node, node count (the next free block),
// 4 reserved bytes, key length, keys per node, key type (0 character,
// 1 numeric), entry length, 3 reserved bytes, unique flag, key expression.
// A node: its entry count (the low 16 bits are the count; writers leave the
// high ones 0), then its entries: child node, record number, key. A leaf's
// children are 0. A branch of n keys holds n + 1 children: entry i's key is
// the highest key under child i, and entry n carries only a child.
//
// The order kept between a branch's children: every key under child i is
// not after entry i's key, which is not after any key under child i + 1.
// This file keeps each entry's key the exact highest key of its child, as
// other readers expect, but it reads files whose keys are merely bounds.

namespace {

constexpr U32 NDX_MAX_DEPTH = 32;
constexpr U32 NDX_HEADER_FIELDS = 24;
constexpr U32 NDX_EXPRESSION_OFFSET = 24;
constexpr U32 NDX_COUNT_BYTES = 4;
constexpr U32 NDX_ENTRY_KEY = 8;
// Room for a node's entries when it is rebuilt: the block's entries and the
// one being added, however long the entries of a file written elsewhere.
constexpr U32 NDX_SCRATCH = 2 * DBASE_NDX_BLOCK;

U16 entryLengthFor(U16 keyLength) { return U16((keyLength + 3) / 4 * 4 + NDX_ENTRY_KEY); }
// The entries a block holds with the last child pointer of a branch.
U16 entriesFitting(U32 entryLength)
{
    return U16((DBASE_NDX_BLOCK - NDX_COUNT_BYTES - 4) / entryLength);
}

std::string blockText(U32 block) { return "block " + std::to_string(block); }

bool onPath(const std::vector<std::pair<U32, U16>>& path, U32 block)
{
    return std::any_of(path.begin(), path.end(),
                       [block](const std::pair<U32, U16>& step) { return step.first == block; });
}

}  // namespace

DbaseNdxFile::~DbaseNdxFile() { close(); }

UtStatus DbaseNdxFile::create(const char* path, const char* expression, bool numeric,
                              U16 keyLength, bool unique)
{
    if (numeric)
        keyLength = DBASE_NDX_NUMERIC_KEY;
    if (keyLength == 0 || keyLength > DBASE_NDX_MAX_KEY)
        return dbaseFail(DBASEMSG_BAD_INDEX_FILE, path,
                         ("key length " + std::to_string(keyLength)).c_str());
    std::size_t expressionLength = std::strlen(expression);
    if (expressionLength >= DBASE_NDX_BLOCK - NDX_EXPRESSION_OFFSET)
        return dbaseFail(DBASEMSG_BAD_INDEX_FILE, path, "key expression too long");

    U8 image[2 * DBASE_NDX_BLOCK] = {};
    U16 entryLength = entryLengthFor(keyLength);
    dbasePutU32(image, 1);
    dbasePutU32(image + 4, 2);
    dbasePutU16(image + 12, keyLength);
    dbasePutU16(image + 14, entriesFitting(entryLength));
    dbasePutU16(image + 16, numeric ? 1 : 0);
    dbasePutU16(image + 18, entryLength);
    image[23] = unique ? 1 : 0;
    std::memcpy(image + NDX_EXPRESSION_OFFSET, expression, expressionLength);

    BosFile file;
    if (bosFileOpen(path, BOS_OPEN_CREATE, &file) != UTSUCCESS)
        return UTFAILURE;
    UtStatus status = bosFileWrite(file, 0, image, sizeof image);
    if (bosFileClose(file) != UTSUCCESS)
        status = UTFAILURE;
    return status;
}

UtStatus DbaseNdxFile::open(const char* path, bool readOnly, DbaseJournal* journal)
{
    close();
    UtFileAttributes attributes;
    if (bosfattr(path, &attributes) != UTSUCCESS)
        return UTFAILURE;
    readOnly = readOnly || attributes.IsReadOnly;
    BosFile file;
    if (bosFileOpen(path, readOnly ? BOS_OPEN_READ : BOS_OPEN_READWRITE, &file) != UTSUCCESS)
        return UTFAILURE;

    U8 header[DBASE_NDX_BLOCK] = {};
    std::size_t got = 0;
    if (bosFileRead(file, 0, header, sizeof header, &got) != UTSUCCESS) {
        bosFileClose(file);
        return UTFAILURE;
    }
    const char* fault = nullptr;
    U32 root = dbaseGetU32(header);
    U32 nodes = dbaseGetU32(header + 4);
    U16 keyLength = dbaseGetU16(header + 12);
    U16 keysPerNode = dbaseGetU16(header + 14);
    U16 keyType = dbaseGetU16(header + 16);
    U16 entryLength = dbaseGetU16(header + 18);
    if (got < NDX_HEADER_FIELDS)
        fault = "truncated header";
    else if (keyLength == 0 || keyLength > DBASE_NDX_MAX_KEY)
        fault = "key length";
    else if (keyType > 1 || (keyType == 1 && keyLength != DBASE_NDX_NUMERIC_KEY))
        fault = "key type";
    else if (entryLength < keyLength + NDX_ENTRY_KEY || entriesFitting(entryLength) < 2)
        fault = "entry length";
    else if (keysPerNode < 2 || NDX_COUNT_BYTES + U32(keysPerNode) * entryLength > DBASE_NDX_BLOCK)
        fault = "keys per node";
    else if (root == 0 || (U64(root) + 1) * DBASE_NDX_BLOCK > attributes.Size)
        fault = "root node";
    if (fault) {
        bosFileClose(file);
        return dbaseFail(DBASEMSG_BAD_INDEX_FILE, path, fault);
    }

    if (journal && !readOnly && journal->attach(file, path) != UTSUCCESS) {
        bosFileClose(file);
        return UTFAILURE;
    }
    Journal = readOnly ? nullptr : journal;
    Path = path;
    File = file;
    ReadOnly = readOnly;
    const char* text = reinterpret_cast<const char*>(header + NDX_EXPRESSION_OFFSET);
    Expression.assign(text, strnlen(text, got - NDX_EXPRESSION_OFFSET));
    Numeric = keyType == 1;
    Unique = header[23] != 0;
    KeyLength = keyLength;
    KeysPerNode = keysPerNode;
    EntryLength = entryLength;
    Capacity = std::min(keysPerNode, entriesFitting(entryLength));
    RootNode = root;
    NodeCount = nodes;
    FileSize = attributes.Size;
    ChangeCount++;
    return UTSUCCESS;
}

void DbaseNdxFile::close()
{
    if (Journal)
        Journal->detach(File);
    Journal = nullptr;
    if (File != BOS_NO_FILE)
        bosFileClose(File);
    File = BOS_NO_FILE;
    Path.clear();
    Expression.clear();
    ChangeCount++;
}

int DbaseNdxFile::compareKeys(const U8* a, const U8* b) const
{
    if (!Numeric)
        return std::memcmp(a, b, KeyLength);
    double x = dbaseDoubleFromBits(dbaseGetU64(a));
    double y = dbaseDoubleFromBits(dbaseGetU64(b));
    return x < y ? -1 : x > y ? 1 : 0;
}

// --- Nodes --------------------------------------------------------------------

UtStatus DbaseNdxFile::badNode(U32 block) const
{
    return dbaseFail(DBASEMSG_BAD_INDEX_NODE, Path.c_str(), blockText(block).c_str());
}

UtStatus DbaseNdxFile::checkWritable()
{
    if (ReadOnly)
        return dbaseFail(DBASEMSG_READ_ONLY, Path.c_str());
    return UTSUCCESS;
}

// Another process may have changed the index since the last operation: its
// root, node count and size are read again, and walks find their place again
// when they changed. The header's node count may lag behind a file another
// writer extended, so the file's size alone says which nodes exist.
UtStatus DbaseNdxFile::refreshHeader()
{
    U8 header[8];
    std::size_t got = 0;
    U64 size = FileSize;
    if (dbaseReadAt(Journal, File, 0, header, sizeof header, &got) != UTSUCCESS ||
        measureFile() != UTSUCCESS)
        return UTFAILURE;
    U32 root = dbaseGetU32(header);
    U32 nodes = dbaseGetU32(header + 4);
    if (got < sizeof header || !holdsNode(root))
        return dbaseFail(DBASEMSG_BAD_INDEX_FILE, Path.c_str(), "root node");
    if (root != RootNode || nodes != NodeCount || size != FileSize)
        ChangeCount++;
    RootNode = root;
    NodeCount = nodes;
    return UTSUCCESS;
}

UtStatus DbaseNdxFile::measureFile()
{
    return dbaseSizeOf(Journal, File, &FileSize);
}

UtStatus DbaseNdxFile::writeHeaderCounts()
{
    U8 header[8];
    dbasePutU32(header, RootNode);
    dbasePutU32(header + 4, NodeCount);
    return dbaseWriteAt(Journal, File, 0, header, sizeof header);
}

// New nodes go at the file's end whatever the header's node count says: a
// count behind the end would put them over live nodes, one beyond it far
// outside the file.
UtStatus DbaseNdxFile::takeNodeCountFromFile()
{
    if (measureFile() != UTSUCCESS)
        return UTFAILURE;
    const U64 nodes = (FileSize + DBASE_NDX_BLOCK - 1) / DBASE_NDX_BLOCK;
    if (nodes <= RootNode || nodes > 0xFFFFFFFFu)
        return dbaseFail(DBASEMSG_BAD_INDEX_FILE, Path.c_str(), "node count");
    NodeCount = U32(nodes);
    return UTSUCCESS;
}

bool DbaseNdxFile::holdsNode(U32 block) const
{
    return block != 0 && (U64(block) + 1) * DBASE_NDX_BLOCK <= FileSize;
}

namespace {
std::atomic<U64> NodesRead{0};
}  // namespace

// --- The leaves of a walk -----------------------------------------------------------

void DbaseNdxLeafSet::clear() {
    if (++Generation != 0)
        return;
    // After four billion walks the stamps start again from empty.
    std::fill(Stamps.begin(), Stamps.end(), 0U);
    Generation = 1;
}

bool DbaseNdxLeafSet::insert(U32 block, U32 nodes) {
    if (CountGeneration != Generation) {
        Count = 0;
        CountGeneration = Generation;
    }
    // At most half full, so that a probe soon meets an empty slot.
    if (Blocks.size() < 2 * (std::size_t(std::max(nodes, Count + 1)) + 1))
        resize(2 * (std::size_t(std::max(nodes, Count + 1)) + 1));
    const std::size_t mask = Blocks.size() - 1;
    for (std::size_t slot = (block * 2654435761U) & mask;; slot = (slot + 1) & mask) {
        if (Stamps[slot] != Generation) {
            Stamps[slot] = Generation;
            Blocks[slot] = block;
            ++Count;
            return true;
        }
        if (Blocks[slot] == block)
            return false;
    }
}

void DbaseNdxLeafSet::resize(std::size_t slots) {
    std::size_t size = 16;
    while (size < slots)
        size *= 2;
    std::vector<U32> blocks(size);
    std::vector<U32> stamps(size);
    const std::size_t mask = size - 1;
    for (std::size_t old = 0; old < Blocks.size(); ++old) {
        if (Stamps[old] != Generation)
            continue;
        std::size_t slot = (Blocks[old] * 2654435761U) & mask;
        while (stamps[slot] == Generation)
            slot = (slot + 1) & mask;
        stamps[slot] = Generation;
        blocks[slot] = Blocks[old];
    }
    Blocks.swap(blocks);
    Stamps.swap(stamps);
}

U64 DbaseNdxFile::getNodesReadSoFar() { return NodesRead.load(std::memory_order_relaxed); }

UtStatus DbaseNdxFile::readNode(U32 block, Node* node)
{
    NodesRead.fetch_add(1, std::memory_order_relaxed);
    if (!holdsNode(block))
        return badNode(block);
    std::size_t got = 0;
    if (dbaseReadAt(Journal, File, U64(block) * DBASE_NDX_BLOCK, node->Bytes, DBASE_NDX_BLOCK, &got) !=
        UTSUCCESS)
        return UTFAILURE;
    // The file shrank since it was measured.
    if (got < DBASE_NDX_BLOCK)
        return badNode(block);
    node->Block = block;

    U16 count = countOf(node->Bytes);
    bool leaf = isLeaf(node->Bytes);
    U32 used = NDX_COUNT_BYTES + U32(count) * EntryLength + (leaf ? 0 : 4);
    if (count > KeysPerNode || used > DBASE_NDX_BLOCK)
        return badNode(block);
    U16 children = leaf ? count : U16(count + 1);
    for (U16 slot = 0; slot < children; slot++) {
        U32 child = childOf(node->Bytes, slot);
        if (leaf ? child != 0 : (child == block || !holdsNode(child)))
            return badNode(block);
    }
    return UTSUCCESS;
}

UtStatus DbaseNdxFile::readNodeBelow(DbaseNdxWalk* walk, U32 block, Node* node)
{
    if (walk->Path.size() >= NDX_MAX_DEPTH || onPath(walk->Path, block))
        return badNode(block);
    if (readNode(block, node) != UTSUCCESS)
        return UTFAILURE;
    if (!isLeaf(node->Bytes))
        return UTSUCCESS;
    try {
        if (!walk->Walked.insert(block, U32(FileSize / DBASE_NDX_BLOCK)))
            return badNode(block);
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    return UTSUCCESS;
}

UtStatus DbaseNdxFile::writeNode(const Node& node)
{
    if (dbaseWriteAt(Journal, File, U64(node.Block) * DBASE_NDX_BLOCK, node.Bytes, DBASE_NDX_BLOCK) !=
        UTSUCCESS)
        return UTFAILURE;
    FileSize = std::max(FileSize, (U64(node.Block) + 1) * DBASE_NDX_BLOCK);
    return UTSUCCESS;
}

// The format keeps no list of free nodes: a new node goes at the end.
void DbaseNdxFile::allocateNode(Node* node)
{
    node->Block = NodeCount++;
    std::memset(node->Bytes, 0, DBASE_NDX_BLOCK);
}

U16 DbaseNdxFile::countOf(const U8* bytes) const { return dbaseGetU16(bytes); }

// A node with no entries is a leaf unless it carries a child: a branch whose
// keys were all removed still leads to its last child.
bool DbaseNdxFile::isLeaf(const U8* bytes) const { return childOf(bytes, 0) == 0; }

const U8* DbaseNdxFile::entryOf(const U8* bytes, U16 slot) const
{
    return bytes + NDX_COUNT_BYTES + std::size_t(slot) * EntryLength;
}

U32 DbaseNdxFile::childOf(const U8* bytes, U16 slot) const { return dbaseGetU32(entryOf(bytes, slot)); }

// Node images with the slots (entries, and a branch's last child) laid out
// in a buffer larger than a block, so that one more can be put in before a
// split.
void DbaseNdxFile::loadSlots(const Node& node, U8* slots, U16* slotCount) const
{
    U16 count = countOf(node.Bytes);
    *slotCount = isLeaf(node.Bytes) ? count : U16(count + 1);
    std::memset(slots, 0, NDX_SCRATCH);
    std::memcpy(slots, node.Bytes + NDX_COUNT_BYTES,
                std::min<std::size_t>(std::size_t(*slotCount) * EntryLength,
                                      DBASE_NDX_BLOCK - NDX_COUNT_BYTES));
}

// A branch's last slot keeps its child only; the rest of the block is zero.
void DbaseNdxFile::storeSlots(Node* node, const U8* slots, U16 slotCount, bool leaf) const
{
    U16 count = leaf ? slotCount : U16(slotCount - 1);
    std::size_t used = std::size_t(count) * EntryLength + (leaf ? 0 : 4);
    std::memset(node->Bytes, 0, DBASE_NDX_BLOCK);
    dbasePutU32(node->Bytes, count);
    std::memcpy(node->Bytes + NDX_COUNT_BYTES, slots, used);
}

// --- Walks --------------------------------------------------------------------

void DbaseNdxFile::takeEntry(DbaseNdxWalk* walk, const U8* leaf) const
{
    const U8* entry = entryOf(leaf, walk->Path.back().second);
    walk->AtEnd = false;
    walk->Record = dbaseGetU32(entry + 4);
    std::memcpy(walk->Key, entry + NDX_ENTRY_KEY, KeyLength);
}

// From the root down to the leaf where key belongs (the first leaf when key
// is null), then onto the first entry not before it.
UtStatus DbaseNdxFile::descend(DbaseNdxWalk* walk, const U8* key)
{
    walk->Path.clear();
    // Room for the deepest index at once, so that walking allocates nothing.
    walk->Path.reserve(NDX_MAX_DEPTH);
    walk->Walked.clear();
    walk->AtEnd = true;
    Node node;
    U32 block = RootNode;
    for (;;) {
        if (readNodeBelow(walk, block, &node) != UTSUCCESS)
            return UTFAILURE;
        U16 count = countOf(node.Bytes);
        U16 low = 0;
        for (U16 high = count; key && low < high;) {
            U16 middle = U16((low + high) / 2);
            if (compareKeys(entryOf(node.Bytes, middle) + NDX_ENTRY_KEY, key) < 0)
                low = U16(middle + 1);
            else
                high = middle;
        }
        walk->Path.emplace_back(block, low);
        if (isLeaf(node.Bytes))
            break;
        block = childOf(node.Bytes, low);
    }
    return settle(walk, &node);
}

// The walk stands at a position of leaf, possibly past its last entry: it
// moves on to the next entry there is, across leaves (empty ones included).
UtStatus DbaseNdxFile::settle(DbaseNdxWalk* walk, Node* leaf)
{
    for (;;) {
        if (walk->Path.back().second < countOf(leaf->Bytes)) {
            takeEntry(walk, leaf->Bytes);
            std::memcpy(walk->Leaf, leaf->Bytes, DBASE_NDX_BLOCK);
            walk->ChangeCount = ChangeCount;
            return UTSUCCESS;
        }
        walk->Path.pop_back();
        U32 child = 0;
        while (!walk->Path.empty()) {
            auto& [block, slot] = walk->Path.back();
            if (readNode(block, leaf) != UTSUCCESS)
                return UTFAILURE;
            if (slot < countOf(leaf->Bytes)) {
                child = childOf(leaf->Bytes, ++slot);
                break;
            }
            walk->Path.pop_back();
        }
        if (walk->Path.empty()) {
            walk->AtEnd = true;
            walk->ChangeCount = ChangeCount;
            return UTSUCCESS;
        }
        for (;;) {
            if (readNodeBelow(walk, child, leaf) != UTSUCCESS)
                return UTFAILURE;
            walk->Path.emplace_back(child, 0);
            if (isLeaf(leaf->Bytes))
                break;
            child = childOf(leaf->Bytes, 0);
        }
    }
}

// One entry on, from the leaf the walk keeps.
UtStatus DbaseNdxFile::step(DbaseNdxWalk* walk)
{
    Node leaf;
    leaf.Block = walk->Path.back().first;
    std::memcpy(leaf.Bytes, walk->Leaf, DBASE_NDX_BLOCK);
    walk->Path.back().second++;
    return settle(walk, &leaf);
}

// The index changed since the walk was taken: it finds its entry again and
// goes one past it; when the entry is gone, it stands on the entry that now
// follows where it was.
UtStatus DbaseNdxFile::reposition(DbaseNdxWalk* walk)
{
    U8 key[DBASE_NDX_MAX_KEY];
    std::memcpy(key, walk->Key, KeyLength);
    U32 record = walk->Record;
    if (descend(walk, key) != UTSUCCESS)
        return UTFAILURE;
    DbaseNdxWalk following;
    bool haveFollowing = false;
    while (!walk->AtEnd && compareKeys(walk->Key, key) == 0) {
        if (walk->Record == record)
            return step(walk);
        if (!haveFollowing && walk->Record > record) {
            following = *walk;
            haveFollowing = true;
        }
        if (step(walk) != UTSUCCESS)
            return UTFAILURE;
    }
    if (haveFollowing)
        *walk = following;
    return UTSUCCESS;
}

UtStatus DbaseNdxFile::first(DbaseNdxWalk* walk)
{
    if (refreshHeader() != UTSUCCESS)
        return UTFAILURE;
    return descend(walk, nullptr);
}

UtStatus DbaseNdxFile::seek(DbaseNdxWalk* walk, const U8* key)
{
    if (refreshHeader() != UTSUCCESS)
        return UTFAILURE;
    return descend(walk, key);
}

UtStatus DbaseNdxFile::next(DbaseNdxWalk* walk)
{
    if (walk->AtEnd)
        return UTSUCCESS;
    auto& slot = walk->Path.back().second;
    if (walk->ChangeCount == ChangeCount && slot + 1 < countOf(walk->Leaf)) {
        slot++;
        takeEntry(walk, walk->Leaf);
        return UTSUCCESS;
    }
    if (refreshHeader() != UTSUCCESS)
        return UTFAILURE;
    if (walk->ChangeCount != ChangeCount)
        return reposition(walk);
    return step(walk);
}

UtStatus DbaseNdxFile::find(const U8* key, bool* found, U32* recno)
{
    DbaseNdxWalk walk;
    if (seek(&walk, key) != UTSUCCESS)
        return UTFAILURE;
    *found = !walk.AtEnd && compareKeys(walk.Key, key) == 0;
    *recno = *found ? walk.Record : 0;
    return UTSUCCESS;
}

// The walk on the entry (key, recno), searched over the whole run of equal
// keys since files written elsewhere need not keep them in record order.
UtStatus DbaseNdxFile::findEntry(const U8* key, U32 recno, DbaseNdxWalk* walk, bool* found)
{
    *found = false;
    if (descend(walk, key) != UTSUCCESS)
        return UTFAILURE;
    while (!walk->AtEnd && compareKeys(walk->Key, key) == 0) {
        if (walk->Record == recno) {
            *found = true;
            return UTSUCCESS;
        }
        if (step(walk) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

// --- Changes ------------------------------------------------------------------

// The path from block down its first (or last) children to a leaf, standing
// before its first entry (or after its last).
UtStatus DbaseNdxFile::descendToEdge(NodePath* path, U32 block, bool last)
{
    Node node;
    for (;;) {
        if (path->size() >= NDX_MAX_DEPTH || onPath(*path, block))
            return badNode(block);
        if (readNode(block, &node) != UTSUCCESS)
            return UTFAILURE;
        U16 count = countOf(node.Bytes);
        path->emplace_back(block, last ? count : 0);
        if (isLeaf(node.Bytes))
            return UTSUCCESS;
        block = childOf(node.Bytes, last ? count : 0);
    }
}

// Where the entry (key, recno) goes: before the first entry that follows it
// in order. When that entry opens its leaf and the leaf before may hold key
// (key is not after the branch key between the two), the entry goes at the
// end of that leaf instead, so that no branch key has to change.
UtStatus DbaseNdxFile::insertionPath(const U8* key, U32 recno, NodePath* path)
{
    DbaseNdxWalk walk;
    if (descend(&walk, key) != UTSUCCESS)
        return UTFAILURE;
    while (!walk.AtEnd && compareKeys(walk.Key, key) == 0 && walk.Record < recno)
        if (step(&walk) != UTSUCCESS)
            return UTFAILURE;
    path->clear();
    if (walk.AtEnd)
        return descendToEdge(path, RootNode, true);
    *path = walk.Path;
    if (path->back().second > 0)
        return UTSUCCESS;
    for (std::size_t level = path->size() - 1; level-- > 0;) {
        auto& [block, slot] = (*path)[level];
        if (slot == 0)
            continue;
        Node node;
        if (readNode(block, &node) != UTSUCCESS)
            return UTFAILURE;
        if (compareKeys(key, entryOf(node.Bytes, U16(slot - 1)) + NDX_ENTRY_KEY) > 0)
            return UTSUCCESS;
        slot--;
        path->resize(level + 1);
        return descendToEdge(path, childOf(node.Bytes, slot), true);
    }
    return UTSUCCESS;
}

// Puts the entry at the path's leaf position. A full node splits: its lower
// half moves to a new node, the upper half stays in place (so the parent's
// entry for it stays right), and the parent gets an entry for the new node
// before it; a root that splits gets a new root above it.
UtStatus DbaseNdxFile::insertAt(NodePath& path, const U8* key, U32 recno)
{
    U8 entry[NDX_SCRATCH / 2] = {};
    dbasePutU32(entry + 4, recno);
    std::memcpy(entry + NDX_ENTRY_KEY, key, KeyLength);

    U8 slots[NDX_SCRATCH];
    Node node;
    std::size_t level = path.size() - 1;
    if (readNode(path[level].first, &node) != UTSUCCESS)
        return UTFAILURE;
    for (;;) {
        U16 slot = path[level].second;
        bool leaf = isLeaf(node.Bytes);
        U16 slotCount;
        loadSlots(node, slots, &slotCount);
        std::memmove(slots + (slot + 1) * EntryLength, slots + slot * EntryLength,
                     std::size_t(slotCount - slot) * EntryLength);
        std::memcpy(slots + slot * EntryLength, entry, EntryLength);
        slotCount++;
        if ((leaf ? slotCount : slotCount - 1) <= Capacity) {
            storeSlots(&node, slots, slotCount, leaf);
            return writeNode(node);
        }

        // A leaf of n entries keeps n / 2 in the new node; a branch of n
        // keys keeps n / 2 keys and one more child, and that child's key
        // goes up as the new node's highest.
        U16 leftSlots = leaf ? U16(slotCount / 2) : U16((slotCount - 1) / 2 + 1);
        Node left;
        allocateNode(&left);
        storeSlots(&left, slots, leftSlots, leaf);
        storeSlots(&node, slots + leftSlots * EntryLength, U16(slotCount - leftSlots), leaf);
        if (writeNode(left) != UTSUCCESS || writeNode(node) != UTSUCCESS)
            return UTFAILURE;
        std::memset(entry, 0, sizeof entry);
        dbasePutU32(entry, left.Block);
        std::memcpy(entry + NDX_ENTRY_KEY, slots + (leftSlots - 1) * EntryLength + NDX_ENTRY_KEY,
                    KeyLength);

        if (level == 0) {
            Node root;
            allocateNode(&root);
            dbasePutU32(root.Bytes, 1);
            std::memcpy(root.Bytes + NDX_COUNT_BYTES, entry, EntryLength);
            dbasePutU32(root.Bytes + NDX_COUNT_BYTES + EntryLength, node.Block);
            if (writeNode(root) != UTSUCCESS)
                return UTFAILURE;
            RootNode = root.Block;
            return UTSUCCESS;
        }
        level--;
        if (readNode(path[level].first, &node) != UTSUCCESS)
            return UTFAILURE;
    }
}

// Takes the entry at the path's leaf position out. A node left empty is
// dropped from its parent (its block stays unused); a node whose last slot
// went has a new highest key, which the branch entry above it takes.
UtStatus DbaseNdxFile::removeAt(NodePath& path)
{
    U8 slots[NDX_SCRATCH];
    Node node;
    std::size_t level = path.size() - 1;
    for (;;) {
        if (readNode(path[level].first, &node) != UTSUCCESS)
            return UTFAILURE;
        U16 slot = path[level].second;
        bool leaf = isLeaf(node.Bytes);
        U16 slotCount;
        loadSlots(node, slots, &slotCount);
        std::memmove(slots + slot * EntryLength, slots + (slot + 1) * EntryLength,
                     std::size_t(slotCount - slot - 1) * EntryLength);
        slotCount--;
        if (slotCount == 0 && level > 0) {
            level--;
            continue;
        }
        if (slotCount == 0) {
            std::memset(node.Bytes, 0, DBASE_NDX_BLOCK);
            return writeNode(node);
        }
        U8 highest[DBASE_NDX_MAX_KEY];
        bool highestChanged = slot == slotCount;
        std::memcpy(highest, slots + (slotCount - 1) * EntryLength + NDX_ENTRY_KEY, KeyLength);
        storeSlots(&node, slots, slotCount, leaf);
        if (writeNode(node) != UTSUCCESS)
            return UTFAILURE;
        return highestChanged ? updateBranchKey(path, level, highest) : UTSUCCESS;
    }
}

// The node at path[level] has a new highest key: the nearest branch above
// that holds a key for it (the node is not its parent's last child, or its
// parent is not its own parent's last, ...) takes it.
UtStatus DbaseNdxFile::updateBranchKey(const NodePath& path, std::size_t level, const U8* highest)
{
    Node node;
    while (level-- > 0) {
        if (readNode(path[level].first, &node) != UTSUCCESS)
            return UTFAILURE;
        U16 slot = path[level].second;
        if (slot < countOf(node.Bytes)) {
            U8* entry = node.Bytes + NDX_COUNT_BYTES + std::size_t(slot) * EntryLength;
            std::memcpy(entry + NDX_ENTRY_KEY, highest, KeyLength);
            return writeNode(node);
        }
    }
    return UTSUCCESS;
}

// A root branch left with one child gives way to that child.
UtStatus DbaseNdxFile::collapseRoot()
{
    Node node;
    U32 passed[NDX_MAX_DEPTH];
    for (U32 depth = 0; depth < NDX_MAX_DEPTH; depth++) {
        if (std::find(passed, passed + depth, RootNode) != passed + depth)
            return badNode(RootNode);
        passed[depth] = RootNode;
        if (readNode(RootNode, &node) != UTSUCCESS)
            return UTFAILURE;
        if (isLeaf(node.Bytes) || countOf(node.Bytes) > 0)
            return UTSUCCESS;
        RootNode = childOf(node.Bytes, 0);
    }
    return badNode(RootNode);
}

// The header's node count is put right whenever it differs from the file's
// end, so that readers that trust it find every node. The uniqueness check
// reads the header again, so the count is taken from the file after it.
UtStatus DbaseNdxFile::insert(const U8* key, U32 recno)
{
    if (checkWritable() != UTSUCCESS || refreshHeader() != UTSUCCESS)
        return UTFAILURE;
    if (Unique) {
        bool found;
        U32 existing;
        if (find(key, &found, &existing) != UTSUCCESS)
            return UTFAILURE;
        if (found)
            return dbaseFail(DBASEMSG_DUPLICATE_KEY, Path.c_str(), nullptr, BASE_STATE_INTEGRITY);
    }
    U32 headerNodes = NodeCount;
    if (takeNodeCountFromFile() != UTSUCCESS)
        return UTFAILURE;
    NodePath path;
    if (insertionPath(key, recno, &path) != UTSUCCESS)
        return UTFAILURE;
    ChangeCount++;
    U32 root = RootNode;
    if (insertAt(path, key, recno) != UTSUCCESS)
        return UTFAILURE;
    return root == RootNode && headerNodes == NodeCount ? UTSUCCESS : writeHeaderCounts();
}

UtStatus DbaseNdxFile::remove(const U8* key, U32 recno)
{
    if (checkWritable() != UTSUCCESS || refreshHeader() != UTSUCCESS)
        return UTFAILURE;
    DbaseNdxWalk walk;
    bool found;
    if (findEntry(key, recno, &walk, &found) != UTSUCCESS)
        return UTFAILURE;
    if (!found)
        return dbaseFail(DBASEMSG_BAD_INDEX_NODE, Path.c_str(),
                         ("no entry for record " + std::to_string(recno)).c_str());
    ChangeCount++;
    U32 root = RootNode;
    if (removeAt(walk.Path) != UTSUCCESS || collapseRoot() != UTSUCCESS)
        return UTFAILURE;
    return root == RootNode ? UTSUCCESS : writeHeaderCounts();
}

// --- Statistics ---------------------------------------------------------------

UtStatus DbaseNdxFile::countBlocks(U32* blocks)
{
    if (measureFile() != UTSUCCESS)
        return UTFAILURE;
    *blocks = U32(std::min<U64>((FileSize + DBASE_NDX_BLOCK - 1) / DBASE_NDX_BLOCK, 0xFFFFFFFFu));
    return UTSUCCESS;
}

// Equal keys are neighbours in index order, so each key that differs from
// the one before is a new one.
UtStatus DbaseNdxFile::countDistinctKeys(U32* count)
{
    *count = 0;
    DbaseNdxWalk walk;
    U8 previous[DBASE_NDX_MAX_KEY];
    if (first(&walk) != UTSUCCESS)
        return UTFAILURE;
    while (!walk.AtEnd) {
        if (*count == 0 || compareKeys(previous, walk.Key) != 0) {
            ++*count;
            std::memcpy(previous, walk.Key, KeyLength);
        }
        if (next(&walk) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}
