// Fixed pools of equal items carved once from a grab-and-hold arena, and the
// intrusive doubly linked lists they are built on. Every pool item starts
// with a memNode header.
#pragma once
#include <cstddef>
#include "plt/types.h"

class memGrabAndHoldBuffer;

struct memNode {
    memNode* prev;
    memNode* next;
    u32 isFree;      // 1 while on the pool's free list
    float priority;  // ordering key of memList::insertPriority

    memNode* getNext() const { return next; }
    memNode* getPrev() const { return prev; }
};
static_assert(sizeof(memNode) == 16);
static_assert(offsetof(memNode, isFree) == 8 && offsetof(memNode, priority) == 12);

// No operation checks that a node belongs to the list it is given.
class memList {
public:
    memNode* head;
    memNode* tail;
    u32 count;
    u32 ascending;  // order of insertPriority; 1 after every init

    int init(bool unused = true);
    int insertFront(memNode* node);
    int insertEnd(memNode* node);
    int insertAfter(memNode* node, memNode* after);
    int insertBefore(memNode* node, memNode* before);
    // Before the first node of equal or later priority, else at the tail.
    int insertPriority(memNode* node);
    int remove(memNode* node);
    memNode* removeHead();
    int find(memNode* node) const;
    // 0-based position from the head; 0 also for a node not in the list.
    u32 getIdx(memNode* node) const;
    memNode* getNth(unsigned n) const;
    memNode* getHead() const { return head; }
    memNode* getTail() const { return tail; }
};
static_assert(sizeof(memList) == 16);
static_assert(offsetof(memList, count) == 8 && offsetof(memList, ascending) == 12);

class memListBuffer {
public:
    u32 capacity;
    memList usedList;
    memList freeList;

    // Takes itemSize x count bytes (16-byte aligned) from `arena` (the
    // default arena when null). Returns 1.
    int init(unsigned itemSize, unsigned count, memGrabAndHoldBuffer* arena);
    // Free list's head onto the used list's tail; null when exhausted.
    memNode* allocate();
    int deallocate(memNode* node);
    // Free list's head, not put on the used list; null when exhausted.
    memNode* mallocNode();
    // The caller has already unlinked the node from its own list.
    void freeNode(memNode* node);
    memList* getUsedList() { return &usedList; }
    memNode* getFirstUsed() const { return usedList.head; }
};
static_assert(sizeof(memListBuffer) == 36);
static_assert(offsetof(memListBuffer, usedList) == 4 && offsetof(memListBuffer, freeList) == 20);
