// The exit's column: a turning cylinder at the level's end point whose
// picture of the frame is redrawn faintly in place, with a brighter band that
// wobbles and climbs, two trails spiralling round it and sparks along the
// band; when the player reaches the exit the sparks fade over two seconds
// and the effect and its looping sound end.
#include "eng/qmMath.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "fx/sfx_grid.h"
#include "fx/sfx_trails.h"
#include "particle/particle.h"
#include "sound/sound.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "vu/vuMan.h"

MoVert CylGrid[kCylRows * kCylColumns];
float CyclAngle, Cycle;
u8 SinTabAdd32;
float TrailSlideF, TrailSlide1F;
u8 TrailSlide, TrailSlide1;
u8 TrailSlideTab[64];
float PrevTrailTime, PrevTrailTime1;
alignas(16) u128 EOLFXPacket[kEndOfLevelQwords];

namespace {

enum : u32 { kSoundEndOfLevel = 497 };

float tableSin(float x) { return qmCos(x - 1.5707964f); }

MoVert& cyl(u32 row, u32 column) { return CylGrid[row * kCylColumns + column]; }

Vector3d worldOf(const MoVert& v) { return v.position; }

void sparksAlongBand(SfxManager& m, u32 band, float intensity) {
    for (u32 k = 0; k < 8; k++) m.HmmBeamSS(worldOf(cyl(band, 2 * k)), worldOf(cyl(band, k)), intensity);
}

// One trail's frame: a new front point at most every 0.05 s (at most 10
// kept, the oldest dropped), then the trail drawn with what it holds.
void trailStep(const Point4d& P, u8 slide, float& prevTime, Point4d* points, s32& count, float t) {
    if (t - prevTime > 0.05f) {
        const Vector3d& v = cyl(TrailSlideTab[slide & 63], 0).position;
        if (count < kTrailStorePoints) count++;
        for (s32 i = count - 1; i > 0; i--) points[i] = points[i - 1];
        points[0] = Point4d(v.x * 0.7f + P.x, v.y * 0.5f + P.y + 1.0f, v.z * 0.7f + P.z, 1.0f);
        prevTime = t;
    }
    fx23_DrawTrail3(points, count);
}

void moveTo(const Point4d& P) {
    for (MoVert& v : CylGrid) v.position = v.position + Vector3d(P.x, P.y, P.z);
}

}  // namespace

void initEndofLevelEffect(SfxManager* m) {
    TrailSlideF = 0.0f;
    TrailSlide1F = 32.0f;
    float x = 0.0f;
    for (int i = 0; i < 64; i++) {
        TrailSlideTab[i] = static_cast<u8>(mathFloatToInt(12.0f * tableSin(x)));
        x += 0.0491071f;
    }
    TrailCnt = TrailCnt_1 = 0;
    PrevTrailTime = PrevTrailTime1 = 0.0f;
    if (!m) return;
    m->endOfLevelPhase = 0;
    m->endOfLevelActive = 0;
    m->endOfLevelSound = SfxManager::kNoEndOfLevelSound;
}

void EndofLevelEffect(float rx, float rz, float height) {
    float f = 0.0f;
    for (u32 i = 0; i < kCylColumns; i++) {
        const float a = f * 6.28f + CyclAngle;
        const float c = qmCos(a), s = tableSin(a);
        cyl(0, i).position = Vector3d(rx * 0.5f * (c - s), 0.0f, rz * 0.5f * (s + c));
        f += 0.06666667f;
    }
    for (u32 r = 1; r < kCylRows; r++)
        for (u32 i = 0; i < kCylColumns; i++) {
            const Vector3d& base = cyl(0, i).position;
            cyl(r, i).position = Vector3d(base.x, static_cast<float>(r - 1) * height / 16.0f, base.z);
        }
    CyclAngle += 0.15f;
}

void SfxManager::UpdateEndofLevelEffectQ(Point4d* endPoint) {
    if (!endPoint) return;
    const Point4d P = *endPoint;
    EndofLevelEffect(4.0f, 4.0f, 3.5f);
    const u32 band = static_cast<u32>(mathFloatToInt(Cycle)) & 15;
    const u32 bandEnd = band + 6 < kCylRows ? band + 6 : kCylRows;
    if (!gRenderEnv || !gRenderEnv->camera) return;
    const Matrix M = gRenderEnv->camera->worldToScreen;
    const u64 tex0 = sfx_frameTex0(kPageOddSecond, 1);

    if (endOfLevelPhase == 0) {
        // The trails follow vertex 0 of the row their height picks, before the
        // cylinder moves to the end point: they spiral with its turn.
        const float t = now();
        trailStep(P, TrailSlide, PrevTrailTime, TrailPnts, TrailCnt, t);
        trailStep(P, TrailSlide1, PrevTrailTime1, TrailPnts_1, TrailCnt_1, t);
        moveTo(P);
        for (MoVert& v : CylGrid) {
            sfx_projectMoVert(v, M, true);
            v.alpha = 15;
        }
        sparksAlongBand(*this, band, 1.0f);
        for (u32 r = band; r < bandEnd; r++)
            for (u32 c = 0; c < kCylColumns; c++) {
                MoVert& v = cyl(r, c);
                v.alpha = 80;
                v.screen.y += SinTab[(SinTabAdd32 + 16 * c) & 255] * 80.0f;
            }
        u128* q = EOLFXPacket;
        u32 at = static_cast<u32>(sfx_frameHeader(q, tex0));
        for (u32 r = 0; r + 1 < kCylRows; r++)
            for (u32 c = 0; c + 1 < kCylColumns; c++)
                if (drawTwistDistortBlockQ(&cyl(r, c), &cyl(r + 1, c), &cyl(r + 1, c + 1), &cyl(r, c + 1), 0,
                                           nullptr, 0.0f, reinterpret_cast<unsigned char*>(q + at)))
                    at += 15;
        sfx_endTag(q + at);
        sfx_queueEndOfFrame(q);
    } else {
        const float e = (particleManager ? particleManager->currentTime : 0.0f) - endOfLevelPhaseStart;
        if (e < 2.0f) {
            moveTo(P);
            sparksAlongBand(*this, band, 1.0f - e * 0.5f);
        } else {
            endOfLevelActive = 0;
            if (endOfLevelSound != kNoEndOfLevelSound) {
                if (gSoundManager) gSoundManager->stopSound(endOfLevelSound, kSoundEndOfLevel);
                endOfLevelSound = kNoEndOfLevelSound;
            }
        }
    }
    TrailSlideF += 0.55f;
    TrailSlide1F += 0.55f;
    TrailSlide = static_cast<u8>(mathFloatToInt(TrailSlideF) & 63);
    TrailSlide1 = static_cast<u8>(mathFloatToInt(TrailSlide1F) & 63);
    SinTabAdd32 = static_cast<u8>(SinTabAdd32 + 10);
    Cycle += 0.1f;
}
