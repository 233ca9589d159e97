// The shell's start-up dialogues: the language screen preselected from the
// console's setting and wrapping at both ends, and the movie the intro and
// demo players choose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pad_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/pad_script_writer.h"
#include "flow/game.h"
#include "host/iop.h"
#include "shell/gameshell.h"

namespace {

constexpr u16 kUp = 0x1000, kDown = 0x4000, kCross = 0x40;

TEST(ShellStartup, LanguageScreenWrapsAtBothEnds) {
    const struct {
        const char* what;
        int console;
        std::vector<u16> presses;
        int language;
    } cases[] = {
        {"English, up wraps to Spanish", 1, {kUp}, 4},
        {"Italian preselected, down three times wraps to English", 5, {kDown, kDown, kDown}, 0},
        {"German preselected", 4, {}, 3},
        {"an unknown setting gives English", 9, {kDown}, 1},
    };
    const u8 language = Game::language;
    const int console = host::scf().language;
    for (const auto& c : cases) {
        const std::string dir = padtest::resetHost("startup");
        std::vector<fixtures::PadScriptStep> script = {{0, 0, 0, padtest::input(0)}};
        u64 frame = 200;
        for (u16 p : c.presses) {
            script.push_back({frame, 0, 0, padtest::input(p)});
            script.push_back({frame + 10, 0, 0, padtest::input(0)});
            frame += 20;
        }
        // Cross again and again: the screen ends on the first it sees.
        for (int i = 0; i < 20; i++, frame += 20) {
            script.push_back({frame, 0, 0, padtest::input(kCross)});
            script.push_back({frame + 10, 0, 0, padtest::input(0)});
        }
        host::options().padScript = dir + "/pad.txt";
        ASSERT_TRUE(fixtures::writePadScript(host::options().padScript, script));
        host::scf().language = c.console;
        Game::language = 7;
        ASSERT_EQ(engtest::run([] {
                      engtest::createFromDemoWad();
                      GameShell shell;
                      shell.GetLanguage();
                  }),
                  0);
        EXPECT_EQ(Game::language, c.language) << c.what;
    }
    host::scf().language = console;
    Game::language = language;
    padtest::resetHost("startup");
}

}  // namespace
