// The effect tests' rig: the engine on a console with a camera down +z and
// the game's effect manager made and loaded for a level, as a level loads
// it; one frame of the effects as the level draws it.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "fx/sfx_grid.h"
#include "host/gs.h"
#include "fixtures/at_writer.h"
#include "fixtures/demo_font.h"
#include "fixtures/spf_writer.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "particle/particle.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tex/texVramManager2.h"

namespace sfxtest {

inline tCamera& rigCamera() {
    static tCamera c;
    return c;
}

// A 64 x 64 image of one colour, named as its file (the image table finds it by that name).
inline std::vector<u8> solidAt(const std::string& name, u32 colour) {
    std::vector<u32> px(64 * 64, colour);
    fixtures::AtImage at;
    std::string error;
    EXPECT_TRUE(fixtures::atFromRgba(name, 64, 64, 32, px, 0, &at, &error)) << error;
    return fixtures::writeAt(at);
}

// Runs `body` on a console with the game's effect manager made, loaded in
// context 0 on `level` and its global sprites in, as a level loads them;
// `extra` joins the disc (a file of a name the disc has takes its place) and
// the files named in `omit` leave it. The run's exit code (fatal errors end it).
inline int withEffects(eLevel level, const std::function<void(SfxManager&)>& body,
                       std::vector<fixtures::WadFile> extra = {}, bool load = true,
                       const std::vector<std::string>& omit = {}) {
    std::vector<fixtures::WadFile> files = fixtures::demoFontFiles();
    for (fixtures::WadFile& f : fixtures::demoSpriteFiles()) files.push_back(std::move(f));
    files.push_back({"Sprite/birdbeam9.at", solidAt("Sprite/birdbeam9.at", fixtures::rgba(200, 180, 40))});
    for (fixtures::WadFile& f : extra) {
        std::erase_if(files, [&](const fixtures::WadFile& g) { return g.name == f.name; });
        files.push_back(std::move(f));
    }
    for (const std::string& name : omit) std::erase_if(files, [&](const fixtures::WadFile& f) { return f.name == name; });
    engtest::mountDisc(filetest::wadOf(files));
    SfxManager* savedSfx = gSfxManager;
    LevelManager* savedLevels = gLevelManager;
    const eLevel savedLevel = game.levelManager.level;
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        tCamera& c = rigCamera();
        c.Init();
        engSetDefaultCamera(&c);
        c.position = Point4d(0, 0, 0, 1);
        c.target = Point4d(0, 0, 10, 1);
        c.Build(0);
        tRenderEnv::pTheRenderEnv->SetCamera(&c);
        SpriteManager::setFog(spriteFogInfo{0, 0, 0});
        gRenderEnv = tRenderEnv::pTheRenderEnv;
        gSfxManager = &game.sfxManager;
        gLevelManager = &game.levelManager;
        game.levelManager.level = level;
        // The effect switches as the game's init leaves them.
        game.debug.reset();
        SfxManager& sfx = game.sfxManager;
        sfx.init();
        if (load) {
            sfx.load(0);
            SpriteEd* store = sfx.spriteEd;
            store->resetLocalData();
            ASSERT_TRUE(store->load("sprite/global.spf"));
            store->ParseLoadedData();
            sfx.loadExtraSprites();
            texVramManager2::StartTrackingTextures(3);
            sfx.spriteManager->Load(store);
            texVramManager2::StopTrackingTextures(3);
            sfx.post_load();
        }
        body(sfx);
        sfx.destroy();
    });
    // A run a fatal error stopped never reached the destroy: its fonts' databases are let go here.
    if (FontManager* fonts = game.sfxManager.fontManager) {
        fonts->~FontManager();
        game.sfxManager.fontManager = nullptr;
    }
    gSfxManager = savedSfx;
    gLevelManager = savedLevels;
    game.levelManager.level = savedLevel;
    gRenderEnv = nullptr;
    engtest::mountDisc();
    return rc;
}

// One frame as the level draws it: the effects' update and draw inside the
// engine frame, the one-frame sprites released at its end.
inline void effectFrame(SfxManager& sfx) {
    engBeginFrame();
    sfx.update();
    sfx.draw();
    engWaitD1();
    engEndFrame();
    sfx.ReleaseSpriteMgrBuffers();
}

inline u32 liveSystems(const SfxManager& sfx) {
    u32 n = 0;
    for (GenericSystem* s = sfx.particleManager->FirstGenericSystem(); s; s = ParticleManager::NextGenericSystem(s)) n++;
    return n;
}

// The generic systems made since `before` systems were alive, oldest first.
inline std::vector<GenericSystem*> newSystems(const SfxManager& sfx, u32 before) {
    std::vector<GenericSystem*> out;
    u32 i = 0;
    for (GenericSystem* s = sfx.particleManager->FirstGenericSystem(); s; s = ParticleManager::NextGenericSystem(s))
        if (i++ >= before) out.push_back(s);
    return out;
}

// One engine frame over a black frame page: `draw` queues the effect; the
// frame's 512 x 512 pixels (0xBBGGRR) after the frame's end.
inline std::vector<u32> blackFrameShot(const std::function<void()>& draw) {
    engBeginFrame();
    const u64 frame = host::gsRegister(host::kGsFrame_1);
    const u32 fbw = static_cast<u32>((frame >> 16) & 0x3F);
    const u32 block = static_cast<u32>(frame & 0x1FF) * 32;
    for (u32 y = 0; y < 512; y++)
        for (u32 x = 0; x < 512; x++) host::gsWritePixel(host::kPsmCt24, block, fbw, x, y, 0);
    draw();
    engEndFrame();
    std::vector<u32> px(512 * 512);
    for (u32 y = 0; y < 512; y++) host::gsReadRow(host::kPsmCt24, block, fbw, 0, y, 512, &px[y * 512]);
    return px;
}

// The frame pixel under a screen point in 1/16 pixel about the GS centre.
inline u32 pixelAt(const std::vector<u32>& px, float X, float Y) {
    const int x = static_cast<int>(X / 16.0f - (2048.0f - 256.0f));
    const int y = static_cast<int>(Y / 16.0f - (2048.0f - sfx_frameHeight() / 2.0f));
    return x >= 0 && x < 512 && y >= 0 && y < 512 ? px[static_cast<size_t>(y) * 512 + x] : 0;
}

}  // namespace sfxtest
