/*
 * Couples the player to the level around him: trigger volumes, leaves underfoot, look and aim
 * steering, bow snapping, and walls to brace against. Movement between two positions is tested
 * against the trigger volumes, and a callback reads the type word of a reported trigger to pick
 * doors, messages, wind, textures or the level's end. Bow steering goes through the snap check
 * first; that check picks a target, stores it in the player and turns him to it, and the icon code
 * later reads the same target. The wall functions probe the collision world and leave their
 * results in the player's velocity, target position and cliff direction. D-pad speeds are
 * file-wide and carry over between calls.
 */
#include "player/vuduve_env.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camera/camera.h"
#include "char/engObj3D.h"
#include "collis/collision.h"
#include "collis/msc.h"
#include "collis/mscai.h"
#include "env/envTrigger.h"
#include "env/envYCollide.h"
#include "env/envYEnvironment.h"
#include "flow/game.h"
#include "flow/gametune.h"
#include "flow/levelload.h"
#include "levelobj/mscobj.h"
#include "npc/npc.h"
#include "obj/lobrecord.h"
#include "obj/objmanager.h"
#include "pad/pad.h"
#include "player/player.h"
#include "player/spirit.h"
#include "player/vuduve_internal.h"
#include "script/frontend.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kDeg = 0.0174532925f;

Player* player() { return vuduve_playerOf(gPlayer1Handle); }

// Gives null for a null handle, a handle whose object is gone, and an object that is not 3D, so
// callers can pass a handle unchecked and test only the result.
Obj3D* obj3dOf(ObjHandle* h) { return h && h->obj && h->obj->is3D() ? static_cast<Obj3D*>(h->obj) : nullptr; }

Camera* camera() { return gCameraManager ? gCameraManager->getCamera() : nullptr; }

// Reads a word of the trigger's record by byte offset. The copy through memcpy avoids breaking the
// aliasing rules, which a cast pointer read would do. The offsets used here are 4 for the trigger
// type, 8 for its value or door id, 12 for the door mode and 32 for flags.
u32 recordWord(const envTrigger* t, u32 byteOffset) {
    u32 v;
    std::memcpy(&v, reinterpret_cast<const u8*>(t) + byteOffset, sizeof v);
    return v;
}

// The cast is valid only for a Y environment, so the environment's type is tested before the
// collider is cast. Callers get null in other levels and skip their trigger or strip work.
envYCollide* levelCollider() {
    envBase* env = envBase::pTheEnvironmentBase;
    if (!env || env->GetType() != ENV_TYPE_Y || !envBase::pTheCollideBase) return nullptr;
    return static_cast<envYCollide*>(envBase::pTheCollideBase);
}

// Restarts leavesTimer even when there is no sound manager. The callers here wait for the timer to
// pass 0.6, which spaces the sounds out.
void rustle(Player* p) {
    if (gSoundManager) gSoundManager->playSound(267, p->getPosition(), nullptr);
    p->leavesTimer = 0.0f;
}

bool gamePaused() { return (game.stateFlags & 1) != 0; }

// The end of the level: rewards, the completion bit, the exit and the hero's carry-over.
void endOfLevelTrigger() {
    if (game.levelManager.checkAllChallengeDone()) game.levelManager.checkLevelChallengeRewards();
    const int level = game.levelManager.level;
    // The completion bit is held back only when the level cheat is active and flag bit 41 is set
    // as well; either one alone still lets the bit be stored.
    if (!(Game::fLevelCheatActive && (Game::sFlags & (u64{1} << 41)))) Game::sFlags |= vuduve_endTriggerLevelFlag(level);
    game.exitFlags |= 0x4;
    game.exitLevel(15);
    if (gSoundManager && gSceneManager) {
        const LevelInfo* next = gSceneManager->getLevelInfo(game.levelManager.nextLevel);
        // The sound fades out unless the next level is known and has flag 64; a level without info
        // counts as one that wants the fade.
        if (!next || !(next->flags & 64)) gSoundManager->startGlobalFade(gSoundManager->getGlobalFade(), 0.0f, 0.25f);
    }
    // The hero's values go into statics of Game so that they do not depend on this player object.
    // Without a player the earlier values stay as they were.
    if (Player* p = player()) {
        Game::fPlayer1HitPoint = p->life.hitPoints;
        Game::fPlayer1MaxHitPoint = p->life.maxHitPoints;
        Game::fPlayer1ArrowCnt = p->inventory.getArrowCnt();
        Game::fPlayer1SaveScrollCnt = p->saveScrollCnt;
    }
}

}  // namespace

// ---- trigger volumes ---------------------------------------------------------------------

u64 vuduve_endTriggerLevelFlag(int level) {
    switch (level) {
    case 14: case 16: case 17: case 20: case 22: case 23: case 24: case 26: case 27: return u64{1} << level;
    default: return 0;
    }
}

// The result says whether the object is a door with this id, not whether it moved. The caller
// counts matches to decide on its warning, so a door that is already in place or refuses to move
// must still return true.
bool vuduve_applyDoorTrigger(Mscobj* door, u32 id, u32 mode, int level) {
    if (!door || !door->lobBase) return false;
    const u32 kind = lob_kind(door->lobBase);
    if (kind < 800 || kind > 815 || doorGetId(door) != id) return false;
    // A disabled door (flag 2) or a finished eagle or texture door (flag 16) counts but is not moved.
    const u8 flags = lob_flags(door->lobBase);
    if (flags & 18) return true;
    // Mode 1 activates the door and any other mode deactivates it. The states tested first are
    // those in which the signal is not sent again, so a repeated trigger has no further effect.
    if (mode == 1) {
        if (door->state != 1 && door->state != 3) door->path.setSignal(kSignalActivate, gPlayer1Handle);
        return true;
    }
    if (door->state == 0 || door->state == 2) return true;
    door->path.setSignal(kSignalDeactivate, gPlayer1Handle);
    // These doors work once: after the deactivate signal, flag 2 is set, flag 8 is cleared and the
    // state is forced to 3. The test of flags 2 and 16 above then turns later triggers away. Kinds
    // 806 and 807 are treated so only in the levels named here.
    if (doorIsSingleDoorSwitchType(door) || (kind == 806 && level == 18) || (kind == 807 && (level == 18 || level == 27))) {
        lob_setFlags(door->lobBase, static_cast<u8>((flags | 2) & ~8));
        door->state = 3;
    }
    return true;
}

