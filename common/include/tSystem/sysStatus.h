// The status console: three debug-text consoles drawn over the game picture
// (per-frame print text, timed warnings, errors) and the program's one
// fatal-error path.
#pragma once
#include <cstddef>
#include "plt/types.h"
#include "vecmath.h"

enum ConsoleMode : s32 {
    kConsoleOnce = 0,   // shown at the next Draw, then cleared
    kConsoleTimed = 1,  // shown at every Draw for holdTime frames after the last print
    kConsoleHold = 2,   // the next Draw stops the game for holdTime frames
    kConsoleHalt = 3,   // the next Draw shows the text in a frame loop that never ends
};

// What the hold and halt loops need of the display (the display environment
// provides them; until it is wired the calls do nothing and the view is the
// default 640 x 224 view with drawing offsets of 2048 pixels).
struct sysConsoleDisplay {
    void (*beginFrame)();
    void (*endFrame)();
    void (*syncPath)();  // wait for the GS paths to drain
    bool (*exists)();    // the display environment has been created
    // Drawing offsets (GS units) and view size (pixels).
    void (*view)(int* offsetX, int* offsetY, int* viewWidth, int* viewHeight);
};
void sysSetConsoleDisplay(const sysConsoleDisplay* display);  // null: the defaults

class sysConsole {
public:
    s32 handle;          // platform console, -1 while closed
    s32 x, y;            // top-left corner, GS primitive coordinates
    s32 columns, lines;  // size in 8 x 8 pixel characters
    s32 margin;          // backdrop margin, GS units (64)
    u32 flags;           // bit 0: backdrop on
    u32 backdropColour;  // RGBA, red in bits 0-7
    ConsoleMode mode;
    u16 countdown;       // frames left in modes 1-3; 65535 (-1) when nothing to show
    u16 holdTime;        // frames to show after a print (240)

    enum { kFlagBackdrop = 1, kBufferSize = 512, kMargin = 64, kDefaultHold = 240 };

    sysConsole() { Init(); }
    ~sysConsole() { Destroy(); }
    sysConsole(const sysConsole&) = delete;
    sysConsole& operator=(const sysConsole&) = delete;

    void Init();
    void Init(int x, int y, int columns, int lines, ConsoleMode mode);
    void Destroy();
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Printf(int column, int row, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void Clear();
    void Draw();
    void ShowConsole();
    void SetBackdrop(bool on, u8 r, u8 g, u8 b, u8 a);
    void SetColor(int index, u8 r, u8 g, u8 b, u8 a);
    void SetCurrentColorIndex(int index);
    void SetMode(ConsoleMode m) { mode = m; }
    bool IsOpen() const { return handle != -1; }

    // The shared packet that sets the alpha-blending environment.
    static u128 alphaEnv[2];
    static void InitAlphaEnvironment();

private:
    void printText(const char* text);
};
static_assert(sizeof(sysConsole) == 40);
static_assert(offsetof(sysConsole, mode) == 32 && offsetof(sysConsole, countdown) == 36 &&
              offsetof(sysConsole, holdTime) == 38);

// The file a loader is reading while this lives: a fatal error that stops
// the run names it on the program's failure line when its own text does not.
class sysFileScope {
public:
    explicit sysFileScope(const char* name);
    ~sysFileScope();
    sysFileScope(const sysFileScope&) = delete;
    sysFileScope& operator=(const sysFileScope&) = delete;
    // The innermost file being read, or null.
    static const char* Current();
    // The last file the file system opened (the failure line's fallback).
    static void NoteOpened(const char* name);
    static const char* LastOpened();
    // Forgets every scope (a run stopped inside one leaves it open).
    static void Reset();
};

// A chunk or file id as a message quotes it: four characters in quotes, any
// that is not printable as \xNN ("'SK\x00\x01'").
const char* sysQuoteId(const void* id, char (&out)[24]);

class sysStatus {
public:
    sysConsole printConsole;
    sysConsole warningConsole;
    sysConsole errorConsole;
    s16 x, y, columns;
    s16 printLines;
    u8 warningsEnabled;
    u8 errorsOnScreen;

    static sysStatus* pTheStatus;

    sysStatus();
    ~sysStatus();
    static sysStatus* Status() { return pTheStatus; }

    void Init(int x, int y, int columns);
    void Draw(bool showPrint);
    void SetDisplayTime(int frames);
    void SetEnableWarnings(bool on) { warningsEnabled = on; }
    bool GetEnableWarnings() const { return warningsEnabled != 0; }
    void SetErrorsOnScreen(bool on) { errorsOnScreen = on; }

    // These work on the instance when it exists. Before it does, Print does
    // nothing, warnings are off, and errors reach the terminal and stop.
    static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void Print(int column, int row, const char* format, ...) __attribute__((format(printf, 3, 4)));
    static void Print(const Point4d* point, const Matrix* matrix, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void WarningHold(const char* format, ...) __attribute__((format(printf, 1, 2)));
    [[noreturn]] static void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void Assert(const char* file, int line, bool condition, const char* text1, const char* text2);
    static void Assert(const char* file, int line, bool condition, const char* text);

    // The failure line a fatal error stops the run with: the message on
    // one line, with the file being read named when the message does not.
    static void FailureLine(char* out, unsigned size, const char* message);

private:
    [[noreturn]] static void halt(const char* consoleText, const char* failure);
};
static_assert(sizeof(sysStatus) == 132);
static_assert(offsetof(sysStatus, x) == 120 && offsetof(sysStatus, printLines) == 126 &&
              offsetof(sysStatus, warningsEnabled) == 128 && offsetof(sysStatus, errorsOnScreen) == 129);
