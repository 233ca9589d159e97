/*
 * Shows a run's prints, warnings and fatal errors on text consoles, and ends the run after a fatal
 * one. The static calls of sysStatus format a message into one of three sysConsole objects held by
 * the single status that pTheStatus points to, and Draw later shows them, with each console's mode
 * deciding for how long. Error and a failed Assert go through halt, which first builds fFailure
 * from the message and the file being read, because that line is what the run ends with. The
 * consoles reach the display through the function table fDisplay, which has harmless defaults
 * until sysSetConsoleDisplay installs another.
 */
#include "tSystem/sysStatus.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "plt/kernel.h"
#include "tSystem/sysDevCons.h"
#include "tSystem/sysPrintf.h"

// ---- the display the hold and halt loops use -----------------------------------

namespace {

void noFrame() {}
bool displayExists() { return true; }
// Offsets are in sixteenths of a pixel and sizes in whole pixels, as the point overload of Print
// expects: 32768 / 16 - 640 / 2 puts the left edge at 1728, and 32768 / 16 - 224 / 2 puts the top
// at 1936.
void defaultView(int* offsetX, int* offsetY, int* viewWidth, int* viewHeight) {
    *offsetX = 32768;
    *offsetY = 32768;
    *viewWidth = 640;
    *viewHeight = 224;
}
// displayExists answers true here, so the assert in sysStatus::Draw passes even when no display
// was installed.
const sysConsoleDisplay kDefaultDisplay = {noFrame, noFrame, noFrame, displayExists, defaultView};
sysConsoleDisplay fDisplay = kDefaultDisplay;

// The two alphaEnv quadwords are static and shared by the consoles, so the first Init builds them
// and later ones skip it.
bool fAlphaEnvBuilt = false;

// Red lands in the lowest byte and alpha in the highest: (0, 40, 0, 128) becomes 0x80002800.
u32 packRgba(u8 r, u8 g, u8 b, u8 a) {
    return u32(r) | (u32(g) << 8) | (u32(b) << 16) | (u32(a) << 24);
}

// Formats a line that may be cut at the buffer's size, as every message is.
void formatLine(char* out, unsigned size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void formatLine(char* out, unsigned size, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(out, size, format, ap);
    va_end(ap);
}

// The exit code of a run that a fatal error ended.
constexpr int kErrorExitCode = 1;

}  // namespace

// ---- the file being read ----------------------------------------------------------

namespace {
// The names are copied: a loader's name may live on its stack, and a run that
// a fatal error stops may leave its scopes open.
constexpr int kFileScopes = 8;
char fFileScopes[kFileScopes][128];
// Counts open scopes, including those beyond kFileScopes whose names are not stored, so that each
// destructor still undoes exactly one constructor.
int fFileScopeDepth = 0;
char fLastOpened[128];
// The extra 160 bytes hold the longest file note: 25 characters of lead-in, a name of up to 127
// and the closing bracket make 153.
char fFailure[sysConsole::kBufferSize + 160];

// Whether `text` names `file` already ('/' and '\' alike, any case).
bool names(const char* text, const char* file) {
    const size_t n = std::strlen(file);
    // An empty name counts as already present, so the caller adds no note for it.
    if (n == 0) return true;
    // Tries a match at each position, so a path inside a longer sentence is found: "bad DATA\A.AT
    // here" names "data/a.at".
    for (const char* at = text; *at; at++) {
        size_t k = 0;
        for (; k < n && at[k]; k++) {
            char a = at[k], b = file[k];
            if (a == '\\') a = '/';
            if (b == '\\') b = '/';
            // The casts matter because tolower is undefined for negative values, which a plain
            // char above 0x7F can have.
            if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(b))) break;
        }
        if (k == n) return true;
    }
    return false;
}
}  // namespace

