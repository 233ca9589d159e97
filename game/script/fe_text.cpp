// The commands that print text messages and windows at script positions with
// the thread's text settings, and those that recolour, fade, move in depth,
// rescale, show and remove a printed message through its variable.
#include <cstdio>
#include <cstring>

#include "script/frontend.h"
#include "shell/StringTable.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "tSystem/sysStatus.h"

namespace {

constexpr s32 kTextDepth = 1048560;  // the depth of all script text
constexpr u64 kGlyphTest = 0x5101B;   // alpha GEQUAL 1, FB_ONLY on failure; depth GEQUAL

FrontendManager& fe() { return *gFrontendManager; }

float number(const char* line, int n) {
    char field[32];
    fe_get_field(line, n, field, sizeof field);
    return fe().fe_get_number(field);
}

// The most script units a coordinate takes: the font manager keeps
// positions in sixteenths, which must stay within 32 bits.
constexpr s32 kMostUnits = 0x7FF0000;

// A script number made a whole number of units, saturated.
s32 units(float value) {
    const s32 n = fe_to_int(value);
    return n > kMostUnits ? kMostUnits : (n < -kMostUnits ? -kMostUnits : n);
}

// The resolved text of field n into `out` (`size` bytes, the field's limit).
void textField(const char* line, int n, char* out, unsigned size) {
    char* field = new char[size];
    fe_get_field(line, n, field, size);
    std::snprintf(out, size, "%s", fe().fe_get_data(field));
    delete[] field;
}

// The string-table text of field n's whole number, or null.
const char* tableText(const char* line, int n) {
    char field[512];
    fe_get_field(line, n, field, sizeof field);
    const s32 id = fe_to_int(fe().fe_get_number(field));
    return gStringTableManager ? gStringTableManager->GetString(id) : nullptr;
}

// Releases what the variable holds, if it exists.
void release(const char* name) {
    if (dvar* v = fe().variables.lookup(name)) fe().fe_free_data(v);
}

// The font manager with fonts to print in; null when there are none (a disc
// without fonts runs without text).
FontManager* printer() {
    FontManager* fm = fe_fonts();
    return fm && fm->fontCount > 0 ? fm : nullptr;
}

void store(CurrentVariables& vars, const char* name, TextMessage* message) {
    dvar v;
    v.handle = fe_message_handle(message);
    v.type = kVarTextMessage;
    vars[StaticString<32>(name)] = v;
}

enum Anchor { kTopLeft, kCentred };

// Steps 3 to 8 of every positioned print: the old message goes, the text is
// printed in the thread's font with its settings, the variable holds it.
void printAt(ScriptThread* th, CurrentVariables& vars, const char* name, s32 x, s32 y, const char* text, Anchor anchor) {
    release(name);
    TextMessage* m = nullptr;
    if (FontManager* fm = printer()) {
        fm->SetDefaultFont(static_cast<unsigned char>(th->font & 0xFF));
        if (text && text[0]) {
            IVector3d p;
            p.x = x;
            p.y = y;
            p.z = kTextDepth;
            m = fm->PrintString(&p, text, th->textTime, &th->effects, nullptr);
            if (m && anchor == kCentred) m->SetHandle(1);
        }
    }
    store(vars, name, m);
    if (FontManager* fm = printer()) fm->SetDefaultFont(static_cast<unsigned char>(0));
}

// x: the whole part plus 2045; y: with `truncateFirst` the whole part is
// scaled, else the number itself.
s32 drawX(const char* line) { return units(number(line, 2)) + 2045; }
s32 drawY(const char* line, bool truncateFirst) {
    const float y = number(line, 3);
    const float scaled = truncateFirst ? static_cast<float>(units(y)) * 0.46f : y * 0.46f;
    return units(scaled) + 2045;
}

int window(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool checked) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    TextEffects effects = th->effects;
    effects.scale = number(line, 6);
    FontManager* fm = printer();
    TextWindow* w = nullptr;
    if (fm)
        w = fm->CreateWindow(units(number(line, 2)), units(number(line, 3)), units(number(line, 4)),
                             units(number(line, 5)), static_cast<short>(fe_to_int(number(line, 7))), kTextDepth);
    const char* text = nullptr;
    if (checked) {
        text = tableText(line, 8);
        if (!text) {
            sysStatus::Warning("TextWin() - Could not find string");
            if (fm) fm->KillWindow(w);
            return thread;
        }
    }
    release(name);
    if (fm) fm->SetDefaultFont(static_cast<unsigned char>(th->font & 0xFF));
    if (!checked) text = tableText(line, 8);
    TextMessage* m = nullptr;
    if (fm && text && text[0]) m = fm->PrintString(nullptr, text, th->textTime, &effects, w);
    store(vars, name, m);
    if (fm) fm->SetDefaultFont(static_cast<unsigned char>(0));
    return thread;
}

