// The player's attack tests that command cases name: which attack key was
// pressed first, the keys of the three lock groups, the attack list, and
// the distance and facing tests.
#include <cstring>

#include "collis/msc.h"
#include "collis/mscai.h"
#include "combat/anmcmd.h"
#include "flow/game.h"
#include "flow/levelload.h"
#include "obj/actor.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/vuduve_hooks.h"

namespace {

constexpr float kPiF = 3.14159265f;
// The bits do not rise with the group number, so a mask has to go through groupOfKey to give an
// index into locks; a shift would pick the wrong group.
constexpr u32 kKeyGroup0 = 64, kKeyGroup1 = 128, kKeyGroup2 = 32;
constexpr u16 kCodeCheckAttacks = 3;

// The player's pending attack case (the last attack list he entered) and
// the character it belongs to; a case of another character counts as none.
HeaderCase* fPendingAttack = nullptr;
// Written only together with fPendingAttack, in command_checkAttacks, so the two describe the same
// moment.
const CharacterData* fPendingData = nullptr;

Pad* pad0() { return gPadManager ? gPadManager->getPad(0) : nullptr; }

Player* asPlayer(Actor* a) { return a && a->objClass == kObjPlayer ? static_cast<Player*>(a) : nullptr; }

// The lock group an attack key answers; -1 for any other mask.
int groupOfKey(u32 key) { return key == kKeyGroup0 ? 0 : key == kKeyGroup1 ? 1 : key == kKeyGroup2 ? 2 : -1; }

// False for a null player and for any mask that is not exactly one attack key, 0 included; the
// test of g also keeps the index into locks in range.
bool groupHasMembers(const Player* p, u32 key) {
    const int g = groupOfKey(key);
    return p && g >= 0 && p->locks[g].count > 0;
}

// Reads the copy of the case that command_checkAttacks leaves in headerCase before it runs a list.
// The type is tested first because the code word has a meaning only in the command view.
bool enteredByAttackList(const Actor* a) {
    const HeaderCase& e = a->headerCase;
    return e.type() == kCaseCommand && static_cast<const CommandCase&>(e).code() == kCodeCheckAttacks;
}

// The player's pending attack case when it is still one of his character's.
HeaderCase* pendingAttack(const Actor* a) {
    if (!fPendingAttack || !a->characterData || fPendingData != a->characterData) return nullptr;
    const CaseData& cases = a->characterData->cases;
    // The remembered pointer is only compared, never followed, until it is found among the
    // character's current cases, so one left from other data gives null.
    for (u32 i = 0; i < cases.count; i++)
        if (cases.getCase(i) == fPendingAttack) return fPendingAttack;
    return nullptr;
}

// Steps 1 and 2 of the key tests; false when the test is over.
bool keyTestStart(Actor* a, CommandCase* c) {
    if (!asPlayer(a)) return false;
    // Tests reached from the attack list skip the frame test; inside a running combo the case's
    // maxFrame must pass it first.
    if (!enteredByAttackList(a) && !command_checkFrame(a, c->maxFrame)) return false;
    // The saved key is renewed only after the checks above, and the later steps of the test read
    // it through anmcmd_getKeySaved.
    command_getFirstKeyPressed();
    return true;
}

// Step 3 of the key tests: a directional attack started inside the combo
// answers the test.
bool comboDirAttackStarts(Player* p, CommandCase* c) {
    // command_checkComboDirAttacks stands last because it can run a whole attack list, which must
    // not happen while the debug switch is off or the player has no lock. The callers answer false
    // on true here, so their own case does not go on as well.
    return game.debug.dirAttackInCombo && p->lock != kLockNone && command_checkComboDirAttacks(p, c);
}

// Step 4 of the key tests with the key word to match.
bool keyTestEnd(Player* p, u32 key) {
    const u32 saved = anmcmd_getKeySaved();
    // A key word of 0 can never match, which is how the update functions switch a test off.
    if (!(saved & key)) return false;
    if (p->currWeapon == kWeaponNone && !anmcmd_checkUnarmedAttackFacing(p)) return false;
    return key != 128 || vuduve_training4CanHitSquare();
}

// Shared by the M1 and M2 tests, which differ only in the player's key word they choose and match:
// key2 for the first, key3 when second is set.
bool keyMTest(Actor* a, CommandCase* c, bool second) {
    if (!keyTestStart(a, c)) return false;
    Player* p = asPlayer(a);
    const u32 saved = anmcmd_getKeySaved();
    // A key whose group has members changes group instead.
    if ((saved == kKeyGroup2 || saved == kKeyGroup1) && groupHasMembers(p, saved)) return false;
    // This comes before key2 or key3 is chosen, since a directional attack started here makes the
    // choice needless.
    if (comboDirAttackStarts(p, c)) return false;
    if (second) {
        command_updateKeyM2(a);
        return keyTestEnd(p, p->key3);
    }
    command_updateKeyM1(a);
    return keyTestEnd(p, p->key2);
}

}  // namespace

