// The particle manager (the particles' clock and pools) and the emitter base.
#include <cmath>
#include <new>

#include "char/chrJoint.h"
#include "obj/engObjBase.h"
#include "particle/particle.h"
#include "sprite/spriteEd.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"

namespace {

// The clock runs on the second hardware timer; nothing else may use it.
constexpr unsigned kParticleTimer = 1;

// Converts a pool node to the object kept in it. It is also used with T = void on a node just
// taken from a pool, to get the raw storage for placement new, so nothing here may rely on an
// object being there yet.
template <class T>
T* itemOf(memNode* n) {
    return prtItemObject<T>(n);
}

}  // namespace

// ---- ParticleManager -----------------------------------------------------------------------

ParticleManager::ParticleManager()
    : spriteManager(nullptr), leafSystemPool{}, genericSystemPool{}, genericParticlePool{}, leafPool{}, maxSystems(0),
      numSystems(0), secondCount(0), numParticles(0), pauseTime(0.0f), paused(0), nextParticleId(0), nextSystemId(0),
      currentTime(0.0f), previousTime(0.0f), frameFactor(1.0f) {}

// Systems must go before particles. KillSystem passes a generic system's particle table to
// KillParticle, and those pointers would be stale if the particle pools had been emptied first.
// The second call then catches what is left, such as leaves whose system is already gone.
ParticleManager::~ParticleManager() {
    KillAllSystems();
    KillAllParticles();
    spriteManager = nullptr;
}

// Gives 0 while the clock is stopped, otherwise the elapsed count divided by 2^24: a difference of
// 16777216 reads as 1.0 and 8388608 as 0.5. The other times in the manager, the systems and the
// particles are compared in this unit.
float ParticleManager::ClockTime() const {
    if (!running) return 0.0f;
    return static_cast<float>(total - stamp) * (1.0f / 16777216.0f);
}

void ParticleManager::Init(unsigned char maxCount, unsigned short count, SpriteManager* sprites) {
    // A count above the limit leaves the manager as it was, with no pools set up and no clock
    // started. Creation then keeps returning nullptr, because a pool with zero capacity is treated
    // as absent.
    if (maxCount > kMaxParticleSystems) return;
    numSystems = numParticles = 0;
    maxSystems = maxCount;
    secondCount = count;
    spriteManager = sprites;
    // The dust devils of the last level are gone with its systems.
    ClearDustDevils();
    leafPool.init(prtItemSize<Leaf>(), kLeafParticles, nullptr);
    genericParticlePool.init(prtItemSize<GenericParticle>(), kGenericParticles, nullptr);
    leafSystemPool.init(prtItemSize<LeafSystem>(), maxCount, nullptr);
    genericSystemPool.init(prtItemSize<GenericSystem>(), maxCount, nullptr);
    sysClockStart(kParticleTimer);
    // Both times start equal, so the first Update measures from here and not from zero.
    previousTime = currentTime = ClockTime();
    frameFactor = 1.0f;
}

// Builds a system in pool storage and fills its table from the matching particle pool. If that
// pool runs dry the system is still returned, holding fewer particles than asked: a request for 40
// with 25 free gives numParticles = 25. The result is nullptr only for an unknown kind, a pool
// that is not set up or a full system pool. The caller must still have the system set up through
// InitSystem.
ParticleSystem* ParticleManager::CreateSystem(eParticleSystem kind, unsigned short count, int repeat) {
    // The table holds 64 particles: a larger count is cut to it.
    if (count > kSystemParticles) count = kSystemParticles;
    if (kind == PART_SYS_LEAF) {
        if (!leafSystemPool.capacity) return nullptr;
        memNode* n = leafSystemPool.allocate();
        if (!n) return nullptr;
        LeafSystem* s = new (itemOf<void>(n)) LeafSystem;
        // The serial identifies this use of the node. Nodes are recycled, so a later system can
        // have the same address but not the same identity.
        s->serial = newSystemSerial();
        u16 made = 0;
        while (made < count) {
            Particle* p = CreateParticle(PARTICLE_LEAF);
            if (!p) break;
            Leaf* leaf = static_cast<Leaf*>(p);
            // Only leaves get a pointer back to their system. They outlive it when it is killed,
            // and this link is how they find out.
            leaf->system = s;
            s->particles[made++] = leaf;
        }
        s->numParticles = made;
        if (repeat) {
            s->repeatCount = repeat;
            s->systemFlags |= PSF_REPEAT;
        }
        numSystems++;
        return s;
    }
    if (kind != PART_SYS_GENERIC || !genericSystemPool.capacity) return nullptr;
    memNode* n = genericSystemPool.allocate();
    if (!n) return nullptr;
    GenericSystem* s = new (itemOf<void>(n)) GenericSystem;
    s->serial = newSystemSerial();
    u16 made = 0;
    while (made < count) {
        Particle* p = CreateParticle(PARTICLE_GENERIC);
        if (!p) break;
        s->particles[made++] = static_cast<GenericParticle*>(p);
    }
    s->numParticles = made;
    // The default rate equals the number of particles really obtained, not the number requested.
    s->emissionRate = static_cast<float>(made);
    if (repeat) {
        s->repeatCount = repeat;
        s->systemFlags |= PSF_REPEAT;
    }
    numSystems++;
    return s;
}

