// The object pages of the main debug page: the "edit obj" chooser, "remove
// obj" and "remove all obj", the "Add Obj" page that puts enemies,
// dummies, bosses and ravens two units in front of the player, the
// "Test Knockb" page that plays a hit reaction on the edited character while
// the rest of the game stands still, and "change weapon".
#include "debug/menu_obj.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera/camera.h"
#include "char/engObj3D.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/knockb.h"
#include "debug/menu.h"
#include "debug/menu1.h"
#include "debug/menu_named.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "levelobj/arrow.h"
#include "levelobj/mscobj.h"
#include "npc/dorizeza.h"
#include "npc/necro.h"
#include "npc/npc.h"
#include "npc/npc_main.h"
#include "npc/npc_master.h"
#include "obj/objmanager.h"
#include "player/player.h"

namespace {

constexpr u32 kObjIdTrainer = 94;
constexpr float kPi = 3.14159265f;
// About one sixtieth of a second; the knockback test advances the victim's animation by this fixed
// amount per step, whatever the real frame time.
constexpr float kStepTime = 0.0166666f;

bool pressed(u32 mask) { return mscai_isButtonPressed(0, mask, false); }

using NamedValue = MenuNamedValue;

// ---- "Add Obj" ----

struct EnemyKind {
    const char* name;
    u32 kind;
};
// The object names the "enemy" path can turn into enemies, with the kind number handed to
// createObj. The order doesn't matter, as menu_enemyKindOf searches by name.
constexpr EnemyKind kEnemyKinds[] = {
    {"ruins1", 9},     {"ruins2", 10},    {"ruinb1", 11},    {"ruins3", 12},     {"ruins4", 96},
    {"vllages1", 68},  {"vllageb1", 69},  {"keeps1", 13},    {"keeps2", 14},     {"keepa1", 67},
    {"keepb1", 39},    {"cults1", 43},    {"cultt1", 45},    {"cultt2", 46},     {"culta1", 40},
    {"cultb1", 42},    {"undeads1", 47},  {"undeadt1", 50},  {"undeada1", 49},   {"undeadb1", 70},
};

// The add page's values in the editor state's shared words.
enum : unsigned { kAddBehavior, kAddFormation, kAddFightType, kAddAttackers, kAddAttacks, kAddPause };
// Numbering starts at 2, so the 0 that menu_addObjMenu puts into pathValue matches none of these
// paths.
enum : s64 { kPathEnemy = 2, kPathDummy, kPathDummy2, kPathGiant, kPathGpillar, kPathNecro, kPathRaven, kPathDorizeza };

constexpr NamedValue kPaths[] = {{"enemy", kPathEnemy},   {"dummy", kPathDummy}, {"dummy2", kPathDummy2},
                                 {"giant", kPathGiant},   {"gpillar", kPathGpillar}, {"necro", kPathNecro},
                                 {"raven", kPathRaven},   {"dorizeza", kPathDorizeza}};
constexpr NamedValue kBehaviors[] = {{"normal", 0},        {"mobile enforcer", 1}, {"static enforcer", 2},
                                     {"static archer", 3}, {"mobile archer", 4},   {"horn blower", 5}};
constexpr NamedValue kFormations[] = {{"case a", 0}, {"case b", 1}, {"case c", 2},
                                      {"case d", 3}, {"case e", 4}, {"case f", 5}};
constexpr NamedValue kFightTypes[] = {{"none", 0},     {"type 1", 1},   {"type 2", 2},   {"type 3", 3},  {"type 4", 4},
                                      {"type 5", 5},   {"type 6", 6},   {"type 7", 7},   {"type 8", 8},  {"type 9", 9},
                                      {"type 10", 10}, {"type 11", 11}, {"type 12", 12}};

// ---- "Test Knockb" and "change weapon" ----

enum : unsigned { kKbPosture, kKbHeight, kKbPower, kKbDir, kKbWeapon };

// The values are cast straight to ePosture in menu_testKnockb, so they must follow that enum; the
// order of the rows only sets the order of the list.
constexpr NamedValue kPostures[] = {{"standing", 0}, {"stumbling", 1}, {"knee", 7},
                                    {"prone", 6},    {"crawling", 9},  {"dead", 2}};
// Cast to eAttackHeight in the same way, which is why the numbers jump about while the rows are
// grouped by height.
constexpr NamedValue kAttackHeights[] = {
    {"overhead", 0},     {"high center", 13}, {"high left", 1},   {"high right", 9},  {"mid center", 14},
    {"mid left", 2},     {"mid right", 10},   {"low center", 15}, {"low left", 3},    {"low right", 11},
    {"trip center", 16}, {"trip left", 4},    {"trip right", 12}, {"upcut left", 5},  {"upcut right", 6},
    {"dcut left", 7},    {"dcut right", 8}};
constexpr NamedValue kPowers[] = {{"light", 0}, {"heavy", 1}, {"dislocate", 2}};
constexpr NamedValue kDirs[] = {{"front", kDirFront}, {"left", kDirLeft}, {"right", kDirRight}, {"back", kDirBack}};
constexpr NamedValue kWeapons[] = {{"sword", kWeaponSword}, {"taiaha", kWeaponTaiaha}, {"axe", kWeaponAxe},
                                   {"bow", kWeaponBow},     {"none", kWeaponNone}};

// The object the running knockback test started on: a victim removed while
// the test runs (its handle emptied or taken by another object) ends it.
_Obj* gKnockbVictim = nullptr;

Player* playerOf() {
    _Obj* o = gPlayer1Handle ? gPlayer1Handle->obj : nullptr;
    return o && o->objClass == kObjPlayer ? static_cast<Player*>(static_cast<Obj3D*>(o)) : nullptr;
}

// The edited object as a fighting character (classes 13 to 15), else null.
Actor* editedCharacter() {
    ObjHandle* h = fEditState.obj;
    _Obj* o = h ? h->obj : nullptr;
    // The casts below check nothing at run time, so this class test has to come first.
    if (!o || o->objClass < kObjNpc || o->objClass > kObjPlayer) return nullptr;
    return static_cast<Actor*>(static_cast<Obj3D*>(o));
}

Camera* currentCamera() { return gCameraManager ? gCameraManager->getCurrCamera() : nullptr; }

// Object-list names become folder and file names: one that could leave its
// folder (a separator, a drive colon, "..") is refused.
bool safeObjectName(const char* name) {
    // An empty name is refused too, since it would leave the folder part of the model path blank.
    return name[0] && !std::strpbrk(name, "\\/:") && !std::strstr(name, "..");
}

ObjHandle* createAt(eObj cls, const char* name, void (*thread)(), u32 kind, const char* model) {
    return game.objManager.createObj(cls, name, thread, kind, model);
}

}  // namespace

