/*
 * Keeps entries in a height-balanced binary tree ordered by key, each entry being one allocation
 * that holds links, key bytes and data bytes. Operations that change the tree enter the Lock
 * section, search from Root, then go through link and unlink, which both finish in
 * rebalanceUpFrom. The tree also lists the iterators attached to it, and unlink tells each of them
 * about a departing entry before any link changes, so none is left pointing at a freed node.
 * Placing an entry uses the tree's own comparison, while finding one may use an alternate.
 */
#include "uttree.h"

#include "uterror.h"
#include "utresourcestring.h"

#include <cstdlib>
#include <cstring>

namespace {

// memcpy with a length of 0 must not see the null pointer a caller may pass
// for data of no bytes.
void copyBytes(void* to, const void* from, U32 length)
{
    if (length)
        std::memcpy(to, from, length);
}

}  // namespace

UtTree::UtTree(U32 keyLength, U32 dataLength, bool duplicatesOk, UtTreeCompare compareKeys,
               void* context)
    : KeyLength(keyLength),
      DataLength(dataLength),
      Compare(compareKeys),
      Context(context),
      AlternateCompare(nullptr),
      AlternateContext(nullptr),
      Root(nullptr),
      Count(0),
      DuplicatesOk(duplicatesOk),
      Iterators(nullptr)
{
}

// leaveTree detaches the iterator at the head of the list, so Iterators moves on with each pass
// and the loop ends. The iterators outlive the tree with a null Tree, which makes their later
// steps return false.
UtTree::~UtTree()
{
    freeAll(Root);
    while (Iterators)
        Iterators->leaveTree();
}

// ---- Order and search ----

int UtTree::compareToPlace(const void* key, Node* node) const
{
    // memcmp compares unsigned bytes from the lowest address up, so integers stored low byte first
    // do not sort by value: 256 is 00 01 and comes before 1, which is 01 00. Such keys need a
    // compare function.
    return Compare ? Compare(Context, key, keyOf(node)) : std::memcmp(key, keyOf(node), KeyLength);
}

int UtTree::compareToFind(const void* key, Node* node) const
{
    if (AlternateCompare)
        return AlternateCompare(AlternateContext, key, keyOf(node));
    return compareToPlace(key, node);
}

// Going left on a match as well as on a smaller key is what yields the first of several equal
// entries. With keys 10, 20, 20, 30, seeking 20 gives the first 20, seeking 25 gives 30, and
// seeking 40 gives null.
UtTree::Node* UtTree::findFirstNotBelow(const void* key) const
{
    Node* found = nullptr;
    for (Node* node = Root; node;) {
        if (compareToFind(key, node) <= 0) {
            found = node;
            node = node->Left;
        } else {
            node = node->Right;
        }
    }
    return found;
}

UtTree::Node* UtTree::find(const void* key) const
{
    Node* node = findFirstNotBelow(key);
    // The search may have stopped at a greater key, so equality has to be tested again.
    return node && compareToFind(key, node) == 0 ? node : nullptr;
}

// Whether adding key would make a duplicate the tree does not allow. Without
// duplicates a key has at most one entry, which a plain search finds.
bool UtTree::isKeyTakenByOther(const void* key, Node* node) const
{
    if (DuplicatesOk)
        return false;
    // Descends with the placing comparison, not the alternate one, because an alternate may call
    // two different full keys equal.
    for (Node* n = Root; n;) {
        int c = compareToPlace(key, n);
        // add passes a null node, so a match always counts as taken. changeKey passes the entry
        // being moved, which may therefore be given a key equal to its own.
        if (c == 0)
            return n != node;
        n = c < 0 ? n->Left : n->Right;
    }
    return false;
}

UtTree::Node* UtTree::firstBelow(Node* node)
{
    while (node->Left)
        node = node->Left;
    return node;
}

// Next entry in key order, or null after the last. Needs no comparison, only intact links.
UtTree::Node* UtTree::successor(Node* node)
{
    if (node->Right)
        return firstBelow(node->Right);
    // Without a right subtree, the next entry is the nearest ancestor that has this node in its
    // left subtree. Climbing past the root means node was the last entry.
    while (node->Parent && node->Parent->Right == node)
        node = node->Parent;
    return node->Parent;
}

// ---- Linking and balancing ----

S32 UtTree::heightOf(const Node* node)
{
    return node ? node->Height : 0;
}

// A missing child counts as 0, so a leaf has height 1. The children's heights must already be
// right.
void UtTree::updateHeight(Node* node)
{
    S32 left = heightOf(node->Left);
    S32 right = heightOf(node->Right);
    node->Height = (left > right ? left : right) + 1;
}