// A colour byte: the whole part's low 8 bits.
u8 byteOf(float v) { return static_cast<u8>(fe_to_int(v) & 0xFF); }

void colourFields(const char* line, int first, u8* out) {
    for (int i = 0; i < 4; i++) out[i] = byteOf(number(line, first + i));
}

// The message of the variable named in field 1; null when there is none.
TextMessage* messageOf(const char* line) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    return fe().fe_get_text(name);
}

// Removes the variable named in field 1 from the store.
void deleteVariable(const char* line, CurrentVariables& vars) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    const int i = vars.find(StaticString<32>(name));
    if (i >= 0) vars.remove(static_cast<u32>(i));
}

}  // namespace

// ---- printing --------------------------------------------------------------------------------

int fe_Text(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool&) {
    char name[32], text[128];
    fe_get_field(line, 1, name, sizeof name);
    const s32 x = drawX(line), y = drawY(line, false);
    textField(line, 4, text, sizeof text);
    printAt(th, vars, name, x, y, text, kTopLeft);
    return thread;
}

int fe_TextCat(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool&) {
    char name[32], a[32], b[32], text[64];
    fe_get_field(line, 1, name, sizeof name);
    const s32 x = drawX(line), y = drawY(line, true);
    textField(line, 4, a, sizeof a);
    textField(line, 5, b, sizeof b);
    std::snprintf(text, sizeof text, "%s%s", a, b);
    printAt(th, vars, name, x, y, text, kTopLeft);
    return thread;
}

int fe_TextCenter(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool&) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    const s32 x = drawX(line), y = drawY(line, true);
    printAt(th, vars, name, x, y, tableText(line, 4), kCentred);
    return thread;
}

int fe_TextCenterV(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool&) {
    char name[32], text[32];
    fe_get_field(line, 1, name, sizeof name);
    const s32 x = drawX(line), y = drawY(line, true);
    textField(line, 4, text, sizeof text);
    printAt(th, vars, name, x, y, text, kCentred);
    return thread;
}

int fe_TextLeft(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool&) {
    char name[32];
    fe_get_field(line, 1, name, sizeof name);
    const s32 x = drawX(line), y = drawY(line, true);
    printAt(th, vars, name, x, y, tableText(line, 4), kTopLeft);
    return thread;
}

int fe_TextWin(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool&) {
    return window(thread, line, th, vars, true);
}

int fe_TextWinId(int thread, char* line, ScriptThread* th, CurrentVariables& vars, bool&) {
    return window(thread, line, th, vars, false);
}

int fe_TextDefault(int thread, char* line, ScriptThread* th, CurrentVariables&, bool&) {
    th->textTime = number(line, 1);
    th->effects.timeLeft = number(line, 2);
    th->effects.fadeOut = number(line, 3);
    th->effects.strobe = number(line, 4);
    th->effects.scale = number(line, 5);
    u8* colours[4] = {th->effects.startColour, th->effects.fadeOutColour, th->effects.mainColour,
                      th->effects.strobeColour};
    for (int c = 0; c < 4; c++)
        for (int i = 0; i < 4; i++)
            colours[c][i] = static_cast<u8>(fe_to_int(number(line, 6 + 4 * c + i) * 128.0f) & 0xFF);
    return thread;
}

