// Dismemberment and knocked-off armour: whether a killing blow cuts a head,
// an arm, a leg or the upper body off; the loose parts and armour pieces it
// makes and the ring of the eight newest; the level's cut counters and the
// blood on the player's weapon; and the camera's shake and wobble when the
// player is struck or strikes.
#include <cmath>

#include "camera/camera.h"
#include "char/chrMem.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/knockb_internal.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/objmanager.h"
#include "obj/objstream.h"
#include "pad/pad.h"
#include "player/player.h"
#include "sound/sound.h"
#include "tSystem/sysFile.h"

// Decides what a blow cuts off and launches the pieces. knockb_checkDislocate clears this mask,
// reads the shared KnockbParam and hands the blow to a head, arm, torso or leg rule; the rule
// turns it down for worn armour, a running countdown or short memory, or calls the matching
// knockb_dislocate function. That function breaks the bone off, gives the piece its velocity and
// puts it into fKnockbBodyParts, where armour pieces from the kArmorFunctions table go too.
// knockb_init has to size that ring first. Head and torso cuts leave their bits in the mask, arm
// and leg cuts leave none. The camera functions at the end use only the blow's sender and the
// player's options.
u32 g_partsRemovedThisFrame = 0;

namespace {

// The loose body parts, upper bodies and armour pieces, oldest first.
RingBuffer fKnockbBodyParts;

constexpr float kPartRemoveDelay = 0.0199f;
// Turns a base into the step of one random unit, so the largest draw gives the base back: 0.05 *
// 0.1 * 10 = 0.05.
constexpr float kSpreadFactor = 0.1f;
constexpr int kSndBodyhitChop = 125;
constexpr int kSndBodyhitBloodsquirt = 127;
constexpr u32 kStatusNoObjCollision = 0x1000000;
// While this is set on the victim, knockb_checkDislocate refuses the cut before it looks at
// attacker or weapon.
constexpr u32 kFlags2ArmourTookAll = 0x4;
// The least impact damage with which a sword cuts; exactly 10 is enough. The axe is not held to
// it.
constexpr float kSwordCutDamage = 10.0f;
// Shares the cutOffParts word with the kCut bits but lies above them, so it does not clash with a
// lost limb.
constexpr u32 kFlagArmourOff = 0x80000;
constexpr u32 kKindLevelObjectKiller = 16;

// Skeleton joints.
enum : u16 {
    // Armour is looked up at the upper joint of a limb (thigh, upper arm) or at the chest, while
    // the cut is made at the shin, forearm or spine. The armour table below writes the same joint
    // numbers as plain literals, so both must change together.
    kJointHips = 1,
    kJointLeftThigh = 2,
    kJointLeftShin = 3,
    kJointRightThigh = 6,
    kJointRightShin = 7,
    kJointSpine = 10,
    kJointChest = 11,
    kJointLeftUpperArm = 13,
    kJointLeftForearm = 14,
    kJointRightUpperArm = 18,
    kJointRightForearm = 19,
    kJointNeck = 22,
    kJointHead = 23,
};

// The class test guards the downcast: a handle whose object is not of the player class gives null,
// as an empty handle does.
Player* thePlayer() {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    return o && o->objClass == kObjPlayer ? static_cast<Player*>(o) : nullptr;
}

Obj3D* obj3dOf(ObjHandle* h) { return h && h->obj && h->obj->is3D() ? static_cast<Obj3D*>(h->obj) : nullptr; }

// Relies on the order of the class numbers: everything from kObjShape upward is cast to Shape. A
// new class that is no Shape has to be numbered below it.
Shape* shapeOf(ObjHandle* h) {
    return h && h->obj && h->obj->objClass >= kObjShape ? static_cast<Shape*>(static_cast<Obj3D*>(h->obj)) : nullptr;
}

Camera* camera() { return gCameraManager ? gCameraManager->getCamera() : nullptr; }

// True also means that camera() is not null, which the wobble and the shake count on when they use
// it without a test.
bool cameraOnPlayer() {
    Camera* c = camera();
    return c && gPlayer1Handle && c->target == gPlayer1Handle;
}

// The ring stores plain 32-bit words, so handles are converted on the way in and out. Nothing is
// lost, because the size assertion on KnockbParam already admits only four-byte pointers.
ObjHandle* handleOf(u32 v) { return reinterpret_cast<ObjHandle*>(static_cast<uintptr_t>(v)); }
u32 valueOf(ObjHandle* h) { return static_cast<u32>(reinterpret_cast<uintptr_t>(h)); }

void killPart(ObjHandle* h) {
    if (h && h->obj) h->obj->kill(kPartRemoveDelay);
}

// A new loose object joins the ring; a ninth sends the oldest away.
void ringAdd(ObjHandle* h) {
    if (!h) return;
    // The oldest goes before the new one enters, so the count stays within eight: 8 becomes 7,
    // then 8 again.
    if (fKnockbBodyParts.count >= kKnockbBodyPartRing) killPart(handleOf(fKnockbBodyParts.removeHead()));
    fKnockbBodyParts.insertEnd(valueOf(h));
}

// Both sounds come from where the victim is, not from the flying part.
void cutSounds(Obj3D* victim) {
    if (!gSoundManager) return;
    gSoundManager->playSound(kSndBodyhitChop, victim->getPosition(), &SoundManager::defaultAdvancedSettings);
    gSoundManager->playSound(kSndBodyhitBloodsquirt, victim->getPosition(), &SoundManager::defaultAdvancedSettings);
}

Inventory* inventoryOf(Actor* a) { return a ? a->getInventory() : nullptr; }

// An actor without an inventory counts as unarmoured, so the rules below let the cut through.
bool wears(Actor* a, u16 joint) {
    Inventory* inv = inventoryOf(a);
    return inv && inv->getArmor(joint, true);
}

// A limb off: its part flies with the impact and a spread; the level's
// counter of the kind grows.
ObjHandle* cutLimb(ObjHandle* victim, u16 joint) {
    // Steps that can fail come first: a victim that is no Shape, or a bone that yields no 3D
    // object, returns null before velocity, ring or sound is touched.
    Shape* v = shapeOf(victim);
    if (!v) return nullptr;
    ObjHandle* part = v->dislocateBone(joint);
    Obj3D* o = obj3dOf(part);
    if (!o) return nullptr;
    const Vector3d& iv = v->impactVelocity;
    // A tenth of the impact, with a downward push counted as zero so that the limb does not start
    // into the ground: an impact of (0.2, -0.1, 0.4) gives (0.02, 0, 0.04).
    Vector3d vel(iv.x * 0.1f, std::fmax(iv.y, 0.0f) * 0.1f, iv.z * 0.1f);
    // Adds up to 0.05 either way across and 0 to 0.05 upward, so that equal blows do not throw
    // limbs alike.
    knockb_addNoiseToVelocity(&vel, Vector3d(0.05f, 0.05f, 0.05f));
    o->velocity = vel;
    o->status |= kStatusNoObjCollision;
    ringAdd(part);
    cutSounds(v);
    return part;
}

// ---- the armour sets ----

struct ArmorPiece {
    // Becomes the object id of the piece when it is created; the joint is where on the victim it
    // appears.
    u32 kind;
    u16 joint;
    const char* name;  // null: no such piece in this set
    const char* model;
};
// Up to three pieces; a place with a null name is skipped and not taken as the end, so the order
// matters only for the first, which decides the result of dislocateArmor.
struct ArmorSet {
    ArmorPiece pieces[3];
};
// These values index ArmorFunction::sets, so every row of the table must list its sets in this
// order.
enum ArmorSetId { kSetKeep, kSetCult, kSetUndead, kSetUndeadG1, kSetVillage, kSetOther, kSetCount };
struct ArmorFunction {
    const char* name;
    u32 slot;
    // Share of the launch velocity that becomes the base of the spread. With a velocity of 0.04
    // and a factor of 0.5 the base is 0.02, and a piece strays by at most 0.02 on that axis.
    float baseFactor;
    ArmorSet sets[kSetCount];
};

// Fills the unused places of a set; its null name is what the loop in dislocateArmor tests.
constexpr ArmorPiece none{0, 0, nullptr, nullptr};

// The armour functions in their order, each with its pieces by set: keep
// (14, 39, 67), cult (40, 42, 43, 45, 46), undead (47, 49, 50, 70), the
// second undead set (51 to 53), village (68, 69), and every other kind.
constexpr ArmorFunction kArmorFunctions[] = {
    {"knockb_dislocateArmorHead", 0, 0.5f,
     {{{{75, 23, "KS2HMT", "models\\armor_keep\\helmet.mod"}, {75, 22, "KS2COLL", "models\\armor_keep\\collar.mod"}, none}},
      {{{75, 23, "CS1HMT", "models\\armor_cult\\helmet.mod"}, none, none}},
      {{{75, 23, "CS1HMT", "models\\armor_undead\\helmet.mod"}, none, none}},
      {{{75, 23, "CS1HMT", "models\\armor_undeadg1\\helmet.mod"}, none, none}},
      {{{75, 23, "VS1HMT", "models\\armor_village\\helmet.mod"}, none, none}},
      {{{75, 23, "KS2HMT", "models\\armor_keep\\helmet.mod"}, none, none}}}},
    {"knockb_dislocateArmorTorsoFront", 3, 0.25f,
     {{{{78, 11, "KS2CHEST", "models\\armor_keep\\chest.mod"}, {86, 1, "KS2GROIN", "models\\armor_keep\\groin.mod"}, none}},
      {{{78, 11, "CS1CHEST", "models\\armor_cult\\chest.mod"}, {86, 1, "CS1GROIN", "models\\armor_cult\\groin.mod"}, none}},
      {{{78, 11, "US1CHEST", "models\\armor_undead\\chest.mod"}, none, none}},
      {{{78, 11, "US1CHEST", "models\\armor_undeadg1\\chest.mod"}, none, none}},
      {{{78, 11, "VS1CHEST1", "models\\armor_village\\chest1.mod"},
        {86, 1, "VS1CHEST2", "models\\armor_village\\chest2.mod"},
        none}},
      {{{78, 11, "KS2CHEST", "models\\armor_keep\\chest.mod"}, {86, 1, "KS2GROIN", "models\\armor_keep\\groin.mod"}, none}}}},
    {"knockb_dislocateArmorTorsoBack", 4, 0.25f,
     {{{{79, 11, "KS2BACK", "models\\armor_keep\\back.mod"}, none, none}},
      {{{79, 11, "CS1BACK", "models\\armor_cult\\back.mod"}, none, none}},
      {{{79, 11, "US1BACK", "models\\armor_undead\\back.mod"}, none, none}},
      {{{79, 11, "US1BACK", "models\\armor_undeadg1\\back.mod"}, none, none}},
      {{{79, 11, "VS1BACK", "models\\armor_village\\back.mod"}, none, none}},
      {{{79, 11, "KS2BACK", "models\\armor_keep\\back.mod"}, none, none}}}},
    {"knockb_dislocateArmorLeftArm", 1, 0.5f,
     {{{{76, 13, "KS2LARM0", "models\\armor_keep\\arm1.mod"}, {82, 14, "KS2LARM1", "models\\armor_keep\\arm2.mod"}, none}},
      {{{76, 13, "CS1LARM0", "models\\armor_cult\\arm1.mod"},
        {82, 14, "CS1LARM1", "models\\armor_cult\\arm2.mod"},
        {88, 13, "CS1LARM2", "models\\armor_cult\\arm3.mod"}}},
      {{{76, 13, "US1LARM0", "models\\armor_undead\\arm1.mod"}, {82, 14, "US1LARM1", "models\\armor_undead\\arm2.mod"}, none}},
      {{{76, 13, "US1LARM0", "models\\armor_undeadg1\\arm1.mod"},
        {82, 14, "US1LARM1", "models\\armor_undeadg1\\arm2.mod"},
        none}},
      {{{76, 13, "VS1LARM0", "models\\armor_village\\arm1.mod"},
        {82, 14, "VS1LARM1", "models\\armor_village\\arm2.mod"},
        none}},
      {{{76, 13, "KS2LARM0", "models\\armor_keep\\arm1.mod"}, {82, 14, "KS2LARM1", "models\\armor_keep\\arm2.mod"}, none}}}},
    {"knockb_dislocateArmorRightArm", 2, 0.5f,
     {{{{77, 18, "KS2RARM0", "models\\armor_keep\\arm1.mod"}, {83, 19, "KS2RARM1", "models\\armor_keep\\arm2.mod"}, none}},
      {{{77, 18, "CS1RARM0", "models\\armor_cult\\arm1.mod"},
        {83, 19, "CS1RARM1", "models\\armor_cult\\arm2.mod"},
        {89, 18, "CS1RARM2", "models\\armor_cult\\arm3.mod"}}},
      {{{77, 18, "US1RARM0", "models\\armor_undead\\arm1.mod"}, {83, 19, "US1RARM1", "models\\armor_undead\\arm2.mod"}, none}},
      {{{77, 18, "US1RARM0", "models\\armor_undeadg1\\arm1.mod"},
        {83, 19, "US1RARM1", "models\\armor_undeadg1\\arm2.mod"},
        none}},
      {{{77, 18, "VS1RARM0", "models\\armor_village\\arm1.mod"},
        {83, 19, "VS1RARM1", "models\\armor_village\\arm2.mod"},
        none}},
      {{{77, 18, "KS2RARM0", "models\\armor_keep\\arm1.mod"}, {83, 19, "KS2RARM1", "models\\armor_keep\\arm2.mod"}, none}}}},
    {"knockb_dislocateArmorLeftLeg", 5, 0.5f,
     {{{{80, 2, "KS2LLEG0", "models\\armor_keep\\leg1.mod"},
        {84, 3, "KS2LLEG1", "models\\armor_keep\\leg2.mod"},
        {90, 1, "KS2LLEG2", "models\\armor_keep\\leg3.mod"}}},
      {{{80, 2, "CS1LLEG0", "models\\armor_cult\\leg1.mod"},
        {84, 3, "CS1LLEG1", "models\\armor_cult\\leg2.mod"},
        {90, 1, "CS1LLEG2", "models\\armor_cult\\leg3.mod"}}},
      {{{80, 2, "VS1LEG", "models\\armor_undead\\leg.mod"}, none, none}},
      {{{80, 2, "VS1LEG", "models\\armor_undeadg1\\leg.mod"}, none, none}},
      {{{80, 2, "VS1LLEG", "models\\armor_village\\leg.mod"}, none, none}},
      {{{80, 2, "KS2LLEG0", "models\\armor_keep\\leg1.mod"}, {84, 3, "KS2LLEG1", "models\\armor_keep\\leg2.mod"}, none}}}},
    {"knockb_dislocateArmorRightLeg", 6, 0.5f,
     {{{{81, 6, "KS2RLEG0", "models\\armor_keep\\leg1.mod"},
        {85, 7, "KS2RLEG1", "models\\armor_keep\\leg2.mod"},
        {91, 1, "KS2RLEG2", "models\\armor_keep\\leg3.mod"}}},
      {{{81, 6, "CS1RLEG0", "models\\armor_cult\\leg1.mod"},
        {85, 7, "CS1RLEG1", "models\\armor_cult\\leg2.mod"},
        {91, 1, "CS1RLEG2", "models\\armor_cult\\leg3.mod"}}},
      {{{81, 6, "VS1RLEG", "models\\armor_undead\\leg.mod"}, none, none}},
      {{{81, 6, "VS1RLEG", "models\\armor_undeadg1\\leg.mod"}, none, none}},
      {{{81, 6, "VS1RLEG", "models\\armor_village\\leg.mod"}, none, none}},
      {{{81, 6, "KS2RLEG0", "models\\armor_keep\\leg1.mod"}, {85, 7, "KS2RLEG1", "models\\armor_keep\\leg2.mod"}, none}}}},
    {"knockb_dislocateArmorFlag", 7, 0.5f,
     {{{{95, 23, "KS2FLG", "models\\armor_keep\\flag.mod"}, none, none}},
      {{{95, 23, "CS1FLG", "models\\armor_cult\\flag.mod"}, none, none}},
      {{{95, 23, "US1FLG", "models\\armor_undead\\flag.mod"}, none, none}},
      {{{95, 23, "US1FLG", "models\\armor_undeadg1\\flag.mod"}, none, none}},
      {{{95, 23, "VS1FLG", "models\\armor_village\\flag.mod"}, none, none}},
      {{{95, 23, "KS2FLG", "models\\armor_keep\\flag.mod"}, none, none}}}},
};
// Row numbers of kArmorFunctions, not inventory slots: the left arm is row 3 here but slot 1 in
// knockb_armorFunction.
enum ArmorFn { kArmHead, kArmTorsoFront, kArmTorsoBack, kArmLeftArm, kArmRightArm, kArmLeftLeg, kArmRightLeg, kArmFlag };
// Stops the build when a row is added or dropped without a look at the enum above; it cannot
// notice rows in the wrong order.
static_assert(sizeof kArmorFunctions / sizeof kArmorFunctions[0] == 8);

// Maps the victim's object id to its set. An unlisted id falls to kSetOther, which reuses the keep
// models without the collar and the third leg pieces.
ArmorSetId armorSetOf(u32 kind) {
    switch (kind) {
    case 14:
    case 39:
    case 67: return kSetKeep;
    case 40:
    case 42:
    case 43:
    case 45:
    case 46: return kSetCult;
    case 47:
    case 49:
    case 50:
    case 70: return kSetUndead;
    case 51:
    case 52:
    case 53: return kSetUndeadG1;
    case 68:
    case 69: return kSetVillage;
    default: return kSetOther;
    }
}

// Creates the pieces of one row at the victim's joints, then launches and lights them together.
// The result speaks for the first piece only: when that one is missing the answer is false, though
// the others may be flying.
bool dislocateArmor(ArmorFn fn, Actor* victim, Vector3d* velocity) {
    if (!victim || !velocity) return false;
    const ArmorFunction& f = kArmorFunctions[fn];
    // Four places though a set has three, because knockb_dislocateArmorTypeParts walks four; the
    // last stays null and is passed over.
    ObjHandle* pieces[4] = {};
    // Each piece has its own copy, so the spreads differ and the caller's velocity stays
    // unchanged.
    Vector3d vel[4] = {*velocity, *velocity, *velocity, *velocity};
    const Vector3d base = *velocity * f.baseFactor;
    const ArmorSet& set = f.sets[armorSetOf(victim->objId)];
    const float facing = victim->getFacing();
    for (int i = 0; i < 3; i++) {
        const ArmorPiece& p = set.pieces[i];
        if (!p.name) continue;
        // A model the disc lacks leaves the slot empty; the other pieces still fly.
        FileInterface* fs = FileInterface::pFileSystem;
        if (!fs || fs->GetFileSize(p.model, -1) < 1) continue;
        // The piece's thread tumbles it, lands it and plays its clatter.
        pieces[i] = game.objManager.createThreadObj(kObjMscobj, p.name, armorPartThread_Main, p.kind, p.model, nullptr, 0);
        Obj3D* o = obj3dOf(pieces[i]);
        if (!o) {
            // Besides skipping the piece, this keeps a failed first piece from being reported as
            // made.
            pieces[i] = nullptr;
            continue;
        }
        const Point4d* at = victim->getJointPosition(p.joint);
        // Falls back to the victim's own position when the skeleton gives none for the joint.
        const Point4d here = at ? *at : *victim->getPosition();
        o->setCreationPosAndFacing(here.x, here.y, here.z, facing);
        knockb_addNoiseToVelocity(&vel[i], base);
    }
    knockb_dislocateArmorTypeParts(pieces, vel);
    knockb_setArmorColor(victim, pieces, 3);
    return pieces[0] != nullptr;
}

// The upper-body rule's memory test, written out as the cut code has it.
bool torsoMemoryFree() {
    // Two limits must both hold: a free character buffer of 0x8800, and room under the level's
    // number of medium buffers. With a limit of 6, four creatures and one loose upper body make 5
    // and pass; one more makes 6 and is refused.
    if (chrGetNumFreeBuffers(0x8800) < 1) return false;
    u32 n = 0;
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h))
        if (h->obj && (h->obj->objClass == kObjNpc || h->obj->objClass == kObjBoss)) n++;
    // Loose upper bodies are of class kObjExtras, so the loop above has not counted them yet.
    n += static_cast<u32>(knockb_getTorsoCnt());
    return n < obj_getLevelMaxMediumBuffer(game.levelManager.level);
}

