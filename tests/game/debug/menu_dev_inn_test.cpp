// The developer pages' inn-character switches driven from controller 0:
// Zek's "triangle icon" (the talk icon) and Pomar's "anim index select" (the
// debug talk), and on their "inn character" sub-pages, over the character
// chosen there, "anim index" (the debug talk's animation) and "freeze char".
#include "debug/menu_dev.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "debug/menu1.h"
#include "debug/menu_obj.h"
#include "env/envBase.h"
#include "flow/game.h"
#include "game/debug/menu_fixture.h"
#include "game/obj/lob_level_fixture.h"
#include "levelobj/extras.h"
#include "obj/objmanager.h"
#include "obj/objstream.h"
#include "obj/path.h"
#include "sprite/spriteMan.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using menutest::cursorTo;
using menutest::readPads;
using menutest::tap;
using menutest::title;

// The drunk's figure on the disc: standing (0), dozing (10), shuffling (30)
// and its talks 451 to 453; no 450.
constexpr const char* kPatronFile = "characters\\patronb\\simple.nim";
constexpr u16 kTalkButton = 0x10;  // the top face button

// One step of the character's threads, as the object step runs them.
void step(Extras* e) {
    path_pushCurrent();
    e->path.execute();
    path_popCurrent();
}

// The drunk patron 2 behind the player, in his talk reach, its main thread
// on its first step (the talk trigger armed, standing).
Extras* drunk() {
    ObjHandle* h = game.objManager.createObj(kObjExtras, "PATRONB", patronThread_Main, eObjId(kExtraDrunk), kPatronFile);
    Extras* e = h ? extras_of(h) : nullptr;
    if (!e) return nullptr;
    e->setPosition(0.0f, 0.0f, -2.0f);
    step(e);
    return e;
}

// Runs fn over the drunk placed in a level walking between two waypoints
// along x, 4 behind the player (its shuffle, 30, carries it), its main thread
// on its first step.
void withWalkingDrunk(const std::function<void(Extras*)>& fn) {
    fixtures::LobWaypoint from, to;
    from.x = -6.0f, from.z = -4.0f;
    to.x = 6.0f, to.z = -4.0f;
    fixtures::LobRecord r;
    r.kind = kExtraDrunk;
    r.x = -6.0f, r.z = -4.0f;
    r.waypointSet = 0;
    r.waypointList = {0, 1};
    fixtures::LobFile world;
    world.waypoints = {from, to};
    world.enemies = {r};
    memGrabAndHoldBuffer* grab = envBase::GetGrabBuffer();
    {
        objtest::Level level(world, fixtures::LobFile{});
        ObjHandle* h = game.objManager.createObj(kObjExtras, "PATRONB", patronThread_Main, eObjId(kExtraDrunk),
                                                 kPatronFile, level.record(0));
        if (h) {
            h->obj->envId = 0;
            h->obj->lobKind = 2;
            obj_initLobBase(h);
            step(extras_of(h));
            fn(extras_of(h));
            game.objManager.removeObj(h);
        } else {
            ADD_FAILURE() << "no drunk";
        }
    }
    envBase::SetGrabBuffer(grab);
}

// Runs fn over the standing drunk of drunk().
void withDrunk(const std::function<void(Extras*)>& fn) {
    Extras* e = drunk();
    if (!e) {
        ADD_FAILURE() << "no drunk";
        return;
    }
    fn(e);
    game.objManager.removeObj(e->handle);
}

// "drawn" when the character's update makes its talk icon's sprite (sprite
// texture 2, 2.5 above the drunk), else "none".
std::string talkIcon(Extras* e) {
    SpriteManager sm;
    sm.Init(tRenderEnv::pTheRenderEnv);
    texQV2Image2* none[2] = {};
    sm.textures = none;
    sm.texturesLoaded = 2;
    SpriteManager* saved = game.sfxManager.spriteManager;
    game.sfxManager.spriteManager = &sm;
    e->update();
    int icons = 0;
    for (memNode* m = sm.pools[SPR_POOL_TEXNOROT].getFirstUsed(); m; m = m->next) {
        const Sprite_TexNoRot* s = reinterpret_cast<const Sprite_TexNoRot*>(m);
        if (s->position.y > e->getPosition()->y + 2.4f && s->position.y < e->getPosition()->y + 2.6f) icons++;
    }
    sm.KillAllSprites();
    sm.textures = nullptr;
    sm.texturesLoaded = 0;
    game.sfxManager.spriteManager = saved;
    return icons ? "drawn" : "none";
}

