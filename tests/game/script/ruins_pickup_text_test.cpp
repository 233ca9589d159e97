// The health pickup of the demo's ruins in a run of the level: walking into
// it hurt, the player takes it and the gold "+25" of the demo's string table
// grows in the middle of the screen until it passes its largest size, then
// fades out.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures/demo_text.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "levelobj/mscobj.h"
#include "obj/objmanager.h"
#include "script/frontend.h"
#include "sprite/font.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr u64 kGiveUp = 600;

struct PickupRun {
    u64 shown = 0, forgotten = 0;
    u16 glyphs = 0;
    float firstScale = 0.0f, lastScale = 0.0f;
    int gold = -1;
    bool taken = false;
    u64 placed = 0;  // the field the pickup came in and he set off for it
} gRun;

Mscobj* healthPickup() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (Mscobj* m = mscobj_of(h); m && m->objId == 400) return m;
    return nullptr;
}

// The text's deep yellow in a square round the screen's middle.
int goldPixels() {
    const int cx = demotest::frameWidth() / 2, cy = demotest::frameHeight() / 2;
    int n = 0;
    for (int y = cy - 40; y < cy + 40; y++)
        for (int x = cx - 60; x < cx + 60; x++) {
            const u32 c = demotest::drawnPixel(x, y);
            const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
            if (r > 180 && g > 130 && g < r && b < 80) n++;
        }
    return n;
}

void pickupFrame() {
    PickupRun& r = gRun;
    const u64 field = demotest::levelField();
    Player* p = demotest::player();
    // He walks into the start box, which lets the pickup's group in; then,
    // hurt (only a hurt player takes health), onto the pickup by the stick.
    if (p && !r.placed) {
        demotest::intoStartBox(p);
        if (healthPickup()) {
            r.placed = field;
            p->life.hitPoints = 0.5f * p->life.maxHitPoints;
        }
    }
    if (Mscobj* pu = healthPickup(); pu && p && r.placed && !r.taken) demotest::runTo(p->getPosition(), pu->getPosition()->x, pu->getPosition()->z);
    if (r.taken && r.placed) demotest::letGo();
    if (r.placed && field > r.placed && !healthPickup()) r.taken = true;
    TextMessage* m = fe_pickupMessage();
    if (m && !r.shown) {
        r.shown = field;
        r.glyphs = m->spriteCount;
        r.firstScale = fe_pickupMessageScale();
    } else if (m && field == r.shown + 20) {
        engWaitD1();
        r.gold = goldPixels();
    }
    if (m) r.lastScale = fe_pickupMessageScale();
    if (r.shown && !m && !r.forgotten) r.forgotten = field;
    // The picture read halfway through its growth, drawn with the two before it.
    if (r.shown && field + 3 >= r.shown + 20 && field < r.shown + 20) demotest::drawNextField();
    if ((r.forgotten && field > r.forgotten + 2) || field > kGiveUp) demotest::endLevel();
}

TEST(RuinsPickupText, HealthTextGrowsAndFades) {
    gRun = PickupRun{};
    demotest::drawNoPictures();  // but those the hook asks for
    ASSERT_EQ(demotest::runRuins(pickupFrame, {}, fixtures::demoStringTableFiles()), 0);
    const PickupRun& r = gRun;
    EXPECT_TRUE(r.taken) << r.placed;
    ASSERT_GT(r.placed, 0u) << "the start box let the pickup in";
    ASSERT_GT(r.shown, r.placed) << "no pickup text";
    EXPECT_EQ(r.glyphs, 3u);  // "+25"
    // The hook looks after the interpreter's pass: the text's first growth
    // step (from 0.5) ran in the frame it was taken. It grows for 41 frames,
    // the last from 1.7375 past its largest, 1.75, and fades out.
    EXPECT_FLOAT_EQ(r.firstScale, 0.5375f);
    EXPECT_EQ(r.forgotten - r.shown, 40u);
    EXPECT_FLOAT_EQ(r.lastScale, 1.7375f);
    EXPECT_GT(r.gold, 30);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
