// The level table, the fog the background load takes from a start state,
// the default lighting and the music excite value.
#include "flow/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "flow/flow.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "obj/objmanager.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// init() has to succeed before any lookup, since the rows checked here come from the table it
// leaves ready. Level 38 still yields a row, with type 0 and no flags, while 39 is the first
// number past the end.
TEST(SceneTest, LevelTable) {
    SceneManager& sm = game.sceneManager;
    ASSERT_TRUE(sm.init());
    struct Case {
        int level;
        u32 type;
        u8 flags;
        const char* dir;
        const char* name;
    } cases[] = {
        {0, 2, 0x80, "levels/grid", "grid"},
        {1, 1, 0x81, "levels/sage", "sage"},
        {5, 1, 0x83, "levels/training1", "training4"},
        {6, 1, 0x83, "levels/training2", "training5"},
        {10, 1, 0x81, "levels/inn_int4", "inn_int1"},
        {12, 1, 0x83, "levels/inn_ext", "inn ext"},
        {13, 1, 0x13, "levels/ruins", "ruins"},
        {19, 1, 0xB3, "levels/village_exam", "village exam"},
        {22, 1, 0x1B, "levels/island", "island"},
        {28, 1, 0x33, "levels/necro_exam", "necro exam"},
        {35, 1, 0x87, "levels/arena4", "arena4"},
        {37, 1, 0x83, "levels/arena6", "arena6"},
        {38, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        const LevelInfo* li = sm.getLevelInfo(eLevel(c.level));
        ASSERT_NE(li, nullptr) << c.level;
        EXPECT_EQ(li->envType, c.type) << c.level;
        EXPECT_EQ(li->flags, c.flags) << c.level;
        EXPECT_STREQ(li->directory, c.dir) << c.level;
        EXPECT_STREQ(li->getName(), c.name) << c.level;
    }
    // Numbers on either side of the table give null instead of a row, so a caller must check the
    // pointer before reading through it.
    for (int level : {-1, 39, 40, 1000}) EXPECT_EQ(sm.getLevelInfo(eLevel(level)), nullptr) << level;
    // The search ignores case: the row itself spells this name "village exam".
    EXPECT_EQ(sm.findlevelenum("Village Exam"), 19);
    // Level 10 carries the name "inn_int1" too, yet the search answers 7, so a shared name can't
    // be used to reach the higher level.
    EXPECT_EQ(sm.findlevelenum("inn_int1"), 7);
    // A name that isn't found gives 39, a number for which getLevelInfo returns null.
    EXPECT_EQ(sm.findlevelenum("nowhere"), 39);
}

// Both answers depend on the level, and the sound one on the play mode as well: level 17 gives
// true in the final mode and false in the debug mode, though it is a slide show in both. Level 40
// lies outside the table and must give false twice.
TEST(SceneTest, TransitionFlags) {
    game.sceneManager.init();
    struct Case {
        int level, mode;
        bool slideShow, keepsSound;
    } cases[] = {
        {15, kPlayModeFinal, true, false}, {17, kPlayModeFinal, true, true}, {17, kPlayModeDebug, true, false},
        {13, kPlayModeFinal, false, false}, {40, kPlayModeFinal, false, false}, {23, kPlayModeNoMovies, true, true},
    };
    for (const Case& c : cases) {
        s_playMode = c.mode;
        EXPECT_EQ(TransitionIsSlideShow(eLevel(c.level)), c.slideShow) << c.level;
        EXPECT_EQ(TransitionDisablesSoundLoad(eLevel(c.level)), c.keepsSound) << c.level;
    }
    s_playMode = kPlayModeDebug;
}

// Distances are cut to whole numbers before they are judged: 0.4 and 0.9 both become 0, which
// selects the default 120 to 130 with red and type 0. One nonzero distance is enough to keep the
// state's own values, as 0 to 300 shows. The type is 1 for flags 0x80 as well as 0x01, and 0 for
// no flags.
TEST(SceneTest, FogOfTheStartState) {
    struct Case {
        float nearDist, farDist;
        u8 r, flags;
        s64 nearOut, farOut, rOut, typeOut;
    } cases[] = {
        {0.0f, 0.0f, 50, 0x80, 120, 130, 0, 0},
        {0.4f, 0.9f, 50, 0x80, 120, 130, 0, 0},  // both whole parts 0
        {0.0f, 300.0f, 50, 0x80, 0, 300, 50, 1},
        {60.7f, 180.2f, 7, 0x01, 60, 180, 7, 1},
        {60.0f, 180.0f, 7, 0, 60, 180, 7, 0},
        // Whatever a file gave (a save's state): the whole parts saturate, no
        // cast out of range; not a number counts as 0.
        {-1e30f, 1e30f, 7, 0, -2147483647 - 1, 2147483647, 7, 0},
        {NAN, NAN, 7, 0x80, 120, 130, 0, 0},
    };
    for (const Case& c : cases) {
        envYState st{};
        st.focalLength = 512.6f;
        st.fog = envYFogInfo{c.nearDist, c.farDist, c.r, 0, 0, c.flags};
        scene_takeFogState(st);
        EXPECT_EQ(game.fog[0], c.nearOut) << c.nearDist;
        EXPECT_EQ(game.fog[1], c.farOut) << c.farDist;
        EXPECT_EQ(game.fog[2], c.rOut);
        EXPECT_EQ(game.fog[5], c.typeOut);
        // The focal length loses its fraction too, so 512.6 arrives as 512 and isn't rounded up to
        // 513.
        EXPECT_EQ(game.debug.cameraFocalLength, 512);
    }
}

TEST(SceneTest, DefaultLighting) {
    SceneManager& sm = game.sceneManager;
    ASSERT_TRUE(sm.initLight());
    // These scale the directions to unit length: three parts of k squared add up to 1, as do two
    // parts of h squared.
    const float k = 1.0f / std::sqrt(3.0f), h = 1.0f / std::sqrt(2.0f);
    const float* m = sm.lighting.directionMatrix;
    // Row 0: negated x of the three directions; row 1 y; row 2 z; row 3 (0,0,0,1).
    const float expected[16] = {k, -k, 0, 0, k, k, h, 0, k, k, -h, 0, 0, 0, 0, 1};
    // The tolerance leaves room for rounding in the square roots, which the code may work out in
    // another order.
    for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], expected[i], 1e-6f) << i;
    const float* c = sm.lighting.colourMatrix;
    const float colours[16] = {0.6f, 0.6f, 0.6f, 0, 0.2f, 0.2f, 0.2f, 0, 0.2f, 0.2f, 0.2f, 0, 0.35f, 0.35f, 0.35f, 0};
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(c[i], colours[i]) << i;
}

