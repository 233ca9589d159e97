// The pause menu's save with a save scroll, run inside the demo level on the
// host card: a save that succeeds uses one scroll and the saved game holds
// the count already used; one whose write fails keeps the scroll.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/demo_icons.h"
#include "game/flow/demo_level_fixture.h"
#include "host/iop.h"
#include "script/frontend.h"
#include "shell/mcgame_card.h"
#include "tSystem/memGrabAndHold.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// The saves made from the pause menu, in order: the card file whose write
// fails (none for the first), and the scrolls the player holds.
const struct {
    const char* failing;
    u32 scrolls;
} kSaves[] = {{nullptr, 3}, {"SAVE1", 3}, {"UNL1", 5}};
constexpr int kSaveCount = 3;

struct ScrollSeen {
    bool ran = false;
    u32 countAfter[kSaveCount] = {};
    float saved[kSaveCount] = {-1, -1, -1};
    u32 countInFile[kSaveCount] = {99, 99, 99};
} gScroll;

float saveResult() {
    const dvar* v = game.frontendManager.variables.lookup("system_memcardsave");
    return v ? v->value : -1.0f;
}

void useScroll() {
    char line[] = "UseSaveScroll";
    bool stop = false;
    const feCommand* c = game.frontendManager.findCommand("UseSaveScroll");
    if (c) c->handler(0, line, &game.frontendManager.threads[0], game.frontendManager.variables, stop);
}

void scrollFrame() {
    if (exittest::exitPending()) return;
    Player* p = demotest::player();
    // The pause menu is reached once the level's opening picture has gone
    // and given the temp buffer back.
    if (!p || demotest::levelField() < 3 || memIsTempBufferLocked()) return;
    ScrollSeen& s = gScroll;
    s.ran = true;
    game.frontendManager.memSlot = 1;
    for (int i = 0; i < kSaveCount; i++) {
        host::McFaults f;
        f.failWriteFile = kSaves[i].failing;
        host::mcSetFaults(0, f);
        p->setSaveScrollCnt(kSaves[i].scrolls);
        useScroll();
        host::mcClearFaults();
        s.countAfter[i] = p->saveScrollCnt;
        s.saved[i] = saveResult();
        std::ifstream in(host::mcFolder(0, 0) + "/" + productId + "/SAVE1", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = offsetof(GameSaveBufferFile, saveScrollCnt);
        if (bytes.size() >= at + 4) std::memcpy(&s.countInFile[i], bytes.data() + at, 4);
    }
    demotest::endLevel();
}

// A save whose slot-file or unlocked-items write fails keeps the scroll and
// leaves the slot holding the game saved before it.
TEST(DemoSaveScroll, ASaveUsesOneScrollAndAFailedOneKeepsIt) {
    const u32 cardId = Game::save_game_card_id;
    gScroll = ScrollSeen{};
    demotest::drawNoPictures();
    ASSERT_EQ(demotest::runRuins(scrollFrame, {}, fixtures::demoIconFiles()), 0);
    Game::save_game_card_id = cardId;
    ASSERT_TRUE(gScroll.ran);
    EXPECT_EQ(gScroll.saved[0], 1.0f);
    EXPECT_EQ(gScroll.countAfter[0], 2u);
    EXPECT_EQ(gScroll.countInFile[0], 2u);
    for (int i = 1; i < kSaveCount; i++) {
        EXPECT_EQ(gScroll.saved[i], 0.0f) << kSaves[i].failing;
        EXPECT_EQ(gScroll.countAfter[i], kSaves[i].scrolls) << kSaves[i].failing;
        EXPECT_EQ(gScroll.countInFile[i], 2u) << kSaves[i].failing << ": the slot holds another game";
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
