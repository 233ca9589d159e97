// The sage's blocking slot functions on the host card: the merge of a
// slot's progress and unlocks, the cheat and outfit write-backs, and the
// files of the wrong size that stop them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/pad_fixture.h"
#include "common/sys_fixture.h"
#include "fixtures/save_writer.h"
#include "flow/game.h"
#include "shell/mcgame_save.h"
#include "tSystem/mcMemCardManager.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using fixtures::SaveDamage;
namespace fs = std::filesystem;

// The set's folder and the main file inside it share one name, so setDir() + "/BEQTMS-40872" is a
// file and setDir() alone a folder.
std::string setDir() { return host::mcFolder(0, 0) + "/BEQTMS-40872"; }

// A file that cannot be opened comes back as an empty vector, not as an error.
std::vector<u8> readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Opening for output truncates, so writing a vector one byte shorter leaves a file one byte
// shorter. The stream closes on return, before a card function reads the file.
void writeFile(const std::string& p, const std::vector<u8>& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Takes the game's words as it is built and puts them back as it is destroyed. The two arena
// tables cannot be copied by member initialisers, so the constructor body copies them.
struct SageWords {
    u64 sFlags = Game::sFlags;
    u32 c0 = Game::fPlayer1SecretCodeFlags0, c1 = Game::fPlayer1SecretCodeFlags1;
    u32 a0 = Game::fPlayer1SecretCodeActiveFlags0, a1 = Game::fPlayer1SecretCodeActiveFlags1;
    u32 o0 = Game::overridePlayer1SecretCodeFlags0, o1 = Game::overridePlayer1SecretCodeFlags1;
    u8 idols = Game::fIdolCnt;
    float times[6];
    u8 bodies[6];
    SageWords() {
        // The sizes come from the local arrays: six floats are 24 bytes, six counts are 6.
        std::memcpy(times, Game::fArenaBestTimes, sizeof times);
        std::memcpy(bodies, Game::fArenaBestBodyCnt, sizeof bodies);
    }
    ~SageWords() {
        Game::sFlags = sFlags;
        Game::fPlayer1SecretCodeFlags0 = c0, Game::fPlayer1SecretCodeFlags1 = c1;
        Game::fPlayer1SecretCodeActiveFlags0 = a0, Game::fPlayer1SecretCodeActiveFlags1 = a1;
        Game::overridePlayer1SecretCodeFlags0 = o0, Game::overridePlayer1SecretCodeFlags1 = o1;
        Game::fIdolCnt = idols;
        std::memcpy(Game::fArenaBestTimes, times, sizeof times);
        std::memcpy(Game::fArenaBestBodyCnt, bodies, sizeof bodies);
    }
};

struct SageTest : ::testing::Test {
    // gtest builds a new fixture object for each test, so the words are taken before SetUp and put
    // back after TearDown, also when an ASSERT leaves the test body early.
    SageWords keep;
    void SetUp() override { padtest::resetHost("mcgsage"); }
    void TearDown() override { padtest::resetHost("mcgsage"); }

    // Runs `fn` with the card manager and the temp buffer.
    static int run(const std::function<void()>& fn) {
        static sysControlSystem* cs;
        const int rc = systest::runOnConsole([&] {
            // The memory system comes up first and goes down last; the control system and the card
            // manager live between the two, and the teardown below runs in the reverse order.
            memCreate();
            cs = new sysControlSystem;
            cs->Init();
            mcCreate();
            // This object ends with the lambda, so fn has to copy out what it wants from the
            // console, such as warning text, before it returns.
            sysStatus status;  // the warnings' console
            status.Init(32768, 32768, 40);
            fn();
        });
        mcDestroy();
        delete cs;
        memDestroy();
        return rc;
    }

    // Uses slot 1 throughout: the summary in the main file, SAVE1 and UNL1. outfitIdols packs the
    // outfit in its low four bits and the idol count above them, so 0x23 is outfit 3 with two
    // idols.
    static void writeSet(const fixtures::SaveSlot& s, const fixtures::SaveUnlocked& u, u8 outfitIdols) {
        fixtures::SaveMain m;
        m.slots[1].level = s.level;
        m.slots[1].outfitIdols = outfitIdols;
        ASSERT_TRUE(fixtures::saveWriteSet(host::mcFolder(0, 0), m, 1, s, u));
    }
};

TEST_F(SageTest, LoadMergesTheSlotsProgressAndUnlocks) {
    fixtures::SaveSlot s;
    // The slot and the running game both start with all story bits set, so a zero bit in the
    // merged word can only come from the unlocked items' idol bits.
    s.storyFlags = ~0ull;
    s.codeFlags1 = 0xFFFFFFFFu;
    s.activeCodes0 = 0x2000, s.activeCodes1 = 0x5;
    fixtures::SaveUnlocked u;
    u.codeFlags0 = 0x700;
    u.codeFlags1 = 0xFFFFFFFFu;
    // Bit 21 of the high word is bit 32 + 21 = 53 of the 64-bit story flags, so 0x3 here sets bits
    // 53 and 54, one for each of two idols.
    u.storyFlagsHigh = 0x3u << 21;
    u.arenaBestBodyCnt[1] = 9;
    writeSet(s, u, 0x23);  // outfit 3, two idols
    Game::sFlags = ~0ull;
    Game::fPlayer1SecretCodeFlags1 = 0xFFFFFFFFu;
    Game::overridePlayer1SecretCodeFlags0 = 0x1;
    Game::overridePlayer1SecretCodeFlags1 = 0x100000;  // inside no kept or copied mask
    bool ok = false;
    ASSERT_EQ(run([&] { ok = mcgLoadSageGame(0, 1); }), 0);
    EXPECT_TRUE(ok);
    // 0x700 comes from the unlocked items and bit 0 from the override word, which the load folds
    // in and then clears.
    EXPECT_EQ(Game::fPlayer1SecretCodeFlags0, 0x701u);
    // The first three masks fill all 32 bits without overlapping: 0x001E4928 and 0x0001B6D7 make
    // up bits 0 to 20, 0xFFE00000 the rest. The word therefore comes out all ones.
    EXPECT_EQ(Game::fPlayer1SecretCodeFlags1, 0xFFE00000u | 0x001E4928u | 0x0001B6D7u | 0x100000u);
    EXPECT_EQ(Game::overridePlayer1SecretCodeFlags0 | Game::overridePlayer1SecretCodeFlags1, 0u);
    // Bits 42..52 and 59..63 kept, 0..41 from the slot, the idols from the unlocked items.
    EXPECT_EQ(Game::sFlags, ~(0x3Full << 53) | (0x3ull << 53));
    // The slot's own active word is 0x2000 with no outfit bit, so the 0x4 has to come from the
    // summary's outfit number, 3, as bit 3 - 1.
    EXPECT_EQ(Game::fPlayer1SecretCodeActiveFlags0, 0x2000u | 0x4u);  // outfit 3: bit 2
    EXPECT_EQ(Game::fPlayer1SecretCodeActiveFlags1, 0x5u);
    // Both sources agree on two: story bits 53 and 54, and the upper half of 0x23.
    EXPECT_EQ(Game::fIdolCnt, 2);
    EXPECT_EQ(Game::fArenaBestBodyCnt[1], 9);
}

// Files of the wrong size stop the sage functions with their warnings and
// leave the card as it was.
TEST_F(SageTest, WrongSizedFilesFail) {
    // One row is a file to shorten, the call to make and the warning to expect. The warning names
    // both the function and the file, so a call that stops at a different read does not pass.
    struct Case {
        const char* name;
        const char* file;
        std::function<bool()> call;
        const char* warning;
    } cases[] = {
        {"load, short slot", "SAVE1", [] { return mcgLoadSageGame(0, 1); },
         "mcgLoadSageGame - failed to read save buffer"},
        {"load, short unlocked items", "UNL1", [] { return mcgLoadSageGame(0, 1); },
         "mcgLoadSageGame - failed to read unlocked items file"},
        {"load, short main", "BEQTMS-40872", [] { return mcgLoadSageGame(0, 1); },
         "mcgLoadSageGame - failed to read main file"},
        {"cheats, short slot", "SAVE1", [] { return mcgSaveSageCheats(0, 1); },
         "mcgSaveSageCheats - failed to read save buffer"},
        {"outfit, short main", "BEQTMS-40872", [] { return mcgSaveSageOutfit(0, 1); },
         "mcgSaveSageOutfit - failed to read main file"},
        {"outfit, short slot", "SAVE1", [] { return mcgSaveSageOutfit(0, 1); },
         "mcgSaveSageOutfit - failed to read save buffer"},
    };
    for (const Case& c : cases) {
        // The set is written anew for each row, so a file shortened by the row before cannot
        // decide this one.
        padtest::resetHost("mcgsage");
        writeSet(fixtures::SaveSlot{}, fixtures::SaveUnlocked{}, 0);
        std::vector<u8> b = readFile(setDir() + "/" + c.file);
        b.pop_back();
        writeFile(setDir() + "/" + c.file, b);
        // Read after the shortening: in the SAVE1 rows the bytes to be preserved are those of the
        // short file itself.
        const std::vector<u8> before = readFile(setDir() + "/SAVE1");
        // Starts true, so the check below fails unless the call itself returned false.
        bool ok = true;
        std::string text;
        ASSERT_EQ(run([&] {
                      systest::TerminalCapture terminal;
                      sysStatus::Status()->SetEnableWarnings(true);
                      ok = c.call();
                      // Copied while the capture still exists; it ends with this lambda.
                      text = terminal.text();
                  }),
                  0)
            << c.name;
        EXPECT_FALSE(ok) << c.name;
        EXPECT_NE(text.find(c.warning), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(readFile(setDir() + "/SAVE1"), before) << c.name;
        EXPECT_FALSE(memIsTempBufferLocked()) << c.name;
    }
}

// Both write-backs run in one console session, cheats first. The order shows in the slot: the
// outfit call stores the game's whole code words over what the cheat call merged there.
TEST_F(SageTest, CheatsAndOutfitWriteBack) {
    fixtures::SaveSlot s;
    s.codeFlags0 = 0x88FF;  // other bits kept
    s.activeCodes0 = 0x0001;
    fixtures::SaveUnlocked u;
    u.codeFlags0 = 0x8000;
    writeSet(s, u, 0x30);
    Game::fPlayer1SecretCodeFlags0 = 0x7700 | 0x0800;
    Game::fPlayer1SecretCodeActiveFlags0 = 0x4000 | 0x0010;  // the strong code, outfit 5
    Game::fPlayer1SecretCodeFlags1 = 0xABC;
    bool cheats = false, outfit = false;
    ASSERT_EQ(run([&] {
                  cheats = mcgSaveSageCheats(0, 1);
                  outfit = mcgSaveSageOutfit(0, 1);
              }),
              0);
    EXPECT_TRUE(cheats);
    EXPECT_TRUE(outfit);
    fixtures::SaveSlot back;
    fixtures::SaveUnlocked ub;
    fixtures::SaveMain mb;
    // Read from the host files after the card manager is gone, so the checks see what reached the
    // card, not what was left in memory.
    ASSERT_TRUE(fixtures::saveReadSlot(readFile(setDir() + "/SAVE1"), back));
    ASSERT_TRUE(fixtures::saveReadUnlocked(readFile(setDir() + "/UNL1"), ub));
    ASSERT_TRUE(fixtures::saveReadMain(readFile(setDir() + "/BEQTMS-40872"), mb));
    // The outfit write-back stores the whole code words after the cheats.
    EXPECT_EQ(back.codeFlags0, 0x7F00u);
    EXPECT_EQ(back.codeFlags1, 0xABCu);
    // The whole active word replaces the slot's 0x0001, so the strong code goes along with the
    // outfit bit.
    EXPECT_EQ(back.activeCodes0, 0x4010u);
    // Only the 0x7700 bits are merged into the unlocked items: the game's 0x0800 stays out and the
    // file's own 0x8000 survives, giving 0xF700.
    EXPECT_EQ(ub.codeFlags0, 0x8000u | 0x7700u);
    // Active bit 4 means outfit 5, which goes into the low four bits; the three idols of 0x30 are
    // kept.
    EXPECT_EQ(mb.slots[1].outfitIdols, 0x35);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
