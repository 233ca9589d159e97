// A placement stored as dead makes an enemy that lies at the last frame of
// the death animation its record names, with no hit points, turned as it
// fell.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "char/engObj3D.h"
#include "flow/game.h"
#include "game/obj/actor_figure_fixture.h"
#include "game/obj/obj_pools_fixture.h"
#include "npc/npc.h"
#include "obj/lobrecord.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using actortest::Figure;

template <class T>
void put(std::vector<u8>& r, size_t at, T v) {
    std::memcpy(&r[at], &v, sizeof v);
}

TEST(NpcDead, ADeadPlacementLiesAtItsDeathFrame) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        gObjManager = &game.objManager;
        objtest::freshPools();
        std::vector<u8> record(256, 0);
        put<u8>(record, kLobOffFlags, kLobFlagDead);
        put<float>(record, kLobOffPosition, 10.0f);
        put<float>(record, kLobOffPosition + 4, 1.0f);
        put<float>(record, kLobOffPosition + 8, -4.0f);
        put<float>(record, kLobOffRotation, 0.25f);      // pitch
        put<float>(record, kLobOffRotation + 8, 0.5f);  // roll
        put<u32>(record, 48, 7);                         // the death animation
        Figure<Npc> f(kObjNpc, 9);
        Npc* n = f.a;
        n->lobBase = reinterpret_cast<envLevelObjectBase*>(record.data());
        n->life.init(50.0f);
        ASSERT_TRUE(n->reset());
        EXPECT_FLOAT_EQ(n->life.hitPoints, 0.0f);
        EXPECT_EQ(n->posture, kPosturePinned);
        EXPECT_EQ(n->anim, 7u);
        EXPECT_FLOAT_EQ(n->getPitch(), 0.25f);
        EXPECT_FLOAT_EQ(n->getRoll(), 0.5f);
    }), 0);
}

// A dead enemy's dropped weapon is stored with its offset and angles, and the
// enemy made again from that record finds it lying there (each value in 6.4
// fixed point: sixteenths, below 32 in size).
TEST(NpcDead, TheDroppedWeaponLiesWhereItFellWhenTheRecordComesBack) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
        gObjManager = &game.objManager;
        objtest::freshPools();
        std::vector<u8> record(256, 0);
        {
            Figure<Npc> f(kObjNpc, 9);
            Npc* n = f.a;
            n->currWeapon = kWeaponSword;
            n->setPosition(10.0f, 1.0f, -4.0f);
            Hier& w = f.skel.hiers[1];
            w.freePosition = Vector4d(11.5f, 1.25f, -6.0f, 1.0f);
            w.freeAngles[0] = 0.5f, w.freeAngles[1] = -1.25f, w.freeAngles[2] = 3.0f;
            n->lobBase = reinterpret_cast<envLevelObjectBase*>(record.data());
            n->life.hitPoints = 0.0f;
            EXPECT_TRUE(n->storeFate());
            n->lobBase = nullptr;
        }
        u32 pose, angles;
        std::memcpy(&pose, &record[kLobWeaponPose], 4);
        std::memcpy(&angles, &record[kLobWeaponAngles], 4);
        EXPECT_EQ(pose, 0x018u << 20 | 0x004u << 10 | 0x220u);
        EXPECT_EQ(angles, 0x008u << 20 | 0x214u << 10 | 0x030u);
        // The enemy made again from the record lays its sword down there.
        ObjHandle* h = game.objManager.createObj(kObjNpc, "RUINS1", nullptr, 9, nullptr,
                                                 reinterpret_cast<envLevelObjectBase*>(record.data()));
        ASSERT_NE(h, nullptr);
        Npc* again = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
        EngObj3D* m = again->getEngObj3D();
        ASSERT_TRUE(m && m->hierCount >= 2);
        const Hier& w = m->hiers[1];
        EXPECT_EQ(w.attached, 0u) << "detached from the hand";
        EXPECT_FLOAT_EQ(w.freePosition.x, 11.5f);
        EXPECT_FLOAT_EQ(w.freePosition.y, 1.25f);
        EXPECT_FLOAT_EQ(w.freePosition.z, -6.0f);
        EXPECT_FLOAT_EQ(w.freeAngles[0], 0.5f);
        EXPECT_FLOAT_EQ(w.freeAngles[1], -1.25f);
        EXPECT_FLOAT_EQ(w.freeAngles[2], 3.0f);
        again->lobBase = nullptr;
    }), 0);
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
