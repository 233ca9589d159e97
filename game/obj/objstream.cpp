/*
 * Streams the level's placed objects in and out around the camera. checkRangeCreate asks the
 * environment's object manager for nearby records, picks a creator by record and object kind, and
 * adopt then ties the new object to its record and has obj_initLobBase place it; checkRangeRemove
 * kills objects that have left a wider volume. Enemies pass through obj_checkAddNme first, which
 * may kill a less useful enemy and park the newcomer's id in nme_to_create_env_id until a later
 * checkRangeCreate finds its pool with room. That hand-over rests on fObjCurrEnvId, which has to
 * be set before createEnvCharacter is called. The three file-level variables carry over between
 * passes, so obj_resetStreaming has to clear them.
 */
#include "obj/objstream.h"
#include "npc/npc_master.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "combat/knockb.h"
#include "camera/camera.h"
#include "char/chrHier.h"
#include "char/chrMem.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "env/envBase.h"
#include "env/envObjectData.h"
#include "flow/game.h"
#include "fx/sfx.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "flow/levelmanager.h"
#include "levelobj/ambient.h"
#include "levelobj/ambient_family.h"
#include "levelobj/arrow.h"
#include "levelobj/door.h"
#include "levelobj/drawbridge.h"
#include "levelobj/ferry.h"
#include "levelobj/ladder.h"
#include "levelobj/switch.h"
#include "levelobj/extras.h"
#include "levelobj/mscobj.h"
#include "levelobj/pickup.h"
#include "mod/engModel.h"
#include "mod/modModel.h"
#include "npc/npc.h"
#include "npc/dorizeza.h"
#include "npc/necro.h"
#include "npc/npc_main.h"
#include "obj/actor.h"
#include "obj/envobj.h"
#include "obj/lobrecord.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "particle/particle.h"
#include "tSystem/sysStatus.h"