void command_getFirstKeyPressed() {
    u32 first = 0;
    Pad* pad = pad0();
    const Player* p = gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
                          ? static_cast<const Player*>(gPlayer1Handle->obj)
                          : nullptr;
    // Without a player this is false, so presses are then taken without asking whether their group
    // has members.
    const bool unarmed = p && p->currWeapon == kWeaponNone;
    // Newest to oldest, keeping the last that counts: the oldest press wins.
    for (int i = 0; pad && i < pad->recordCount && i < Pad::kRecords; i++) {
        const u64 keys = pad->records[i].keys;
        // The whole word must equal one key, so two keys pressed together do not count. With
        // records 32, 96, 64 from newest to oldest and an armed player, 96 is passed over and 64
        // is saved.
        if (keys != kKeyGroup0 && keys != kKeyGroup1 && keys != kKeyGroup2) continue;
        if (unarmed && !groupHasMembers(p, static_cast<u32>(keys))) continue;
        first = static_cast<u32>(keys);
    }
    // Also stores 0 when no press counts, so a key saved earlier does not survive this call.
    anmcmd_setKeySaved(first);
}

bool command_checkKeyF(Actor* a, HeaderCase* hc) {
    CommandCase* c = static_cast<CommandCase*>(hc);
    if (!a || !c || !keyTestStart(a, c)) return false;
    Player* p = asPlayer(a);
    if (comboDirAttackStarts(p, c)) return false;
    return keyTestEnd(p, p->attackKey);
}

bool command_checkKeyM1(Actor* a, HeaderCase* hc) {
    return a && hc && keyMTest(a, static_cast<CommandCase*>(hc), false);
}

bool command_checkKeyM2(Actor* a, HeaderCase* hc) {
    return a && hc && keyMTest(a, static_cast<CommandCase*>(hc), true);
}

// Chooses the combo's second key from the two that are not attackKey, and keeps a key2 already
// set. With attackKey 64, a saved 128 gives 128, while a saved 32 or no key gives 32.
void command_updateKeyM1(Actor* a) {
    Player* p = asPlayer(a);
    if (!p) return;
    if (p->key2 == 0) {
        const u32 saved = anmcmd_getKeySaved();
        switch (p->attackKey) {
        case kKeyGroup0: p->key2 = (saved & kKeyGroup1) ? kKeyGroup1 : kKeyGroup2; break;
        case kKeyGroup2: p->key2 = (saved & kKeyGroup0) ? kKeyGroup0 : kKeyGroup1; break;
        case kKeyGroup1: p->key2 = (saved & kKeyGroup0) ? kKeyGroup0 : kKeyGroup2; break;
        default: p->key2 = (saved & kKeyGroup1) ? kKeyGroup1 : kKeyGroup2; break;
        }
    }
    // A key whose group has members is used for changing group, so key2 goes back to 0: keyTestEnd
    // then fails and the next call chooses again.
    if (groupHasMembers(p, p->key2)) p->key2 = 0;
}

void command_updateKeyM2(Actor* a) {
    Player* p = asPlayer(a);
    if (!p) return;
    // The third key is the one left over: attackKey 64 and key2 128 give 32. While either is still
    // 0, key3 stays as it was.
    if (p->attackKey && p->key2)
        for (u32 k : {kKeyGroup0, kKeyGroup1, kKeyGroup2})
            if (k != p->attackKey && k != p->key2) p->key3 = k;
    if (groupHasMembers(p, p->key3)) p->key3 = 0;
}

bool anmcmd_checkUnarmedAttackFacing(Player* p) {
    if (!p) return false;
    // Besides giving the answer for a player without a group, this keeps the index into locks
    // below within 0 to 2.
    if (p->lock < kLock0 || p->lock > kLock2) return true;
    const float toCentre = msc_getAngle(p->getPosition(), &p->locks[p->lock].centerPoint);
    return msc_getAngleDiff(p->getFacing(), toCentre) <= 50.0f * kPiF / 180.0f;
}