void UtTree::replaceChild(Node* parent, Node* oldChild, Node* newChild)
{
    // No parent means oldChild was the root. Only the downward link is set here; callers set
    // newChild's Parent themselves.
    if (!parent)
        Root = newChild;
    else if (parent->Left == oldChild)
        parent->Left = newChild;
    else
        parent->Right = newChild;
}

// Lifts the right child into node's place and keeps the key order: the chain 1, 2, 3 leaning right
// becomes 2 with children 1 and 3. node must have a right child. Returns the new top of the
// subtree.
UtTree::Node* UtTree::rotateLeft(Node* node)
{
    Node* up = node->Right;
    node->Right = up->Left;
    if (up->Left)
        up->Left->Parent = node;
    up->Parent = node->Parent;
    // Has to come before node's Parent is overwritten below, since it still needs the old parent.
    replaceChild(node->Parent, node, up);
    up->Left = node;
    node->Parent = up;
    // node is now below up, so its height is settled first and up's is computed from it.
    updateHeight(node);
    updateHeight(up);
    return up;
}

UtTree::Node* UtTree::rotateRight(Node* node)
{
    Node* up = node->Left;
    node->Left = up->Right;
    if (up->Right)
        up->Right->Parent = node;
    up->Parent = node->Parent;
    replaceChild(node->Parent, node, up);
    up->Right = node;
    node->Parent = up;
    updateHeight(node);
    updateHeight(up);
    return up;
}

// Restores heights and balance on the path from node to the root.
void UtTree::rebalanceUpFrom(Node* node)
{
    // Goes on to the root without stopping early. A null start, as when the first entry is added
    // or a root with at most one child is removed, does nothing.
    while (node) {
        updateHeight(node);
        S32 balance = heightOf(node->Left) - heightOf(node->Right);
        if (balance > 1) {
            // The inner grandchild is the taller one, so a single rotation would only move the
            // excess to the other side; it is first rotated outward. The test is strict because
            // equal heights, which a deletion can produce, need the single rotation: the double
            // one could leave the lowered child out of balance.
            if (heightOf(node->Left->Left) < heightOf(node->Left->Right))
                rotateLeft(node->Left);
            node = rotateRight(node);
        } else if (balance < -1) {
            if (heightOf(node->Right->Right) < heightOf(node->Right->Left))
                rotateRight(node->Right);
            node = rotateLeft(node);
        }
        // After a rotation node is the new top of the subtree, so the climb continues from its
        // parent and skips nothing.
        node = node->Parent;
    }
}

// Places node by its key, after the entries of an equal key.
void UtTree::link(Node* node)
{
    Node* parent = nullptr;
    // slot is the address of the link to fill, which lets an empty tree and a child position be
    // handled alike.
    Node** slot = &Root;
    while (*slot) {
        parent = *slot;
        // Equal keys go right, which puts the new entry behind those already there.
        slot = compareToPlace(keyOf(node), parent) < 0 ? &parent->Left : &parent->Right;
    }
    // All four fields are set here, as node is either raw memory from add or still carries old
    // links from changeKey.
    node->Left = nullptr;
    node->Right = nullptr;
    node->Parent = parent;
    node->Height = 1;
    *slot = node;
    Count++;
    rebalanceUpFrom(parent);
}

// Takes node out of the tree without freeing it. Nodes are relinked rather
// than their contents swapped, so that iterators keep pointing at the
// entries they point at.
void UtTree::unlink(Node* node)
{
    // Must be found while node's links are intact. It serves both the iterators and, when node has
    // two children, as the replacement.
    Node* following = successor(node);
    for (UtTreeIterator* iterator = Iterators; iterator; iterator = iterator->NextInTree)
        iterator->forget(node, following);

    Node* rebalanceFrom;
    if (!node->Left || !node->Right) {
        // With at most one child, that child, or null, simply moves up into node's place.
        Node* child = node->Left ? node->Left : node->Right;
        if (child)
            child->Parent = node->Parent;
        replaceChild(node->Parent, node, child);
        rebalanceFrom = node->Parent;
    } else {
        // The successor has no left child: it takes node's place.
        Node* heir = following;
        // When the heir is node's own right child it keeps its right subtree, and balance can
        // first be disturbed at the heir itself.
        if (heir->Parent == node) {
            rebalanceFrom = heir;
        } else {
            // Otherwise the heir is the leftmost entry of the right subtree, hence a left child.
            // Its right subtree fills the gap, and rebalancing starts at its old parent, the
            // lowest node whose height may have changed.
            rebalanceFrom = heir->Parent;
            heir->Parent->Left = heir->Right;
            if (heir->Right)
                heir->Right->Parent = heir->Parent;
            heir->Right = node->Right;
            node->Right->Parent = heir;
        }
        heir->Left = node->Left;
        node->Left->Parent = heir;
        heir->Parent = node->Parent;
        replaceChild(node->Parent, node, heir);
        heir->Height = node->Height;
    }
    Count--;
    rebalanceUpFrom(rebalanceFrom);
}

