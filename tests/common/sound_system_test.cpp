// The engine's sound system over the library and the host's driver: the
// level's bank slots loaded one at a time, records, pending stops, looping
// streams, run-time bank swaps and loads that never start.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "fixtures/bank_writer.h"
#include "host/kernel.h"
#include "host/snd.h"
#include "snddrv/snddrv.h"
#include "sys_fixture.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

std::vector<s16> tone(int n, int amplitude) {
    std::vector<s16> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        v[static_cast<size_t>(i)] = static_cast<s16>(amplitude * std::sin(i * 440.0 * 2 * M_PI / 48000));
    return v;
}

// Sound 0 lasts 12 ms, sound 1 loops.
std::vector<u8> bank(const char* name) {
    fixtures::BankSoundSpec once;
    once.name = "once";
    once.samples = tone(28 * 20, 9000);
    fixtures::BankSoundSpec loop = once;
    loop.name = "loop";
    loop.loopFrame = 5;
    return fixtures::bankImage(name, {once, loop});
}

void waitFields(u64 n) {
    u64 until = host::fieldCount() + n;
    host::waitUntil([](void* c) { return host::fieldCount() >= *static_cast<u64*>(c); }, &until, "fields");
}

// The game's frame: an update, then the answers polled in.
void frame(sysSoundSystem& ss, int fields = 1) {
    ss.Update();
    waitFields(static_cast<u64>(fields));
    while (snd_FlushSoundCommands()) {
    }
}

class SoundSystem : public ::testing::Test {
protected:
    void SetUp() override {
        root = filetest::scratch("sound");
        filetest::mountDisc(root,
                            filetest::wadOf({{"sounds/a.bnk", bank("A")},
                                             {"sounds/b.bnk", bank("B")},
                                             {"sounds/c.bnk", bank("C")},
                                             {"sounds/bad.bnk", {'V', 'B', 'K', '1', 0, 0}}}),
                            {{"SND\\TRACK.VAG", fixtures::vagTrack(tone(48000 / 10, 9000), 48000)}});
        status.Init(0, 0, 40);
        status.SetEnableWarnings(true);
    }
    void TearDown() override {
        host::sndCapture(false);
        host::discUnmount();
    }
    // Runs `body` with the disc's WAD open and the sound system started as the
    // engine starts it.
    void run(const std::function<void(sysSoundSystem&)>& body) {
        int rc = systest::runOnConsole([&] {
            pltCdInit(0);
            static sysCDFile* fs;
            fs = new sysCDFile;
            FileInterface::SetFileInterface(fs);
            ASSERT_EQ(fs->initWadFile("\\VORUNDL\\DEMO.WAD"), 1);
            host::sndDriverLoaded(nullptr);
            static sysSoundSystem* ss;
            ss = new sysSoundSystem;
            ss->InitSoundSystem();
            body(*ss);
            ss->DestroySoundSystem();
            delete ss;
            FileInterface::SetFileInterface(nullptr);
            delete fs;
        });
        EXPECT_EQ(rc, 0);
    }
    static int loaded(const sysSoundSystem& ss) {
        int n = 0;
        for (s32 h : ss.bankHandle) n += h != 0;
        return n;
    }
    // Registers the level's banks and loads them as the sound manager does.
    static void loadLevel(sysSoundSystem& ss, std::vector<std::string>& names) {
        for (std::string& n : names) ASSERT_GE(ss.LoadSoundBank(n.data(), -1), 0);
        ss.loadState = 1;
        ss.FinishBankLoad();
    }
    std::string root;
    systest::TerminalCapture terminal;
    sysStatus status;
};