// ---- effects on a printed message --------------------------------------------------------------

int fe_TextFXRGBA(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    if (TextMessage* m = messageOf(line)) colourFields(line, 2, m->fx.mainColour);
    return thread;
}

int fe_TextFXFadeInRGBA(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    if (TextMessage* m = messageOf(line)) {
        const float time = number(line, 2);
        colourFields(line, 3, m->fx.startColour);
        m->SetFadeIn(time);
    }
    return thread;
}

int fe_TextFXFadeOutRGBA(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    if (TextMessage* m = messageOf(line)) {
        const float time = number(line, 2);
        colourFields(line, 3, m->fx.fadeOutColour);
        m->fx.fadeOut = time;
        m->fx.flags &= static_cast<u16>(~kTextKeepAlive);
    }
    return thread;
}

int fe_TextFXFadeCurrRGBA(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    if (TextMessage* m = messageOf(line)) {
        const float time = number(line, 2);
        colourFields(line, 3, m->fx.fadeOutColour);
        m->fx.flags |= kTextKeepAlive;
        FontManager* fm = fe_fonts();
        m->FadeOut(fm ? fm->Clock() : 0.0f, time);
    }
    return thread;
}

int fe_TextFXStrobeRGBA(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    if (TextMessage* m = messageOf(line)) {
        const float period = number(line, 2);
        colourFields(line, 3, m->fx.strobeColour);
        m->fx.strobe = period;
    }
    return thread;
}

int fe_TextFXFadeIn(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    if (TextMessage* m = messageOf(line)) m->SetFadeIn(number(line, 2));
    return thread;
}

int fe_TextFXFadeOut(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    if (TextMessage* m = messageOf(line)) {
        m->fx.fadeOut = number(line, 2);
        m->fx.flags &= static_cast<u16>(~kTextKeepAlive);
    }
    return thread;
}

int fe_TextFXStrobe(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    if (TextMessage* m = messageOf(line)) m->fx.strobe = number(line, 2);
    return thread;
}

int fe_TextSetTestMode(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    if (TextMessage* m = messageOf(line)) {
        const u64 test = fe_to_int(number(line, 2)) == 1 ? kGlyphTest : 0;
        for (u32 i = 0; i < m->spriteCount; i++)
            if (Sprite_TexNoRot* s = m->sprites[i]) s->test1 = test;
    }
    return thread;
}

int fe_TextSetZ(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    if (TextMessage* m = messageOf(line)) m->SetZ(fe_to_int(number(line, 2)));
    return thread;
}

int fe_TextSetZRel(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    if (TextMessage* m = messageOf(line)) {
        const s64 z = static_cast<s64>(kTextDepth) + fe_to_int(number(line, 2));
        m->SetZ(z > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<s32>(z));
    }
    return thread;
}

int fe_TextSetScale(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    if (TextMessage* m = messageOf(line)) m->SetScale(number(line, 2));
    return thread;
}

int fe_TextOn(int thread, char* line, ScriptThread*, CurrentVariables&, bool&) {
    if (TextMessage* m = messageOf(line)) {
        // The steady colour becomes the one shown, on every glyph at once.
        std::memcpy(m->fx.currColour, m->fx.mainColour, 4);
        fe_fonts()->ShowMessage(m);
    }
    return thread;
}

int fe_TextFadeOut(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    if (TextMessage* m = messageOf(line)) {
        m->fx.flags &= static_cast<u16>(~kTextKeepAlive);
        fe_fonts()->FadeOutMessage(m, 0.0f, false);
    }
    deleteVariable(line, vars);
    return thread;
}

int fe_TextOff(int thread, char* line, ScriptThread*, CurrentVariables& vars, bool&) {
    if (TextMessage* m = messageOf(line)) fe_fonts()->KillMessage(m);
    deleteVariable(line, vars);
    return thread;
}
