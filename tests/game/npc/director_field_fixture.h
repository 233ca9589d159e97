// A field for the group director's tests: a player at the origin and
// engaged living enemies the object manager makes on a console with the
// first ruins enemy's disc; the director made as Game::init makes it.
#pragma once
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "char/engObj3D.h"
#include "flow/game.h"
#include "game/obj/obj_pools_fixture.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace npctest {

struct Field {
    ObjHandle* player = nullptr;
    std::vector<ObjHandle*> foes;
    Npc* foe(size_t i) { return static_cast<Npc*>(static_cast<Obj3D*>(foes[i]->obj)); }
    Player* self() { return static_cast<Player*>(player->obj); }
};

// A player at the origin and n engaged living enemies at (x, 0, z); the
// director made as Game::init makes it. makeField makes it on the running
// console; onField on a console run of its own.
inline void makeField(const std::vector<std::pair<float, float>>& at, const std::function<void(Field&)>& fn) {
    objtest::freshPools();
    gObjManager = &game.objManager;
    gNpcMaster = &game.npcMaster;
    game.npcMaster.init();
    game.debug.aiOn = game.debug.attackOn = game.debug.defendOn = game.debug.moveOn = 1;
    Field f;
    f.player = game.objManager.createObj(kObjPlayer, "SELF", nullptr, 6);
    ASSERT_TRUE(f.player);
    gPlayer1Handle = f.player;
    static_cast<Obj3D*>(f.player->obj)->setPosition(0, 0, 0);
    static_cast<Obj3D*>(f.player->obj)->life.init(100.0f);
    static_cast<Obj3D*>(f.player->obj)->life.setHitPoint(100.0f);
    for (const auto& p : at) {
        ObjHandle* h = game.objManager.createObj(kObjNpc, "FOE", nullptr, 9);
        ASSERT_TRUE(h);
        Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
        n->setPosition(p.first, 0, p.second);
        n->life.init(10.0f);
        n->life.setHitPoint(10.0f);
        n->combatState |= kNpcCombatInCombat;
        n->setAlertState(kAlertCombat);
        n->target = f.player;
        f.foes.push_back(h);
    }
    game.npcMaster.updateNpcArray();
    fn(f);
}

inline void onField(const std::vector<std::pair<float, float>>& at, const std::function<void(Field&)>& fn) {
    ASSERT_EQ(objtest::onEnemyDisc([&] { makeField(at, fn); }), 0);
}

// Several fields one after the other on one console run (the disc and the
// engine's start-up made once): each is made afresh from new pools after the
// objects of the one before are destroyed; fn gets the field's index.
inline void onFields(const std::vector<std::vector<std::pair<float, float>>>& ats,
                     const std::function<void(size_t, Field&)>& fn) {
    ASSERT_EQ(objtest::onEnemyDisc([&] {
                  memGrabAndHoldBuffer* arena = memGetDefaultGrabAndHoldBuffer();
                  for (size_t i = 0; i < ats.size(); i++) {
                      // Each field's pools and objects in the arena's memory of their own, as a level's are.
                      arena->PushFrame();
                      makeField(ats[i], [&](Field& f) { fn(i, f); });
                      game.objManager.destroy();
                      // The destroyed characters recycled, as the level loop's end does.
                      EngObj3D::beginFrame();
                      EngObj3D::endFrame();
                      arena->PopFrame();
                  }
              }),
              0);
}

}  // namespace npctest
