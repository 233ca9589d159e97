// The enemy information pages: lines filled from the character information
// block and written back into their bits, sparing the fields that share
// their words.
#include "debug/menu_npcinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "combat/anmcmd.h"
#include "debug/menu1.h"
#include "fixtures/cha_writer.h"
#include "game/debug/menu_fixture.h"
#include "game/obj/obj_pools_fixture.h"
#include "npc/npc.h"
#include "npc/npc_master.h"
#include "obj/objmanager.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using menutest::frame;
using menutest::tap;

// Builds the one character the page tests edit. Neighbouring fields in a shared word get different
// values, such as attackMulti 6 beside defendMulti 3, so a write that lands in the wrong half of a
// byte changes the word and is noticed. partArmour counts 1 to 7 so that each body part can be
// told by its value.
fixtures::ChaFile infoFile() {
    fixtures::ChaFile f;
    f.headers = {fixtures::chaHeader(0, 0, "main")};
    fixtures::ChaInfo info;
    info.hitPoints = 250;
    info.armour = 40;
    info.attackMulti = 6;
    info.defendMulti = 3;
    info.sidestep = 2;
    info.ctrAttack = 5;
    info.ctrSidestep = 4;
    info.ctrBackup = 1;
    info.taunt = 2;
    info.switchAttackerTime = 8;
    info.multipleLockTime = 20;
    info.partArmour = {1, 2, 3, 4, 5, 6, 7};
    info.maxGroundAttackHeight = 60;
    info.minGrabHeight = 100;
    info.crawl = 3;
    info.throwDefendMax = 4;
    f.info = fixtures::chaInfoBytes(info);
    return f;
}

// The character chosen for editing and `handler`'s page open; fn gets the
// page and the block's bytes.
int withInfoPage(MenuPageFn handler, const std::function<void(_Menu*, u8*)>& fn) {
    // The character data lives on this lambda's stack while fEditState points at it, so everything
    // that uses the page has to happen in here. An ASSERT that fails inside fn leaves only fn, and
    // the clean-up below still runs.
    return menutest::withMenus(
        [&] {
            CharacterData d;
            d.init();
            ASSERT_NE(d.load("ENEMY"), 0);
            // Set before the handler runs, since the handler finds the block to show through the
            // edit state.
            fEditState.charData = &d;
            _Menu* page = fMenuBuffer.mallocMenuItem();
            page->init("page", handler, nullptr, nullptr, nullptr, 0, 0, 0, 0);
            // Called once by hand because the tests read the page's data words before they run
            // their first frame.
            handler(page);
            fn(page, reinterpret_cast<u8*>(&d.info));
            while (fCurrMenuWindow) menu_windowCloseCurrent();
            // Drops the pointer to d before d goes out of scope.
            fEditState.init();
        },
        {{"game\\ENEMY.cha", fixtures::chaBytes(infoFile())}});
}

u32 word(const u8* b, unsigned at) {
    // Puts the lowest byte first: 28 36 20 00 in hex gives 0x00203628, which is word4 below. The
    // top byte is widened to u32 before its shift, as a value of 128 or more shifted by 24 does
    // not fit a signed int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<u32>(b[at + 3]) << 24;
}

}  // namespace

// Each row changes one line of the page, lets a frame pass and compares the whole word that holds
// the field, then the rest of the block. The expected word is the original with only the field's
// own bits replaced: for "attack freq (multi)" 0x00203628 loses its 0x600 and takes 0xa00, giving
// 0x00203a28.
TEST(NpcInfoPages, LinesFillFromTheBlockAndEachWriteSparesItsNeighbours) {
    struct Row {
        const char* line;
        unsigned dataWord;
        s64 value;
        unsigned at;   // the word that holds it
        u32 expected;  // that word after the write
    };
    // Word 4: armour 40 (byte 4), attack multi 6 and defend multi 3
    // (byte 5), sidestep 2 (bits 20..23). Word 8: ctr attack 5 and ctr
    // backup 1 (byte 8), ctr sidestep 4 and taunt 2 (byte 9), switch time 8,
    // lock time 20.
    const u32 word4 = 40 | 0x36 << 8 | 2 << 20, word8 = 0x15 | 0x24 << 8 | 8 << 16 | 20u << 24;
    // The rows cover both halves of a byte, whole bytes at either end of a word, and a field that
    // takes a word to itself. The top byte of word 8 needs an unsigned constant: 60u << 24.
    const Row rows[] = {
        {"attack freq (multi)", 3, 10, 4, (word4 & ~0xf00u) | 0xa00},
        {"armor", 1, 99, 4, (word4 & ~0xffu) | 99},
        {"ctr: backup freq", 13, 7, 8, (word8 & ~0xf0u) | 0x70},
        {"ctr: sidestep freq", 12, 9, 8, (word8 & ~0xf00u) | 0x900},
        {"multiple lock time", 16, 60, 8, (word8 & 0xffffff) | 60u << 24},
        {"hit points", 0, 10000, 0, 10000},
    };
    // The file is loaded afresh for each row, so no row sees the write of the one before.
    for (const Row& r : rows) {
        std::string title;
        s64 before = -1;
        u32 after = 0;
        bool othersKept = false;
        ASSERT_EQ(withInfoPage(menu_npcInfoMenu,
                               [&](_Menu* page, u8* block) {
                                   title = page->getTitle();
                                   u8 copy[256];
                                   std::memcpy(copy, block, 256);
                                   before = page->getData(r.dataWord);
                                   page->setData(r.dataWord, r.value);
                                   // setData changes the page's own data word; the block is looked
                                   // at after a frame has given the page its turn to store it.
                                   frame();
                                   after = word(block, r.at);
                                   // The edited word is carried over into the snapshot, so the
                                   // comparison that follows covers only the other 252 of the 256
                                   // bytes.
                                   std::memcpy(copy + r.at, block + r.at, 4);
                                   othersKept = std::memcmp(copy, block, 256) == 0;
                               }),
                  0)
            << r.line;
        EXPECT_EQ(title, "Npc Info Menu");
        EXPECT_EQ(after, r.expected) << r.line << " (was " << before << ")";
        EXPECT_TRUE(othersKept) << r.line << " changed another word";
    }
}