// ---- choosing the edited object -----------------------------------------------------------

ObjHandle* menu_editActiveObjects(ObjHandle* current) {
    ObjManager& m = game.objManager;
    // With nothing chosen yet, stepping starts from the first object of the list; null comes back
    // only when the list is empty.
    ObjHandle* h = current ? current : m.getFirstObj();
    if (!h) return nullptr;
    if (pressed(kMenuKeyDpadLeft)) {
        // The neighbour's node pointer is taken as its handle, which relies on the node sitting at
        // the very start of ObjHandle. Stepping left from the first object wraps to the last.
        ObjHandle* prev = reinterpret_cast<ObjHandle*>(h->node.prev);
        return prev ? prev : m.getLastObj();
    }
    if (pressed(kMenuKeyDpadRight)) {
        ObjHandle* next = obj_next(h);
        return next ? next : m.getFirstObj();
    }
    return h;
}

bool menu_editObjMenuEdit(_MenuBaseItem*) {
    ObjHandle* was = fEditState.obj;
    // Only the handle moves here; menu_editObjMenuInit derives charData and currHeader from it.
    fEditState.obj = menu_editActiveObjects(was);
    // The main page's blink may have left the former object hidden.
    if (fEditState.obj != was && was && was->obj && was->obj->objId != kObjIdTrainer)
        was->obj->status &= ~kStatusNotDrawn;
    return true;
}

bool menu_editObjMenuInit(_MenuBaseItem*) {
    if (!fEditState.obj) fEditState.obj = gPlayer1Handle;
    Actor* a = editedCharacter();
    // An object that is no fighting character leaves both charData and currHeader null, and the
    // result is then false.
    fEditState.charData = a ? a->characterData : nullptr;
    fEditState.currHeader = fEditState.charData ? fEditState.charData->getMainHeader() : nullptr;
    return fEditState.currHeader != nullptr;
}

bool menu_printObject(ObjHandle* h) {
    if (!h || !h->obj) return false;
    // The name is drawn 160 to the right of the cursor, clear of the label that
    // menu_editObjMenuDisplay prints at the cursor itself.
    menu_printString(fMenuCursor_x + 160, fMenuCursor_y, h->obj->getName());
    return true;
}

