/*
 * Measures parts of a frame with hardware timer 0 and draws the results as labelled bars.
 * BeginFrame zeroes the count and clears last frame's figures, StartTimer and StopTimer add
 * intervals to numbered timers, and EndFrame closes the timer for the whole frame. Draw then turns
 * the stored counts into text and rectangles through sysGsText and sysGsRect. Init has to run
 * first, as it starts the hardware count and publishes pTheProfiler.
 */
#include "tSystem/sysProfiler.h"

#include <cstdio>
#include <cstring>

#include "plt/devfont.h"
#include "plt/kernel.h"
#include "tSystem/sysDisplayEnv.h"
#include "tSystem/sysGsDraw.h"
#include "tSystem/sysStatus.h"

sysProfiler* sysProfiler::pTheProfiler = nullptr;

namespace {

// Colours hold red in the low byte and alpha in the top one, as pack() builds them; this one is
// 0x8000FF00.
constexpr u32 kGreen = 0u | (255u << 8) | (0u << 16) | (128u << 24);
constexpr u32 kTickColour = 128u | (32u << 8) | (32u << 16) | (255u << 24);
constexpr u32 kMarkColour = 128u | (128u << 8) | (0u << 16) | (255u << 24);
constexpr int kStringBuffer = 12544;  // bytes of font packets for one label
constexpr int kLabelChars = 16;

u32 pack(u8 r, u8 g, u8 b, u8 a) { return u32(r) | (u32(g) << 8) | (u32(b) << 16) | (u32(a) << 24); }

void startCounting() {
    pltWrite32(kTimerMode(0), kTimerHblank);
    pltWrite32(kTimerCount(0), 0);
}

// Prints at most 16 characters in the debug font; the font's packet must
// fit the fixed string buffer.
void PrintXY(int x, int y, const char* text) {
    // The font size is counted in 16-byte quadwords, so the limit of 12544 bytes is 784 of them.
    if (pltDevFontSize(text, kLabelChars) * 16 > kStringBuffer)
        sysStatus::Error("sysProfTimer::PrintXY-pltDevFont took more memory than expected (stringbuf overflow)\n");
    sysGsText(x, y, pack(255, 255, 255, 128), text, kLabelChars);
}

}  // namespace

u32 sysProfilerCount() { return pltRead32(kTimerCount(0)) & 0xFFFF; }

// ---- one timer ---------------------------------------------------------------------

void sysProfTimer::Init() { Init(id, false, false); }

void sysProfTimer::Init(int id_, bool start, bool end) {
    // kNotRunning marks an idle timer; Start replaces it with a count and Stop puts it back.
    startCount = kNotRunning;
    lastStart = total = firstStart = lastStop = used = 0;
    colour = kGreen;
    name = nullptr;
    id = static_cast<s8>(id_);
    markCount = 0;
    intervals = 0;
    markBase = 0;
    std::memset(marks, 0, sizeof marks);
    hideMarks = 0;
    showStart = start;
    showEnd = end;
}

void sysProfTimer::Start(const char* n) {
    if (name && n && std::strcmp(name, n) != 0)
        sysStatus::Warning("More than 1 name given to timer %i (%s)\n", id, Name());
    // This only warns: the new start below replaces the old one, and the time since the old one is
    // not added.
    if (Running()) sysStatus::Warning("Timer %i (%s) started twice without stopping\n", id, Name());
    name = n;
    startCount = sysProfilerCount();
    // Holds the first start of the frame, since BeginFrame clears used.
    if (!used) firstStart = startCount;
    used = 1;
}

void sysProfTimer::Stop() {
    if (!Running()) {
        sysStatus::Warning("Timer %i (%s) was stopped but not started\n", id, Name());
        return;
    }
    const u32 now = sysProfilerCount();
    // Intervals add up: running from 10 to 30 and from 50 to 60 gives a total of 30, with
    // firstStart 10 and lastStop 60.
    total += now - startCount;
    lastStart = startCount;
    lastStop = now;
    if (intervals < 255) intervals++;
    startCount = kNotRunning;
}

void sysProfTimer::Mark() {
    // Marks past kMaxMarks are dropped. The first mark becomes the base from which Draw measures
    // the others.
    if (markCount >= kMaxMarks) return;
    const u32 now = sysProfilerCount();
    if (markCount == 0) markBase = now;
    marks[markCount++] = now;
}

void sysProfTimer::SetColor(u8 r, u8 g, u8 b, u8 a) { colour = pack(r, g, b, a); }

