// The particle engine: one manager (itself the particles' clock) with fixed
// pools of systems and particles, the emitter base class and the generic
// emitter with its particles. Particles are drawn through their sprites.
#pragma once
#include <cstddef>

#include "mmUtils/mmRand.h"
#include "plt/types.h"
#include "sprite/sprite.h"
#include "tSystem/memList.h"
#include "tSystem/sysDisplayEnv.h"
#include "vecmath.h"

class SpriteManager;
class SpriteEd;
class EngObjBase;
class Joint;
class tRenderEnv;
struct EdSystem;
class ParticleSystem;
class Particle;
class GenericSystem;
class GenericParticle;
class LeafSystem;
class Leaf;

enum eParticleSystem : s32 { PART_SYS_GENERIC = 1, PART_SYS_LEAF = 4 };
enum eParticle : s32 { PARTICLE_GENERIC = 1, PARTICLE_LEAF = 4 };

// System flags.
enum : u32 {
    PSF_ACTIVE = 0x0001,
    PSF_AWAKE = 0x0002,
    PSF_MASKED = 0x0004,
    PSF_PARTICLES_READY = 0x0008,
    PSF_REPEAT = 0x0010,
    PSF_CARRY = 0x0020,
    PSF_CONTINUOUS = 0x0040,
    PSF_ATTACHED = 0x0080,
    PSF_CULL = 0x0200,
    PSF_DEFINITION_0400 = 0x0400,  // carried from the definitions, read by nobody here
    PSF_LOD = 0x0800,
    PSF_LEVEL = 0x1000,
};

// Particle flags.
enum : u32 {
    PF_ALIVE = 0x01,
    PF_AWAKE = 0x02,
    PF_FINISHED = 0x10,  // generic particles; leaves: may be carried
    PF_IMMORTAL = 0x20,
    PF_SPLAT = 0x100,    // the planar blood test's own mark
};

// A sprite's flag byte bit that keeps its alpha against the system's fades.
enum : u8 { SPRITE_FLAG_KEEP_ALPHA = 32 };

// A pool item is the pool's node followed by the object (whose own first
// word is its virtual table).
enum : u32 { kPrtNodeSize = 16 };
template <class T>
T* prtItemObject(memNode* n) {
    return n ? reinterpret_cast<T*>(reinterpret_cast<u8*>(n) + kPrtNodeSize) : nullptr;
}
inline memNode* prtItemNode(const void* object) {
    return reinterpret_cast<memNode*>(const_cast<u8*>(static_cast<const u8*>(object)) - kPrtNodeSize);
}
template <class T>
constexpr u32 prtItemSize() {
    return (kPrtNodeSize + sizeof(T) + 15u) & ~15u;
}

enum : u32 {
    kMaxParticleSystems = 128,
    kGenericParticles = 1024,
    kLeafParticles = 300,
    kSystemParticles = 64,
};

// The manager is itself the particles' clock (hardware timer 1); the sprite
// manager animates with the same clock.
class ParticleManager : public sysClock {
public:
    SpriteManager* spriteManager;
    memListBuffer leafSystemPool;
    memListBuffer genericSystemPool;
    memListBuffer genericParticlePool;
    memListBuffer leafPool;
    u32 maxSystems;
    u32 numSystems;
    u16 secondCount;  // stored, not used
    u32 numParticles;
    float pauseTime;
    u32 paused;
    u32 nextParticleId;
    u32 nextSystemId;  // the last system's serial
    float currentTime;
    float previousTime;
    float frameFactor;

    ParticleManager();
    ~ParticleManager();

    void Init(unsigned char maxSystems, unsigned short count, SpriteManager* sprites);
    void Init(SpriteManager* sprites) { Init(128, 8, sprites); }

    // The clock's time in seconds ((total - stamp) x 2^-24), 0 while it is
    // not running; the clock is not advanced.
    float ClockTime() const;

    ParticleSystem* CreateSystem(eParticleSystem kind, unsigned short count, int repeat);
    ParticleSystem* CreateSystem(EdSystem* definition, int repeat);
    void InitSystem(ParticleSystem* system, const Point4d* position);
    bool KillSystem(ParticleSystem* system);
    // Whether the system is one of the manager's live ones: a holder of a
    // system that may end by itself asks before it reads or kills it.
    bool IsLiveSystem(const ParticleSystem* system) const;
    // Live and still the system that was given `serial` (its item not reused).
    bool IsLiveSystem(const ParticleSystem* system, u32 serial) const;
    bool StopSystem(ParticleSystem* system) { return KillSystem(system); }
    bool ResetSystem(ParticleSystem*, const Point4d*) { return false; }
    ParticleSystem* StartSystem(eParticleSystem kind, unsigned short count, ParticleSystem* existing);

