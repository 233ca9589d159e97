// The per-object collider: the frame's ground, wall, cylinder, ambient,
// extras and level-object tests against the environment, the contact records
// they leave, the debug print and outline; and the game's segment query.
#include "collis/collider.h"

#include <cmath>

#include "collis/msc.h"
#include "collis/mscai.h"
#include "collis/render.h"
#include "debug/menu.h"
#include "flow/game.h"
#include "levelobj/mscobj.h"
#include "mod/engModel.h"
#include "char/chrHier.h"
#include "char/engObj3D.h"
#include "obj/actor.h"
#include "obj/obj3d.h"
#include "obj/objmanager.h"
#include "sound/sound.h"
#include "tSystem/sysStatus.h"

// Moves an object through the level for one frame and remembers what it touched. checkEnvCollision
// builds a Frame with the old and the wished position, picks the fighter, ambient or level-object
// tests by the owner's class, lets them correct the position and stores it. Fighters run the
// ground test first, then the weapon against walls, then the wall test, which is skipped when the
// ground test already met a wall. Contacts stay in the flags, distances and normals from frame to
// frame, because the ground and wall tests cast one probe per call and combine it with earlier
// answers. The two ferry globals serve to carry a rider along with the deck.
Point4d fcollis_prev_boat_pos(0.0f, 0.0f, 0.0f, 1.0f);
// The ferry's matrix at the last touch, written by collis_checkLevelObjCollision.
// checkEnvCollision needs this old matrix to take a rider's target off the deck before the current
// one puts it back.
Matrix fcollis_ferry_matrix = Matrix::Identity();

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = kPi / 2.0f;
// The no-contact values lie at the far ends of the scale, so comparisons need no special case:
// real ground is higher than kNoGround and a real wall nearer than kNoWall.
constexpr float kNoGround = -99999.0f;
constexpr float kNoWall = 99999.0f;
constexpr float kAnyLimit = 99999.0f;
constexpr u8 kNoSurface = 255;

// Kinds the tests name.
enum : u32 {
    kKindPlayer = 6,
    kKindBow = 8,
    kKindNecroBoss = 19,
    kKindTorso = 56,
    kKindDummy = 66,
    kKindThief = 71,
};

const Rgba kGrey(128, 128, 128, 64);

bool isArrow(const _Obj* o) { return o->objId == kObjIdArrow || o->objId == kObjIdArrowShot; }

// The heading of a horizontal direction, in [0, 2pi].
float headingOf(float x, float z) { return msc_normalizeAngle(std::atan2(x, z)); }

Point4d raised(const Point4d& p, float dy) { return Point4d(p.x, p.y + dy, p.z, 1.0f); }

// The ferry an actor rides: its target, while the riding flag is set, when
// that is a ferry among the level objects.
Obj3D* ferryRidden(Obj3D* o) {
    if (!o->isActor() || !(o->flags2 & 0x80) || !o->target || !o->target->obj) return nullptr;
    _Obj* t = o->target->obj;
    if (t->objClass != kObjMscobj) return nullptr;
    Obj3D* ferry = static_cast<Obj3D*>(t);
    return mscai_obj3dIsFerry(ferry) && ferry->model ? ferry : nullptr;
}

// A point carried into the ferry's tilt: taken into its yaw frame and out
// again through its full world matrix.
Point4d throughFerry(const Point4d& q, EngObjBase* ferry) {
    const Point4d* at = ferry->getPosition();
    const float yaw = ferry->getRotationY();
    const float c = std::cos(yaw), s = std::sin(yaw);
    const float x = q.x - at->x, y = q.y - at->y, z = q.z - at->z;
    // The first step removes position and yaw alone, the second applies the full matrix. On a
    // level, unscaled deck the two cancel and the point stays put; with pitch or roll the
    // difference is the tilt.
    const Point4d local(x * c - z * s, y, x * s + z * c, 1.0f);
    return local * ferry->matrix;
}

bool debugEnvCollision() { return game.debug.debugEnvCollision != 0; }

}  // namespace

// The frame's positions and the owner's state the tests share.
struct Collider::Frame {
    // prev is where the owner stood and p where it would go. The tests correct p, and
    // checkEnvCollision writes it back as the new position.
    Point4d prev;
    Point4d p;
    Vector3d motion;
    EngObjBase* ferry;  // the model of the ferry ridden, or null
    s32 moveMode;
    bool wallTestSkipped;
};

bool Collider::init(Obj3D* o, float r, float h, float slope) {
    owner = o;
    radius = currRadius = r;
    height = currHeight = h;
    maxSlope = slope;
    // maxSlope is measured from the vertical, as the sin(maxSlope) limit in wallTest shows. The
    // offset is the rise of the steepest floor over one radius, so the cylinder clears it: radius
    // 0.5 gives 0.5 at 45 degrees and about 0.87 at 30. Owners that are no actors get 0.
    bottomOffset = owner && owner->isActor() ? mathSafeDiv(r, std::tan(slope)) : 0.0f;
    currBottomOffset = bottomOffset;
    wallMargin = 0.01f;
    slideMargin = 0.0f;
    groundDetectRange = 0.75f * h;
    wallDetectRange = 1.5f * r;
    return reset();
}

// Scales the base size but keeps the current radius and height, which setSize would overwrite. The
// factor applies to the present radius, so two calls with 0.5 leave a quarter.
bool Collider::scaleBaseRadius(float f) {
    const float r = currRadius, h = currHeight;
    setSize(f * radius, height);
    currRadius = r;
    currHeight = h;
    return true;
}

// Changes the size without dropping the contacts, unlike init, and recomputes the offset and both
// detect ranges that depend on it. currBottomOffset follows at the next update.
bool Collider::setSize(float r, float h) {
    radius = currRadius = r;
    height = currHeight = h;
    bottomOffset = owner && owner->isActor() ? mathSafeDiv(r, std::tan(maxSlope)) : 0.0f;
    // Kept as it is: only reported.
    if (std::fabs(bottomOffset) > 10000.0f) sysStatus::Print("bad bottom offset!\n");
    wallDetectRange = 2.0f * r;
    groundDetectRange = 0.75f * h;
    return true;
}

bool Collider::reset() {
    matrix = Matrix::Identity();
    rotation = xyzAngle(0.0f, 0.0f, 0.0f);
    currHeight = height;
    resetEnvCollision();
    debugColor = kGrey;
    debugColorTime = 0.0f;
    return true;
}

bool Collider::resetEnvCollision() {
    groundNormal = Vector3d(0.0f, 1.0f, 0.0f);
    wallNormal = Vector3d(0.0f, 0.0f, 0.0f);
    for (Vector3d& n : dirWallNormals) n = Vector3d(0.0f, 0.0f, 0.0f);
    groundPoint = wallPoint = weaponWallPoint = Point4d(0.0f, 0.0f, 0.0f, 1.0f);
    blockedHeading = 0.0f;
    for (float& g : groundHeights) g = kNoGround;
    for (float& w : wallDists) w = kNoWall;
    flags = 0;
    // Both probe cycles start over together with the cleared bits, so contacts from before the
    // reset do not mix with new ones.
    groundProbe = wallProbe = 0;
    wallTag = groundTag = 0;
    wallStripTag = groundStripTag = 0;
    wallSurface = groundSurface = weaponWallSurface = lastGroundSurface = kNoSurface;
    return true;
}