// Walks the whole object list without stopping at the first match, because several doors may share
// one id and all of them must react. The reset argument is not needed, as both kinds of report act
// alike on doors.
u32 vuduve_doorTrigger(const envTrigger* t, bool) {
    const u32 id = recordWord(t, 8), mode = recordWord(t, 12);
    u32 matched = 0;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h))
        if (h->obj && h->obj->objClass == kObjMscobj &&
            vuduve_applyDoorTrigger(static_cast<Mscobj*>(h->obj), id, mode, game.levelManager.level))
            matched++;
    if (!matched) sysStatus::Warning("Trigger #%d didn't match any doors in the area!", static_cast<int>(id));
    return matched;
}

// With reset set, some trigger types act even though the player did not cross into the volume,
// which covers a player who is placed inside one. Texture sets and wind still need a real entry.
// The result is true in every case, also for a hit without a trigger.
bool player_envTriggerGenericCallback(envTriggerHitInfo* hit, unsigned int, bool reset) {
    if (!hit || !hit->trigger) return true;
    const envTrigger* t = hit->trigger;
    const bool entered = hit->entering != 0;
    const u32 value = recordWord(t, 8);
    Player* p = player();
    switch (recordWord(t, 4)) {
    case 1:
        if (entered && p) {
            Camera* c = camera();
            // Textures change only while the camera follows the player himself, so a camera on
            // another target leaves the spirit's and the level's texture sets alone.
            if (c && c->target == p->handle) {
                if (Spirit* s = spirit_get()) s->changePlayer1TextureSet(static_cast<s32>(value));
                if (envBase* env = envBase::pTheEnvironmentBase) env->Message(ENV_MSG_LOAD_TEXTURE_SET, static_cast<int>(value));
            }
        }
        break;
    case 35:
        // The player's enemy-visibility trigger: flag 0x1 of the word at byte 32.
        if ((reset || entered) && (recordWord(t, 32) & 1) && gSceneManager)
            gSceneManager->processEnemyVisibilityTrigger(reinterpret_cast<const EnemyVisibilityTriggerData*>(t));
        break;
    case 37:
        // The done check keeps a message that was already dealt with from being posted again when
        // its volume is entered or reset once more.
        if ((reset || entered) && game.debug.textMessageOn && !IngameTextMessageDone(static_cast<int>(value)))
            game.levelManager.postTextMessage(static_cast<s32>(value), 0.0f);
        break;
    case 38:
        if (entered) game.levelManager.setWindLevel(static_cast<int>(value & 0xFF));
        break;
    case 39:
        if (reset || entered) vuduve_doorTrigger(t, reset);
        break;
    case 40:
        if (reset || entered) endOfLevelTrigger();
        break;
    default: break;
    }
    return true;
}

bool player_envTriggerCallback(envTriggerHitInfo* hit, unsigned int user) {
    return player_envTriggerGenericCallback(hit, user, false);
}
bool player_envTriggerResetPositionCallback(envTriggerHitInfo* hit, unsigned int user) {
    return player_envTriggerGenericCallback(hit, user, true);
}

// Gathers the tagged strips in a box around the player, one unit wide and deep and 2.5 high from
// his position up, and sends the environment one message for each strip found. The sound is played
// at most once per call, however many strips there are, and only when leavesTimer allows it.
bool Player::triggerEnvObjects() {
    envYCollide* y = levelCollider();
    if (!y) return false;
    const Point4d* at = getPosition();
    const Point4d lo(at->x - 0.5f, at->y, at->z - 0.5f, 1.0f), hi(at->x + 0.5f, at->y + 2.5f, at->z + 0.5f, 1.0f);
    envYPolysetStripInfo1* strips[32];
    const int n = y->CollectTaggedStrips(lo, hi, 24, 27, strips, 32);
    for (int i = 0; i < n; i++) {
        envYTriggerMOMessageData msg{at->x, at->y, at->z, 0, strips[i]};
        if (envBase* env = envBase::pTheEnvironmentBase)
            env->Message(ENV_MSG_TRIGGER_MOVING_OBJECT, static_cast<int>(reinterpret_cast<intptr_t>(&msg)));
    }
    if (n > 0 && leavesTimer > 0.6f) rustle(this);
    return n > 0;
}

// Casts a ray of 4 units along dir, which must have unit length for that reach to hold. Only the
// surface that the ray hits is judged, so a wall in front of leaves hides them.
bool Player::checkForNearbyLeaves(const Point4d& from, const Vector4d& dir) {
    CollideInput in{};
    in.start = from;
    in.end = Point4d(from.x + dir.x * 4.0f, from.y + dir.y * 4.0f, from.z + dir.z * 4.0f, 1.0f);
    in.options = 7;
    gameCollideResult hit{};
    return game.envCollisionManager.Test(in, hit) && hit.modelSurface == 16;
}

