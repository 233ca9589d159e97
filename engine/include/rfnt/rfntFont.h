// The debug font: a 5 x 7 bitmap font drawn straight to the GS as single
// points, one per lit pixel, a small DMA transfer per character. For a few
// labels: at a screen position or at a world point.
#pragma once
#include <array>
#include "vecmath.h"

enum { kRfntGlyphs = 58, kRfntGlyphBytes = 35, kRfntCell = 8, kRfntTextSize = 256 };

// Glyphs "!" (0x21) to "Z" (0x5A), 7 rows of 5 bytes each (0 or 0xFF).
extern const std::array<u8, kRfntGlyphs * kRfntGlyphBytes> ramfont;
extern s32 rfont_color[4];
extern u8 rfont_alpha;
extern u16 rfont_visibility;

void add_rfont(u16 x, u16 y, int z, u8 r, u8 g, u8 b, char* text);
void add_rfont_char(u16 x, u16 y, int z, char* c);
void set_rfont_alpha(u8 a);
void set_rfont_color(u8 r, u8 g, u8 b);
void set_rfont_visible(u16 v);

class rfntFont {
public:
    static u8 red, green, blue, alpha;
    static Vector3d cullMin, cullMax;
    static const Vector3d defaultCullMin, defaultCullMax;

    static void SetVisible(bool visible) { set_rfont_visible(visible ? 1 : 0); }
    static void Print(int x, int y, int z, const char* format, ...) __attribute__((format(printf, 4, 5)));
    static void Print(int x, int y, const char* format, ...) __attribute__((format(printf, 3, 4)));
    static void Print(const Point4d& p, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void PrintCenter(const Point4d& p, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void Print(const Point4d& p, const Matrix& m, const char* format, ...) __attribute__((format(printf, 3, 4)));
    static void PrintCenter(const Point4d& p, const Matrix& m, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void SetCull(const Vector3d& min, const Vector3d& max) {
        cullMin = min;
        cullMax = max;
    }
    static void SetDefaultCull() {
        cullMin = defaultCullMin;
        cullMax = defaultCullMax;
    }
};
