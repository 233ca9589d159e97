// The shell's start-up dialogues, which the boot flow does not call: the
// memory-card check with its message screens (no card, not enough space,
// checking), the five-language screen and the intro and demo movies. Each
// runs its own frame loop on the main thread.
#include <cstdio>

#include "eng/engUtil.h"
#include "env/envYModel.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "flow/levelmanager.h"
#include "fx/sfx.h"
#include "plt/gs.h"
#include "plt/scf.h"
#include "shell/gameshell.h"
#include "shell/mcgame_poll.h"
#include "sound/movie.h"
#include "sound/sound.h"
#include "sprite/fader.h"
#include "sprite/font.h"
#include "tSystem/sysControl.h"
#include "tSystem/sysDisplayEnv.h"

// The language screen's lines, in the order of Game::language 0..4: as
// shown, and as shown on the highlighted line.
const char* const aLanguages[5] = {"ENGLISH", "FRAN\xC7" "AIS", "ITALIANO", "DEUTSCH", "ESPA\xD1OL"};
const char* const aSelectedLanguages[5] = {"english", "fran~G\xE7~ais", "italiano", "deutsch", "espa\xF1ol"};

namespace {

constexpr u32 kCross = 0x40, kTriangle = 0x10, kUp = 0x1000, kDown = 0x4000;
constexpr s32 kCardOfThisConsole = 2;
// Dialogue clocks count frames in fixed steps and not measured time: 0.5 is about 30 frames at
// whatever rate the display runs.
constexpr float kFrame = 1.0f / 60.0f;
constexpr int kMovieSoundAccept = 470, kMovieSoundBack = 471, kMoveSound = 469;

// Gives the presses found by the latest control system update, which dialogueFrame makes, so a
// loop reads it once after each frame. Without a controller it gives 0 and no key ever answers.
u32 newButtons() {
    sysControlSystem* cs = sysControlSystem::s_ControlSystem;
    sysController* c = cs ? cs->GetController(0) : nullptr;
    return c ? c->newButtons : 0;
}

void playSound(int id) {
    if (gSoundManager) gSoundManager->playSound(id, -1, -1, &SoundManager::defaultAdvancedSettings);
}

void setClear(u8 r, u8 g, u8 b, u8 a) {
    if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) d->SetClearColor(r, g, b, a);
}
void beige() { setClear(180, 149, 104, 128); }

Fader* fader() { return gLevelManager ? gLevelManager->getFader() : nullptr; }
// Runs in frames while the dialogues' leaving time runs in steps of kFrame. 30 frames match a
// leaveIn of 0.5, so the picture is black about when the loop ends.
void fadeToBlack(int frames) {
    if (Fader* f = fader()) {
        IColorVector from{0, 0, 0, 0}, to{0, 0, 0, 128};
        f->Start(from, to, frames, nullptr, 0);
    }
}
void resetFader() {
    if (Fader* f = fader()) f->Init();
}

// One frame of a dialogue: keys, the screen effects, the effects, the
// end-of-frame drawing.
void dialogueFrame() {
    engBeginFrame();
    if (sysControlSystem* cs = sysControlSystem::s_ControlSystem) cs->Update();
    if (Fader* f = fader()) {
        f->Update();
        f->Draw();
    }
    if (gSfxManager) {
        gSfxManager->update();
        gSfxManager->draw();
    }
    // The drawing DMA has to be finished before the frame is closed.
    engWaitD1();
    engEndFrame();
}

void emptyFrames(int n) {
    for (int i = 0; i < n; i++) {
        engBeginFrame();
        engEndFrame();
    }
}

// Back to the black clear colour with automatic clearing, two empty frames.
void blackAgain() {
    setClear(0, 0, 0, 255);
    if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) d->SetAutoClearFrame(1);
    emptyFrames(2);
}

// Lets a card command that is still running end and drops its answer. The dialogues can leave
// their loops with a query under way, and the next one starts queries of its own.
void waitForCardCommand() {
    mcgCommandResult r{};
    mcgWaitForEnd(r);
}

// The texts of a message screen: the message in its window and the two
// button legends.
struct MessageScreen {
    FontManager* fonts = gSfxManager ? gSfxManager->fontManager : nullptr;
    TextWindow* window = nullptr;
    TextMessage* texts[5] = {};
    explicit MessageScreen(int stringId) { show(stringId); }
    // The texts live as long as the object, so the dialogues hold it in an inner block to remove
    // them before they wait for the card or run empty frames.
    ~MessageScreen() { hide(); }
    static const char* string(int id) {
        // A missing string table or string gives an empty text, so PrintString is never handed a
        // null pointer.
        const char* s = gStringTableManager ? gStringTableManager->GetString(id) : nullptr;
        return s ? s : "";
    }
    void show(int stringId) {
        // Without a font manager nothing is shown, but the dialogue's loop, keys and card polling
        // still work.
        if (!fonts) return;
        fonts->SetDefaultFont(0);
        window = fonts->CreateWindow(-280, -64, 280, 240, 9, 0xFFFF0);
        texts[0] = fonts->PrintString(0, 0, string(stringId), -1.0f, window);
        texts[1] = fonts->PrintString(2000, 2072, "~EX~", -1.0f, nullptr);
        texts[2] = fonts->PrintString(2024, 2074, string(1101), -1.0f, nullptr);
        texts[3] = fonts->PrintString(2000, 2084, "~TR~", -1.0f, nullptr);
        texts[4] = fonts->PrintString(2024, 2086, string(1102), -1.0f, nullptr);
    }
    // Each pointer is cleared once its message or window is killed, so hiding twice is harmless:
    // ShowCheckingMessage hides early and the destructor hides again.
    void hide() {
        if (!fonts) return;
        for (TextMessage*& t : texts) {
            if (t) fonts->KillMessage(t);
            t = nullptr;
        }
        if (window) fonts->KillWindow(window);
        window = nullptr;
    }
};

