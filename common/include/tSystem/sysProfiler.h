// The frame profiler: 16 numbered timers and a frame timer counted in
// horizontal blanks on hardware timer 0, drawn as bars over the picture.
#pragma once
#include "plt/types.h"

class sysProfTimer {
public:
    u32 startCount;  // all ones when not running
    u32 lastStart;
    u32 total;
    u32 firstStart;
    u32 lastStop;
    u32 used;
    u32 colour;  // RGBA, red in bits 0-7
    const char* name;
    s8 id;
    u8 markCount;
    u8 intervals;  // intervals finished this frame, held at 255
    u32 markBase;
    u32 marks[32];
    u32 hideMarks;
    u32 showStart;
    u32 showEnd;

    enum { kMaxMarks = 32, kNotRunning = 0xFFFFFFFFu };

    void Init();
    void Init(int id, bool showStart, bool showEnd);
    void Start(const char* name);
    void Stop();
    void Mark();
    void SetColor(u8 r, u8 g, u8 b, u8 a);
    bool Running() const { return startCount != kNotRunning; }
    // Draws the bar at (x, y) GS coordinates; returns its height in GS units.
    int Draw(int x, int y, float scale, bool frameMode);
    const char* Name() const { return name ? name : "<unnamed>"; }
};

class sysProfiler {
public:
    sysProfTimer timers[16];
    sysProfTimer frameTimer;
    float scale;  // GS units per count / 16
    s32 x, y;
    s32 enabled;
    s32 show;

    enum { kTimers = 16 };
    static sysProfiler* pTheProfiler;

    sysProfiler();
    void Init();
    void Init(int x, int y);
    void Enable(bool on);
    void BeginFrame();
    void EndFrame();
    void Draw(int width, int height);
    void StartTimer(int i, const char* name);
    void StopTimer(int i);
    void SetTimerColor(int i, u8 r, u8 g, u8 b, u8 a);
    void SetAllTimerColors(u8 r, u8 g, u8 b, u8 a);
    void ShowStartTime(bool on);
    void ShowEndTime(bool on);

    static void Start(int i, const char* name) {
        if (pTheProfiler) pTheProfiler->StartTimer(i, name);
    }
    static void Stop(int i) {
        if (pTheProfiler) pTheProfiler->StopTimer(i);
    }
    static void SetColor(int i, u8 r, u8 g, u8 b, u8 a) {
        if (pTheProfiler) pTheProfiler->SetTimerColor(i, r, g, b, a);
    }
    static void SetAllColors(u8 r, u8 g, u8 b, u8 a) {
        if (pTheProfiler) pTheProfiler->SetAllTimerColors(r, g, b, a);
    }
};

// The current count of hardware timer 0 (scan lines this frame).
u32 sysProfilerCount();
