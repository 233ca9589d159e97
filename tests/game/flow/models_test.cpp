// The demo level's preloaded models drawn by one model batch in front of
// the start marker, through the level's frame hook: every model comes from
// the level's preload, its texture colour shows where it stands, and the
// blob shadow darkens the ground it lies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "fixtures/demo_models.h"
#include "flow/scene.h"
#include "game/flow/demo_level_fixture.h"
#include "mod/engModel.h"
#include "mod/modMem.h"
#include "mod/modModel.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "tSystem/resManager.h"

namespace VORUNDEL_TEST_FILE {

namespace {

struct Probe {
    std::string name;
    u32 colour;  // the texture's rgba
    u32 got;     // the drawn pixel (0xBBGGRR)
    bool placed;
};

struct ModelsRun {
    int frame = 0;
    bool preloaded = true;
    std::vector<Probe> probes;
    u32 groundBefore = 0, groundAfter = 0;
    bool shadowImage = false;
    bool sharedMap = false;                 // the models' reflection map is the characters'
    bool markerPlaced = false;
    u32 markerPlain = 0, markerReflecting = 0;  // the marker drawn without and with the map
} gRun;

bool toPixel(const Point4d& world, int& x, int& y) {
    tCamera* cam = gRenderEnv ? gRenderEnv->camera : nullptr;
    if (!cam) return false;
    const u64 offset = host::gsRegister(host::kGsXyoffset_1);
    const float ox = static_cast<float>(offset & 0xFFFF) / 16.0f, oy = static_cast<float>((offset >> 32) & 0xFFFF) / 16.0f;
    const Point4d p = world * cam->worldToScreen;
    if (p.w <= 0) return false;
    x = static_cast<int>(p.x / p.w - ox);
    y = static_cast<int>(p.y / p.w - oy);
    return x >= 0 && y >= 0 && x < demotest::frameWidth() && y < demotest::frameHeight();
}

void modelsFrame() {
    ModelsRun& r = gRun;
    // The pictures of the last few frames only: the hook draws into frame 30 and reads it.
    if (++r.frame == 21) {
        // The test reads the ground ahead of the start marker only (models, marker, shadow: two units high at most).
        const int rows = static_cast<int>(fixtures::demoModels().size() + 5) / 6;
        int x0 = demotest::frameWidth(), y0 = demotest::frameHeight(), x1 = -1, y1 = -1;
        bool behind = false;
        for (float wx : {-4.5f, 3.0f})
            for (float wy : {0.0f, 2.0f})
                for (float wz : {-27.0f, -25.0f + 1.5f * static_cast<float>(rows - 1)}) {
                    int x = INT_MIN, y = INT_MIN;
                    toPixel(Point4d(wx, wy, wz, 1), x, y);  // off the frame: clamped below
                    behind = behind || x == INT_MIN;
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
        if (!behind)
            demotest::drawOnlyRectangle(std::max(x0 - 16, 0), std::max(y0 - 16, 0),
                                        std::min(x1 + 16, demotest::frameWidth() - 1),
                                        std::min(y1 + 16, demotest::frameHeight() - 1));
    }
    if (r.frame != 30) {
        if (r.frame >= 25) demotest::drawNextField();
        return;
    }
    resManager* rm = resManager::pTheManager;
    std::vector<EngModel*> models;
    const std::vector<fixtures::DemoModel> demo = fixtures::demoModels();
    // A grid of models on the ground ahead of the start marker (0, 0, -30).
    int i = 0;
    for (const fixtures::DemoModel& d : demo) {
        std::string name = d.name;
        for (char& c : name)
            if (c == '/') c = '\\';
        if (!rm || !rm->Exists(name.c_str())) r.preloaded = false;
        EngModel* e = static_cast<EngModel*>(game.objManager.allocateModel());
        if (!e) continue;
        e->init(name.c_str(), modLobCollisionSettings{0, 0});
        const float x = -3.0f + 1.2f * static_cast<float>(i % 6), z = -25.0f + 1.5f * static_cast<float>(i / 6);
        e->setPosition(x, 0.0f, z);
        e->update();
        models.push_back(e);
        r.probes.push_back({d.name, d.colour, 0, false});
        i++;
    }
    EngModel::beginDraw2();
    for (EngModel* e : models) e->draw2(gRenderEnv, nullptr, nullptr);
    EngModel::endDraw2();
    engWaitD1();
    for (size_t k = 0; k < models.size(); k++) {
        const modModelResources* res = models[k]->model.GetResources();
        const float cy = res ? (res->boundsMin.y + res->boundsMax.y) / 2 : 0.0f;
        const Point4d* p = models[k]->getPosition();
        int x, y;
        if (toPixel(Point4d(p->x, cy, p->z, 1), x, y)) {
            r.probes[k].placed = true;
            r.probes[k].got = demotest::drawnPixel(x, y);
        }
        game.objManager.releaseEngineObject(models[k]);
    }
    // The marker's second pass lays the reflection map over its first: drawn
    // without the map and then with it, the same pixel gets brighter.
    r.sharedMap = modModel::pDefaultReflectionMap && modModel::pDefaultReflectionMap == Hier::pDefaultReflectionMap;
    if (EngModel* marker = static_cast<EngModel*>(game.objManager.allocateModel())) {
        marker->init("models\\marker.mod", modLobCollisionSettings{0, 0});
        marker->setPosition(-4.5f, 0.0f, -22.0f);
        marker->update();
        int mx, my;
        r.markerPlaced = toPixel(Point4d(-4.5f, 0.1f, -22.0f, 1), mx, my);
        texQV2Image* map = modModel::pDefaultReflectionMap;
        for (texQV2Image* use : {static_cast<texQV2Image*>(nullptr), map}) {
            modModel::pDefaultReflectionMap = use;
            EngModel::beginDraw2();
            marker->draw2(gRenderEnv, nullptr, nullptr);
            EngModel::endDraw2();
            engWaitD1();
            if (r.markerPlaced) (use ? r.markerReflecting : r.markerPlain) = demotest::drawnPixel(mx, my);
        }
        modModel::pDefaultReflectionMap = map;
        game.objManager.releaseEngineObject(marker);
    }
    // The blob shadow: a square laid on open ground ahead darkens it (beside
    // the player, whose body hides the ground straight ahead of him).
    r.shadowImage = objShadow::pImage != nullptr;
    objShadow sh;
    sh.flags = objShadow::kFlagDraw;
    const Point4d ground(2.0f, 0.0f, -27.0f, 1.0f);
    int x, y;
    if (toPixel(ground, x, y)) {
        r.groundBefore = demotest::drawnPixel(x, y);
        sh.Draw(ground, Vector3d(0, 1, 0), Matrix::Identity());
        r.groundAfter = demotest::drawnPixel(x, y);
    }
    demotest::endLevel();
}

u32 channel(u32 bgr, int c) { return (bgr >> (8 * c)) & 0xFF; }

TEST(DemoModels, OneBatchBeforeTheStartMarker) {
    gRun = ModelsRun();
    demotest::drawNoPictures();  // but those the hook reads
    ASSERT_EQ(demotest::runRuins(modelsFrame), 0);
    EXPECT_TRUE(gRun.preloaded);
    ASSERT_EQ(gRun.probes.size(), fixtures::demoModels().size());
    int matched = 0;
    for (const Probe& p : gRun.probes) {
        if (!p.placed) continue;
        // The texture's colour, modulated by the default light (about one half
        // of a full vertex colour): its strongest channel stays the strongest.
        int strongest = 0;
        for (int c = 1; c < 3; c++)
            if (((p.colour >> (8 * c)) & 0xFF) > ((p.colour >> (8 * strongest)) & 0xFF)) strongest = c;
        const u32 top = channel(p.got, strongest);
        bool ok = top > 40;
        for (int c = 0; c < 3; c++)
            if (channel(p.got, c) > top) ok = false;
        if (ok) matched++;
        if (p.name == "models/puhlth0.mod") {
            EXPECT_GT(channel(p.got, 0), 120u) << std::hex << p.got;
            EXPECT_LT(channel(p.got, 1), 80u) << std::hex << p.got;
        }
    }
    EXPECT_GE(matched, 12) << "models whose colour shows";
    EXPECT_TRUE(gRun.shadowImage);
    EXPECT_TRUE(gRun.sharedMap) << "the level load makes the characters' map the models' too";
    ASSERT_TRUE(gRun.markerPlaced);
    u32 plain = 0, reflecting = 0;
    for (int c = 0; c < 3; c++) {
        plain += channel(gRun.markerPlain, c);
        reflecting += channel(gRun.markerReflecting, c);
        EXPECT_GE(channel(gRun.markerReflecting, c), channel(gRun.markerPlain, c)) << c;  // additive
    }
    EXPECT_GT(reflecting, plain + 30) << std::hex << gRun.markerPlain << " " << gRun.markerReflecting;
    // Subtractive: the ground is darker under the shadow.
    EXPECT_LT(channel(gRun.groundAfter, 1), channel(gRun.groundBefore, 1))
        << std::hex << gRun.groundBefore << " " << gRun.groundAfter;
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