bool Collider::update() {
    updatePosition();
    rotation = xyzAngle(0.0f, owner->getFacing(), 0.0f);
    if (!mscai_obj3dIsSwitch(owner)) {
        currRadius = owner->getCurrRadius();
        currHeight = owner->getCurrHeight();
    }
    currBottomOffset = owner->getCurrBottomOffset();
    // Keeps the last real surface readable after groundTest has set groundSurface to kNoSurface.
    if (groundSurface < kNoSurface) lastGroundSurface = groundSurface;
    return true;
}

bool Collider::updatePosition() {
    if (!owner || !owner->model) return false;
    const Point4d* at = owner->model->getPosition();
    Point4d* pos = getPosition();
    if (mscai_obj3dIsSwitch(owner)) {
        // A switch is touched halfway along its handle, toward its first stored place.
        Point4d handle;
        // Without a stored place the handle falls on the model's own position, and the midpoint is
        // then that position too.
        if (!levobjGetWayposPosition(owner, 0, &handle)) handle = *at;
        *pos = Point4d((at->x + handle.x) * 0.5f, at->y, (at->z + handle.z) * 0.5f, 1.0f);
        return true;
    }
    *pos = Point4d(at->x, owner->getBottomY(), at->z, 1.0f);
    return true;
}

// Switching on starts from empty contacts, so nothing from before the pause counts as current.
// Switching off clears the contact bits but leaves distances and normals as they were, so those
// mean something only together with the flags.
bool Collider::enableEnvCollision(bool on) {
    if (on) {
        owner->status &= ~0x60u;
        owner->flags2 &= ~0x40u;
        resetEnvCollision();
    } else {
        owner->status |= 0x40u;
        flags &= ~kCollContactBits;
    }
    return true;
}

// The 0x20000000 status bit set here makes the ground and wall tests add option 0x1 to their
// queries. Switching on forgets the contacts, as enableEnvCollision does.
bool Collider::enableInvisibleCollision(bool on) {
    if (on) {
        owner->status &= ~(0x20u | 0x20000000u);
        resetEnvCollision();
    } else {
        owner->status |= 0x20000000u;
        flags &= ~kCollContactBits;
    }
    return true;
}

bool Collider::setColor(Rgba colour, float seconds) {
    debugColor = colour;
    debugColorTime = seconds;
    return true;
}

// The rows are the owner's axes. With yaw alone row 2 is (sin y, 0, cos y), the same forward the
// probes use: heading 0 points along +z, and 90 degrees gives (1, 0, 0). Row 3 gets only its last
// element from the loop's neighbour rows' pattern left out: it is not written here.
void Collider::rebuildRotation() {
    const float sx = std::sin(rotation.x), cx = std::cos(rotation.x);
    const float sy = std::sin(rotation.y), cy = std::cos(rotation.y);
    const float sz = std::sin(rotation.z), cz = std::cos(rotation.z);
    const float rows[3][3] = {
        {cz * cy + sx * sy * sz, -cx * sz, -sy * cz + sx * cy * sz},
        {sz * cy - sx * sy * cz, cx * cz, -sy * sz - sx * cy * cz},
        {cx * sy, sx, cx * cy},
    };
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) matrix.m[r][c] = rows[r][c];
        matrix.m[r][3] = 0.0f;
    }
}

// Works on copies, so the motion passed in is not changed. The returned flags can include bits
// kept from earlier frames, since the probes renew them in turn.
u32 Collider::checkEnvCollision(Vector3d* motion) {
    Frame f;
    f.prev = *getPosition();
    f.prev.w = 1.0f;
    f.motion = *motion;
    f.p = Point4d(f.prev.x + motion->x, f.prev.y + motion->y, f.prev.z + motion->z, 1.0f);
    f.ferry = nullptr;
    f.moveMode = owner->isActor() ? static_cast<u32>(static_cast<Actor*>(owner)->moveMode) : 0u;
    f.wallTestSkipped = false;

    if (Obj3D* ferry = ferryRidden(owner)) {
        // Carried by the ferry's motion since the owner last touched it.
        const Matrix& m = ferry->model->matrix;
        f.ferry = ferry->model;
        // The stored boat position is in the ferry's own space, so the current matrix gives where
        // that spot on the deck is now.
        f.prev = fcollis_prev_boat_pos * m;
        f.prev.w = 1.0f;
        // Takes the target out of the deck's old matrix and puts it through the new one. If the
        // ferry moved 2 along x, a rider standing still moves 2 as well.
        f.p = (f.p * Inverse(fcollis_ferry_matrix)) * m;
        f.p.w = 1.0f;
    }

    const eObj cls = owner->objClass;
    const u32 kind = owner->objId;
    const bool objectTest = cls == kObjMscobj || ((cls == kObjAmbient || cls == kObjSpirit) && kind == kKindBow);
    // Owners that use levelObjTest go on, as that test makes up its own floor for this level.
    if (game.levelManager.level == 0 && !objectTest) {
        // The grid level has no geometry: an endless floor at height 0.
        rebuildRotation();
        if (f.p.y < 0.0f) {
            f.p.y = 0.0f;
            flags |= kCollGround;
        }
        *getPosition() = f.p;
        return flags;
    }

    bool fighter = false;
    switch (cls) {
    case kObjMscobj: levelObjTest(f); break;
    case kObjAmbient:
    case kObjSpirit:
        if (kind == kKindBow) levelObjTest(f);
        else ambientTest(f, height, 0.5f, true);
        break;
    case kObjExtras:
        // These two extras are tested like fighters. The others take the ambient test with a rise
        // of 1 and a stricter floor limit of 0.8, and leave no ground record.
        if (kind == kKindTorso || kind == kKindDummy) fighter = true;
        else ambientTest(f, 1.0f, 0.8f, false);
        break;
    case kObjNpc:
    case kObjBoss:
    case kObjPlayer: fighter = true; break;
    default: break;
    }
    if (fighter) {
        // Ground comes first because it may meet a steep face, move the target back and record
        // that wall; wallTest would then overwrite the record. weaponWallTest reads the
        // wall-detect bit before wallTest renews it.
        groundTest(f);
        if (!(owner->status & 0x1000) && !(owner->flags2 & 0x100000)) {
            if (!(owner->flags2 & 0x4000)) weaponWallTest(f);
            if (!(flags & kCollWallInGround)) wallTest(f);
        }
    }

    rebuildRotation();
    *getPosition() = f.p;
    debugPrint();
    return flags;
}

