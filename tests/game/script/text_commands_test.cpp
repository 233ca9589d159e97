// The script commands that print text messages and change them, run on a
// console with the effects' font manager, the demo fonts and string tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/sys_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/demo_font.h"
#include "fixtures/demo_text.h"
#include "fixtures/script_writer.h"
#include "fixtures/spf_writer.h"
#include "flow/game.h"
#include "flow/scene.h"
#include "fx/sfx.h"
#include "script/frontend.h"
#include "game/script/text_console_fixture.h"
#include "particle/particle.h"
#include "sprite/font.h"
#include "sprite/sprite.h"
#include "sprite/spriteEd.h"
#include "sprite/spriteMan.h"
#include "tex/texVramManager2.h"
#include "tRender/tRenderEnv.h"
#include "tSystem/sysStatus.h"

namespace VORUNDEL_TEST_FILE {

namespace {

using scripttest::exec;
using scripttest::fe;
using scripttest::fonts;
using scripttest::withText;

TextMessage* message(const char* name) { return fe().fe_get_text(name); }
const dvar* var(const char* name) { return fe().variables.lookup(name); }
s32 glyphZ(const TextMessage* m) { return fontSpriteWord(m->sprites[0], 2); }
std::string colour(const u8* c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," + std::to_string(c[3]);
}

TEST(TextCommands, PositionsAnchorsAndDepth) {
    withText([] {
        ASSERT_EQ(fonts()->fontCount, 5);
        struct Case {
            const char* line;
            s32 x, y;
            bool centred;
        } cases[] = {
            {"Text t,10.7,2.9,Hi", 2055, 2046, false},     {"TextCat t,10.7,2.9,Hi,There", 2055, 2045, false},
            {"TextCenterV t,10.7,2.9,Hi", 2055, 2045, true}, {"TextCenter t,10.7,2.9,100", 2055, 2045, true},
            {"TextLeft t,10.7,2.9,100", 2055, 2045, false},  {"Text t,-10.7,-2.9,Hi", 2035, 2044, false},
            {"Text t,nan,1e20,Hi", 2045, 0x7FF0000 + 2045, false},  // saturated within the 12.4 range
            {"TextCat t,-1e30,0,A,B", -0x7FF0000 + 2045, 2045, false},
        };
        for (const Case& c : cases) {
            exec(c.line);
            TextMessage* m = message("t");
            ASSERT_NE(m, nullptr) << c.line;
            EXPECT_EQ(m->cursorX, c.x * 16) << c.line;
            EXPECT_EQ(m->cursorY, c.y * 16) << c.line;
            EXPECT_EQ(m->z, 1048560) << c.line;
            EXPECT_EQ((m->fx.flags & kTextCentred) != 0, c.centred) << c.line;
            EXPECT_EQ(var("t")->type, kVarTextMessage);
        }
        // The string-table text is what the string number names.
        exec("TextLeft t,0,0,100");
        EXPECT_EQ(message("t")->spriteCount, std::strlen("THE RUINS"));
    });
}

TEST(TextCommands, ReplacingMissingTextsAndTheFont) {
    withText([] {
        FontManager* fm = fonts();
        exec("Text t,0,0,Old");
        const u32 oldHandle = var("t")->handle;
        exec("Text t,0,0,New");
        EXPECT_NE(var("t")->handle, oldHandle);
        EXPECT_EQ(fm->MessageFromHandle(oldHandle), nullptr);
        EXPECT_NE(message("t"), nullptr);
        // No text: the variable holds no message.
        for (const char* line : {"Text t,0,0,", "TextCenter t,0,0,999", "TextLeft t,0,0,999", "TextCat t,0,0,,"}) {
            exec(line);
            ASSERT_NE(var("t"), nullptr) << line;
            EXPECT_EQ(var("t")->type, kVarTextMessage) << line;
            EXPECT_EQ(var("t")->handle, 0u) << line;
        }
        // A number variable becomes a message variable.
        fe().variables["n"] = d_set_value(4.0f);
        exec("Text n,0,0,Four");
        EXPECT_NE(message("n"), nullptr);
        // The thread's font prints, the default font is 0 afterwards.
        exec("TextSetFont 1");
        exec("Text f,0,0,A");
        ASSERT_NE(message("f"), nullptr);
        EXPECT_EQ(message("f")->sprites[0]->anim.texture, fm->images[1]);
        EXPECT_EQ(fm->current, 0);
        exec("TextSetFont 0");
        // Two texts of 31 characters: all 62 print.
        fe().variables["a"] = d_set_data(std::string(31, 'A').c_str());
        fe().variables["b"] = d_set_data(std::string(31, 'B').c_str());
        exec("TextCat c,0,0,a,b");
        EXPECT_EQ(message("c")->spriteCount, 62);
        // A 40-character name is its first 31.
        exec("Text " + std::string(40, 'n') + ",0,0,Long");
        EXPECT_NE(message(std::string(31, 'n').c_str()), nullptr);
    });
}

TEST(TextCommands, TextDefaultAndWindows) {
    withText([] {
        FontManager* fm = fonts();
        ScriptThread& th = fe().threads[0];
        exec("TextDefault 5,0.5,0.25,0.1,1.5,1,2,0.5,1.99,0,0,0,0,1,1,1,1,-1,3,0.004,0.0078");
        EXPECT_EQ(th.textTime, 5.0f);
        EXPECT_EQ(th.effects.timeLeft, 0.5f);
        EXPECT_EQ(th.effects.fadeOut, 0.25f);
        EXPECT_EQ(th.effects.strobe, 0.1f);
        EXPECT_EQ(th.effects.scale, 1.5f);
        EXPECT_EQ(colour(th.effects.startColour), "128,0,64,254");
        EXPECT_EQ(colour(th.effects.fadeOutColour), "0,0,0,0");
        EXPECT_EQ(colour(th.effects.mainColour), "128,128,128,128");
        EXPECT_EQ(colour(th.effects.strobeColour), "128,128,0,0");
        // A window at scale 2: the message is twice the size, the thread's scale stays.
        const int windows = fm->windowCount;
        exec("TextWin w,-200,-100,200,100,2,20,101");
        TextMessage* m = message("w");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->fx.scale, 2.0f);
        EXPECT_EQ(th.effects.scale, 1.5f);
        ASSERT_NE(m->window, nullptr);
        EXPECT_EQ(fm->windowCount, windows + 1);
        EXPECT_EQ(m->window->left, 1845 * 16);
        EXPECT_EQ(m->window->lineSpacing, 20 * 16);
        // Two lines: the hint's line break moved the window's cursor down a line.
        EXPECT_GE(m->window->lineCount, 1);
        // A missing string: a warning, the new window goes, the variable stays.
        sysStatus::pTheStatus->SetEnableWarnings(true);
        systest::TerminalCapture terminal;
        exec("TextWin w,-200,-100,200,100,2,20,999");
        EXPECT_NE(terminal.text().find("TextWin() - Could not find string"), std::string::npos);
        EXPECT_EQ(fm->windowCount, windows + 1);
        EXPECT_EQ(message("w"), m);
        sysStatus::pTheStatus->SetEnableWarnings(false);
        // TextWinId does not check: the old message goes, the empty window
        // goes at the font manager's next update.
        exec("TextWinId w,-200,-100,200,100,1,20,999");
        EXPECT_EQ(var("w")->handle, 0u);
        fm->Update();
        EXPECT_EQ(fm->windowCount, windows);
    });
}

TEST(TextCommands, Effects) {
    withText([] {
        FontManager* fm = fonts();
        exec("Text t,0,0,Glow");
        TextMessage* m = message("t");
        ASSERT_NE(m, nullptr);
        struct Case {
            const char* line;
            std::function<void(TextMessage*)> check;
        } cases[] = {
            {"TextFXRGBA t,300,-1,128,1e12", [](TextMessage* t) { EXPECT_EQ(colour(t->fx.mainColour), "44,255,128,255"); }},
            {"TextFXRGBA t,nan,0.9,127.9,-256", [](TextMessage* t) { EXPECT_EQ(colour(t->fx.mainColour), "0,0,127,0"); }},
            {"TextFXFadeInRGBA t,0,200,10,10,10",
             [](TextMessage* t) {
                 // Lowered to the steady colour where that is smaller; 0 s fades in over 0.0166 s.
                 EXPECT_EQ(colour(t->fx.startColour), "0,0,10,0");
                 EXPECT_FLOAT_EQ(t->fx.timeLeft, 0.0166f);
             }},
            {"TextFXFadeCurrRGBA t,2,128,128,128,0",
             [](TextMessage* t) {
                 EXPECT_TRUE(t->fx.flags & kTextKeepAlive);
                 EXPECT_EQ(colour(t->fx.fadeOutColour), "128,128,128,0");
                 EXPECT_EQ(t->fx.fadeOut, 2.0f);
                 EXPECT_EQ(t->duration, 2.0f);
             }},
            {"TextFXFadeOutRGBA t,3,1,2,3,4",
             [](TextMessage* t) {
                 EXPECT_FALSE(t->fx.flags & kTextKeepAlive);
                 EXPECT_EQ(colour(t->fx.fadeOutColour), "1,2,3,4");
                 EXPECT_EQ(t->fx.fadeOut, 3.0f);
             }},
            {"TextFXStrobeRGBA t,0.5,9,8,7,6",
             [](TextMessage* t) {
                 EXPECT_EQ(t->fx.strobe, 0.5f);
                 EXPECT_EQ(colour(t->fx.strobeColour), "9,8,7,6");
                 // Only stored: no command starts a strobe.
                 EXPECT_NE(t->fx.state, kTextStrobeToStrobe);
             }},
            {"TextFXFadeOut t,1.5", [](TextMessage* t) { EXPECT_EQ(t->fx.fadeOut, 1.5f); }},
            {"TextFXStrobe t,0.25", [](TextMessage* t) { EXPECT_EQ(t->fx.strobe, 0.25f); }},
            {"TextFXFadeIn t,2", [](TextMessage* t) { EXPECT_EQ(t->fx.timeLeft, 2.0f); }},
            {"TextSetTestMode t,1.9", [](TextMessage* t) { EXPECT_EQ(t->sprites[0]->test1, 0x5101Bu); }},
            {"TextSetTestMode t,2", [](TextMessage* t) { EXPECT_EQ(t->sprites[0]->test1, 0u); }},
            {"TextSetZ t,1000.7", [](TextMessage* t) { EXPECT_EQ(glyphZ(t), 1000); }},
            {"TextSetZRel t,-16", [](TextMessage* t) { EXPECT_EQ(glyphZ(t), 1048544); }},
            {"TextSetZRel t,0", [](TextMessage* t) { EXPECT_EQ(glyphZ(t), 1048560); }},
            {"TextSetScale t,3", [](TextMessage* t) { EXPECT_EQ(t->fx.scale, 3.0f); }},
            {"TextOn t",
             [](TextMessage* t) {
                 EXPECT_EQ(colour(t->fx.currColour), colour(t->fx.mainColour));
                 EXPECT_EQ(colour(t->colour), colour(t->fx.mainColour));
             }},
        };
        for (const Case& c : cases) {
            exec(c.line);
            ASSERT_EQ(message("t"), m) << c.line;
            c.check(m);
        }
        // Names that hold no message change nothing and make no variable.
        fe().variables["num"] = d_set_value(1.0f);
        for (const char* line : {"TextFXRGBA nothing,1,2,3,4", "TextOn num", "TextSetZ num,5"}) exec(line);
        EXPECT_EQ(var("nothing"), nullptr);
        EXPECT_EQ(var("num")->type, kVarNumber);

        // TextOff kills at once; TextFadeOut at the next update; both delete the variable.
        exec("TextOff t");
        EXPECT_FALSE(fm->IsMessage(m));
        EXPECT_EQ(var("t"), nullptr);
        exec("TextOn t");
        EXPECT_EQ(var("t"), nullptr);
        exec("Text f,0,0,Fade");
        TextMessage* f = message("f");
        exec("TextFXFadeCurrRGBA f,2,0,0,0,0");
        exec("TextFadeOut f");
        EXPECT_EQ(var("f"), nullptr);
        EXPECT_TRUE(fm->IsMessage(f));
        EXPECT_FALSE(f->fx.flags & kTextKeepAlive);
        // The font manager's next update after a moment kills it.
        ParticleManager* clock = game.sfxManager.particleManager;
        clock->running = 1;
        clock->stamp = 0;
        clock->total = 1u << 24;
        fm->Update();
        EXPECT_FALSE(fm->IsMessage(f));
        exec("TextOff num");
        EXPECT_EQ(var("num"), nullptr);
    });
}

// A message the font manager killed (at the end of its life) is out of reach
// of its variable, also once a new message has taken its slot.
TEST(TextCommands, AKilledMessageIsOutOfReach) {
    withText([] {
        FontManager* fm = fonts();
        exec("Text a,0,0,Short");
        TextMessage* a = message("a");
        ASSERT_NE(a, nullptr);
        fm->KillMessage(a);
        exec("Text b,0,0,Later");
        TextMessage* b = message("b");
        ASSERT_EQ(b, a);  // the same record again
        EXPECT_EQ(message("a"), nullptr);
        exec("TextFXRGBA a,1,2,3,4");
        EXPECT_NE(colour(b->fx.mainColour), "1,2,3,4");
        exec("TextOff a");
        exec("Delete a");
        exec("Text a,5,5,Again");
        EXPECT_TRUE(fm->IsMessage(b));
        EXPECT_EQ(message("b"), b);
    });
}

// Removing a variable that holds a message: Delete takes the message with it;
// Strlen and a smaller store leave theirs on screen, out of reach.
TEST(TextCommands, WhatBecomesOfAMessageWhenItsVariableGoes) {
    withText([] {
        FontManager* fm = fonts();
        exec("Text d,0,0,Deleted");
        TextMessage* d = message("d");
        exec("Delete d");
        EXPECT_FALSE(fm->IsMessage(d));
        EXPECT_EQ(var("d"), nullptr);
        exec("Text s,0,0,Measured");
        TextMessage* s = message("s");
        exec("Strlen s,hello");
        EXPECT_TRUE(fm->IsMessage(s));
        EXPECT_EQ(var("s")->value, 5.0f);
        exec("Text zz,0,0,Last");
        TextMessage* z = message("zz");
        const u32 kept = fe().variables.count - 1;
        exec("SetVariableSize " + std::to_string(kept));
        EXPECT_EQ(var("zz"), nullptr);
        EXPECT_TRUE(fm->IsMessage(z));
        exec("SetVariableSize 40");
        // Arithmetic overwrites a message variable without releasing it.
        exec("Text m,0,0,Sum");
        TextMessage* sum = message("m");
        exec("Add m,1");
        EXPECT_TRUE(fm->IsMessage(sum));
        EXPECT_EQ(var("m")->type, kVarNumber);
    });
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
