// The wind and the foliage springs it drives.
#include "env/envMotion.h"

#include <cmath>
#include <cstring>

#include "eng/engUtil.h"
#include "env/envBase.h"
#include "env/envYModel.h"
#include "plt/kernel.h"
#include "tSystem/sysStatus.h"

namespace {
constexpr f32 kPi = 3.14159265f;
}

envWindManager windManager;
envWindManager* envWindManager::pWindManager = nullptr;

envWindManager::envWindManager() : state(kCalm), framesLeft(0), wind{0, 0, 0}, angle(0), strength(0), gustLength(0) {
    pWindManager = this;
}

envWindManager::~envWindManager() { pWindManager = nullptr; }

void envWindManager::Init() { StartGust(); }

// The mask gives 0 to 255, so a calm lasts 100 to 355 updates. Update leaves strength alone while
// calm, so the zero set here holds until the next gust.
void envWindManager::StartIdle() {
    state = kCalm;
    framesLeft = (pltRand() & 255) + 100;
    strength = 0.0f;
}

// A gust lasts 120 to 135 updates, and gustLength keeps the starting count so that Update can tell
// how far along it is. The heading turns by -0.35 to +0.35 radians; the half in 3.5 means the turn
// is at least 0.05 and not zero.
void envWindManager::StartGust() {
    state = kGust;
    framesLeft = (pltRand() & 15) + 120;
    gustLength = framesLeft;
    angle += (static_cast<f32>(pltRand() & 7) - 3.5f) * 0.1f;
}

void envWindManager::Update() {
    if (--framesLeft <= 0) {
        if (state == kCalm) StartGust();
        else StartIdle();
    }
    if (state == kGust) {
        const f32 f = static_cast<f32>(framesLeft), L = static_cast<f32>(gustLength);
        f32 s = 1.0f;
        // framesLeft counts down, so the first third is the rise and the last third the fall, both
        // eased by half a sine wave. With a length of 120, s is 0 at 120 frames left, 0.5 at about
        // 100, 1 from about 80 down to 40, then sinks towards 0.
        if (f > 0.67f * L) s = (std::sin((1.0f - (f - 0.67f * L) / (L - 0.67f * L)) * kPi - kPi / 2) + 1.0f) / 2.0f;
        else if (f < 0.33f * L) s = 1.0f - (std::sin((1.0f - f / (0.33f * L)) * kPi - kPi / 2) + 1.0f) / 2.0f;
        strength = 3.0f * s;
    }
    angle = mathNearTurn(angle, 2 * kPi);
    while (angle > kPi) angle -= 2 * kPi;
    while (angle < -kPi) angle += 2 * kPi;
    wind[0] = std::cos(angle) * strength;
    wind[1] = 0.0f;
    wind[2] = std::sin(angle) * strength;
}

// ---- strip motion -----------------------------------------------------------------

envMotionManager::envMotionManager() { Reset(); }

void envMotionManager::Reset() {
    overflow = 0;
    for (envmmStripInfo& s : strips) s = envmmStripInfo{nullptr, 0, nullptr};
    std::memset(springs, 0, sizeof springs);
    agitation = 1.0f;
    geometryVersion = 255;
}

// 255 stands for no version set yet. AddStrip picks the source of the rest positions by this
// value, so it has to be set before the strips are added.
void envMotionManager::SetGeoVersion(int version) {
    if (geometryVersion != 255 && geometryVersion != version)
        sysStatus::Error("envMotionManager::SetGeoVersion-called with a new value (%i, was %i)\n", version,
                         geometryVersion);
    geometryVersion = static_cast<u8>(version);
}

int envMotionManager::AddStrip(envYPolysetStrip* strip) {
    if (!strip) return 0;
    for (envmmStripInfo& s : strips) {
        if (s.strip) continue;
        s.strip = strip;
        s.kind = strip->kind;
        if (geometryVersion == 1) {
            s.rest = envYModel::GetMovingStripExtraData(strip);
        } else {
            const u32 n = strip->vertexCount;
            // Twelve bytes are the three floats of one vertex. The copy must be taken before the
            // first Update, which overwrites the strip's own vertices and needs the undisturbed
            // positions to add the offset to.
            s.rest = static_cast<f32*>(envAllocate(12 * n));
            std::memcpy(s.rest, envYModel::GetVertices(strip), 12 * n);
        }
        return 1;
    }
    overflow = 1;
    return 0;
}

void envMotionManager::FinishAddingStrips() { InitSpringMotion(); }

void envMotionManager::InitSpringMotion() {
    std::memset(springs, 0, sizeof springs);
    for (int k = 0; k < 4; k++) {
        // The four reaches are 1, 2.33, 3.67 and 5. The random term runs from -1 to just under 1,
        // so stiffness lies between 4 and 6 and the springs sway out of step.
        springs[k].reach = 1.0f + static_cast<f32>(k) * 4.0f / 3.0f;
        const s32 r = pltRand() & 0xFFFF;
        springs[k].stiffness = 5.0f + static_cast<f32>(r - 32768) / 32768.0f;
    }
    springs[4].reach = 0.025f;
    springs[4].stiffness = 5.0f;
}

void envMotionManager::UpdateSpring(envmmSpring& sp) {
    const envWindManager* wm = envWindManager::pWindManager;
    if (!wm) return;
    const f32 A = agitation, dt = engGetFrameTime();
    f32 damping = A * 0.0025f + 0.99f;
    if (damping > 1.0f) damping = 1.0f;
    f32 next[3];
    for (int a = 0; a < 3; a++) {
        // Wind pushes and the spring pulls back in proportion to the offset. Velocity is changed
        // before it moves the offset. Damping is 0.9925 at agitation 1 and is capped at 1, since a
        // larger factor would feed the swing instead of calming it.
        const f32 force = wm->wind[a] * 0.25f * A - sp.offset[a] * sp.stiffness;
        sp.velocity[a] += force * 0.125f;
        sp.velocity[a] *= damping;
        next[a] = sp.offset[a] + sp.velocity[a] * dt;
    }
    const f32 length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
    const f32 limit = sp.reach * A;
    if (length > limit) {
        // Direction times the reach; a zero reach holds the foliage at rest.
        const f32 k = length > 0.0f ? limit / length : 0.0f;
        for (int a = 0; a < 3; a++) {
            next[a] *= k;
            sp.velocity[a] = 0.0f;
        }
    }
    for (int a = 0; a < 3; a++) {
        sp.change[a] = next[a] - sp.offset[a];
        sp.offset[a] = next[a];
    }
}

void envMotionManager::Update() {
    for (envmmSpring& s : springs) UpdateSpring(s);
    for (envmmStripInfo& s : strips) {
        // Kinds 1 to 5 select springs 0 to 4; the test also keeps other kinds from indexing
        // outside the array.
        if (!s.strip || s.kind < 1 || s.kind > 5) continue;
        const envmmSpring& sp = springs[s.kind - 1];
        f32* v = envYModel::GetVertices(s.strip);
        for (u32 i = 0; i < s.strip->vertexCount; i++) {
            // The offset is added to the rest position, not to the current vertex, so the sway
            // cannot drift over time. Height is left as it is.
            f32 x = s.rest[3 * i] + sp.offset[0];
            u32 bits, old;
            std::memcpy(&bits, &x, 4);
            std::memcpy(&old, &v[3 * i], 4);
            bits = (bits & ~1u) | (old & 1u);  // the strip-break flag stays
            std::memcpy(&v[3 * i], &bits, 4);
            v[3 * i + 2] = s.rest[3 * i + 2] + sp.offset[2];
        }
    }
    FlushCache(0);
}
