// The sprite and particle editor pages driven from controller 0 over the
// effects manager with the demo disc's global sprites: the four root pages at
// the end of "Top Menu", system ids, sprite ids, the page numbers' scales,
// the predefined export ranges, local textures and new particle systems.
#include "debug/menu_spriteed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "debug/menu.h"
#include "debug/menu1.h"
#include "game/debug/menu_fixture.h"
#include "game/fx/sfx_rig.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using menutest::cursorTo;
using menutest::frame;
using menutest::tap;
using menutest::title;

// The effects loaded for the ruins with the menus and pads set up and "Top
// Menu" open; fn drives it. The module's state is put back afterwards.
void withEditor(const std::function<void(SpriteEd&)>& fn) {
    // The module globals that the tests write or that the pages change are copied here, ahead of
    // the fixture, and written back after it has been torn down, so one test's ids and save range
    // do not become the next one's starting point.
    const int savedNew = newSystemID, savedCurrent = currentSystemID, savedRange = savePredefinedRangeIndex;
    const s64 savedFirst = firstSaveSystemID, savedLast = lastSaveSystemID;
    const u32 savedGlobal = gSpriteEdGlobalTexture;
    {
        // The inner braces bound this object's life: it is destroyed once withEffects has returned
        // and before the ids below are put back.
        menutest::SavedMenus saved;
        ASSERT_EQ(sfxtest::withEffects(kLevelRuins,
                                       [&](SfxManager& sfx) {
                                           menutest::startMenus();
                                           menu_openMainMenu();
                                           // A fatal assertion inside fn returns from fn alone, so
                                           // the window loop and the unpause below still run and
                                           // no page stays open after a failed test.
                                           fn(*sfx.spriteEd);
                                           while (fCurrMenuWindow) menu_windowCloseCurrent();
                                           gMainMenu = nullptr;
                                           game.pause(false, 99999.0f);
                                       }),
                  0);
    }
    newSystemID = savedNew, currentSystemID = savedCurrent, savePredefinedRangeIndex = savedRange;
    firstSaveSystemID = savedFirst, lastSaveSystemID = savedLast;
    gSpriteEdGlobalTexture = savedGlobal;
}

// Opens the sub-page on the line of each label in turn.
void open(std::initializer_list<const char*> lines) {
    // Each label is looked up on the page the previous one opened, so the list is a path and its
    // order matters. A last label may also be an action line, such as "Add Generic System", since
    // the same key confirms both.
    for (const char* line : lines) {
        cursorTo(line);
        tap(kMenuKeyBottom);
    }
}

TEST(SpriteEditorPages, TheFourRootPagesEndTopMenuUnderTheirTitles) {
    withEditor([](SpriteEd&) {
        _Menu* top = menu_getCurrentMenu();
        ASSERT_TRUE(top);
        // The four lines are addressed from the end, n - 4 to n - 1, so lines added higher up in
        // the menu do not disturb the check.
        const unsigned n = top->getItemCnt();
        const char* const labels[] = {"Sprite Editor", "Particle Editor", "Save Data", "Load Data (Sure?)"};
        for (unsigned i = 0; i < 4; i++) EXPECT_STREQ(top->getItem(n - 4 + i)->getLabel(), labels[i]);
        for (const char* label : labels) {
            // The page has to be closed again before the next round, because the next label is a
            // line of "Top Menu" and would not be found on the sub-page.
            open({label});
            EXPECT_EQ(title(), label);
            menu_windowCloseCurrent();
        }
    });
}

// The expected steps treat 0 to 50 and 1000 to 1999 as one ring of ids. A step of ten crosses the
// gap by counting valid ids: from 45, five steps reach 50, the sixth lands on 1000 and the tenth
// on 1004. Backwards from 1005, five steps reach 1000, the sixth lands on 50 and the tenth on 46.
TEST(SpriteEditorPages, NewSystemIdStepsThroughTheValidIds) {
    struct Row {
        int start;
        u16 button;
        int want;
    };
    const Row rows[] = {
        {50, kMenuKeyDpadRight, 1000}, {0, kMenuKeyDpadLeft, 1999}, {45, kMenuKeyR1, 1004},
        {1000, kMenuKeyDpadLeft, 50},  {1999, kMenuKeyDpadRight, 0}, {1005, kMenuKeyL1, 46},
        {7, kMenuKeyDpadRight, 8},
    };
    withEditor([&](SpriteEd&) {
        open({"Particle Editor", "add System"});
        ASSERT_EQ(title(), "Add Particle System");
        cursorTo("New System ID:");
        for (const Row& r : rows) {
            // The start is written straight into the global that the line edits, so each row is
            // independent of where the previous tap ended.
            newSystemID = r.start;
            tap(r.button);
            EXPECT_EQ(newSystemID, r.want) << r.start;
        }
    });
}

