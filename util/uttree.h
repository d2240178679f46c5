// UtTree: an ordered map of fixed-length keys to fixed-length data, and
// UtTreeIterator, a walk over it in key order.
//
// The tree is balanced (AVL): every operation takes O(log n) steps, and the
// only allocation is the one node that add makes for its entry. Keys are
// ordered by the compare function given at construction, or byte by byte when
// it is null. With duplicates allowed, entries of equal keys stay in the order
// in which they were added; every operation that finds an entry by its key
// takes the first of them.
//
// An alternate compare function may be set for finding entries by a key of
// another form (a leading part of the key, for instance). It must agree with
// the tree's order: walking the entries in order, it reports the sought key
// as greater, then equal, then less, never going back. Entries are always
// placed by the tree's own compare function.
//
// Iterators stay valid whatever happens to the tree: when the entry an
// iterator stands on is deleted (through the iterator or otherwise) or its
// key changes, the iterator's next step delivers the entry that followed it.
// Emptying or destroying the tree ends every walk over it.
//
// Every operation of the tree and of its iterators runs inside the tree's
// own critical section, so threads may share a tree; disableLocks() turns
// that off for applications that use no threads. A walk that must see a
// consistent tree across several steps still needs the caller's own lock.
#pragma once

#include "utcriticalsection.h"
#include "utobject.h"

// Negative, zero or positive as key a orders before, with or after key b.
// a is the key being sought or placed, b a key stored in the tree.
using UtTreeCompare = int (*)(void* context, const void* a, const void* b);

class UtTreeIterator;

class UtTree : public UtObject {
public:
    UtTree(U32 keyLength, U32 dataLength, bool duplicatesOk, UtTreeCompare compareKeys = nullptr,
           void* context = nullptr);
    ~UtTree() override;

    U32 getCount() const;
    bool isDuplicatesOk() const { return DuplicatesOk; }

    // Fails with "duplicate key" when the key is present and duplicates are
    // not allowed.
    UtStatus add(const void* key, const void* data);
    bool doesExist(const void* key) const;
    // Copies the data of the key's first entry into data; false when absent.
    bool getData(const void* key, void* data) const;

    // The following fail with "key not found" when no entry has the key.
    UtStatus changeData(const void* key, const void* data);
    // Moves the key's first entry, with its data, to newKey, after the
    // entries already there; fails with "duplicate key" when newKey is taken
    // and duplicates are not allowed.
    UtStatus changeKey(const void* oldKey, const void* newKey);
    UtStatus deleteKey(const void* key);
    // Deletes the first entry that has both the key and these data bytes.
    UtStatus deleteKeyAndData(const void* key, const void* data);
    // Overwrites the data of the entry that iterator last delivered.
    UtStatus changeCurrentData(const UtTreeIterator& iterator, const void* data);

    void reset();  // deletes every entry
    void disableLocks() { Lock.disable(); }

    // Compare function for finding entries by key from now on; a null
    // compare goes back to the tree's own.
    void setAlternateCompareFunction(UtTreeCompare compareKeys, void* context);

private:
    friend class UtTreeIterator;

    struct Node {
        Node* Left;
        Node* Right;
        Node* Parent;
        S32 Height;
        // The key's bytes follow the node, then the data's.
    };

    static U8* keyOf(Node* node) { return reinterpret_cast<U8*>(node + 1); }
    U8* dataOf(Node* node) const { return keyOf(node) + KeyLength; }
    static Node* firstBelow(Node* node);
    static Node* successor(Node* node);
    Node* first() const { return Root ? firstBelow(Root) : nullptr; }

    int compareToPlace(const void* key, Node* node) const;
    int compareToFind(const void* key, Node* node) const;
    Node* findFirstNotBelow(const void* key) const;
    Node* find(const void* key) const;
    bool isKeyTakenByOther(const void* key, Node* node) const;

    static S32 heightOf(const Node* node);
    static void updateHeight(Node* node);
    void link(Node* node);
    void unlink(Node* node);
    void replaceChild(Node* parent, Node* oldChild, Node* newChild);
    Node* rotateLeft(Node* node);
    Node* rotateRight(Node* node);
    void rebalanceUpFrom(Node* node);
    void deleteNode(Node* node);
    void freeAll(Node* node);

    void attach(UtTreeIterator* iterator);
    void detach(UtTreeIterator* iterator);

    U32 KeyLength;
    U32 DataLength;
    UtTreeCompare Compare;
    void* Context;
    UtTreeCompare AlternateCompare;
    void* AlternateContext;
    Node* Root;
    U32 Count;
    bool DuplicatesOk;
    UtTreeIterator* Iterators;  // every iterator walking this tree
    mutable UtCriticalSection Lock;
};

class UtTreeIterator : public UtObject {
public:
    UtTreeIterator() = default;
    ~UtTreeIterator() override;

    // Starts a walk over tree, from its first entry or, given startKey, from
    // the first entry whose key is not below startKey. getFirst delivers that
    // entry (again, when called later), getNext the one after the entry last
    // delivered; right after initialize, getNext is getFirst. Both copy the
    // entry's key and data into key and data (either may be null) and return
    // false at the end of the walk.
    void initialize(UtTree* tree, const void* startKey = nullptr);
    bool getFirst(void* key, void* data);
    bool getNext(void* key, void* data);

    // Deletes the entry last delivered; the next getNext delivers the entry
    // after it.
    UtStatus deleteCurrent();

private:
    friend class UtTree;

    bool deliver(UtTree::Node* node, void* key, void* data);
    void forget(UtTree::Node* node, UtTree::Node* following);
    void leaveTree();

    UtTree* Tree = nullptr;
    UtTree::Node* Start = nullptr;    // where getFirst starts
    UtTree::Node* Current = nullptr;  // entry last delivered
    UtTree::Node* Pending = nullptr;  // entry getNext delivers when there is no Current
    UtTreeIterator* PrevInTree = nullptr;
    UtTreeIterator* NextInTree = nullptr;
};