// A card-info answer for card slot 0: true when the command was started and
// has ended successfully (`r` holds it); polled, one step a call.
struct CardPoll {
    bool running = false;
    // A call either starts a query or looks at the running one, so an answer takes at least two
    // calls. If the start fails, running stays false and the next call tries again; after an
    // answer the next call starts a new query.
    bool step(mcgCommandResult& r) {
        if (!running) {
            running = mcgGetCardInfoNB(0);
            return false;
        }
        if (!mcgGetStatus(r)) return false;
        running = false;
        return r.success == 1;
    }
};

}  // namespace

// Goes round until the card is usable, the player gives up or a query fails. Each further round
// asks for the card info afresh, since the card may have been changed during a dialogue.
void GameShell::CheckMemoryCard() {
    // Rounded up to whole units of 1024, the unit freeSpace is compared in: 1024 gives 1 and 1025
    // gives 2.
    const int needed = (mcgGetSpaceNeeded() + 1023) / 1024;
    int warnings = 0;
    for (;;) {
        mcgCommandResult r{};
        if (!mcgRunToEnd([] { return mcgGetCardInfoNB(0); }, r)) break;
        const s32 type = r.cardInfo.cardType;
        if (type == 0 || type == 1 || type == 3) {
            int answer;
            bool found = false;
            // Answer 2 asks for another look at the card, and the message returns as long as
            // CheckForCard finds none. A card found either way restarts the check; answer 0 ends
            // it.
            while ((answer = ShowNoMemCardMessage(needed)) == 2)
                if ((found = CheckForCard() != 0)) break;
            if (found || answer == 1) continue;
            break;
        }
        if (type != kCardOfThisConsole || !r.cardInfo.formatState) break;
        mcgCommandResult dir{};
        if (!mcgGameDataExistsNB(0)) break;
        // Existing game data is enough on its own, because the free space matters only when the
        // data has yet to be made.
        if (mcgWaitForEnd(dir).success == 1 || needed <= r.cardInfo.freeSpace) break;
        warnings++;
        beige();
        // 0x40 means the player went on or the card became good enough. 0x10 shows the checking
        // message and then tests the card again.
        if (MemoryCardWarningLoop(needed) == 0x40) break;
        ShowCheckingMessage();
    }
    // MemoryCardWarningLoop leaves the beige clear colour set, so it is undone once here, after
    // the last warning.
    if (warnings) blackAgain();
}

// Returns 0 when the player goes on without a card, 1 when a fitting card appeared and 2 when the
// player asks for a new check.
int GameShell::ShowNoMemCardMessage(int) {
    pltGsSyncV(0);
    if (sysDisplayEnv* d = sysDisplayEnv::pTheDisplayEnv) d->ResetRecentVblanks();
    beige();
    int result = -1;
    float leaveIn = -1.0f;
    CardPoll poll;
    {
        MessageScreen screen(1010);
        // leaveIn is negative while no answer is given. Once set it counts down: 0.5 keeps the
        // screen for about 30 more frames, and 0.01 ends the loop at the next test without another
        // frame.
        while (leaveIn < 0.0f || (leaveIn -= kFrame) > 0.0f) {
            dialogueFrame();
            // After an answer the frames go on for the fade, but keys and the card can no longer
            // change the result.
            if (result >= 0) continue;
            const u32 keys = newButtons();
            mcgCommandResult r{};
            if (keys & kCross) {
                playSound(kMovieSoundAccept);
                fadeToBlack(30);
                result = 0, leaveIn = 0.5f;
            } else if (keys & kTriangle) {
                playSound(kMovieSoundBack);
                result = 2, leaveIn = 0.5f;
            } else if (poll.step(r) && r.cardInfo.cardType == kCardOfThisConsole) {
                result = 1, leaveIn = 0.01f;
            }
        }
    }
    waitForCardCommand();
    // On 2 the beige background stays, because the caller goes straight on to CheckForCard's
    // screen.
    if (result < 2) {
        blackAgain();
        resetFader();
    }
    return result;
}

