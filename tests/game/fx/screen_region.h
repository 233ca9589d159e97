// Where a world point falls on the screen of the level's camera, and the
// 9 x 9 pixels around it in the frame just drawn.
#pragma once
#include "game/flow/demo_level_fixture.h"
#include "tRender/tCamera.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysDisplayEnv.h"

namespace demotest {

struct Region {
    int x = -1, y = -1;
    u32 sum = 0;  // of the 9 x 9 pixels around (x, y), all channels
    u32 red = 0;  // pixels there that are mostly red
};

inline Region region(const Point4d& p) {
    Region r;
    const tRenderEnv* env = tRenderEnv::pTheRenderEnv;
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    if (!env || !env->camera || !d) return r;
    const Matrix& m = env->camera->worldToScreen;
    f32 o[4];
    for (int k = 0; k < 4; k++) o[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
    if (!(o[3] > 0.0f)) return r;
    r.x = static_cast<int>(o[0] / o[3] - (2048.0f - static_cast<float>(d->settings.width) / 2));
    r.y = static_cast<int>(o[1] / o[3] - (2048.0f - static_cast<float>(d->settings.height) / 2));
    if (r.x < 4 || r.y < 4 || r.x >= d->settings.width - 4 || r.y >= d->settings.height - 4) return Region{};
    for (int dy = -4; dy <= 4; dy++)
        for (int dx = -4; dx <= 4; dx++) {
            const u32 c = drawnPixel(r.x + dx, r.y + dy);
            const u32 red = c & 0xFF, green = (c >> 8) & 0xFF, blue = c >> 16;
            r.sum += red + green + blue;
            if (red > 150 && green < 110 && blue < 110) r.red++;
        }
    return r;
}

}  // namespace demotest