// A countdown of the player's special attack: the cut comes when it is 0,
// and waits four more blows.
bool countdownAllows(u8& c) {
    // Works on the caller's counter. From 4, four blows are refused while it runs down to 0; the
    // fifth passes and sets it to 4 again.
    if (c > 0) {
        c--;
        return false;
    }
    c = 4;
    return true;
}

ObjHandle* headRule(ObjHandle* victim, Actor* v, Player* attacker) {
    // Armour is tested before the countdown, so a blow on a helmet does not use up a count.
    if (wears(v, kJointHead)) return nullptr;
    // Only the player's animation 371 is slowed by the countdown. Other animations, and attackers
    // that are not the player (null here), cut at once.
    if (attacker && attacker->anim == 371 && !countdownAllows(attacker->threadCount[0])) return nullptr;
    return knockb_dislocateHead(victim);
}

// Same order as headRule, with a counter of its own for animation 308, so the two special attacks
// do not run each other's count down.
ObjHandle* armRule(ObjHandle* victim, Actor* v, Player* attacker, eDir side) {
    if (wears(v, side == kDirLeft ? kJointLeftUpperArm : kJointRightUpperArm)) return nullptr;
    if (attacker && attacker->anim == 308 && !countdownAllows(attacker->threadCount[1])) return nullptr;
    return knockb_dislocateArm(victim, side);
}

