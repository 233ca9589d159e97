// The script's 3-D menu icons on a disc with the demo's models (loading,
// placing, the timed glides, the draw pass, freeing and stale handles), and
// the inn commands among the inn's characters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/sys_fixture.h"
#include "fixtures/demo_models.h"
#include "fixtures/script_writer.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "game/levelobj/levelobj_fixture.h"
#include "game/obj/obj_pools_fixture.h"
#include "levelobj/ambient_family.h"
#include "levelobj/extras.h"
#include "mod/engModel.h"
#include "obj/icon.h"
#include "obj/objmanager.h"
#include "particle/particle.h"
#include "script/fe_card.h"
#include "script/fe_world.h"
#include "script/frontend.h"

namespace VORUNDEL_TEST_FILE {

namespace {

FrontendManager& fm() { return game.frontendManager; }

// A script of labelled blocks, MAIN first (parked at its end, the others
// ending their threads), started and run for one thread pass.
using Blocks = std::vector<std::pair<std::string, std::vector<std::string>>>;
void runScript(const Blocks& blocks) {
    fixtures::ScriptWriter w;
    for (const auto& [label, lines] : blocks) {
        w.label(label);
        for (const std::string& l : lines) w.line(l);
        if (label == "MAIN") fixtures::parkThread(w);
        else w.line("End");
    }
    fm().destroy();
    fm().fe_start_text(w.text().c_str());
    fm().fe_update_script();
}
void runLines(const std::vector<std::string>& lines) { runScript({{"MAIN", lines}}); }

// A block of the running script run in a thread of its own.
void runLabel(const std::string& label) {
    fm().fe_spawn(label.c_str(), -1);
    fm().fe_update_script();
}

// ---- icons ------------------------------------------------------------------------------------

// Runs fn on a disc with the demo's model files, the object pools made and
// the effects clock a stand-in at 10 s.
struct IconDisc {
    std::unique_ptr<ParticleManager> clock;
    void at(double t) { clock->total = clock->stamp + static_cast<u64>(t * 16777216.0); }
    // The object manager's per-frame pass over its icons.
    static void updateIcons() {
        for (memNode* n = game.objManager.iconPool.getFirstUsed(); n; n = n->getNext())
            reinterpret_cast<Icon*>(n)->update();
    }
    int run(const std::function<void()>& fn) {
        std::vector<fixtures::WadFile> models;
        for (fixtures::WadFile& f : fixtures::demoModelWadFiles()) {
            // The idol and its texture in the English folder too, for the language's loads.
            if (f.name.rfind("models/idol", 0) == 0) models.push_back({"models/english/" + f.name.substr(7), f.bytes});
            if (f.name.rfind("models/", 0) == 0) models.push_back(std::move(f));
        }
        SfxManager* savedSfx = gSfxManager;
        const int rc = objtest::onEnemyDisc(
            [&] {
                objtest::freshPools();
                gObjManager = &game.objManager;
                gFrontendManager = &game.frontendManager;
                clock = std::make_unique<ParticleManager>();
                clock->running = 1;
                game.sfxManager.particleManager = clock.get();
                gSfxManager = &game.sfxManager;
                at(10.0);
                fn();
                fm().destroy();
                game.objManager.removeAllIcons();
                game.sfxManager.particleManager = nullptr;
            },
            {}, models);
        gSfxManager = savedSfx;
        clock.reset();
        return rc;
    }
};

Icon* iconIn(const char* name) { return fm().fe_get_icon(name); }

TEST(ScriptIcons, LoadPlaceAndTheTimedGlides) {
    IconDisc disc;
    ASSERT_EQ(disc.run([&] {
                  runScript({{"MAIN",
                              {"IconLoad spin,models/marker.mod", "IconSetAlpha spin,0.5", "IconSetPos spin,1,2,3",
                               "IconScale spin,2,2,2", "IconSetZMinMax spin,100,200"}},
                             {"Fade", {"IconFadeTo spin,1,0.5,1"}},
                             {"Turn", {"IconSetAngle spin,0,0.1,0", "IconMoveToAng spin,0,6.2,0,2,1"}},
                             {"Move", {"IconMoveToPos spin,9,9,9,4,1", "IconSetPos spin,1,2,3"}},
                             {"Back", {"IconMoveToPos spin,5,5,5,-1,1"}}});
                  Icon* icon = iconIn("spin");
                  ASSERT_NE(icon, nullptr);
                  EXPECT_EQ(icon->model->getAlpha(), 64);
                  EXPECT_EQ(icon->model->getPosition()->z, 3.0f);
                  EXPECT_EQ(icon->zMin, 100.0f);
                  EXPECT_EQ(icon->zMax, 200.0f);
                  // A fade from 0 to 1 over 0.5 s is halfway at 0.25 s and whole from 0.5 s on.
                  icon->model->setAlpha(0);
                  runLabel("Fade");
                  disc.at(10.25);
                  IconDisc::updateIcons();
                  EXPECT_EQ(icon->model->getAlpha(), 64);
                  disc.at(10.5);
                  IconDisc::updateIcons();
                  EXPECT_EQ(icon->model->getAlpha(), 128);
                  EXPECT_FALSE(icon->alphaMove.active);
                  // A turn from 0.1 to 6.2 goes the long way: +6.1, halfway at 3.15.
                  runLabel("Turn");
                  disc.at(11.5);
                  IconDisc::updateIcons();
                  EXPECT_NEAR(icon->model->getRotation().y, 3.15f, 1e-5f);
                  // IconSetPos stops a running move where it puts the icon.
                  runLabel("Move");
                  disc.at(12.0);
                  IconDisc::updateIcons();
                  EXPECT_EQ(icon->model->getPosition()->x, 1.0f);
                  EXPECT_FALSE(icon->posMove.active);
                  // A glide of negative time ends at the next update where it started.
                  runLabel("Back");
                  IconDisc::updateIcons();
                  EXPECT_EQ(icon->model->getPosition()->x, 1.0f);
                  EXPECT_FALSE(icon->posMove.active);
              }),
              0);
}

TEST(ScriptIcons, ClassTwoIsDrawnInNeitherPassAndFlagsFollowTheCommands) {
    IconDisc disc;
    ASSERT_EQ(disc.run([&] {
                  runScript({{"MAIN",
                              {"IconLoad a,models/marker.mod", "IconPriorityClass a,2", "IconInvisible a",
                               "IconScreenSpace a"}},
                             {"Show", {"IconVisible a", "IconWorldSpace a"}}});
                  Icon* icon = iconIn("a");
                  ASSERT_NE(icon, nullptr);
                  EXPECT_EQ(icon->model->GetPriorityClass(), 2);
                  EXPECT_EQ(icon->flags, Icon::kHidden | Icon::kScreenSpace);
                  runLabel("Show");
                  EXPECT_EQ(icon->flags, 0u);
                  EXPECT_EQ(icon->model->GetPriorityClass(), 2);
              }),
              0);
}

// IconLoad2 takes the file from the language's folder; a language without
// one of its own takes the English folder.
TEST(ScriptIcons, IconLoad2ReadsTheLanguagesFolder) {
    IconDisc disc;
    const u8 saved = Game::language;
    for (u8 language : {0, 9}) {
        Game::language = language;
        ASSERT_EQ(disc.run([&] {
                      runLines({"Set folder,models", "IconLoad2 idol,folder,idol.mod"});
                      EXPECT_NE(iconIn("idol"), nullptr) << static_cast<int>(language);
                  }),
                  0);
    }
    Game::language = saved;
}

// IconLoad over a held icon leaves the first in the pool; IconFree frees the
// variable's icon, and a "%u" copy of its handle then finds none, also once
// the slot holds a new icon.
TEST(ScriptIcons, FreedIconsAreNotReachedThroughCopiedHandles) {
    IconDisc disc;
    ASSERT_EQ(disc.run([&] {
                  runScript({{"MAIN",
                              {"IconLoad a,models/marker.mod", "IconLoad a,models/marker.mod",
                               "IconLoad b,models/marker.mod", "Set copy,b"}},
                             {"FreeB", {"IconFree b"}},
                             {"LoadAgain", {"IconLoad c,models/marker.mod"}}});
                  EXPECT_EQ(game.objManager.iconPool.usedList.count, 3u);
                  Icon* b = iconIn("b");
                  ASSERT_NE(b, nullptr);
                  EXPECT_EQ(iconIn("copy"), b);
                  EXPECT_NE(iconIn("a"), b);
                  runLabel("FreeB");
                  EXPECT_EQ(game.objManager.iconPool.usedList.count, 2u);
                  EXPECT_EQ(iconIn("b"), nullptr);
                  EXPECT_EQ(iconIn("copy"), nullptr);
                  const dvar* freed = fm().variables.lookup("b");
                  ASSERT_NE(freed, nullptr);
                  EXPECT_EQ(freed->type, kVarIcon);
                  EXPECT_EQ(freed->handle, 0u);
                  runLabel("LoadAgain");
                  EXPECT_EQ(game.objManager.iconPool.usedList.count, 3u);
                  EXPECT_NE(iconIn("c"), nullptr);
                  EXPECT_EQ(iconIn("copy"), nullptr);
              }),
              0);
}

// The lit save card: ActiveCard lights the icon and dims the one lit
// before; a switch of 0 changes nothing; InactiveCard dims. A card the
// scripts freed since it was lit is not touched when the next one lights,
// even once its pool slot holds a new icon.
TEST(ScriptIcons, ActiveCardLightsOneCardAndForgetsAFreedOne) {
    IconDisc disc;
    ASSERT_EQ(disc.run([&] {
                  runScript({{"MAIN", {"IconLoad a,models/marker.mod", "IconLoad b,models/marker.mod"}},
                             {"LightA", {"ActiveCard x,y,1,a"}},
                             {"LightBOff", {"ActiveCard x,y,0,b"}},
                             {"LightB", {"ActiveCard x,y,1,b"}},
                             {"DimB", {"InactiveCard b"}},
                             {"FreeBLoadC", {"IconFree b", "IconLoad c,models/marker.mod"}},
                             {"LightA2", {"ActiveCard x,y,1,a"}}});
                  auto ambient = [](const char* name) { return iconIn(name)->light[1].m[3][1]; };
                  auto key = [](const char* name) { return iconIn(name)->light[1].m[0][0]; };
                  runLabel("LightA");
                  EXPECT_FLOAT_EQ(ambient("a"), 0.35f);
                  EXPECT_FLOAT_EQ(key("a"), 0.6f);
                  EXPECT_FLOAT_EQ(iconIn("a")->light[1].m[1][2], 0.2f);
                  runLabel("LightBOff");
                  EXPECT_FLOAT_EQ(ambient("a"), 0.35f);
                  EXPECT_FLOAT_EQ(key("b"), 1.0f);  // untouched
                  runLabel("LightB");
                  EXPECT_FLOAT_EQ(ambient("b"), 0.35f);
                  EXPECT_FLOAT_EQ(ambient("a"), 0.0f);
                  EXPECT_FLOAT_EQ(iconIn("a")->light[1].m[3][0], 0.1f);
                  runLabel("DimB");
                  EXPECT_FLOAT_EQ(ambient("b"), 0.0f);
                  runLabel("LightB");
                  runLabel("FreeBLoadC");
                  ASSERT_NE(iconIn("c"), nullptr);
                  const Matrix fresh = iconIn("c")->light[1];
                  runLabel("LightA2");
                  EXPECT_FLOAT_EQ(ambient("a"), 0.35f);
                  EXPECT_EQ(iconIn("c")->light[1].m[3][0], fresh.m[3][0]);
                  EXPECT_EQ(iconIn("c")->light[1].m[0][0], fresh.m[0][0]);
              }),
              0);
    fe_resetCardCommands();
}

// ---- the inn ------------------------------------------------------------------------------------

struct ScriptInn : levobjtest::LevelObjTest {
    u64 savedFlags = Game::sFlags;
    void SetUp() override {
        LevelObjTest::SetUp();
        gFrontendManager = &game.frontendManager;
    }
    void TearDown() override {
        fm().destroy();
        Game::sFlags = savedFlags;
        LevelObjTest::TearDown();
    }
    static Extras* character(u32 kind, float x, float z) {
        Extras* e = extras_of(game.objManager.createObj(kObjExtras, "PATRON", nullptr, kind));
        if (e) e->setPosition(x, 0.0f, z);
        return e;
    }
    static bool player(float x, float z) {
        ObjHandle* h = game.objManager.createObj(kObjPlayer, "VUDUVE", nullptr, kObjIdPlayer);
        if (!h) return false;
        gPlayer1Handle = h;
        static_cast<Obj3D*>(h->obj)->setPosition(x, 0.0f, z);
        return true;
    }
};

// Two patrons at the same distance: the first in the list is the one.
TEST_F(ScriptInn, ClosestCharOnATieIsTheFirstInTheList) {
    Extras* first = character(kExtraPatronA, 3.0f, 0.0f);
    Extras* second = character(kExtraDrunk, -3.0f, 0.0f);
    ASSERT_TRUE(first && second && player(0.0f, 0.0f));
    runLines({"ClosestChar who", "IsInnCharTalking 22,talking"});
    EXPECT_EQ(fm().fe_get_number("who"), static_cast<float>(kExtraPatronA));
    EXPECT_EQ(first->nearPlayer, 1u);
    EXPECT_EQ(second->nearPlayer, 0u);
    EXPECT_EQ(fm().fe_get_number("talking"), 0.0f);
}

TEST_F(ScriptInn, InnDoorStatusWithoutADoorAndTheTwoLocks) {
    Game::sFlags &= ~(3ull << 60);
    runScript({{"MAIN", {"InnDoorStatus door", "LockInnDoor 0", "LockInnDoor 1"}}, {"Unlock", {"UnlockInnDoor 0"}}});
    EXPECT_EQ(fm().fe_get_number("door"), 1.0f);
    EXPECT_EQ((Game::sFlags >> 60) & 3, 3u);
    runLabel("Unlock");
    EXPECT_EQ((Game::sFlags >> 60) & 3, 2u);  // only the inside lock went
}

TEST_F(ScriptInn, StopInnCharTalkingEndsTheTalk) {
    Extras* drunk = character(kExtraDrunk, 0.0f, 0.0f);
    ASSERT_NE(drunk, nullptr);
    drunk->talking = drunk->talkRequest = 1;
    runLines({"IsInnCharTalking 23,before", "StopInnCharTalking 23", "IsInnCharTalking 23,after"});
    EXPECT_EQ(fm().fe_get_number("before"), 1.0f);
    EXPECT_EQ(fm().fe_get_number("after"), 0.0f);
    EXPECT_EQ(drunk->talkRequest, 0u);
}

TEST_F(ScriptInn, DogAnimationsGoToDogZeroOrOne) {
    runLines({"SetDogAnimation 0,7", "SetDogAnimation 5,2"});
    int isNew = 0;
    EXPECT_EQ(sageDog_requestedAnim(0, &isNew), 7);
    EXPECT_EQ(isNew, 1);
    EXPECT_EQ(sageDog_requestedAnim(1, &isNew), 2);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