void UtTree::deleteNode(Node* node)
{
    unlink(node);
    std::free(node);
}

void UtTree::freeAll(Node* node)
{
    // Recursion depth is the tree's height, which balancing keeps small.
    if (!node)
        return;
    freeAll(node->Left);
    freeAll(node->Right);
    std::free(node);
}

// ---- Operations ----

U32 UtTree::getCount() const
{
    // Inside the section: changeKey takes its entry out and puts it back.
    UtCriticalSectionGuard guard(&Lock);
    return Count;
}

UtStatus UtTree::add(const void* key, const void* data)
{
    UtCriticalSectionGuard guard(&Lock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    if (isKeyTakenByOther(key, nullptr))
        return utFail(UTMSG_DUPLICATE_KEY);
    // One block holds the node, the key and the data, with no padding between key and data, so the
    // data may be unaligned and is reached by copying bytes.
    Node* node = static_cast<Node*>(std::malloc(sizeof(Node) + KeyLength + DataLength));
    if (!node)
        return utFail(UTMSG_NO_MEMORY, "tree entry");
    copyBytes(keyOf(node), key, KeyLength);
    copyBytes(dataOf(node), data, DataLength);
    link(node);
    return UTSUCCESS;
}

bool UtTree::doesExist(const void* key) const
{
    UtCriticalSectionGuard guard(&Lock);
    if (guard.getStatus() != UTSUCCESS)
        return false;
    return find(key) != nullptr;
}

bool UtTree::getData(const void* key, void* data) const
{
    UtCriticalSectionGuard guard(&Lock);
    if (guard.getStatus() != UTSUCCESS)
        return false;
    Node* node = find(key);
    // A null data makes this a mere test for presence.
    if (node && data)
        copyBytes(data, dataOf(node), DataLength);
    return node != nullptr;
}

UtStatus UtTree::changeData(const void* key, const void* data)
{
    UtCriticalSectionGuard guard(&Lock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    Node* node = find(key);
    if (!node)
        return utFail(UTMSG_KEY_NOT_FOUND);
    copyBytes(dataOf(node), data, DataLength);
    return UTSUCCESS;
}

UtStatus UtTree::changeKey(const void* oldKey, const void* newKey)
{
    UtCriticalSectionGuard guard(&Lock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    Node* node = find(oldKey);
    if (!node)
        return utFail(UTMSG_KEY_NOT_FOUND);
    if (isKeyTakenByOther(newKey, node))
        return utFail(UTMSG_DUPLICATE_KEY);
    // The key may be overwritten only while the entry is out of the tree, or the order would
    // break. All checks come before this point and the node is reused, so nothing can fail
    // halfway. Iterators standing on the entry move on to the one that followed it.
    unlink(node);
    copyBytes(keyOf(node), newKey, KeyLength);
    link(node);
    return UTSUCCESS;
}

UtStatus UtTree::deleteKey(const void* key)
{
    UtCriticalSectionGuard guard(&Lock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    Node* node = find(key);
    if (!node)
        return utFail(UTMSG_KEY_NOT_FOUND);
    deleteNode(node);
    return UTSUCCESS;
}

UtStatus UtTree::deleteKeyAndData(const void* key, const void* data)
{
    UtCriticalSectionGuard guard(&Lock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    // Entries with equal keys are neighbours, so the walk ends at the first different key. The
    // function returns straight after a deletion and never steps on from a freed node.
    for (Node* node = find(key); node && compareToFind(key, node) == 0; node = successor(node)) {
        // With no data bytes, the key's first entry matches and data is not read.
        if (!DataLength || std::memcmp(dataOf(node), data, DataLength) == 0) {
            deleteNode(node);
            return UTSUCCESS;
        }
    }
    return utFail(UTMSG_KEY_NOT_FOUND);
}

UtStatus UtTree::changeCurrentData(const UtTreeIterator& iterator, const void* data)
{
    UtCriticalSectionGuard guard(&Lock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    // Current is null before the first step, after the end of the walk, and once the entry has
    // been deleted or moved to another key.
    if (iterator.Tree != this || !iterator.Current)
        return utFail(UTMSG_NO_CURRENT_ENTRY);
    copyBytes(dataOf(iterator.Current), data, DataLength);
    return UTSUCCESS;
}

void UtTree::reset()
{
    UtCriticalSectionGuard guard(&Lock);
    freeAll(Root);
    Root = nullptr;
    Count = 0;
    // The iterators stay attached but have no position left; entries added later are not seen
    // until initialize is called again.
    for (UtTreeIterator* iterator = Iterators; iterator; iterator = iterator->NextInTree) {
        iterator->Start = nullptr;
        iterator->Current = nullptr;
        iterator->Pending = nullptr;
    }
}

void UtTree::setAlternateCompareFunction(UtTreeCompare compareKeys, void* context)
{
    UtCriticalSectionGuard guard(&Lock);
    AlternateCompare = compareKeys;
    AlternateContext = compareKeys ? context : nullptr;
}

// The list is linked both ways so that detach needs no search. Callers hold the tree's section,
// and the iterator must not be in a list already.
void UtTree::attach(UtTreeIterator* iterator)
{
    iterator->Tree = this;
    iterator->PrevInTree = nullptr;
    iterator->NextInTree = Iterators;
    if (Iterators)
        Iterators->PrevInTree = iterator;
    Iterators = iterator;
}

void UtTree::detach(UtTreeIterator* iterator)
{
    if (iterator->PrevInTree)
        iterator->PrevInTree->NextInTree = iterator->NextInTree;
    else
        Iterators = iterator->NextInTree;
    if (iterator->NextInTree)
        iterator->NextInTree->PrevInTree = iterator->PrevInTree;
    iterator->Tree = nullptr;
    iterator->PrevInTree = nullptr;
    iterator->NextInTree = nullptr;
}

// ---- Iterator ----

UtTreeIterator::~UtTreeIterator()
{
    leaveTree();
}

void UtTreeIterator::leaveTree()
{
    if (Tree) {
        // detach sets Tree to null, so the lock's address is taken first.
        UtCriticalSectionGuard guard(&Tree->Lock);
        Tree->detach(this);
    }
    Start = nullptr;
    Current = nullptr;
    Pending = nullptr;
}

void UtTreeIterator::initialize(UtTree* tree, const void* startKey)
{
    if (tree != Tree)
        leaveTree();
    if (!tree) {
        Start = Current = Pending = nullptr;
        return;
    }
    UtCriticalSectionGuard guard(&tree->Lock);
    // Starting over on the same tree keeps the existing attachment; a second attach would corrupt
    // the list.
    if (tree != Tree)
        tree->attach(this);
    // The search honours an alternate compare function if one is set, so startKey must then have
    // the form that function expects.
    Start = startKey ? tree->findFirstNotBelow(startKey) : tree->first();
    Current = nullptr;
    // With Current null, getNext falls back to Pending, which makes the first step deliver Start.
    Pending = Start;
}

bool UtTreeIterator::deliver(UtTree::Node* node, void* key, void* data)
{
    // The position is recorded even when node is null. At the end both pointers are null, so
    // further getNext calls return false, while getFirst can still begin again at Start.
    Current = node;
    Pending = nullptr;
    if (!node)
        return false;
    if (key)
        copyBytes(key, UtTree::keyOf(node), Tree->KeyLength);
    if (data)
        copyBytes(data, Tree->dataOf(node), Tree->DataLength);
    return true;
}

bool UtTreeIterator::getFirst(void* key, void* data)
{
    if (!Tree)
        return false;
    UtCriticalSectionGuard guard(&Tree->Lock);
    return guard.getStatus() == UTSUCCESS && deliver(Start, key, data);
}

bool UtTreeIterator::getNext(void* key, void* data)
{
    if (!Tree)
        return false;
    UtCriticalSectionGuard guard(&Tree->Lock);
    return guard.getStatus() == UTSUCCESS &&
           deliver(Current ? UtTree::successor(Current) : Pending, key, data);
}

UtStatus UtTreeIterator::deleteCurrent()
{
    if (!Tree)
        return utFail(UTMSG_NO_CURRENT_ENTRY);
    UtCriticalSectionGuard guard(&Tree->Lock);
    if (guard.getStatus() != UTSUCCESS)
        return UTFAILURE;
    // Looked at only inside the section: another thread may have deleted
    // the entry while this one waited.
    if (!Current)
        return utFail(UTMSG_NO_CURRENT_ENTRY);
    // unlink calls forget on this iterator too, which clears Current. A second call without a step
    // in between therefore fails.
    Tree->deleteNode(Current);
    return UTSUCCESS;
}

// node is leaving the tree; following is the entry after it.
void UtTreeIterator::forget(UtTree::Node* node, UtTree::Node* following)
{
    // Start moves along as well, so getFirst after deletion of the first entry delivers the one
    // behind it.
    if (Start == node)
        Start = following;
    if (Pending == node)
        Pending = following;
    // With entries A, B, C and the iterator on B, deleting B leaves Pending at C; deleting C next
    // moves Pending to whatever followed C, or to null.
    if (Current == node) {
        Current = nullptr;
        Pending = following;
    }
}