// Returns the height it took up, or 0 for a timer not started since BeginFrame, so the caller can
// stack the rows.
int sysProfTimer::Draw(int x, int y, float scale, bool frameMode) {
    if (!used) return 0;
    char label[64];
    std::snprintf(label, sizeof label, "(%i)", id);
    PrintXY(x - 4 * kPltDevFontCell, y, label);
    std::snprintf(label, sizeof label, "%s%s:", "", Name());
    PrintXY(x, y, label);
    std::snprintf(label, sizeof label, "%s%i", "", static_cast<int>(total));
    PrintXY(x + kLabelChars * kPltDevFontCell, y, label);
    // Screen coordinates are in sixteenths of a pixel. At scale 0.75 the unit is 12, so a count of
    // 100 becomes 1200, or 75 pixels.
    const float unit = scale * 16.0f;
    const int x0 = x + (showStart ? static_cast<int>(static_cast<float>(firstStart) * unit) : 0);
    // With showEnd the bar runs from the first start to the last stop, gaps included; otherwise it
    // shows running time only. For 10 to 30 and 50 to 60 that is 50 against 30.
    const u32 length = showEnd ? lastStop - firstStart : total;
    const int x1 = x0 + static_cast<int>(static_cast<float>(length) * unit);
    const int height = frameMode ? 48 : 96;
    u32 c = colour;
    // Darkens a bar that covers gaps. The mask drops the bit each channel shifts into its
    // neighbour, and alpha is kept: 0x8000FF00 becomes 0x80007F00.
    if (showStart && showEnd && intervals > 1)
        c = (c & 0xFF000000u) | ((c >> 1) & 0x007F7F7Fu);
    sysGsRect(x0, y + 128, x1, y + 128 + height, c, false);
    int drawn = 128 + height;
    if (!hideMarks && markCount > 1) {
        // One segment runs from each mark to the next, so four marks give three segments, in a row
        // below the bar.
        for (int i = 1; i < markCount; i++)
            sysGsRect(x + static_cast<int>(static_cast<float>(marks[i - 1] - markBase) * unit), y + drawn,
                      x + static_cast<int>(static_cast<float>(marks[i] - markBase) * unit), y + drawn + height,
                      kMarkColour, false);
        drawn += height;
    }
    return drawn;
}

// ---- the profiler ------------------------------------------------------------------------

sysProfiler::sysProfiler() : scale(0.75f), x(256), y(256), enabled(1), show(1) {
    for (int i = 0; i < kTimers; i++) timers[i].Init(i, false, false);
    frameTimer.Init(-1, false, false);
}

void sysProfiler::Init() { Init(256, 256); }

void sysProfiler::Init(int x_, int y_) {
    startCounting();
    pTheProfiler = this;
    frameTimer.Init(-1, false, false);
    for (int i = 0; i < kTimers; i++) timers[i].Init(i, false, false);
    x = x_;
    y = y_;
    scale = 0.75f;
    enabled = 1;
}

void sysProfiler::Enable(bool on) {
    // Restarts the count only on a change from off to on; enabling twice does not disturb a
    // running frame.
    if (on && !enabled) startCounting();
    enabled = on;
}

void sysProfiler::BeginFrame() {
    if (!enabled) return;
    // Zeroed before the frame timer starts, so the counts of this frame are measured from here.
    pltWrite32(kTimerCount(0), 0);
    auto check = [](sysProfTimer& t) {
        if (t.Running()) {
            sysStatus::Warning("Timer %i (%s) wasn't stopped last frame\n", t.id, t.Name());
            // The unfinished interval is dropped, and the next Start does not warn about a double
            // start.
            t.startCount = sysProfTimer::kNotRunning;
        }
    };
    check(frameTimer);
    frameTimer.total = 0;
    frameTimer.used = 0;
    frameTimer.intervals = 0;
    frameTimer.Start("Frame Time");
    // Name, colour and the show flags are kept from frame to frame; only the measurements are
    // cleared.
    for (sysProfTimer& t : timers) {
        check(t);
        t.total = 0;
        t.firstStart = 0;
        t.markCount = 0;
        t.intervals = 0;
        t.used = 0;
    }
}

void sysProfiler::EndFrame() {
    if (enabled) frameTimer.Stop();
}

void sysProfiler::StartTimer(int i, const char* name) {
    if (enabled && i >= 0 && i < kTimers) timers[i].Start(name);
}

void sysProfiler::StopTimer(int i) {
    if (enabled && i >= 0 && i < kTimers) timers[i].Stop();
}

void sysProfiler::SetTimerColor(int i, u8 r, u8 g, u8 b, u8 a) {
    if (i >= 0 && i < kTimers) timers[i].SetColor(r, g, b, a);
}

void sysProfiler::SetAllTimerColors(u8 r, u8 g, u8 b, u8 a) {
    for (sysProfTimer& t : timers) t.SetColor(r, g, b, a);
    frameTimer.SetColor(r, g, b, a);
}

void sysProfiler::ShowStartTime(bool on) {
    for (sysProfTimer& t : timers) t.showStart = on;
}

void sysProfiler::ShowEndTime(bool on) {
    for (sysProfTimer& t : timers) t.showEnd = on;
}

void sysProfiler::Draw(int width, int height) {
    if (!enabled || !show) return;
    sysDisplayEnv* env = sysDisplayEnv::pTheDisplayEnv;
    const bool frameMode = env ? env->settings.fieldFrame == 1 : true;
    const int ox = env ? env->settings.offsetX : 32768, oy = env ? env->settings.offsetY : 32768;
    // Turns the drawing offset into the left screen edge: offset 32768 and width 640 give (2048 -
    // 320) * 16 = 27648, and x is added in sixteenths of a pixel.
    const int left = (ox / 16 - width / 2) * 16 + x;
    const int top = (oy / 16 - (frameMode ? height / 4 : height / 2)) * 16 + y;
    // The depth test is off while drawing, so the bars show over the scene, and goes back on at
    // the end.
    if (env) env->SetZTest(false);
    // An NTSC field has 262 lines, so the ticks stand one field apart: 3144 units, or 196.5
    // pixels, at scale 0.75.
    const int step = static_cast<int>(262.0f * scale * 16.0f);
    for (int i = 0; i < 32; i++) sysGsRect(left + i * step, top, left + i * step + 16, top + 64, kTickColour, false);
    int at = top + 128;
    at += frameTimer.Draw(left, at, scale, frameMode) + 0;
    for (sysProfTimer& t : timers) {
        const int h = t.Draw(left, at, scale, frameMode);
        // An unused timer returns 0 and leaves no empty row.
        if (h) at += h < 128 ? 128 : h;
    }
    if (env) env->SetZTest(true);
}