// Slot 50 is the value with nobody engaged, slot 51 the value for one, and slot 52 is added for
// each further one, up to 100: two give 60 + 20 = 80, while seven would give 180 and are held at
// 100. An override of -1 means none; otherwise it replaces the sum, and the alarm beats both with
// 100.
TEST(SceneTest, MusicExcite) {
    game_tune.setData(50, 10.0f);
    game_tune.setData(51, 60.0f);
    game_tune.setData(52, 20.0f);
    struct Case {
        int engaged, overrideValue;
        bool alarm;
        int excite;
    } cases[] = {
        {0, -1, false, 10}, {1, -1, false, 60}, {2, -1, false, 80}, {3, -1, false, 100}, {7, -1, false, 100},
        {2, 33, false, 33}, {0, 5, false, 5}, {0, -1, true, 100}, {2, 33, true, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scene_exciteValue(c.engaged, c.overrideValue, c.alarm), c.excite) << c.engaged << " " << c.overrideValue;
    // A negative sum is held at 0, the lower end of the range.
    game_tune.setData(51, -50.0f);
    EXPECT_EQ(scene_exciteValue(1, -1, false), 0);
    // The tuning table is global, so the slots are zeroed to keep these values from reaching later
    // tests.
    for (int s : {50, 51, 52}) game_tune.setData(s, 0.0f);
}

}  // namespace

// An enemy-visibility trigger sets and clears entries of one of the object
// manager's three visible-group tables, picked by its flag word.
TEST(SceneTest, EnemyVisibilityTriggerPicksItsTable) {
    struct Case {
        u32 flags;
        int table;
    } cases[] = {
        {0, ObjManager::kVisibleToPlayer},
        {2, ObjManager::kVisibleToRaven},
        {4, ObjManager::kVisibleToCamera},
        {6, ObjManager::kVisibleToRaven},  // the raven's bit wins
    };
    ObjManager* saved = gObjManager;
    gObjManager = &game.objManager;
    for (const Case& c : cases) {
        std::memset(game.objManager.visibleGroups, 0, sizeof game.objManager.visibleGroups);
        // Entry 9 starts set in the chosen table, so that the clear list has something visible to
        // undo.
        game.objManager.visibleGroups[c.table][9] = 1;
        // The braces zero the unused places of both lists, which the check on entry 0 below relies
        // on.
        EnemyVisibilityTriggerData data{};
        data.set[0] = 5;
        data.set[11] = 255;
        data.clear[3] = 9;
        data.flags = c.flags;
        EXPECT_TRUE(game.sceneManager.processEnemyVisibilityTrigger(&data));
        // The two tables not picked must stay as the memset left them, so a trigger writing to
        // more than one is caught.
        for (int t = 0; t < 3; ++t) {
            const u8* g = game.objManager.visibleGroups[t];
            const bool mine = t == c.table;
            EXPECT_EQ(g[5], mine ? 1 : 0) << c.flags;
            EXPECT_EQ(g[255], mine ? 1 : 0) << c.flags;
            EXPECT_EQ(g[9], 0) << c.flags;
            EXPECT_EQ(g[0], 0) << c.flags;  // a zero byte names no entry
        }
    }
    gObjManager = saved;
}

}  // namespace VORUNDEL_TEST_FILE
