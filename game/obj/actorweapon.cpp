// The weapon in use, its hit volumes and animation sets, the weapons shown
// in the hand and on the back, and the backpack that carries them.
#include <cmath>

#include "char/chrHier.h"
#include "char/chrJoint.h"
#include "char/engObj3D.h"
#include "flow/game.h"
#include "npc/npc.h"
#include "obj/actor.h"
#include "obj/objmanager.h"
#include "player/player.h"
#include "tSystem/sysFile.h"

namespace {

constexpr char kPackFile[] = "models/pack.mod";

// The player's animation sets, loaded once with the first weapon.
struct AnimSetLoad {
    // The set number is the same one PlayerWeaponSetup::set uses to pick a weapon's set, so the
    // two tables must be changed together.
    int hier;
    const char* file;
    u32 set, a, b;
};
// Hierarchy 0 gets a set for every weapon and hierarchies 1 to 4 get one each. Set and hierarchy
// numbers run in different orders: the axe is set 2 on hierarchy 2, but the taiaha is set 1 on
// hierarchy 3.
constexpr AnimSetLoad kPlayerAnimSets[] = {
    {0, "characters\\vuduve\\sword\\swordc.anm", 0, 1, 0},   {1, "characters\\vuduve\\sword\\sword.anm", 0, 0, 0},
    {0, "characters\\vuduve\\sword\\swordc.anm", 0, 0, 0},   {0, "characters\\vuduve\\axe\\axec.anm", 2, 0, 0},
    {0, "characters\\vuduve\\taiaha\\taiahac.anm", 1, 0, 0}, {0, "characters\\vuduve\\bow\\arrowc.anm", 3, 0, 0},
    {1, "characters\\vuduve\\sword\\sword.anm", 0, 0, 0},    {2, "characters\\vuduve\\axe\\axe.anm", 2, 0, 0},
    {3, "characters\\vuduve\\taiaha\\taiaha.anm", 1, 0, 0},  {4, "characters\\vuduve\\bow\\arrow.anm", 3, 0, 0},
};

// What choosing each weapon sets up on the player.
struct PlayerWeaponSetup {
    u32 set;         // searched first
    int hier;        // enabled; -1 none
    const char* data;
    struct Vol {
        u32 index;
        eCollisionVolume kind;
    } vols[2];
    u32 volCount;
};
// Indexed directly by eWeapon, so the rows must keep the enum's order. The bow row adds no hit
// volume.
constexpr PlayerWeaponSetup kPlayerWeapons[] = {
    {0, 1, "VUDUVE", {{116, kVolumeCylinder}, {}}, 1},
    {1, 3, "VUDUVETH", {{116, kVolumeCylinder}, {}}, 1},
    {2, 2, "VUDUVEAX", {{115, kVolumeCylinder}, {}}, 1},
    {3, 4, "VUDUVEBW", {{}, {}}, 0},
};
// Used for any weapon value of 4 or more. It shares set 0 with the sword, enables no hierarchy and
// puts spheres on two joints or vertices' indices, 114 and 111.
constexpr PlayerWeaponSetup kPlayerUnarmed = {0, -1, "VUDUVEUA", {{114, kVolumeSphere}, {111, kVolumeSphere}}, 2};

// The backpack's objects of the carried weapons, by sword, taiaha, axe, bow.
constexpr u16 aWeaponIds[4] = {1, 2, 3, 4};
// Size of each weapon's shift in the pack, as a share of the pack's vertical motion; the negative
// angle scales below turn the axe and the bow the opposite way to the other two.
constexpr float aWeaponScales[4] = {1.0f, 1.0f, 0.5f, 0.2f};
constexpr float aWeaponAngleScales[4] = {1.0f, 1.0f, -0.5f, -1.0f};

// The backpack bit of a weapon, by eWeapon 0 to 3.
constexpr u32 kPackBits[4] = {0x2, 0x4, 0x8, 0x10};

// Null for any actor but the player, and also when the handle is still held but its object is
// gone, so callers test the result each time.
Obj3D* bowObjOf(Actor* a) {
    if (a->objClass != kObjPlayer) return nullptr;
    ObjHandle* h = static_cast<Player*>(a)->bow;
    return h && h->obj ? static_cast<Obj3D*>(h->obj) : nullptr;
}

}  // namespace

// 255 means the actor has no hierarchy for that weapon. It must be tested before the value is used
// as an index, as getWeaponHier and constrainWeapon do.
u32 Actor::getWeaponHierIdx(eWeapon w) const {
    switch (objClass) {
    case kObjPlayer: return static_cast<const Player*>(this)->getWeaponHierIdx(w);
    case kObjNpc: return static_cast<const Npc*>(this)->getWeaponHierIdx(w);
    case kObjBoss: return static_cast<const Boss*>(this)->getWeaponHierIdx(w);
    default: return 255;
    }
}