// ---- ground ---------------------------------------------------------------------------

bool Collider::groundTest(Frame& f) {
    // The bit holds for one call, so a steep face skips wallTest in its own frame and not in later
    // ones.
    flags &= ~kCollWallInGround;
    const u32 kind = owner->objId;
    const bool onFerry = f.ferry != nullptr;
    const bool isPlayer = owner->objClass == kObjPlayer;
    const float facing = rotation.y;

    // The player's ground attack on his target also takes a single probe.
    Actor* groundAttacker = isPlayer ? static_cast<Actor*>(owner) : nullptr;
    // In these states a single probe goes to the target itself on every call. With two alternating
    // probes one of the heights is always a call old.
    const bool single = (isPlayer && mscai_isButtonHeld(0, Game::fPlayer1BlockKey)) || kind == kKindDummy ||
                        !(owner->flags3 & 0x1) || (owner->flags2 & 0x20000) || onFerry ||
                        (groundAttacker && mscai_actorGroundAttacking(groundAttacker, groundAttacker->target)) ||
                        (owner->status & 0x18000) || kind == 15 || kind == kKindNecroBoss || kind == 54 ||
                        kind == kKindThief || f.moveMode == 4;
    // Feet mode probes the feet (joints 4 and 8), the leading foot alone
    // while walking forward; without the feet the probes go ahead and behind.
    Actor* actor = owner->isActor() ? static_cast<Actor*>(owner) : nullptr;
    const bool feet = !single && actor && f.moveMode != 2 && !(owner->status & 0x8000) && actor->posture <= 1;
    const bool leading = feet && !(actor->anim < 30 || !msc_isAngleDiffLessThan(msc_getAngle(&f.prev, &f.p), facing,
                                                                                  kPi / 4.0f));
    const bool alternating = !single && !leading;

    // The probe starts above the old position and ends at the height of the target, so it finds
    // floor the owner would sink into, not floor further down. On a ferry both ends are replaced
    // below.
    Point4d start(f.prev.x, f.p.y + bottomOffset + 0.1f, f.prev.z, 1.0f);
    // A lone probe keeps to slot 0. Slot 1 is emptied so that its old height does not count when
    // alternating starts again.
    if (single || leading) {
        groundProbe = 0;
        flags &= ~kCollGroundDetect1;
        groundHeights[1] = kNoGround;
    }
    Point4d end;
    Point4d* foot4 = feet ? actor->getJointPosition(4) : nullptr;
    Point4d* foot8 = feet ? actor->getJointPosition(8) : nullptr;
    if (groundProbe == 0) {
        // Emptied before the query, so a miss does not leave the slot's old height behind.
        groundHeights[0] = kNoGround;
        if (single) {
            end = f.p;
        } else if (feet && foot4 && foot8) {
            const Point4d* j = foot4;
            // The foot whose direction lies closer to the facing is the leading one; a tie goes to
            // foot 8. The probe then ends halfway between the target and that foot.
            if (leading) {
                const float d4 = msc_getAngleDiff(msc_getAngle(&start, foot4), facing);
                const float d8 = msc_getAngleDiff(msc_getAngle(&start, foot8), facing);
                j = d8 <= d4 ? foot8 : foot4;
            }
            end = Point4d((f.p.x + j->x) * 0.5f, f.p.y, (f.p.z + j->z) * 0.5f, 1.0f);
        } else {
            // In mode 2 the two probes lie 1.309 and 4.974188 radians from the facing, that is 75
            // degrees to either side; otherwise they lie one radius ahead and one behind.
            const float a = f.moveMode == 2 ? facing + 1.309f : facing;
            end = Point4d(f.p.x + radius * std::sin(a), f.p.y, f.p.z + radius * std::cos(a), 1.0f);
        }
    } else if (feet && foot8) {
        groundHeights[1] = kNoGround;
        end = Point4d(foot8->x, f.p.y, foot8->z, 1.0f);
    } else {
        groundHeights[1] = kNoGround;
        const float a = f.moveMode == 2 ? facing + 4.974188f : facing + kPi;
        end = Point4d(f.p.x + radius * std::sin(a), f.p.y, f.p.z + radius * std::cos(a), 1.0f);
    }

    u32 options = 0x2;
    if ((owner->status & 0x20000000) || f.moveMode == 4) options |= 0x1;
    if (!(owner->flags2 & 0x40000000)) options |= 0x40;
    const bool liveEnemy = (owner->objClass == kObjNpc || kind == kKindThief) && owner->life.hitPoints > 0.0f;
    if (!liveEnemy) options |= 0x4;

    if (onFerry) {
        // Upright through the foot, tilted with the deck.
        start = throughFerry(raised(end, bottomOffset + 0.1f), f.ferry);
        end = throughFerry(raised(end, -0.5f), f.ferry);
        // Dropped before the query and set again by collis_checkLevelObjCollision when the probe
        // still meets the ferry, so a player who steps off stops riding without further code.
        owner->flags2 &= ~0x80u;
    }

    gameCollideResult hit{};
    const bool found = evcollis_check(kEnvCollisGround, &start, &end, kAnyLimit, &hit, options);
    if (found && hit.model && !(owner->status & 0x1000000)) collis_checkLevelObjCollision(owner, hit.model);

    if (found) {
        // A steep face under the foot reaching above the cylinder's bottom is
        // a wall: the owner stays where it was.
        const float ny = hit.normal[1];
        const bool posture5 = owner->isActor() && static_cast<Actor*>(owner)->posture == 5;
        // A normal y below 0.65715 means a face steeper than about 49 degrees. Its highest corner
        // decides the rest: with the foot at 1 and an offset of 0.4, a face topping out at 1.3 is
        // still a step, one at 1.5 a wall.
        if (!posture5 && !onFerry && std::fabs(ny) < 0.65715f && hit.corners) {
            float top = hit.corners[1];
            for (int i = 1; i < 3; i++) top = hit.corners[3 * i + 1] > top ? hit.corners[3 * i + 1] : top;
            if (top >= getPosition()->y + currBottomOffset) {
                flags |= kCollWallInGround | kCollWallDetect | kCollWall;
                Vector3d n(hit.normal[0], hit.normal[1], hit.normal[2]);
                wallDist = wallDists[0] = msc_calcXZDistanceFromPlane(owner->model->getPosition(), &hit.point, &n);
                wallNormal = n;
                wallPoint = hit.point;
                wallTag = hit.tag;
                wallSurface = hit.modelSurface;
                wallStripTag = hit.strip ? hit.strip->kind : 0;
                f.p = f.prev;
                // The detect bit from before this probe decides: an owner who had ground stays
                // grounded, one in the air is held back without gaining ground.
                if (flags & kCollGroundDetect) {
                    flags |= kCollGround | kCollGroundDetect;
                    return true;
                }
                return false;
            }
        }
        if (groundProbe == 0) {
            flags |= kCollGroundDetect0;
            groundHeights[0] = hit.point.y;
        } else {
            flags |= kCollGroundDetect1;
            groundHeights[1] = hit.point.y;
        }
        const Vector3d n(hit.normal[0], hit.normal[1], hit.normal[2]);
        // A lone probe replaces the record. With two probes the higher contact is kept, so the
        // owner stands on the upper of two steps.
        if (single || leading || !(flags & kCollGroundDetect)) {
            flags |= kCollGroundDetect;
            groundPoint = hit.point;
            groundNormal = n;
        } else if (hit.point.y > groundPoint.y) {
            groundPoint = hit.point;
            groundNormal = n;
        }
        // With alternating probes, tag and surface come from probe 0; probe 1 fills them only
        // while there is no tag.
        if (single || leading || groundProbe == 0 || groundTag == 0) {
            groundTag = hit.tag;
            groundSurface = hit.modelSurface;
            groundStripTag = hit.strip ? hit.strip->kind : 0;
        }
    }

    // A lone probe that misses ends the ground contact at once. Tag 22 is the one tag that
    // outlives the loss.
    if (((single || leading) && !found) || !(flags & (kCollGroundDetect0 | kCollGroundDetect1))) {
        flags &= ~(kCollGround | kCollGroundDetect);
        groundPoint.y = kNoGround;
        if (groundTag != 22) groundTag = 0;
        groundSurface = kNoSurface;
    } else {
        float ground = kNoGround;
        if (flags & kCollGroundDetect0) ground = groundHeights[0];
        if (alternating && (flags & kCollGroundDetect1) && groundHeights[1] > ground) ground = groundHeights[1];
        // An owner above the ground is left alone, so he can fall or jump. On a ferry he is also
        // drawn down to the deck, which keeps him on it while it sinks.
        if (f.p.y < ground || (ground != kNoGround && onFerry)) {
            flags |= kCollGround;
            groundPoint.y = ground;
            if (f.moveMode != 4) {
                // A step up is climbed half-way per frame; ground below is taken at once.
                const float k = (ground < f.prev.y || (owner->flags2 & 0x1000)) ? 1.0f : 0.5f;
                // From 2.0 with ground at 2.4 the owner rises to 2.2 in this call and covers half
                // of the rest in the next; with ground at 1.9 he is set to 1.9 directly.
                f.p.y = f.prev.y + (ground - f.prev.y) * k;
            }
        }
    }
    if (alternating) groundProbe ^= 1u;
    return found;
}