bool command_checkStealthAttacks(Actor*, HeaderCase*) { return false; }

// Whether one of the counts of the player's training record is above 0.
static bool trainingCounted(const PlayerTraining& t) {
    const u32 counts[] = {t.enemyHits, t.kills, t.birdsDisturbed, t.boarHits, t.gongHits,
                          t.counters[0], t.counters[1], t.counters[2]};
    for (u32 n : counts)
        if (n > 0) return true;
    return false;
}

// Data 0 picks what is measured: 0 the stored target distance, 1 the player, 2 the centre of the
// actor's lock group, 3 that of its target lock group. Data 1 is the comparison and data 2 the
// limit in tenths.
bool command_checkDistance(Actor* a, HeaderCase* hc) {
    CommandCase* c = static_cast<CommandCase*>(hc);
    if (!a || !c) return false;
    // Stays 0 when kind 1 finds no player or kinds 2 and 3 no valid group, so a "nearer" test then
    // passes for any limit above 0.
    float d = 0.0f;
    const Player* p = gPlayer1Handle && gPlayer1Handle->obj && gPlayer1Handle->obj->objClass == kObjPlayer
                          ? static_cast<const Player*>(gPlayer1Handle->obj)
                          : nullptr;
    // On a training level, once any of the player's training counts is above
    // 0, his lock-distance tests (kinds 2 and 3) asking for "nearer" pass at once.
    if (p && a == p && (c->data(0) == 2 || c->data(0) == 3) && (c->data(1) == 3 || c->data(1) == 4) &&
        level_isTrainingLevel() && trainingCounted(p->training))
        return true;
    switch (c->data(0)) {
    case 0: d = a->targetDistSqr; break;
    case 1:
        if (p) d = msc_getXZDistanceSqr(a->getPosition(), const_cast<Player*>(p)->getPosition());
        break;
    case 2:
    case 3: {
        const eLock g = c->data(0) == 2 ? a->lock : a->tgtLock;
        if (p && g >= kLock0 && g <= kLock2) {
            Point4d centre = p->locks[g].centerPoint;
            d = msc_getXZDistanceSqr(a->getPosition(), &centre);
        }
        break;
    }
    default: return false;
    }
    // Distances here are squared, so the limit is squared as well: data 2 of 25 means 2.5 and is
    // compared as 6.25.
    const float limit = msc_convertFixedToFloat(static_cast<long>(c->data(2)), 1);
    return command_compare(d, limit * limit, c->data(1));
}

// Compares the angle between the actor's facing and its target, by data 1, with data 2 in degrees.
// A nonzero data 3 also asks that the target lie toward the left.
bool command_checkFacing(Actor* a, HeaderCase* hc) {
    CommandCase* c = static_cast<CommandCase*>(hc);
    if (!a || !c || !a->target || !a->target->obj || a->target->obj->objClass < kObj3D) return false;
    Obj3D* t = static_cast<Obj3D*>(a->target->obj);
    const float toTarget = msc_getAngle(a->getPosition(), t->getPosition());
    const float d = msc_getAngleDiff(a->getFacing(), toTarget);
    const float limit = msc_normalizeAngle(static_cast<float>(c->data(2)) * kPiF / 180.0f);
    if (!command_compare(d, limit, c->data(1))) return false;
    return !c->data(3) || msc_towardLeft(a->getFacing(), toTarget);
}