namespace {

// Stands for "no record" in the env id variables; obj_getLobRecord turns it down before any
// lookup.
constexpr u32 kNone = 99999;
constexpr float kRemoveDelay = 0.0199f;
// The per-pool limits add up to 26, more than the 20 allowed in play, so the shared limit can bite
// first: 16 ordinary enemies and 4 bosses leave no room although neither pool is at its own limit.
// obj_checkAddNme tests both, poolHasRoom just the pool's.
constexpr u32 kMaxNpcs = 18, kMaxBosses = 8, kMaxEnemiesInPlay = 20;
constexpr u32 kLookMode = 8;

// The enemy waiting for room, the record being examined, and whether the
// waiting enemy is being created now (which lifts the door and group gates).
u32 nme_to_create_env_id = kNone;
// obj_checkAddNme is handed the record but not its env id, so it reads the id here when it parks
// an enemy. Both creation paths in checkRangeCreate therefore write it before they call
// createEnvCharacter.
u32 fObjCurrEnvId = kNone;
bool fObjCreateNow = false;

// May be null, so the helpers below each test it and fall back to a neutral answer, such as the
// origin for the position or 0 for the heading.
Camera* camera() { return game.cameraManager.getCamera(); }

_Obj* playerObj() { return gPlayer1Handle ? gPlayer1Handle->obj : nullptr; }

// Compares the objects behind the handles, and is also false when the camera, its target or the
// player is missing. In those cases checkRangeRemove does not run, and groupVisible consults the
// raven's table as well.
bool cameraOnPlayer() {
    Camera* c = camera();
    return c && playerObj() && c->target && c->target->obj == playerObj();
}

// Needs both the look mode and the raven as target. checkRangeCreate uses it to run every second
// frame instead of every eighth.
bool cameraLookingThroughRaven() {
    Camera* c = camera();
    if (!c || c->mode != static_cast<s32>(kLookMode) || !c->target) return false;
    return c->target->obj && c->target->obj->objId == kObjIdRaven;
}

// A look-mode camera without a target also counts as looking away, since cameraOnPlayer is false
// then. This switches the enemy removal score from distance to angle.
bool cameraLookingAwayFromPlayer() {
    Camera* c = camera();
    return c && c->mode == static_cast<s32>(kLookMode) && !cameraOnPlayer();
}

Point4d cameraPosition() {
    Camera* c = camera();
    return c ? Point4d(c->engCamera.position.x, c->engCamera.position.y, c->engCamera.position.z, 1.0f)
             : Point4d(0.0f, 0.0f, 0.0f, 1.0f);
}

float cameraHeading() {
    Camera* c = camera();
    return c ? c->getLookDir() : 0.0f;
}

float tune(unsigned slot) { return game_tune.getData(slot); }

// The first range slot of each set: range pair, half-height, two margins.
constexpr unsigned kSetSlot[3] = {70, 75, 80};

// The posture of an actor (2 lying); other objects stand.
u32 actorPosture(const _Obj* o) { return o->isActor() ? static_cast<u32>(static_cast<const Actor*>(o)->posture) : 0u; }

bool isEnemyClass(const _Obj* o) { return o->objClass == kObjNpc || o->objClass == kObjBoss; }

// Has to agree with the kObjBoss rows of kCharKinds, as poolHasRoom uses it to choose which pool
// to count. A boss kind missing here would be admitted against the ordinary enemies' limit.
bool isBossKind(u32 kind) { return kind == 19 || kind == 71; }

// The group of the record visible: the player's table, the camera's when it
// shows a visible-group view, the raven's while the camera is off the player.
bool groupVisible(u8 group) {
    // Group 0 is refused before a table is read, so while visible groups are on, a gated record
    // whose group comes out as 0 is neither created nor kept.
    if (!group) return false;
    const ObjManager& om = game.objManager;
    if (om.visibleGroups[ObjManager::kVisibleToPlayer][group]) return true;
    if (camera_checkVisibleGroup() && om.visibleGroups[ObjManager::kVisibleToCamera][group]) return true;
    return !cameraOnPlayer() && om.visibleGroups[ObjManager::kVisibleToRaven][group];
}

// Gates record kinds 0 and 2 alone, and nothing at all while game.visibleGroups is off.
// checkRangeRemove repeats the same pair of kinds; if the two differed, one pass would create
// objects that the other kills again.
bool recordVisible(const envLevelObjectBase* r, int recordKind) {
    if (!game.visibleGroups || (recordKind != 0 && recordKind != 2)) return true;
    return groupVisible(lob_visibilityGroup(r, recordKind));
}

u32 countPool(eObjPool p) { return game.objManager.pools[p].usedList.count; }

// Strictly below the limit, because the enemy being admitted still has to fit: with 17 ordinary
// enemies an 18th may come, with 18 none may. A kind of 0, used for a request without a record,
// counts against the ordinary pool.
bool poolHasRoom(u32 kind) {
    return isBossKind(kind) ? countPool(kPoolBoss) < kMaxBosses : countPool(kPoolNpc) < kMaxNpcs;
}

// The callers ask for bit 41 and bits 53 to 58, so the flag word has to be wider than 32 bits for
// the shift to be defined.
bool storyFlag(int bit) { return (Game::sFlags >> bit) & 1; }

// ---- the kind table -------------------------------------------------------------------

enum eCharGate : u8 { kGateNone, kGateEnemy, kGateAmbient };

// One row covers an inclusive range of kinds. createEnvCharacter passes on the record's own kind,
// not `first`, so 51, 52 and 53 stay distinct objects though they share a row. The thread name is
// text only: the function that runs is chosen in createEnvCharacter, so a new row may need a
// matching choice there.
struct CharKind {
    u32 first, last;  // kind ids
    eObj cls;
    const char* name;
    const char* file;  // null: none
    const char* thread;  // the name of the main thread the class runs
};

// Searched from the top and the first matching row wins, so ranges must not overlap. A kind with
// no row is refused by obj_kindAllowedHere and never created. Names and files need not pair up: 45
// and 46 share a file under two names, while 400 to 402 share a name over three files.
constexpr CharKind kCharKinds[] = {
    {3, 3, kObjAmbient, "BIRD", "characters\\bird\\simple.nim", "birdThread_Main"},
    {4, 4, kObjAmbient, "WEASEL", "characters\\weasel\\simple.nim", "weaselThread_Main"},
    {9, 9, kObjNpc, "RUINS1", "characters\\ruins1\\simple.nim", "npcThread_Main"},
    {10, 10, kObjNpc, "RUINS2", "characters\\ruins2\\simple.nim", "npcThread_Main"},
    {11, 11, kObjNpc, "RUINB1", "characters\\ruinb1\\simple.nim", "npcThread_Main"},
    {12, 12, kObjNpc, "RUINS3", "characters\\ruins3\\simple.nim", "npcThread_Main"},
    {13, 13, kObjNpc, "KEEPS1", "characters\\keeps1\\simple.nim", "npcThread_Main"},
    {14, 14, kObjNpc, "KEEPS2", "characters\\keeps2\\simple.nim", "npcThread_Main"},
    {19, 19, kObjBoss, "NECRO", "characters\\necro\\simple.nim", "necroThread_Main"},
    {20, 20, kObjNpc, "RUINS1", nullptr, "dummyThread_Main"},
    {21, 21, kObjExtras, "INNKEEPER", "characters\\innkeeper\\simple.nim", "innkeeperThread_Main"},
    {22, 22, kObjExtras, "PATRONA", "characters\\patrona\\simple.nim", "patronThread_Main"},
    {23, 23, kObjExtras, "PATRONB", "characters\\patronb\\simple.nim", "patronThread_Main"},
    {26, 26, kObjAmbient, "BOAR", "characters\\boar\\simple.nim", "boarThread_Main"},
    {31, 31, kObjAmbient, "HUMMING_BIRD", "characters\\hummingbird\\simple.nim", "hummingBirdThread_Main"},
    {32, 32, kObjAmbient, "FROG", "characters\\frog\\simple.nim", "frogThread_Main"},
    {33, 33, kObjExtras, "SAGE_DOG_ASLEEP", "characters\\sgdogsleepLO\\simple.amd", "sageDogInnThread_Main"},
    {35, 35, kObjAmbient, "KOI_FISH", "characters\\koifish\\simple.nim", "fishThread_Main"},
    {36, 36, kObjExtras, "SAGE", "characters\\sagelo\\simple.nim", "sageInnThread_Main"},
    {37, 37, kObjExtras, "TRAINER", "characters\\trainer\\simple.nim", "trainerThread_Main"},
    {38, 38, kObjExtras, "ZIVO", "characters\\zivo\\simple.nim", "zivoThread_Main"},
    {39, 39, kObjNpc, "KEEPB1", "characters\\keepb1\\simple.nim", "npcThread_Main"},
    {40, 40, kObjNpc, "CULTA1", "characters\\culta1\\simple.nim", "npcThread_Main"},
    {42, 42, kObjNpc, "CULTB1", "characters\\cultb1\\simple.nim", "npcThread_Main"},
    {43, 43, kObjNpc, "CULTS1", "characters\\cults1\\simple.nim", "npcThread_Main"},
    {45, 45, kObjNpc, "CULTT1", "characters\\cultt1\\simple.nim", "npcThread_Main"},
    {46, 46, kObjNpc, "CULTT2", "characters\\cultt1\\simple.nim", "npcThread_Main"},
    {47, 47, kObjNpc, "UNDEADS1", "characters\\undeads1\\simple.nim", "npcThread_Main"},
    {48, 48, kObjNpc, "UNDEADS2", "characters\\undeads1\\simple.nim", "npcThread_Main"},
    {49, 49, kObjNpc, "UNDEADA1", "characters\\undeada1\\simple.nim", "npcThread_Main"},
    {50, 50, kObjNpc, "UNDEADT1", "characters\\undeadt1\\simple.nim", "npcThread_Main"},
    {51, 53, kObjNpc, "UNDEADG1", "characters\\undeadg1\\simple.nim", "npcThread_Main"},
    {64, 64, kObjAmbient, "SDOG0", "characters\\sgdog0\\simple.nim", "sageDogThread_Main"},
    {65, 65, kObjAmbient, "SDOG1", "characters\\sgdog1\\simple.nim", "sageDogThread_Main"},
    {66, 66, kObjExtras, "PDUMMY", "characters\\pdummy\\simple.nim", "practiceDummyThread_Main"},
    {67, 67, kObjNpc, "KEEPA1", "characters\\keepa1\\simple.nim", "npcThread_Main"},
    {68, 68, kObjNpc, "VLLAGES1", "characters\\vllages1\\simple.nim", "npcThread_Main"},
    {69, 69, kObjNpc, "VLLAGEB1", "characters\\vllageb1\\simple.nim", "npcThread_Main"},
    {70, 70, kObjNpc, "UNDEADB1", "characters\\undeadb1\\simple.nim", "npcThread_Main"},
    {71, 71, kObjBoss, "DORIZEZA", "characters\\dorizeza\\simple.nim", "dorizezaThread_Main"},
    {72, 72, kObjExtras, "VADOZUR", "characters\\vadozur\\simple.nim", "vadozurThread_Main"},
    {73, 73, kObjExtras, "ZAZAVOD", "characters\\zazavod\\simple.nim", "zazavodThread_Main"},
    {74, 74, kObjExtras, "GYPSY", "characters\\gypsy\\simple.nim", "gypsyThread_Main"},
    {92, 92, kObjExtras, "PATRONC", "characters\\patronc\\simple.nim", "patronThread_Main"},
    {93, 93, kObjAmbient, "BABOON", "characters\\baboon\\simple.nim", "baboonThread_Main"},
    {96, 96, kObjNpc, "RUINS4", "characters\\ruins4\\simple.nim", "npcThread_Main"},
    {97, 97, kObjAmbient, "PELICAN", "characters\\peliVulture\\simple.nim", "pelicanThread_Main"},
    {98, 98, kObjExtras, "ZIVO", "characters\\zivo2\\simple.nim", "zivo2Thread_Main"},
    {400, 400, kObjMscobj, "HEALTH0", "models\\puhlth0.mod", "pickupThread_Main"},
    {401, 401, kObjMscobj, "HEALTH0", "models\\puhlth1.mod", "pickupThread_Main"},
    {402, 402, kObjMscobj, "HEALTH0", "models\\puhlth2.mod", "pickupThread_Main"},
    {403, 403, kObjMscobj, "POWER", "models\\pupwr.mod", "pickupThread_Main"},
    {404, 404, kObjMscobj, "PUARW", "models\\puarw.mod", "pickupThread_Main"},
    {405, 405, kObjMscobj, "PUSCRL", "models\\puscrl.mod", "pickupThread_Main"},
    {406, 406, kObjMscobj, "PUEGG0", "models\\idol.mod", "pickupThread_Main"},
    {500, 503, kObjTriggerV, "TRIGGERV", nullptr, nullptr},
    {4000, 4000, kObjExtras, "MOVIECHAR1", "characters\\moviechar1\\simple.nim", "moviechar1Thread_Main"},
    {4001, 4001, kObjExtras, "MOVIECHAR2", "characters\\moviechar2\\simple.nim", "moviechar2Thread_Main"},
    {4002, 4002, kObjExtras, "MOVIECHAR3", "characters\\moviechar3\\simple.nim", "moviechar2Thread_Main"},
    {4003, 4003, kObjExtras, "MOVIECHAR4", "characters\\moviechar4\\simple.nim", "moviechar2Thread_Main"},
};

// The sage's dogs become inn characters in the inn levels.
constexpr CharKind kInnDogs[] = {
    {64, 64, kObjExtras, "SAGEDOG0", "characters\\sgdog0LO\\simple.nim", "sageDogInnThread_Main"},
    {65, 65, kObjExtras, "SAGEDOG1", "characters\\sgdog1LO\\simple.nim", "sageDogInnThread_Main"},
};
// Replaces the general row for kind 36 in level 1, with another file and another thread.
// createEnvCharacter tests the same kind and level to switch temporary textures off for this one
// creation.
constexpr CharKind kSageAtHome = {36, 36, kObjExtras, "SAGE", "characters\\sage\\simple.nim", "sageThread_Main"};

// The level's special rows come before the general table, so they override it. In an inn, kind 64
// yields the kObjExtras row rather than the kObjAmbient one, which changes the pool, the thread
// and whether the animal buffer test applies. Returns null for a kind without a row.
const CharKind* findCharKind(u32 kind) {
    const int level = game.levelManager.level;
    if (level_isInn(level))
        for (const CharKind& k : kInnDogs)
            if (kind == k.first) return &k;
    if (kind == 36 && level == 1) return &kSageAtHome;
    for (const CharKind& k : kCharKinds)
        if (kind >= k.first && kind <= k.last) return &k;
    return nullptr;
}

// ---- the enemy set-up ----------------------------------------------------------------

void setUpNpc(Npc* n, envLevelObjectBase* r) {
    // Unpacks the enemy settings of the placement record into the fresh object. It runs after
    // createObj and before processNpcData, while the object still stands wherever createObj left
    // it; position and waypoints follow later in obj_initLobBase.
    const u32 w188 = lob_word(r, kLobOffEnemySetting);
    n->caseFormation = n->origCaseFormation = w188;
    n->groupId = lob_groupId(r);
    n->doorId = lob_doorId(r);
    n->range = lob_range(r);
    n->behaviorValue = lob_behaviour(r);
    n->fightType = n->origFightType = lob_word(r, kLobOffEnemy2) & 0xF;
    if (lob_gong(r)) n->setFlagBit(0x800);
    if (lob_simMove(r)) n->setSimFlag();
    // Bits 25 to 28 map in order onto the four option flags, so bit 26 gives b = 1 and sets
    // 0x80000. Bit 29 is separate and makes the waypoints wrap.
    const u32 w196 = lob_word(r, kLobOffEnemy1);
    static constexpr u32 kOptionFlags[4] = {0x40000, 0x80000, 0x100000, 0x200000};
    for (int b = 0; b < 4; b++)
        if (w196 & (1u << (25 + b))) n->setFlagBit(kOptionFlags[b]);
    if (w196 & (1u << 29)) n->setWrapWaypoints(true);
    // One word holds several fields: bits 0 to 3 the patrol number, 4 to 19 the first idle
    // animation, 20 a flag, 21 to 28 the wait time in halves, 29 the fixed height, 30 and 31 two
    // combat state bits. For example 0x00A00023 gives patrol number 3, animation 2 and, from the 5
    // in bits 21 to 28, a wait time of 2.5.
    const u32 w232 = lob_word(r, kLobOffEnemy5);
    n->patrolNum = w232 & 0xF;
    n->idleAnims[0] = (w232 >> 4) & 0xFFFF;
    if (w232 & (1u << 20)) n->setFlagBit(0x8000000);
    n->waitTime = static_cast<float>((w232 >> 21) & 0xFF) * 0.5f;
    n->fixedHeight = (w232 >> 29) & 1;
    if (w232 & (1u << 30)) n->combatState |= 0x4;
    if (w232 & (1u << 31)) n->combatState |= 0x8;
    // Three consecutive half-words fill idle animations 1 to 3, entry 0 having come from the
    // packed word above; the fourth half-word, at offset 6, is the begin-attack animation.
    for (int i = 0; i < 3; i++) n->idleAnims[1 + i] = lob_read<u16>(r, kLobOffHalfWords + 2u * static_cast<u32>(i));
    n->beginAttackAnim = lob_read<u16>(r, kLobOffHalfWords + 6u);
    // Times are stored as bytes counting halves, so 7 reads as 3.5 and the largest possible value
    // is 127.5.
    n->faceTargetTime = static_cast<float>(lob_read<u8>(r, kLobOffHalfUnits)) * 0.5f;
    n->attackDelay = static_cast<float>(lob_read<u8>(r, kLobOffHalfUnits + 1u)) * 0.5f;
    if (n->isArcher()) {
        if (EngObj3D* m = n->getEngObj3D()) m->enableHier(2, false);
        n->archerShootTime = static_cast<float>(lob_archerByte(r, 0)) * 0.5f;
        // The first shot is ready at once.
        n->archerTimer = static_cast<u32>(n->archerShootTime * 50.0f);
        // A zero byte means "not given" for this value and the accuracy below, and leaves what the
        // object already has.
        if (const u8 b = lob_archerByte(r, 1)) n->archerValue = static_cast<float>(b) * 0.5f;
        if (const u8 b = lob_archerByte(r, 2)) n->archerAccuracy = b;
    }
    const u32 k = n->objId;
    // Tested after behaviorValue was read from the record and before the override at the end of
    // the function, so it sees the record's own value.
    if ((k == 10 || k == 13 || k == 14 || k == 43 || k == 68) && n->behaviorValue == 5 && !(n->flags3 & 0x10000)) {
        // The weapon is pinned to joint 2 at (0.1, 0, 0) and left out of the automatic constraint.
        if (EngObj3D* m = n->getEngObj3D()) {
            // Hierarchy 2 is indexed directly, so a model with fewer than three hierarchies must
            // skip the constraint. The weapon is switched off below in either case.
            if (m->hierCount > 2) {
                Vector4d offset(0.1f, 0.0f, 0.0f, 1.0f);
                m->hiers[2].ConstrainToJointPos(m->hiers[0].GetJoint(2), &offset);
                m->enableAutoWeaponConstrain(false, 2);
            }
            m->enableHier(2, false);
        }
    }
    // Comes last so that it overrides the behaviour read from the record for these three kinds.
    if (k >= 51 && k <= 53) n->behaviorValue = 2;
}

}  // namespace

