// Two effects that move particle sprites by a height field or a wave; kept
// with the particle code, though no effect of the game makes them.
#include <cmath>
#include <cstring>
#include <new>

#include "particle/particle.h"
#include "tSystem/sysFile.h"

namespace {
// Moves sprites by state that Update advances and Apply reads for the particle named in
// EffectInfo. The ripple keeps a height field in two buffers that swap after each step, so Apply
// sees the newest one in buffers[0]; the wave keeps just a phase. Init has to come first, and both
// Apply methods add to the sprite's present position.
constexpr int kGrid = 64;
}

void RippleEffect::Init(EffectInfo*) {
    // Frees the buffers of an earlier Init; deleting null pointers does nothing.
    Destroy(nullptr);
    buffers[0] = new u8[kGrid * kGrid]();
    buffers[1] = new u8[kGrid * kGrid]();
    colourMap = new u8[192 * kGrid]();
    // Another file size leaves the map zeroed, since the buffer holds exactly 12288 bytes.
    if (FileInterface* fs = FileInterface::pFileSystem)
        if (fs->GetFileSize("sfxtest/cmap0.raw", -1) == 192 * kGrid)
            fs->LoadFile("sfxtest/cmap0.raw", -1, colourMap, nullptr, nullptr);
}

void RippleEffect::Destroy(EffectInfo*) {
    delete[] buffers[0];
    delete[] buffers[1];
    delete[] colourMap;
    buffers[0] = buffers[1] = colourMap = nullptr;
}

void RippleEffect::RotateBufList() {
    u8* t = buffers[0];
    buffers[0] = buffers[1];
    buffers[1] = t;
}

void RippleEffect::Update(EffectInfo*) {
    if (!buffers[0]) return;
    const u8* from = buffers[0];
    u8* to = buffers[1];
    for (int y = 1; y < kGrid - 1; y++)
        for (int x = 1; x < kGrid - 1; x++) {
            const int i = y * kGrid + x;
            // The target buffer still holds the step before last, which is subtracted to make the
            // wave travel. One neighbour at 64 over a still cell gives 32, and the damping leaves
            // 31. Border cells are not written and stay 0.
            int v = (from[i - 1] + from[i + 1] + from[i - kGrid] + from[i + kGrid]) / 2 - to[i];
            v -= v / 32;
            to[i] = static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    // The centre is set again at each step, which keeps feeding the ripple.
    to[(kGrid / 2) * kGrid + kGrid / 2] = 64;
    RotateBufList();
}

void RippleEffect::Apply(EffectInfo* info) {
    if (!info || !info->system || !info->particle || !info->particle->sprite || !buffers[0]) return;
    GenericSystem* s = info->system;
    Sprite* sp = info->particle->sprite;
    const float wx = s->extentsMax.x - s->extentsMin.x, wz = s->extentsMax.z - s->extentsMin.z;
    int gx = wx > 0.0f ? static_cast<int>((sp->position.x - s->extentsMin.x) / wx * (kGrid - 1)) : 0;
    int gz = wz > 0.0f ? static_cast<int>((sp->position.z - s->extentsMin.z) / wz * (kGrid - 1)) : 0;
    gx = gx < 0 ? 0 : gx >= kGrid ? kGrid - 1 : gx;
    gz = gz < 0 ? 0 : gz >= kGrid ? kGrid - 1 : gz;
    const int h = buffers[0][gz * kGrid + gx];
    // A height of 64 lifts the sprite by 0.0625.
    sp->position.y += (static_cast<float>(h) / 16.0f) / 64.0f;
    const int g = 64 + 4 * h;
    sp->colour[1].g = g > 255 ? 255 : g;
}

void AxisWaveEffect::Init(EffectInfo*) {
    phase = 0.0f;
    phaseStep = 0.021875f;
}

void AxisWaveEffect::Update(EffectInfo*) {
    phase += phaseStep;
    if (phase > 180.0f) phase -= 180.0f;
}

void AxisWaveEffect::Apply(EffectInfo* info) {
    if (!info || !info->system || !info->particle || !info->particle->sprite) return;
    const Point4d& e = info->system->position;
    Point4d& p = info->particle->sprite->position;
    // Offsets are taken before an axis moves, so the loop order does not matter.
    const float o[3] = {p.x - e.x, p.y - e.y, p.z - e.z};
    float* axis[3] = {&p.x, &p.y, &p.z};
    for (int a = 0; a < 3; a++) {
        if (!(info->axes & (1u << a))) continue;
        const float others = o[(a + 1) % 3] + o[(a + 2) % 3];
        *axis[a] += std::sin(std::fmod(0.2f * others + phase, 180.0f) - 90.0f) * info->amplitude;
    }
}
