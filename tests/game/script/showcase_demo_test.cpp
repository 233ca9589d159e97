// The demo disc's ruins script with its showcase, in a run of the level: the
// camera flies in from high behind the start and rests on the start camera,
// the idol icon fades in and turns above the start, the health line shows
// the player's full bar, and select fades to black for the ruins' card and
// back. VORUNDEL_SHOWCASE_SHOTS=DIR keeps the pictures the test looks at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_text.h"
#include "fixtures/script_writer.h"
#include "flow/game.h"
#include "game/flow/demo_level_fixture.h"
#include "host/display.h"
#include "mod/engModel.h"
#include "obj/icon.h"
#include "script/frontend.h"
#include "sprite/font.h"
#include "sprite/fader.h"
#include "sprite/sprite.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr u64 kMidFlight = 50, kIconLook1 = 150, kIconLook2 = 165, kSelect = 170, kLast = 260;

struct ShowcaseRun {
    bool flying = false;
    Point4d midFlight{0, 0, 0, 1};
    bool landed = false;
    Point4d landedAt{0, 0, 0, 1}, landedLook{0, 0, 0, 1};
    float landedZoom = 0.0f;
    int modeWhileFlying = -1;
    u8 idolAlphaEarly = 255, idolAlphaLate = 0;
    float idolTurn1 = -1.0f, idolTurn2 = -1.0f;
    int idolInk1 = -1, idolInk2 = -1;
    u32 idolSum1 = 0, idolSum2 = 0;
    u16 healthGlyphs = 0;
    int healthInk = -1;
    u64 cardField = 0;  // the field the fade to black began in
    bool cardFaded = false;  // and the fade back after the card
} gRun;

// The idol's cyan, lit.
bool cyan(u32 c) {
    const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return g > 90 && b > 90 && r + 40 < g && r + 40 < b;
}
// The health line's dark red over the ground (whose beige has red at most 10
// over green, and whose green less red than green).
bool red(u32 c) {
    const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return r >= g + 14 && r >= b + 14;
}

template <class F>
int count(int x0, int y0, int x1, int y1, F test, u32* sum = nullptr) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, demotest::frameHeight()); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, demotest::frameWidth()); x++) {
            const u32 c = demotest::drawnPixel(x, y);
            if (!test(c)) continue;
            n++;
            if (sum) *sum = *sum * 31 + static_cast<u32>(x * 1000 + y);
        }
    return n;
}


void hook() {
    ShowcaseRun& r = gRun;
    const u64 field = demotest::levelField();
    FrontendManager& fe = game.frontendManager;
    Camera* cam = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    if (!cam) return;
    if (fe.cameraMove.active == 1) {
        r.flying = true;
        r.modeWhileFlying = cam->mode;
        if (field == kMidFlight) r.midFlight = cam->position;
    } else if (r.flying && !r.landed) {
        // The step that ended the move left the camera on its end.
        r.landed = true;
        r.landedAt = cam->position;
        r.landedLook = cam->lookAtPoint;
        r.landedZoom = cam->engCamera.screenDistance;
    }
    if (field == kMidFlight || field == kIconLook1 || field == kIconLook2) {
        engWaitD1();
        char name[40];
        std::snprintf(name, sizeof name, "showcase_%04u.png", static_cast<unsigned>(field));
        demotest::keepPicture("VORUNDEL_SHOWCASE_SHOTS", name, true);
    }
    if (Icon* idol = fe.fe_get_icon("idol"); idol && idol->model) {
        if (field == 10) r.idolAlphaEarly = idol->model->getAlpha();
        if (field == kIconLook1) {
            r.idolAlphaLate = idol->model->getAlpha();
            r.idolTurn1 = idol->model->getRotation().y;
            r.idolInk1 = count(0, 0, 640, 448, cyan, &r.idolSum1);
        }
        if (field == kIconLook2) {
            r.idolTurn2 = idol->model->getRotation().y;
            r.idolInk2 = count(0, 0, 640, 448, cyan, &r.idolSum2);
        }
    }
    if (field == kIconLook1)
        if (TextMessage* health = fe.fe_get_text("health")) {
            r.healthGlyphs = health->spriteCount;
            // The line's place: the frame's lower left, below the scenery the
            // start camera shows there.
            const int w = demotest::frameWidth(), h = demotest::frameHeight();
            r.healthInk = count(0, h * 4 / 5, w / 4, h, red);
        }
    // Select fades the level to black, draws the card and fades back.
    if (Fader* f = game.levelManager.getFader(); f && f->IsActive() && field > kSelect) {
        if (f->endColour.a == 128 && !r.cardField) r.cardField = field;
        if (r.cardField && f->startColour.a == 128 && f->endColour.a == 0) r.cardFaded = true;
    }
    if (field >= kLast || r.cardFaded) demotest::endLevel();
}