// ---- centres ----------------------------------------------------------------------------

void obj_getCreateRemoveCenter(Point4d* characters, Point4d* models, Point4d* particles) {
    // Each output may be null when the caller has no use for that set. Outside the arenas the
    // centres lie ahead of the camera along its heading, each set with its own distance.
    const Point4d at = cameraPosition();
    Point4d* out[3] = {characters, models, particles};
    // The arena levels place every set on the camera: their model and
    // particle centres would otherwise be left unset.
    if (level_isArenaLevel()) {
        for (Point4d* p : out)
            if (p) *p = at;
        return;
    }
    const float h = cameraHeading();
    for (int s = 0; s < 3; s++) {
        if (!out[s]) continue;
        // Together with obj_getCreateRadius this makes a circle that reaches the first tuned range
        // ahead of the camera and the second behind it. With ranges of 60 and 20 the centre lies
        // 20 ahead and the radius is 40, so the circle spans from 60 ahead to 20 behind. Heading 0
        // points along +z, hence sine for x and cosine for z.
        const float ahead = (tune(kSetSlot[s]) - tune(kSetSlot[s] + 1)) * 0.5f;
        *out[s] = Point4d(at.x + std::sin(h) * ahead, at.y, at.z + std::cos(h) * ahead, 1.0f);
    }
}

// Half the sum of the range pair, the counterpart of the half difference that shifts the centre.
// Arenas use a fixed 1000 for characters and models, while particles keep their tuned radius
// there.
float obj_getCreateRadius(eStreamSet set) {
    if (level_isArenaLevel() && set != kStreamParticles) return 1000.0f;
    return (tune(kSetSlot[set]) + tune(kSetSlot[set] + 1)) * 0.5f;
}

// A half-height, measured up and down from the set's centre. It stays the tuned value in arenas
// too.
float obj_getCreateHeight(eStreamSet set) { return tune(kSetSlot[set] + 2); }

// ---- records ----------------------------------------------------------------------------

envLevelObjectBase* obj_getLobRecord(u32 envId, int* kind) {
    // Env ids run through the world's records first and then through the sky's. With 200 world
    // records, id 205 is sky record 5. An id past both ranges gives null and a kind of -1, but the
    // early return here leaves *kind untouched, so callers should set it beforehand.
    envObjectManager* m = envBase::GetObjectManager();
    if (!m || envId == kNone) return nullptr;
    int k = -1;
    u8* r = nullptr;
    const u32 worldTotal = static_cast<u32>(m->world.GetTotal());
    if (envId < worldTotal) r = m->world.GetObjectData(static_cast<int>(envId), k);
    else if (envId - worldTotal < static_cast<u32>(m->sky.GetTotal()))
        r = m->sky.GetObjectData(static_cast<int>(envId - worldTotal), k);
    if (kind) *kind = k;
    return reinterpret_cast<envLevelObjectBase*>(r);
}

// Builds the model's file path in the caller's buffer. Record kind 0 takes its models from the
// current level's data folder, any other kind from the shared folder. On false the buffer's
// contents must not be used.
bool obj_getLobModelPath(int recordKind, const envLevelObjectBase* record, char* out, u32 size) {
    if (!record || !out || !size) return false;
    // The name field holds 16 bytes that need not end in a terminator; a
    // name that climbs out of the folder or names a drive or device is refused.
    char name[17];
    std::memcpy(name, lob_bytes(record) + kLobOffName, 16);
    name[16] = 0;
    if (!name[0] || std::strstr(name, "..") || std::strchr(name, ':')) return false;
    int n;
    if (recordKind == 0) {
        const char* dir = game.levelManager.getDataPath();
        n = std::snprintf(out, size, "%s\\objects\\%s.mod", dir ? dir : "", name);
    } else {
        n = std::snprintf(out, size, "levels\\objects\\%s.mod", name);
    }
    // snprintf returns the length the full text needs, so a result equal to or above the size
    // means the path was cut. A 128-byte buffer takes at most 127 characters.
    return n > 0 && static_cast<u32>(n) < size;
}

