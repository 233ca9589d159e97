#include "collis/msc.h"

#include <cmath>

#include "eng/engUtil.h"
#include "flow/game.h"
#include "flow/gamefile.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysGifContext.h"
#include "tSystem/sysStatus.h"
#include "texManager/texGsWords.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;

float wrap(float a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0.0f) a += kTwoPi;
    if (a >= kTwoPi) a -= kTwoPi;
    return a;
}

// The distance between two wrapped angles, the short way round (0..pi).
float shortDiff(float a, float b) {
    float d = std::fabs(wrap(a) - wrap(b));
    return d > kPi ? kTwoPi - d : d;
}

}  // namespace

float msc_sumAngles(float a, float b) {
    float s = wrap(a) + wrap(b);
    return s >= kTwoPi ? s - kTwoPi : s;
}

bool msc_towardLeft(float a, float b) { return shortDiff(b, a + kPi / 2) < shortDiff(b, a + 3 * kPi / 2); }

int msc_getRelDir8(float lookDir, float angle) {
    float d = shortDiff(lookDir, angle);
    if (d <= kPi / 8) return 0;
    int dir = d <= 3 * kPi / 8 ? 1 : d <= 5 * kPi / 8 ? 2 : d <= 7 * kPi / 8 ? 3 : 4;
    if (dir < 4 && msc_towardLeft(lookDir, angle)) dir = 8 - dir;
    return dir;
}

// An empty file counts as missing.
int msc_loadFileToAddr(const char* fileName, unsigned char* address, unsigned maxSize) {
    if (gameFileSize(fileName, true) < 1) sysStatus::Error("couldnt open file %s", fileName);
    int n = gameFileRead(fileName, address, maxSize);
    if (n < 0) sysStatus::Error("couldnt open file %s", fileName);
    return n;
}

void* msc_loadFile(const char* fileName, unsigned* sizeOut) {
    const int size = gameFileSize(fileName, true);
    if (size < 1) sysStatus::Error("couldnt open file %s", fileName);
    if (sizeOut) *sizeOut = static_cast<unsigned>(size);
    void* buffer = memGetGrabAndHold(static_cast<unsigned>(size), 16);
    if (gameFileRead(fileName, buffer, static_cast<unsigned>(size)) < 0) sysStatus::Error("couldnt open file %s", fileName);
    return buffer;
}

int msc_saveToFile(const unsigned char* buffer, unsigned size, const char* fileName) {
    int n = gameFileWrite(fileName, buffer, size);
    if (n < 0) sysStatus::Error("couldnt open file %s", fileName);
    return n;
}

bool msc_checkCenterOfScreen(const Point4d* point, unsigned halfWidth, unsigned halfHeight) {
    const tCamera* cam = gCameraManager && gCameraManager->getCamera() ? &gCameraManager->getCamera()->engCamera : nullptr;
    if (!point || !cam) return false;
    const Point4d p(point->x, point->y, point->z, point->w);
    const Point4d q = p * cam->worldToScreen;
    // A point on the camera plane projects nowhere.
    if (q.w == 0.0f) return false;
    const s32 x = static_cast<s32>(q.x / q.w * 16.0f), y = static_cast<s32>(q.y / q.w * 16.0f);
    const s32 w = 16 * static_cast<s32>(halfWidth), h = 16 * static_cast<s32>(halfHeight);
    return x >= 0x8000 - w && x <= 0x8000 + w && y >= 0x8000 - h && y <= 0x8000 + h;
}

// ---- RingBuffer -----------------------------------------------------------------------

bool RingBuffer::init(unsigned cap) {
    capacity = cap < u32{kSlots} ? cap : u32{kSlots};
    return clear();
}

bool RingBuffer::clear() {
    count = 0;
    head = 0;
    tail = -1;
    return true;
}

bool RingBuffer::insertEnd(u32 value) {
    if (count >= capacity) return false;
    tail = (tail + 1) % kSlots;
    slots[tail] = value;
    count++;
    return true;
}

u32 RingBuffer::removeHead() {
    if (count == 0) return 0;
    const u32 v = slots[head];
    head = (head + 1) % kSlots;
    if (--count == 0) clear();
    return v;
}

u32 RingBuffer::removeTail() {
    if (count == 0) return 0;
    const u32 v = slots[tail];
    tail = tail == 0 ? kSlots - 1 : tail - 1;
    if (--count == 0) clear();
    return v;
}

