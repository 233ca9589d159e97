/*
 * Keeps the cross's centre as floats in GS pixels, which Update steps and converts to layout
 * coordinates for printing, and Draw turns into two crossing lines.
 */
#include "shell/locator.h"

#include "eng/basic.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysStatus.h"

void Locator::Init(int px, int py, int s) {
    SetPos(px, py);
    SetSize(s);
}

void Locator::SetPos(int px, int py) {
    x = static_cast<float>(px);
    y = static_cast<float>(py);
}

void Locator::GetPos(Vector2d& out) const { out = Vector2d(x, y); }

void Locator::Update() {
    sysControlSystem* cs = sysControlSystem::s_ControlSystem;
    // Without a control system or a controller the cross stays put, but its place is still
    // printed.
    if (sysController* c = cs ? cs->GetController(1) : nullptr) {
        const u16 held = c->buttons;
        // Held buttons count on every call, so the cross moves one pixel per Update and opposite
        // directions cancel.
        if (held & 0x4000) y += 1.0f;
        if (held & 0x1000) y -= 1.0f;
        if (held & 0x8000) x -= 1.0f;
        if (held & 0x2000) x += 1.0f;
    }
    const sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
    const float width = d ? static_cast<float>(d->settings.width) : 640.0f;
    const float height = d ? static_cast<float>(d->settings.height) : 224.0f;
    // The layout frame is 640 by 224; a frame line there is 0.46 of a screen line.
    const int lx = static_cast<int>((x - 2045.0f) / (width / 640.0f));
    // The cast truncates toward zero: at height 224, y 2048 gives 3 / 0.46 = 6.52, printed as 6.
    const int ly = static_cast<int>((y - 2045.0f) / (height / 224.0f * 0.46f));
    sysStatus::Print(0, 1, "(%d,%d)", lx, ly);
}

void Locator::Draw() {
    const float s = static_cast<float>(size);
    const Vector2d scale(1.0f, 1.0f);
    // Sixteen units make one pixel: y 2048 with size 10 spans 32608 to 32928.
    Point2d a(16.0f * x, 16.0f * (y - s)), b(16.0f * x, 16.0f * (y + s));
    primDrawLine2D(&a, &b, 255, 0, 0, 255, scale, -1);
    Point2d c(16.0f * (x - s), 16.0f * y), e(16.0f * (x + s), 16.0f * y);
    primDrawLine2D(&c, &e, 255, 0, 0, 255, scale, -1);
}