// ---- walls ----------------------------------------------------------------------------

bool Collider::wallTest(Frame& f) {
    const u32 kind = owner->objId;
    const bool onFerry = f.ferry != nullptr;
    const bool npcLike = owner->objClass == kObjNpc || kind == kKindThief;
    const bool liveEnemy = npcLike && owner->life.hitPoints > 0.0f;
    const float facing = rotation.y;
    const float motionHeading = msc_getAngle(&f.prev, &f.p);

    const Actor* act = owner->isActor() ? static_cast<const Actor*>(owner) : nullptr;
    EngObj3D* chr = owner->getEngObj3D();
    // In these states the owner may move in another direction than he faces, so while no wall is
    // detected the probe goes to the quarter nearest the motion. Facing 0 and moving at 100
    // degrees picks quarter 1, at 90.
    const bool special = owner->life.hitPoints <= 0.0f ||
                         (owner->objClass == kObjPlayer && chr && chr->hierCount && chr->isGrabAnim(0)) ||
                         (kind == kKindThief && act && act->anim == 32) ||
                         (kind == kKindPlayer && act && act->currWeapon == kWeaponAxe && act->anim == 105);
    // With this status the wall is forgotten on every call and the slot is fixed: 0 on the ground,
    // 4 in the air. Slot 4 also points along the facing, at the current height, unless the owner
    // is an enemy.
    if (owner->status & 0x2000000) {
        flags &= ~(kCollWall | kCollWallDirs);
        wallDist = kNoWall;
        for (float& d : wallDists) d = kNoWall;
        wallTag = wallStripTag = 0;
        wallProbe = (flags & kCollGround) ? 0 : 4;
    } else if (special) {
        if (!(flags & kCollWallDetect)) {
            // The quarter nearest the motion; the earlier one on a tie.
            u32 best = 0;
            float bestDiff = msc_getAngleDiff(facing, motionHeading);
            for (u32 q = 1; q < 4; q++) {
                const float d = msc_getAngleDiff(facing + static_cast<float>(q) * kHalfPi, motionHeading);
                if (d < bestDiff) {
                    bestDiff = d;
                    best = q;
                }
            }
            wallProbe = best;
        }
    } else if (!(flags & (kCollWall | kCollWallDetect))) {
        // Without a wall only the facing direction is probed, every frame.
        flags &= ~0xfe00u;
        // Directions 1 to 7 own the bits in 0xfe00, so their distances are emptied with them.
        // Direction 0, bit 0x100, is tested afresh below.
        for (int i = 1; i < 8; i++) wallDists[i] = kNoWall;
        wallProbe = 0;
    } else if (wallProbe >= 4 && (flags & (0x100u << (wallProbe - 4))) && !(flags & kCollWall)) {
        // The second-round probe is dropped when the slot four below it already has a wall: slot 5
        // with bit 0x200 set goes back to 1 and renews that answer instead.
        flags &= ~(0x100u << wallProbe);
        wallDists[wallProbe] = kNoWall;
        wallProbe -= 4;
    }

    flags &= ~kCollWall;
    if (onFerry) {
        // The ferry case keeps to the facing direction, because answers for other directions were
        // taken before the deck moved.
        flags &= ~0xfe00u;
        for (int i = 1; i < 8; i++) wallDists[i] = kNoWall;
        wallProbe = 0;
    }

    float a = facing;
    if (wallProbe < 4) {
        a = facing + static_cast<float>(wallProbe) * kHalfPi;
        if (wallProbe == 0) {
            wallTag = 0;
            wallSurface = kNoSurface;
            wallStripTag = 0;
        }
    } else if (npcLike) {
        // Enemies use slots 4 to 7 for the diagonals, which gives eight directions at one height;
        // others repeat the four quarters higher up. Slot 5 is 135 degrees from the facing for an
        // enemy and 90 for the player.
        a = facing + kPi / 4.0f + static_cast<float>(wallProbe - 4) * kHalfPi;
    } else {
        a = facing + static_cast<float>(wallProbe - 4) * kHalfPi;
    }
    // Clears the old answer of this direction alone. The others stand until their turn comes, so a
    // wall at the side is remembered over several calls.
    flags &= ~(0x100u << wallProbe);
    wallDists[wallProbe] = kNoWall;

    // The lower probe runs just under the cylinder's bottom and meets what the cylinder would pass
    // over; the upper one runs at the current height.
    float h = wallProbe < 4 ? bottomOffset - 0.1f : currHeight;
    if (onFerry || npcLike) h = bottomOffset - 0.1f;
    if (wallProbe == 4 && (owner->status & 0x2000000)) h += 0.2f;
    Point4d start(f.prev.x, f.p.y + h, f.prev.z, 1.0f);
    // Both x and z of the end follow the start, so the probe has its full
    // length in its own direction whatever the frame's motion.
    Point4d end(start.x + wallDetectRange * std::sin(a), start.y, start.z + wallDetectRange * std::cos(a), 1.0f);
    if (onFerry) end = throughFerry(end, f.ferry);

    u32 options = 0x2;
    if (owner->status & 0x20000000) options |= 0x1;
    if (!(owner->flags2 & 0x40000000)) options |= 0x40;
    if (!liveEnemy) options |= 0x4;

    gameCollideResult hit{};
    // sin(maxSlope) is the largest normal y that still counts as a wall; flatter faces are left to
    // groundTest.
    bool found = evcollis_check(kEnvCollisWall, &start, &end, std::sin(maxSlope), &hit, options);
    bool answer = found;
    if (found && hit.model && !onFerry && !(owner->status & 0x1000000)) collis_checkLevelObjCollision(owner, hit.model);

    if (found && (hit.tag2 & 0x2)) {
        // Invisible walls stop from their front only.
        // The player on a ladder keeps the invisible ladder hits.
        const float normalHeading = headingOf(hit.normal[0], hit.normal[2]);
        // The face is met from its front when its normal lies within 90 degrees of the direction
        // from the contact to the old position.
        const float toOwner = msc_getAngle(&hit.point, &f.prev);
        const bool ladderHit = kind == kKindPlayer && f.moveMode == 4 && (hit.tag == 18 || hit.tag == 20);
        if (ladderHit || msc_isAngleDiffLessThan(normalHeading, toOwner, kHalfPi)) flags |= kCollInvisibleWall;
        else found = false;
    }

    if (found) {
        const Vector3d n(hit.normal[0], hit.normal[1], hit.normal[2]);
        Vector3d nn = n;
        // Measured from the model, not from the probe's start, and signed: the value turns
        // negative once the model is behind the wall's plane.
        const float d = msc_calcXZDistanceFromPlane(owner->model->getPosition(), &hit.point, &nn);
        wallDists[wallProbe] = d;
        flags |= 0x100u << wallProbe;
        dirWallNormals[wallProbe] = n;
        Point4d contact = hit.point;
        if (hit.tag >= 17 && hit.tag <= 20 && hit.corners) {
            // Ladders and stairs touch at the middle of the face, at its foot.
            const f32* c = hit.corners;
            // Built from the corners, the point is the same wherever the probe meets the face,
            // which keeps the comparison of distances below steady.
            float minX = c[0], maxX = c[0], minZ = c[2], maxZ = c[2], minY = c[1];
            for (int i = 1; i < 3; i++) {
                minX = std::fmin(minX, c[3 * i]);
                maxX = std::fmax(maxX, c[3 * i]);
                minZ = std::fmin(minZ, c[3 * i + 2]);
                maxZ = std::fmax(maxZ, c[3 * i + 2]);
                minY = std::fmin(minY, c[3 * i + 1]);
            }
            contact = Point4d((minX + maxX) * 0.5f, minY, (minZ + maxZ) * 0.5f, 1.0f);
        }
        bool take = true;
        // A wall already held stays unless the new one wins. Tags 0 and 27 count as plain, so on
        // the ground a ladder 0.8 away beats a plain wall 0.3 away; between two of a kind, and in
        // the air, the nearer wins.
        if (flags & kCollWallDetect) {
            const Point4d* at = getPosition();
            const bool nearer = msc_getXZDistanceSqr(at, &contact) < msc_getXZDistanceSqr(at, &wallPoint);
            if ((flags & kCollGround) || (owner->isActor() && f.moveMode == 4)) {
                // On the ground a ladder-like wall wins over a plain one.
                const bool newLadder = hit.tag != 0 && hit.tag != 27;
                const bool keptLadder = wallTag != 0 && wallTag != 27;
                if (newLadder != keptLadder) take = newLadder;
                else take = nearer;
            } else {
                take = nearer;
            }
        }
        if (take) {
            flags |= kCollWallDetect;
            wallPoint = contact;
            wallNormal = n;
            wallDist = d;
            wallTag = hit.tag;
            wallSurface = hit.modelSurface;
            wallStripTag = hit.strip ? hit.strip->kind : 0;
        }
    }

    // The record is emptied when no direction has a wall any more. Until then the kept wall
    // stands, even if this call probed elsewhere and missed.
    if (!(flags & kCollWallDirs)) {
        flags &= ~(kCollWallDetect | kCollInvisibleWall);
        wallDist = kNoWall;
        wallSurface = kNoSurface;
        wallTag = wallStripTag = 0;
    }

    // 1.39626 radians is 80 degrees: unless the motion points within 80 degrees of the wall's
    // normal, and so clearly away from it, it counts as a move into the wall.
    if (onFerry && (flags & kCollWallDetect) &&
        msc_getAngleDiff(headingOf(f.motion.x, f.motion.z), headingOf(wallNormal.x, wallNormal.z)) > 1.39626f) {
        // On the deck a move into a wall is refused outright.
        wallDist = radius;
        flags |= kCollWall;
        owner->velocity.x = owner->velocity.z = 0.0f;
        f.p = f.prev;
    }

    const eObj cls = owner->objClass;
    if ((cls == kObjPlayer || cls == kObjNpc || cls == kObjBoss || kind == kKindDummy) &&
        !(owner->flags2 & (0x40u | 0x800000u))) {
        // The cylinder starts bottomOffset above the foot and is shortened by as much, so its top
        // stays at height while walkable floor passes beneath it.
        const float cylHeight = height - bottomOffset;
        if (cylHeight <= 0.0f) return answer;
        CollideCylinderInput cyl{};
        cyl.position = Point4d(f.p.x, f.p.y + bottomOffset, f.p.z, 1.0f);
        cyl.radius = radius;
        cyl.height = cylHeight;
        cyl.options = options;
        gameCollideCylinderResult touched{};
        EnvironmentCollisionManager* m = evcollis_getBase();
        if (m && m->TestCylinder(cyl, touched)) {
            // kCollWall was cleared earlier in this call, so it is set here only when the ferry
            // branch has already refused the move; the heading is then left alone.
            if (!(flags & kCollWall)) blockedHeading = motionHeading;
            Obj3D* pl = gPlayer1Handle && gPlayer1Handle->obj ? static_cast<Obj3D*>(gPlayer1Handle->obj) : nullptr;
            EngObj3D* pc = pl ? pl->getEngObj3D() : nullptr;
            const bool playerGrabAnim = pc && pc->hierCount && pc->isGrabAnim(0);
            const bool grabbedByPlayer = pl && (pl->status & kStatusGrabbing) && pl->target == owner->handle;
            const bool header = owner->isActor() && static_cast<Actor*>(owner)->activeHeader;
            // In these cases the whole move is taken back; otherwise the target stands, and
            // kCollWall with wallDist tells how near the wall is. A wallDist above the radius
            // means the probes did not see what the cylinder touched, so it is set to the radius.
            if ((owner == pl && playerGrabAnim) || grabbedByPlayer || header || wallDist > radius ||
                (owner->status & 0x18000)) {
                f.p = f.prev;
                f.p.w = 1.0f;
                if (wallDist > radius) wallDist = radius;
            }
            flags |= kCollWall;
            owner->velocity.x = owner->velocity.z = 0.0f;
            answer = true;
        }
    }
    // The slots take turns, 7 going back to 0; the fixed cases above choose theirs again on the
    // next call.
    wallProbe = (wallProbe + 1) & 7u;
    return answer;
}

