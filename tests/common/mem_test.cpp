/*
 * Checks an arena allocator that moves a pointer forward, the memory module built on it, and the
 * pools and linked lists that take their items from an arena. The arena tests share one static
 * block, so they set up any contents they inspect, while the module tests call memCreate first and
 * work on its default, resident and temp buffers. A fatal error is tested by running the call on
 * the console and comparing the complete terminal output. Some tests go on with the same object
 * after such a stop, so a failed call must leave the earlier state usable.
 */
#include "tSystem/memGrabAndHold.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "sys_fixture.h"
#include "tSystem/memList.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using systest::runOnConsole;
using systest::TerminalCapture;

// The 64-byte alignment makes offsets from the start equal to aligned addresses up to the largest
// alignment an arena accepts, which the padding and pool tests rely on.
alignas(64) u8 gStorage[4096];

// Runs fn on the console; the run must stop with the fatal error `message`.
void expectFatal(const std::function<void()>& fn, const std::string& message) {
    TerminalCapture terminal;
    // Stays false only if fn is cut short, which separates a real stop from a message that is
    // printed before the call returns normally.
    bool returned = false;
    int rc = runOnConsole([&] {
        fn();
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_NE(rc, 0);
    // The whole output must match, so extra text fails too. Messages passed in with their own
    // newline are expected to end in two.
    EXPECT_EQ(terminal.text(), "Error: " + message + "\n");
}

TEST(GrabAndHold, GetZeroReturnsBaseWithoutMoving) {
    memGrabAndHoldBuffer a;
    a.Init(gStorage, 256);
    EXPECT_EQ(a.Get(0, 16), gStorage);
    EXPECT_EQ(a.current, gStorage);
    EXPECT_EQ(a.end, gStorage + 256);
    EXPECT_EQ(a.size, 256u);
}

// The first request moves the pointer off alignment and the second must round it up. After 17
// bytes with alignment 32, the block starts at 32 and the pointer ends at 40. After 16 bytes with
// alignment 16 no padding is added.
TEST(GrabAndHold, AlignmentPaddingIsSkipped) {
    struct Case {
        unsigned first, alignment, offset;
    } cases[] = {
        {1, 1, 1}, {1, 2, 2}, {1, 4, 4}, {1, 8, 8}, {1, 16, 16}, {1, 32, 32}, {1, 64, 64}, {16, 16, 16}, {17, 32, 32},
    };
    for (const Case& c : cases) {
        memGrabAndHoldBuffer a;
        a.Init(gStorage, 4096);
        a.Get(c.first, 1);
        EXPECT_EQ(a.Get(8, c.alignment), gStorage + c.offset) << c.first << " then align " << c.alignment;
        EXPECT_EQ(a.current, gStorage + c.offset + 8);
    }
}

TEST(GrabAndHold, TheLastByteIsNeverHandedOut) {
    memGrabAndHoldBuffer a;
    a.Init(gStorage, 64);
    // 63 of 64 bytes fit. One byte is left, yet the request for it below is fatal, because an
    // allocation may not reach the end address.
    EXPECT_EQ(a.Get(63, 1), gStorage);
    expectFatal([&] { a.Get(1, 1); }, "memGrabAndHoldBuffer::Get-out of memory allocating 1 (alignment 1)\n");

    memGrabAndHoldBuffer b;
    b.Init(gStorage, 64);
    expectFatal([&] { b.Get(64, 1); }, "memGrabAndHoldBuffer::Get-out of memory allocating 64 (alignment 1)\n");
    // A size that would wrap the address space is out of memory too.
    expectFatal([&] { b.Get(0xFFFFFFF0u, 16); },
                "memGrabAndHoldBuffer::Get-out of memory allocating -16 (alignment 16)\n");
}

TEST(GrabAndHold, BadAlignmentStopsEvenWithMemoryFree) {
    // Only 4 of 4096 bytes are asked for, so the alignment alone can cause the stop. 128 is a
    // power of two but lies above the limit of 64.
    for (unsigned alignment : {0u, 3u, 5u, 12u, 128u}) {
        memGrabAndHoldBuffer a;
        a.Init(gStorage, 4096);
        expectFatal([&] { a.Get(4, alignment); },
                    "memGrabAndHoldBuffer::Get-bad alignment " + std::to_string(alignment) +
                        "-must be power of 2 in 1..64\n");
    }
}

TEST(GrabAndHold, StorageMustBeQwordAligned) {
    memGrabAndHoldBuffer a;
    char expected[128];
    // The address is formatted with the same %p as the message, so the comparison does not depend
    // on how the platform prints pointers.
    std::snprintf(expected, sizeof expected, "memGrabAndHoldBuffer::Init-buffer not qword-aligned (%p)\n",
                  static_cast<void*>(gStorage + 4));
    expectFatal([&] { a.Init(gStorage + 4, 64); }, expected);
}

TEST(GrabAndHold, FrameStack) {
    memGrabAndHoldBuffer a;
    a.Init(gStorage, 4096);
    // The four pushes save the offsets 16, 32, 48 and 64 and fill the frame stack.
    for (int i = 0; i < 4; i++) {
        a.Get(16, 16);
        a.PushFrame();
    }
    EXPECT_EQ(a.depth, 4);
    // The rejected push must not disturb the saved frames: the first pop below still returns to
    // 64, the next to 48.
    expectFatal([&] { a.PushFrame(); }, "memGrabAndHoldBuffer::PushFrame-stack overflow\n");

    // Popping frees what was taken since the matching push.
    a.Get(100, 1);
    a.PopFrame();
    EXPECT_EQ(a.current, gStorage + 64);
    a.PopFrame();
    EXPECT_EQ(a.current, gStorage + 48);

    // Reset and Init keep the frame stack: a pop restores the point saved before.
    a.Reset(false);
    EXPECT_EQ(a.current, gStorage);
    a.Init(gStorage, 4096);
    EXPECT_EQ(a.depth, 2);
    a.PopFrame();
    EXPECT_EQ(a.current, gStorage + 32);
    a.PopFrame();
    EXPECT_EQ(a.current, gStorage + 16);
    expectFatal([&] { a.PopFrame(); }, "memGrabAndHoldBuffer::PopFrame-stack underflow\n");
}

// Half of the 64 bytes are handed out before the resets. A plain reset only moves the pointer
// back, while a clearing one zeroes the whole block, including the part that was not taken.
TEST(GrabAndHold, ResetClearsOnlyWhenAsked) {
    memGrabAndHoldBuffer a;
    a.Init(gStorage, 64);
    std::memset(gStorage, 0x5A, 64);
    a.Get(32, 1);
    a.Reset(false);
    EXPECT_EQ(gStorage[10], 0x5A);
    a.Reset(true);
    for (int i = 0; i < 64; i++) ASSERT_EQ(gStorage[i], 0) << i;
    EXPECT_EQ(a.current, gStorage);
}

bool allBytes(const u8* p, u32 n, u8 v) {
    for (u32 i = 0; i < n; i++)
        if (p[i] != v) return false;
    return true;
}

TEST(MemModule, CreateAndResetFillTheArenas) {
    memCreate();
    memGrabAndHoldBuffer* def = memGetDefaultGrabAndHoldBuffer();
    memGrabAndHoldBuffer* res = memGetResidentFileBuffer();
    EXPECT_EQ(def->size, 21780000u);
    EXPECT_EQ(res->size, 4220000u);
    // Only the bounds of this range are compared; the test does not touch the memory they
    // describe.
    EXPECT_EQ(memGetIllegalGrabAndHoldBuffer()->base, reinterpret_cast<u8*>(0x2000000));
    EXPECT_EQ(memGetIllegalGrabAndHoldBuffer()->size, 0x2000000u);
    EXPECT_TRUE(allBytes(res->base, res->size, 0x0F));
    // DMA can reach the arenas and the temp buffer.
    EXPECT_LT(reinterpret_cast<uintptr_t>(def->end), 0x10000000u);
    EXPECT_LT(reinterpret_cast<uintptr_t>(res->end), 0x10000000u);
    EXPECT_LT(reinterpret_cast<uintptr_t>(memGetTempBuffer()) + memGetTempBufferSize(), 0x10000000u);

    // Both arenas are marked with their own pattern, to show that memReset rewinds and refills the
    // default one with 0x0F but keeps the resident data and its pointer.
    u8* level = static_cast<u8*>(memGetGrabAndHold(1000, 16));
    std::memset(level, 0xAB, 1000);
    u8* kept = static_cast<u8*>(res->Get(100, 16));
    std::memset(kept, 0xCD, 100);

    memReset();
    EXPECT_EQ(def->current, def->base);
    EXPECT_TRUE(allBytes(def->base, def->size, 0x0F));
    EXPECT_TRUE(allBytes(kept, 100, 0xCD));
    EXPECT_EQ(res->current, kept + 100);

    memResetGrabAndHold();
    // This reset clears to zero, unlike memReset, which leaves 0x0F behind. The first 4096 bytes
    // stand in for the whole arena.
    EXPECT_TRUE(allBytes(def->base, 4096, 0));
    EXPECT_EQ(memCommand(0, 0), 0);
    memStats stats{};
    EXPECT_EQ(memCommand(0, &stats), 0);  // no statistics: the leak check stays silent
}

TEST(MemModule, TempBufferLock) {
    memCreate();
    EXPECT_FALSE(memIsTempBufferLocked());
    EXPECT_EQ(memGetTempBufferSize(), 524272u);
    ASSERT_NE(memGetTempBuffer(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memGetTempBuffer()) & 15, 0u);
    memLockTempBuffer();
    EXPECT_TRUE(memIsTempBufferLocked());
    memUnlockTempBuffer();
    memUnlockTempBuffer();  // harmless
    EXPECT_FALSE(memIsTempBufferLocked());

    expectFatal([] {
        memLockTempBuffer();
        memLockTempBuffer();
    }, "memLockTempBuffer-temp buffer already locked\n");
    // Still locked from the stopped run: a reset or destroy now is fatal.
    expectFatal([] { memReset(); }, "memDestroyTempBuffer-temp buffer is locked\n");
    expectFatal([] { memDestroy(); }, "memDestroyTempBuffer-temp buffer is locked\n");
    // The lock has to be released before memDestroy can succeed. The module is created again
    // afterwards, so the test ends with the buffers in place.
    memUnlockTempBuffer();
    memDestroy();
    EXPECT_EQ(memGetTempBuffer(), nullptr);
    memCreate();
    EXPECT_NE(memGetTempBuffer(), nullptr);
}

// ---- pools and lists ------------------------------------------------------------------

struct Item {
    // The payload takes 16 of the 32 bytes, so the assertion below holds only while memNode is 16
    // bytes.
    memNode node;
    u32 payload[4];
};
static_assert(sizeof(Item) == 32);

TEST(Pool, HandsOutFromTheHighestAddressDown) {
    memGrabAndHoldBuffer arena;
    arena.Init(gStorage, 4096);
    memListBuffer pool;
    // Three items of 32 bytes lie at offsets 0, 32 and 64 of the arena, and the one at 64 is
    // handed out first.
    EXPECT_EQ(pool.init(32, 3, &arena), 1);
    EXPECT_EQ(pool.capacity, 3u);
    EXPECT_EQ(pool.freeList.count, 3u);
    u8* s = gStorage;
    const memNode* expected[] = {reinterpret_cast<memNode*>(s + 64), reinterpret_cast<memNode*>(s + 32),
                                 reinterpret_cast<memNode*>(s)};
    memNode* got[3];
    for (int i = 0; i < 3; i++) {
        got[i] = pool.allocate();
        EXPECT_EQ(got[i], expected[i]) << i;
        EXPECT_EQ(got[i]->isFree, 0u);
        EXPECT_EQ(got[i]->priority, 0.0f);
    }
    // An empty pool answers with nullptr, unlike an arena, which stops the program when it runs
    // out.
    EXPECT_EQ(pool.allocate(), nullptr);
    EXPECT_EQ(pool.mallocNode(), nullptr);
    EXPECT_EQ(pool.usedList.count, 3u);
    EXPECT_EQ(pool.getFirstUsed(), got[0]);

    // The returned item comes back first and goes to the used list's tail.
    EXPECT_EQ(pool.deallocate(got[1]), 1);
    EXPECT_EQ(got[1]->isFree, 1u);
    EXPECT_EQ(pool.usedList.count, 2u);
    EXPECT_EQ(pool.allocate(), got[1]);
    EXPECT_EQ(pool.usedList.getTail(), got[1]);
    // With got[1] returned, the used list held got[0] and got[2]. Taking it again appends it at
    // index 2.
    EXPECT_EQ(pool.usedList.getIdx(got[1]), 2u);

    // mallocNode keeps the item off the used list.
    pool.deallocate(got[0]);
    memNode* own = pool.mallocNode();
    EXPECT_EQ(own, got[0]);
    EXPECT_EQ(own->isFree, 0u);
    EXPECT_FALSE(pool.usedList.find(own));
    // The counterpart of mallocNode: the item goes to the head of the free list and was not on the
    // used list to begin with.
    pool.freeNode(own);
    EXPECT_EQ(pool.freeList.getHead(), own);
    EXPECT_EQ(own->isFree, 1u);
}

TEST(Pool, UsesTheDefaultArenaWhenNoneIsGiven) {
    memCreate();
    memGrabAndHoldBuffer* def = memGetDefaultGrabAndHoldBuffer();
    memListBuffer pool;
    pool.init(48, 10, nullptr);
    // Ten items of 48 bytes take 480 bytes from the default arena. The first one handed out is the
    // last in memory, at offset 432.
    EXPECT_EQ(def->current, def->base + 480);
    EXPECT_EQ(pool.allocate(), reinterpret_cast<memNode*>(def->base + 9 * 48));
}

TEST(List, PositionsAndEnds) {
    memNode n[5] = {};
    memList l;
    l.init(false);
    // The flag passed to init does not select the direction: the list is ascending even after
    // false.
    EXPECT_EQ(l.ascending, 1u);
    EXPECT_EQ(l.removeHead(), nullptr);
    EXPECT_EQ(l.count, 0u);
    EXPECT_EQ(l.getNth(0), nullptr);

    // The list grows as 1, then 0 1, then 0 1 3, then 0 1 2 3, and finally 4 0 1 2 3. The insert
    // calls take the new node first and the one already in the list second.
    l.insertEnd(&n[1]);
    l.insertFront(&n[0]);
    l.insertEnd(&n[3]);
    l.insertAfter(&n[2], &n[1]);
    l.insertBefore(&n[4], &n[0]);  // new head
    const memNode* order[] = {&n[4], &n[0], &n[1], &n[2], &n[3]};
    ASSERT_EQ(l.count, 5u);
    for (unsigned i = 0; i < 5; i++) {
        EXPECT_EQ(l.getNth(i), order[i]) << i;
        EXPECT_EQ(l.getIdx(const_cast<memNode*>(order[i])), i);
    }
    EXPECT_EQ(l.getNth(5), nullptr);
    EXPECT_EQ(l.getHead(), &n[4]);
    EXPECT_EQ(l.getTail(), &n[3]);
    EXPECT_EQ(n[4].getPrev(), nullptr);
    EXPECT_EQ(n[3].getNext(), nullptr);

    memNode stranger = {};
    // A node that is not in the list gives index 0, the same as the head, so find is needed to
    // tell the two apart.
    EXPECT_EQ(l.getIdx(&stranger), 0u);
    EXPECT_EQ(l.find(&stranger), 0);
    EXPECT_EQ(l.find(&n[2]), 1);

    EXPECT_EQ(l.remove(&n[3]), 1);  // the tail
    EXPECT_EQ(l.getTail(), &n[2]);
    EXPECT_EQ(l.removeHead(), &n[4]);
    EXPECT_EQ(n[4].next, nullptr);
    EXPECT_EQ(l.getHead(), &n[0]);
    EXPECT_EQ(n[0].prev, nullptr);
    EXPECT_EQ(l.count, 3u);
    // These removals take a middle node, then the head, then the last one left, after which both
    // ends must be null.
    l.remove(&n[1]);
    l.remove(&n[0]);
    l.remove(&n[2]);
    EXPECT_EQ(l.count, 0u);
    EXPECT_EQ(l.getHead(), nullptr);
    EXPECT_EQ(l.getTail(), nullptr);
}

// Equal keys go in front of those already there: key 2 in 1 2 2 3 lands at index 1. With the
// descending order 3 2 2 1, key 0 goes to the end, at index 4.
TEST(List, PriorityInsertGoesBeforeEqualKeys) {
    struct Case {
        bool ascending;
        float existing[4];
        float key;
        unsigned position;
    } cases[] = {
        {true, {1, 2, 2, 3}, 2, 1},  {true, {1, 2, 2, 3}, 0.5f, 0}, {true, {1, 2, 2, 3}, 3, 3},
        {true, {1, 2, 2, 3}, 4, 4},  {false, {3, 2, 2, 1}, 2, 1},   {false, {3, 2, 2, 1}, 0, 4},
        {false, {3, 2, 2, 1}, 5, 0},
    };
    for (const Case& c : cases) {
        memNode n[5] = {};
        memList l;
        l.init(true);
        // Set after init, which writes this field itself and would overwrite the direction of the
        // case.
        l.ascending = c.ascending;
        for (int i = 0; i < 4; i++) {
            n[i].priority = c.existing[i];
            // insertEnd ignores the priority, so the table must list its keys already sorted in
            // the direction of the case.
            l.insertEnd(&n[i]);
        }
        n[4].priority = c.key;
        l.insertPriority(&n[4]);
        EXPECT_EQ(l.getIdx(&n[4]), c.position) << c.key << (c.ascending ? " ascending" : " descending");
        EXPECT_EQ(l.count, 5u);
    }
    memNode only = {};
    memList l;
    l.init(true);
    // In an empty list the new node has to become both head and tail.
    l.insertPriority(&only);
    EXPECT_EQ(l.getHead(), &only);
    EXPECT_EQ(l.getTail(), &only);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