sysFileScope::sysFileScope(const char* name) {
    if (fFileScopeDepth < kFileScopes)
        std::snprintf(fFileScopes[fFileScopeDepth], sizeof fFileScopes[0], "%s", name ? name : "");
    fFileScopeDepth++;
}
sysFileScope::~sysFileScope() {
    // The test keeps the depth from going negative when Reset ran while this scope was still open.
    if (fFileScopeDepth > 0) fFileScopeDepth--;
}
const char* sysFileScope::Current() {
    // With ten scopes open the depth is clamped to 8 and slot 7 is returned, the innermost name
    // that was stored. An empty name gives null, which lets FailureLine fall back on the last
    // opened file.
    const int top = (fFileScopeDepth < kFileScopes ? fFileScopeDepth : kFileScopes) - 1;
    return top >= 0 && fFileScopes[top][0] ? fFileScopes[top] : nullptr;
}
void sysFileScope::Reset() {
    fFileScopeDepth = 0;
    fLastOpened[0] = 0;
}
void sysFileScope::NoteOpened(const char* name) {
    std::snprintf(fLastOpened, sizeof fLastOpened, "%s", name ? name : "");
}
const char* sysFileScope::LastOpened() { return fLastOpened[0] ? fLastOpened : nullptr; }

// Turns a four-byte id into quoted text, with unprintable bytes and the quote itself as hex: 'A',
// 'B', 0, 10 gives 'AB\x00\x0A'. The longest result is 2 quotes, 4 times 4 characters and the
// terminator, 19 bytes, which fits the 24. The id needs no terminator, but four bytes must be
// readable.
const char* sysQuoteId(const void* id, char (&out)[24]) {
    const u8* c = static_cast<const u8*>(id);
    char* at = out;
    *at++ = '\'';
    for (int k = 0; k < 4; k++) {
        if (c[k] >= 0x20 && c[k] < 0x7F && c[k] != '\'')
            *at++ = static_cast<char>(c[k]);
        else
            at += std::snprintf(at, 5, "\\x%02X", c[k]);
    }
    *at++ = '\'';
    *at = 0;
    return out;
}

void sysStatus::FailureLine(char* out, unsigned size, const char* message) {
    // One line: the message's line breaks become spaces, trailing ones go.
    unsigned n = 0;
    // Stops one short of size to leave room for the terminator. A message that fills the buffer
    // therefore loses its end, and the file note after it as well.
    for (const char* c = message; *c && n + 1 < size; c++) out[n++] = (*c == '\n' || *c == '\r') ? ' ' : *c;
    while (n > 0 && out[n - 1] == ' ') n--;
    out[n] = 0;
    if (const char* file = sysFileScope::Current()) {
        // The note is added only when the message does not name the file itself. An open scope
        // takes precedence over the last opened file, which is merely a hint.
        if (!names(out, file)) std::snprintf(out + n, size - n, " (in %s)", file);
    } else if (const char* last = sysFileScope::LastOpened()) {
        if (!names(out, last)) std::snprintf(out + n, size - n, " (the last file read was %s)", last);
    }
}

// The table is copied, so the caller's need not outlive the call; null brings the defaults back.
void sysSetConsoleDisplay(const sysConsoleDisplay* display) { fDisplay = display ? *display : kDefaultDisplay; }

// ---- sysConsole ------------------------------------------------------------------

u128 sysConsole::alphaEnv[2];

void sysConsole::InitAlphaEnvironment() {
    // GIF tag: one A+D write, end of packet.
    alphaEnv[0].lo = 1u | (1u << 15) | (1ull << 60);
    alphaEnv[0].hi = 0xE;
    // ALPHA_1: (Cs - Cd) * As + Cd, fixed alpha 0x80.
    alphaEnv[1].lo = 0x44ull | (0x80ull << 32);
    alphaEnv[1].hi = 0x42;
    fAlphaEnvBuilt = true;
}

void sysConsole::Init() {
    // Overwrites the handle without closing it, so a console that may be open has to go through
    // Destroy first.
    handle = -1;
    x = y = columns = lines = 0;
    margin = kMargin;
    flags = 0;
    backdropColour = 0;
    mode = kConsoleOnce;
    // Read as a signed 16-bit number this is -1, so the timed, hold and halt modes draw nothing
    // until printText starts the countdown.
    countdown = 65535;
    holdTime = kDefaultHold;
    if (!fAlphaEnvBuilt) InitAlphaEnvironment();
}