bool menu_editObjMenuDisplay(_MenuBaseItem* item) {
    menu_printString(fMenuCursor_x, fMenuCursor_y, item->getLabel());
    menu_printObject(fEditState.obj);
    return true;
}

// ---- removing -----------------------------------------------------------------------------

bool menu_removeObj() {
    ObjHandle* h = fEditState.obj;
    // The player can't be removed; he is also what the selection falls back to, so it doesn't keep
    // pointing at the removed handle.
    if (!h || h == gPlayer1Handle) return false;
    game.objManager.removeObj(h);
    fEditState.obj = gPlayer1Handle;
    return true;
}

bool menu_removeAllObj() {
    ObjHandle* next = nullptr;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = next) {
        // The successor is read before the removal, because h may no longer be linked into the
        // list afterwards.
        next = obj_next(h);
        // The player and bow objects stay. A handle without an object passes this test and is
        // removed like the others.
        if (h == gPlayer1Handle || (h->obj && h->obj->objId == kObjIdBow)) continue;
        game.objManager.removeObj(h);
    }
    fEditState.obj = gPlayer1Handle;
    return true;
}

bool menu_makeAllObjsVisible() {
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        // Nothing records which objects menu_testKnockb hid, so this shows every object but the
        // two kinds excluded here, whoever hid it.
        if (o && o->objId != kObjIdBow && o->objId != kObjIdTrainer) o->status &= ~kStatusNotDrawn;
    }
    return true;
}

// ---- "Add Obj" ----------------------------------------------------------------------------

unsigned menu_enemyKindOf(const char* name) {
    if (!name) return 0;
    for (const EnemyKind& k : kEnemyKinds)
        if (std::strcmp(k.name, name) == 0) return k.kind;
    // 0 means "not an enemy name", so no row of kEnemyKinds may use 0 as its kind. The comparison
    // is exact: "ruins4" gives 96, "Ruins4" gives 0.
    return 0;
}

bool menu_addObjMenuInit(_MenuBaseItem*) {
    // These words are shared with the knockback and weapon pages, which give them other meanings,
    // so the defaults have to be set afresh. Attacks and attackers start at 1, the lowest value
    // their lines allow.
    s64* w = fEditState.words;
    w[kAddAttacks] = 1;
    w[kAddPause] = 3;
    w[kAddBehavior] = 0;
    w[kAddFormation] = 0;
    w[kAddFightType] = 0;
    w[kAddAttackers] = 1;
    return true;
}

bool menu_addObjMenu(_Menu* page) {
    s64* w = fEditState.words;
    // The object and the path start over whenever the page is built, unlike the other values,
    // which menu_addObjMenuInit sets.
    fEditState.objNameIdx = 0;
    fEditState.pathValue = 0;
    page->begin("Add Obj", nullptr);
    page->addHeaderItem("");
    // This line has no action of its own: its edit function steps through the object names and its
    // display function prints the chosen one.
    page->addActionItem("object", nullptr, menu_selectNimEdit, nullptr, menu_selectNimDisplay);
    // The lists and numbers below are bound directly to the editor state, where menu_addObj reads
    // them, so the page needs no parser to copy them.
    menu_addNamedList(page, "path", &fEditState.pathValue, kPaths);
    menu_addNamedList(page, "behavior value", &w[kAddBehavior], kBehaviors);
    menu_addNamedList(page, "case formation", &w[kAddFormation], kFormations);
    menu_addNamedList(page, "fight type", &w[kAddFightType], kFightTypes);
    page->addNumberItem("num attackers", &w[kAddAttackers], 1, 3);
    page->addNumberItem("num attacks", &w[kAddAttacks], 1, 4);
    page->addNumberItem("pause time", &w[kAddPause], 1, 20);
    page->addActionItem("add", menu_addObj);
    page->end();
    return true;
}

bool menu_selectNimEdit(_MenuBaseItem*) {
    const s32 n = static_cast<s32>(fEditState.objNames.getCnt());
    s32& i = fEditState.objNameIdx;
    // An empty name list pins the index to 0, since wrapping with n = 0 would give -1 on a left
    // press.
    if (n == 0) {
        i = 0;
    } else if (pressed(kMenuKeyDpadLeft)) {
        // With three names, left from index 0 goes to 2, and right from 2 goes back to 0.
        i = i <= 0 ? n - 1 : i - 1;
    } else if (pressed(kMenuKeyDpadRight)) {
        i = i + 1 >= n ? 0 : i + 1;
    }
    return true;
}