// Needs the position from before the move, since both the trigger segment and the speed come from
// the difference to the current one. The first call after kPlayerFlags3EnvTriggersTested is
// cleared uses the reset callback; later calls use the normal one.
bool Player::updateEnvTriggers(const Point4d& previous) {
    if (envYCollide* y = levelCollider()) {
        const Point4d* now = getPosition();
        const bool first = !(flags3 & kPlayerFlags3EnvTriggersTested);
        // On the first test the segment starts 0.25 higher than it ends. A player who has not
        // moved thus still gives a segment with some length instead of a single point.
        const Vector4d from(previous.x, previous.y + (first ? 1.75f : 1.5f), previous.z, 1.0f);
        const Vector4d to(now->x, now->y + 1.5f, now->z, 1.0f);
        y->GetTriggerManager()->TestTriggers(&from, &to,
                                             first ? player_envTriggerResetPositionCallback : player_envTriggerCallback,
                                             0, 0xFFFFFFFFu, false);
    }
    if (!gamePaused()) leavesTimer += game.frameTime;
    const Point4d* now = getPosition();
    const float dx = now->x - previous.x, dy = now->y - previous.y, dz = now->z - previous.z;
    // This is the distance covered since the previous position, not a speed per second, so the
    // 0.006 limits below depend on how often the method is called.
    const float speed = std::sqrt(dx * dx + dy * dy + dz * dz);
    bool stop = false;
    // The bushes around the body are told by the ground's material (the collider keeps no other).
    if (collider.groundSurface == 144) {
        if (speed <= 0.006f) stop = true;
        else triggerEnvObjects();
    }
    if (!stop && speed > 0.006f && leavesTimer > 0.6f && gSoundManager) {
        if (collider.groundSurface == 16) {
            rustle(this);
        } else if (collider.groundSurface == 0 && (game.frameCounter & 3) == 0) {
            // The probe height comes from the standard library's generator, not the game's.
            const float lift = static_cast<float>(std::rand() & 0xFF) / 255.0f;
            const float len = std::sqrt(dx * dx + dz * dz);
            // A purely vertical move passes the speed test but has no horizontal length, so
            // dividing by it would give an invalid direction.
            if (len > 0.0f) {
                const Point4d from(now->x, now->y + lift, now->z, 1.0f);
                if (checkForNearbyLeaves(from, Vector4d(dx / len, 0.0f, dz / len, 0.0f))) rustle(this);
            }
        }
    }
    flags3 |= kPlayerFlags3EnvTriggersTested;
    return true;
}

// ---- look joint and aim ------------------------------------------------------------------

bool Player::updateJointRotations() {
    const Point4d* at = getPosition();
    const bool anyLock = lock != kLockNone;
    if (status & kPlayerStatusAiming) {
        // Places the point 5 units out along the look yaw. With yaw and pitch 0 it lies 5 units
        // along +z at the player's own height. Pitch moves only the height, and the horizontal
        // reach stays 5.
        Point4d t(at->x + 5.0f * std::sin(lookYaw), at->y + 5.0f * std::sin(lookPitch), at->z + 5.0f * std::cos(lookYaw),
                  1.0f);
        if (currWeapon == kWeaponBow) {
            t.y += 2.0f;
            setLookJoint(10);
        }
        setLookJointTargetPos(t.x, t.y, t.z);
    } else if (currWeapon == kWeaponBow && anyLock && lock < 3) {
        setLookJoint(10);
        if (Obj3D* c = obj3dOf(locks[lock].centerObj)) {
            const Point4d* cp = c->getPosition();
            setLookJointTargetPos(cp->x, cp->y + 1.2f, cp->z);
        }
    } else if (anyLock && lock < 3) {
        // A locked player without the bow keeps the joint that is already chosen; if none is
        // chosen, there is nothing to point and the target is left alone.
        if (lookJoint != 255) {
            const Point4d& cp = locks[lock].centerPoint;
            setLookJointTargetPos(cp.x, cp.y, cp.z);
        }
    } else {
        setLookJoint(255);
    }
    return true;
}

// Every change of target, also to null, passes through the none state. That sets aimIconTime to 0,
// so the snap effect of a new target starts from its beginning.
bool Player::setAimTarget(ObjHandle* h, float snapTime) {
    aimTarget = h;
    aimSnapTimer = snapTime;
    setAimIconState(kAimIconNone);
    return true;
}

// Only the none state clears the icon time. Switching between head and body leaves it running, so
// the snap effect does not replay on such a change.
bool Player::setAimIconState(eAimIconState s) {
    aimIconState = s;
    if (s == kAimIconNone) aimIconTime = 0.0f;
    return true;
}

// Gives the point that the bow tracks: joint 23 for object ids 15 and 54, otherwise the object's
// position. A missing joint falls back to the position. On false, out is not written.
bool vuduve_getAimTargetTrackPos(ObjHandle* target, Point4d* out) {
    Obj3D* o = obj3dOf(target);
    if (!o || !out) return false;
    // Only classes from kObjShape upwards may be cast to Shape for the joint lookup; an object
    // with one of the two ids but a lower class uses its plain position.
    const bool shape = o->objClass >= kObjShape;
    const Point4d* j = (o->objId == 15 || o->objId == 54) && shape ? static_cast<Shape*>(o)->getJointPosition(23) : nullptr;
    *out = j ? *j : *o->getPosition();
    if (o->objClass == kObjMscobj) out->y = o->getBottomY();
    return true;
}