void sysConsole::Init(int x_, int y_, int columns_, int lines_, ConsoleMode mode_) {
    if (IsOpen()) Destroy();
    x = x_;
    y = y_;
    columns = columns_;
    lines = lines_;
    mode = mode_;
    const int h = pltDevConsOpen(x_, y_, columns_, lines_);
    // A failed open returns 0, which is stored as -1, the same value a closed console has; the
    // calls below then do nothing.
    handle = h == 0 ? -1 : h;
    Clear();
    SetColor(0, 0, 0, 0, 0);
    SetColor(1, 255, 255, 255, 255);
    SetCurrentColorIndex(1);
    SetBackdrop(false, 0, 0, 0, 0);
    margin = kMargin;
}

void sysConsole::Destroy() {
    if (IsOpen()) pltDevConsClose(handle);
    handle = -1;
}

void sysConsole::printText(const char* text) {
    if (!IsOpen()) return;
    pltDevConsPuts(handle, text);
    // Each new text restarts the full hold time. A once console needs no countdown, since its Draw
    // clears the text straight after showing it.
    if (mode != kConsoleOnce) countdown = holdTime;
}

void sysConsole::Printf(const char* format, ...) {
    if (!IsOpen()) return;
    char buffer[kBufferSize];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    printText(buffer);
}

void sysConsole::Printf(int column, int row, const char* format, ...) {
    if (!IsOpen()) return;
    char buffer[kBufferSize];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    pltDevConsLocate(handle, column, row);
    printText(buffer);
}

void sysConsole::Clear() {
    if (IsOpen()) pltDevConsClear(handle);
}

void sysConsole::SetBackdrop(bool on, u8 r, u8 g, u8 b, u8 a) {
    flags = on ? (flags | kFlagBackdrop) : (flags & ~u32(kFlagBackdrop));
    backdropColour = packRgba(r, g, b, a);
}

void sysConsole::SetColor(int index, u8 r, u8 g, u8 b, u8 a) {
    if (IsOpen()) pltDevConsSetColor(handle, index, r, g, b, a);
}

void sysConsole::SetCurrentColorIndex(int index) {
    if (IsOpen()) pltDevConsSetColorIndex(handle, index);
}

// The alpha environment, the backdrop sprite and the text go to the draw
// function as one image.
void sysConsole::ShowConsole() {
    // Draws without clearing the text or touching the countdown; that is left to Draw. The
    // backdrop reaches margin units beyond the text grid on every side.
    if (!IsOpen()) return;
    fDisplay.syncPath();
    sysConsoleImage image{};
    image.alphaEnv = alphaEnv;
    image.alphaEnvQwords = 2;
    image.backdrop = (flags & kFlagBackdrop) != 0;
    image.backdropX0 = x - margin;
    image.backdropY0 = y - margin;
    image.backdropX1 = x + columns * kDevConsCell + margin;
    image.backdropY1 = y + lines * kDevConsCell + margin;
    image.backdropColour = backdropColour;
    image.text = pltDevConsGet(handle);
    sysConsoleDrawImage(image);
}

void sysConsole::Draw() {
    if (!IsOpen()) return;
    switch (mode) {
    case kConsoleOnce:
        ShowConsole();
        Clear();
        break;
    case kConsoleTimed:
        // With a hold time of 3 the text shows on three calls and is cleared when the countdown
        // reaches 0. The next call still draws the emptied console, because 0 is not negative, and
        // wraps the countdown to 65535, which reads as -1 and stops the drawing.
        if (static_cast<s16>(countdown) < 0) break;
        ShowConsole();
        countdown = static_cast<u16>(countdown - 1);
        if (countdown == 0) Clear();
        break;
    case kConsoleHold: {
        if (static_cast<s16>(countdown) < 1) break;
        // Draw is called inside an open frame, so that frame is closed first. The loop then blocks
        // for holdTime complete frames, and a new frame is opened afterwards for the caller to
        // carry on in.
        fDisplay.endFrame();
        for (int i = 0; i < static_cast<s16>(holdTime); i++) {
            fDisplay.beginFrame();
            fDisplay.syncPath();
            ShowConsole();
            fDisplay.endFrame();
        }
        fDisplay.beginFrame();
        // Zero keeps the next Draw from holding again until another text is printed.
        countdown = 0;
        Clear();
        break;
    }
    case kConsoleHalt:
        if (static_cast<s16>(countdown) < 1) break;
        fDisplay.endFrame();
        // The console shows this frame for ever. The host shows it once and
        // then ends the run with the error's code (see sysStop).
        fDisplay.beginFrame();
        fDisplay.syncPath();
        ShowConsole();
        fDisplay.endFrame();
        // fFailure must be filled before this mode is drawn; halt does so before it calls Draw.
        sysStopFailing(kErrorExitCode, fFailure);
    }
}