bool menu_selectNimDisplay(_MenuBaseItem* item) {
    menu_printString(fMenuCursor_x, fMenuCursor_y, item->getLabel());
    // When there is no entry at the index, only the label is drawn.
    if (const char* name = fEditState.objNames.getEntry(static_cast<unsigned>(fEditState.objNameIdx)))
        menu_printString(fMenuCursor_x + 160, fMenuCursor_y, name);
    return true;
}

bool menu_addObj() {
    const char* name = fEditState.objNames.getEntry(static_cast<unsigned>(fEditState.objNameIdx));
    // The name check comes before the switch, so even the paths with a fixed name and model need a
    // valid entry chosen in the object list.
    if (!name || !safeObjectName(name)) return false;
    char model[64];
    // The name picks the folder: "cults1" gives characters\cults1\simple.nim. A path longer than
    // 63 characters would be cut.
    std::snprintf(model, sizeof model, "characters\\%s\\simple.nim", name);
    const s64* w = fEditState.words;
    ObjHandle* h = nullptr;
    switch (fEditState.pathValue) {
    case kPathEnemy: {
        const unsigned kind = menu_enemyKindOf(name);
        if (kind) {
            // The second temple guard wears the first one's model.
            if (std::strcmp(name, "cultt2") == 0) std::snprintf(model, sizeof model, "characters\\cultt1\\simple.nim");
            // The character data is in place before the enemy is created, and data already there
            // is not loaded a second time.
            if (!game.objManager.findCharacterData(name)) game.objManager.preloadCharacterData(name);
            h = createAt(kObjNpc, name, npcThread_Main, kind, model);
        }
        if (h && h->obj) {
            Npc* n = static_cast<Npc*>(static_cast<Obj3D*>(h->obj));
            // The current and the "orig" copies get the same value, so the two agree from the
            // start; the fight type below is handled alike.
            n->caseFormation = n->origCaseFormation = static_cast<u32>(w[kAddFormation]);
            n->fightType = n->origFightType = static_cast<u32>(w[kAddFightType]);
            n->setAlertState(kAlertCombat);
            n->setBehaviorValue(static_cast<u32>(w[kAddBehavior]));
        }
        NpcMaster& director = game.npcMaster;
        director.setGroupStatus(GS_IDLE, false);
        director.setPauseTimes(5.0f, 5.0f);
        DirectionalAttack attack;
        // The fight type goes to both the enemy and this attack, while the pause time, attacks and
        // attackers from the page are used only here.
        attack.set(static_cast<eFightType>(w[kAddFightType]), static_cast<float>(w[kAddPause]),
                   static_cast<u32>(w[kAddAttacks]), static_cast<u32>(w[kAddAttackers]));
        director.resetAttack(&attack);
        break;
    }
    // Both dummy paths make objects of the enemy class with a fixed kind, so any object name will
    // do; it supplies just the name and the model.
    case kPathDummy: h = createAt(kObjNpc, name, dummyThread_Main, 20, model); break;
    case kPathDummy2: h = createAt(kObjNpc, name, dummy2Thread_Main, 25, model); break;
    case kPathNecro: h = createAt(kObjBoss, "NECRO", necroThread_Main, 19, "characters\\necro\\simple.nim"); break;
    case kPathRaven:
        h = createAt(kObjSpirit, "RAVEN", spiritRavenThread_Main, kObjIdRaven, "characters\\raven\\simple.nim");
        // The raven is handed to the player as a spirit, if there is one; otherwise it is only
        // created.
        if (h && playerOf()) playerOf()->addSpirit(h);
        break;
    case kPathDorizeza:
        h = createAt(kObjBoss, "DORIZEZA", dorizezaThread_Main, 71, "characters\\dorizeza\\simple.nim");
        break;
    default: break;  // "giant" and "gpillar" make nothing
    }
    // Anything that was not made ends here, leaving the window open for another choice. The 3D
    // check must precede the cast below.
    if (!h || !h->obj || !h->obj->is3D()) return false;
    if (Player* p = playerOf()) {
        const Point4d at = *p->getPosition();
        const float f = p->getFacing();
        // Sine goes with x and cosine with z: facing 0 at (10, 0, 5) puts the object at (10, 0,
        // 7), and facing pi/2 at (12, 0, 5). It takes the player's height and facing; without a
        // player it stays where createObj left it.
        static_cast<Obj3D*>(h->obj)->setCreationPosAndFacing(at.x + 2.0f * std::sin(f), at.y,
                                                             at.z + 2.0f * std::cos(f), f);
    }
    menu_windowCloseCurrent();
    return true;
}

