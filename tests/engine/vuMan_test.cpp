/*
 * Exercises the VIF1 DMA chain queue and the registry of vector-unit microprograms by running
 * small pieces of game code through engtest::run and checking what they leave behind. For the
 * queue, prebuilt chains each write a distinct fog value, so the GIF log gives the order of
 * transfers while a string built by the callbacks gives the order of starts and ends. Both
 * managers are single shared objects, as are the chain and image buffers, so tests rebuild the
 * buffers they use and the registry tests call Init around their work. Game errors that stop the
 * run show as a non-zero result from engtest::run, with the message read from the captured
 * terminal.
 */
#include "vu/vuMan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "plt/dma.h"
#include "plt/kernel.h"
#include "plt/vu.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using engtest::GifLog;

// Chain i: an END tag whose VIF codes send a DIRECT GIF packet that writes
// FOGCOL = i + 1, so the order of the chains shows on PATH2. With `irq` the
// END tag carries its interrupt flag: the completion handler then ignores
// the chain's end and the queue stays busy.
constexpr int kChains = 160;
// The queue-full case feeds these in one by one and needs its 128th call to fail, so fewer than
// 128 chains would end its loop without an error.
alignas(16) u128 gChains[kChains][3];
alignas(16) u128 gIrqChain[3];

// Fills three quadwords: the DMA tag, a GIF tag and one register write. The VIF codes travel in
// the tag's own upper half, so the tag's count of 2 covers just q[1] and q[2], and the DIRECT
// count of 2 must agree with it.
void buildChain(u128* q, u32 value, bool irq) {
    q[0].lo = pltDmaTagHead(PLT_DMA_END, 2, irq);
    q[0].hi = u64{pltVifCode(PLT_VIF_NOP)} | (u64{pltVifCode(PLT_VIF_DIRECT, 0, 2)} << 32);
    q[1].lo = 1 | (1ull << 15) | (1ull << 60);
    q[1].hi = 0xE;
    q[2].lo = value;
    q[2].hi = 0x3D;  // FOGCOL
}