// Runs an attack list. A player already in a header other than the main one goes back to his
// remembered list; otherwise the case's own next header is the list, and for a player it is
// remembered. True means that a player's list was run.
bool command_checkAttacks(ObjHandle* h, HeaderCase* hc) {
    CommandCase* c = static_cast<CommandCase*>(hc);
    _Obj* o = h ? h->obj : nullptr;
    if (!c || !o || o->objClass < kObjActor) return false;
    Actor* a = static_cast<Actor*>(o);
    if (a->moveMode != kMoveNormal) return false;
    Player* p = asPlayer(a);
    const Header* main = a->characterData ? a->characterData->getMainHeader() : nullptr;
    HeaderCase* pending = p ? pendingAttack(a) : nullptr;
    if (p && pending && a->activeHeader && a->activeHeader != main) {
        // Keys are captured before the frame test, so presses made while the window is still
        // waiting are not lost.
        anmcmd_captureKeys(a, c);
        if (!c->data(0) && !command_checkFrame(a, c->maxFrame)) return false;
        // command_getNewLock returns a group already stored without looking at the keys, so it is
        // cleared here to let the list choose group and direction afresh.
        anmcmd_setNewLock(kLockNone);
        anmcmd_setAttackDir(eDir(10));
        // The copy must be in place before the list runs, because the key tests in it look at
        // headerCase to see that they were entered from an attack list.
        std::memcpy(&a->headerCase, pending, sizeof(HeaderCase));
        anmcmd_processHeader(h, pending->getNextHeader(), true);
        return true;
    }
    // A group already chosen lets the attack through without the mscai_actorCanAttack test.
    if (anmcmd_getNewLock() == kLockNone && !mscai_actorCanAttack(a)) return false;
    Header* list = c->getNextHeader();
    if (!list) return false;
    if (p) {
        fPendingAttack = c;
        fPendingData = a->characterData;
    }
    std::memcpy(&a->headerCase, c, sizeof(HeaderCase));
    if (!p) {
        // For other actors the list only draws an attack, which is left in the enemy's
        // pendingAttackCase; nothing is started here, hence the false.
        command_checkAiAttacks(h, list);
        return false;
    }
    anmcmd_setNewLock(kLockNone);
    anmcmd_setAttackDir(eDir(10));
    p->resetKeys();
    anmcmd_processHeader(h, list, true);
    return true;
}

bool command_compare(float value, float limit, u32 how) {
    switch (how) {
    case 0: return value == limit;
    case 1: return value > limit;
    case 2: return value >= limit;
    case 3: return value < limit;
    case 4: return value <= limit;
    default: return false;
    }
}

// ---- directional attacks and lock changes ----------------------------------------------------

namespace {

// The lock group an attack key goes to, refused for group 1 outside the
// sword practice's square.
eLock lockOfKey(u32 key) {
    const int g = groupOfKey(key);
    if (g == 1 && !vuduve_training4CanHitSquare()) return kLockNone;
    return g < 0 ? kLockNone : static_cast<eLock>(g);
}

// The group must be 0 to 2: it indexes locks unchecked, so callers rule out kLockNone first.
eDir attackDirTo(Player* p, eLock g) {
    Point4d centre = p->locks[g].centerPoint;
    return static_cast<eDir>(mscai_actorGetAttackDir(p, &centre));
}

// Step 2 of the directional attack command: the group of the keys, turned
// to first when the player must; true when the attack may go on in dir.
bool dirAttackStep(Player* p, eDir dir) {
    // This call also stores the attack direction that is compared with dir below, so it has to
    // come first.
    const eLock g = command_getNewLock(p);
    if (g == kLockNone) return false;
    // When a turn is needed, the lock changes at once and header processing is told to stop; no
    // directional attack starts from this call.
    if (vuduve_checkChangeLockTurn(p)) {
        p->changeLock(g);
        anmcmd_exitProcessHeader();
        return false;
    }
    if (anmcmd_getAttackDir() != dir) return false;
    // Only a front attack moves the player's lock here; for other directions the new group is just
    // the target lock.
    if (dir == kDirFront) p->changeLock(g);
    return true;
}

}  // namespace

eLock command_getNewLock(Actor* a) {
    // The first answer is kept until someone clears it, so several direction commands tested in
    // turn all see the same group.
    if (anmcmd_getNewLock() != kLockNone) return anmcmd_getNewLock();
    Player* p = asPlayer(a);
    if (!p) return kLockNone;
    // Rows go by the present group, keys by preference, and 0 fills unused places. In group 0, key
    // 128 is tried before 32; row 4 serves a player without a group, and row 3 is never selected.
    static constexpr u32 kOrder[5][3] = {
        {kKeyGroup1, kKeyGroup2, 0}, {kKeyGroup0, kKeyGroup2, 0}, {kKeyGroup1, kKeyGroup0, 0}, {}, {kKeyGroup1, kKeyGroup0, kKeyGroup2}};
    const u32 state = p->lock >= kLock0 && p->lock <= kLock2 ? static_cast<u32>(p->lock) : 4;
    const u32 down = gPadManager ? static_cast<u32>(gPadManager->getNewKeyDown(0, false)) : 0;
    const u32 keys = anmcmd_getKeySaved() | down;
    for (u32 key : kOrder[state]) {
        if (!key || !(keys & key) || !groupHasMembers(p, key)) continue;
        const eLock g = lockOfKey(key);
        // A refused group ends the search; the remaining keys of the row are not tried.
        if (g == kLockNone) return kLockNone;
        anmcmd_setNewLock(g);
        p->setTgtLock(g);
        anmcmd_setAttackDir(attackDirTo(p, g));
        return g;
    }
    return kLockNone;
}