// Tests the weapon's segment from base to tip against walls, and may push the owner back, play a
// sound and send the bounce signal. True means a contact was accepted, even when neither sound nor
// signal follows.
bool Collider::weaponWallTest(Frame& f) {
    if (!game.debug.weapEnvCollis || game.levelManager.updates == 0) return false;
    if (owner->objClass != kObjPlayer && owner->objClass != kObjNpc) return false;
    Actor* a = static_cast<Actor*>(owner);
    const eWeapon w = a->currWeapon;
    if (f.moveMode != 0 || w == kWeaponNone || w == kWeaponBow || a->anim == 62) return false;
    Hier* weapon = a->getCurrWeaponHier();
    if (!weapon) return false;
    const bool header = a->activeHeader != nullptr;
    // An enemy needs an active header for this test; the player may also have it while a wall is
    // detected, a bit left by earlier tests.
    if (!(header || (owner->objClass == kObjPlayer && (flags & kCollWallDetect)))) return false;
    Point4d tip[2], base[2];
    // A weapon tagged other than once at each end has no segment to test: skip it.
    if (weapon->GetTaggedVerticesWorld(2, tip, 2) != 1 || weapon->GetTaggedVerticesWorld(1, base, 2) != 1) return false;
    gameCollideResult hit{};
    bool found = evcollis_check(kEnvCollisWall, &base[0], &tip[0], std::sin(maxSlope), &hit, 7);
    if (!found && mscai_under60fps() && a->activeHitCase) {
        // Below 60 frames a second the volume's half-way segment is tried too.
        if (_CollisionVolume* v = a->findCollisionVolume(w == kWeaponAxe ? 115 : 116)) {
            Point4d s((v->prevP1.x + v->p1.x) * 0.5f, (v->prevP1.y + v->p1.y) * 0.5f, (v->prevP1.z + v->p1.z) * 0.5f, 1.0f);
            Point4d e((v->prevP2.x + v->p2.x) * 0.5f, (v->prevP2.y + v->p2.y) * 0.5f, (v->prevP2.z + v->p2.z) * 0.5f, 1.0f);
            found = evcollis_check(kEnvCollisWall, &s, &e, std::sin(maxSlope), &hit, 7);
        }
    }
    if (!found) return false;
    const Point4d* at = owner->model ? owner->model->getPosition() : getPosition();
    // 1.134464 radians is 65 degrees; contacts further to the side of the facing are ignored.
    if (msc_getAngleDiff(msc_getAngle(at, &hit.point), rotation.y) > 1.134464f) return false;
    if (!header && (hit.tag & 0x1F)) return false;
    Vector3d n(hit.normal[0], hit.normal[1], hit.normal[2]);
    const float d = msc_calcXZDistanceFromPlane(&tip[0], &hit.point, &n);
    if (d == kNoWall) return false;
    // The header's no-bounce and no-stick flags, as bits of its word at 16.
    const u32 headerWord = header ? static_cast<u32>(a->activeHeader->flags) << 16 : 0;
    // Shifted up by 16, bits 0x1000 and 0x2000 of the header's flags meet these masks. Without a
    // header both are false.
    const bool noBounce = (headerWord & 0x10000000u) != 0, noStick = (headerWord & 0x20000000u) != 0;
    const u8 surface = hit.modelSurface;
    const bool soft = surface == 8 || surface == 16 || surface == 17;
    if (header && w != kWeaponTaiaha && ((surface == 13 && noStick) || (!soft && noBounce))) {
        // d is negative when the tip is past the wall, so subtracting moves the owner out along
        // the normal by a quarter of the depth: d of -0.4 with n.x of 1 adds 0.1 to x.
        f.p.x -= 0.25f * d * n.x;
        f.p.z -= 0.25f * d * n.z;
    }
    const HitCase* hc = a->activeHitCase;
    const u32 frame = a->getCurrFrame();
    // Sound and bounce belong to the hit case's frames, both ends included. Flag 0x200, set below,
    // limits them to one contact while it stands.
    if (!hc || (owner->flags3 & 0x200) || frame < hc->minFrame || frame > hc->maxFrame) return true;
    int sound;
    switch (hit.modelSurface) {
    case 8:
    case 16: sound = 468; break;
    case 13:
    case 15: sound = w == kWeaponAxe ? 455 : 453; break;
    case 17: sound = 467; break;
    default:
        sound = w == kWeaponSword ? 17 : (w == kWeaponAxe ? 52 : 68);
        if (gSfxManager) {
            Point4d p = hit.point;
            Vector3d dir = sfx_sparkDirection(a->weaponTipVelocity);
            if (w == kWeaponTaiaha) gSfxManager->createAttackBlockSpark(&p, 2, &dir, kWeaponTaiaha, kWeaponTaiaha);
            else gSfxManager->createSpark(&p, 2, &dir, 0, 16000);
        }
        break;
    }
    game.soundManager.playSound(sound, at, &SoundManager::defaultAdvancedSettings);
    owner->flags3 |= 0x200;
    // Bushes and tents only sound; wood reacts unless the blow sticks, the
    // rest unless it does not bounce.
    const bool wood = surface == 13 || surface == 15;
    if (soft || (wood && noStick) || (!wood && noBounce)) return true;
    a->setAnimHit(nullptr);
    // Point and surface are stored before the signal goes out, so whatever reacts to it can read
    // this contact.
    weaponWallPoint = hit.point;
    weaponWallSurface = hit.modelSurface;
    owner->path.setSignal(kSignalWeaponHitEnv, nullptr);
    return true;
}