ObjHandle* torsoRule(ObjHandle* victim, Actor* v) {
    if (wears(v, kJointChest) || !torsoMemoryFree()) return nullptr;
    return knockb_dislocateTorso(victim, false);
}

// Each direction takes a leg: front and left the left one, the rest the right one. Armour on the
// chosen leg stops the cut; the other leg is not tried instead.
ObjHandle* legRule(ObjHandle* victim, Actor* v, eDir dir) {
    if (dir == kDirFront || dir == kDirLeft) return wears(v, kJointLeftThigh) ? nullptr : knockb_dislocateLeg(victim, kDirLeft);
    return wears(v, kJointRightThigh) ? nullptr : knockb_dislocateLeg(victim, kDirRight);
}

bool among(u32 v, std::initializer_list<u32> list) {
    for (u32 x : list)
        if (x == v) return true;
    return false;
}

}  // namespace

// ---- the ring ----------------------------------------------------------------------------

void knockb_init() {
    fKnockbBodyParts.init(kKnockbBodyPartRing);
    // Setting the count to zero is enough to empty the list; the old ids stay in the array beyond
    // the count.
    knockb_getBlockList()->count = 0;
}

u32 knockb_ringCount() { return fKnockbBodyParts.count; }

ObjHandle* knockb_ringEntry(u32 i) {
    if (i >= fKnockbBodyParts.count) return nullptr;
    // Counts from the head, so entry 0 is the oldest. The wrap uses the size of the storage, not
    // the limit of eight parts.
    return handleOf(fKnockbBodyParts.slots[(static_cast<u32>(fKnockbBodyParts.head) + i) % RingBuffer::kSlots]);
}