// Works out whether an arrow loosed now would strike the target and shows the matching icon. False
// means there is no target or no bow in hand; a miss or a lost object still returns true, with the
// state set to none.
bool Player::updateAimTargetIcon() {
    if (!aimTarget || currWeapon != kWeaponBow) return false;
    Obj3D* t = obj3dOf(aimTarget);
    Obj3D* b = obj3dOf(bow);
    Point4d at;
    if (!t || !b || !vuduve_getAimTargetTrackPos(aimTarget, &at)) {
        setAimIconState(kAimIconNone);
        return true;
    }
    // The arrow's height where it reaches the target.
    const Point4d* from = b->getPosition();
    const float d = std::sqrt((at.x - from->x) * (at.x - from->x) + (at.z - from->z) * (at.z - from->z));
    // Bow distance is horizontal only, and the launch speed is the same tuning value times 0.02
    // that target picking and the first snap pitch use. These must stay equal, or the icon would
    // disagree with the pitch chosen for the shot.
    const float h = mscai_obj3dComputeProjectileHeightAtDistance(b, d, game_tune.getData(134) * 0.02f, b->getPitch());
    const float bottom = t->getBottomY(), height = t->getCurrHeight();
    if (h < bottom || h > bottom + height) {
        // A miss: no icon.
        setAimIconState(kAimIconNone);
        return true;
    }
    Point4d iconAt = *t->getPosition();
    iconAt.y = bottom + height + 0.5f;
    aimIconTime += game.frameTime;
    // Both limits have to hold. After a miss the icon time starts again at 0, but once the snap
    // timer has run out the effect is skipped and the normal icon appears at once.
    if (aimIconTime < 0.2f && aimSnapTimer > 0.0f) {
        // The snap effect at the icon point over 0.2 s.
        if (gSfxManager) gSfxManager->DrawBowIconEffect(&iconAt, aimIconTime, 0.2f);
        return true;
    }
    eAimIconState state;
    // For these two ids the tracked joint's height decides, within a tuned tolerance. For others
    // the top quarter counts as the head: with the bottom at 0 and a height of 2, an arrow at 1.5
    // or above. Lower hits give the body icon only for NPCs, bosses and id 66.
    if (t->objId == 15 || t->objId == 54)
        state = std::fabs(h - at.y) <= game_tune.getData(336) ? kAimIconHead : kAimIconBody;
    else if (h >= bottom + 0.75f * height)
        state = kAimIconHead;
    else
        state = t->objClass == kObjNpc || t->objClass == kObjBoss || t->objId == 66 ? kAimIconBody : kAimIconHead;
    setAimIconState(state);
    u8 alpha = 128;
    const bool armour = t->objId == 19 || (t->isActor() && mscai_actorHasArmorLeft(static_cast<Actor*>(t)));
    // Armour is tested before the body case, so an armoured target gets a steady half-strength
    // icon and does not blink, even when the state is body.
    if (armour) {
        alpha = 64;
    } else if (state == kAimIconBody) {
        // A body hit blinks.
        if ((game.frameCounter & 7) < 4) return true;
        alpha = 64;
    }
    // The state above is updated while a lock is held too; just the drawing is left out.
    if (lock == kLockNone && gSfxManager) {
        const Rgba grey(128, 128, 128, alpha);
        const int flags = t->objId == 836 ? 8192 : 0;
        gSfxManager->drawLockIcon(&iconAt, kLock0, grey, flags);
        if (armour) gSfxManager->drawNPerspSprite(8, &iconAt, 12.0f, 12.0f, grey, flags);
    }
    return true;
}

float vuduve_clampPitchWindow(float pitch, float lowerDegrees, float upperDegrees) {
    // The lower limit may be given below the horizon as a negative angle
    // (-60) or as the turned-round one (300): both are the same limit.
    const float upper = upperDegrees * kDeg, lower = msc_normalizeAngle(lowerDegrees * kDeg);
    pitch = msc_normalizeAngle(pitch);
    // The allowed window runs through 0, from lower up over the turn to upper, which is why the
    // two tests are joined by "or". With limits of -60 and 60 degrees, a pitch of 100 is outside
    // and goes to 60, while 200 lies past the half turn and goes to 300.
    if (pitch <= upper || pitch >= lower) return pitch;
    return pitch < kPi ? upper : lower;
}

namespace {

struct Steer {
    float x, y;
    bool dpadX, dpadY;
};

// The d-pad first; an axis the d-pad leaves at 0 takes the left stick.
Steer steerInput(bool stickFirst) {
    Steer s{0, 0, false, false};
    if (!gPadManager) return s;
    const Pad* pad = gPadManager->getPad(0);
    const float dx = pad ? pad->getDPadDx() : 0.0f, dy = pad ? pad->getDPadDy() : 0.0f;
    const float sx = gPadManager->getLStickDx(0), sy = gPadManager->getLStickDy(0);
    if (stickFirst) {
        s.x = sx != 0.0f ? sx : dx, s.dpadX = sx == 0.0f && dx != 0.0f;
        s.y = sy != 0.0f ? sy : dy, s.dpadY = sy == 0.0f && dy != 0.0f;
    } else {
        s.x = dx != 0.0f ? dx : sx, s.dpadX = dx != 0.0f;
        s.y = dy != 0.0f ? dy : sy, s.dpadY = dy != 0.0f;
    }
    // Reversed after the merge, so the player's setting applies to stick and d-pad alike.
    if (Game::fPlayer1CameraReverseY) s.y = -s.y;
    return s;
}

// Speeds built up over successive calls while a d-pad axis is held. They belong to no player
// object, and they outlast an aim until an axis is released, reversed or reset.
float fVuduveDpadYawSpeed = 0.0f, fVuduveDpadPitchSpeed = 0.0f;

// The aim pitch steered by y (the d-pad's speed grows, slower while snapped), kept in the bow's window.
void steerPitch(Player* p, float y, bool dpad) {
    if (y == 0.0f) return;
    const float m = game_tune.getData(18) * kDeg;
    float speed;
    if (!dpad) {
        // The fourth power makes small stick movements fine: half deflection gives 0.0625 of the
        // full speed m. It also loses the sign, so the sign is put back, with a positive y
        // lowering the pitch.
        speed = y * y * y * y * m * (y > 0.0f ? -1.0f : 1.0f);
    } else {
        // A push against the built-up speed drops it to 0 first, so a change of direction takes
        // effect at once instead of braking slowly.
        if (fVuduveDpadPitchSpeed * -y < 0.0f) fVuduveDpadPitchSpeed = 0.0f;
        fVuduveDpadPitchSpeed += std::copysign(p->aimTarget ? 0.0005f : 0.001f, -y);
        speed = fVuduveDpadPitchSpeed = std::fmax(-m, std::fmin(m, fVuduveDpadPitchSpeed));
    }
    p->lookPitch = vuduve_clampPitchWindow(p->lookPitch + speed, game_tune.getData(15), game_tune.getData(16));
}

// The member count is also held to kMaxMembers, so a larger count cannot lead the loop past the
// end of the array.
bool lockedByPlayer(const Player* p, const ObjHandle* h) {
    for (const PlayerLock& l : p->locks)
        for (u32 i = 0; i < l.count && i < PlayerLock::kMaxMembers; i++)
            if (l.members[i] == h) return true;
    return false;
}

}  // namespace