// ---- animals, extras and level objects -----------------------------------------------

void Collider::ambientTest(Frame& f, float rise, float minNormalY, bool setGroundRecord) {
    // Only a falling owner is tested; on level or rising motion the flags and the position stay as
    // they are.
    if (!(f.p.y < f.prev.y)) return;
    CollideInput in{};
    in.start = Point4d(f.prev.x, f.prev.y + rise, f.prev.z, 1.0f);
    // Reaching 0.1 below the target catches floor just under the feet. On a hit y alone is
    // corrected, so the sideways motion goes through.
    in.end = Point4d(f.p.x, f.p.y - 0.1f, f.p.z, 1.0f);
    in.options = 0x47;
    gameCollideResult hit{};
    EnvironmentCollisionManager* m = evcollis_getBase();
    const bool found = m && m->Test(in, hit);
    if (debugEnvCollision()) render_drawLine(&in.start, &in.end, Rgba(255, 0, 0, 128));
    if (!found || !(hit.normal[1] > minNormalY)) return;
    if (setGroundRecord) {
        flags |= kCollGround | kCollGroundDetect;
        groundNormal = Vector3d(hit.normal[0], hit.normal[1], hit.normal[2]);
        groundPoint = hit.point;
    } else {
        flags |= kCollGround;
    }
    f.p.y = hit.point.y;
}