// ---- creation ---------------------------------------------------------------------------

ObjHandle* ObjManager::createEnvModel(unsigned int fileKind, envLevelObjectBase* record) {
    // The record's kind picks the name and main thread. The horn keeps its own id but runs no
    // thread, and a kind none of the tests knows becomes kMscobjIdPlain under the name LEVOBJ. A
    // refused path stops the creation before an object is taken from the pool.
    char path[128];
    if (!obj_getLobModelPath(static_cast<int>(fileKind), record, path, sizeof path)) return nullptr;
    const u32 kind = lob_kind(record);
    const char* name = "LEVOBJ";
    void (*thread)() = nullptr;
    u32 id = kind;
    if (mscobj_isDoorId(kind)) name = "DOOR", thread = doorThread_Main;
    else if (mscobj_isSwitchId(kind)) name = "SWITCH", thread = switchThread_Main;
    else if (mscobj_isDrawBridgeId(kind)) name = "DRAWBRIDGE", thread = drawBridgeThread_Main;
    else if (mscobj_isFerryId(kind)) name = "FERRY", thread = ferryThread_Main;
    else if (mscobj_isBirdLadderId(kind)) name = "LADDER2", thread = birdLadderThread_Main;
    else if (kind == kMscobjIdHorn) name = "BIGHORN", thread = nullptr;
    else if (kind == kMscobjIdGong) name = "GONG", thread = gongThread_Main;
    else id = kMscobjIdPlain, thread = nullptr;
    // The machinery's init reads its record's words, which only a record of
    // the model file kind carries: the kind is known from the start.
    creatingLobKind = fileKind;
    ObjHandle* h = createObj(kObjMscobj, name, thread, id, path, record);
    // Cleared whether or not an object came back, so that an object created afterwards by another
    // route does not take this record's kind for its own. The object's lobKind field is filled in
    // later, by adopt.
    creatingLobKind = _Obj::kLobKindNone;
    return h;
}

ObjHandle* ObjManager::createEnvParticleSystem(unsigned int fileKind, envLevelObjectBase* record) {
    (void)fileKind;
    // Kinds other than 24 are finished once createObj returns. The leaf system also needs a box
    // from two waypoints; if one is missing a warning is given and the object is still returned,
    // with its extents left as they were.
    if (!record) return nullptr;
    const u32 kind = lob_kind(record);
    ObjHandle* h = createObj(kObjEnvParticleSystem, "ENVPART", nullptr, kind, nullptr, record);
    if (!h || kind != 24) return h;
    const s32 first = lob_waypointSet(record);
    Point4d a, b;
    if (first < 0) {
        sysStatus::Warning("Both waypoints missing from leaf system! ");
    } else if (!game.wayposManager.getPosition(static_cast<u16>(first), &a)) {
        sysStatus::Warning("Waypoint 1 missing from leaf system! ");
    } else {
        // The second waypoint is the first's first link.
        const Waypos* w = game.wayposManager.getWaypos(static_cast<u16>(first));
        if (!w || !game.wayposManager.getPosition(w->getAdjacent(0), &b)) {
            sysStatus::Warning("Waypoint 2 missing from leaf system! ");
        } else if (ParticleSystem* ps = static_cast<EnvParticleSystem*>(h->obj)->liveSystem()) {
            // The leaves fall between the two waypoints, the lower one first.
            const Point4d& lo = a.y <= b.y ? a : b;
            const Point4d& hi = a.y <= b.y ? b : a;
            ps->extentsMin = Vector3d(lo.x, lo.y, lo.z);
            ps->extentsMax = Vector3d(hi.x, hi.y, hi.z);
            // The leaves' area (floor and ground tests) is the same box.
            if (ps->type == PART_SYS_LEAF) {
                LeafSystem* l = static_cast<LeafSystem*>(ps);
                l->areaCornerA = LeafArea{lo.x, lo.y, lo.z};
                l->areaCornerB = LeafArea{hi.x, hi.y, hi.z};
            }
        }
    }
    return h;
}

// Settles by level and story progress whether a kind may exist at all. createEnvCharacter asks
// this before obj_checkAddNme, so a barred record cannot push a living enemy out.
bool obj_kindAllowedHere(u32 kind) {
    const int level = game.levelManager.level;
    // In level 7 these four kinds stay away until story flag 41 is set, unless one of the 0x7700
    // secret code bits is on.
    if (level == 7 && (kind == 33 || kind == 36 || kind == 64 || kind == 65) && !storyFlag(41) &&
        !(Game::fPlayer1SecretCodeFlags0 & 0x7700))
        return false;
    if (kind == 404 && (level == 2 || level == 3)) return false;
    if (kind == 406) {
        // Chapters 0 to 5 own story flags 53 to 58, so in chapter 2 a set flag 55 keeps this
        // object from being made. Any other chapter index skips the test and the object is
        // allowed.
        const int chapter = game.levelManager.getCurrentLevelIndex();
        if (chapter >= 0 && chapter <= 5 && storyFlag(53 + chapter)) return false;
    }
    return findCharKind(kind) != nullptr;
}

// Runs the gates in order, then creates the object, and for enemies copies the record's settings.
// Null is an ordinary outcome: the kind may be barred here, an enemy may be waiting for a door or
// for room, or the pool may be full. The record stays in the level, so a later pass can try again.
ObjHandle* ObjManager::createEnvCharacter(unsigned int fileKind, envLevelObjectBase* record) {
    (void)fileKind;
    if (!record) return nullptr;
    const u32 kind = lob_kind(record);
    const int level = game.levelManager.level;
    if (!obj_kindAllowedHere(kind)) return nullptr;
    const CharKind* k = findCharKind(kind);
    if (!k) return nullptr;
    Point4d at(record->position[0], record->position[1], record->position[2], 1.0f);
    if (k->cls == kObjNpc || k->cls == kObjBoss) {
        // More than a query: it can clear a record's dead flag, drive a door, kill another enemy
        // and park this one. Call it only when the enemy is really wanted.
        if (!obj_checkAddNme(&at, record)) return nullptr;
    } else if (k->cls == kObjAmbient) {
        // Animals are skipped while no character buffer of this size is free. Nobody is removed to
        // make room for them, unlike with enemies.
        if (!chrGetNumFreeBuffers(10240)) return nullptr;
    }
    // The dummy enemy is made without a file and without a record. Each
    // class's main thread is the one its table row names; the trigger
    // volumes run none.
    const bool bare = kind == 20;
    void (*thread)() = bare                    ? dummyThread_Main
                       : k->cls == kObjNpc         ? npcThread_Main
                       : kind == kObjIdNecro       ? necroThread_Main
                       : kind == kObjIdDorizeza    ? dorizezaThread_Main
                       : mscobj_isPickupId(kind)   ? pickupThread_Main
                                                   : nullptr;
    // An animal's creation word is its ordinal: the animals alive before it.
    u32 word = 0;
    if (k->cls == kObjAmbient) {
        thread = ambientMainThread(kind);
        // Read before createObj takes an object from the pool, so the new animal is not counted:
        // with two alive, the third gets 2.
        word = pools[kPoolAmbient].usedList.count;
    } else if (k->cls == kObjExtras) {
        thread = extrasMainThread(kind);
    }
    // Saved and put back around the creation, since the switch is shared by all resource creation
    // and must not stay off after the one character that turns it off.
    const bool tempTextures = modModelResources::resCreatorUseTempTextures;
    if (kind == 36 && level == 1) modModelResources::resCreatorUseTempTextures = false;
    ObjHandle* h = createObj(k->cls, k->name, thread, kind, k->file, bare ? nullptr : record, word);
    modModelResources::resCreatorUseTempTextures = tempTextures;
    // The bosses are enemies too: the same placement copies, then the data.
    if (h && (k->cls == kObjNpc || k->cls == kObjBoss) && !bare) {
        Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
        setUpNpc(n, record);
        n->processNpcData();
    }
    return h;
}