// The rows place the ids of the four kinds at 0, 50, 100 and 150, each running for as many ids as
// its count. With counts {2, 0, 1, 0} the ids are 0, 1 and 100, so left from 100 skips the empty
// kind at 50 and lands on 1, and right from 100 wraps to 0. With {2, 0, 0, 0} no other kind has
// sprites, and right from 1 stays on 1.
TEST(SpriteEditorPages, SpriteIdStepsAcrossTheKindsThatHaveSprites) {
    struct Row {
        u32 counts[4];
        u32 start;
        u16 button;
        u32 want;
    };
    const u16 right = kMenuKeyDpadRight, left = kMenuKeyDpadLeft;
    const Row rows[] = {
        {{2, 0, 1, 0}, 100, left, 1},   {{2, 0, 1, 0}, 1, right, 100}, {{2, 0, 1, 0}, 0, right, 1},
        {{2, 0, 1, 0}, 0, left, 100},   {{2, 0, 1, 0}, 100, right, 0}, {{2, 0, 0, 0}, 1, right, 1},
        {{0, 24, 0, 4}, 73, right, 150}, {{0, 24, 0, 4}, 150, left, 73}, {{0, 24, 0, 4}, 51, left, 50},
    };
    withEditor([&](SpriteEd& e) {
        open({"Sprite Editor", "select Sprite ID"});
        ASSERT_EQ(title(), "Select Sprite ID");
        cursorTo("ID:");
        for (const Row& r : rows) {
            // All four counts are replaced for every row, so the sprites that were loaded with the
            // effects have no influence on which ids the line steps over.
            std::memcpy(e.spriteCount, r.counts, sizeof r.counts);
            e.currentSpriteId = r.start;
            tap(r.button);
            EXPECT_EQ(e.currentSpriteId, r.want) << r.start;
        }
    });
}

TEST(SpriteEditorPages, NumbersShowAndStoreBackInTheirScales) {
    struct Row {
        float f;
        s64 (*shown)(float);
        s64 want;
    };
    // The expected integers are the scaled value plus 0.5, cut towards zero, which is not
    // symmetric for negatives: -1.23 gives -12.3 + 0.5 = -11.8 and so -11, while 1.23 gives 12.8
    // and so 12. Likewise -0.005 in thousandths gives -4.5 and so -4.
    const Row rows[] = {{-1.23f, _convertFloatToFixed10, -11}, {1.23f, _convertFloatToFixed10, 12},
                        {0.125f, _convertFloatToFixed1000, 125}, {2.0f, _convertFloatToFixed1000, 2000},
                        {-0.005f, _convertFloatToFixed1000, -4}, {0.256f, _convertFloatToFixed100, 26},
                        {3.7f, _convertFloatToFixed, 4}};
    for (const Row& r : rows) EXPECT_EQ(r.shown(r.f), r.want) << r.f;
    // The sprite position page shows -1.23 as -11 and its parser stores -1.1 back.
    withEditor([](SpriteEd& e) {
        // Id 50 is the first id of the second kind, which makes sprites2[0] the sprite that the
        // position page shows and edits.
        e.currentSpriteId = 50;
        e.sprites2[0].position = Point4d(-1.23f, 0.5f, 7.0f, 1.0f);
        open({"Sprite Editor", "edit Sprite", "edit Position"});
        ASSERT_EQ(title(), "Edit Sprite Position");
        _Menu* page = menu_getCurrentMenu();
        // The items are read before any frame has run, so these are the values converted when the
        // page was opened: 0.5 shows as 5 and 7.0 as 70.
        EXPECT_EQ(page->getData(0), -11);
        EXPECT_EQ(page->getData(1), 5);
        EXPECT_EQ(page->getData(2), 70);
        // One frame without a key press is enough to write the page's numbers back. The stored
        // value is therefore the shown one divided by ten, so x moves from -1.23 to -1.1 just by
        // having the page open, while w keeps its value.
        frame();
        EXPECT_FLOAT_EQ(e.sprites2[0].position.x, -1.1f);
        EXPECT_FLOAT_EQ(e.sprites2[0].position.z, 7.0f);
        EXPECT_EQ(e.sprites2[0].position.w, 1.0f);
    });
}

