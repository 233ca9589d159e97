// The shell's start-up dialogues: the language screen preselected from the
// console's setting and wrapping at both ends, and the movie the intro and
// demo players choose.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/file_fixture.h"
#include "common/pad_fixture.h"
#include "engine/engine_fixture.h"
#include "fixtures/demo_icons.h"
#include "fixtures/pad_script_writer.h"
#include "flow/game.h"
#include "host/iop.h"
#include "shell/gameshell.h"
#include "shell/mcgame_poll.h"
#include "tSystem/sysDisplayEnv.h"

namespace VORUNDEL_TEST_FILE {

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

// The start-up card check: a card whose save set exists passes even when
// full, without a warning; a full card without one warns until cross goes
// on; no card shows its message until cross goes on without one. The screens
// leave the black clear colour behind them.
TEST(ShellStartup, CardCheck) {
    const struct {
        const char* what;
        bool saveSet;
        bool full, noCard;
        bool warned;
    } cases[] = {
        {"full, the save set there", true, true, false, false},
        {"full, no save set", false, true, false, true},
        {"no card", false, false, true, true},
    };
    for (const auto& c : cases) {
        const std::string dir = padtest::resetHost("startup");
        std::vector<fixtures::PadScriptStep> script = {{0, 0, 0, padtest::input(0)}};
        for (u64 frame = 200; frame < 800; frame += 20) {
            script.push_back({frame, 0, 0, padtest::input(kCross)});
            script.push_back({frame + 10, 0, 0, padtest::input(0)});
        }
        host::options().padScript = dir + "/pad.txt";
        ASSERT_TRUE(fixtures::writePadScript(host::options().padScript, script));
        engtest::mountDisc(filetest::wadOf(fixtures::demoIconFiles()));
        u8 clear[4] = {};
        ASSERT_EQ(engtest::run([&] {
                      engtest::createFromDemoWad();
                      if (c.saveSet) {
                          mcgCommandResult r{};
                          ASSERT_TRUE(mcgRunToEnd([] { return mcgCreateGameDataNB(0); }, r));
                      }
                      host::McFaults f;
                      f.full = c.full;
                      f.noCard = c.noCard;
                      host::mcSetFaults(0, f);
                      sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv;
                      d->SetClearColor(1, 2, 3, 4);
                      GameShell shell;
                      shell.CheckMemoryCard();
                      std::memcpy(clear, d->clearColour, 4);
                      host::mcClearFaults();
                  }),
                  0)
            << c.what;
        const u8 black[4] = {0, 0, 0, 255}, before[4] = {1, 2, 3, 4};
        EXPECT_EQ(std::memcmp(clear, c.warned ? black : before, 4), 0) << c.what << " " << int(clear[0]);
    }
    engtest::mountDisc();
    padtest::resetHost("startup");
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