// ---- bow snapping ------------------------------------------------------------------------

bool vuduve_checkAimTargettable(ObjHandle* player, ObjHandle* obj) {
    Player* p = vuduve_playerOf(player);
    Obj3D* o = obj3dOf(obj);
    if (!p || !o || o == p) return false;
    const u32 id = o->objId;
    const bool kind = id == 71 || id == 93 || id == 26 || id == 97 || id == 836 || id == kObjIdDummy;
    if (o->objClass != kObjNpc && !kind) return false;
    const Point4d* me = p->getPosition();
    if (!msc_checkCylinderVolume(me, o->getPosition(), game_tune.getData(173), 1000.0f)) return false;
    if (msc_checkCylinderVolume(me, o->getPosition(), 5.0f, 1000.0f)) return false;
    // While a lock is held only its members stay available; kObjMscobj objects are exempt and can
    // still be picked.
    if (p->lock != kLockNone && o->objClass != kObjMscobj && !lockedByPlayer(p, obj)) return false;
    if (o->isActor() && static_cast<Actor*>(o)->life.hitPoints <= 0.0f) return false;
    if (o->objClass == kObjNpc && !static_cast<Npc*>(o)->canBeTargeted) return false;
    return true;
}

// Finds the object nearest to the bow's line on the side the stick is pushed to, provided that the
// arrow would pass near its height. Among equal angles the first in the object list wins.
ObjHandle* vuduve_checkAimTarget(ObjHandle* player, float stickX) {
    Player* p = vuduve_playerOf(player);
    Obj3D* b = p ? obj3dOf(p->bow) : nullptr;
    if (!p || !b || stickX == 0.0f) return nullptr;
    const float speed = game_tune.getData(134) * 0.02f;
    ObjHandle* best = nullptr;
    float bestR = 0.0f;
    for (ObjHandle* h = game.objManager.getFirstObj(); h; h = obj_next(h)) {
        if (!vuduve_checkAimTargettable(player, h)) continue;
        Obj3D* o = obj3dOf(h);
        Point4d at;
        if (!vuduve_getAimTargetTrackPos(h, &at)) continue;
        const float r = mscai_getRelFacing(p->bow, msc_getAngle(b->getPosition(), &at));
        // Keeps targets within 2.5 degrees whose relative angle has the opposite sign to the
        // stick. With stickX at 0.8, an angle of -0.03 stays and 0.03 is dropped; an angle of
        // exactly 0 is dropped too.
        if (std::fabs(r) > 0.0436332f || r * stickX >= 0.0f) continue;
        const float d = msc_getXZDistance(b->getPosition(), &at);
        const float arrow = mscai_obj3dComputeProjectileHeightAtDistance(b, d, speed, b->getPitch());
        if (std::fabs(at.y - arrow) >= 2.0f * o->getCurrHeight()) continue;
        if (!best || std::fabs(r) < bestR) best = h, bestR = std::fabs(r);
    }
    Obj3D* w = obj3dOf(best);
    // Only these kinds need a clear line from the camera to their top. If it is blocked the whole
    // search gives null; the next best target is not tried.
    if (w && (w->objClass == kObjAmbient || w->objClass == kObjMscobj || w->objId == kObjIdDummy)) {
        Camera* c = camera();
        Point4d top(w->getPosition()->x, w->getBottomY() + w->getCurrHeight(), w->getPosition()->z, 1.0f);
        if (c && !mscai_checkClearLineOfSight(&c->position, &top)) return nullptr;
    }
    return best;
}

// Sets the look pitch so that the arrow's arc meets the target: 0.5 above the position of an NPC
// or boss, and half the height of anything else. The player's aimTarget must already be set.
bool vuduve_setBowInitialSnapPitch(ObjHandle* h) {
    Player* p = vuduve_playerOf(h);
    Obj3D* t = p ? obj3dOf(p->aimTarget) : nullptr;
    Obj3D* b = p ? obj3dOf(p->bow) : nullptr;
    if (!t || !b) return false;
    const Point4d* at = t->getPosition();
    Point4d aim(at->x, at->y + 0.5f, at->z, 1.0f);
    if (t->objClass != kObjNpc && t->objClass != kObjBoss) aim.y = t->getBottomY() + 0.5f * t->getCurrHeight();
    p->lookPitch = mscai_obj3dComputeProjectileLaunchPitch(b, &aim, game_tune.getData(134) * 0.02f);
    p->updateLookJoint();
    return true;
}

bool vuduve_updateBowSnapPitch(ObjHandle* h, float dy, bool fromDpad) {
    Player* p = vuduve_playerOf(h);
    if (!p) return false;
    steerPitch(p, dy, fromDpad);
    return true;
}

// True means the snap has handled this step's steering and the caller must not steer as well.
// False hands the input back to free aiming, also in the step in which a snap is broken.
bool vuduve_checkBowSnapLookDir(ObjHandle* h, float dx, float dy, bool fromDpad) {
    Player* p = vuduve_playerOf(h);
    if (!p || !(p->flags2 & kPlayerFlags2BowSnap)) return false;
    Obj3D* b = obj3dOf(p->bow);
    if (p->currWeapon != kWeaponBow || !b) {
        p->setAimTarget(nullptr, 0.0f);
        return false;
    }
    // A strong sideways push breaks the snap, but only once the timer is down to 0. Without that
    // wait, the push that found the target would throw it away again in the next step.
    if (p->aimTarget && p->aimSnapTimer <= 0.0f && std::fabs(dx) > 0.5f) {
        p->setAimTarget(nullptr, 0.0f);
        return false;
    }
    bool snapped = false;
    if (!p->aimTarget) {
        ObjHandle* t = vuduve_checkAimTarget(h, dx);
        if (!t) return false;
        p->setAimTarget(t, 0.25f);
        if (gSoundManager) gSoundManager->playSound(0, nullptr, nullptr);
        vuduve_setBowInitialSnapPitch(h);
        snapped = true;
    }
    p->aimSnapTimer = std::fmax(0.0f, std::fmin(100.0f, p->aimSnapTimer - game.frameTime));
    Point4d at;
    if (vuduve_getAimTargetTrackPos(p->aimTarget, &at)) {
        const Point4d* bp = b->getPosition();
        // The angle is measured from one unit behind the bow rather than from the bow itself, and
        // the difference between the body's and the bow's facing is added. The yaw is set on the
        // body, while it is the bow that has to line up with the target.
        const float back = b->getFacing() + kPi;
        const Point4d behind(bp->x + std::sin(back), bp->y, bp->z + std::cos(back), 1.0f);
        const float yaw = msc_normalizeAngle(msc_getAngle(&behind, &at) +
                                             msc_getSignedAngleDiff(p->getFacing(), b->getFacing()));
        p->lookYaw = yaw;
        p->targetDir = yaw;
        p->setFacing(yaw);
    }
    // Left out in the step of the snap itself, so the d-pad or stick does not disturb the launch
    // pitch that was just computed.
    if (!snapped) vuduve_updateBowSnapPitch(h, dy, fromDpad);
    return true;
}

