// The camera after the ruins' opening, on the disc's own script: the fly-in
// ends on the start camera, the script gives the player the camera back, and
// it stays in follow mode from then on. It keeps still while he stands on the
// start; with the stick held forward he runs off and the camera comes after
// him, behind him at the follow distance with him in the middle of the
// picture; with the stick held to the right as well he runs round in a
// curve, and the view turns with him.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "camera/camera.h"
#include "fixtures/demo_level.h"
#include "fixtures/demo_text.h"
#include "fixtures/script_writer.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "game/flow/demo_level_fixture.h"
#include "script/frontend.h"

namespace VORUNDEL_TEST_FILE {

namespace {

constexpr float kPi = 3.14159265f;
// The pad script's fields: the stick forward well after the fly-in; forward
// and right together for the curve; the run ends.
constexpr u64 kRun = 160, kTurn = 280, kLast = 400;

struct Sample {
    u64 field;
    int mode;
    bool moving;  // the script's camera move runs
    Point4d camera, player;
    float facing, lookDir;
    bool onPicture;
    int px, py;
};

std::vector<Sample> gSamples;
float gFollowDistance = 0.0f;  // the tuned follow distance (GameTune 2)
int gWidth = 0, gHeight = 0;   // the picture's size

void hook() {
    Camera* cam = gCameraManager ? gCameraManager->getCurrCamera() : nullptr;
    Player* p = demotest::player();
    if (!cam || !p) return;
    Sample s{};
    s.field = demotest::levelField();
    gFollowDistance = game_tune.getData(2);
    gWidth = demotest::frameWidth(), gHeight = demotest::frameHeight();
    s.mode = cam->mode;
    s.moving = game.frontendManager.cameraMove.active == 1;
    s.camera = cam->position;
    s.player = *p->getPosition();
    s.facing = p->getFacing();
    s.lookDir = cam->getLookDir();
    const Point4d chest(s.player.x, s.player.y + 1.0f, s.player.z, 1.0f);
    s.onPicture = demotest::toPixel(chest, &s.px, &s.py);
    gSamples.push_back(s);
    if (s.field >= kLast) demotest::endLevel();
}

// The signed turn from heading a to heading b, in (-pi, pi].
float turn(float a, float b) {
    float d = std::fmod(b - a, 2.0f * kPi);
    if (d > kPi) d -= 2.0f * kPi;
    if (d <= -kPi) d += 2.0f * kPi;
    return d;
}

float flat(const Point4d& a, const Point4d& b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace

TEST(DemoFollowCamera, AfterTheFlyInItFollowsTheRunningPlayerAndTurnsWithHim) {
    gSamples.clear();
    std::vector<fixtures::WadFile> extra = {
        {fixtures::levelScriptName("ruins"), fixtures::demoLevelScript("ruins", true)}};
    for (fixtures::WadFile& f : fixtures::demoShowcaseFiles()) extra.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoStringTableFiles()) extra.push_back(std::move(f));
    demotest::drawNoPictures();
    const std::vector<fixtures::PadScriptStep> pad = {{0, 0, 0, padtest::input(0)},
                                                      {kRun, 0, 0, padtest::input(0, 0x80, 0x00)},
                                                      {kTurn, 0, 0, padtest::input(0, 0xFF, 0x00)}};
    ASSERT_EQ(demotest::runRuins(hook, pad, extra), 0);
    ASSERT_FALSE(gSamples.empty());
    ASSERT_GE(gSamples.back().field, kLast);
    float eye[3], target[3];
    fixtures::demoLevelCamera(eye, target);

    // The fly-in: the camera is fixed while the script's move runs; the move
    // ends before the script hands the camera back, and from then on the
    // camera stays the follow camera.
    size_t flight = 0;
    while (flight < gSamples.size() && !gSamples[flight].moving) flight++;
    ASSERT_LT(flight, gSamples.size()) << "no fly-in";
    size_t handedBack = flight;
    while (handedBack < gSamples.size() && gSamples[handedBack].mode != kCamFollow) handedBack++;
    ASSERT_LT(handedBack, gSamples.size()) << "the camera never became the follow camera after the fly-in";
    EXPECT_FALSE(gSamples[handedBack].moving);
    EXPECT_FALSE(gSamples[handedBack - 1].moving);
    EXPECT_LT(gSamples[handedBack].field, kRun);
    for (size_t i = flight; i < handedBack; i++)
        EXPECT_TRUE(!gSamples[i].moving || gSamples[i].mode == kCamFixed) << gSamples[i].field;
    for (size_t i = handedBack; i < gSamples.size(); i++)
        ASSERT_EQ(gSamples[i].mode, kCamFollow) << "field " << gSamples[i].field;

    // While he stands on the start the camera keeps still on the start camera.
    for (size_t i = handedBack; i < gSamples.size() && gSamples[i].field <= kRun; i++) {
        EXPECT_EQ(gSamples[i].camera.x, eye[0]) << gSamples[i].field;
        EXPECT_EQ(gSamples[i].camera.y, eye[1]) << gSamples[i].field;
        EXPECT_EQ(gSamples[i].camera.z, eye[2]) << gSamples[i].field;
    }

    // He runs: the camera comes after him, behind him within the follow band
    // about its distance, and he stays in the middle of the picture.
    const Sample* atTurn = nullptr;
    for (const Sample& s : gSamples) {
        if (s.field <= kRun) continue;
        const float d = flat(s.camera, s.player);
        EXPECT_GT(d, 0.75f * gFollowDistance) << s.field;
        EXPECT_LT(d, 1.5f * gFollowDistance) << s.field;
        if (s.field < kRun + 25) continue;
        EXPECT_TRUE(s.onPicture) << s.field;
        EXPECT_GT(s.px, gWidth / 4) << s.field;
        EXPECT_LT(s.px, gWidth * 3 / 4) << s.field;
        EXPECT_LT(s.py, gHeight * 3 / 4) << s.field;
        // Behind him: the view looks along his way.
        EXPECT_LT(std::fabs(turn(s.facing, s.lookDir)), 1.0f) << s.field;
        if (s.field + 1 == kTurn) atTurn = &s;
    }
    const Sample& start = gSamples[handedBack];
    const Sample& last = gSamples.back();
    EXPECT_GT(flat(last.player, start.player), 12.0f);
    EXPECT_GT(flat(last.camera, start.camera), 10.0f);

    // He curves round: the view turns with him, the same way and most of as far.
    ASSERT_TRUE(atTurn);
    const float heTurned = turn(atTurn->facing, last.facing), viewTurned = turn(atTurn->lookDir, last.lookDir);
    EXPECT_GT(std::fabs(heTurned), 1.5f);
    EXPECT_GT(viewTurned * heTurned, 0.0f);
    EXPECT_GT(std::fabs(viewTurned), 0.5f * std::fabs(heTurned));
}

}  // namespace VORUNDEL_TEST_FILE