    Particle* CreateParticle(eParticle kind);
    Particle* StartParticle(eParticle kind, Particle* existing) { return existing ? existing : CreateParticle(kind); }
    bool KillParticle(Particle* particle);
    bool StopParticle(Particle* particle) { return KillParticle(particle); }

    void KillAllSystems();
    void StopAllSystems() { KillAllSystems(); }
    void KillAllParticles();
    void StopAllParticles() { KillAllParticles(); }

    void Update(tRenderEnv* env);
    void UpdateAllParticles(tRenderEnv* env);
    void Draw();
    void DrawAllSystems();
    void DrawAllParticles();
    bool FindEnvID(unsigned int id);
    float ApplyPausedTime();

    // The live generic systems, oldest first (null when none).
    GenericSystem* FirstGenericSystem() const;
    static GenericSystem* NextGenericSystem(const GenericSystem* system);
    // The live leaf systems, oldest first (null when none).
    LeafSystem* FirstLeafSystem() const;
    static LeafSystem* NextLeafSystem(const LeafSystem* system);

private:
    u32 newSystemSerial() {
        if (++nextSystemId == 0) ++nextSystemId;
        return nextSystemId;
    }
    bool pools = false;  // Init made the pools
};

// The emitter base (after the pool's node in its item).
class ParticleSystem {
public:
    Point4d position;
    Vector3d particleVelocity;
    eParticleSystem type;
    Vector3d positionVariance;
    u32 systemFlags;
    Vector3d velocityVariance;
    float life;
    Vector3d particleGravity;
    float startTime;
    Vector3d particleGravityVariance;
    u32 id;
    Vector3d extentsMin;
    float lastTime;
    Vector3d extentsMax;
    float sleepTime;
    mmRand rand;
    float particleWakeVariance;
    float particleLife;
    float particleLifeVariance;
    float wakeTime;
    float wakeTimeVariance;
    float sleepTimeVariance;
    s32 repeatCount;
    EngObjBase* attachObject;
    Joint* attachJoint;
    u16 numParticles;
    u16 numFinished;
    u32 serial;  // from its manager, never 0: a reused item gets a new one

    ParticleSystem();
    virtual ~ParticleSystem() {}
    virtual void Setup(ParticleManager* pm, const Point4d* p) = 0;
    virtual void Setup(ParticleManager* pm, EdSystem* definition) = 0;
    virtual void Update(tRenderEnv* env, ParticleManager* pm) = 0;
    virtual void Draw() = 0;
    virtual void SetRGBA(unsigned, unsigned, unsigned, unsigned) = 0;
    virtual void EnableAlpha() = 0;
    virtual void DisableAlpha() = 0;

    bool Attach(EngObjBase* object, Joint* joint);
    void SetSystemFlags(unsigned flags) { systemFlags |= flags; }
    unsigned GetSystemFlags() const { return systemFlags; }