void ParticleManager::InitSystem(ParticleSystem* system, const Point4d* position) {
    if (system && (system->type == PART_SYS_GENERIC || system->type == PART_SYS_LEAF)) system->Setup(this, position);
}

// A null system counts as already killed. A generic system takes its particles with it, while a
// leaf system leaves its own to the leaf pool. In both branches the destructor runs before the
// node is handed back, since the pool may reuse that storage afterwards. The pointer is dead on
// return, so callers walking a list must have read the next node beforehand.
bool ParticleManager::KillSystem(ParticleSystem* system) {
    if (!system) return true;
    if (system->type == PART_SYS_GENERIC) {
        GenericSystem* g = static_cast<GenericSystem*>(system);
        for (u32 i = 0; i < g->numParticles; i++)
            if (g->particles[i]) KillParticle(g->particles[i]);
        g->~GenericSystem();
        genericSystemPool.deallocate(prtItemNode(g));
    }
    else if (system->type == PART_SYS_LEAF) {
        // Its leaves lose their system and go at their next update.
        LeafSystem* l = static_cast<LeafSystem*>(system);
        l->~LeafSystem();
        leafSystemPool.deallocate(prtItemNode(l));
    }
    numSystems--;
    return true;
}

// Looks for the address in the used lists and never reads through the argument, so a pointer to a
// system that was killed may be passed. A match proves only that some system lives there now.
bool ParticleManager::IsLiveSystem(const ParticleSystem* system) const {
    if (!system) return false;
    if (genericSystemPool.capacity)
        for (const memNode* n = genericSystemPool.usedList.head; n; n = n->next)
            if (static_cast<const ParticleSystem*>(itemOf<GenericSystem>(const_cast<memNode*>(n))) == system) return true;
    if (leafSystemPool.capacity)
        for (const memNode* n = leafSystemPool.usedList.head; n; n = n->next)
            if (static_cast<const ParticleSystem*>(itemOf<LeafSystem>(const_cast<memNode*>(n))) == system) return true;
    return false;
}

// The order of the test matters: the serial is read only once the address is known to hold a live
// system. Comparing it then rejects a newer system that took over the same node.
bool ParticleManager::IsLiveSystem(const ParticleSystem* system, u32 serial) const {
    return IsLiveSystem(system) && system->serial == serial;
}

ParticleSystem* ParticleManager::CreateSystem(EdSystem* def, int repeat) {
    if (!def) return nullptr;
    // A definition's count is cut to the particle table and to its own id run.
    const u32 run = def->idRun ? def->idRun : u32{SpriteEd::kIdsPerSystem};
    u32 count = def->particleCount;
    if (count > kSystemParticles) count = kSystemParticles;
    if (count > run) count = run;
    // Keeps the ids idStart to idStart + count - 1 below the limit. With idStart ten below
    // kMaxIds, an idRun of 40 and a count of 30, the count becomes 10. With idStart at or past the
    // limit it becomes 0, and the system is created without particles.
    if (def->idStart + count > SpriteEd::kMaxIds) count = def->idStart < SpriteEd::kMaxIds ? SpriteEd::kMaxIds - def->idStart : 0;
    return CreateSystem(static_cast<eParticleSystem>(def->type), static_cast<unsigned short>(count), repeat);
}

// An existing system is returned untouched, and kind and count are then ignored. It is not checked
// for being alive, so the caller must know that it is.
ParticleSystem* ParticleManager::StartSystem(eParticleSystem kind, unsigned short count, ParticleSystem* existing) {
    return existing ? existing : CreateSystem(kind, count, 0);
}

