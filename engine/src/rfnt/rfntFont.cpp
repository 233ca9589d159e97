/*
 * Formats printf-style text and queues it with add_rfont, either straight at screen coordinates or
 * at a 3D point projected through a matrix. Projected text goes through printAt, which drops it
 * outside the cull box and converts the rest to pixels. The colour, alpha and cull box are static
 * and shared by all callers, so a change stays in force for later prints until someone sets it
 * back.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "rfnt/rfntFont.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"

u8 rfntFont::red = 128, rfntFont::green = 128, rfntFont::blue = 128, rfntFont::alpha = 128;
// The box is in projected units, with x and y in sixteenths of a pixel, so 65535 is just under
// 4096 pixels. The near z bound also rejects points whose projected depth is too small.
const Vector3d rfntFont::defaultCullMin(0.0f, 0.0f, 4000.0f);
const Vector3d rfntFont::defaultCullMax(65535.0f, 65535.0f, 16000000.0f);
Vector3d rfntFont::cullMin(0.0f, 0.0f, 4000.0f);
Vector3d rfntFont::cullMax(65535.0f, 65535.0f, 16000000.0f);

namespace {

// The text has room for 255 characters; longer text is cut there rather than
// written past the buffer.
#define RFNT_FORMAT(buffer, format)                         \
    char buffer[kRfntTextSize];                             \
    do {                                                    \
        va_list ap;                                         \
        va_start(ap, format);                               \
        std::vsnprintf(buffer, sizeof buffer, format, ap);  \
        va_end(ap);                                         \
    } while (0)

// Null when there is no render environment or no camera; the camera-based prints then draw
// nothing.
const Matrix* cameraMatrix() {
    const tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    return env && env->camera ? &env->camera->worldToScreen : nullptr;
}

// Draws already formatted text at a projected point when it lies in the cull box.
void printAt(const Point4d& p, const Matrix& m, char* text, bool centre) {
    // The range test below is written as a negated "inside" so that a NaN from the projection
    // fails it and the text is dropped before any conversion to int.
    Point4d q;
    matrixRotTransPers(&q, &m, &p, 0);
    const float v[3] = {q.x, q.y, q.z};
    const float lo[3] = {rfntFont::cullMin.x, rfntFont::cullMin.y, rfntFont::cullMin.z};
    const float hi[3] = {rfntFont::cullMax.x, rfntFont::cullMax.y, rfntFont::cullMax.z};
    for (int i = 0; i < 3; i++)
        if (!(v[i] >= lo[i] && v[i] <= hi[i])) return;
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const int offsetX = d ? d->settings.offsetX : 2048 * 16, offsetY = d ? d->settings.offsetY : 2048 * 16;
    const int width = d ? d->settings.width : 640, height = d ? d->settings.height : 224;
    // Removes the drawing offset, turns sixteenths into pixels and moves the origin from the
    // screen's centre to its corner. With offset 32768 and width 640, q.x = 33088 gives 320 / 16 +
    // 320 = 340.
    int x = (static_cast<int>(q.x) - offsetX) / 16 + width / 2;
    int y = (static_cast<int>(q.y) - offsetY) / 16 + height / 2;
    const int z = static_cast<int>(q.z) / 16;
    if (centre) {
        // Centring counts 8 pixels per character: ten characters move the start 40 to the left. A
        // line break in the text would be counted as a character too.
        x -= 4 * static_cast<int>(std::strlen(text));
        y -= 4;
    }
    set_rfont_alpha(rfntFont::alpha);
    add_rfont(static_cast<u16>(x), static_cast<u16>(y), z, rfntFont::red, rfntFont::green, rfntFont::blue, text);
}

}  // namespace

void rfntFont::Print(int x, int y, int z, const char* format, ...) {
    RFNT_FORMAT(text, format);
    // Alpha is not a parameter of add_rfont, so it has to be set before the text is queued.
    set_rfont_alpha(alpha);
    add_rfont(static_cast<u16>(x), static_cast<u16>(y), z, red, green, blue, text);
}

void rfntFont::Print(int x, int y, const char* format, ...) {
    RFNT_FORMAT(text, format);
    set_rfont_alpha(alpha);
    add_rfont(static_cast<u16>(x), static_cast<u16>(y), 0xFFFFFF, red, green, blue, text);
}

void rfntFont::Print(const Point4d& p, const char* format, ...) {
    const Matrix* m = cameraMatrix();
    if (!m) return;
    RFNT_FORMAT(text, format);
    printAt(p, *m, text, false);
}

void rfntFont::PrintCenter(const Point4d& p, const char* format, ...) {
    const Matrix* m = cameraMatrix();
    if (!m) return;
    RFNT_FORMAT(text, format);
    printAt(p, *m, text, true);
}

void rfntFont::Print(const Point4d& p, const Matrix& m, const char* format, ...) {
    RFNT_FORMAT(text, format);
    printAt(p, m, text, false);
}

void rfntFont::PrintCenter(const Point4d& p, const Matrix& m, const char* format, ...) {
    if (!cameraMatrix()) return;
    RFNT_FORMAT(text, format);
    printAt(p, m, text, true);
}