// Tests the whole way from the old to the new place as one segment and answers a hit with a stop
// at the contact or a bounce, where fighters use probes and a cylinder.
void Collider::levelObjTest(Frame& f) {
    flags &= ~(kCollGround | kCollWall);
    // The touched level object is this step's.
    if (Mscobj* m = mscobj_of(owner->handle)) m->touchedLevelObj = nullptr;
    const bool arrow = isArrow(owner);
    Point4d start = raised(f.prev, 0.1f);
    u32 options = (owner->flags2 & 0x40000000) ? 0x7u : 0x47u;
    if (arrow) options |= 0x1000000;
    gameCollideResult hit{};
    bool found;
    if (game.levelManager.level == 0) {
        found = f.p.y < 0.0f;
        // A hit on the floor at height 0 is made up at the old x and z, so the code below can
        // treat this level like any other.
        hit.point = Point4d(f.prev.x, 0.0f, f.prev.z, 1.0f);
        hit.normal[1] = 1.0f;
        hit.hit = found;
    } else {
        found = evcollis_check(kEnvCollisAny, &start, &f.p, kAnyLimit, &hit, options);
    }
    if (!found) return;

    bool onLevelObj = false;
    if (hit.model && !(owner->status & 0x1000000)) onLevelObj = collis_checkLevelObjCollision(owner, hit.model);
    if (arrow && !onLevelObj) {
        // The arrow sticks: no more damage and no more object contacts.
        owner->impactDamage = 0.0f;
        owner->status |= 0x1000000;
        owner->path.killTrigger(kSignalObjContact);
    }
    // Kept before velocity is rewritten below, so the speed of the impact can still be read
    // afterwards.
    owner->impactVelocity = owner->velocity;
    const Vector3d n(hit.normal[0], hit.normal[1], hit.normal[2]);
    const u8 surface = hit.modelSurface;
    if (!onLevelObj) {
        // A normal y under 0.5 is a face steeper than 60 degrees and counts as a wall. For a level
        // object this part is skipped, as the contact signal has already been sent.
        if (n.y < 0.5f) {
            owner->path.setSignal(kSignalWall, nullptr);
            flags |= kCollWall | kCollWallDetect;
            wallNormal = n;
        } else {
            owner->path.setSignal(kSignalGround, nullptr);
            flags |= kCollGround | kCollGroundDetect;
            groundNormal = n;
        }
        wallSurface = groundSurface = surface;
    }

    if (!(owner->status & 0x20)) {
        // An arrow bounces off surface 7, or off anything once it carries 0x400; other objects
        // need only an impact factor above 0.
        const bool bounces = !arrow || (owner->flags3 & 0x400) || surface == 7;
        if (bounces && owner->levelObjImpactFactor > 0.0f) {
            owner->status |= 0x20;
            const float k = owner->levelObjImpactFactor;
            Vector3d normal = n, in = owner->velocity, v;
            mscai_GetDeflectionVector(&normal, &in, k, k, &v);
            // The limits are squared speeds: 0.0016 is 0.04 and 0.0004 is 0.02. A slower bounce
            // off a wall is replaced by 0.04 along the normal; elsewhere one below 0.02 ends and
            // the object gets no further motion from it.
            if ((flags & kCollWall) && v.LengthSqr() < 0.0016f) v = n * 0.04f;
            if (v.LengthSqr() < 0.0004f) {
                v = Vector3d(0.0f, 0.0f, 0.0f);
                owner->status &= ~0x20u;
            }
            owner->velocityOverride = v;
        }
    }

    // Cut down to the way to the contact. Without a bounce this takes the object exactly there;
    // with one it is zeroed below, and the deflected motion is in velocityOverride.
    owner->velocity = Vector3d(hit.point.x - f.prev.x, hit.point.y - f.prev.y, hit.point.z - f.prev.z);
    if (owner->status & 0x20) {
        // Stopping halfway to the contact keeps a bouncing object off the surface it is about to
        // leave.
        f.p = Point4d((f.prev.x + hit.point.x) * 0.5f, (f.prev.y + hit.point.y) * 0.5f,
                      (f.prev.z + hit.point.z) * 0.5f, 1.0f);
        owner->velocity = Vector3d(0.0f, 0.0f, 0.0f);
        if (arrow) {
            owner->status &= ~0x200u;
            if (owner->removeDelay == 0.0f && !(owner->flags3 & 0x400) && surface == 7) {
                if (gSfxManager) {
                    Vector3d dir = sfx_sparkDirection(owner->velocity);
                    gSfxManager->createSpark(owner->getPosition(), 2, &dir, 2, 16000);
                }
                owner->flags3 |= 0x400;
                owner->levelObjImpactFactor = 0.25f;
            }
        }
    } else {
        f.p = Point4d(f.prev.x + owner->velocity.x, f.prev.y + owner->velocity.y, f.prev.z + owner->velocity.z, 1.0f);
    }
}

// ---- debug ----------------------------------------------------------------------------

