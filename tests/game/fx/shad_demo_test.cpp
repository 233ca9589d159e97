// The player's character shadow on the demo level, 300 fields: seen from
// high above, the ground where his joints' shadows fall (away from the
// light, by the level's shadow direction) is darker while the game's
// player-shadow switch is on than in the fields after a frame hook clears
// it, both before and after he walks; the ground on the light's side never
// changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "camera/camera.h"
#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "common/pad_fixture.h"
#include "flow/game.h"
#include "fx/shad.h"
#include "game/flow/demo_level_fixture.h"
#include "obj/obj3d.h"
#include "host/iop.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Above the player, nearer than the 15 units where shadows start to fade,
// zoomed in no more than keeps the level's 5-unit ground triangles round the
// feet inside the view (a triangle with a corner outside it takes no shadow).
constexpr float kHeight = 12.0f, kBack = 2.5f, kZoom = 1.5f;
constexpr int kFixedCamera = 14;
// Two looks: standing, then after walking; each with the switch on, then off.
constexpr int kLooks[2] = {90, 290}, kHide = 4, kWalk = 110, kStop = 190, kEnd = 300;

struct Look {
    Point4d feet{0, 0, 0, 1};
    std::vector<Point4d> shadowPoints, lightPoints;
    std::vector<u32> shadowShown, shadowHidden, lightShown, lightHidden;
    int placed = 0;
};

struct ShadowRun {
    int frame = 0;
    bool cameraSet = false;
    Look looks[2];
    u32 shadowBytes = 0;
} gRun;

// The summed channels of the 3 x 3 pixels round a ground point (the
// figure's limbs cast shadows a few pixels wide); ~0 when off screen.
u32 pixelAt(const Point4d& p) {
    int x, y;
    if (!demotest::toPixel(p, &x, &y) || x < 2 || y < 2 || x > demotest::frameWidth() - 3 || y > demotest::frameHeight() - 3)
        return 0xFFFFFFFFu;
    u32 sum = 0;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            const u32 bgr = demotest::drawnPixel(x + dx, y + dy);
            sum += (bgr & 0xFF) + ((bgr >> 8) & 0xFF) + ((bgr >> 16) & 0xFF);
        }
    return sum;
}

// Where each joint higher than 0.3 above the feet casts its shadow on the
// ground, and the point twice as far on the light's side of the feet.
void placePoints(Look& look, EngObj3D* m) {
    const LevelShadowSettings& s = game.shadows[0];
    const Hier& h = m->hiers[0];
    for (u32 j = 0; j < h.jointCount; j++) {
        const Point4d p = h.joints[j].position();
        const float up = p.y - look.feet.y;
        if (up < 0.3f) continue;
        const float k = up / s.dy;
        const Point4d g(p.x - k * s.dx, look.feet.y, p.z - k * s.dz, 1.0f);
        look.shadowPoints.push_back(g);
        look.lightPoints.emplace_back(3.0f * look.feet.x - 2.0f * g.x, look.feet.y, 3.0f * look.feet.z - 2.0f * g.z, 1.0f);
    }
}

void sample(const std::vector<Point4d>& points, std::vector<u32>* out) {
    engWaitD1();
    out->clear();
    for (const Point4d& p : points) out->push_back(pixelAt(p));
}

host::PadInput stick(u8 lx, u8 ly) {
    host::PadInput p;
    p.lx = lx;
    p.ly = ly;
    return p;
}