// ---- "Test Knockb" ------------------------------------------------------------------------

bool menu_testKnockbMenuInit(_MenuBaseItem*) {
    // The loop relies on the kKb words being numbered without gaps. Zero stands for "standing",
    // "overhead" and "light" in the first three lists.
    for (unsigned i = kKbPosture; i <= kKbWeapon; i++) fEditState.words[i] = 0;
    return true;
}

bool menu_addPostureList(_Menu* page, s64* value) {
    menu_addNamedList(page, "posture", value, kPostures);
    return true;
}
bool menu_addAttackHeightList(_Menu* page, s64* value) {
    menu_addNamedList(page, "attack dir", value, kAttackHeights);
    return true;
}
bool menu_addPowerList(_Menu* page, s64* value) {
    menu_addNamedList(page, "power", value, kPowers);
    return true;
}
bool menu_addDirList(_Menu* page, s64* value) {
    menu_addNamedList(page, "dir", value, kDirs);
    return true;
}
bool menu_addWeaponList(_Menu* page, s64* value) {
    menu_addNamedList(page, "weapon", value, kWeapons);
    return true;
}

bool menu_testKnockbMenu(_Menu* page) {
    Actor* a = editedCharacter();
    // editedCharacter also accepts the class between these two; this page turns it down, and does
    // so before begin, so no half-built page is left.
    if (!a || (a->objClass != kObjPlayer && a->objClass != kObjNpc)) return false;
    s64* w = fEditState.words;
    page->begin("Test Knockb", nullptr);
    page->addHeaderItem("");
    menu_addPostureList(page, &w[kKbPosture]);
    menu_addAttackHeightList(page, &w[kKbHeight]);
    menu_addPowerList(page, &w[kKbPower]);
    menu_addDirList(page, &w[kKbDir]);
    menu_addWeaponList(page, &w[kKbWeapon]);
    page->addActionItem("do it", menu_testKnockb);
    page->end();
    return true;
}

bool menu_testKnockb() {
    Actor* v = editedCharacter();
    if (!v) return false;
    const s64* w = fEditState.words;
    // The old threads go before knockb_execute, so that they can't run alongside the reaction and
    // whatever it starts is not killed with them.
    v->path.killAllThreads();
    KnockbParam p;
    p.set(static_cast<ePosture>(w[kKbPosture]), static_cast<eAttackHeight>(w[kKbHeight]),
          static_cast<eHitPower>(w[kKbPower]), static_cast<eDir>(w[kKbDir]), static_cast<eAttackHeight>(0),
          static_cast<u32>(w[kKbWeapon]), nullptr);
    const KnockbChoice c = knockb_execute(v, &p);
    fEditState.knockbRunning = 1;
    // menu_testKnockbStep compares against this pointer on each step, so it must be set together
    // with the running flag.
    gKnockbVictim = v;
    // All actors are hidden first, the victim among them, and the victim alone is then shown
    // again; the other order would hide it too.
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj && h->obj->isActor()) h->obj->status |= kStatusNotDrawn;
    v->status &= ~kStatusNotDrawn;
    v->setPosture(static_cast<ePosture>(w[kKbPosture]), true);
    // The test plays at the victim's creation position, not where it stood.
    v->setPosition(v->creationPos.x, v->creationPos.y, v->creationPos.z);
    // The blow comes from the chosen side as the camera sees it.
    float offset = 0.0f;
    // With the camera looking along angle 0, "front" turns the victim to pi, against the look
    // direction, "left" to pi/2 and "right" to -pi/2. "back" needs no offset: the victim faces the
    // way the camera looks.
    switch (w[kKbDir]) {
    case kDirFront: offset = kPi; break;
    case kDirLeft: offset = kPi / 2.0f; break;
    case kDirRight: offset = -kPi / 2.0f; break;
    default: break;
    }
    const Camera* cam = currentCamera();
    // Without a camera the angles are taken from 0.
    const float look = cam ? cam->getLookDir() : 0.0f;
    v->setFacing(msc_sumAngles(look, msc_normalizeAngle(offset)));
    menu_changeToKnockbViewCamera();
    // The reaction code answers "no reaction" where it would give its usual result.
    return c.thread != kKbNone;
}