Hier* Actor::getWeaponHier(eWeapon w) {
    const u32 i = getWeaponHierIdx(w);
    return i == 255 ? nullptr : getHier(i);
}

bool Actor::setWeaponVisible(bool on) {
    Hier* h = getCurrWeaponHier();
    if (!h) return false;
    h->drawn = on ? 1 : 0;
    return true;
}

// A null joint releases the weapon. The joint is looked up and must exist even when detaching, so
// a bad joint number fails in both directions.
bool Actor::constrainWeapon(bool attach, u32 joint) {
    if (objClass != kObjPlayer && objClass != kObjNpc) return false;
    EngObj3D* m = getEngObj3D();
    const u32 idx = getWeaponHierIdx(currWeapon);
    Hier* h0 = getHier(0);
    Joint* j = h0 ? h0->GetJoint(joint) : nullptr;
    if (!m || idx == 255 || idx >= m->hierCount || !j) return false;
    m->constrainHierToJointFull(static_cast<int>(idx), attach ? j : nullptr);
    return true;
}

// An enemy only gets the weapon bookkeeping; the player also gets animation sets, character data,
// hit volumes, inventory status and lock beam. With initial set, nothing is put away and the
// animation sets are loaded; otherwise choosing the current weapon again returns false and changes
// nothing.
bool Actor::setWeaponType(eWeapon w, bool initial) {
    if (objClass != kObjPlayer && objClass != kObjNpc) return false;
    Inventory* inv = getInventory();
    if (!initial) {
        if (w == currWeapon) return false;
        // Must run before currWeapon changes, because putBackWeapon takes the weapon to stow from
        // it. A weapon that is not in hand, such as a dropped one, keeps its status.
        if (currWeapon != kWeaponNone && inv->getWeaponStatus(currWeapon) == kWeaponInHand) putBackWeapon();
        removeAllCollisionVolumes();
    }
    prevWeapon = currWeapon;
    currWeapon = w;
    commandWords[1] = 0;
    if (objClass == kObjNpc) return true;
    Player* p = static_cast<Player*>(this);
    EngObj3D* m = getEngObj3D();
    const bool hasModel = m && m->hierCount;
    if (initial && hasModel)
        for (const AnimSetLoad& l : kPlayerAnimSets)
            m->loadAnimSet(l.hier, const_cast<char*>(l.file), l.set, l.a, l.b);
    const PlayerWeaponSetup& s = w < 4 ? kPlayerWeapons[w] : kPlayerUnarmed;
    if (hasModel) {
        // The weapon's own set is searched first and set 0 second, so a move missing from the
        // weapon's set can come from set 0. For the taiaha that is set 1, then set 0; the sword
        // needs no second entry.
        m->setAnimSetPriority(0, s.set, 0);
        if (s.set != 0) m->setAnimSetPriority(0, 0, 1);
        if (s.hier >= 0) m->enableHier(s.hier, false);
    }
    characterData = game.objManager.findCharacterData(s.data);
    // The header is cleared and the running animation looked up again only after characterData has
    // changed, so the lookup follows the new weapon.
    setAnimHeader(nullptr);
    if (!activeHeader && characterData)
        if (Header* h = findAnimHeader(anim)) setAnimHeader(h);
    for (u32 i = 0; i < s.volCount; i++)
        if (volumeCount < kMaxVolumes) addCollisionVolume(s.vols[i].index, s.vols[i].kind, 0.2f, 0.0f);
    // Read before the status becomes in hand further down; the later test needs to know whether
    // the weapon was dropped until now.
    const eWeaponStatus before = inv->getWeaponStatus(w);
    // The bow is an object of its own, not a hierarchy of the player: it is shown through its
    // status bit, parented to the player and tied to joint 16.
    if (w == kWeaponBow) {
        if (Hier* sword = getHier(p->getWeaponHierIdx(kWeaponSword))) sword->drawn = 0;
        Obj3D* bow = bowObjOf(this);
        if (bow && bow->objId == kObjIdBow) {
            bow->status &= ~kStatusNotDrawn;
            bow->parent = gPlayer1Handle;
            Hier* h0 = getHier(0);
            Joint* j = h0 ? h0->GetJoint(16) : nullptr;
            if (EngObj3D* bm = bow->getEngObj3D(); bm && bm->hierCount && j) bm->hiers[0].ConstrainToJointFull(j, nullptr);
        }
    }
    if (w < 4) inv->setWeaponStatus(w, kWeaponInHand);
    // Going unarmed cancels any pending pull-out of the previous weapon.
    if (w == kWeaponNone) p->pullOutPrevWeapon(false, 0.0f);
    if (!initial) {
        if (w != kWeaponNone && before != kWeaponDropped) {
            pullOutWeapon(w);
        } else if (prevWeapon == kWeaponBow && inv->getWeaponStatus(kWeaponBow) != kWeaponDropped) {
            // Hides the bow when the player goes unarmed. putBackWeapon does this too, but only
            // with a loaded backpack.
            if (Obj3D* bow = bowObjOf(this)) bow->status |= kStatusNotDrawn;
            childCount = 0;
            for (ObjHandle*& c : children) c = nullptr;
        }
    }
    // The lock groups belong to the old weapon's reach; the beam takes the new one's.
    p->removeLocks();
    p->lockBeam.init(w);
    weaponTrail.StartDeactivating(1);
    return true;
}