TEST(SpriteEditorPages, PredefinedRangesStepTheExportRange) {
    struct Row {
        int start;
        u16 button;
        int taps;
        s64 first, last;
    };
    // The index picks one of ten blocks of a hundred ids starting at 1000: index 3 gives 1000 + 3
    // * 100 = 1300 up to 1399. It wraps at both ends, so left from 0 selects 9 (1900 to 1999) and
    // right from 9 selects 0.
    const Row rows[] = {{0, kMenuKeyDpadRight, 3, 1300, 1399}, {0, kMenuKeyDpadLeft, 1, 1900, 1999},
                        {9, kMenuKeyDpadRight, 1, 1000, 1099}};
    withEditor([&](SpriteEd&) {
        open({"Save Data", "Export Local Range"});
        ASSERT_EQ(title(), "Export Local Range");
        cursorTo("Predefined ID Range:");
        for (const Row& r : rows) {
            // Setting the index does not touch the two range ids. They are checked after at least
            // one tap, because it is the step that brings them in line with the index.
            savePredefinedRangeIndex = r.start;
            for (int i = 0; i < r.taps; i++) tap(r.button);
            EXPECT_EQ(firstSaveSystemID, r.first) << r.start;
            EXPECT_EQ(lastSaveSystemID, r.last) << r.start;
        }
    });
}

TEST(SpriteEditorPages, AddTextureAppendsOnlyANewNameAndStopsAtTheLimit) {
    withEditor([](SpriteEd& e) {
        const u32 loaded = e.localTextureCount;
        // The test needs local textures to be loaded already, since the duplicate case relies on
        // global texture 1 being among them.
        ASSERT_GE(loaded, 2u);
        open({"Sprite Editor", "add Local Texture"});
        ASSERT_EQ(title(), "Add Local Texture");
        cursorTo("add");
        // Global texture 1 is already a local texture: nothing changes, the page stays.
        gSpriteEdGlobalTexture = 1;
        tap(kMenuKeyBottom);
        EXPECT_EQ(e.localTextureCount, loaded);
        EXPECT_EQ(title(), "Add Local Texture");
        // A full list takes no more.
        const u32 last = e.FindTextureByName(e.globalTextures[2]);
        ASSERT_GT(last, 0u);
        // Renaming the local entry makes global texture 2 a new name. Without this the next tap
        // would be refused as a duplicate and would say nothing about the limit.
        std::strcpy(e.localTextures[last], "elsewhere.at");
        e.localTextureCount = SpriteEd::kMaxLocalTextures;
        gSpriteEdGlobalTexture = 2;
        tap(kMenuKeyBottom);
        EXPECT_EQ(e.localTextureCount, u32{SpriteEd::kMaxLocalTextures});
        // With room the name is appended and the page closes.
        e.localTextureCount = loaded;
        // The refused taps left the page open with the cursor still on "add", so the same key
        // works again as soon as the count is back below the limit.
        tap(kMenuKeyBottom);
        EXPECT_EQ(e.localTextureCount, loaded + 1);
        EXPECT_STREQ(e.localTextures[loaded + 1], e.globalTextures[2]);
        EXPECT_EQ(title(), "Sprite Editor");
    });
}