// Six automatic slots then -1; a slot past the six is refused; a level load
// starts one bank an update and ends with the slots named as registered,
// banks missing from the WAD or refused by the driver leaving empty slots.
TEST_F(SoundSystem, LevelBanksOneAnUpdate) {
    run([](sysSoundSystem& ss) {
        static char names[7][32] = {"sounds/a.bnk", "sounds/missing.bnk", "sounds/b.bnk", "sounds/bad.bnk",
                                    "sounds/c.bnk", "", "x"};
        for (int i = 0; i < 6; i++) EXPECT_EQ(ss.LoadSoundBank(names[i], -1), i);
        EXPECT_EQ(ss.LoadSoundBank(names[6], -1), -1);
        EXPECT_EQ(ss.LoadSoundBank(names[6], 6), -1);
        EXPECT_EQ(ss.numBanks, 6);
        ss.loadState = 1;
        int rounds = 0;
        while (ss.loadState != 3 && rounds < 100) {
            const int before = loaded(ss);
            frame(ss, 3);
            EXPECT_LE(loaded(ss), before + 1);
            rounds++;
        }
        EXPECT_EQ(ss.loadState, 3);
        EXPECT_GE(rounds, 7);
        EXPECT_EQ(sysSoundSystem::load_busy, 0);
        const bool filled[6] = {true, false, true, false, true, false};
        for (int i = 0; i < 6; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(ss.GetBank(i) != 0, filled[i]);
            EXPECT_STREQ(ss.bankName[i], names[i]);
        }
        EXPECT_NE(ss.GetBank(0), ss.GetBank(2));
        EXPECT_EQ(ss.GetBank(6), 0);
        // A second FinishBankLoad has nothing to do.
        ss.FinishBankLoad();
        // A load the library refuses (another one in flight) clears the busy
        // mark, so that the sequence goes on with an empty slot.
        ss.Reset();
        EXPECT_EQ(loaded(ss), 0);
        ASSERT_EQ(snd_BankLoad_CB("NOSUCH.VBK", 0, [](u32, u64) {}, 0), 1);
        sysSoundSystem::load_busy = 1;
        ss.LoadBank("sounds/a.bnk", sysSoundSystem::LoadCB, reinterpret_cast<void**>(&ss.bankHandle[0]));
        EXPECT_EQ(sysSoundSystem::load_busy, 0);
        while (snd_FlushSoundCommands()) {
        }
        EXPECT_EQ(ss.GetBank(0), 0);
    });
}

// A level whose banks were partly missing, then a level with fewer banks:
// the second load fills its own slots only, and the slots the first filled
// or left empty name nothing, although the first level's names lay in a
// buffer since written over.
TEST_F(SoundSystem, TheNextLevelReadsNoNameTheLastOneLeft) {
    run([](sysSoundSystem& ss) {
        static char first[4][32] = {"sounds/a.bnk", "sounds/missing.bnk", "sounds/b.bnk", "sounds/gone.bnk"};
        for (char* n : first) ASSERT_GE(ss.LoadSoundBank(n, -1), 0);
        ss.loadState = 1;
        ss.FinishBankLoad();
        EXPECT_EQ(loaded(ss), 2);
        ss.Reset();
        for (char* n : first) std::snprintf(n, 32, "sounds/stale.bnk");
        static char second[32] = "sounds/c.bnk";
        ASSERT_EQ(ss.LoadSoundBank(second, -1), 0);
        ss.loadState = 1;
        ss.FinishBankLoad();
        EXPECT_STREQ(ss.bankName[0], "sounds/c.bnk");
        EXPECT_NE(ss.GetBank(0), 0);
        for (int i = 1; i < sysSoundSystem::kBanks; i++) {
            SCOPED_TRACE(i);
            EXPECT_STREQ(ss.bankName[i], "");
            EXPECT_EQ(ss.GetBank(i), 0);
        }
    });
}

// Records: all 50 taken gives -3, a bank slot past the six gives -3 and sends
// nothing, a locked record that has ended stays taken until unlocked, record
// 0 is taken first, and the tick is asked for once.
TEST_F(SoundSystem, RecordsLocksAndTheTick) {
    run([](sysSoundSystem& ss) {
        std::vector<std::string> names = {"sounds/a.bnk"};
        loadLevel(ss, names);
        ASSERT_NE(ss.GetBank(0), 0);
        const u32 playsBefore = host::sndCommandsServed(17);
        for (int slot : {6, 7, 100, -1}) EXPECT_EQ(ss.PlaySound(slot, 0, 1024, 0, false, 0), -3) << slot;
        frame(ss);
        EXPECT_EQ(host::sndCommandsServed(17), playsBefore);

        for (int i = 0; i < sysSoundSystem::kSounds; i++) ASSERT_EQ(ss.PlaySound(0, 0, 1024, 0, i < 2, 0), i);
        EXPECT_EQ(ss.PlaySound(0, 0, 1024, 0, false, 0), -3);
        for (int i = 0; i < 10; i++) frame(ss);  // every sound has ended
        for (int i = 0; i < sysSoundSystem::kSounds; i++) EXPECT_FALSE(ss.IsSoundPlaying(i)) << i;
        // Records 0 and 1 are locked: the next start takes record 2.
        EXPECT_EQ(ss.PlaySound(0, 0, -1, 0, false, 0), 2);
        ss.UnlockSoundHandle(1);
        EXPECT_EQ(ss.PlaySound(0, 0, -1, 0, false, 0), 1);
        ss.UnlockSoundHandle(0);
        EXPECT_EQ(ss.PlaySound(0, 0, -1, 0, false, 0), 0);
        for (int h : {-1, 50}) {
            EXPECT_EQ(ss.StopSound(h), -4);
            EXPECT_EQ(ss.SetSoundVolPan(h, 1, 1), -4);
            EXPECT_FALSE(ss.IsSoundPlaying(h));
            EXPECT_EQ(ss.GetSoundHandle(h), nullptr);
        }
        for (int i = 0; i < 20; i++) frame(ss);
        EXPECT_EQ(host::sndCommandsServed(65), 1u);
        EXPECT_GT(host::sndCommandsServed(66), 20u);  // the voice words are asked for again and again
    });
}