// Clears both built-up speeds, so that the next d-pad push begins slowly again whatever the last
// aim left behind.
void vuduve_resetBowDpadSpeeds() { fVuduveDpadYawSpeed = fVuduveDpadPitchSpeed = 0.0f; }

bool vuduve_updateBowLookDir(ObjHandle* h) {
    Player* p = vuduve_playerOf(h);
    if (!p) return false;
    const Steer in = steerInput(false);
    // An axis not steered by the d-pad loses its built-up speed. This happens before the snap
    // check because that check may return early and uses the pitch speed itself.
    if (!in.dpadX) fVuduveDpadYawSpeed = 0.0f;
    if (!in.dpadY) fVuduveDpadPitchSpeed = 0.0f;
    // Snapping to a target comes first.
    if (vuduve_checkBowSnapLookDir(h, in.x, in.y, in.dpadY)) return true;
    if (in.x != 0.0f) {
        const float m = game_tune.getData(17) * kDeg;
        float speed;
        if (!in.dpadX) {
            speed = std::copysign(in.x * in.x * in.x * in.x * m, in.x);
        } else {
            if (fVuduveDpadYawSpeed * in.x < 0.0f) fVuduveDpadYawSpeed = 0.0f;
            fVuduveDpadYawSpeed += std::copysign(0.001f, in.x);
            speed = fVuduveDpadYawSpeed = std::fmax(-m, std::fmin(m, fVuduveDpadYawSpeed));
        }
        // Adds to the body's facing and then turns the body to match, so look yaw, target
        // direction and facing stay equal while aiming with the bow.
        p->lookYaw = msc_normalizeAngle(p->getFacing() + speed);
        p->targetDir = p->lookYaw;
        p->setFacing(p->lookYaw);
    }
    steerPitch(p, in.y, in.dpadY);
    return true;
}

// Free look without turning the body. Unlike the bow steering, the step is linear and scaled by
// frame time: at 1/60 second the factor is 1, so the tuning values are degrees per sixtieth of a
// second at full push.
bool vuduve_updateLookDir(ObjHandle* h) {
    Player* p = vuduve_playerOf(h);
    if (!p) return false;
    const Steer in = steerInput(true);
    const float facing = p->getFacing();
    if (in.x != 0.0f) {
        const float speed = game_tune.getData(13) * kDeg * std::fabs(in.x) * game.frameTime * 60.0f;
        const float limit = 2.3561945f;
        // The look yaw from the facing, in (-pi, pi]: + turns the way a push to the right does.
        float rel = msc_normalizeAngle(p->lookYaw - facing);
        // Brings the angle to the signed range before clamping. A look yaw 20 degrees to the
        // negative side comes as 340 and becomes -20; left at 340, it would be clamped to the
        // opposite limit of 135.
        if (rel > kPi) rel -= 2.0f * kPi;
        rel += in.x > 0.0f ? speed : -speed;
        rel = std::fmax(-limit, std::fmin(limit, rel));
        p->lookYaw = msc_normalizeAngle(facing + rel);
    }
    if (in.y != 0.0f) {
        const float speed = game_tune.getData(14) * kDeg * std::fabs(in.y) * game.frameTime * 60.0f;
        p->lookPitch =
            vuduve_clampPitchWindow(p->lookPitch + (in.y > 0.0f ? -speed : speed), game_tune.getData(8), game_tune.getData(9));
    }
    return true;
}

// ---- walls and roof edges ----------------------------------------------------------------

bool vuduve_braceWallToDir(Player* p, float heading, float distance) {
    if (!p) return false;
    const Point4d* at = p->getPosition();
    const bool state58 = p->path.currThread && p->path.currThread->threadId == 58;
    const float len = state58 ? 2.0f : 5.0f;
    CollideInput in{};
    in.start = Point4d(at->x, at->y + p->collider.currBottomOffset + 0.5f, at->z, 1.0f);
    in.end = Point4d(in.start.x + len * std::sin(heading), in.start.y, in.start.z + len * std::cos(heading), 1.0f);
    in.options = 7;
    gameCollideResult hit{};
    if (!game.envCollisionManager.Test(in, hit)) return false;
    // The brace bit lives in the hit's tag byte; the hit word only says something was hit.
    if (state58 && hit.tag != 32) return false;
    const float h = std::atan2(hit.normal[0], hit.normal[2]);
    const float c = msc_normalizeAngle(h + kPi);
    Point4d me = *at;
    Vector3d n(hit.normal[0], hit.normal[1], hit.normal[2]);
    const float dist = msc_calcXZDistanceFromPlane(&me, &hit.point, &n);
    const float margin = state58 ? 0.0f : 0.25f;
    if (dist > distance + margin) {
        // The speed is a quarter of the gap still left, so he slows as he nears the wall: at 1.5
        // with a wanted distance of 0.5 it is 0.25. Outside thread 58 an extra 0.25 of distance
        // already counts as arrived.
        const float v = (dist - distance) * 0.25f;
        p->velocity.x = v * std::sin(c);
        p->velocity.z = v * std::cos(c);
    } else {
        p->velocity.x = p->velocity.z = 0.0f;
    }
    p->velocity.y = 0.0f;
    p->setCliffDir(c);
    return true;
}