TEST(SpriteEditorPages, GenericSystemsAreAddedOnceAndTheirParticleCountFollowsThePage) {
    withEditor([](SpriteEd& e) {
        // The old counts double as positions: the new definition is expected at index systems, and
        // its run of sprite ids begins at ids and covers one entry for each of its 64 particles.
        const u32 systems = e.systemCount, ids = e.idCount;
        open({"Particle Editor", "add System"});
        cursorTo("Add Generic System");
        newSystemID = 1003;
        tap(kMenuKeyBottom);
        ASSERT_EQ(e.systemCount, systems + 1);
        EdSystem& d = e.definitions[systems];
        EXPECT_EQ(d.id, 1003);
        EXPECT_EQ(d.type, 1u);
        EXPECT_EQ(d.particleCount, 64);
        EXPECT_EQ(d.idStart, ids);
        EXPECT_EQ(e.idCount, ids + 64);
        EXPECT_FLOAT_EQ(d.velocity.x, 0.125f);
        EXPECT_FLOAT_EQ(d.wakeTimeVariance, 0.025f);
        ASSERT_TRUE(d.system);
        ASSERT_EQ(d.system->type, PART_SYS_GENERIC);
        GenericSystem* g = static_cast<GenericSystem*>(d.system);
        EXPECT_EQ(g->numParticles, 64);
        EXPECT_EQ(g->particles[0]->spriteId, 50u) << "the first kind with sprites is kind 2";
        EXPECT_EQ(e.editorWords[1], 1u) << "the current index moved up by one";
        // The same id again is refused with a warning and the page stays.
        tap(kMenuKeyBottom);
        EXPECT_EQ(e.systemCount, systems + 1);
        EXPECT_EQ(title(), "Add Particle System");
        // The new system made current: its page's particle count drives the live system.
        menu_windowCloseCurrent();
        // The current index is set while the editor's root page is showing, before "edit System"
        // opens, so that the page is built for the definition just added.
        e.editorWords[1] = systems;
        open({"edit System"});
        ASSERT_EQ(title(), "Edit Particle System");
        cursorTo("Number of Particles");
        // On this line L1 and R1 step by 50, so 64 drops to 14 and then returns to 64. Both the
        // definition and the live system have to follow, and g is expected to stay the same object
        // throughout.
        tap(kMenuKeyL1);
        EXPECT_EQ(d.particleCount, 14);
        EXPECT_EQ(g->numParticles, 14);
        // After shrinking to 14 the last particle in use is index 13, so index 14 must be null.
        // Growing again must fill the slots up to index 63.
        EXPECT_FALSE(g->particles[14]);
        tap(kMenuKeyR1);
        EXPECT_EQ(d.particleCount, 64);
        EXPECT_EQ(g->numParticles, 64);
        EXPECT_TRUE(g->particles[63]);
    });
}

TEST(SpriteEditorPages, YesLoadReadsTheGlobalFileAgainAndCancelKeepsTheEdits) {
    struct Row {
        const char* line;
        bool reloaded;
    };
    const Row rows[] = {{"No  Cancel", false}, {"Yes Load", true}};
    withEditor([&](SpriteEd& e) {
        const u32 sprites = e.spriteCount[0], systems = e.systemCount;
        for (const Row& r : rows) {
            open({"Sprite Editor", "add Sprite", "untextured unrotated"});
            menu_windowCloseCurrent();  // back to "Top Menu"
            ASSERT_EQ(e.spriteCount[0], sprites + 1) << r.line;
            // A second edit, of a different kind from the added sprite, shows whether the load
            // brings back the systems as well as the sprites.
            e.systemCount = 0;
            open({"Load Data (Sure?)", r.line});
            EXPECT_EQ(title(), "Top Menu") << r.line;
            EXPECT_EQ(e.spriteCount[0], r.reloaded ? sprites : sprites + 1) << r.line;
            EXPECT_EQ(e.systemCount, r.reloaded ? systems : 0u) << r.line;
            // After the cancelled load the edits are still in place, so the counts are put back by
            // hand and the "Yes Load" row starts from the same state.
            e.spriteCount[0] = sprites;
            e.systemCount = systems;
        }
    });
}