// ---- placing ----------------------------------------------------------------------------

namespace {

// The classes that walk a waypoint set of their record.
bool hasWayposSet(const _Obj* o) {
    return o->objClass == kObjExtras || o->objClass == kObjAmbient || o->objClass == kObjNpc ||
           o->objClass == kObjBoss;
}

// Model and collider at the start waypoint, which becomes the creation
// place, the current and next waypoint and the target.
void placeAtStartWaypos(Obj3D* o, u16 start) {
    // Leaves the object alone when the waypoint does not exist, so it keeps the record's position
    // that obj_initLobBase gave it. The collider is updated after the model has moved because it
    // follows the model's place.
    const Waypos* w = game.wayposManager.getWaypos(start);
    if (!w) return;
    const Point4d at = w->getPosition();
    if (o->model) o->model->setPosition(at.x, at.y, at.z);
    o->collider.updatePosition();
    // Overwrites the facing that obj_initLobBase kept in w with 1. Characters of class kObjExtras
    // get a heading back in w at the end of this function, taken from the model.
    o->creationPos = Point4d(at.x, at.y, at.z, 1.0f);
    o->currWaypos = o->destWaypos = start;
    Point4d target;
    if (game.wayposManager.getPosition(start, &target)) {
        o->targetPos = target;
        o->targetDistSqr = msc_getXZDistanceSqr(o->getPosition(), &o->targetPos);
    }
    if (o->objClass == kObjExtras && o->model) o->creationPos.w = msc_normalizeAngle(o->model->rotation.y);
}

// A simulated enemy takes over its record: the place it walked to, its
// facing, waypoints, target and flag word; its home stays the start waypoint.
void takeOverSimEntry(Npc* n, SimEntry* s, u16 start) {
    // The target distance is computed after the model has moved, or it would be measured from the
    // old place. flagBits is replaced as a whole, so flags set from the record in setUpNpc survive
    // only if the entry carries them. The entry is removed last, once its fields have been read,
    // and must not be read afterwards.
    if (n->model) n->model->setPosition(s->fPos.x, s->fPos.y, s->fPos.z);
    n->collider.updatePosition();
    n->setFacing(s->fFacing);
    if (const Waypos* w = game.wayposManager.getWaypos(start)) {
        const Point4d at = w->getPosition();
        n->creationPos = Point4d(at.x, at.y, at.z, 1.0f);
    }
    n->currWaypos = s->fCurrWaypos;
    n->destWaypos = s->fNextWaypos;
    n->targetPos = s->fTargetPos;
    n->targetDistSqr = msc_getXZDistanceSqr(n->getPosition(), &n->targetPos);
    n->flagBits = s->fFlags;
    gNpcMaster->removeSimEntry(s);
}

// The start on the record's waypoint set.
void startOnWaypoints(Obj3D* o, envLevelObjectBase* r) {
    // Loads the waypoint set by env id, so adopt has to store envId before obj_initLobBase gets
    // here. A waypoint index of 9999 means none, and the object then stays where the record put
    // it.
    if (o->objClass == kObjAmbient) {
        // An animal starts (and came from) the waypoint at its saved set position.
        Ambient* a = static_cast<Ambient*>(o);
        if (!a->wayposSet.load(static_cast<u32>(o->envId))) return;
        const u16 w = a->wayposSet.getWayposIdx(lob_ambientStart(r));
        if (w == 9999) return;
        placeAtStartWaypos(o, w);
        a->prevWaypos = w;
        return;
    }
    if (o->objClass == kObjExtras) {
        // A non-combat character starts at its set's first waypoint, its home.
        Extras* e = static_cast<Extras*>(o);
        if (!e->wayposSet.load(static_cast<u32>(o->envId))) return;
        e->homeWaypos = e->wayposSet.getWayposIdx(0);
        if (e->homeWaypos != 9999) placeAtStartWaypos(o, e->homeWaypos);
        return;
    }
    Npc* n = o->objClass == kObjNpc || o->objClass == kObjBoss ? static_cast<Npc*>(o) : nullptr;
    const bool loaded = n && n->wayposSet.load(static_cast<u32>(o->envId));
    // A set with a single main waypoint leaves the enemy at the record's own position.
    if (loaded && n->wayposSet.hasSingleMainWaypoint()) return;
    const u16 start = n ? n->wayposSet.getWayposIdx(0) : static_cast<u16>(kWayposNone);
    // An enemy whose record carries the keep-alert flag is not sent back to its start waypoint;
    // obj_initLobBase has already put an ordinary one into combat.
    if (!loaded || (lob_flags(r) & kLobFlagKeepAlert)) return;
    if (o->objClass == kObjNpc || o->objClass == kObjBoss) {
        Actor* a = static_cast<Actor*>(o);
        // Enemies that belong to a door, and the thief, also stay at the record's position instead
        // of the first waypoint.
        if (mscai_actorIsEnemyDoorNpc(a) || o->objId == kObjIdThief) return;
    }
    const bool simulation = n && gNpcMaster && game.debug.npcSimulation;
    SimEntry* sim = simulation && n->checkSimFlag() ? gNpcMaster->getSimEntry(n) : nullptr;
    if (sim) takeOverSimEntry(n, sim, start);
    else placeAtStartWaypos(o, start);
    if (simulation) {
        // With the camera on the player (not the raven) only a preset
        // simulation stays simulated; one still simulated after a plain
        // placement brings its group's absent members.
        Camera* c = gCameraManager ? gCameraManager->getCamera() : nullptr;
        if (c && c->target == gPlayer1Handle && !n->isPresetSim()) n->clearSimFlag();
        // Tested after the simulation flag may have been cleared above, so an enemy that has just
        // stopped being simulated does not bring in its group. Group 0 means no group.
        if (!sim && n->checkSimFlag() && n->groupId != 0) gNpcMaster->addGroupSims(n);
    }
    if (n && n->hasAttackWaypoints()) {
        const u32 sub = n->getSubsetIndex(0x80000);
        // A subset index at or past the count, or a start of 9999, means there is no usable attack
        // subset. This is reported but the enemy stays in play.
        if (sub >= static_cast<u32>(n->wayposSet.subsetCnt) || n->wayposSet.getSubsetStartPos(sub) == 9999)
            sysStatus::Warning("No valid attack waypoints!: obj ID %d, env ID %d\n", static_cast<int>(n->objId),
                               static_cast<int>(n->envId));
    }
}

}  // namespace