    void SetPosition(float x, float y, float z) { position = Point4d(x, y, z, 1.0f); }
    void SetPosition(const Vector3d& v) { position = Point4d(v.x, v.y, v.z, 1.0f); }
    const Point4d& GetPosition() const { return position; }
    void SetParticleVelocity(float x, float y, float z) { particleVelocity = Vector3d(x, y, z); }
    void SetParticleVelocity(const Vector3d& v) { particleVelocity = v; }
    const Vector3d& GetParticleVelocity() const { return particleVelocity; }
    void SetPositionVariance(float x, float y, float z) { positionVariance = Vector3d(x, y, z); }
    void SetPositionVariance(const Vector3d& v) { positionVariance = v; }
    const Vector3d& GetPositionVariance() const { return positionVariance; }
    void SetVelocityVariance(float x, float y, float z) { velocityVariance = Vector3d(x, y, z); }
    void SetVelocityVariance(const Vector3d& v) { velocityVariance = v; }
    const Vector3d& GetVelocityVariance() const { return velocityVariance; }
    void SetParticleGravity(float x, float y, float z) { particleGravity = Vector3d(x, y, z); }
    void SetParticleGravity(const Vector3d& v) { particleGravity = v; }
    const Vector3d& GetParticleGravity() const { return particleGravity; }
    void SetParticleGravityVariance(float x, float y, float z) { particleGravityVariance = Vector3d(x, y, z); }
    void SetParticleGravityVariance(const Vector3d& v) { particleGravityVariance = v; }
    const Vector3d& GetParticleGravityVariance() const { return particleGravityVariance; }
    void SetLife(float v) { life = v; }
    float GetLife() const { return life; }
    void SetSleepTime(float v) { sleepTime = v; }
    float GetSleepTime() const { return sleepTime; }
    void SetSleepTimeVariance(float v) { sleepTimeVariance = v; }
    float GetSleepTimeVariance() const { return sleepTimeVariance; }
    void SetWakeTime(float v) { wakeTime = v; }
    float GetWakeTime() const { return wakeTime; }
    void SetWakeTimeVariance(float v) { wakeTimeVariance = v; }
    float GetWakeTimeVariance() const { return wakeTimeVariance; }
    void SetParticleWakeVariance(float v) { particleWakeVariance = v; }
    float GetParticleWakeVariance() const { return particleWakeVariance; }
    void SetParticleLife(float v) { particleLife = v; }
    void SetParticleLifeVariance(float v) { particleLifeVariance = v; }

    // Adds a signed variance draw to each component whose variance is above 0.
    void GenerateRandomVec(Vector3d* value, const Vector3d* variance);
    // A value in [-v, v] and in [0, v], in steps of 1/32768; one draw each.
    float SignedDraw(float v);
    float UnsignedDraw(float v);

protected:
    // The set-up timing common to the kinds: start time, reseed, wake and
    // sleep draws (accumulating).
    void SetupTiming(ParticleManager* pm);
    // Hides the particles' sprites when the extents box is wholly outside the
    // view, shows them again when it may be visible.
    void CullExtents(tRenderEnv* env);
    virtual void MaskParticles() = 0;
    virtual void UnmaskParticles() = 0;
    // The joint's world position; false without one.
    bool JointPosition(Point4d* out) const;
};

// The particle base (after the pool's node in its item).
class Particle {
public:
    eParticle type;
    u32 particleFlags;

    Particle() : type(PARTICLE_GENERIC), particleFlags(0) {}
    virtual ~Particle() {}
    virtual void Update(tRenderEnv* env, ParticleManager* pm) = 0;
    virtual void Draw() = 0;
};

class GenericParticle : public Particle {
public:
    Vector3d velocity;
    Sprite* sprite;
    Vector3d gravity;
    float life;
    float birthTime;
    float wakeTime;
    float lastUpdate;
    float invLife;
    u32 spriteId;
    u32 serial;

    GenericParticle();
    ~GenericParticle() override;
    void Init(ParticleManager* pm, SpriteEd* store);
    void Update(tRenderEnv* env, ParticleManager* pm) override;
    void Draw() override {}

    Point4d* Position() { return sprite ? &sprite->position : nullptr; }
    void SetPosition(const Vector3d& p) {
        if (sprite) sprite->position = Point4d(p.x, p.y, p.z, 1.0f);
    }
    void SetVelocity(const Vector3d& v) { velocity = v; }
    void SetGravity(const Vector3d& v) { gravity = v; }
    void SetLife(float v) { life = v; }
    void SetWakeTime(float v) { wakeTime = v; }
    // A lifetime of 0 gives the largest float, as the console's unit does.
    void SetInvLife() { invLife = mathSafeRecip(life); }
    void ApplyAccel(float time);
};

// Colour on the sprites' scale (128 = full).
struct tRGBAVector {
    u32 r, g, b, a;
};

class GenericSystem : public ParticleSystem {
public:
    GenericParticle* particles[kSystemParticles];
    u32 effectData[8];
    SpriteEd* spriteEd;
    u32 fadeOverLife;
    u32 alphaTableOn;
    u32 fadeReverse;
    float maxAlpha;
    const u8* alphaTable;
    u32 fadeInOut;
    float fadeInEnd;
    float fadeOutStart;
    void (*effectFunction)(GenericSystem*, tRenderEnv*);
    u16 lodCount;
    u16 previousLodCount;
    // How many of the particles emit: those below this index are released at
    // the wake and respawned; the others wait (a one-shot run counts them as
    // done). The manager makes it the particle count; a snow blower ramps it,
    // a rain splash sets its own.
    float emissionRate;