// With the sound system up the file system reads the disc through the
// driver; a read the driver refuses (a buffer off its word boundary) is a
// failed read, never a success over bytes nobody wrote.
TEST_F(SoundSystem, ARefusedDiscReadFails) {
    run([](sysSoundSystem&) {
        FileInterface* fs = FileInterface::pFileSystem;
        sysFILE f = fs->Open("sounds/a.bnk", 1, -1, 0);
        ASSERT_GT(f.size, 0);
        alignas(16) static u8 raw[2 * 2048 + 16];
        std::memset(raw, 0xEE, sizeof raw);
        EXPECT_EQ(fs->Read(raw + 1, 2049, f), -1);
        EXPECT_EQ(fs->Read(raw, 2049, f), 2049);
        const std::vector<u8> a = bank("A");
        EXPECT_EQ(std::memcmp(raw, a.data(), std::min<size_t>(a.size(), 2048)), 0) << "the bank's bytes arrived";
        fs->Close(f);
    });
}

// Stops asked for before the start is confirmed wait in 16 slots and are
// served by the update after it; a 17th is dropped with a held warning and
// its sound plays on.
TEST_F(SoundSystem, PendingStops) {
    run([](sysSoundSystem& ss) {
        std::vector<std::string> names = {"sounds/a.bnk"};
        loadLevel(ss, names);
        std::vector<int> handles;
        for (int i = 0; i < 17; i++) {
            const int h = ss.PlaySound(0, 1, 1024, 0, false, 0);
            ASSERT_EQ(h, i);
            ASSERT_EQ(ss.GetSoundHandle(h)->driverHandle, -1);
            EXPECT_EQ(ss.StopSound(h), 0);
            handles.push_back(h);
        }
        EXPECT_NE(systest::terminal().find("Warning: sysSoundSystem::StopSound-too many stop requests"),
                  std::string::npos)
            << systest::terminal();
        for (int i = 0; i < 4; i++) frame(ss, 2);
        for (int h : handles) EXPECT_EQ(ss.IsSoundPlaying(h), h == 16) << h;
        for (s32 p : ss.pendingStop) EXPECT_EQ(p, -1);
        EXPECT_EQ(host::sndActiveVoices(), 1);
        // Stopped for good now that it has started.
        ss.StopSound(16);
        for (int i = 0; i < 3; i++) frame(ss);
        EXPECT_FALSE(ss.IsSoundPlaying(16));
    });
}

