// Defence chances and their reaction windows, the vocal chances and the
// translation of actor sounds by stature, surface and level.
#include "collis/mscai.h"

#include <gtest/gtest.h>

#include "combat/anmcmd.h"
#include "flow/game.h"
#include "obj/actor.h"
#include "obj/obj3d.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "game/obj/obj_pools_fixture.h"

namespace VORUNDEL_TEST_FILE {

namespace {

TEST(MscaiDefence, ChanceIsBaseAndBonusUnderTheCap) {
    struct Case {
        u32 base, cap, bonus;
        int chance;
    } cases[] = {
        {0, 0, 0, 0},      // no record: base 0, cap 100
        {0, 0, 45, 45},    // no record: min(100, bonus)
        {0, 0, 130, 100},  // capped at 100
        {2, 0, 15, 35},    // base in tens of percent
        {9, 3, 80, 30},    // a cap of 3 limits to 30 percent however high the bonus
        {1, 3, 0, 10},
    };
    for (const Case& c : cases) EXPECT_EQ(mscai_defendChance(c.base, c.cap, c.bonus), c.chance) << c.base << "/" << c.cap;
}

TEST(MscaiDefence, DeadEnemyNeverCountersAndKeepsItsBits) {
    Actor npc{};
    npc.objClass = kObjNpc;
    npc.life.hitPoints = 0.0f;
    npc.flags3 = kFlags3CounterDefend;
    const mmRand before = game.random;
    EXPECT_FALSE(mscai_actorCheckCounterDefend(&npc));
    EXPECT_EQ(npc.flags3, kFlags3CounterDefend);  // nothing changed
    EXPECT_EQ(game.random.s0, before.s0);          // and nothing drawn
    // A throw roll on the dead enemy clears its bit without drawing.
    npc.flags3 = kFlags3ThrowDefend;
    EXPECT_FALSE(mscai_actorCheckThrowDefend(&npc));
    EXPECT_EQ(npc.flags3, 0u);
    EXPECT_EQ(game.random.s0, before.s0);
}

TEST(MscaiDefence, LivingEnemyWithoutChanceDrawsOnceAndFails) {
    Actor npc{};
    npc.objClass = kObjNpc;
    npc.life.hitPoints = 10.0f;
    npc.flags3 = kFlags3CounterDefend | kFlags3ThrowDefend;
    game.random.randSeed(1091009922);
    mmRand expect = game.random;
    expect.rand();
    EXPECT_FALSE(mscai_actorCheckCounterDefend(&npc));
    EXPECT_EQ(game.random.s0, expect.s0);
    EXPECT_EQ(npc.flags3, kFlags3ThrowDefend);
}

TEST(MscaiDefence, TheRollsReadTheCharacterRecordsDefenceBytes) {
    struct Case {
        const char* what;
        bool record;
        u8 counterBase, counterCap, throwBase, throwCap;  // tens of percent (a cap of 0 is 100)
        bool counters, throws;
    } cases[] = {
        {"no record: base 0", false, 0, 0, 0, 0, false, false},
        {"both bases 10, no caps", true, 10, 0, 10, 0, true, true},
        {"counter only", true, 10, 0, 0, 0, true, false},
        {"throw only", true, 0, 0, 10, 10, false, true},
        {"bases 10, a counter cap of 10", true, 10, 10, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        CharacterData d{};
        // Bytes 30 and 31 and 32 of the info block: counter-defend base high
        // in 30, throw-defend base low and counter-defend cap high in 31,
        // throw-defend cap low in 32.
        d.info.crawlCounterDefend = static_cast<u8>(c.counterBase << 4);
        d.info.throwDefendCounterMax = static_cast<u8>(c.throwBase | (c.counterCap << 4));
        d.info.throwMaxRunAttack = c.throwCap;
        Actor npc{};
        npc.objClass = kObjNpc;
        npc.life.hitPoints = 10.0f;
        npc.characterData = c.record ? &d : nullptr;
        game.random.randSeed(12345);
        EXPECT_EQ(mscai_actorCheckCounterDefend(&npc), c.counters) << c.what;
        EXPECT_EQ(mscai_actorCheckThrowDefend(&npc), c.throws) << c.what;
        EXPECT_EQ((npc.flags3 & kFlags3CounterDefend) != 0, c.counters) << c.what;
        EXPECT_EQ((npc.flags3 & kFlags3ThrowDefend) != 0, c.throws) << c.what;
    }
}

TEST(MscaiDefence, ThrowReactWindows) {
    struct Case {
        u32 anim, frame;
        bool open;
    } cases[] = {
        {158, 7, false}, {158, 8, true},   {158, 9, true},   {158, 10, false}, {147, 14, true},
        {147, 15, true}, {147, 16, false}, {422, 12, true},  {422, 11, false}, {162, 7, true},
        {162, 8, true},  {162, 9, false},  {100, 8, false},
    };
    for (const Case& c : cases) EXPECT_EQ(mscai_throwReactWindow(c.anim, c.frame), c.open) << c.anim << ":" << c.frame;
}

TEST(MscaiDefence, DefendVocalChances) {
    Obj3D npc{};
    npc.objClass = kObjNpc;
    game.random.randSeed(77);
    EXPECT_FALSE(mscai_actorPlayDefendVocal(&npc, 0));
    int played = 0;
    for (int i = 0; i < 1000; i++) played += mscai_actorPlayDefendVocal(&npc, 30) ? 1 : 0;
    EXPECT_GT(played, 230);
    EXPECT_LT(played, 370);
    // 100 always plays, without a draw.
    const mmRand before = game.random;
    for (int i = 0; i < 20; i++) EXPECT_TRUE(mscai_actorPlayDefendVocal(&npc, 100));
    EXPECT_EQ(game.random.s0, before.s0);
}

mscaiSoundAsker asker(u32 cls = kObjNpc, u32 kind = 9, u8 stature = 1, bool headless = false, u8 surface = 255) {
    return {cls, kind, stature, headless, surface};
}

TEST(MscaiSound, TranslationTable) {
    game.gameTime = 100.0f;
    struct Case {
        mscaiSoundAsker who;
        int level, id, out;
    } cases[] = {
        {asker(kObjNpc, 71), 13, 387, 240},                        // kind 71's own call
        {asker(kObjNpc, 9, 2), 13, 278, 299},                      // medium voice
        {asker(kObjNpc, 9, 3), 13, 276, 303},                      // large voice
        {asker(kObjNpc, 9, 5), 13, 280, 355},                      // female voice
        {asker(kObjNpc, 9, 1), 13, 278, 278},                      // small keeps its id
        {asker(kObjActor, 9, 2), 13, 278, 278},                    // not a fighting character
        {asker(kObjNpc, 9, 0, false, 3), 20, 190, 241},            // fortress: context 10, column G
        {asker(kObjNpc, 9, 0, false, 7), 13, 190, 196},            // ruins surface 7: context 7, column A
        {asker(kObjNpc, 9, 0, false, 2), 13, 150, 147},            // context 2, column B
        {asker(kObjNpc, 9, 0, false, 13), 13, 91, 106},            // context 13, column F
        {asker(kObjNpc, 9, 0, false, 17), 13, 190, 190},           // context 17 leaves it
        {asker(kObjNpc, 9, 0, false, 1), 7, 13, 11},               // inn: context 7, column A
        {asker(kObjNpc, 9, 0, false, 255), 13, 190, 190},          // no ground yet
        {asker(kObjNpc, 9, 0, false, 4), 19, 190, 190},            // level 19: context 4 unchanged
        {asker(kObjNpc, 9, 0, false, 10), 40, 190, 241},           // no level table: surface 10 is context 10
        {asker(kObjNpc, 9, 0, false, 10), 13, 26, 429},            // surface 10 at once
        {asker(kObjNpc, 9, 0, false, 10), 20, 26, 429},
        {asker(kObjNpc, 9, 0, false, 10), 2, 13, 434},
        {asker(kObjNpc, 9, 0, true, 3), 13, 281, -3},              // beheaded vocal
        {asker(kObjNpc, 9, 0, true, 7), 13, 190, 196},             // beheaded footstep
        {asker(kObjNpc, 9, 0, false, 3), 13, 500, 500},            // no row
    };
    for (const Case& c : cases)
        EXPECT_EQ(mscai_translateSoundFor(c.who, c.level, c.id), c.out)
            << "level " << c.level << " id " << c.id << " surface " << int(c.who.surface);
}

TEST(MscaiSound, AnimalCallsAreRateLimited) {
    mscai_resetSpecialSounds();
    game.gameTime = 10.0f;
    const mscaiSoundAsker boar = asker(kObjAmbient, 26, 0);
    EXPECT_EQ(mscai_translateSoundFor(boar, 13, 283), 283);
    EXPECT_GE(mscai_allowBoarSniffTime, 14.0f);
    EXPECT_LT(mscai_allowBoarSniffTime, 18.0f);
    game.gameTime = 13.99f;
    EXPECT_EQ(mscai_translateSoundFor(boar, 13, 283), -3);
    EXPECT_EQ(mscai_translateSoundFor(boar, 13, 318), 318);  // each call has its own clock
    game.gameTime = mscai_allowBoarSniffTime;
    EXPECT_EQ(mscai_translateSoundFor(boar, 13, 283), -3);  // not before the clock has passed
    game.gameTime += 0.01f;
    EXPECT_EQ(mscai_translateSoundFor(boar, 13, 283), 283);
    // The calls draw on the standard library, not on the game's generator.
    const mmRand before = game.random;
    game.gameTime += 10.0f;
    mscai_translateSoundFor(boar, 13, 499);
    EXPECT_EQ(game.random.s0, before.s0);
    mscai_resetSpecialSounds();
    EXPECT_EQ(mscai_allowBoarSniffTime, 0.0f);
    EXPECT_EQ(mscai_allowPelicanIdleTime, 0.0f);
    game.gameTime = 0.0f;
}

}  // namespace

namespace {

// An attacker whose one hit case opens at frame 6 and closes after 9.
struct Blow {
    Header header{};
    CaseNode node{};
    Blow() {
        node.rec.typeBits = kCaseHit;
        node.rec.minFrame = 6;
        node.rec.maxFrame = 9;
        node.rec.lastCase = 1;
        header.firstCase = &node;
    }
};

TEST(MscaiBlock, AutoBlockTwoFramesBeforeTheBlowWithinFiveUnits) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        objtest::freshPools();
        ObjManager* savedObjs = gObjManager;
        gObjManager = &game.objManager;
        game.levelManager.level = eLevel(13);
        ObjHandle* self = game.objManager.createObj(kObjPlayer, "SELF", nullptr, 6);
        ObjHandle* foe = game.objManager.createObj(kObjNpc, "FOE", nullptr, 9);
        ASSERT_TRUE(self && foe);
        Actor* a = static_cast<Actor*>(foe->obj);
        // The test gives the attacker's frames: it is held as a frozen actor
        // is, on the frame given, not its model's animation.
        a->flags2 |= kFlags2Frozen;
        static_cast<Obj3D*>(self->obj)->setPosition(0, 0, 0);
        Blow blow;
        a->activeHeader = &blow.header;
        struct Case {
            float distance;
            u32 frame;
            bool found;
        } cases[] = {
            {4.5f, 4, true},   // two frames before frame 6
            {5.0f, 4, true},   // at the limit
            {5.5f, 4, false},  // too far
            {4.5f, 5, false},  // one frame before: too late to start a block
            {4.5f, 3, false},
        };
        for (const Case& c : cases) {
            a->setPosition(0, 0, c.distance);
            a->currFrame = c.frame;
            EXPECT_EQ(mscai_checkAutoBlock(self), c.found ? foe : nullptr) << c.distance << "/" << c.frame;
        }
        // The block may stop once the attacker's window has passed.
        static_cast<Obj3D*>(self->obj)->target = foe;
        a->anim = 320;
        HitCase hit{};
        a->setAnimHit(&hit);
        a->currFrame = 8;
        EXPECT_FALSE(mscai_checkStopBlock(self));
        a->currFrame = 10;
        EXPECT_TRUE(mscai_checkStopBlock(self));
        EXPECT_EQ(mscai_actorGetHitMinFrame(a), 255);  // no case left at frame 10
        a->currFrame = 2;
        EXPECT_EQ(mscai_actorGetHitMinFrame(a), 6);
        a->activeHeader = nullptr;
        a->setAnimHit(nullptr);
        EXPECT_TRUE(mscai_checkStopBlock(self));
        gObjManager = savedObjs;
    }), 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