namespace {

// Only a hit whose tag has bit 0x20 counts, so an untagged wall in front also blocks the probe.
// The hit is cleared first because one result is reused by several probes in turn.
bool wallProbe(const Point4d& from, const Point4d& to, gameCollideResult& hit) {
    CollideInput in{};
    in.start = from;
    in.end = to;
    in.options = 7;
    hit = gameCollideResult{};
    return game.envCollisionManager.Test(in, hit) && (hit.tag & 0x20);
}

// Heading 0 points along +z and a quarter turn along +x, matching atan2(x, z) as used for the wall
// normals.
Point4d along(const Point4d& p, float heading, float d) {
    return Point4d(p.x + d * std::sin(heading), p.y, p.z + d * std::cos(heading), 1.0f);
}

}  // namespace

// Looks for the wall still behind the player, from a start shifted half a unit to the moving side,
// so the end of a wall is noticed before his centre passes it. This relies on him facing away from
// the wall.
bool vuduve_braceWallTest1(Player* p, eDir side, gameCollideResult& hit, float& distance) {
    const Point4d* at = p->getPosition();
    Point4d start(at->x, at->y + 0.5f, at->z, 1.0f);
    const float f = p->getFacing();
    if (side == kDirRight) start = along(start, f + kPi / 2.0f, 0.5f);
    else if (side == kDirLeft) start = along(start, f + 3.0f * kPi / 2.0f, 0.5f);
    if (!wallProbe(start, along(start, f + kPi, 2.5f), hit)) return false;
    // Measured from the probe's own start, straight behind which the hit lies: the wall's distance.
    distance = msc_getXZDistance(&start, &hit.point);
    return true;
}

// Starts beside the player, beyond the wall's end, and probes back to a point two radii into the
// wall. Left is a plus quarter turn here but minus in the first test, because cliffDir points into
// the wall while the facing points out of it.
bool vuduve_braceWallTest2(Player* p, eDir side, gameCollideResult& hit, float& distance) {
    if (side != kDirRight && side != kDirLeft) return false;
    const Point4d* at = p->getPosition();
    const float c = p->cliffDir;
    const Point4d base = along(Point4d(at->x, at->y + 0.5f, at->z, 1.0f), c, 2.0f * p->collider.currRadius);
    const Point4d from = along(base, c + (side == kDirLeft ? kPi / 2.0f : 3.0f * kPi / 2.0f), 2.5f);
    // A brace wall round the outside corner ahead.
    if (!wallProbe(from, base, hit)) return false;
    distance = 0.75f;
    return true;
}

bool vuduve_braceWallTest3(Player* p, eDir side, gameCollideResult& hit, float& distance) {
    if (side != kDirRight && side != kDirLeft) return false;
    const Point4d* at = p->getPosition();
    const Point4d from(at->x, at->y + 0.5f, at->z, 1.0f);
    // A brace wall across the way ahead: the inside corner.
    if (!wallProbe(from, along(from, p->cliffDir + (side == kDirLeft ? kPi / 2.0f : 3.0f * kPi / 2.0f), 2.0f), hit))
        return false;
    distance = 0.75f;
    return true;
}

// Keeps a sliding player against the wall and carries him round corners. False comes either from a
// block on the moving side, which leaves the flags alone, or from no wall at all, which sets
// kPlayerFlags2NoWallBehind.
bool vuduve_braceWall(Player* p, eDir side, bool* turned) {
    if (!p) return false;
    if (turned) *turned = false;
    const Collider& col = p->collider;
    const u32 contact = side == kDirLeft ? 0x800u | 0x8000u : side == kDirRight ? 0x200u | 0x2000u : 0u;
    if (col.flags & contact) {
        // The side probe's distance of the moving side (probe 1, 3, 5 or 7).
        for (int i = 0; i < 8; i++)
            if ((col.flags & contact & (0x100u << i)) && col.wallDists[i] < 1.0f) return false;
    }
    gameCollideResult hit{};
    float d = 0.0f;
    // The order matters. In an inside corner the old wall is still behind him, so the wall ahead
    // must be tested first; the outside corner is tried last, when the wall behind has ended.
    if (!vuduve_braceWallTest3(p, side, hit, d) && !vuduve_braceWallTest1(p, side, hit, d) &&
        !vuduve_braceWallTest2(p, side, hit, d)) {
        p->flags2 |= kPlayerFlags2NoWallBehind;
        return false;
    }
    p->velocity.x = p->velocity.z = 0.0f;
    p->flags2 &= ~kPlayerFlags2NoWallBehind;
    const float h = msc_normalizeAngle(std::atan2(hit.normal[0], hit.normal[2]));
    const float c = msc_normalizeAngle(h + kPi);
    // A change of more than 10 degrees counts as a corner. Setting d to the wanted 0.55 switches
    // off both corrections below, so he stands still for the step in which the direction changes.
    if (msc_getAngleDiff(c, p->cliffDir) > 0.1745329f) {
        d = 0.55f;
        if (turned) *turned = true;
    }
    p->targetPos.w = h;
    p->setCliffDir(c);
    // Corrects a quarter of the error from 0.55: at 0.35 he moves away from the wall at 0.05, and
    // at 0.75 towards it at the same speed.
    if (d < 0.55f) {
        p->velocity.x = (0.55f - d) * 0.25f * std::sin(h);
        p->velocity.z = (0.55f - d) * 0.25f * std::cos(h);
    } else if (d > 0.55f) {
        p->velocity.x = (d - 0.55f) * 0.25f * std::sin(c);
        p->velocity.z = (d - 0.55f) * 0.25f * std::cos(c);
    }
    return true;
}