bool menu_changeToKnockbViewCamera() {
    ObjHandle* h = fEditState.obj;
    // When the player is the victim, the camera keeps its present target and mode.
    if (!h || h == gPlayer1Handle) return false;
    Camera* cam = currentCamera();
    if (!cam) return false;
    cam->setTarget(h);
    cam->setMode(kCamLookAtTarget2, true);
    return true;
}

bool menu_backToGameCamera() {
    Camera* cam = currentCamera();
    if (!cam) return false;
    cam->setTarget(gPlayer1Handle);
    cam->setMode(kCamFollow, true);
    return true;
}

bool menu_testKnockbMenuClose() {
    // Both endings of the test in menu_testKnockbStep come through here. It undoes what
    // menu_testKnockb set up: the flag, the victim, the camera and the hidden actors, and clears
    // the severed pieces away.
    fEditState.knockbRunning = 0;
    gKnockbVictim = nullptr;
    menu_backToGameCamera();
    menu_makeAllObjsVisible();
    knockb_removeAllBodyParts();
    return true;
}

void menu_updateBodyParts() {
    ObjHandle* next = nullptr;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = next) {
        // Read ahead, because running a piece's thread below may take the piece out of the list.
        next = obj_next(h);
        if (!mscai_isBodyPart(h) || !h->obj->is3D()) continue;
        // Each piece gets its velocity first, then the object update, and its own thread last.
        static_cast<Obj3D*>(h->obj)->calcVelocity();
        game.objManager.updateObj(h);
        h->obj->path.execute();
    }
}

void menu_testKnockbStep() {
    // The pieces move before the victim is looked at, so they take this step even when the test
    // ends in it.
    menu_updateBodyParts();
    ObjHandle* h = fEditState.obj;
    // Choosing another object while the test runs fails this comparison as well, and so ends the
    // test.
    if (!h || !h->obj || h->obj != gKnockbVictim) {
        // The victim was removed while the test ran.
        menu_testKnockbMenuClose();
        return;
    }
    Actor* v = static_cast<Actor*>(static_cast<Obj3D*>(h->obj));
    // A victim without a model skips the animation, but its object update and its thread still
    // run.
    if (EngObj3D* m = v->getEngObj3D()) {
        m->updateAnim(kStepTime);
        m->calcVelocity(kStepTime);
    }
    game.objManager.updateObj(h);
    v->path.execute();
    // The reaction is over once the victim is back on its main thread. The check follows execute,
    // so the test ends in the same step as the reaction.
    if (v->path.currThread == v->path.mainThread) {
        h->reset();
        menu_testKnockbMenuClose();
    }
}

// ---- "change weapon" ----------------------------------------------------------------------

bool menu_changeWeaponMenuInit(_MenuBaseItem*) {
    fEditState.words[0] = 0;
    return true;
}

bool menu_changeWeaponMenu(_Menu* page) {
    Player* p = playerOf();
    page->begin("change weapon", nullptr);
    page->addHeaderItem("");
    page->startListItem("weapon", &fEditState.words[0]);
    for (const NamedValue& e : kWeapons) {
        const eWeapon weapon = static_cast<eWeapon>(e.value);
        // "none" is offered in any case and is the only entry when there is no player; the other
        // weapons appear only if his inventory holds them.
        if (weapon == kWeaponNone || (p && p->inventory.hasWeapon(weapon))) page->listItemAdd(e.name, e.value);
    }
    page->endListItem();
    page->addActionItem("do it", menu_changeWeapon);
    page->end();
    return true;
}

bool menu_changeWeapon() {
    Player* p = playerOf();
    if (!p) return false;
    // In a training level the change waits until the training allows weapon selection; a refusal
    // leaves the menu open.
    if (level_isTrainingLevel() && !p->training.weaponSelectAllowed) return false;
    const eWeapon weapon = static_cast<eWeapon>(fEditState.words[0]);
    // Choosing the weapon already in hand does nothing, so the player's animation and threads are
    // not interrupted for it.
    if (weapon == p->currWeapon) return false;
    gPlayer1Handle->setHeader(nullptr);
    p->path.killAllThreads();
    // currWeapon is left alone: the change is only requested. The request is stored before the
    // signal is set, so whatever answers the signal finds the new weapon there.
    p->requestedWeapon = weapon;
    p->path.setSignal(kSignalChangeWeapon, nullptr);
    menu_windowCloseCurrent();
    menu_closeMainMenu();
    return true;
}
