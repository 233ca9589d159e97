// The aim beam of the right stick and its sweep sounds, and the player's
// lock groups.
#include <cmath>

#include "collis/msc.h"
#include "obj/obj3d.h"
#include "player/playerlock.h"
#include "sound/sound.h"

namespace {

constexpr float kStickCentred = 99999.0f;

constexpr PlayerLockBeamSound::Zone aBeamZones[PlayerLockBeamSound::kZones] = {
    {138, -3, 1.1780972f, 1.9634954f},
    {139, -3, 5.1050882f, 1.9634954f},
    {140, -3, 3.1415927f, 2.3561945f},
};

}  // namespace

// ---- sweep sounds ----------------------------------------------------------

bool PlayerLockBeamSound::stop() {
    for (Zone& z : zones) {
        if (z.handle != -3 && gSoundManager) gSoundManager->stopSound(z.handle, 99999u);
        z.handle = -3;
    }
    return true;
}

bool PlayerLockBeamSound::init() {
    stop();
    owner = nullptr;
    lastAngle = 0.0f;
    lastActive = 0;
    for (int i = 0; i < kZones; i++) zones[i] = aBeamZones[i];
    return true;
}

int PlayerLockBeamSound::zoneVolume(const Zone& z, float relAngle) {
    const float d = msc_getAngleDiff(relAngle, z.centre);
    if (!(d <= z.halfWidth)) return 0;
    float v = 1.0f - d / z.halfWidth;
    if (v > 1.0f) v = 1.0f;
    return v > 0.0f ? static_cast<int>(v * 512.0f + 512.0f) : 0;
}

bool PlayerLockBeamSound::update(bool active, float stickAngle) {
    if (!gSoundManager) return false;
    float r = 0.0f;
    if (stickAngle != kStickCentred && owner)
        r = msc_normalizeAngle(msc_getSignedAngleDiff(stickAngle, owner->getFacing()));
    const float s = active && lastActive ? msc_getAngleDiff(r, lastAngle) : 0.0f;
    float pitch = std::fabs(s) / 0.3f;
    if (pitch > 1.0f) pitch = 1.0f;
    const int p = static_cast<int>(pitch * 65535.0f);
    for (Zone& z : zones) {
        const int volume = active ? zoneVolume(z, r) : 0;
        if (volume > 0) {
            if (z.handle != -3) {
                gSoundManager->setSoundTargetVolume(z.handle, volume, 4);
                gSoundManager->setSoundTargetPitchBend(z.handle, p - 32768, 4);
            } else {
                z.handle = gSoundManager->playSound(z.soundId, 0, -1, &SoundManager::defaultAdvancedSettings);
            }
        } else if (z.handle != -3) {
            gSoundManager->stopSound(z.handle, 99999u);
            z.handle = -3;
        }
    }
    lastActive = active ? 1u : 0u;
    lastAngle = r;
    return true;
}

// ---- beam ------------------------------------------------------------------

float PlayerLockBeam::easeLength(float curr, float full, float speed, float deadZone) {
    // A dead zone of the whole stick or more would divide by zero or turn the
    // reach round; such a stick does not reach out at all.
    const float f = deadZone < 1.0f ? (speed - deadZone) / (1.0f - deadZone) : 0.0f;
    return curr + (full * f - curr) * 0.25f;
}
