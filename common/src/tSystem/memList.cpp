/*
 * Implements a doubly linked list whose links live inside the nodes, and a fixed pool of items
 * built on two such lists. The list allocates nothing and does not own its nodes. The pool takes
 * one block from an arena, threads its items onto a free list and moves them to a used list and
 * back. Nothing here checks that a node belongs to the list it is used with, so callers must keep
 * that straight.
 */
#include "tSystem/memList.h"

#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysStatus.h"

// ---- memList ------------------------------------------------------------------------

int memList::init(bool) {
    head = tail = nullptr;
    count = 0;
    ascending = 1;
    return 1;
}

int memList::insertFront(memNode* node) {
    node->prev = nullptr;
    node->next = head;
    if (head) head->prev = node;
    else tail = node;
    head = node;
    count++;
    return 1;
}

int memList::insertEnd(memNode* node) {
    node->next = nullptr;
    node->prev = tail;
    if (tail) tail->next = node;
    else head = node;
    tail = node;
    count++;
    return 1;
}

int memList::insertAfter(memNode* node, memNode* after) {
    node->prev = after;
    node->next = after->next;
    if (after->next) after->next->prev = node;
    else tail = node;
    after->next = node;
    count++;
    return 1;
}

int memList::insertBefore(memNode* node, memNode* before) {
    node->next = before;
    node->prev = before->prev;
    if (before->prev) before->prev->next = node;
    else head = node;
    before->prev = node;
    count++;
    return 1;
}

// Keeps the list sorted by priority, provided all its nodes were inserted this way.
int memList::insertPriority(memNode* node) {
    if (count == 0) {
        node->prev = node->next = nullptr;
        head = tail = node;
        count = 1;
        return 1;
    }
    for (memNode* n = head; n; n = n->next) {
        // Equality counts as before, so a new node goes ahead of its equals: adding another 2 to
        // 1, 2, 3 puts it in front of the old 2.
        const bool before = ascending ? node->priority <= n->priority : n->priority <= node->priority;
        if (before) return insertBefore(node, n);
    }
    return insertEnd(node);
}

// The node must be on this list. One with null links that is not on it would be taken for the sole
// element, and head and tail would both become null.
int memList::remove(memNode* node) {
    if (node->prev) node->prev->next = node->next;
    else head = node->next;
    if (node->next) node->next->prev = node->prev;
    else tail = node->prev;
    node->prev = node->next = nullptr;
    if (count > 0) count--;
    return 1;
}

memNode* memList::removeHead() {
    memNode* n = head;
    if (!n) return nullptr;
    remove(n);
    return n;
}

int memList::find(memNode* node) const {
    for (memNode* n = head; n; n = n->next)
        if (n == node) return 1;
    return 0;
}

u32 memList::getIdx(memNode* node) const {
    u32 i = 0;
    for (memNode* n = head; n; n = n->next, i++)
        if (n == node) return i;
    // An absent node gives 0, the same as the first node; use find to tell them apart.
    return 0;
}

memNode* memList::getNth(unsigned n) const {
    if (n >= count) return nullptr;
    memNode* p = head;
    while (p && n--) p = p->next;
    return p;
}

// ---- memListBuffer ----------------------------------------------------------------------

int memListBuffer::init(unsigned itemSize, unsigned count, memGrabAndHoldBuffer* arena) {
    usedList.init(true);
    freeList.init(true);
    if (!arena) arena = memGetDefaultGrabAndHoldBuffer();
    // Each item starts with its memNode, so itemSize must cover at least that and keep every item
    // aligned for it.
    u8* block = static_cast<u8*>(arena->Get(itemSize * count, 16));
    if (!block) sysStatus::Error("listbuffer_init: malloc failed!\n");
    capacity = count;
    for (unsigned i = 0; i < count; i++) {
        memNode* n = reinterpret_cast<memNode*>(block + i * itemSize);
        n->isFree = 1;
        n->priority = 0.0f;
        // Inserting at the front reverses the order: with three items, allocate hands out item 2
        // first, then 1, then 0.
        freeList.insertFront(n);
    }
    return 1;
}

memNode* memListBuffer::allocate() {
    memNode* n = freeList.removeHead();
    if (!n) return nullptr;
    n->isFree = 0;
    usedList.insertEnd(n);
    return n;
}

int memListBuffer::deallocate(memNode* node) {
    usedList.remove(node);
    freeNode(node);
    return 1;
}

// The node goes on no list, so give it back with freeNode; deallocate would try to unlink it from
// the used list.
memNode* memListBuffer::mallocNode() {
    memNode* n = freeList.removeHead();
    if (n) n->isFree = 0;
    return n;
}

void memListBuffer::freeNode(memNode* node) {
    node->isFree = 1;
    freeList.insertFront(node);
}