void knockb_removeAllBodyParts() {
    while (fKnockbBodyParts.count) killPart(handleOf(fKnockbBodyParts.removeHead()));
}

void knockb_reset() {
    // Has to come before the clear: the ring knows only numbers, and once they are dropped the
    // objects could no longer be found through it.
    knockb_removeAllBodyParts();
    fKnockbBodyParts.clear();
}

// Takes the entry out without killing the object, unlike the other ways out of the ring.
void knockb_removeReference(ObjHandle* dying) { fKnockbBodyParts.remove(valueOf(dying)); }

int knockb_getTorsoCnt() {
    int n = 0;
    // Walks all objects of the level and not the ring, so an upper body that has left the ring
    // counts for as long as its object is listed.
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h))
        if (h->obj && h->obj->objClass == kObjExtras && h->obj->objId == kObjIdTorso) n++;
    return n;
}

// Frees an upper body by giving up the one farthest from the player across the ground; height
// plays no part.
bool knockb_removeTorso() {
    Player* p = thePlayer();
    if (!p || !gObjManager) return false;
    ObjHandle* farthest = nullptr;
    // Below any squared distance, so that a body exactly at the player's position can still be
    // chosen.
    float best = -1.0f;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        if (!h->obj || h->obj->objClass != kObjExtras || h->obj->objId != kObjIdTorso) continue;
        const float d = msc_getXZDistanceSqr(p->getPosition(), static_cast<Obj3D*>(h->obj)->getPosition());
        if (d > best) {
            best = d;
            farthest = h;
        }
    }
    // If the farthest body is not in the ring the call fails; no nearer one is tried.
    if (!farthest || !fKnockbBodyParts.remove(valueOf(farthest))) return false;
    killPart(farthest);
    return true;
}