// Places an object from its record in layers: the record's position and rotation first, then the
// alert state of a returning enemy, then waypoints or the saved home, each overriding the one
// before. envId, lobBase and lobKind must be set beforehand. Returns false, changing nothing,
// without a record.
bool obj_initLobBase(ObjHandle* h) {
    _Obj* o = h ? h->obj : nullptr;
    envLevelObjectBase* r = o ? o->lobBase : nullptr;
    if (!r) return false;
    const Point4d at(r->position[0], r->position[1], r->position[2], 1.0f);
    const float facing = lob_rotation(r, 1);
    if (o->objClass == kObjTriggerV) {
        TriggerV* t = static_cast<TriggerV*>(o);
        t->position = at;
        // Copies the bits of the float unchanged into the field instead of converting the number,
        // so 1.0 arrives as 0x3F800000 and has to be read back the same way.
        std::memcpy(&t->first, &facing, sizeof facing);
    }
    if (o->is3D()) {
        Obj3D* o3 = static_cast<Obj3D*>(o);
        if (o3->model) o3->model->setPosition(at.x, at.y, at.z);
        o3->collider.updatePosition();
        o3->creationPos = Point4d(at.x, at.y, at.z, facing);
        o3->setPosition(at.x, at.y, at.z);
        o3->setFacing(facing);
        if (o3->isActor()) static_cast<Actor*>(o3)->lastGroundedPos = at;
        // Applied after setFacing, so that the record's tilt on the other two axes takes effect as
        // well as its heading.
        if (o3->model) o3->model->setRotation(lob_rotation(r, 0), lob_rotation(r, 1), lob_rotation(r, 2), true);
    }
    if (o->objClass == kObjNpc) {
        Npc* n = static_cast<Npc*>(o);
        // The placed bit is set at the end of this function, so the home is stored the first time
        // an enemy appears and kept when it is streamed in again. A returning enemy with the
        // keep-alert flag goes straight to combat, its alert time being zeroed only if it was not
        // in combat already.
        if (!(lob_flagWord(r) & kLobWordPlaced)) {
            const Point4d* p = n->getPosition();
            lob_setHome(r, n->getFacing(), p->x, p->z);
        } else if (lob_flags(r) & kLobFlagKeepAlert) {
            if (n->alertState != kAlertCombat) n->alertTime = 0.0f;
            n->alertState = kAlertCombat;
            n->flags2 &= ~0x180000u;
        }
    }
    // Model records, and records flagged dead, take no waypoint start: a body stays where the
    // record has it.
    const bool modelRecord = o->lobKind == 0 || o->lobKind == 1;
    if (!modelRecord && !(lob_flags(r) & kLobFlagDead)) {
        if (lob_waypointSet(r) >= 0 && hasWayposSet(o)) startOnWaypoints(static_cast<Obj3D*>(o), r);
        // For a living enemy whose set holds no valid waypoints, the saved home decides instead.
        // With gong waypoints it returns to its home place and facing unless the record forbids
        // that; otherwise only the facing is restored, and only if asked for.
        if (o->objClass == kObjNpc && !(lob_flags(r) & kLobFlagKeepAlert) && lob_waypointSet(r) >= 0 &&
            !static_cast<Npc*>(o)->hasValidWaypoints()) {
            Npc* n = static_cast<Npc*>(o);
            const u16 w = lob_flagWord(r);
            if (n->hasGongWaypoints() && !(w & kLobWordNoGongReturn)) {
                if (n->model) {
                    // The home holds only x and z, so the height comes from where the model stands
                    // now.
                    n->model->setPosition(lob_homeX(r), n->model->getPosition()->y, lob_homeZ(r));
                    n->collider.updatePosition();
                }
                n->setFacing(lob_homeFacing(r));
            } else if (w & kLobWordHomeFacing) {
                n->setFacing(lob_homeFacing(r));
                // The request to restore the facing is used up once, so the bit is cleared here.
                lob_setFlagWord(r, static_cast<u16>(w & ~kLobWordHomeFacing));
            }
        }
    }
    // Reads the word again instead of reusing the copy above, since a branch may just have cleared
    // the home-facing bit.
    lob_setFlagWord(r, static_cast<u16>(lob_flagWord(r) | kLobWordPlaced));
    return true;
}

// ---- enemy admission --------------------------------------------------------------------

bool obj_checkRespawnWaiting(envLevelObjectBase* record) {
    // True means the dead enemy has to wait. With a respawn count of 3, one death and a limit of
    // 2, it waits while two of its group live; once one is left, its dead flag is cleared so that
    // it comes back alive. At four deaths the count is used up: the answer is false and the dead
    // flag stays.
    if (!record) return false;
    const u32 count = lob_respawnCount(record), deaths = lob_deathCount(record);
    if (!count || !deaths || deaths > count) return false;
    u32 living = 0;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        // Counts living ordinary enemies with a record; bosses, bodies and enemies made without a
        // record are passed over. The record test must come before the group is read from it
        // below.
        if (o->objClass != kObjNpc || !o->lobBase || static_cast<Obj3D*>(o)->life.hitPoints <= 0.0f) continue;
        if (lob_groupId(o->lobBase) == lob_groupId(record)) living++;
    }
    if (living >= lob_respawnIfFewer(record)) return true;
    lob_setFlags(record, static_cast<u8>(lob_flags(record) & ~kLobFlagDead));
    return false;
}

// True means the enemy must stay behind its door for now. False with *openNow set means the door
// lets it out in this very call. An enemy being created from the waiting slot is not held, since
// it passed its door when it was parked.
bool obj_checkEnemyDoorNpcWaiting(envLevelObjectBase* record, bool* openNow) {
    if (openNow) *openNow = false;
    if (!record || fObjCreateNow || !lob_doorId(record)) return false;
    if (lob_flags(record) & (kLobFlagDead | 0x8)) return false;
    const u32 id = lob_doorId(record);
    const bool arena = level_isArenaLevel();
    // One arena door at a time.
    if (arena && mscai_checkOtherDoorsOpen(id)) return true;
    const Point4d at(record->position[0], record->position[1], record->position[2], 1.0f);
    // Looks for the door by id around the enemy's record. When none is found the enemy goes on
    // waiting and is asked about again in later passes.
    Mscobj* door = mscobj_findNearestDoorWithInstanceId(id, &at, 1000.0f, 1000.0f);
    if (!door) return true;
    if (arena) {
        bool tooMany = false, few = false;
        if (!mscai_letArenaDoorEnemyOut(&tooMany, &few)) return true;
        // Sends the open signal to an arena door but still answers "wait": the enemy is let out by
        // a later pass that finds the door in state 3.
        if (few && (door->state == 0 || door->state == 2)) {
            door->path.setSignal(kSignalActivate, nullptr);
            return true;
        }
    }
    // Open with its hold run out: this one walks out, and the door keeps
    // the next back a second and closes three seconds on.
    if (door->state == 3 && !(door->getData(7) > 0.0f)) {
        door->setData(7, 1.0f);
        door->setData(6, 3.0f);
        if (openNow) *openNow = true;
        return false;
    }
    // Outside arenas the door opens by its own enemy-door rule and counts
    // its hold and close down (doorUpdate).
    return true;
}

// The higher the score, the sooner an enemy goes. The result is an angle off the heading when the
// camera looks away from the player, otherwise a squared distance, so scores may be compared only
// when taken under the same camera. The factor of 100 on squares makes a lying enemy count as ten
// times as far away: lying at 5 scores 2500, the same as standing at 50.
float mscai_getNmeRemoveScore(Point4d* from, float heading, Point4d* position, bool lying) {
    if (cameraLookingAwayFromPlayer()) {
        const float toEnemy = std::atan2(position->x - from->x, position->z - from->z);
        return msc_getAngleDiff(heading, msc_normalizeAngle(toEnemy));
    }
    const float d = msc_getDistanceSqr(from, position);
    return lying ? d * 100.0f : d;
}

// Considers ordinary enemies only, never bosses. Returns null with a score of 0 when nobody may be
// removed.
ObjHandle* mscai_findNmeWithHighestRemoveScore(Point4d* from, float heading, float* score) {
    ObjHandle* best = nullptr;
    float bestScore = 0.0f;
    const bool arena = level_isArenaLevel();
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (o->objClass != kObjNpc || mscai_isNecroGuard(h)) continue;
        // Door enemies still coming out stay; in arenas only the settled dead go.
        if (mscai_actorEnemyDoorNpcComingOut(static_cast<Actor*>(o))) continue;
        if (arena && !mscai_npcDeadAndNotMoving(static_cast<Npc*>(o))) continue;
        Obj3D* n = static_cast<Obj3D*>(o);
        const float s = mscai_getNmeRemoveScore(from, heading, n->getPosition(), actorPosture(o) == 2);
        // Testing for no best yet takes the first candidate even when its score is 0, which a
        // plain comparison with the starting value would miss.
        if (!best || s > bestScore) best = h, bestScore = s;
    }
    if (score) *score = bestScore;
    return best;
}