// Tells whether a sneaking player pushes against a brace wall and may turn his back to it. Nothing
// is written until all the refusals have passed; after that targetPos holds the place 0.55 off the
// wall, with the heading out of it in w.
bool vuduveCheckBackAgainstWall(ObjHandle* h, bool* outsideCorner) {
    Player* p = vuduve_playerOf(h);
    if (!p || p->moveMode != kMoveStealth) return false;
    const u32 anim = p->anim;
    if (anim != kAnimStealthIdle && anim != kAnimStealthWalk && anim != kAnimStealthWalkFast) return false;
    if (!(p->collider.wallTag & 32) || !(p->collider.flags & kCollWallDetect)) return false;
    const float n = mscai_obj3dGetWallNormalYRotation(p);
    const float into = msc_normalizeAngle(n + kPi);
    const float move = vuduve_stickAngle();
    if (move == kPadNoAngle) return false;
    // Both the body and the stick must point within 80 degrees of straight into the wall, so
    // sliding along it does not start the move.
    if (msc_getAngleDiff(p->getFacing(), into) > 1.3962634f || msc_getAngleDiff(move, into) > 1.3962634f) return false;
    const Point4d* at = p->getPosition();
    const Point4d& w = p->collider.wallPoint;
    const Point4d target(w.x + 0.55f * std::sin(n), at->y, w.z + 0.55f * std::cos(n), 1.0f);
    p->targetPos = Point4d(target.x, target.y, target.z, n);
    p->setCliffDir(into);
    if (outsideCorner) *outsideCorner = false;
    auto probe = [](const Point4d& from, float heading, gameCollideResult& hit) {
        CollideInput in{};
        in.start = from;
        in.end = Point4d(from.x + 5.0f * std::sin(heading), from.y, from.z + 5.0f * std::cos(heading), 1.0f);
        in.options = 7;
        return game.envCollisionManager.Test(in, hit);
    };
    gameCollideResult side{};
    // Probes towards the wall from 2 units along it, on one side only. If no brace wall is found
    // there, the wall ends close by and the caller is told of an outside corner.
    const float sideDir = n + kPi / 2.0f;
    const Point4d sideFrom(target.x + 2.0f * std::sin(sideDir), target.y + 0.5f, target.z + 2.0f * std::cos(sideDir), 1.0f);
    if ((!probe(sideFrom, into, side) || !(side.tag & 0x20)) && outsideCorner) *outsideCorner = true;
    gameCollideResult back{};
    const Point4d from(at->x, at->y + 0.5f, at->z, 1.0f);
    const bool hitBack = probe(from, into, back);
    // He is moved to the target at once only when the probe from his own place misses, meets a
    // different kind of surface, or meets one turned more than 45 degrees from the wall. Otherwise
    // his position is left alone and just targetPos tells where to go.
    if (!hitBack || back.tag != 32 ||
        msc_getAngleDiff(std::atan2(back.normal[0], back.normal[2]), n) > 0.7853982f)
        p->setPosition(target.x, target.y, target.z);
    return true;
}

// Returns 10 when the move cannot start; otherwise 6 or 2 for the two ways along the edge. Only a
// successful start changes the player.
u32 vuduveCheckStartRoofStealth(ObjHandle* h) {
    Player* p = vuduve_playerOf(h);
    if (!p || p->moveMode != kMoveStealth) return 10;
    const u32 anim = p->anim;
    if (anim != kAnimStealthIdle && anim != kAnimStealthWalk && anim != kAnimStealthWalkFast) return 10;
    if (!(p->collider.flags & 0x20000)) return 10;
    // With the roof-tag switch on only walls whose strip is marked as a roof edge count.
    if (game.debug.useRoofTag && !(p->collider.wallStripTag & 0x40)) return 10;
    const float n = mscai_obj3dGetWallNormalYRotation(p);
    const float move = vuduve_stickAngle();
    if (move == kPadNoAngle || msc_getAngleDiff(move, msc_normalizeAngle(n + kPi)) > kPi / 2.0f) return 10;
    const float a = msc_normalizeAngle(n + kPi / 2.0f), b = msc_normalizeAngle(n + 3.0f * kPi / 2.0f);
    // Of the two headings along the edge, a quarter turn either side of the normal, the one nearer
    // to his facing wins. With the normal at 0 and a facing of 80 degrees that is 90, which gives
    // 6.
    const bool first = msc_isAngleCloser(a, b, p->getFacing());
    p->targetPos = Point4d(p->getPosition()->x, p->getPosition()->y, p->getPosition()->z, first ? a : b);
    p->threadSpare = 0;
    p->setCliffDir(msc_normalizeAngle(n + kPi));
    return first ? 6 : 2;
}

// Without a camera the two mode tests are passed over rather than failing, so the player's flag,
// the action icons and the alert state alone decide.
bool vuduve_canChangeToBirdCamera(Player* p) {
    if (!p) return false;
    Camera* c = camera();
    if ((p->flags3 & 0x800000) || (c && c->mode == 15)) return false;
    if (mscobj_findLevelObjWithActionIcon(kActionIconWhite, kActionIconInUse)) return false;
    // An alerted player may not switch to the raven's view (no switch lifts this test).
    if (p->alertState != 0) return false;
    return !(c && c->mode == 8);
}

// In the listed animations the height decides: he counts as fleeing from 0.5 below to 1.4 above
// the NPC, whichever way he faces. In the run animations the direction decides, and in any other
// the answer is false.
bool Player::isRunningAway(Npc* n) {
    if (!n) return false;
    const Point4d* me = getPosition();
    const Point4d* them = n->getPosition();
    switch (anim) {
    case 48: case 53: case 64: case 65: case 66: case 68: case 109: case 110: {
        const float above = me->y - them->y;
        return above > -0.5f && above < 1.4f;
    }
    case kAnimRun: case kAnimCombatRun:
        // Compares his facing with the direction from the NPC to him: 0 is straight away and 180
        // degrees straight at it. Up to 140 counts, so only a run within 40 degrees of the NPC's
        // direction does not.
        return msc_getAngleDiff(getFacing(), msc_getAngle(them, me)) <= 2.4434611f;
    default: return false;
    }
}