// Takes a node from the pool of the given kind and constructs the particle in it. A nullptr result
// means no room, which CreateSystem takes as the signal to stop filling. The particle belongs to
// the pool and must be given back through KillParticle, which keeps numParticles in step.
Particle* ParticleManager::CreateParticle(eParticle kind) {
    if (kind == PARTICLE_LEAF) {
        if (!leafPool.capacity) return nullptr;
        memNode* n = leafPool.allocate();
        if (!n) return nullptr;
        Leaf* p = new (itemOf<void>(n)) Leaf;
        p->serial = nextParticleId++;
        numParticles++;
        return p;
    }
    if (kind != PARTICLE_GENERIC || !genericParticlePool.capacity) return nullptr;
    memNode* n = genericParticlePool.allocate();
    if (!n) return nullptr;
    GenericParticle* p = new (itemOf<void>(n)) GenericParticle;
    p->serial = nextParticleId++;
    numParticles++;
    return p;
}

// The type picks both the destructor and the pool, so it has to be intact when this is called.
// Null and unknown types return true without changing a count. No system table is updated here: a
// system that still lists the particle keeps the old pointer.
bool ParticleManager::KillParticle(Particle* particle) {
    if (!particle) return true;
    if (particle->type == PARTICLE_LEAF) {
        Leaf* l = static_cast<Leaf*>(particle);
        l->~Leaf();
        leafPool.deallocate(prtItemNode(l));
        numParticles--;
        return true;
    }
    if (particle->type != PARTICLE_GENERIC) return true;
    GenericParticle* p = static_cast<GenericParticle*>(particle);
    p->~GenericParticle();
    genericParticlePool.deallocate(prtItemNode(p));
    numParticles--;
    return true;
}

// The next node is read before each kill because KillSystem returns the current one to its pool,
// after which its link no longer belongs to this list.
void ParticleManager::KillAllSystems() {
    if (genericSystemPool.capacity) {
        memNode* n = genericSystemPool.usedList.head;
        while (n) {
            memNode* next = n->next;
            KillSystem(itemOf<GenericSystem>(n));
            n = next;
        }
    }
    if (leafSystemPool.capacity) {
        memNode* n = leafSystemPool.usedList.head;
        while (n) {
            memNode* next = n->next;
            KillSystem(itemOf<LeafSystem>(n));
            n = next;
        }
    }
}

// Walks the pools and not the systems' tables, so it also reaches particles that no system lists
// any more. Systems still alive would be left with stale pointers, so kill them first.
void ParticleManager::KillAllParticles() {
    if (genericParticlePool.capacity) {
        memNode* n = genericParticlePool.usedList.head;
        while (n) {
            memNode* next = n->next;
            KillParticle(itemOf<GenericParticle>(n));
            n = next;
        }
    }
    if (leafPool.capacity) {
        memNode* n = leafPool.usedList.head;
        while (n) {
            memNode* next = n->next;
            KillParticle(itemOf<Leaf>(n));
            n = next;
        }
    }
}

GenericSystem* ParticleManager::FirstGenericSystem() const {
    return genericSystemPool.capacity ? itemOf<GenericSystem>(genericSystemPool.usedList.head) : nullptr;
}
// Steps back from the object to its pool node and follows the link. The system must still be in
// the used list, so a caller that kills while walking has to fetch the next one first.
GenericSystem* ParticleManager::NextGenericSystem(const GenericSystem* system) {
    return itemOf<GenericSystem>(prtItemNode(system)->next);
}

LeafSystem* ParticleManager::FirstLeafSystem() const {
    return leafSystemPool.capacity ? itemOf<LeafSystem>(leafSystemPool.usedList.head) : nullptr;
}
LeafSystem* ParticleManager::NextLeafSystem(const LeafSystem* system) {
    return itemOf<LeafSystem>(prtItemNode(system)->next);
}