TEST(ShowcaseDemo, FlyInTurningIdolAndHealthLine) {
    gRun = ShowcaseRun{};
    std::vector<fixtures::WadFile> extra = {
        {fixtures::levelScriptName("ruins"), fixtures::demoLevelScript("ruins", true)}};
    for (fixtures::WadFile& f : fixtures::demoShowcaseFiles()) extra.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoStringTableFiles()) extra.push_back(std::move(f));
    // Each look reads the frame its field draws: that field and the two before it are drawn.
    demotest::drawPicturesAround({kMidFlight, kIconLook1, kIconLook2}, 2, 0);
    const std::vector<fixtures::PadScriptStep> select = {{0, 0, 0, padtest::input(0)},
                                                         {kSelect, 0, 0, padtest::input(kPadSelect)},
                                                         {kSelect + 10, 0, 0, padtest::input(0)}};
    ASSERT_EQ(demotest::runRuins(hook, select, extra), 0);
    const ShowcaseRun& r = gRun;
    float eye[3], target[3];
    fixtures::demoLevelCamera(eye, target);
    // Halfway through its flight the camera is between the high start and the start camera.
    ASSERT_TRUE(r.flying);
    EXPECT_EQ(r.modeWhileFlying, kCamFixed);
    EXPECT_GT(r.midFlight.y, eye[1] + 1.0f);
    EXPECT_LT(r.midFlight.y, eye[1] + 13.0f);
    EXPECT_LT(r.midFlight.z, eye[2] - 1.0f);
    // It lands on the start camera.
    ASSERT_TRUE(r.landed);
    EXPECT_FLOAT_EQ(r.landedAt.x, eye[0]);
    EXPECT_FLOAT_EQ(r.landedAt.y, eye[1]);
    EXPECT_FLOAT_EQ(r.landedAt.z, eye[2]);
    EXPECT_FLOAT_EQ(r.landedLook.y, target[1]);
    EXPECT_FLOAT_EQ(r.landedLook.z, target[2]);
    EXPECT_EQ(r.landedZoom, 400.0f);
    // The idol faded in and turns, and shows on the picture in two shapes.
    EXPECT_LT(r.idolAlphaEarly, 64);
    EXPECT_EQ(r.idolAlphaLate, 128);
    EXPECT_GE(r.idolTurn1, 0.0f);
    EXPECT_NE(r.idolTurn1, r.idolTurn2);
    EXPECT_GT(r.idolInk1, 30);
    EXPECT_GT(r.idolInk2, 30);
    EXPECT_NE(r.idolSum1, r.idolSum2);
    // The health line: "Health" and the full bar of ten, drawn in its red.
    EXPECT_EQ(r.healthGlyphs, std::string("Health []][[][]][").size());
    EXPECT_GT(r.healthInk, 20);
    // Select faded to black for the card, and back.
    EXPECT_GT(r.cardField, kSelect);
    EXPECT_TRUE(r.cardFaded);
}

// The disc's ruins script is sound: every word known, every label there,
// no field too long.
TEST(ShowcaseDemo, TheDiscsRuinsScriptChecksClean) {
    const std::vector<u8> bytes = fixtures::demoLevelScript("ruins", true);
    const std::string script(bytes.begin(), bytes.end());
    const auto read = [&](const std::string& name, std::string* text) {
        if (name != fixtures::levelScriptName("ruins")) return false;
        *text = script;
        return true;
    };
    const std::vector<std::string> faults = fixtures::checkScript(fixtures::levelScriptName("ruins"), read);
    EXPECT_TRUE(faults.empty()) << (faults.empty() ? "" : faults[0]);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
