#include "flow/leveltests.h"

#include <cmath>

#include "collis/msc.h"
#include "flow/game.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "npc/npc_main.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"

namespace {

constexpr const char* kEnemyName = "RUINS1";
constexpr const char* kEnemyFile = "characters\\ruins1\\simple.nim";
constexpr eObjId kEnemyKind = 9;
constexpr eObjId kDummyKind = 25;

// An enemy placed at the point with the facing; null when the object pool has
// none left (the set-up then goes on without it).
Npc* placeNpc(void (*thread)(), eObjId kind, const char* file, float x, float y, float z, float facing) {
    ObjHandle* h = game.objManager.createObj(kObjNpc, kEnemyName, thread, kind, file);
    if (!h || !h->obj) return nullptr;
    Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
    n->setCreationPosAndFacing(x, y, z, facing);
    return n;
}

Obj3D* player() {
    return gPlayer1Handle && gPlayer1Handle->obj ? static_cast<Obj3D*>(gPlayer1Handle->obj) : nullptr;
}

// A stealth-combo target 3.0 from the player along his facing turned by the
// offset, facing away from him, raised 10.0 in z.
void placeComboTarget(Obj3D* p, float offset, bool faceAlongPlayer) {
    Point4d at;
    mscai_obj3dGetPositionRelative(p, 3.0f, offset, &at);
    const float facing = faceAlongPlayer ? p->getFacing() : msc_getAngle(p->getPosition(), &at);
    placeNpc(npcThread_Main, kEnemyKind, kEnemyFile, at.x, at.y, at.z + 10.0f, facing);
}

}  // namespace

// A level start that sets up a grab or stealth-combo test no longer lets
// select open the menus (the test's buttons are the player's). A start that
// sets up nothing keeps them: clearing the switch at every start would shut
// the menus out of every level.
bool level_testVelmo() {
    Obj3D* p = player();
    if (!p) return false;
    const Point4d pos = *p->getPosition();
    const float f = p->getFacing();
    switch (game.debug.testGrab) {
    case 0:  // nail to wall: at its fixed point on whatever level
        game.debug.debugMenu = 0;
        placeNpc(dummy2Thread_Main, kDummyKind, kEnemyFile, -9.85f, 9.98f, -50.79f, 0.0f);
        return false;
    case 1:  // break neck
    case 5: {  // jump down
        game.debug.debugMenu = 0;
        const float d = game.debug.testGrab == 1 ? 2.0f : 4.0f;
        placeNpc(dummy2Thread_Main, kDummyKind, nullptr, pos.x + d * std::sin(f), pos.y, pos.z + d * std::cos(f), f);
        return false;
    }
    case 7: {
        const s32 combo = game.debug.testStealthCombo;
        if (combo == 3) return false;
        game.debug.debugMenu = 0;
        placeComboTarget(p, 0.0f, true);
        placeComboTarget(p, 5.4977875f, false);
        if (combo == 2) placeComboTarget(p, 4.712389f, false);
        return true;
    }
    default: return false;
    }
}

bool level_testQuillo() {
    if (!game.debug.gridTest) return false;
    Obj3D* p = player();
    if (!p) return false;
    const Point4d pos = *p->getPosition();
    // Each with its formation case and the one its reset restores.
    auto place = [&](float x, u32 state) {
        if (Npc* n = placeNpc(npcThread_Main, kEnemyKind, nullptr, x, pos.y, pos.z + 10.0f, 0.0f))
            n->caseFormation = n->origCaseFormation = state;
    };
    place(pos.x, 2);
    if (game.debug.enemyRow)
        for (int i = 1; i <= 6; i++) place(pos.x - 3.0f * static_cast<float>(i), i <= 3 ? 0 : 2);
    return true;
}
