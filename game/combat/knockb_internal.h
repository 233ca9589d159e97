// What the enemies' and the player's reaction threads share: the row of a
// reaction table and the runner that plays a row step by step.
#pragma once
#include "char/chrJoint.h"
#include "combat/knockb.h"

// The player's second status word while he lies, kneels or gets up.
enum : u32 { kFlags2PlayerDown = 0x800 };

// Where a crawl chance is rolled: never, always, or only for blows pushing
// toward side 2.
enum KnockbCrawl : u8 { kCrawlNo, kCrawlYes, kCrawlSide2 };

// What follows the reaction's animations.
enum KnockbNext : u8 {
    kNextEnd,    // the thread ends: the victim stands again
    kNextProne,  // DoProneIdle (nextAnim, nextFrames)
    kNextKnee,   // DoKneeIdle (0)
    kNextTrip,   // DoCrawlDeath (1) after a killing trip with crawling allowed, else as kNextProne
};

// One side's way through a reaction.
struct KnockbWay {
    u16 anim;  // the first animation
    KnockbCrawl startCrawl;
    u16 fallAnim;  // 0: the reaction has no fall
    ePosture fallPosture;
    KnockbCrawl fallCrawl;
    u16 armAnim;  // after the fall, while the arm of armMask is gone and the blow pushes toward armSide
    u32 armMask;
    u8 armSide;
    u16 thenAnim;  // after those; 0 none
    KnockbCrawl thenCrawl;
    KnockbNext next;
    u16 nextAnim, nextFrames;
    KnockbCrawl nextCrawl;
};

struct KnockbFamily;
using KnockbSpecial = void (*)(_Thread* t, Actor* a, const KnockbFamily& f);

// One reaction: its thread id (0 keeps 999), the posture with the first
// animation, the frame of the first animation from which a blow of power
// above 0 falls, the recovery timer of a power-0 blow (0 none), the side
// that takes the second way, and the two ways. A special reaction runs its
// own steps instead.
struct KnockbRow {
    const char* name;
    u16 id;
    ePosture posture;
    u8 fallAt;
    float light;
    s8 altSide;
    KnockbWay way[2];
    KnockbSpecial special;
};

// The shared states of a family, whether it is the player's, and the
// animations its shared steps play.
struct KnockbFamily {
    bool player;
    void (*proneIdle)();
    void (*kneeIdle)();
    void (*crawlDeath)();
    u16 lieUp, lieDown;  // lying face up and face down
    u16 proneFrames;     // how long DoProneIdle lies after a fall
    u16 kneeFall;        // falling from the knees
    // The staggers of a level object's blow: at the head from the front,
    // right, left and behind; at the body from the front or right, left and
    // behind; low with the left foot leading and otherwise.
    u16 stagger[9];
    u16 afterFallAnim, afterFallFrames;  // DoProneIdle after a fall from not standing
    u16 crawlAnim;                       // the crawl reaction's
};

// Builders of the table rows.
namespace knockbrow {
constexpr ePosture posture(u32 v) { return ePosture(v); }
// A way without a fall: the first animation, then what follows.
constexpr KnockbWay still(u16 anim, KnockbNext next, u16 nextAnim = 0, u16 frames = 0,
                                 KnockbCrawl nextCrawl = kCrawlNo, KnockbCrawl startCrawl = kCrawlNo) {
    return KnockbWay{anim, startCrawl, 0,    posture(0), kCrawlNo, 0, 0, 0, 0, kCrawlNo, next, nextAnim,
                     frames, nextCrawl};
}
// A way with a fall into a posture, then what follows (and an animation between).
constexpr KnockbWay fall(u16 anim, u16 fallAnim, u32 posture, KnockbCrawl crawl, KnockbNext next,
                                u16 nextAnim = 0, u16 frames = 0, u16 thenAnim = 0) {
    return KnockbWay{anim,     kCrawlNo, fallAnim, knockbrow::posture(posture), crawl,    0, 0, 0, thenAnim, kCrawlNo,
                     next,     nextAnim, frames,   kCrawlNo};
}
constexpr KnockbRow row(const char* name, u16 id, u32 posture, u8 fallAt, float light, s8 altSide, KnockbWay w0,
                               KnockbWay w1) {
    return KnockbRow{name, id, knockbrow::posture(posture), fallAt, light, altSide, {w0, w1}, nullptr};
}
constexpr KnockbRow special(const char* name, u16 id, KnockbSpecial fn) {
    return KnockbRow{name, id, posture(0), 0, 0.0f, -1, {KnockbWay{}, KnockbWay{}}, fn};
}
}  // namespace knockbrow

// The steps the two families share: the stagger of a level object's blow,
// the fall from not standing, and kneeling.
u32 knockb_mscobjStagger(const KnockbFamily& f, Actor* a, u32 dir, u32 height);
void knockb_hitByMscobjNonStanding(_Thread* t, Actor* a, const KnockbFamily& f);
void knockb_runKneeIdle(const KnockbFamily& f);
void knockb_runCrawl(const KnockbFamily& f);

// Plays one reaction row on the thread's actor.
void knockb_runReaction(const KnockbFamily& f, const KnockbRow& row);

// Helpers of the states.
Actor* knockb_threadActor();
float knockb_countdown(const _Thread* t);
void knockb_setCountdown(_Thread* t, float v);
u32 knockb_param(const _Thread* t, u32 i);
bool knockb_alive(const Actor* a);
void knockb_setPosture(Actor* a, ePosture p);
// Starts an animation; false (and the thread ends) when it cannot.
bool knockb_play(_Thread* t, Actor* a, u32 anim, u32 flags = 0, u32 blend = 4, u32 startFrame = 0);
// The lying animations the direction rule reads as face down.
bool knockb_lyingFaceDown(const Actor* a);
