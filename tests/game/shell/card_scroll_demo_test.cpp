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

struct ScrollSeen {
    bool ran = false;
    u32 countAfter[2] = {};
    float saved[2] = {-1, -1};
    u32 countInFile = 99;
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
    for (int i = 0; i < 2; i++) {
        if (i == 1) {
            host::McFaults f;
            f.failWriteFile = "SAVE1";
            host::mcSetFaults(0, f);
        }
        p->setSaveScrollCnt(3);
        useScroll();
        s.countAfter[i] = p->saveScrollCnt;
        s.saved[i] = saveResult();
        if (i == 0) {
            std::ifstream in(host::mcFolder(0, 0) + "/" + productId + "/SAVE1", std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const size_t at = offsetof(GameSaveBufferFile, saveScrollCnt);
            if (bytes.size() >= at + 4) std::memcpy(&s.countInFile, bytes.data() + at, 4);
        }
    }
    host::mcClearFaults();
    demotest::endLevel();
}

TEST(DemoSaveScroll, ASaveUsesOneScrollAndAFailedOneKeepsIt) {
    const u32 cardId = Game::save_game_card_id;
    gScroll = ScrollSeen{};
    demotest::drawNoPictures();
    ASSERT_EQ(demotest::runRuins(scrollFrame, {}, fixtures::demoIconFiles()), 0);
    Game::save_game_card_id = cardId;
    ASSERT_TRUE(gScroll.ran);
    EXPECT_EQ(gScroll.saved[0], 1.0f);
    EXPECT_EQ(gScroll.countAfter[0], 2u);
    EXPECT_EQ(gScroll.countInFile, 2u);
    EXPECT_EQ(gScroll.saved[1], 0.0f);
    EXPECT_EQ(gScroll.countAfter[1], 3u);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