// "Select Sprite ID" under "Particle IDs": with "Global Changes" on (a new
// definition's default) every particle and every id of the system take the
// sprite; with it off only the particle chosen on "select Particle #".
TEST(SpriteEditorPages, SelectSpriteIdGivesTheSpriteToEveryParticleOrToTheChosenOne) {
    struct Row {
        bool global;
        u32 particle;
    };
    const Row rows[] = {{true, 0}, {false, 3}};
    withEditor([&](SpriteEd& e) {
        open({"Particle Editor"});
        for (const Row& r : rows) {
            const u32 index = e.systemCount;
            open({"add System"});
            // The definition count grows with each row, so adding it keeps the ids apart. A
            // repeated id would be refused and no system would be made.
            newSystemID = 1010 + static_cast<int>(index);
            open({"Add Generic System"});
            menu_windowCloseCurrent();
            e.editorWords[1] = index;
            EdSystem& d = e.definitions[index];
            GenericSystem* g = static_cast<GenericSystem*>(d.system);
            ASSERT_TRUE(g);
            open({"edit System", "Particle IDs"});
            ASSERT_EQ(title(), "Edit Particle IDs");
            cursorTo("Global Changes");
            if (!r.global) tap(kMenuKeyDpadRight);
            EXPECT_EQ(d.word138, r.global ? 1 : 0);
            open({"select Particle #"});
            for (u32 i = 0; i < r.particle; i++) tap(kMenuKeyDpadRight);
            open({"select"});
            EXPECT_EQ(e.editorWords[2], r.particle);
            // The id is preset instead of stepped to, so "select" hands over exactly this sprite.
            // It differs from the 50 a new system's particles start with, which makes changed and
            // unchanged particles easy to tell apart.
            e.currentSpriteId = 151;
            open({"Select Sprite ID", "select"});
            EXPECT_EQ(title(), "Edit Particle IDs");
            for (u32 i = 0; i < 64; i++) {
                // With the switch on, all 64 particles expect 151. With it off and particle 3
                // chosen, index 3 expects 151 and the other 63 keep 50, both in the live system
                // and in the definition's id list.
                const u32 want = r.global || i == r.particle ? 151u : 50u;
                EXPECT_EQ(g->particles[i]->spriteId, want) << i;
                EXPECT_EQ(e.ids[d.idStart + i], want) << i;
            }
            EXPECT_TRUE(g->particles[r.particle]->sprite) << "made again from its new sprite";
            // Back on the system page the switch stays as it was set.
            menu_windowCloseCurrent();
            frame();
            EXPECT_EQ(d.word138, r.global ? 1 : 0);
            // This closes the system page and leaves "Particle Editor" open, where the next row
            // looks for "add System".
            menu_windowCloseCurrent();
        }
    });
}

// The sprites of every kind the sprite manager holds this frame.
u32 spritesHeld(const SpriteManager& sm) {
    u32 n = 0;
    for (const memListBuffer& pool : sm.pools) n += pool.usedList.count;
    return n;
}

// While the sprite or the particle editor is open (the menu has paused the
// game), each effects update draws the preview: a one-frame sprite of every
// unanimated definition and, once, a particle system of every definition.
// Closed, the effects draw no preview.
TEST(SpriteEditorPages, TheOpenEditorDrawsThePreviewOfEveryDefinition) {
    for (const char* page : {"Sprite Editor", "Particle Editor"}) {
        withEditor([&](SpriteEd& e) {
            SfxManager& sfx = game.sfxManager;
            ASSERT_TRUE(sfx.particleManager && sfx.spriteManager);
            ASSERT_GT(e.systemCount, 0u);
            const u32 unanimated = e.spriteCount[0] + e.spriteCount[2];
            // The sprite counts are taken right after a release, so that sprites held from earlier
            // updates are not mistaken for those of the update under test.
            sfx.spriteManager->ReleaseBuffers();
            const u32 systems = sfx.particleManager->numSystems, sprites = spritesHeld(*sfx.spriteManager);
            sfx.update();
            EXPECT_EQ(sfx.particleManager->numSystems, systems) << page << ": closed";
            open({page});
            sfx.spriteManager->ReleaseBuffers();
            const u32 before = spritesHeld(*sfx.spriteManager);
            sfx.update();
            EXPECT_EQ(sfx.particleManager->numSystems, systems + e.systemCount) << page;
            // This is a lower bound, because the particle systems may hold sprites of their own
            // besides one for each unanimated definition.
            EXPECT_GE(spritesHeld(*sfx.spriteManager), before + unanimated) << page;
            sfx.update();
            EXPECT_EQ(sfx.particleManager->numSystems, systems + e.systemCount) << page << ": made once";
            menu_windowCloseCurrent();
            sfx.spriteManager->ReleaseBuffers();
            const u32 closed = spritesHeld(*sfx.spriteManager);
            e.editorWords[0] = 0;
            sfx.update();
            // Closing the editor does not take the preview systems away; what is checked is that a
            // further update adds none.
            EXPECT_EQ(sfx.particleManager->numSystems, systems + e.systemCount) << page << ": closed again";
            // The count from before the editor opened is the allowance for sprites that the
            // effects draw without any preview.
            EXPECT_LE(spritesHeld(*sfx.spriteManager), closed + sprites) << page;
        });
    }
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