// Returns 0x40 to leave the check and 0x10 to look at the card again. These equal the cross and
// triangle bits, but the card's own answers give them too.
int GameShell::MemoryCardWarningLoop(int needed) {
    int result = -1;
    float leaveIn = -1.0f;
    bool askDirectory = false, running = false;
    {
        MessageScreen screen(1009);
        while (result < 0 || (leaveIn -= kFrame) > 0.0f) {
            dialogueFrame();
            if (result >= 0) continue;
            const u32 keys = newButtons();
            if (keys & kCross) {
                playSound(kMovieSoundAccept);
                fadeToBlack(15);
                result = 0x40, leaveIn = 0.5f;
                continue;
            }
            if (keys & kTriangle) {
                playSound(kMovieSoundBack);
                result = 0x10, leaveIn = 0.0f;
                continue;
            }
            // Card info and the save-directory check in turn.
            mcgCommandResult r{};
            if (!running) {
                // If the query cannot be started, running stays false and the same one is tried
                // again next frame.
                running = askDirectory ? mcgGameDataExistsNB(0) : mcgGetCardInfoNB(0);
                continue;
            }
            if (!mcgGetStatus(r)) continue;
            running = false;
            if (askDirectory && r.success == 1) result = 0x40, leaveIn = 0.0f;
            // Enough free space on a fitting card ends the warning with 0x40. A type of 0 ends it
            // with 0x10, so that CheckMemoryCard starts over and shows its no-card message if that
            // is still the answer.
            if (!askDirectory && r.success == 1) {
                if (r.cardInfo.cardType == kCardOfThisConsole && r.cardInfo.freeSpace >= needed)
                    result = 0x40, leaveIn = 0.0f;
                else if (r.cardInfo.cardType == 0)
                    result = 0x10, leaveIn = 0.0f;
            }
            // The turn passes even when the query failed, so one failing query does not keep the
            // other from being asked.
            askDirectory = !askDirectory;
        }
    }
    waitForCardCommand();
    resetFader();
    return result;
}

void GameShell::ShowCheckingMessage() {
    MessageScreen screen(1011);
    for (float t = 4.0f; t > 0.0f; t -= kFrame) {
        // 0.0667 is four steps of kFrame, so the message is gone for about the last four frames.
        if (t <= 0.0667f) screen.hide();
        dialogueFrame();
    }
}

int GameShell::CheckForCard() {
    waitForCardCommand();
    int found = 0;
    CardPoll poll;
    {
        MessageScreen screen(1011);
        for (float t = 4.0f; t > 0.0f; t -= kFrame) {
            mcgCommandResult r{};
            if (!found && poll.step(r) && r.cardInfo.cardType == kCardOfThisConsole) {
                found = 1;
                // A card found early cuts the remaining time to about four frames; one found in
                // those last frames does not lengthen it.
                if (t > 0.0667f) t = 0.0667f;
            }
            dialogueFrame();
        }
    }
    waitForCardCommand();
    return found;
}

void GameShell::GetLanguage() {
    beige();
    FontManager* fonts = gSfxManager ? gSfxManager->fontManager : nullptr;
    if (fonts) fonts->SetDefaultFont(0);
    static const int kFromConsole[6] = {0, 0, 1, 4, 3, 2};
    const int console = pltScfGetLanguage();
    int selected = console >= 0 && console < 6 ? kFromConsole[console] : 0;
    TextMessage* lines[5] = {};
    // The highlight is a different text, so a move kills and prints all five lines again.
    auto show = [&] {
        if (!fonts) return;
        for (int i = 0; i < 5; i++) {
            if (lines[i]) fonts->KillMessage(lines[i]);
            IVector3d at{2048, 2016 + 12 * i, 0xFFFF0, 0};
            lines[i] = fonts->PrintString(&at, i == selected ? aSelectedLanguages[i] : aLanguages[i], -1.0f, nullptr,
                                          nullptr);
            if (lines[i]) lines[i]->SetHandle(1);
        }
    };
    show();
    for (;;) {
        dialogueFrame();
        const u32 keys = newButtons();
        if (keys & kCross) {
            playSound(kMovieSoundAccept);
            break;
        }
        if (keys & (kUp | kDown)) {
            selected = keys & kUp ? (selected + 4) % 5 : (selected + 1) % 5;
            playSound(kMoveSound);
            show();
        }
    }
    if (fonts)
        for (TextMessage* t : lines)
            if (t) fonts->KillMessage(t);
    envYModel::ClearFrameBuffers();
    setClear(0, 0, 0, 255);
    // Stored only on leaving, as the index 0 to 4 that the intro movie's choice and the movies'
    // audio track use.
    Game::language = static_cast<u8>(selected);
}

void GameShell::ShowIntroMovie() {
    game.movieManager.play(Game::language != 0 ? 52 : 25, mmSettings{1, 0, 60, 0, 60, 0});
    envYModel::ClearFrameBuffers();
}

void GameShell::ShowDemoMovie() {
    // Steps through 27, 28 and 29 and back to 27; -1 also leads to 27.
    currentDemoMovie = currentDemoMovie == static_cast<u32>(-1) || currentDemoMovie == 29 ? 27 : currentDemoMovie + 1;
    ShowIntroMovie();
    if (gSoundManager) {
        gSoundManager->setGlobalExcite(0);
        gSoundManager->playMusic(static_cast<int>(0x80010000u), false);
    }
}