// Advances the clock, then the systems, then the particles, so particles see the times and the
// state their systems have just set. The clock moves on during a pause as well; the stored times
// fall behind and ApplyPausedTime brings them back into line.
void ParticleManager::Update(tRenderEnv* env) {
    sysClockUpdate();
    currentTime = ClockTime();
    frameFactor = (currentTime - previousTime) * 60.0f;
    // The factor is elapsed time in sixtieths of a second, but below two such frames it is taken
    // as exactly one. A step of 0.03 gives 1.8 and becomes 1.0, while 0.05 gives 3.0 and is kept.
    // Small timing jitter therefore does not reach the motion, and a zero step cannot stop it.
    if (frameFactor < 2.0f) frameFactor = 1.0f;
    previousTime = currentTime;
    if (!paused && genericSystemPool.capacity) {
        // The next system is read first: a system may kill itself.
        memNode* n = genericSystemPool.usedList.head;
        while (n) {
            memNode* next = n->next;
            itemOf<GenericSystem>(n)->Update(env, this);
            n = next;
        }
        if (leafSystemPool.capacity) {
            memNode* l = leafSystemPool.usedList.head;
            while (l) {
                memNode* next = l->next;
                itemOf<LeafSystem>(l)->Update(env, this);
                l = next;
            }
        }
    }
    UpdateAllParticles(env);
}

void ParticleManager::UpdateAllParticles(tRenderEnv* env) {
    if (!paused && genericParticlePool.capacity)
        for (memNode* n = genericParticlePool.usedList.head; n; n = n->next) itemOf<GenericParticle>(n)->Update(env, this);
    // Leaves update paused or not (they check the pause themselves); an
    // orphaned leaf kills itself.
    if (leafPool.capacity) {
        memNode* n = leafPool.usedList.head;
        while (n) {
            memNode* next = n->next;
            itemOf<Leaf>(n)->Update(env, this);
            n = next;
        }
    }
}

// Only the generic pools are drawn from here; neither leaf systems nor leaves are visited.
void ParticleManager::Draw() {
    DrawAllSystems();
    DrawAllParticles();
}
void ParticleManager::DrawAllSystems() {
    if (!genericSystemPool.capacity) return;
    for (memNode* n = genericSystemPool.usedList.head; n; n = n->next) itemOf<GenericSystem>(n)->Draw();
}
void ParticleManager::DrawAllParticles() {
    if (!genericParticlePool.capacity) return;
    for (memNode* n = genericParticlePool.usedList.head; n; n = n->next) itemOf<GenericParticle>(n)->Draw();
}

// Matches the id field, which is separate from the serial used by IsLiveSystem.
bool ParticleManager::FindEnvID(unsigned int id) {
    if (!genericSystemPool.capacity) return false;
    for (memNode* n = genericSystemPool.usedList.head; n; n = n->next)
        if (itemOf<GenericSystem>(n)->id == id) return true;
    if (leafSystemPool.capacity)
        for (memNode* n = leafSystemPool.usedList.head; n; n = n->next)
            if (itemOf<LeafSystem>(n)->id == id) return true;
    return false;
}

float ParticleManager::ApplyPausedTime() {
    const float d = ClockTime() - pauseTime;
    if (genericSystemPool.capacity)
        for (memNode* n = genericSystemPool.usedList.head; n; n = n->next) {
            GenericSystem* s = itemOf<GenericSystem>(n);
            s->startTime += d;
            s->lastTime += d;
        }
    if (genericParticlePool.capacity)
        for (memNode* n = genericParticlePool.usedList.head; n; n = n->next) {
            GenericParticle* p = itemOf<GenericParticle>(n);
            p->birthTime += d;
            p->lastUpdate += d;
        }
    if (leafSystemPool.capacity)
        for (memNode* n = leafSystemPool.usedList.head; n; n = n->next) {
            LeafSystem* s = itemOf<LeafSystem>(n);
            s->startTime += d;
            s->lastTime += d;
            s->lastDriftTime += d;
        }
    if (leafPool.capacity)
        for (memNode* n = leafPool.usedList.head; n; n = n->next) {
            Leaf* p = itemOf<Leaf>(n);
            p->birthTime += d;
            p->lastBehaviourTime += d;
            p->lastUpdate += d;
        }
    return d;
}

// ---- ParticleSystem ------------------------------------------------------------------------

ParticleSystem::ParticleSystem()
    : type(eParticleSystem(0)), systemFlags(0), life(-1.0f), id(0), sleepTime(0.0f), wakeTime(0.0f),
      wakeTimeVariance(0.0f), sleepTimeVariance(0.0f), repeatCount(0), attachObject(nullptr), attachJoint(nullptr),
      numParticles(0), numFinished(0), serial(0) {
    // A fixed seed, in force until SetupTiming reseeds from the clock.
    rand.randSeed(1091009922u);
}

// Both pointers are required, and a refused call leaves an earlier attachment in place. They are
// stored as they are and JointPosition reads through the joint later, so both must stay valid
// while attached.
bool ParticleSystem::Attach(EngObjBase* object, Joint* joint) {
    if (!object || !joint) return false;
    attachObject = object;
    attachJoint = joint;
    systemFlags |= PSF_ATTACHED;
    return true;
}