// Only the low 32 bits of the pointer are passed on as the chain address.
u32 addressOf(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

void buildAll() {
    for (int i = 0; i < kChains; i++) buildChain(gChains[i], static_cast<u32>(i + 1), false);
    buildChain(gIrqChain, 999, true);
}

// Picks out the packets made by buildChain and keeps their log order: PATH2, exactly two
// quadwords, and register 0x3D in the low byte of the second. Other GIF traffic is skipped, so it
// cannot disturb the comparison.
std::vector<u32> fogValues(const GifLog& log) {
    std::vector<u32> out;
    for (const auto& p : log.packets)
        if (p.path == host::kGifPath2 && p.data.size() == 2 && (p.data[1].hi & 0xFF) == 0x3D)
            out.push_back(static_cast<u32>(p.data[1].lo));
    return out;
}

// Callbacks are plain functions with no context argument, so they report through globals. Each
// test that checks the string clears it first.
std::string gCalls;
u32 gChcrAtEnd[8];
template <int N>
void onStart() {
    gCalls += "s" + std::to_string(N);
}
template <int N>
void onEnd() {
    gCalls += "e" + std::to_string(N);
    // The mask drops the upper half of CHCR, which holds the last DMA tag. The read has to happen
    // before the next chain is kicked: entry 0 is expected to show the first kick's 0x45, not the
    // 0xC5 of the restart. N must stay below 8, the size of the array.
    gChcrAtEnd[N] = pltRead32(D1_CHCR) & 0xFFFF;
}

TEST(DmaQueue, ChainsRunInOrderWithEachCallbackOnce) {
    buildAll();
    gCalls.clear();
    GifLog log;
    // The -1 start values differ from what a finished body stores, so a result that was never
    // written cannot pass for a real one.
    int stateAfter = -1, irqEnabled = -1;
    ASSERT_EQ(engtest::run([&] {
                  dmaManager& m = dmaManager::manager;
                  // The first chain starts at once; the others are queued while
                  // interrupts are held, so the handler must start them.
                  DIntr();
                  m.AddChainToQueue(PLT_DMA_VIF1, addressOf(gChains[0]), onStart<0>, onEnd<0>);
                  m.AddChainToQueue(PLT_DMA_VIF1, addressOf(gChains[1]), onStart<1>, onEnd<1>);
                  // A null start or end callback is allowed and simply adds nothing to the string:
                  // chain 2 gives only e2 and chain 3 only s3.
                  m.AddChainToQueue(PLT_DMA_VIF1, addressOf(gChains[2]), nullptr, onEnd<2>);
                  m.AddChainToQueue(PLT_DMA_VIF1, addressOf(gChains[3]), onStart<3>, nullptr);
                  EIntr();
                  engWaitD1();
                  stateAfter = m.state;
                  // Bit 17 of D_STAT is read as the channel 1 interrupt mask; 0 after the queue
                  // drains means it is off.
                  irqEnabled = (pltRead32(D_STAT) >> 17) & 1;  // CIM1
              }),
              0);
    EXPECT_EQ(fogValues(log), (std::vector<u32>{1, 2, 3, 4}));
    // Each end comes before the next start, so callbacks of neighbouring chains never overlap.
    EXPECT_EQ(gCalls, "s0e0s1e1e2s3");
    EXPECT_EQ(stateAfter, DMA_STATE_IDLE);
    EXPECT_EQ(irqEnabled, 0) << "the handler masks the channel-1 interrupt when the queue runs dry";
    // The kick starts with 0x145; the handler restarts the queue with 0x1C5
    // (TIE). The second chain was queued behind the first, so the handler
    // started it.
    EXPECT_EQ(gChcrAtEnd[0] & 0xFF, 0x45u);
    // Masking with 0xFF removes the start bit 0x100, so 0x145 compares as 0x45 and 0x1C5 as 0xC5;
    // the two differ only in bit 0x80.
    EXPECT_EQ(gChcrAtEnd[1] & 0xFF, 0xC5u);
}

TEST(DmaQueue, EndOfFrameChainsRunAfterTheFrameChains) {
    buildAll();
    gCalls.clear();
    GifLog log;
    int startedDuring = -1, startedAfter = -1;
    ASSERT_EQ(engtest::run([&] {
                  dmaManager& m = dmaManager::manager;
                  // These two are queued first, while the channel is idle, yet must be sent last.
                  // Chains 10 and 11 write 11 and 12, which therefore follow 1, 2, 3 in the log.
                  m.AddChainToEndOfFrameQueue(PLT_DMA_VIF1, addressOf(gChains[10]), onStart<4>, onEnd<4>);
                  m.AddChainToEndOfFrameQueue(PLT_DMA_VIF1, addressOf(gChains[11]), nullptr, onEnd<5>);
                  DIntr();
                  for (int i = 0; i < 3; i++) m.AddChainToQueue(PLT_DMA_VIF1, addressOf(gChains[i]), nullptr, nullptr);
                  EIntr();
                  engWaitD1();
                  m.SendEndOfFrameChains();
                  startedDuring = m.endOfFrameStarted;
                  while (m.endOfFrameQueue.Count() != 0) pltSpinWait();
                  // An empty queue is not taken as the end of the transfer: the channel is waited
                  // for as well before ClearEndOfFrameChains resets the started flag.
                  engWaitD1();
                  m.ClearEndOfFrameChains();
                  startedAfter = m.endOfFrameStarted;
              }),
              0);
    EXPECT_EQ(fogValues(log), (std::vector<u32>{1, 2, 3, 11, 12}));
    EXPECT_EQ(gCalls, "s4e4e5");
    EXPECT_EQ(startedDuring, 1);
    EXPECT_EQ(startedAfter, 0);
}

// With nothing queued, SendEndOfFrameChains must not set the started flag. A set flag would make
// later additions to that queue fatal, as the FatalErrors cases show.
TEST(DmaQueue, EmptyEndOfFrameQueueChangesNothing) {
    int started = -1, state = -1;
    ASSERT_EQ(engtest::run([&] {
                  dmaManager::manager.SendEndOfFrameChains();
                  started = dmaManager::manager.endOfFrameStarted;
                  state = dmaManager::manager.state;
              }),
              0);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(state, DMA_STATE_IDLE);
}

// The completion test on the channel's last tag.
TEST(DmaQueue, CompletionNeedsAChainThatReallyEnded) {
    struct Case {
        const char* what;
        // The register as the handler finds it, with the last tag in the upper half. From the
        // first row, 0x70000045, setting bit 31 gives 0xF0000045, the tag interrupt. In the lower
        // half, 0x55 instead of 0x45 marks an address on the stack, and 0x41 instead of 0x45 marks
        // normal mode.
        u32 chcr;
        bool complete;
    } cases[] = {
        {"END", 0x70000045, true},
        {"REFE", 0x00000045, true},
        {"RET with an empty address stack", 0x60000045, true},
        {"RET with an address on the stack", 0x60000055, false},
        {"END carrying a tag interrupt", 0xF0000045, false},
        {"CNT", 0x10000045, false},
        {"END in normal mode", 0x70000041, false},
    };
    for (const Case& c : cases) {
        int state = -1;
        ASSERT_EQ(engtest::run([&] {
                      // No chain is really sent, so the busy state is set by hand and the handler
                      // is called directly. A state that stays DMA_STATE_SENDING then means the
                      // handler did not accept the end.
                      dmaManager::manager.state = DMA_STATE_SENDING;
                      pltWrite32(D1_CHCR, c.chcr);  // STR clear: no transfer starts
                      vif1Callback(PLT_DMA_VIF1);
                      state = dmaManager::manager.state;
                  }),
                  0);
        EXPECT_EQ(state, c.complete ? DMA_STATE_IDLE : DMA_STATE_SENDING) << c.what;
    }
    int state = -1;
    ASSERT_EQ(engtest::run([&] {
                  dmaManager::manager.state = DMA_STATE_SENDING;
                  pltWrite32(D1_CHCR, 0x70000045);
                  // CHCR holds a tag that would complete the queue on VIF1, so only the channel
                  // argument can be what makes the handler leave the state alone.
                  EXPECT_EQ(vif1Callback(PLT_DMA_GIF), 1);
                  state = dmaManager::manager.state;
              }),
              0);
    EXPECT_EQ(state, DMA_STATE_SENDING) << "another channel's interrupt is not the queue's";
}

// Fatal conditions: how many calls succeed before the game stops, and the message.
TEST(DmaQueue, FatalErrors) {
    buildAll();
    struct Case {
        const char* what;
        std::function<void(int*)> body;
        // Counts the calls that returned: a call that stops the game never reaches the increment
        // after it.
        int succeeded;
        const char* message;
    } cases[] = {
        {"a 128th waiting chain",
         [](int* ok) {
             dmaManager& m = dmaManager::manager;
             // This chain's interrupt flag keeps the queue busy, so later chains pile up instead
             // of draining. Calls for i = 0 to 126 return, giving 127, and the call for i = 127
             // stops.
             m.AddChainToQueue(PLT_DMA_VIF1, addressOf(gIrqChain), nullptr, nullptr);  // never completes
             for (int i = 0; i < kChains; i++) {
                 m.AddChainToQueue(PLT_DMA_VIF1, addressOf(gChains[i]), nullptr, nullptr);
                 ++*ok;
             }
         },
         127, "Error: dmaManager::AddChainToQueue-queue full\n"},
        {"a 16th end-of-frame chain",
         [](int* ok) {
             for (int i = 0; i < 20; i++) {
                 dmaManager::manager.AddChainToEndOfFrameQueue(PLT_DMA_VIF1, addressOf(gChains[i]), nullptr, nullptr);
                 ++*ok;
             }
         },
         15, "Error: dmaManager::AddChainToEndOfFrameQueue-queue full\n"},
        {"an end-of-frame chain after the start",
         [](int* ok) {
             dmaManager& m = dmaManager::manager;
             // The interrupt-flagged chain keeps the end-of-frame queue from finishing, so it
             // still counts as started when the second chain is added. Only the first increment is
             // reached.
             m.AddChainToEndOfFrameQueue(PLT_DMA_VIF1, addressOf(gIrqChain), nullptr, nullptr);
             m.SendEndOfFrameChains();
             ++*ok;
             m.AddChainToEndOfFrameQueue(PLT_DMA_VIF1, addressOf(gChains[0]), nullptr, nullptr);
             ++*ok;
         },
         1, "Error: dmaManager::AddChainToEndOfFrameQueue-end of frame queue has already started.\n"},
        {"a chain for the GIF channel",
         [](int*) { dmaManager::manager.AddChainToQueue(PLT_DMA_GIF, addressOf(gChains[0]), nullptr, nullptr); }, 0,
         "Error: dmaManager::AddChainToQueue-only PLT_DMA_VIF1 is supported.\n"},
        {"an end-of-frame chain for VIF0",
         [](int*) {
             dmaManager::manager.AddChainToEndOfFrameQueue(PLT_DMA_VIF0, addressOf(gChains[0]), nullptr, nullptr);
         },
         0, "Error: dmaManager::AddChainToEndOfFrameQueue-only PLT_DMA_VIF1 is supported.\n"},
        {"an unknown state",
         [](int*) {
             dmaManager::manager.state = static_cast<dmaState>(5);
             dmaManager::manager.AddChainToQueue(PLT_DMA_VIF1, addressOf(gChains[0]), nullptr, nullptr);
         },
         0, "Error: dmaManager::AddChainToQueue-state 5 not handled.\n"},
        {"a completion while the queue is locked",
         [](int*) {
             dmaManager::manager.state = DMA_STATE_SENDING;
             lockQueue = 1;
             pltWrite32(D1_CHCR, 0x70000045);
             vif1Callback(PLT_DMA_VIF1);
         },
         0, "Error: dmaManager::Vif1Callback-queue is locked\n"},
    };
    for (const Case& c : cases) {
        systest::TerminalCapture terminal;
        static int ok;
        // A static is initialised once, so the count has to be reset for each case.
        ok = 0;
        EXPECT_NE(engtest::run([&] { c.body(&ok); }), 0) << c.what;
        EXPECT_EQ(ok, c.succeeded) << c.what;
        EXPECT_NE(terminal.text().find(c.message), std::string::npos) << c.what << ": " << terminal.text();
    }
}

// ---- the microprogram registry --------------------------------------------------

u32 runNothing(PltVu*) { return 0; }

// Eight quadwords, the same capacity that buildImages passes to the builder; the two must change
// together.
alignas(16) u128 gImageA[8];
alignas(16) u128 gImageB[8];

void buildImages() {
    pltVuRegisterMicroprogram("vumanA", 0, runNothing);
    pltVuRegisterMicroprogram("vumanB", 0, runNothing);
    const PltVuMpgBlock block{0, 4};
    ASSERT_NE(pltVuBuildMicroImage(gImageA, 8, "vumanA", PLT_DMA_END, &block, 1), 0u);
    ASSERT_NE(pltVuBuildMicroImage(gImageB, 8, "vumanB", PLT_DMA_END, &block, 1), 0u);
}

TEST(VuManager, RegistrationRules) {
    buildImages();
    vuManager& v = vuManager::manager;
    // The checks on modules[1] and on the 33rd module count from an empty registry.
    v.Init();
    EXPECT_EQ(v.RegisterModule(0x1234, "envy", gImageA), 1);
    EXPECT_EQ(v.RegisterModule(0x1234, "envy", gImageA), 1) << "the same registration again";
    int records = 0;
    // Counting records with this id shows that the repeated call returned 1 without adding a
    // second entry.
    for (const auto& m : v.modules) records += m.id == 0x1234;
    EXPECT_EQ(records, 1);

    // A name is kept and compared in its first 16 characters.
    EXPECT_EQ(v.RegisterModule(0x2001, "a-long-module-name-1", gImageB), 1);
    // The names differ only in their 20th character, past the 16 that are compared, so this counts
    // as the same registration and uses no new record.
    EXPECT_EQ(v.RegisterModule(0x2001, "a-long-module-name-2", gImageB), 1);
    // The length is given explicitly because a name that fills all 16 characters leaves no room
    // for a terminator.
    EXPECT_EQ(std::string(v.modules[1].name, 16), "a-long-module-na");

    // Two records exist already, so these 30 ids bring the total to 32. They share one name and
    // image, which is accepted because the ids differ. The next id is refused with 0 rather than
    // stopping the game.
    for (u32 id = 0; id < 30; id++) EXPECT_EQ(v.RegisterModule(0x100 + id, "m", gImageA), 1);
    EXPECT_EQ(v.RegisterModule(0x999, "extra", gImageA), 0) << "a 33rd module";
    v.Init();
}

TEST(VuManager, SecondRegistrationUnderAnotherNameStops) {
    buildImages();
    systest::TerminalCapture terminal;
    EXPECT_NE(engtest::run([] {
                  vuManager::manager.Init();
                  vuManager::manager.RegisterModule(0x1235, "envysky", gImageA);
                  // Id and name match the first call and only the image differs, which is enough
                  // to stop the game. The message prints the id in decimal: 0x1235 is 4661.
                  vuManager::manager.RegisterModule(0x1235, "envysky", gImageB);
              }),
              0);
    EXPECT_NE(terminal.text().find("Error: vuManager::RegisterModule - id 4661 already registered as envysky"),
              std::string::npos);
    // The run stopped inside the second registration, so the registry is emptied out here for
    // whatever test comes next.
    vuManager::manager.Init();
}

TEST(VuManager, UploadsOnlyWhenNotResident) {
    buildImages();
    std::vector<int> uploaded;  // 1 when the call wrote the micro memory
    int unknown = -1;
    ASSERT_EQ(engtest::run([&] {
                  vuManager& v = vuManager::manager;
                  v.Init();
                  v.RegisterModule(0x2001, "spr", gImageA);
                  v.RegisterModule(0x1236, "collide", gImageB);
                  auto load = [&](VectorUnit unit, u32 id) {
                      PltVu* vu = pltVu(unit);
                      // Micro memory is zeroed before each load, so a non-zero first instruction
                      // afterwards proves that this call wrote it. LoadModule returns 1 either way
                      // and cannot tell the two apart.
                      std::memset(vu->micro, 0, vu->microInstrs * 8);
                      EXPECT_EQ(v.LoadModule(unit, id), 1);
                      while (pltRead32(unit == VU0 ? D0_CHCR : D1_CHCR) & kDmaChcrStr) pltSpinWait();
                      // Read only after the channel's start bit has dropped, since an upload still
                      // in flight could leave the first instruction at zero.
                      uploaded.push_back(vu->micro[0] != 0);
                  };
                  load(VU1, 0x2001);
                  // The manager goes by its own record of what is loaded, not by the memory: the
                  // program was just wiped, yet nothing is uploaded and a 0 is noted.
                  load(VU1, 0x2001);
                  // Forgetting the current modules forces the same id to be uploaded again, which
                  // gives the third entry, 1. Code that overwrites micro memory by other means
                  // needs this call.
                  v.InvalidateCurrentModules();
                  load(VU1, 0x2001);
                  load(VU0, 0x1236);
                  load(VU0, 0x1236);
                  // An id that was never registered returns 0 and lets the run continue.
                  unknown = v.LoadModule(VU1, 0x7777);
                  v.Init();
              }),
              0);
    EXPECT_EQ(uploaded, (std::vector<int>{1, 0, 1, 1, 0}));
    EXPECT_EQ(unknown, 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