// Ignores the victim: the answer depends on the level's memory alone and is the test that
// torsoRule uses.
bool knockb_canDislocateTorso(ObjHandle*) { return torsoMemoryFree(); }

// ---- the cuts ----------------------------------------------------------------------------

void knockb_addNoiseToVelocity(Vector3d* velocity, Vector3d base) {
    if (!velocity) return;
    // The absolute value makes the sign of the base irrelevant and keeps the upward spread from
    // turning downward. A base of -0.2 gives a step of 0.02, and a draw of 7 adds 0.14.
    const Vector3d s(std::fabs(base.x * kSpreadFactor), std::fabs(base.y * kSpreadFactor),
                     std::fabs(base.z * kSpreadFactor));
    velocity->x += static_cast<float>(mscai_getRandomInt(-10, 10)) * s.x;
    velocity->y += static_cast<float>(mscai_getRandomInt(0, 10)) * s.y;
    velocity->z += static_cast<float>(mscai_getRandomInt(-10, 10)) * s.z;
}

ObjHandle* knockb_dislocateHead(ObjHandle* victim) {
    Shape* v = shapeOf(victim);
    if (!v) return nullptr;
    ObjHandle* head = v->dislocateBone(kJointHead);
    Obj3D* o = obj3dOf(head);
    if (!o) return nullptr;
    const Vector3d& iv = v->impactVelocity;
    // The upward share is twice that of a limb, so a head rises higher: an upward impact of 0.3
    // gives 0.06, where a limb gets 0.03.
    Vector3d vel(iv.x * 0.1f, std::fmax(iv.y, 0.0f) * 0.2f, iv.z * 0.1f);
    // The zero in the middle leaves the height without a spread; only the direction across varies.
    knockb_addNoiseToVelocity(&vel, Vector3d(0.05f, 0.0f, 0.05f));
    o->velocity = vel;
    o->status |= kStatusNoObjCollision;
    ringAdd(head);
    g_partsRemovedThisFrame |= kPartsRemovedHead;
    cutSounds(v);
    // Silencing the voice, the head counter and the helmet concern enemies only. A practice dummy
    // or a player losing his head gets just the part, the mask bit and the sounds.
    if (v->objClass == kObjNpc) {
        Npc* n = static_cast<Npc*>(static_cast<Actor*>(v));
        n->stopChokeSound();
        n->stopAllSounds();
        LevelManager& lm = game.levelManager;
        // The first 29 is the number of heads, the second the challenge's id. The test is for
        // equality, so later heads do not report it again.
        if (lm.raiseChallengeCounter(LevelManager::kCounterHeads) == 29) lm.setLevelChallengeDone(29, true, 0.25f);
        // The helmet flies off with the head.
        if (n->inventory.armorCount >= 1 && n->inventory.getArmor(kJointHead, true))
            knockb_dislocateArmorHead(n, &vel);
    }
    return head;
}