// Draws from -v to +v, both ends included, in steps of 1/32768. For v = 0.5 the bounds are -16384
// and 16384, so the remainder is taken over 32769 values: 0 gives -0.5 and 32768 gives 0.5. v must
// not be negative, or the span is no longer a valid divisor.
float ParticleSystem::SignedDraw(float v) {
    const s32 lo = static_cast<s32>(-v * 32768.0f);
    const s32 hi = static_cast<s32>(v * 32768.0f);
    const u32 d = rand.rand();
    return static_cast<float>(lo + static_cast<s32>(d % static_cast<u32>(hi - lo + 1))) / 32768.0f;
}

// Draws from 0 to v inclusive in the same steps: v = 0.25 allows 0 to 8192. The added 1 keeps the
// divisor above zero when v is 0; the result is then 0, but a random number is still used up.
float ParticleSystem::UnsignedDraw(float v) {
    const u32 d = rand.rand();
    return static_cast<float>(d % (static_cast<u32>(v * 32768.0f) + 1)) / 32768.0f;
}

// Offsets the value in place. An axis with zero or negative variance is skipped and uses no random
// number, so changing one variance to or from zero alters the draws that follow.
void ParticleSystem::GenerateRandomVec(Vector3d* value, const Vector3d* variance) {
    if (variance->x > 0.0f) value->x += SignedDraw(variance->x);
    if (variance->y > 0.0f) value->y += SignedDraw(variance->y);
    if (variance->z > 0.0f) value->z += SignedDraw(variance->z);
}

// The seed comes from the manager's time, which changes once per Update, so systems set up in the
// same frame start with the same sequence. Seeding has to precede the two draws. These are added
// to the stored times, so each further call would lengthen them again.
void ParticleSystem::SetupTiming(ParticleManager* pm) {
    startTime = pm->currentTime;
    rand.randSeed(static_cast<unsigned>(static_cast<s32>(pm->currentTime * 32768.0f)));
    wakeTime += UnsignedDraw(wakeTimeVariance);
    sleepTime += UnsignedDraw(sleepTimeVariance);
}

bool ParticleSystem::JointPosition(Point4d* out) const {
    if (!(systemFlags & PSF_ATTACHED) || !attachObject || !attachJoint) return false;
    // The translation of the joint's world matrix (what Hier::GetJointPos reports).
    const Matrix& w = attachJoint->world;
    *out = Point4d(w.m[3][0], w.m[3][1], w.m[3][2], 1.0f);
    return true;
}

// Masks the system when all eight corners of its extents lie beyond one and the same clip plane.
// The test is cautious: a box outside the view but not wholly beyond a single plane still counts
// as visible. Without a camera the mask stays as it is.
void ParticleSystem::CullExtents(tRenderEnv* env) {
    if (!env || !env->camera) return;
    const Matrix& m = env->camera->worldToView;
    const Vector3d c = (extentsMin + extentsMax) * 0.5f;
    const Vector3d h = (extentsMax - extentsMin) * 0.5f;
    // One bit per plane, all set at first; each corner clears the planes it is not beyond. If
    // every corner has x > w, bit 1 survives and the box is out. If some are past the right (1)
    // and others past the left (2), 1 & 2 is 0 and the box, which spans the view, stays.
    u32 bits = 0x3F;
    for (int i = 0; i < 8 && bits; i++) {
        // The bits of i choose the signs: i = 5 gives +x, -y, +z.
        const Point4d corner(c.x + ((i & 1) ? h.x : -h.x), c.y + ((i & 2) ? h.y : -h.y), c.z + ((i & 4) ? h.z : -h.z), 1.0f);
        const Point4d t = corner * m;
        const float w = std::fabs(t.w);
        u32 out = 0;
        if (t.x > w) out |= 1;
        if (t.x < -w) out |= 2;
        if (t.y > w) out |= 4;
        if (t.y < -w) out |= 8;
        if (t.z > w) out |= 16;
        if (t.z < -w) out |= 32;
        bits &= out;
    }
    // Masking and unmasking happen only on a change of state, not on each call.
    if (!bits) {
        if (systemFlags & PSF_MASKED) UnmaskParticles();
    } else if (!(systemFlags & PSF_MASKED)) {
        MaskParticles();
    }
}