void hook() {
    ShadowRun& r = gRun;
    r.frame++;
    Obj3D* player = gPlayer1Handle ? static_cast<Obj3D*>(gPlayer1Handle->obj) : nullptr;
    Camera* cam = game.cameraManager.getCamera();
    if (!player || !cam || !player->getEngObj3D()) {
        demotest::endLevel();
        return;
    }
    const Point4d feet = *player->getPosition();
    if (!r.cameraSet) {
        cam->setMode(kFixedCamera, true);
        cam->engCamera.screenDistance *= kZoom;
        r.cameraSet = true;
    }
    const Point4d eye(feet.x, feet.y + kHeight, feet.z + kBack, 1.0f);
    cam->cutTo(&eye, &feet);
    for (int i = 0; i < 2; i++) {
        Look& look = r.looks[i];
        // The looks read the ground round his feet only: where the points lie now, with some slack.
        if (r.frame == kLooks[i] - 10) {
            Look ahead;
            ahead.feet = feet;
            placePoints(ahead, player->getEngObj3D());
            ahead.shadowPoints.insert(ahead.shadowPoints.end(), ahead.lightPoints.begin(), ahead.lightPoints.end());
            int x0 = demotest::frameWidth(), y0 = demotest::frameHeight(), x1 = -1, y1 = -1, x, y;
            for (const Point4d& p : ahead.shadowPoints)
                if (demotest::toPixel(p, &x, &y))
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            if (x1 >= 0)
                demotest::drawOnlyRectangle(std::max(x0 - 24, 0), std::max(y0 - 24, 0), std::min(x1 + 24, demotest::frameWidth() - 1),
                                            std::min(y1 + 24, demotest::frameHeight() - 1));
        }
        // The pictures of a look, with the switch on and off, and a few before.
        if (r.frame >= kLooks[i] - 5 && r.frame < kLooks[i] + kHide) demotest::drawNextField();
        if (r.frame == kLooks[i]) {
            look.feet = feet;
            placePoints(look, player->getEngObj3D());
            sample(look.shadowPoints, &look.shadowShown);
            sample(look.lightPoints, &look.lightShown);
            r.shadowBytes = gShad3d.vuWritePos;
            game.debug.vuduveShadow = 0;
        }
        if (r.frame == kLooks[i] + kHide) {
            sample(look.shadowPoints, &look.shadowHidden);
            sample(look.lightPoints, &look.lightHidden);
            game.debug.vuduveShadow = 1;
        }
    }
    if (r.frame == kWalk) host::padSetInput(0, 0, stick(0x80, 0));
    if (r.frame == kStop) host::padClearInput();
    if (r.frame >= kEnd) demotest::endLevel();
}

bool darker(u32 shown, u32 hidden) { return shown + 27 < hidden; }


TEST(DemoShadow, FallsBesideThePlayerAndFollowsHim) {
    gRun = ShadowRun{};
    demotest::drawNoPictures();  // but those the hook reads
    ASSERT_EQ(demotest::runRuins(hook), 0);
    host::padClearInput();
    ASSERT_GE(gRun.frame, kEnd);
    EXPECT_GT(gRun.shadowBytes, 96u) << "no shadow was queued";
    const Look& a = gRun.looks[0];
    const Look& b = gRun.looks[1];
    const float dx = b.feet.x - a.feet.x, dz = b.feet.z - a.feet.z;
    EXPECT_GT(dx * dx + dz * dz, 1.0f) << "the player did not walk";
    for (const Look& look : gRun.looks) {
        ASSERT_GE(look.shadowPoints.size(), 5u);
        int dark = 0, lightDark = 0;
        for (size_t i = 0; i < look.shadowPoints.size(); i++) {
            ASSERT_NE(look.shadowShown[i], 0xFFFFFFFFu) << "off screen " << i;
            if (darker(look.shadowShown[i], look.shadowHidden[i])) dark++;
            if (darker(look.lightShown[i], look.lightHidden[i])) lightDark++;
        }
        // The light's side keeps its colours (but for the odd swaying blade of grass).
        EXPECT_LE(lightDark * 4, static_cast<int>(look.lightPoints.size())) << lightDark;
        // The joints' shadows lie inside the silhouette's projection.
        EXPECT_GE(dark * 4, static_cast<int>(look.shadowPoints.size()) * 3)
            << dark << " of " << look.shadowPoints.size();
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
