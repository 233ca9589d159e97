// The sound library against the host's driver: the bytes of a batch, the
// direct calls, a full batch, answers handed to callbacks in order, caching
// and the loader's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/iop.h"
#include "plt/sif.h"
#include "host/snd.h"
#include "snddrv/snddrv.h"
#include "sys_fixture.h"

extern PltSifClientData gSLClientLoaderData;

namespace VORUNDEL_TEST_FILE {

namespace {

// The fill batch's bytes after the count word.
std::vector<u8> batchBytes() {
    const u8* b = gSndCommandBuffePtr[gCommandFillBuffer];
    return std::vector<u8>(b + 4, b + kSndBatchBytes - gCommandBuffeBytesAvail[gCommandFillBuffer]);
}
u32 batchCount() {
    u32 n;
    std::memcpy(&n, gSndCommandBuffePtr[gCommandFillBuffer], 4);
    return n;
}
std::vector<u8> words(std::initializer_list<u32> w) {
    std::vector<u8> v(w.size() * 4);
    std::memcpy(v.data(), w.begin(), v.size());
    return v;
}
std::vector<u8> command(u16 id, const std::vector<u8>& payload) {
    std::vector<u8> v(4);
    const u16 size = static_cast<u16>(payload.size());
    std::memcpy(&v[0], &id, 2);
    std::memcpy(&v[2], &size, 2);
    for (u8 b : payload) v.push_back(b);
    while (v.size() % 4) v.push_back(0);
    return v;
}

// Runs `body` with the driver loaded and the library started.
void withLibrary(const std::function<void()>& body) {
    int rc = systest::runOnConsole([&] {
        host::sndDriverLoaded(nullptr);
        ASSERT_EQ(snd_StartSoundSystem(), 1u);
        body();
        while (snd_FlushSoundCommands()) {
        }
        snd_StopSoundSystem();
    });
    EXPECT_EQ(rc, 0);
}

std::vector<u8> byNameBlock(u32 bank, const char* bankName) {
    std::vector<u8> b(48, 0);
    if (bank) std::memcpy(&b[0], &bank, 4);
    else std::strncpy(reinterpret_cast<char*>(&b[0]), bankName, 8);
    const u32 volume = 700, pan = 90, flags = 0x3C | (bank ? 1 : 0);
    std::memcpy(&b[8], &volume, 4);
    std::memcpy(&b[12], &pan, 4);
    std::strncpy(reinterpret_cast<char*>(&b[16]), "hit", 16);
    const u16 pm = static_cast<u16>(-5), pb = 9;
    std::memcpy(&b[32], &pm, 2);
    std::memcpy(&b[34], &pb, 2);
    std::memcpy(&b[40], &flags, 4);
    return b;
}

TEST(SndLibrary, BatchBytesAndPayloads) {
    struct Case {
        const char* what;
        std::function<void()> call;
        std::vector<u8> bytes;
    } cases[] = {
        {"a setter", [] { snd_SetMasterVolume(3, 700); }, command(9, words({3, 700}))},
        {"play with callback is 17",
         [] { snd_PlaySoundVolPanPMPB_CB(5, 2, 1024, 90, -100, 7, nullptr, 0); },
         command(17, words({5, 2, 1024, 90, static_cast<u32>(-100), 7}))},
        {"play without answer is 18", [] { snd_PlaySoundVolPanPMPB_A(5, 2, 1024, 90, -100, 7); },
         command(18, words({5, 2, 1024, 90, static_cast<u32>(-100), 7}))},
        {"register value sign-extended", [] { snd_SetSoundReg(4, 2, 0xFF); },
         command(94, words({4, 2, 0xFFFFFFFFu}))},
        {"stream: p3 keeps its low 16 bits under p5",
         [] { snd_PlayVAGStreamByLoc_A(100, 200, 0x12345, 0x6789, 800, 90, 3, 8, 9); },
         command(44, words({100, 200, (800u << 16) | 0x2345, (90u << 16) | 0x6789, 3, 8, 9}))},
        {"by name, bank by handle", [] { snd_PlaySoundByNameVolPanPMPB_A(6, "IGNORED", "hit", 700, 90, -5, 9); },
         command(92, byNameBlock(6, nullptr))},
        {"by name, bank by name", [] { snd_PlaySoundByNameVolPanPMPB_A(0, "LEVEL1", "hit", 700, 90, -5, 9); },
         command(92, byNameBlock(0, "LEVEL1"))},
        {"two commands follow one another",
         [] {
             snd_PauseSound(11);
             snd_SetGlobalExcite(40);
         },
         [] {
             std::vector<u8> v = command(19, words({11}));
             std::vector<u8> w = command(39, words({40}));
             v.insert(v.end(), w.begin(), w.end());
             return v;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        withLibrary([&] {
            snd_StartCaching();
            c.call();
            EXPECT_EQ(batchBytes(), c.bytes);
            snd_SendCache();
        });
    }
    EXPECT_EQ(snd_GetDopplerPitchMod(741), 1524);
    EXPECT_EQ(snd_GetDopplerPitchMod(-1), -2);
}

// Commands without payload and callback go straight to the driver when it is
// idle, and into the batch while caching.
TEST(SndLibrary, DirectPath) {
    struct Case {
        int id;
        void (*call)();
    } cases[] = {{8, snd_ResolveBankXREFS},
                 {24, snd_StopAllSounds},
                 {52, snd_StopAllStreams},
                 {55, [] { snd_StreamSafeCdBreak(); }},
                 {70, snd_UnlockVoiceAllocator}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        withLibrary([&] {
            if (c.id == 55) {
                ASSERT_EQ(snd_InitVAGStreamingEx(1, 0x8000, 0, 0), 1u);
            }
            c.call();
            EXPECT_EQ(batchCount(), 0u);
            EXPECT_EQ(gCommBusy, gSyncBuffer);
            while (snd_FlushSoundCommands()) {
            }
            snd_StartCaching();
            c.call();
            EXPECT_EQ(batchBytes(), command(static_cast<u16>(c.id), {}));
            snd_SendCache();
        });
    }
}

// A full batch: the 257th command, or one past the free bytes, sends the
// batch and goes on in the other; the end says how many attempts there were.
TEST(SndLibrary, FullBatchMessages) {
    struct Case {
        const char* what;
        int commands;
        int payload;
        std::string message;
    } cases[] = {
        {"257th command", 257, 0, "snd_SendIOPCommandNoWait: continueing (1).\n"},
        {"past the bytes", 3, 2000, "snd_SendIOPCommandNoWait: continueing (1).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        withLibrary([&] {
            std::vector<u8> payload(static_cast<size_t>(c.payload), 1);
            snd_StartCaching();
            systest::TerminalCapture terminal;
            for (int i = 0; i < c.commands; i++) snd_SendIOPCommandNoWait(41, c.payload, payload.data(), nullptr, 0);
            EXPECT_EQ(terminal.text(), c.message);
            snd_SendCache();
        });
    }
}

TEST(SndLibrary, OversizedPayloadsRefused) {
    withLibrary([] {
        systest::TerminalCapture terminal;
        std::vector<u8> big(4089, 0);
        snd_SendIOPCommandNoWait(41, 4089, big.data(), nullptr, 0);
        EXPECT_EQ(batchCount(), 0u);
        EXPECT_EQ(snd_SendIOPCommandAndWait(38, 65, big.data()), 0u);
        const std::string name(252, 'A');
        EXPECT_EQ(snd_BankLoad(name.c_str(), 0), 0u);
        EXPECT_NE(terminal.text().find("payload of 4089 bytes refused"), std::string::npos) << terminal.text();
        EXPECT_NE(terminal.text().find("payload of 65 bytes refused"), std::string::npos);
        EXPECT_NE(terminal.text().find("is too long (max is 251)"), std::string::npos);
    });
}

// Answers reach their callbacks in the order the commands were queued, once
// each; while caching nothing goes out.
TEST(SndLibrary, CallbackOrderAndCaching) {
    static std::vector<std::pair<u32, u64>> got;
    got.clear();
    withLibrary([] {
        const SndCompleteProc record = [](u32 value, u64 user) { got.emplace_back(value, user); };
        snd_StartCaching();
        for (int g = 0; g < 4; g++) snd_SetMasterVolume(g, 100 * (g + 1));
        for (int g = 3; g >= 0; g--) snd_GetMasterVolume_CB(g, record, 10 + static_cast<u64>(g));
        for (int i = 0; i < 5; i++) snd_FlushSoundCommands();
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(gCommBusy, nullptr);
        snd_SendCache();
        while (snd_FlushSoundCommands()) {
        }
    });
    EXPECT_EQ(got, (std::vector<std::pair<u32, u64>>{{400, 13}, {300, 12}, {200, 11}, {100, 10}}));
}

// A second load while one is in flight is refused with its message.
TEST(SndLibrary, NestedLoadRefused) {
    static int answers = 0;
    answers = 0;
    withLibrary([] {
        systest::TerminalCapture terminal;
        const SndCompleteProc done = [](u32, u64) { answers++; };
        ASSERT_EQ(snd_BankLoad_CB("NOSUCH.VBK", 0, done, 0), 1);
        EXPECT_EQ(snd_BankLoad_CB("NOSUCH.VBK", 0, done, 0), 0);
        EXPECT_EQ(snd_BankLoad("NOSUCH.VBK", 0), 0u);
        snd_BankLoadFromEE_CB(0x100, done, 0);
        while (snd_FlushSoundCommands()) {
        }
        EXPECT_EQ(terminal.text(),
                  "snd_BankLoad_CB: Load already in progress!\n"
                  "snd_BankLoad: Load already in progress!\n"
                  "snd_BankLoadFromEE_CB: Load already in progress!\n");
        EXPECT_EQ(gLoadBusy, 0);
    });
    EXPECT_EQ(answers, 1);
}


// A driver that keeps the end marker of a batch's answer back until the
// library has seen it missing once: the batch in flight stays unanswered for
// one poll.
struct SlowAnswers {
    static SlowAnswers& get() {
        static SlowAnswers s;
        return s;
    }
    bool hold = false, armed = false;
    u32* heldBlock = nullptr;
    u32 heldWords = 0;
    static void server(void*, u32 fno, const void* send, u32, void* receive, u32) {
        SlowAnswers& s = get();
        u32* out = static_cast<u32*>(receive);
        u32 n = 1;
        if (fno == kSndBatchFunction) std::memcpy(&n, send, 4);
        for (u32 i = 1; i <= n; i++) out[i] = 0;
        out[0] = 0xFFFFFFFFu;
        if (s.hold && fno == kSndBatchFunction) {
            s.hold = false;
            s.heldBlock = out;
            s.heldWords = n;
            return;
        }
        out[n + 1] = 0xFFFFFFFFu;
    }
    // The terminal: the first "Sif says" line after arming lets the answer in.
    static void terminal(const char* text) {
        SlowAnswers& s = get();
        systest::captureTerminal(text);
        if (s.armed && s.heldBlock && std::strstr(text, "Sif says")) {
            s.heldBlock[s.heldWords + 1] = 0xFFFFFFFFu;
            s.heldBlock = nullptr;
        }
    }
};

// A batch still full after the first attempt says so, once, before the
// caller goes on.
TEST(SndLibrary, BufferFullAfterTheFirstAttempt) {
    withLibrary([] {
        SlowAnswers& slow = SlowAnswers::get();
        slow = SlowAnswers{};
        host::iopRegisterServer(kSndCommandServer, {SlowAnswers::server, nullptr});
        slow.hold = true;
        snd_GetMasterVolume_CB(0, [](u32, u64) {}, 0);  // batch 0 goes out and stays unanswered
        ASSERT_NE(gCommBusy, nullptr);
        const u8 payload[4] = {};
        {
            systest::TerminalCapture quiet;  // each poll meanwhile finds the answer missing
            for (u32 i = 0; i < kSndBatchCommands; i++) snd_SendIOPCommandNoWait(41, 4, payload, nullptr, 0);
        }
        ASSERT_EQ(batchCount(), static_cast<u32>(kSndBatchCommands));
        systest::terminal().clear();
        sysSetTerminalFn(SlowAnswers::terminal);
        slow.armed = true;
        snd_SendIOPCommandNoWait(41, 4, payload, nullptr, 0);
        sysSetTerminalFn(nullptr);
        EXPECT_EQ(systest::terminal(),
                  "snddrv: Sif says RPC isn't busy, but we still don't have returns from the IOP!\n"
                  "snd_SendIOPCommandNoWait: BUFFER 1 FULL(256)! Sound stalled waiting for IOP comands to finish!\n"
                  "snd_SendIOPCommandNoWait: continueing (2).\n");
        host::sndDriverLoaded(nullptr);  // the real driver back for the stop
    });
}

// The loads' refusals: by location and from memory while a disc read runs
// through the driver ("CD BUSY"), by name at the same moment sent; a loader
// call the platform refuses gives error 262 once, then the driver's answer.
TEST(SndLibrary, CdBusyAndTheRefusedCall) {
    withLibrary([] {
        ASSERT_EQ(snd_InitVAGStreamingEx(1, 0x8000, 0, 0), 1u);
        static u8 buffer[2048];
        ASSERT_EQ(snd_StreamSafeCdRead(20, 1, buffer, nullptr), 1);
        {
        systest::TerminalCapture terminal;
        EXPECT_EQ(snd_BankLoadByLoc(20, 0), 0u);
        EXPECT_EQ(snd_BankLoadFromEE(0x100), 0u);
        snd_BankLoadFromEE_CB(0x100, [](u32, u64) { ADD_FAILURE() << "a refused load answers nothing"; }, 0);
        EXPECT_EQ(snd_BankLoad("NOSUCH.VBK", 0), 0u);  // sent: the driver finds no such file
        EXPECT_EQ(terminal.text(),
                  "snd_BankLoadByLoc: CD BUSY!\n"
                  "snd_BankLoadFromEE: CD BUSY!\n"
                  "snd_BankLoadFromEE_CB: CD BUSY!\n");
        }
        EXPECT_EQ(snd_StreamSafeCdSync(0), 0);
        snd_CloseVAGStreaming();

        systest::TerminalCapture terminal;
        void* server = gSLClientLoaderData.server;
        gSLClientLoaderData.server = nullptr;  // the platform refuses the call
        EXPECT_EQ(snd_BankLoad("NOSUCH.VBK", 0), 0u);
        gSLClientLoaderData.server = server;
        EXPECT_EQ(terminal.text(), "snddrv: RPC call has failed inside snd_BankLoad\n");
        EXPECT_EQ(snd_GetLastLoadError(), 262u);
        EXPECT_EQ(snd_GetLastLoadError(), 0u);  // the driver's answer: nothing failed there
    });
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
