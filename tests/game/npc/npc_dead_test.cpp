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

}  // namespace