ObjHandle* knockb_dislocateLeg(ObjHandle* victim, eDir side) {
    ObjHandle* part = cutLimb(victim, side == kDirLeft ? kJointLeftShin : kJointRightShin);
    if (!part) return nullptr;
    LevelManager& lm = game.levelManager;
    // Twenty legs complete challenge 28. This is reached only when a part was really made, so
    // failed cuts do not count.
    if (lm.raiseChallengeCounter(LevelManager::kCounterLegs) == 20) lm.setLevelChallengeDone(28, true, 0.25f);
    return part;
}

// Unlike a leg, an arm raises no challenge counter here.
ObjHandle* knockb_dislocateArm(ObjHandle* victim, eDir side) {
    return cutLimb(victim, side == kDirLeft ? kJointLeftForearm : kJointRightForearm);
}

// Breaks the victim at the spine. Besides making the part it may end the victim's life, moves
// arrows over to the new body and counts towards two challenges.
ObjHandle* knockb_dislocateTorso(ObjHandle* victim, bool keepAnimation) {
    Shape* v = shapeOf(victim);
    if (!v) return nullptr;
    ObjHandle* torso = v->dislocateBone(kJointSpine);
    Obj3D* o = obj3dOf(torso);
    if (!o) return nullptr;
    Actor* va = v->isActor() ? static_cast<Actor*>(v) : nullptr;
    if (o->isActor()) {
        Actor* t = static_cast<Actor*>(o);
        // Without keepAnimation the loose body starts animation 161. With it, the body carries on
        // the victim's animation at the same frame, so the cut shows no jump, except that 46 is
        // replaced by 408.
        if (!keepAnimation) t->setAnimation(161, 0, 4, 0, 0, 1.0f);
        else if (va && va->anim == 46) t->setAnimation(408, 0, 4, 0, 0, 1.0f);
        else if (va) t->setAnimation(va->anim, 0, 0, va->getCurrFrame(), 0, 1.0f);
    }
    // The upper body takes nothing of the impact, unlike head and limbs.
    o->velocity = Vector3d(0.0f, 0.0f, 0.0f);
    o->status |= kStatusNoObjCollision;
    ringAdd(torso);
    g_partsRemovedThisFrame |= kPartsRemovedTorso;
    cutSounds(v);
    // A ground attack reaches this before the hit points are tested, so the victim may still be
    // alive. The condition keeps one already dead from being counted twice.
    if (v->life.hitPoints > 0.0f) {
        v->life.setHitPoint(0.0f);
        v->incDeathCnt();
    }
    // The arrows in the chest, arms and head go with the upper body.
    for (ObjHandle* h = gObjManager ? gObjManager->getFirstObj() : nullptr; h; h = obj_next(h)) {
        Obj3D* a = obj3dOf(h);
        if (!a || a->objClass != kObjMscobj || !(a->objId == kObjIdArrow || a->objId == kObjIdArrowShot)) continue;
        // Chest, both upper arms and forearms, and head. Arrows in hips and legs keep the victim
        // as their parent.
        if (a->parent == victim && among(a->attachJoint, {11, 13, 14, 18, 19, 23})) a->parent = torso;
    }
    LevelManager& lm = game.levelManager;
    const u8 torsos = lm.raiseChallengeCounter(LevelManager::kCounterTorsos);
    // Two goals share one counter: 30 bodies complete challenge 59, and 60 complete challenge 30.
    if (torsos == 30) lm.setLevelChallengeDone(59, true, 0.25f);
    if (torsos == 60) lm.setLevelChallengeDone(30, true, 0.25f);
    return torso;
}