// True means the enemy may be created at once. The respawn, door and group gates come first, so an
// enemy that would have to wait anyway does not cost another its place. Only then are the limits
// counted and, if they are reached, a replacement sought.
bool obj_checkAddNme(Point4d* position, envLevelObjectBase* record) {
    if (game.debug.testObj == static_cast<s32>(kObjIdRaven)) return false;
    if (obj_checkRespawnWaiting(record)) return false;
    bool doorLetOut = false;
    if (obj_checkEnemyDoorNpcWaiting(record, &doorLetOut)) return false;
    if (record && lob_currentGroupOnly(record) && !(lob_flags(record) & kLobFlagKeepAlert) &&
        !(lob_flags(record) & kLobFlagDead) && !fObjCreateNow) {
        // The director's current group: the one whose creature-spawned
        // enemies may come (set by the weapon-stealing creature).
        if (gNpcMaster && lob_groupId(record) != gNpcMaster->fUndeadSpawnGroupId) return false;
    }
    const u32 kind = record ? lob_kind(record) : 0;
    u32 inPlay = 0;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h))
        if (isEnemyClass(h->obj)) inPlay++;
    // Loose torsos count as enemies.
    inPlay += static_cast<u32>(knockb_getTorsoCnt());
    // Needs a free character buffer, fewer than 20 enemies in play and room in the kind's own
    // pool. With 18 enemies and two loose torsos the total is 20, so the replacement path below is
    // taken.
    if (chrGetNumFreeBuffers(34816) && inPlay < kMaxEnemiesInPlay && poolHasRoom(kind)) return true;
    Point4d from = cameraPosition();
    const float heading = cameraHeading();
    float highest = 0.0f;
    ObjHandle* worst = mscai_findNmeWithHighestRemoveScore(&from, heading, &highest);
    if (!worst) return false;
    const bool lying = record && (lob_flags(record) & kLobFlagDead);
    const float own = mscai_getNmeRemoveScore(&from, heading, position, lying);
    // The newcomer must score strictly lower than the worst enemy in play. Standing at distance 10
    // (100) it replaces one at 20 (400); at 25 (625) it is refused. An enemy its door has just
    // released skips the comparison, since the door has already been committed to it.
    if (!doorLetOut && !(own < highest)) return false;
    _Obj* w = worst->obj;
    w->kill(kRemoveDelay);
    if (level_isArenaLevel() || actorPosture(w) == 2) {
        // In arenas, and for bodies anywhere, the removed enemy's record is marked spent, and
        // checkRangeCreate then passes it over. Other enemies keep a usable record and can be
        // streamed in again.
        if (w->lobBase) lob_setFlags(w->lobBase, static_cast<u8>(lob_flags(w->lobBase) | kLobFlagSpent));
    }
    // Answers false even though a place is being freed, as the killed enemy leaves only after its
    // delay. There is one waiting slot, so a newer entry replaces an older one.
    nme_to_create_env_id = fObjCurrEnvId;
    return false;
}

// ---- the passes -------------------------------------------------------------------------

namespace {

// Gives the new object its record and places it.
void adopt(ObjHandle* h, u32 envId, envLevelObjectBase* r, int recordKind) {
    // The three fields have to be set before obj_initLobBase, which reads the record, the env id
    // for the waypoint sets and the record kind.
    h->obj->envId = static_cast<s32>(envId);
    h->obj->lobBase = r;
    h->obj->lobKind = static_cast<u32>(recordKind);
    obj_initLobBase(h);
}

bool insideCylinder(const envLevelObjectBase* r, const Point4d& centre, float radius, float halfHeight) {
    const Point4d p(r->position[0], r->position[1], r->position[2], 1.0f);
    return msc_checkCylinderVolume(&centre, &p, radius, halfHeight);
}

}  // namespace

bool ObjManager::checkRangeCreate() {
    // The waiting enemy is handled ahead of the frame test below, so it is looked at on every call
    // and not just every eighth frame. While its pool is full the id is kept.
    if (nme_to_create_env_id != kNone) {
        int kind = -1;
        if (envLevelObjectBase* r = obj_getLobRecord(nme_to_create_env_id, &kind)) {
            if (poolHasRoom(lob_kind(r))) {
                fObjCreateNow = true;
                fObjCurrEnvId = nme_to_create_env_id;
                if (ObjHandle* h = createEnvCharacter(static_cast<unsigned>(kind), r))
                    adopt(h, nme_to_create_env_id, r, kind);
                fObjCreateNow = false;
                // Dropped whether or not the creation succeeded. A refused enemy is not lost,
                // since the normal pass can come across its record again.
                nme_to_create_env_id = kNone;
            }
        } else {
            nme_to_create_env_id = kNone;
        }
    }
    // Zero means the first pass is still to come. That pass runs at once and may create up to 256
    // objects, filling the surroundings; afterwards each pass runs every eighth frame, or every
    // second through the raven's eyes, and creates one object at most.
    if (rangeCreateFirstPass) {
        const u32 every = cameraLookingThroughRaven() ? 2 : 8;
        if (game.frameCounter % every) return false;
    }
    envObjectManager* m = envBase::GetObjectManager();
    if (!m || game.debug.testGrab != 7) return false;
    Point4d centre[3];
    obj_getCreateRemoveCenter(&centre[0], &centre[1], &centre[2]);
    float radius[3], height[3];
    for (int s = 0; s < 3; s++) {
        radius[s] = obj_getCreateRadius(eStreamSet(s));
        height[s] = obj_getCreateHeight(eStreamSet(s));
    }
    s32 indices[kEnvObjMaxQuery];
    // The query uses the character set's centre and radius for all records. Models, sounds, fog
    // and particles are then tested again below against the cylinder of their own set.
    int n = m->GetObjectIndices(centre[0], radius[0], false, indices, kEnvObjMaxQuery, nullptr);
    if (level_isArenaLevel())
        for (int i = 0, j = n - 1; i < j; i++, j--) std::swap(indices[i], indices[j]);
    int budget = rangeCreateFirstPass ? 1 : 256;
    fObjCurrEnvId = kNone;
    const u32 worldTotal = static_cast<u32>(m->world.GetTotal());
    for (int i = 0; i < n && budget > 0; i++) {
        const u32 envId = static_cast<u32>(indices[i]);
        // A record whose object is already in play is skipped, so each record has at most one
        // object from this pass.
        if (getObjWithEnvId(envId)) continue;
        fObjCurrEnvId = envId;
        int kind = -1;
        envLevelObjectBase* r = obj_getLobRecord(envId, &kind);
        if (!r) continue;
        // Marks the record as belonging to the sky, which later keeps checkRangeRemove from taking
        // its object away.
        if (envId >= worldTotal) lob_setFlags(r, static_cast<u8>(lob_flags(r) | kLobFlagSky));
        if (lob_flags(r) & kLobFlagSpent) continue;
        if (!recordVisible(r, kind)) continue;
        ObjHandle* h = nullptr;
        const u32 id = lob_kind(r);
        if (kind == 0 || kind == 1) {
            if (!insideCylinder(r, centre[1], radius[1], height[1])) continue;
            h = createEnvModel(static_cast<unsigned>(kind), r);
            if (!h) {
                sysStatus::Warning("failed to create model %d\n", static_cast<int>(id));
                continue;
            }
            if (h->obj->is3D()) {
                if (EngModel* model = static_cast<Obj3D*>(h->obj)->getEngModel()) {
                    if (kind == 0) {
                        const u8 options = lob_modelOptions(r);
                        // Both collision bits are cleared first, so the record's options decide
                        // alone: options of 2 leaves box collision only, whatever the model file
                        // had. This applies to record kind 0; kind 1 keeps the model's own flags.
                        u8 f = static_cast<u8>(model->getModelFlags() & ~(kModCollide | kModCollideBox));
                        if (options & 1) f |= kModCollide;
                        if (options & 2) f |= kModCollideBox;
                        model->setModelFlags(f);
                    }
                    // Has to follow the flag change, since whether the model is registered for
                    // collision depends on the final flags.
                    if (model->getModelFlags() & kModCollide) game.envCollisionManager.AddModel(model);
                }
            }
        } else if (id >= 1000 && id <= 1999) {
            if (!insideCylinder(r, centre[2], radius[2], height[2])) continue;
            h = createEnvParticleSystem(static_cast<unsigned>(kind), r);
        } else if (id == 2000) {
            if (!insideCylinder(r, centre[1], radius[1], height[1])) continue;
            h = createObj(kObjEnvSound, "ENVSOUND", nullptr, id, nullptr, r);
        } else if (id == 3000) {
            if (!insideCylinder(r, centre[1], radius[1], height[1])) continue;
            h = createObj(kObjFogObj, "OBJFOG", nullptr, id, nullptr, r);
        } else if (id == 24) {
            // A leaf system made by an earlier object is not made twice.
            if (!game.debug.enableEnvParticles) continue;
            if (game.sfxManager.particleManager && game.sfxManager.particleManager->FindEnvID(envId)) continue;
            if (!insideCylinder(r, centre[2], radius[2], height[2])) continue;
            h = createEnvParticleSystem(static_cast<unsigned>(kind), r);
        } else if (id == 3 || id == 4) {
            if (!game.debug.ambientOn) continue;
            h = createEnvCharacter(static_cast<unsigned>(kind), r);
        } else {
            // Characters get no cylinder test here: being among the query's indices is enough, and
            // the remaining gates lie in createEnvCharacter.
            h = createEnvCharacter(static_cast<unsigned>(kind), r);
        }
        // A refusal does not use up the budget, so one waiting enemy does not hold back the
        // records after it.
        if (!h) continue;
        budget--;
        adopt(h, envId, r, kind);
    }
    rangeCreateFirstPass = 1;
    return true;
}