void Collider::debugPrint() {
    if (!debugEnvCollision() || !owner->handle || menu_getCurrObjHandle() != owner->handle) return;
    sysStatus::Print(0, 1, "Debug Collision:\n\n");
    sysStatus::Print("ground collis:   %d\n", (flags & kCollGround) ? 1 : 0);
    sysStatus::Print("ground detect:   %d\n", (flags & kCollGroundDetect) ? 1 : 0);
    sysStatus::Print("ground detect0:  %d\n", (flags & kCollGroundDetect0) ? 1 : 0);
    sysStatus::Print("ground detect y: %f\n", static_cast<double>(groundPoint.y));
    sysStatus::Print("ground normal.y: %f\n", static_cast<double>(groundNormal.y));
    sysStatus::Print("ground tag:      %d\n", groundTag);
    sysStatus::Print("ground surface:  %d\n", groundSurface);
    sysStatus::Print("\n");
    sysStatus::Print("wall collis:     %d\n", (flags & kCollWall) ? 1 : 0);
    sysStatus::Print("invisible wall:  %d\n", (flags & kCollInvisibleWall) ? 1 : 0);
    sysStatus::Print("detect wall:     %d\n", (flags & kCollWallDetect) ? 1 : 0);
    sysStatus::Print("wall dist:       %f\n", static_cast<double>(wallDist));
    sysStatus::Print("wall normal    x:%f  y:%f z:%f\n", static_cast<double>(wallNormal.x),
                     static_cast<double>(wallNormal.y), static_cast<double>(wallNormal.z));
    sysStatus::Print("wall tag:      %d\n", wallTag);
    sysStatus::Print("\n");
    sysStatus::Print("radius:          %f\n", static_cast<double>(radius));
    sysStatus::Print("height:          %f\n", static_cast<double>(height));
    sysStatus::Print("bottom offset:   %f\n", static_cast<double>(bottomOffset));
    sysStatus::Print("grnd_det_range:  %f\n", static_cast<double>(groundDetectRange));
    sysStatus::Print("wall_det_range:  %f\n", static_cast<double>(wallDetectRange));
    sysStatus::Print("wall margin:     %f\n", static_cast<double>(wallMargin));
    sysStatus::Print("slide margin:    %f\n", static_cast<double>(slideMargin));
    sysStatus::Print("wall surface:  %d\n", wallSurface);
    if (flags & kCollWallDetect) {
        Point4d tip(wallPoint.x + wallNormal.x, wallPoint.y + wallNormal.y, wallPoint.z + wallNormal.z, 1.0f);
        render_drawLine(&wallPoint, &tip, Rgba(255, 255, 255, 128));
    }
}

bool Collider::draw(tRenderEnv* env) {
    if (!env || (owner->flags2 & 0x40)) return false;
    const bool envDebug = debugEnvCollision();
    if (!envDebug && !game.debug.debugObjCollision) return false;
    const Point4d* foot = getPosition();
    // Under environment debug the outline has the base radius, which wallTest's cylinder uses;
    // otherwise it has the current radius.
    const CylinderV body(Point4d(foot->x, foot->y + currBottomOffset, foot->z, 1.0f),
                         Point4d(foot->x, foot->y + currHeight, foot->z, 1.0f), envDebug ? radius : currRadius);
    render_drawCylinder(body, 8, debugColor);
    // Each draw takes 0.02 off the time, so a colour set for 1.0 lasts about 50 draws before grey
    // returns.
    debugColorTime -= 0.02f;
    if (debugColorTime <= 0.0f) {
        debugColorTime = 0.0f;
        debugColor = kGrey;
    }
    if (envDebug && !(owner->flags2 & 0x200000)) {
        // Chosen after the cylinder is drawn, so it shows from the next draw on; a wall wins over
        // ground.
        if (flags & kCollWall) debugColor = Rgba(255, 0, 0, 64);
        else if (flags & kCollGround) debugColor = Rgba(0, 255, 0, 64);
    }
    return true;
}

// ---- queries --------------------------------------------------------------------------

bool evcollis_check(eEnvCollision kind, Point4d* from, Point4d* to, float limit, gameCollideResult* result,
                    unsigned int options) {
    CollideInput in{};
    in.start = Point4d(from->x, from->y, from->z, 1.0f);
    in.end = Point4d(to->x, to->y, to->z, 1.0f);
    in.options = options;
    gameCollideResult local{};
    EnvironmentCollisionManager* m = evcollis_getBase();
    const bool hit = m && m->Test(in, local);
    // Written on a miss too, and before the slope check, so the result can hold a hit although the
    // answer is false. Callers must go by the answer.
    if (result) *result = local;
    const float ny = local.normal[1];
    const bool anySlope = limit == kAnyLimit;
    bool answer;
    // The limit is compared with the size of normal y: with 0.5, a face of 0.7 is ground, one of
    // 0.3 a wall, and one of exactly 0.5 passes both. Without a collision manager kEnvCollisClear
    // answers true and the other kinds false.
    switch (kind) {
    case kEnvCollisAny: answer = hit; break;
    case kEnvCollisClear: answer = !hit; break;
    case kEnvCollisCeiling: answer = hit && ny < 0.0f && (anySlope || std::fabs(ny) >= limit); break;
    case kEnvCollisGround: answer = hit && (anySlope || std::fabs(ny) >= limit); break;
    case kEnvCollisWall: answer = hit && (anySlope || std::fabs(ny) <= limit); break;
    default: answer = hit; break;
    }
    if (kind != kEnvCollisAny && debugEnvCollision())
        render_drawLine(&in.start, &in.end, answer ? Rgba(255, 0, 0, 128) : Rgba(128, 128, 128, 128));
    return answer;
}

float msc_calcXZDistanceFromPlane(Point4d* point, Point4d* planePoint, Vector3d* normal) {
    const Vector3d off(point->x - planePoint->x, 0.0f, point->z - planePoint->z);
    const float length = off.Length();
    // A point on the plane point has no direction: the zero vector stays zero
    // and the distance is 0; a dot past +-1 is clamped rather than giving NaN.
    const Vector3d d = off.Normalized();
    const float c = normal->x * d.x + normal->z * d.z;
    // sin(pi/2 - acos(c)) equals c, so the result is the signed length of the offset along the
    // normal: offset (3, 0, 4) with normal (0, 0, 1) gives 5 * 0.8 = 4.
    return length * std::sin(kHalfPi - mathSafeAcos(c));
}

// Looks the level object up by the model the hit names and signals the contact to obj. A player
// touching a ferry also gets it as target with the riding flag, which is what ferryRidden checks
// on the next call.
bool collis_checkLevelObjCollision(Obj3D* obj, EngModel* model) {
    if (!gObjManager || !model) return false;
    Obj3D* touched = nullptr;
    for (ObjHandle* h = gObjManager->getFirstObj(); h; h = obj_next(h)) {
        _Obj* o = h->obj;
        if (o && o->objClass == kObjMscobj && static_cast<Obj3D*>(o)->model == model) {
            touched = static_cast<Obj3D*>(o);
            break;
        }
    }
    if (!touched) return false;
    if (obj->objClass == kObjPlayer && mscai_obj3dIsFerry(touched)) {
        obj->target = touched->handle;
        obj->flags2 |= 0x80;
        // Taken at the moment of touch, so the next call measures the ferry's motion from here.
        fcollis_ferry_matrix = touched->model->matrix;
    }
    obj->path.setSignal(kSignalObjContact, touched->handle);
    // A level object keeps the object it touched for the frame's contact round.
    if (Mscobj* m = mscobj_of(obj->handle)) m->touchedLevelObj = static_cast<Mscobj*>(touched);
    return true;
}

// On false *radius is left untouched; a null radius merely asks whether the player is aiming his
// bow.
bool collider_checkVudBowRadius(ObjHandle* h, float* radius) {
    Obj3D* o = h && h->obj ? static_cast<Obj3D*>(h->obj) : nullptr;
    if (!o || o->objClass != kObjPlayer || static_cast<Actor*>(o)->currWeapon != kWeaponBow ||
        !(o->status & kStatusAiming))
        return false;
    if (radius) *radius = o->collider.currRadius;
    return true;
}