// Runs its tests from cheap refusals to the special cases (ground attack, dummy) and then the
// ordinary rules for a killing blow. The special cases return their result directly and so leave
// the weapon's blood stage alone.
bool knockb_checkDislocate(ObjHandle* victim) {
    // Cleared before any test, so a refused blow does not leave the bits of the previous one
    // behind.
    g_partsRemovedThisFrame = 0;
    Actor* v = actor_of(victim);
    if (!v) return false;
    if (v->objClass != kObjPlayer && v->objClass != kObjNpc && v->objId != kObjIdDummy) return false;
    if (v->flags2 & kFlags2ArmourTookAll) return false;
    KnockbParam* k = knockb_getParam();
    Actor* attacker = actor_of(k->getSender());
    // Only sword and axe cut. A sender that has gone, or is no actor, ends here as well.
    if (!attacker || (attacker->currWeapon != kWeaponSword && attacker->currWeapon != kWeaponAxe)) return false;
    Player* player = thePlayer();
    // Stays null for any other attacker, which switches off both the countdowns and the blood on
    // the weapon.
    Player* playerAttacker = attacker == player ? player : nullptr;
    // The player's ground attack: only the axe cuts, and it takes the upper body.
    if (v->objClass == kObjNpc && player && mscai_actorGroundAttacking(player, victim)) {
        if (attacker->currWeapon != kWeaponAxe) return false;
        // When the chest is armoured or memory is short, the blow is not lost: it goes on to the
        // ordinary rules below.
        if (!wears(v, kJointChest) && torsoMemoryFree()) return knockb_dislocateTorso(victim, true) != nullptr;
    }
    // The dummy is cut by animation alone, without regard to damage, hit points or armour: 369
    // takes the head, 303 an arm.
    if (v->objId == kObjIdDummy) {
        if (!playerAttacker || attacker->currWeapon != kWeaponSword) return false;
        if (player->anim == 369) return knockb_dislocateHead(victim) != nullptr;
        if (player->anim != 303) return false;
        if (k->hitDir == kDirRight) return knockb_dislocateArm(victim, kDirRight) != nullptr;
        // The right side was tested first, so an active combo effect picks the left arm only for
        // blows that did not come from the right.
        if (k->hitDir == kDirLeft || player->comboSfx.active) return knockb_dislocateArm(victim, kDirLeft) != nullptr;
        return false;
    }
    if (attacker->currWeapon == kWeaponSword && v->impactDamage < kSwordCutDamage) return false;
    // Only a blow that leaves no hit points cuts, and a nonzero hitParam prevents it.
    if (v->life.hitPoints > 0.0f || v->hitParam != 0) return false;
    const u32 h = k->attackHeight;
    const bool enemy = v->objClass == kObjNpc;
    ObjHandle* part = nullptr;
    // Standing and reacting victims can lose a part at each height band; the height lists hold the
    // raw heights together with their band number (13, 14 or 15).
    switch (static_cast<u32>(k->posture)) {
    case 0:
    case 1:
    case 3:
        if (among(h, {1, 9, 13})) {
            part = headRule(victim, v, playerAttacker);
        } else if (enemy && among(h, {2, 5, 6, 7, 8, 10, 14})) {
            // At middle height the axe goes for the upper body whatever the direction, while the
            // sword takes an arm and only from the side; a sword blow from front or back cuts
            // nothing here.
            if (attacker->currWeapon == kWeaponAxe) part = torsoRule(victim, v);
            else if (k->hitDir == kDirRight || k->hitDir == kDirLeft) part = armRule(victim, v, playerAttacker, k->hitDir);
        } else if (enemy && among(h, {3, 4, 11, 12, 15})) {
            part = legRule(victim, v, k->hitDir);
        }
        break;
    case 4:
    case 7:
    case 8:
        // For a victim on the knees or getting up, middle heights reach the head as well; low
        // blows cut nothing.
        if (among(h, {1, 2, 5, 6, 7, 8, 9, 10, 13, 14})) part = headRule(victim, v, playerAttacker);
        break;
    // Killed, heavily fallen, lying and crawling victims lose nothing by these rules.
    default: break;
    }
    // Any cut puts the sword at blood stage 2; the axe gets stage 2 for an upper body and stage 1
    // for a head or leg.
    if (part && playerAttacker) {
        Inventory& inv = player->inventory;
        if (attacker->currWeapon == kWeaponSword) {
            if (!inv.isWeaponBloodStageOn(kWeaponSword, 2)) inv.setWeaponBloodStage(kWeaponSword, 2);
        } else if (part->obj && part->obj->objId == kObjIdTorso && !inv.isWeaponBloodStageOn(kWeaponAxe, 2)) {
            inv.setWeaponBloodStage(kWeaponAxe, 2);
        } else if (!inv.isWeaponBloodStageOn(kWeaponAxe, 1)) {
            inv.setWeaponBloodStage(kWeaponAxe, 1);
        }
    }
    return part != nullptr;
}

// ---- armour ----------------------------------------------------------------------------------

bool knockb_dislocateArmorHead(Actor* v, Vector3d* vel) { return dislocateArmor(kArmHead, v, vel); }
bool knockb_dislocateArmorTorsoFront(Actor* v, Vector3d* vel) { return dislocateArmor(kArmTorsoFront, v, vel); }
bool knockb_dislocateArmorTorsoBack(Actor* v, Vector3d* vel) { return dislocateArmor(kArmTorsoBack, v, vel); }
bool knockb_dislocateArmorLeftArm(Actor* v, Vector3d* vel) { return dislocateArmor(kArmLeftArm, v, vel); }
bool knockb_dislocateArmorRightArm(Actor* v, Vector3d* vel) { return dislocateArmor(kArmRightArm, v, vel); }
bool knockb_dislocateArmorLeftLeg(Actor* v, Vector3d* vel) { return dislocateArmor(kArmLeftLeg, v, vel); }
bool knockb_dislocateArmorRightLeg(Actor* v, Vector3d* vel) { return dislocateArmor(kArmRightLeg, v, vel); }
bool knockb_dislocateArmorFlag(Actor* v, Vector3d* vel) { return dislocateArmor(kArmFlag, v, vel); }

KnockbArmorFn knockb_armorFunction(u32 slot) {
    // Ordered by inventory slot, which differs from the order of ArmorFn: slots 1 and 2 are the
    // arms, 3 and 4 the front and back of the torso.
    static constexpr KnockbArmorFn kBySlot[kArmorCount] = {
        knockb_dislocateArmorHead,      knockb_dislocateArmorLeftArm, knockb_dislocateArmorRightArm,
        knockb_dislocateArmorTorsoFront, knockb_dislocateArmorTorsoBack, knockb_dislocateArmorLeftLeg,
        knockb_dislocateArmorRightLeg,  knockb_dislocateArmorFlag,
    };
    // A slot out of range gives null, so the caller has to test before calling through it.
    return slot < kArmorCount ? kBySlot[slot] : nullptr;
}

// Both arrays must have four elements. Null pieces are skipped, and the result is true even when
// nothing was launched.
bool knockb_dislocateArmorTypeParts(ObjHandle** pieces, Vector3d* velocities) {
    Player* p = thePlayer();
    // Looks at the player's current target and not at the owner of the pieces; while it holds,
    // every piece launched loses its collision with the surroundings.
    const bool groundAttack = p && mscai_actorGroundAttacking(p, p->target);
    for (int i = 0; i < 4; i++) {
        Obj3D* o = obj3dOf(pieces[i]);
        if (!o) continue;
        if (groundAttack) o->collider.enableEnvCollision(false);
        o->status |= kStatusNoObjCollision;
        o->velocity = velocities[i];
        // Armour shares the ring with body parts, so a three-piece leg guard can push the three
        // oldest heads or limbs out.
        ringAdd(pieces[i]);
    }
    return true;
}

