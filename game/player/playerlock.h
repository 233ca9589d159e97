// The player's lock groups and the aim beam of the right stick, with the
// beam's three sweep sounds.
#pragma once
#include "plt/types.h"
#include "vecmath.h"

class Obj3D;
struct ObjHandle;

// One lock group: up to four objects packed at the front, the member it is
// centred on and that member's position.
class PlayerLock {
public:
    enum { kMaxMembers = 4 };
    ObjHandle* members[kMaxMembers];
    ObjHandle* centerObj;
    Point4d centerPoint;
    u8 count;

    bool init();
    bool update();
    bool remove(ObjHandle* h);
    bool setCenter();
    ObjHandle* findNearest(bool aliveOnly);
    bool checkTooFarFromCenterObj(ObjHandle* h);
};

// The looped sweep sounds that follow the stick round the player.
class PlayerLockBeamSound {
public:
    enum { kZones = 3 };
    struct Zone {
        s32 soundId;
        s32 handle;  // -3: not playing
        float centre;     // radians from the owner's facing
        float halfWidth;  // radians
    };
    Obj3D* owner;
    float lastAngle;
    u32 lastActive;
    Zone zones[kZones];

    bool init();
    bool update(bool active, float stickAngle);
    // Stops the zones that play.
    bool stop();
    // The zone's volume (0, or 512 to 1024) for a stick this far round from
    // the facing.
    static int zoneVolume(const Zone& z, float relAngle);
};

// The beam: a ray (sword, bow, empty hand) or a fan (taiaha, axe) out from
// the player along the stick.
class PlayerLockBeam {
public:
    float length;
    float currLength;
    float halfWidth;
    float height;
    float fanAngle;
    float direction;
    float targetDirection;
    float turnSpeed;
    u32 active;
    PlayerLockBeamSound sound;

    bool init(u32 weapon);
    bool update();
    bool activate();
    bool deactivate();
    bool checkHit();
    // The eased reach after a frame with the stick pushed by `speed`.
    static float easeLength(float curr, float full, float speed, float deadZone);
};