// The animation a talk asked for with the talk button near the character,
// and whether the character then talks.
std::string talk(Extras* e) {
    closestCharToVuduve();
    readPads(0);
    readPads(kTalkButton);
    e->update();
    readPads(0);
    for (int i = 0; i < 3 && !e->talking; i++) step(e);
    return std::to_string(e->anim) + (e->talking ? " talking" : " silent");
}

// How the character's frame and place change over eight object steps, after
// one step for what was set to take hold.
std::string motion(Extras* e) {
    game.objManager.updateAllObj();
    const u32 frame = e->getCurrFrame();
    const float animTime = e->animTime;
    const Point4d at = *e->getPosition();
    for (int i = 0; i < 8; i++) game.objManager.updateAllObj();
    const Point4d now = *e->getPosition();
    char text[96];
    std::snprintf(text, sizeof text, "%s, %s", e->getCurrFrame() != frame || e->animTime != animTime ? "animates" : "holds",
                  now.x != at.x || now.y != at.y || now.z != at.z ? "moves" : "stays");
    return text;
}

// Zek's and Pomar's switches over the inn characters: flipped on their page,
// the code that reads them behaves otherwise.
TEST(DeveloperPages, InnCharacterSwitchesChangeWhatTheyName) {
    const std::vector<menutest::SwitchCase> cases = {
        // The talk icon over the drunk.
        {menu_zekDebugMenu, "triangle icon", kMenuKeyDpadRight, "talkIcon",
         [](knockbtest::World&) {
             Extras* e = drunk();
             const std::string out = e ? talkIcon(e) : "no character";
             if (e) game.objManager.removeObj(e->handle);
             return out;
         },
         "none"},
        // A talk with the drunk: a story talk (451 to 453), or the debug talk 450 its figure lacks.
        {menu_pomarDebugMenu, "anim index select", kMenuKeyDpadRight, "innCharDebug",
         [](knockbtest::World&) {
             Extras* e = drunk();
             const std::string out = e ? talk(e) : "no character";
             if (e) game.objManager.removeObj(e->handle);
             return out;
         },
         "450 silent"},
    };
    menutest::expectSwitchesChange(cases);
}

// The inn-character sub-pages over the drunk chosen on its parent page's
// "inn character" line: the line flipped there, the pages closed, the
// character behaves otherwise.
TEST(DeveloperPages, InnCharacterSubPagesChangeTheChosenCharacter) {
    struct Case {
        MenuPageFn page;
        const char* before;  // a line of the parent page flipped first; null for none
        const char* subPage;
        const char* line;
        const char* field;
        void (*with)(const std::function<void(Extras*)>&);
        std::function<std::string(Extras*)> probe;
        const char* was;
        const char* now;
    };
    const Case cases[] = {
        // With the debug talk on, a talk plays the animation the line sets (450 at first, which the
        // drunk's figure lacks; one step up, 451).
        {menu_pomarDebugMenu, "anim index select", "Select Index", "anim index", "debugTalkAnim", withDrunk, talk,
         "450 silent", "451 talking"},
        // The walking drunk stops in its step and its place.
        {menu_zekDebugMenu, nullptr, "Freeze", "freeze char", "debugFreeze", withWalkingDrunk, motion,
         "animates, moves", "holds, stays"},
    };
    for (const Case& c : cases) {
        std::string was, now, opened;
        ObjHandle *chosen = nullptr, *want = nullptr;
        ASSERT_EQ(menutest::withFighterMenus([&](knockbtest::World&) {
                      game.debug.reset();
                      fEditState.init();
                      c.with([&](Extras* e) {
                          want = e->handle;
                          _Menu* page = fMenuBuffer.mallocMenuItem();
                          page->init("page", c.page, nullptr, nullptr, nullptr, 0, 0, 0, 0);
                          c.page(page);
                          if (c.before) {
                              cursorTo(c.before);
                              tap(kMenuKeyDpadRight);
                          }
                          was = c.probe(e);
                          // The drunk, the last object made, chosen by stepping back from the first.
                          cursorTo("inn character");
                          tap(kMenuKeyDpadLeft);
                          chosen = menu_getCurrObjHandle();
                          tap(kMenuKeyBottom);
                          opened = title();
                          cursorTo(c.line);
                          tap(kMenuKeyDpadRight);
                          while (fCurrMenuWindow) menu_windowCloseCurrent();
                          now = c.probe(e);
                          fEditState.init();
                      });
                      game.debug.reset();
                  }),
                  0)
            << c.line;
        EXPECT_EQ(chosen, want) << c.line;
        EXPECT_EQ(opened, c.subPage) << c.line;
        EXPECT_EQ(was, c.was) << c.line << " (" << c.field << ")";
        EXPECT_EQ(now, c.now) << c.line << " (" << c.field << ")";
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
