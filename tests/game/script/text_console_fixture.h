// A console for the script commands that print: the effects loaded as a
// level loads them (the demo fonts, the global sprite textures), the demo
// string tables, and a script of MAIN alone; and one command line run on
// thread 0 through the command table.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/demo_font.h"
#include "fixtures/demo_text.h"
#include "fixtures/spf_writer.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "script/frontend.h"
#include "sprite/font.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tex/texVramManager2.h"
#include "tRender/tRenderEnv.h"

namespace scripttest {

inline FrontendManager& fe() { return game.frontendManager; }
inline FontManager* fonts() { return game.sfxManager.fontManager; }

// Runs `body` on a console with the effects loaded as a level loads them
// (the demo fonts in context 0, the global sprite textures), the English demo
// table current and a script of MAIN alone.
inline void withText(const std::function<void()>& body) {
    std::vector<fixtures::WadFile> files = fixtures::demoFontFiles();
    for (fixtures::WadFile& f : fixtures::demoSpriteFiles()) files.push_back(std::move(f));
    for (fixtures::WadFile& f : fixtures::demoStringTableFiles()) files.push_back(std::move(f));
    engtest::mountDisc(filetest::wadOf(files));
    SfxManager* savedSfx = gSfxManager;
    const int rc = engtest::run([&] {
        engtest::createFromDemoWad();
        gRenderEnv = tRenderEnv::pTheRenderEnv;
        gSfxManager = &game.sfxManager;
        gFrontendManager = &game.frontendManager;
        gStringTableManager = &game.stringTableManager;
        gPadManager = nullptr;
        gLevelManager = nullptr;
        game.sfxManager.init();
        game.sfxManager.load(0);
        SpriteEd* store = game.sfxManager.spriteEd;
        store->resetLocalData();
        ASSERT_TRUE(store->load("sprite/global.spf"));
        store->ParseLoadedData();
        texVramManager2::StartTrackingTextures(3);
        game.sfxManager.spriteManager->Load(store);
        texVramManager2::StopTrackingTextures(3);
        game.stringTableManager.Destroy();
        game.loadStringTable();
        fe().destroy();
        fe().fe_start_text(":MAIN\r\nWaitKey 1,0\r\n");
        body();
        fe().destroy();
        game.stringTableManager.Destroy();
        game.sfxManager.destroy();
    });
    gSfxManager = savedSfx;
    gRenderEnv = nullptr;
    engtest::mountDisc();
    EXPECT_EQ(rc, 0);
}

// Runs one script line (as the loader leaves it: the first blank a comma) on
// thread 0 through the command table.
inline void exec(const std::string& scriptLine) {
    std::string l = scriptLine;
    const size_t blank = l.find(' ');
    if (blank != std::string::npos) l[blank] = ',';
    std::vector<char> buffer(l.begin(), l.end());
    buffer.push_back(0);
    const std::string word = l.substr(0, l.find(','));
    const feCommand* c = fe().findCommand(word.c_str());
    ASSERT_NE(c, nullptr) << word;
    bool stop = false;
    EXPECT_EQ(c->handler(0, buffer.data(), &fe().threads[0], fe().variables, stop), 0) << scriptLine;
    EXPECT_FALSE(stop) << scriptLine;
}

}  // namespace scripttest
