// The demo disc's ruins script in a run of the level: on the options page
// the button ring flashes beside one row's label and steps to the next row
// every half second; shots a half second apart show it in its places.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/demo_text.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/flow/demo_level_fixture.h"
#include "script/frontend.h"
#include "sprite/font.h"
#include "tSystem/sysControl.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr u64 kOpen = 20, kClose = 200;
constexpr u64 kLooks[] = {60, 90, 120, 150, 180};  // half a second apart

struct RingLook {
    int index = -1;
    int markers = 0;
    std::pair<s32, s32> at{0, 0};
};

struct RingRun {
    std::vector<RingLook> looks;
} gRun;

void ringFrame() {
    const u64 field = demotest::levelField();
    for (u64 f : kLooks) {
        if (f != field) continue;
        RingLook l;
        l.index = ring_index;
        if (FontManager* fm = game.sfxManager.fontManager)
            for (memNode* n = fm->shortPool.usedList.head; n; n = n->next) {
                const TextMessage* m = reinterpret_cast<const TextMessage*>(n);
                if (m->z != 1048555) continue;
                l.markers++;
                l.at = {m->cursorX / 16, m->cursorY / 16};
            }
        engWaitD1();
        demotest::keepPicture("VORUNDEL_SHOTS", "ring" + std::to_string(field) + ".png", true);
        gRun.looks.push_back(l);
    }
    if (field == kClose + 10) demotest::endLevel();
}

std::vector<fixtures::PadScriptStep> presses() {
    std::vector<fixtures::PadScriptStep> steps = {{0, 0, 0, padtest::input(0)}};
    for (u64 field : {kOpen, kClose}) {
        steps.push_back({field, 0, 0, padtest::input(kPadStart)});
        steps.push_back({field + 4, 0, 0, padtest::input(0)});
    }
    return steps;
}

TEST(DemoRuinsRing, TheRingStepsFromRowToRowEveryHalfSecond) {
    gRun = RingRun{};
    // The ring's place is read from its text message: pictures only for a person to look at.
    if (std::getenv("VORUNDEL_SHOTS"))
        demotest::drawPicturesAround({kLooks[0], kLooks[1], kLooks[2], kLooks[3], kLooks[4]});
    else
        demotest::drawNoPictures();
    ASSERT_EQ(demotest::runRuins(ringFrame, presses(), fixtures::demoStringTableFiles()), 0);
    const RingRun r = gRun;
    gRun = RingRun{};
    ASSERT_EQ(r.looks.size(), std::size(kLooks));
    // One row further down each half second (rows 14 units apart), back to the
    // top row after the last: the same column throughout.
    std::set<std::pair<s32, s32>> places;
    const s32 top = r.looks[0].at.second;
    for (size_t i = 0; i < r.looks.size(); i++) {
        const RingLook& l = r.looks[i];
        EXPECT_EQ(l.markers, 1) << i;
        EXPECT_EQ(l.at.first, r.looks[0].at.first) << i;
        places.insert(l.at);
        if (!i) continue;
        const RingLook& before = r.looks[i - 1];
        EXPECT_NE(l.index, before.index) << i;
        const bool down = l.at.second == before.at.second + 14, wrapped = l.at.second == top && before.at.second > top;
        EXPECT_TRUE(down || wrapped) << i << ": " << before.at.second << " then " << l.at.second;
    }
    EXPECT_GE(places.size(), 3u);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