bool RingBuffer::remove(u32 value) {
    if (count == 0) return false;
    s32 at = -1;
    for (u32 i = 0, s = static_cast<u32>(head); i < count; i++, s = (s + 1) % kSlots)
        if (slots[s] == value) {
            at = static_cast<s32>(s);
            break;
        }
    if (at < 0) return false;
    if (at == tail) {
        removeTail();
        return true;
    }
    for (s32 s = at; s != tail; s = (s + 1) % kSlots) slots[s] = slots[(s + 1) % kSlots];
    slots[tail] = 0;
    tail = tail == 0 ? kSlots - 1 : tail - 1;
    if (--count == 0) clear();
    return true;
}

// ---- ScreenBorder ---------------------------------------------------------------------

ScreenBorder::ScreenBorder()
    : current{0, 0, 0, 0}, target{0, 0, 0, 0}, start{0, 0, 0, 0}, elapsed(0.0f), duration(0.0f), topHeight(32),
      bottomHeight(32) {}

void ScreenBorder::StartFade(const IColorVector& from, const IColorVector& to, float seconds) {
    if (seconds != 0.0f) {
        current = start = from;
        target = to;
        duration = seconds;
    } else {
        current = to;
        duration = 0.0f;
    }
    elapsed = 0.0f;
}

void ScreenBorder::Update() {
    if (duration <= 0.0f) return;
    elapsed += game.frameTime;
    float t = elapsed / duration;
    if (elapsed >= duration) {
        t = 1.0f;
        duration = 0.0f;
        elapsed = 0.0f;
    }
    auto mix = [t](u8 a, u8 b) {
        const float fa = static_cast<float>(a);
        return static_cast<u8>(fa + t * (static_cast<float>(b) - fa));
    };
    current.r = mix(start.r, target.r);
    current.g = mix(start.g, target.g);
    current.b = mix(start.b, target.b);
    current.a = mix(start.a, target.a);
}

void ScreenBorder::Draw() {
    if (current.a == 0) return;
    const s32 z = 0xfff0;
    const IVector3d in[8] = {{0, 0, z, 0},
                             {639, 0, z, 0},
                             {639, topHeight, z, 0},
                             {0, topHeight, z, 0},
                             {0, 447 - bottomHeight, z, 0},
                             {639, 447 - bottomHeight, z, 0},
                             {639, 448, z, 0},
                             {0, 448, z, 0}};
    IVector3d out[8] = {};
    engTranslateScreenCoords(in, out, 8);
    engWaitD1();
    pltGsSyncPath(0, 0);
    // ALPHA_1 = (source - destination) x source alpha + destination.
    alignas(16) static u64 packet[4];
    // One loop of one A+D register, end of packet: a loop count of 0 would make the GS read the
    // register pair as the next tag and swallow the GIF packets that follow.
    packet[0] = 1 | (u64{1} << 15) | (u64{1} << 60);
    packet[1] = 0xE;
    packet[2] = 0x44;
    packet[3] = texgs::kAlpha_1;
    PltDmaChan* chan = pltDmaGetChan(PLT_DMA_GIF);
    while (chan->chcr & kDmaChcrStr) pltSpinWait();
    FlushCache(0);
    pltDmaSendN(chan, packet, 2);
    while (chan->chcr & kDmaChcrStr) pltSpinWait();
    gGifContext.start = gGifContext.current = nullptr;
    gGifContext.openTag = 0;
    Point2d p[8];
    for (int i = 0; i < 8; i++) p[i] = Point2d(static_cast<float>(out[i].x), static_cast<float>(out[i].y));
    const Vector3d scale(1.0f, 1.0f, 1.0f);
    primDrawQuad2D(&p[0], &p[1], &p[2], &p[3], current.r, current.g, current.b, current.a, scale, 0xffff0);
    primDrawQuad2D(&p[4], &p[5], &p[6], &p[7], current.r, current.g, current.b, current.a, scale, 0xffff0);
}

// ---- EngCamera ------------------------------------------------------------------------

EngCamera::EngCamera() : attachedLookAt(nullptr), offset(0.0f, 0.0f, 0.0f) { tCamera::Init(); }

void EngCamera::SetFrom(const Point4d* p) {
    if (p) position = Point4d(p->x, p->y, p->z, 0.0f);
}

void EngCamera::SetTo(const Point4d* p) {
    if (p) target = Point4d(p->x, p->y, p->z, 0.0f);
}

void EngCamera::Update() {
    if (attachedLookAt) target = Point4d(attachedLookAt->x, attachedLookAt->y, attachedLookAt->z, 0.0f);
    Build(0);
}