// A looping stream restarts when the driver reports its end, the finish
// callback called each time; after SetSoundVolPan the restart plays with the
// new volume and pan. Stopping it ends the loop.
TEST_F(SoundSystem, LoopingStreamRestarts) {
    static std::vector<int> finished;
    finished.clear();
    run([](sysSoundSystem& ss) {
        const host::DiscFile* t = host::discFind("SND\\TRACK.VAG");
        ASSERT_NE(t, nullptr);
        ss.SetSoundFinishCallback([](int h) { finished.push_back(h); });
        const int h = ss.PlayVAGStream(static_cast<int>(t->lsn), 0, 0, 0, 1024, 270, 0, 0, 0, true, false);
        ASSERT_EQ(h, 0);
        frame(ss);
        ASSERT_GT(ss.GetSoundHandle(h)->driverHandle, 0);
        EXPECT_EQ(ss.SetSoundVolPan(h, 512, 90), 1);
        EXPECT_EQ(ss.GetSoundHandle(h)->streamParams[4], 512);
        EXPECT_EQ(ss.GetSoundHandle(h)->streamParams[5], 90);
        const u32 startsBefore = host::sndCommandsServed(44);
        // The track lasts five fields.
        for (int i = 0; i < 8 && finished.empty(); i++) frame(ss);
        ASSERT_EQ(finished, std::vector<int>{h});
        frame(ss);
        EXPECT_EQ(host::sndCommandsServed(44), startsBefore + 1);
        EXPECT_TRUE(ss.IsSoundPlaying(h));
        host::sndCapture(true);
        frame(ss, 3);
        double left = 0, right = 0, peak = 0;
        const std::vector<s16>& pcm = host::sndCaptured();
        for (size_t f = 0; f + 1 < pcm.size(); f += 2) {
            left += std::abs(pcm[f]);
            right += std::abs(pcm[f + 1]);
            peak = std::max(peak, std::fabs(pcm[f + 1]));
        }
        EXPECT_EQ(left, 0);
        EXPECT_GT(right, 0);
        EXPECT_LT(peak, 9000 * 0.6);  // half the volume
        host::sndCapture(false);
        for (int i = 0; i < 8 && finished.size() < 2; i++) frame(ss);
        EXPECT_EQ(finished.size(), 2u);
        EXPECT_EQ(ss.StopVAGStream(h), 0);
        for (int i = 0; i < 8; i++) frame(ss);
        EXPECT_FALSE(ss.IsSoundPlaying(h));
        EXPECT_EQ(host::sndActiveVoices(), 0);
        EXPECT_EQ(ss.PlaySound(0, 0, 1024, 0, false, 0), 0);  // the record is free again
    });
}

// ReplaceBank unloads the named bank and loads the new one into its slot, the
// callback called once the load is done; an unknown name queues nothing; a
// new bank that is not in the WAD ends with an empty slot and an idle queue.
TEST_F(SoundSystem, ReplaceBank) {
    static std::vector<unsigned int> done;
    done.clear();
    run([](sysSoundSystem& ss) {
        std::vector<std::string> names = {"sounds/a.bnk", "sounds/b.bnk"};
        loadLevel(ss, names);
        const s32 b = ss.GetBank(1);
        ASSERT_NE(b, 0);
        auto cb = [](unsigned int p) { done.push_back(p); };
        EXPECT_EQ(ss.ReplaceBank("sounds/none.bnk", "sounds/c.bnk", cb, 9), 0);
        EXPECT_FALSE(ss.IsInstructionQueueBusy());
        EXPECT_EQ(ss.ReplaceBank("SOUNDS/A.BNK", "sounds/c.bnk", cb, 7), 1);
        EXPECT_TRUE(ss.IsInstructionQueueBusy());
        for (int i = 0; i < 20 && ss.IsInstructionQueueBusy(); i++) frame(ss);
        EXPECT_FALSE(ss.IsInstructionQueueBusy());
        EXPECT_EQ(done, std::vector<unsigned int>{7});
        EXPECT_STREQ(ss.bankName[0], "sounds/c.bnk");
        EXPECT_NE(ss.GetBank(0), 0);
        EXPECT_EQ(ss.GetBank(1), b);
        const int h = ss.PlaySound(0, 1, 1024, 0, false, 0);
        frame(ss);
        EXPECT_GT(ss.GetSoundHandle(h)->driverHandle, 0);  // the new bank plays
        ss.StopSound(h);

        EXPECT_EQ(ss.ReplaceBank("sounds/b.bnk", "sounds/missing.bnk", cb, 8), 1);
        for (int i = 0; i < 20 && ss.IsInstructionQueueBusy(); i++) frame(ss);
        EXPECT_FALSE(ss.IsInstructionQueueBusy());
        EXPECT_EQ(done, (std::vector<unsigned int>{7, 8}));
        EXPECT_EQ(ss.GetBank(1), 0);
        // The queue goes on with the next swap.
        EXPECT_EQ(ss.ReplaceBank("sounds/c.bnk", "sounds/a.bnk", cb, 6), 1);
        for (int i = 0; i < 20 && ss.IsInstructionQueueBusy(); i++) frame(ss);
        EXPECT_EQ(done, (std::vector<unsigned int>{7, 8, 6}));
        EXPECT_NE(ss.GetBank(0) | ss.GetBank(1), 0);
    });
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