TEST(NpcInfoPages, BodyArmorLinesAreBytes20To26) {
    s64 filled[7] = {};
    u8 after[7] = {};
    std::string title;
    ASSERT_EQ(withInfoPage(menu_bodyArmorNpcInfo,
                           [&](_Menu* page, u8* block) {
                               title = page->getTitle();
                               for (unsigned i = 0; i < 7; i++) filled[i] = page->getData(i);
                               page->setData(6, 100);
                               frame();
                               std::memcpy(after, block + 20, 7);
                           }),
              0);
    EXPECT_EQ(title, "Npc Info Body Armor Men") << "a title keeps the 23 characters a page holds";
    for (unsigned i = 0; i < 7; i++) EXPECT_EQ(filled[i], static_cast<s64>(i + 1));
    const u8 expected[7] = {1, 2, 3, 4, 5, 6, 100};
    EXPECT_EQ(std::memcmp(after, expected, 7), 0);
}

// All three enemies are made under the name "FOE", so only the kind separates them: a and b are 9,
// c is 10. The value set in a's character data must reach the life of a and b, while c keeps its
// 5.
TEST(NpcInfoPages, LoadCharInfoUpdatesTheEditedKindOnly) {
    struct Seen {
        // The zeros match none of the expected values, so a set-up that stops early at an ASSERT
        // cannot pass the checks at the end.
        float edited = 0, sameKind = 0, otherKind = 0, afterPlayer = 0;
    } seen;
    ASSERT_EQ(objtest::onEnemyDisc(
                  [&] {
                      objtest::freshPools();
                      gObjManager = &game.objManager;
                      gNpcMaster = &game.npcMaster;
                      game.npcMaster.init();
                      ObjHandle* a = game.objManager.createObj(kObjNpc, "FOE", nullptr, eObjId(9));
                      ObjHandle* b = game.objManager.createObj(kObjNpc, "FOE", nullptr, eObjId(9));
                      ObjHandle* c = game.objManager.createObj(kObjNpc, "FOE", nullptr, eObjId(10));
                      ObjHandle* p = game.objManager.createObj(kObjPlayer, "SELF", nullptr, eObjId(6));
                      ASSERT_TRUE(a && b && c && p);
                      game.npcMaster.updateNpcArray();
                      auto maxHp = [](ObjHandle* h) {
                          return static_cast<Npc*>(static_cast<Obj3D*>(h->obj))->life.maxHitPoints;
                      };
                      fEditState.obj = a;
                      fEditState.charData = static_cast<Npc*>(static_cast<Obj3D*>(a->obj))->characterData;
                      ASSERT_NE(fEditState.charData, nullptr);
                      fEditState.charData->info.hitPoints = 321;  // as "hit points" leaves it
                      // The player is tried first, while a still has its 5 hit points. After a
                      // successful load a would already hold 321, and the check could not tell
                      // whether the call had done nothing.
                      fEditState.obj = p;
                      menu_npcInfoLoad();
                      seen.afterPlayer = maxHp(a);
                      fEditState.obj = a;
                      menu_npcInfoLoad();
                      seen.edited = maxHp(a);
                      seen.sameKind = maxHp(b);
                      seen.otherKind = maxHp(c);
                      fEditState.init();
                  },
                  {"FOE"}),
              0);
    EXPECT_FLOAT_EQ(seen.afterPlayer, 5.0f) << "the player edited: nothing taken up";
    EXPECT_FLOAT_EQ(seen.edited, 321.0f);
    EXPECT_FLOAT_EQ(seen.sameKind, 321.0f);
    EXPECT_FLOAT_EQ(seen.otherKind, 5.0f);
}

}  // namespace VORUNDEL_TEST_FILE