// ---- sysStatus --------------------------------------------------------------------

sysStatus* sysStatus::pTheStatus = nullptr;

sysStatus::sysStatus() : x(0), y(0), columns(0), printLines(20), warningsEnabled(0), errorsOnScreen(0) {
    // Checked before pTheStatus is replaced and the file names are reset, so a failure here still
    // reports through the earlier status and its file.
    Assert(__FILE__, __LINE__, pTheStatus == nullptr, "!pTheStatus");
    pTheStatus = this;
    sysFileScope::Reset();  // a new run: no file of an earlier one is being read
}

sysStatus::~sysStatus() {
    // A status that is not the current one leaves the pointer alone.
    if (pTheStatus == this) pTheStatus = nullptr;
}

void sysStatus::Init(int x_, int y_, int columns_) {
    x = static_cast<s16>(x_);
    y = static_cast<s16>(y_);
    columns = static_cast<s16>(columns_);
    printConsole.Init(x_, y_, columns_, printLines, kConsoleOnce);
    // Must follow the console's Init, which switches the backdrop off. The same order holds for
    // the two consoles below.
    printConsole.SetBackdrop(false, 0, 0, 0, 128);
    warningConsole.Init(x_, y_, columns_, 3, kConsoleTimed);
    warningConsole.SetBackdrop(true, 0, 40, 0, 128);
    errorConsole.Init(x_, y_, columns_, 3, kConsoleHold);
    errorConsole.SetBackdrop(true, 0, 0, 40, 128);
    // Both start off: until they are switched on, warnings are dropped and a fatal error ends the
    // run without drawing its console.
    warningsEnabled = 0;
    errorsOnScreen = 0;
}

void sysStatus::Draw(bool showPrint) {
    Assert(__FILE__, __LINE__, fDisplay.exists(), "sysDisplayEnv::DisplayEnv()");
    if (showPrint) printConsole.ShowConsole();
    // Cleared even when it is not shown, so hidden prints do not pile up from one Draw to the
    // next.
    printConsole.Clear();
    warningConsole.Draw();
    // Comes last because it may block for the whole hold time or end the run.
    errorConsole.Draw();
}

void sysStatus::SetDisplayTime(int frames) {
    // Keep frames at 32767 or below: the countdown is compared as a signed 16-bit number, so a
    // larger value reads as negative and the text is not shown. It takes effect at the next print.
    warningConsole.holdTime = static_cast<u16>(frames);
    errorConsole.holdTime = static_cast<u16>(frames);
}

// A macro because va_start must run in the variadic function itself. The buffer is declared
// outside the do block so that the caller can use it afterwards.
#define FORMAT_INTO(buffer, format)                           \
    char buffer[sysConsole::kBufferSize];                     \
    do {                                                      \
        va_list ap;                                           \
        va_start(ap, format);                                 \
        std::vsnprintf(buffer, sizeof buffer, format, ap);    \
        va_end(ap);                                           \
    } while (0)

void sysStatus::Print(const char* format, ...) {
    if (!pTheStatus) return;
    FORMAT_INTO(buffer, format);
    // Passed through "%s" so that a percent sign in the finished text is not taken as a format
    // again.
    pTheStatus->printConsole.Printf("%s", buffer);
}

void sysStatus::Print(int column, int row, const char* format, ...) {
    if (!pTheStatus) return;
    FORMAT_INTO(buffer, format);
    pTheStatus->printConsole.Printf(column, row, "%s", buffer);
}

