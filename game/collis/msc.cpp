#include "collis/msc.h"

#include <cmath>

#include "flow/gamefile.h"
#include "tSystem/sysStatus.h"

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

int msc_loadFileToAddr(const char* fileName, unsigned char* address, unsigned maxSize) {
    int n = gameFileRead(fileName, address, maxSize);
    if (n < 0) sysStatus::Error("couldnt open file %s", fileName);
    return n;
}

int msc_saveToFile(const unsigned char* buffer, unsigned size, const char* fileName) {
    int n = gameFileWrite(fileName, buffer, size);
    if (n < 0) sysStatus::Error("couldnt open file %s", fileName);
    return n;
}