    GenericSystem();
    ~GenericSystem() override;
    void Setup(ParticleManager* pm, const Point4d* p) override;
    void Setup(ParticleManager* pm, EdSystem* definition) override;
    void SetupParticle(GenericParticle* particle, float);
    void Update(tRenderEnv* env, ParticleManager* pm) override;
    void UpdateExtents(GenericParticle* particle);
    void MaskParticles() override;
    void UnmaskParticles() override;
    void SetLevelOfDetail();
    void SetParticleRGBA(const tRGBAVector* colour);
    void SetParticleAlphaMode(unsigned char a, unsigned char b, unsigned char c, unsigned char d);
    void SetEmissionRate(float rate) { emissionRate = rate; }
    float GetEmissionRate() const { return emissionRate; }
    void Draw() override {}
    void SetRGBA(unsigned, unsigned, unsigned, unsigned) override {}
    void EnableAlpha() override {}
    void DisableAlpha() override {}
    // Defined and called by the game's blood splats: each live drop not yet
    // marked whose path from `from` crosses the level adds its hit to the
    // buffers at `*count` (at most 32) and is marked.
    void CollisionCheck(Point4d* from, Point4d* hitPoints, Vector3d* hitNormals, unsigned char* count, unsigned char,
                        unsigned int);

    // The particles shown: the level-of-detail count under PSF_LOD.
    u32 ShownCount() const { return (systemFlags & PSF_LOD) ? lodCount : numParticles; }

private:
    void KillSelf(ParticleManager* pm);
};

// ---- falling leaves ------------------------------------------------------------------------

constexpr u32 kLeafWhirlOut = 0x04;  // spinning out of a dust devil that has ended
constexpr u32 kLeafCarry = 0x10;     // a passing character may carry it
enum : u8 { LEAF_FALLING = 0, LEAF_LANDED = 1, LEAF_WHIRLING = 2 };
constexpr float kLeafUnsetHeight = -9999.9f;
constexpr float kLeafAreaUnset = -9999.0f;

struct LeafArea {
    float x, y, z;
};

class Leaf : public Particle {
public:
    Point4d prevPosition;
    float spin[3];
    Sprite* sprite;
    Vector3d velocity;
    u32 spriteId;
    Vector3d gravity;
    float birthTime;
    LeafSystem* system;
    float lastBehaviourTime;
    float life;
    float wakeTime;
    float lastUpdate;
    float whirlRadius;
    float whirlAngle;
    float whirlSpeed;
    float whirlTargetSpeed;
    float whirlRise;
    float whirlMaxRise;
    float driftTarget[2];
    float behaviourInterval;
    float restHeight;
    float whirlCentre[2];
    float whirlEnterTime;
    u16 dustDevil;
    u16 newBehaviour;
    u32 serial;
    u8 state;
    u8 spinBits;
    u8 sinkBits;
    u8 riseBits;

    Leaf();
    ~Leaf() override;
    void Init(ParticleManager* pm, SpriteEd* store);
    void Update(tRenderEnv* env, ParticleManager* pm) override;
    void DustDevil(ParticleManager* pm, float frameFactor);
    void RandomBehaviour();
    void UpdateExtents();
    void Draw() override {}
    void EnableAlpha() {}
    void DisableAlpha() {}
    void SetPosition(const Vector3d& p) {
        if (sprite) sprite->position = Point4d(p.x, p.y, p.z, 1.0f);
    }
    void SetVelocity(const Vector3d& v) { velocity = v; }
    void SetGravity(const Vector3d& v) { gravity = v; }
    void SetRotation(const xyzAngle& a);
    void SetLife(float v) { life = v; }
    void SetWakeTime(float v) { wakeTime = v; }
    void ApplyAccel(float factor) { velocity = factor >= 2.0f ? velocity + gravity * factor : velocity + gravity; }
    void RandomiseYVel();
    void RandomiseRotation();
    static void LeafTestYPosition(Leaf* leaf, LeafSystem* system, ParticleManager* pm);
    void CheckLeafSysCollision(LeafSystem*) {}