void sysStatus::Print(const Point4d* point, const Matrix* matrix, const char* format, ...) {
    if (!pTheStatus) return;
    FORMAT_INTO(buffer, format);
    Point4d out;
    matrixRotTransPers(&out, matrix, point, 0);
    int offsetX, offsetY, viewWidth, viewHeight;
    fDisplay.view(&offsetX, &offsetY, &viewWidth, &viewHeight);
    // The projected point and the console's position are both in sixteenths of a pixel. Each is
    // turned into 8-pixel cells from the view's left or top edge, and their difference is the cell
    // inside the console. With left at 1728, a point at x 32768 is pixel 2048, cell 40; a console
    // at x 27904 starts at cell 2, so the text goes to column 38.
    const int left = offsetX / 16 - viewWidth / 2;
    const int top = offsetY / 16 - viewHeight / 2;
    const int px = static_cast<int>(out.x) / 16;
    const int py = static_cast<int>(out.y) / 16;
    sysStatus& s = *pTheStatus;
    const int column = (px - left) / 8 - (s.printConsole.x / 16 - left) / 8;
    const int row = (py - top) / 8 - (s.printConsole.y / 16 - top) / 8;
    // A text whose start falls outside the console is dropped. The 20 matches the printLines the
    // console was opened with.
    if (column >= 0 && column < s.printConsole.columns && row >= 0 && row < 20)
        s.printConsole.Printf(column, row, "%s", buffer);
}

void sysStatus::Warning(const char* format, ...) {
    if (!pTheStatus || !pTheStatus->warningsEnabled) return;
    FORMAT_INTO(buffer, format);
    ::Printf("Warning: %s\n", buffer);
    pTheStatus->warningConsole.Printf("Warning: %s", buffer);
}

void sysStatus::WarningHold(const char* format, ...) {
    if (!pTheStatus || !pTheStatus->warningsEnabled) return;
    FORMAT_INTO(buffer, format);
    ::Printf("Warning: %s\n", buffer);
    // Shares the error console with halt, which changes its mode and backdrop, so both are set on
    // each call. The next Draw then blocks for the hold time.
    sysConsole& c = pTheStatus->errorConsole;
    c.SetBackdrop(true, 0, 0, 40, 128);
    c.SetMode(kConsoleHold);
    c.Printf("Warning: %s", buffer);
}

void sysStatus::halt(const char* consoleText, const char* failure) {
    // Has to come first, since drawing a halt console already ends the run with fFailure.
    FailureLine(fFailure, sizeof fFailure, failure);
    if (pTheStatus && pTheStatus->errorsOnScreen) {
        sysConsole& c = pTheStatus->errorConsole;
        c.SetMode(kConsoleHalt);
        c.SetBackdrop(true, 64, 20, 20, 128);
        // Printing starts the countdown, without which the halt case of Draw would skip the
        // message.
        c.Printf("%s", consoleText);
        c.Draw();
    }
    // Without on-screen errors (or with nothing left to show) the console
    // spins for ever; the host ends the run instead (see sysStop).
    sysStopFailing(kErrorExitCode, fFailure);
}

void sysStatus::Error(const char* format, ...) {
    // Works without a status too: the message is still logged, and halt skips the console when
    // pTheStatus is null.
    FORMAT_INTO(buffer, format);
    ::Printf("Error: %s\n", buffer);
    char text[sysConsole::kBufferSize];
    formatLine(text, sizeof text, "Error: %s", buffer);
    // The console text carries the "Error: " prefix, while the failure line is built from the bare
    // message.
    halt(text, buffer);
}

// Static and independent of a live status, which lets the sysStatus constructor use it before
// pTheStatus is set.
void sysStatus::Assert(const char* file, int line, bool condition, const char* text1, const char* text2) {
    if (condition) return;
    ::Printf("Assert failed - line %i of %s: %s (%s)\n", line, file, text2, text1);
    char text[sysConsole::kBufferSize];
    formatLine(text, sizeof text, "Assert failed - line %i of %s: %s (%s)", line, file, text1, text2);
    halt(text, text);
}

void sysStatus::Assert(const char* file, int line, bool condition, const char* text) {
    if (condition) return;
    ::Printf("Assert failed - line %i of %s: (%s)\n", line, file, text);
    char text2[sysConsole::kBufferSize];
    formatLine(text2, sizeof text2, "Assert failed - line %i of %s: (%s)", line, file, text);
    halt(text2, text2);
}