// Changes only what is shown; the inventory status is set by setWeaponType. Carried weapons that
// are neither dropped nor stolen get their pack bit, then the drawn one loses its own. With sword
// and axe carried, drawing the axe sets 0x2 and 0x8 and then clears 0x8.
bool Actor::pullOutWeapon(eWeapon w) {
    if (objClass != kObjPlayer || !backpackLoaded) return false;
    Inventory* inv = getInventory();
    for (eWeapon c : {kWeaponSword, kWeaponAxe, kWeaponTaiaha, kWeaponBow}) {
        const eWeaponStatus s = inv->getWeaponStatus(c);
        if (inv->hasWeapon(c) && s != kWeaponDropped && s != kWeaponStolen) backpack.objectMask |= kPackBits[c];
    }
    if (w < 4) backpack.objectMask &= ~kPackBits[w];
    if (w != kWeaponBow && w != kWeaponNone)
        if (Hier* h = getWeaponHier(w)) h->drawn = 1;
    if (w == kWeaponBow)
        if (Obj3D* bow = bowObjOf(this)) bow->status &= ~kStatusNotDrawn;
    return true;
}

// Stows currWeapon without changing it, so the caller still has to choose the next weapon. Without
// a loaded backpack it returns false and the status stays as it was.
bool Actor::putBackWeapon() {
    if (objClass != kObjPlayer || !backpackLoaded) return false;
    const eWeapon w = currWeapon;
    if (w < 4) {
        getInventory()->setWeaponStatus(w, kWeaponOnBack);
        backpack.objectMask |= kPackBits[w];
        if (w == kWeaponBow)
            if (Obj3D* bow = bowObjOf(this)) bow->status |= kStatusNotDrawn;
    }
    if (Hier* h = getCurrWeaponHier()) h->drawn = 0;
    return true;
}

bool Actor::loadBackpack() {
    // Cleared first so that a failed load leaves pullOutWeapon, putBackWeapon and updateBackpack
    // doing nothing.
    backpackLoaded = 0;
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs || !fs->HasFile(kPackFile)) return false;
    if (!backpack.Init(kPackFile)) return false;
    backpack.SetMotionLimits(Vector3d(-0.125f, -0.125f, -0.125f), Vector3d(0.125f, 0.125f, 0.125f));
    backpack.SetSetting4(1.0f);
    const AttachmentSettings hang{getEngObj3D(), 0, 11, Vector3d(-0.05f, 0.1f, -0.1f), 1, 0.2f, 0.25f, 0.6f};
    backpack.Attach(&hang);
    backpackLoaded = 1;
    // Keeps the pack itself, bit 0x1, and clears 0x1E, which is the four weapon bits 0x2, 0x4, 0x8
    // and 0x10 together, before the carried weapons are added.
    backpack.objectMask = (backpack.objectMask | 0x1) & ~0x1Eu;
    if (Inventory* inv = getInventory()) {
        for (u32 c = 0; c < 4; c++)
            if (inv->hasWeapon(static_cast<eWeapon>(c))) backpack.objectMask |= kPackBits[c];
    }
    if (currWeapon < 4) backpack.objectMask &= ~kPackBits[currWeapon];
    backpack.EnableIndividualObjectMatrices(true);
    return true;
}

bool Actor::updateBackpack() {
    if (!backpackLoaded) return true;
    // The pack's vertical motion becomes a small turn about z and a shift along a diagonal in x
    // and y. With s at 0.1 the axe turns by -0.05 and moves by about -0.035 in x and 0.035 in y.
    const float s = backpack.motionOffset.y;
    for (u32 i = 0; i < 4; i++) {
        Matrix* m = backpack.GetObjectMatrix(backpack.FindObjectIndex(aWeaponIds[i]));
        if (!m) continue;
        *m = xyzAngle(0.0f, 0.0f, s * aWeaponAngleScales[i]);
        m->m[3][0] = -0.7071f * s * aWeaponScales[i];
        m->m[3][1] = 0.7071f * s * aWeaponScales[i];
        m->m[3][2] = 0.0f;
        m->m[3][3] = 1.0f;
    }
    backpack.Update();
    return true;
}