    // The sprite's rotation (a leaf's sprite is always textured and rotated).
    xyzAngle* Rotation() const;
    bool ScreenAligned() const { return sprite && (sprite->flags & SPRITE_FLAG_SCREENALIGNED); }

    // The game's hooks: one falling step against the level (true on landing),
    // a character carrying a lying leaf (true when it set it moving).
    bool DetectEnvCollision(float frameFactor);
    bool DetectObjCollision(LeafSystem* system, float frameFactor);

private:
    void Catch(LeafSystem* by, u16 slot, float distance, float dx, float dz, float now);
};

class LeafSystem : public ParticleSystem {
public:
    Point4d origin;
    Leaf* particles[kSystemParticles];
    Vector2d whirlWindDrift;
    float dustDevilDuration;
    float dustDevilStrength;
    SpriteEd* spriteEd;
    float dustDevilRadius;
    float randomFrequency;
    float frequencyVariance;
    float driftTime;
    float lastDriftTime;
    float driftSpeed;
    float dustDevilRadiusSq;
    u8 leafCounts[3];
    u8 dustDevilPath;
    LeafArea areaCornerA;
    LeafArea areaCornerB;

    LeafSystem();
    ~LeafSystem() override;
    void Setup(ParticleManager* pm, const Point4d* p) override;
    void Setup(ParticleManager* pm, EdSystem* definition) override;
    void WakeUpSystem(ParticleManager* pm);
    void Update(tRenderEnv* env, ParticleManager* pm) override;
    void MaskParticles() override;
    void UnmaskParticles() override;
    void SetWhirlWindDrift(Vector2d v) { whirlWindDrift = v; }
    void SetWhirlWindDrift(float x, float z) { whirlWindDrift = Vector2d(x, z); }
    void SetDriftTime(float v) { driftTime = v; }
    void SetRandomFrequency(float v) { randomFrequency = v; }
    void SetFrequencyVariance(float v) { frequencyVariance = v; }
    void Draw() override {}
    void SetRGBA(unsigned, unsigned, unsigned, unsigned) override {}
    void EnableAlpha() override {}
    void DisableAlpha() override {}

    // A draw in [randomFrequency - frequencyVariance, randomFrequency +
    // frequencyVariance] (lo for an empty or reversed range).
    float DrawBehaviourInterval();
    // A leaf's rotation angle: (d mod 205888) / 32768, in [0, 2 pi).
    float DrawAngle();
    // Frees its dust-devil slot (a killed system's too).
    void ReleaseDustDevilSlot();

private:
    void StartDustDevil(float now);
    void SetupLeaves(ParticleManager* pm, bool growExtents);
};

// The dust devils that follow a travel path, shared by the level's leaf systems.
enum : u32 { kDustDevilSlots = 4, kDustDevilPathPoints = 32 };
extern LeafSystem* g_pDustDevils[kDustDevilSlots];
extern Vector2d g_dust_controls[kDustDevilSlots][4];
extern Vector2d g_dust_points[kDustDevilSlots][kDustDevilPathPoints];
// Empties the tables (each level load).
void ClearDustDevils();

// The game's hook: builds a travel path for a system starting a dust devil;
// its slot (0 to 3), or -1 to wander freely.
int InitDustDevilTravel(LeafSystem* system);

// ---- two effects declared with the particles and never created -------------------------

struct EffectInfo {
    GenericSystem* system;
    GenericParticle* particle;
    u32 axes;         // AxisWaveEffect: bit 0 x, 1 y, 2 z
    float amplitude;  // AxisWaveEffect
};

class RippleEffect {
public:
    u8* buffers[2];
    u8* colourMap;  // 192 x 64

    RippleEffect() : buffers{}, colourMap(nullptr) {}
    virtual ~RippleEffect() { Destroy(nullptr); }
    virtual void Init(EffectInfo*);
    virtual void Destroy(EffectInfo*);
    virtual void Update(EffectInfo*);
    virtual void Apply(EffectInfo* info);
    void RotateBufList();
};

class AxisWaveEffect {
public:
    float phase = 0.0f;
    float phaseStep = 0.0f;

    virtual ~AxisWaveEffect() {}
    virtual void Init(EffectInfo*);
    virtual void Destroy(EffectInfo*) {}
    virtual void Update(EffectInfo*);
    virtual void Apply(EffectInfo* info);
};