bool knockb_setArmorColor(Actor* victim, ObjHandle** pieces, int count) {
    for (int i = 0; victim && i < count; i++)
        if (Obj3D* o = obj3dOf(pieces[i])) {
            // Copies the victim's lighting so that the pieces match the body they came from.
            o->light[0] = victim->light[0];
            o->light[1] = victim->light[1];
        }
    return true;
}

bool knockb_checkKnockOffFlag(Actor* a, Vector3d* velocity) {
    if (!a || a->objClass != kObjNpc) return false;
    Npc* n = static_cast<Npc*>(a);
    // The bit in cutOffParts keeps a flag from being knocked off again; an enemy without armour
    // has none to lose.
    if (n->inventory.armorCount < 1 || (n->cutOffParts & kFlagArmourOff)) return false;
    Vector3d v;
    if (velocity) {
        v = *velocity;
    } else {
        // A quarter turn from the facing, so without a given velocity the flag flies sideways and
        // up: a facing of 0 gives about (0.04, 0.04, 0).
        const float angle = a->getFacing() + 1.5707964f;
        v = Vector3d(std::sin(angle) * 0.04f, 0.04f, std::cos(angle) * 0.04f);
    }
    return n->inventory.knockOffArmor(kArmorFlag, &v);
}

// ---- the camera's answer ---------------------------------------------------------------------

float knockb_scaleByOption(float strength, u32 option) {
    switch (option) {
    case 0: strength -= strength * 0.25f; break;
    case 1: break;
    case 2: strength += strength * 0.25f; break;
    default: strength += strength * 0.5f; break;
    }
    msc_clampFloat(&strength, 0.0f, 100.0f);
    return strength;
}

bool knockb_cameraWobble(Actor*) {
    ObjHandle* sender = knockb_getParam()->getSender();
    // getSender gives null once the sender's object has gone, so the object is used below without
    // another test.
    if (!cameraOnPlayer() || !sender) return false;
    _Obj* a = sender->obj;
    // Stands for senders that none of the branches below picks out, such as an arrow.
    float strength = 0.5f;
    if (a->objClass == kObjNpc) {
        const eWeapon w = static_cast<Actor*>(static_cast<Obj3D*>(a))->currWeapon;
        strength = game_tune.getData(w == kWeaponTaiaha ? 282 : w == kWeaponAxe ? 281 : 280);
    } else if ((a->objClass == kObjMscobj && a->objId == kKindLevelObjectKiller) || a->objClass == kObjBoss) {
        strength = 0.8f;
    }
    strength = knockb_scaleByOption(strength, Game::fPlayer1CameraWobble);
    if (cameraOnPlayer()) camera()->startWobble(strength);
    if (Game::fPlayer1ForceFeedbackOn && gPadManager) {
        // Zero means no vibration. The choice is apart from the wobble's strength: a boss wobbles
        // at 0.8 but gets an entry only if its id is that of kObjIdThief.
        u32 entry = 0;
        if (a->objClass == kObjNpc)
            entry = static_cast<Actor*>(static_cast<Obj3D*>(a))->currWeapon == kWeaponAxe ? 639 : 636;
        else if (a->objClass == kObjMscobj && a->objId == kObjIdArrow)
            entry = 612;
        else if (a->objId == kObjIdThief)
            entry = 630;
        if (entry) gPadManager->startFeedback(entry, 0);
    }
    return true;
}

bool knockb_cameraShake(Actor*, ObjHandle* attacker, bool blocked) {
    if (!cameraOnPlayer()) return false;
    // Unlike the wobble, the shake does without an attacker: a missing one leaves 0.5 for both
    // amplitude and duration.
    _Obj* a = attacker ? attacker->obj : nullptr;
    float amplitude = 0.5f, duration = 0.5f;
    if (a && a->objClass == kObjNpc) {
        const eWeapon w = static_cast<Actor*>(static_cast<Obj3D*>(a))->currWeapon;
        amplitude = game_tune.getData(w == kWeaponTaiaha ? 285 : w == kWeaponAxe ? 284 : 283);
        duration = game_tune.getData(276);
    } else if (a && a->objClass == kObjMscobj) {
        amplitude = duration = 0.5f;
    } else if (a && a->objClass == kObjBoss) {
        amplitude = 0.8f;
        duration = game_tune.getData(276);
    } else if (a && a->objClass == kObjPlayer) {
        const eWeapon w = static_cast<Actor*>(static_cast<Obj3D*>(a))->currWeapon;
        // The blocked flag counts only when the player is the attacker; an enemy's blow shakes the
        // same either way.
        if (blocked) {
            amplitude = game_tune.getData(w == kWeaponTaiaha ? 295 : w == kWeaponAxe ? 294 : 293);
            duration = game_tune.getData(277);
        } else {
            // Bare hands have an entry of their own here, whereas a blocked blow with them uses
            // the same entry as the sword.
            amplitude = game_tune.getData(w == kWeaponTaiaha ? 292 : w == kWeaponAxe ? 291 : w == kWeaponNone ? 278 : 290);
            duration = game_tune.getData(275);
        }
    }
    amplitude = knockb_scaleByOption(amplitude, Game::fPlayer1CameraShake);
    // The shake is purely vertical, and the player's option has scaled its amplitude but not its
    // duration.
    camera()->startShake(Vector3d(0.0f, amplitude, 0.0f), duration, true);
    // Only an enemy's blow makes the pad vibrate; when the player strikes, just the camera shakes.
    if (Game::fPlayer1ForceFeedbackOn && gPadManager && a && a->objClass == kObjNpc)
        gPadManager->startFeedback(static_cast<Actor*>(static_cast<Obj3D*>(a))->currWeapon == kWeaponAxe ? 624 : 627, 0);
    return true;
}