// True means the system lies outside the box and may be removed; a null system answers false and
// is kept.
bool checkParticleSystemExtents(EnvParticleSystem* system, Point4d* centre, float halfXZ, float halfY) {
    if (!system) return false;
    const ParticleSystem* ps = system->liveSystem();
    if (!ps) {
        // Without particles the placed position decides (a system made
        // without a record has only its own).
        const envLevelObjectBase* r = system->lobBase;
        const Point4d p = r ? Point4d(r->position[0], r->position[1], r->position[2], 1.0f) : system->position;
        return !msc_checkBoxVolume(centre, &p, halfXZ, halfY);
    }
    // The system's position and the eight corners of its extent box: any
    // of them inside the box keeps it.
    Point4d p = ps->GetPosition();
    p.w = 1.0f;
    if (msc_checkBoxVolume(centre, &p, halfXZ, halfY)) return false;
    const Vector3d& lo = ps->extentsMin;
    const Vector3d& hi = ps->extentsMax;
    for (int i = 0; i < 8; i++) {
        // The three bits of i choose the low or high side on x, y and z, so i = 5 takes high x,
        // low y and high z.
        const Point4d corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z, 1.0f);
        if (msc_checkBoxVolume(centre, &corner, halfXZ, halfY)) return false;
    }
    return true;
}

// Kills placed and free objects that have left their set's volume, after a chain of exemptions. It
// runs on frame 1 of each eight, while creation with the camera on the player runs on frame 0, so
// the two do not meet in one frame. Arenas, training levels and levels 0 and 28 never remove by
// range.
bool ObjManager::checkRangeRemove() {
    if (!cameraOnPlayer() || game.frameCounter % 8 != 1) return false;
    const int level = game.levelManager.level;
    if (level_isArenaLevel() || level == 28 || level == 0 || level_isTrainingLevel()) return false;
    Point4d centre[3];
    obj_getCreateRemoveCenter(&centre[0], &centre[1], &centre[2]);
    float radius[3], height[3];
    for (int s = 0; s < 3; s++) {
        // The removal volume is the creation volume plus a margin. With a radius of 40 and a
        // margin of 10, an object appears within 40 and goes beyond 50; without the gap, one at
        // the edge would be made and killed in turn as the camera sways.
        radius[s] = obj_getCreateRadius(eStreamSet(s)) + tune(kSetSlot[s] + 3);
        height[s] = obj_getCreateHeight(eStreamSet(s)) + tune(kSetSlot[s] + 4);
    }
    const Point4d cam = cameraPosition();
    ObjHandle* next = nullptr;
    for (ObjHandle* h = getFirstObj(); h; h = next) {
        // Taken before the body, so the walk does not depend on h once it has been killed.
        next = obj_next(h);
        _Obj* o = h->obj;
        const u32 k = o->objId;
        int set = kStreamCharacters;
        // The object's id decides first and its record kind second; what is left uses the
        // character set. The set chooses both the centre and the size tested below.
        if ((k >= 1000 && k <= 1999) || k == 24) set = kStreamParticles;
        else if (k == 2000 || k == 3000) set = kStreamModels;
        else if (o->lobBase && (o->lobKind == 0 || o->lobKind == 1)) set = kStreamModels;
        // Objects made without a record (arrows, dropped items) use the character set.
        if (o->objClass == kObjNone || h == gPlayer1Handle || o->objClass == kObjPlayer) continue;
        if (mscai_isRavenTarget(h)) continue;  // the raven's current target stays
        if (k == 8 || k == 19 || k == 20 || k == 25) continue;
        // An object attached to a parent is left to the parent and not removed on its own.
        if (o->is3D() && static_cast<Obj3D*>(o)->parent) continue;
        if ((k >= 55 && k <= 60) || (k >= 75 && k <= 91)) continue;
        if (k == 834 || k == 837 || k == 814) continue;
        if (k == 809 && level == 22) continue;
        if (k == 807 && (level == 22 || level == 26)) continue;
        // The weapon-stealing creature stays while busy: rushing or going for a weapon.
        if (k == kObjIdDorizeza && o->objClass == kObjBoss &&
            (static_cast<Boss*>(static_cast<Obj3D*>(o))->flagBits & (kDorizezaRushing | kDorizezaGoingForWeapon)))
            continue;
        if (mscobj_isSwitchId(k) && o->objClass == kObjMscobj && static_cast<Mscobj*>(static_cast<Obj3D*>(o))->state != 0)
            continue;
        if (o->lobBase && (lob_flags(o->lobBase) & kLobFlagSky)) continue;
        const bool sound = o->objClass == kObjEnvSound;
        // Measured from the camera itself and not from the shifted centre of the set. A sound
        // without a record has no radius and counts as out of earshot.
        auto beyondAudible = [&]() {
            return !o->lobBase || msc_getDistance(&cam, o->getPosition()) >= lob_audibleRadius(o->lobBase);
        };
        // An object whose visibility group has been switched off goes even when it is near. A
        // sound is the exception and stays as long as the camera is within its audible radius.
        if (game.visibleGroups && o->lobBase && (o->lobKind == 0 || o->lobKind == 2) &&
            !groupVisible(lob_visibilityGroup(o->lobBase, static_cast<int>(o->lobKind)))) {
            if (!sound || beyondAudible()) o->kill(kRemoveDelay);
            continue;
        }
        bool remove;
        const Point4d* pos = o->is3D() ? static_cast<Obj3D*>(o)->getPosition() : o->getPosition();
        const bool outside = !msc_checkBoxVolume(&centre[set], pos, radius[set], height[set]);
        // From here the class decides the test: particle systems by their extents, enemies and
        // animals by their waypoints as well, level objects by their own rule. Only the classes
        // left over use the plain box test.
        if (o->objClass == kObjEnvParticleSystem) {
            remove = !game.debug.enableEnvParticles ||
                     checkParticleSystemExtents(static_cast<EnvParticleSystem*>(o), &centre[set], radius[set],
                                                height[set]);
        } else if (o->objClass == kObjNpc && o->lobBase && lob_endOfLevel(o->lobBase)) {
            // An end-of-level enemy is measured from the camera with four times the character
            // range, so it stays in play much longer than the others.
            remove = !msc_checkBoxVolume(&cam, pos, radius[kStreamCharacters] * 4.0f,
                                         height[kStreamCharacters] * 4.0f);
        } else if (o->objClass == kObjMscobj && o->lobBase) {
            remove = levobjCheckRangeRemove(static_cast<Mscobj*>(static_cast<Obj3D*>(o)), &centre[set], radius[set],
                                            height[set]);
        } else if (o->objClass == kObjNpc) {
            remove = static_cast<Npc*>(static_cast<Obj3D*>(o))->checkFarWaypoints(&centre[set], radius[set], height[set]);
        } else if (o->objClass == kObjAmbient) {
            remove = checkAmbientFarWaypoints(h, &centre[set], radius[set], height[set]);
        } else {
            remove = outside && (!sound || beyondAudible());
        }
        if (remove) o->kill(kRemoveDelay);
    }
    return true;
}

unsigned obj_getLevelMaxMediumBuffer(int level) {
    (void)level;
    return 20;
}

// Compares squared distances on the ground plane, which orders them just as real distances would,
// so height plays no part. Returns null without a player or when no object in play has a record.
ObjHandle* obj_findNearestPlacedObjToVuduve() {
    _Obj* p = playerObj();
    if (!p) return nullptr;
    ObjHandle* best = nullptr;
    float bestSqr = 0.0f;
    const Point4d* at = static_cast<Obj3D*>(p)->getPosition();
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        if (!h->obj->lobBase) continue;
        const float d = msc_getXZDistanceSqr(h->obj->is3D() ? static_cast<Obj3D*>(h->obj)->getPosition()
                                                            : h->obj->getPosition(),
                                             at);
        if (!best || d < bestSqr) best = h, bestSqr = d;
    }
    return best;
}

// Gives 99999 when no enemy is waiting.
u32 obj_getWaitingNmeEnvId() { return nme_to_create_env_id; }

// Env ids are positions in the current level's record lists, so one kept into another level would
// name a different record there. rangeCreateFirstPass belongs to ObjManager and is not reset here.
void obj_resetStreaming() {
    nme_to_create_env_id = kNone;
    fObjCurrEnvId = kNone;
    fObjCreateNow = false;
}