// Inside a combo, a sword or other weapon apart from the axe can break off into the attack list
// once the player faces more than 65 degrees away from his own group's centre.
bool command_checkComboDirAttacks(Actor* a, HeaderCase* c) {
    Player* p = asPlayer(a);
    if (!p || p->currWeapon == kWeaponAxe || p->currWeapon == kWeaponNone) return false;
    if (p->lock < kLock0 || p->lock > kLock2) return false;
    if (p->lock == kLock1 && !vuduve_training4CanHitSquare()) return false;
    const float toCentre = msc_getAngle(p->getPosition(), &p->locks[p->lock].centerPoint);
    if (msc_getAngleDiff(p->getFacing(), toCentre) <= 65.0f * kPiF / 180.0f) return false;
    command_checkAttacks(p->handle, c);
    // The answer tells that the player was turned far enough away, whatever command_checkAttacks
    // returned.
    return true;
}

int command_executeDirAttackCommand(ObjHandle* h, HeaderCase* c, eDir dir) {
    Player* p = asPlayer(h && h->obj && h->obj->isActor() ? static_cast<Actor*>(h->obj) : nullptr);
    if (!p || !c) return 0;
    // An attack on the present lock needs no new group, so the stored one is cleared and
    // dirAttackStep, with its possible turn, is skipped.
    if (vuduve_checkAttackOnCurrLock(p, dir)) {
        anmcmd_setAttackDir(dir);
        anmcmd_setNewLock(kLockNone);
    } else if (!dirAttackStep(p, dir)) {
        return 0;
    }
    const int went = anmcmd_gotoNextHeader(h, c);
    // The pad's flags and the player's keys are cleared even when went is 0 because the actor's
    // header is locked. Record 0 is the newest press and exists only when recordCount is above 0.
    if (Pad* pad = pad0()) {
        pad->clearKeyFlags();
        if (pad->recordCount > 0) pad->records[0].checked |= 1;
    }
    p->resetKeys();
    return went;
}

// The same step as command_executeDirAttackCommand takes for another group, but going on to a next
// header is left to the caller.
bool command_checkDirAttack(Actor* a, HeaderCase*, eDir dir) {
    Player* p = asPlayer(a);
    return p && dirAttackStep(p, dir);
}

// Restarts the remembered attack list against another group, chosen from the saved key alone; keys
// newly down are not read here, unlike in command_getNewLock.
bool command_checkVuduveDirAttacks(Actor* a) {
    Player* p = asPlayer(a);
    HeaderCase* pending = p ? pendingAttack(p) : nullptr;
    Header* next = pending ? pending->getNextHeader() : nullptr;
    if (!next) return false;
    static constexpr u32 kOrder[3][2] = {{kKeyGroup1, kKeyGroup2}, {kKeyGroup0, kKeyGroup2}, {kKeyGroup0, kKeyGroup1}};
    // Must stay ahead of the loop, since lock indexes the three rows of kOrder.
    if (p->lock < kLock0 || p->lock > kLock2) return false;
    const u32 saved = anmcmd_getKeySaved();
    eLock g = kLockNone;
    for (u32 key : kOrder[p->lock])
        if ((saved & key) && groupHasMembers(p, key)) {
            g = lockOfKey(key);
            break;
        }
    // A group that is already the target lock does not start the list again.
    if (g == kLockNone || g == p->tgtLock) return false;
    p->setTgtLock(g);
    if (vuduve_checkChangeLockTurn(p)) {
        p->changeLock(g);
        anmcmd_exitProcessHeader();
        return false;
    }
    anmcmd_setAttackDir(attackDirTo(p, g));
    std::memcpy(&p->headerCase, pending, sizeof(HeaderCase));
    p->handle->setHeader(next);
    // The processed bits are cleared before the run so that cases marked by an earlier pass
    // through this list are tested again.
    anmcmd_resetCases(next);
    anmcmd_processHeader(p->handle, next, true);
    return true;
}

bool command_checkDirAttacks(Actor* a, HeaderCase* hc) {
    CommandCase* c = static_cast<CommandCase*>(hc);
    if (!asPlayer(a) || !c) return false;
    // The same entry rule as in keyTestStart, but the saved key is left as it is, so the test
    // works on the key stored before.
    if (!enteredByAttackList(a) && !command_checkFrame(a, c->maxFrame)) return false;
    return command_checkVuduveDirAttacks(a);
}
