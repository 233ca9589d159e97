// The boot shell and the title front end's frame (see gameshell.h). The
// front end's flow lives in "scripts\shell.txt": the shell only reacts to
// the state the script writes, once when it changes, and refreshes the
// highlights of the slot screens every frame.
#include "shell/gameshell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "camera/camera.h"
#include "eng/engUtil.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "plt/gs.h"
#include "script/frontend.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "sound/streams.h"
#include "tSystem/memGrabAndHold.h"

char GameShell::keypresses[GameShell::kKeyHistory + 1] = {};
s32 GameShell::ktime = GameShell::kKeyTimeout;
u32 GameShell::currentDemoMovie = static_cast<u32>(-1);

const gsCheat gsCheats[GameShell::kCheats] = {
    {"XLCRSLXRCLSR", 0x200, 360},   // AI off
    {"CRXLSRCLXRSL", 0x100, 363},   // tougher enemies
    {"SLSRXLXRCLCR", 0x2000, 362},  // unlimited arrows
    {"LXRCLSRXLCRS", 0x400, 359},   // invulnerable
    {"RSLXRCLS", 0x1000, 361},      // weaker enemies
    {"XRXLCRCLSRSL", 0x4000, 179},  // strong mode
};

namespace {

constexpr float kNever = 3.4028235e38f;
constexpr int kTitleMusic = static_cast<int>(0x80010000u);

// The controller buttons that go into the key history, in the order they
// are recorded, with their letters (L1 and R1 in lower case, so they never
// match a sequence).
const struct {
    u32 bit;
    char letter;
} kKeyLetters[7] = {{0x40, 'X'}, {0x80, 'S'}, {0x20, 'C'}, {0x04, 'l'}, {0x01, 'L'}, {0x08, 'r'}, {0x02, 'R'}};

// [not built yet: aLevelImageIndex] the card picture a slot shows by its
// level (0: the empty slot's picture).
int cardPictureOf(int level) {
    static const u8 kPictures[kLevelCount] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 0, 1, 2, 2, 3, 3, 3, 3,
                                              4, 4, 5, 5, 5, 5, 6, 6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return level >= 0 && level < kLevelCount ? kPictures[level] : 0;
}

bool hasVariable(const char* name) { return gFrontendManager && gFrontendManager->variables.lookup(name); }
int variableInt(const char* name) { return std::atoi(gFrontendManager->fe_get_data(name)); }

void startTitleMusic() {
    if (!gSoundManager) return;
    gSoundManager->setMusicVolume(static_cast<int>(Game::musicVolume));
    gSoundManager->setGlobalExcite(0);
    gSoundManager->playMusic(kTitleMusic, false);
}

void stopMusic() {
    if (gSoundManager) gSoundManager->playMusic(kSoundNone, false);
}

void copyCardId() {
    if (const mcgGlobalSummary* g = mcgGetGlobalSummaryData()) Game::save_game_card_id = g->cardId;
}

void waitForTheGs() {
    engWaitD1();
    pltGsSyncV(0);
    pltGsSyncPath(0, 0);
}

}  // namespace

GameShell::GameShell() { Init(); }

GameShell::~GameShell() {
    // [not built yet: gsBackdrop and gsCard] the 8 backdrops and the 3 cards
    // (a card's sprite is killed) are destroyed here.
}

void GameShell::resetFields() {
    input = gsInput{0, 0};
    frontEndThread = -1;
    backdropPacket = nullptr;
    effects = nullptr;
    frontEndState = majorState = 0;
    frontEndTime = 0.0f;
    cardInfo = MCCardInfo{};
    cardInfoValid = cardInfoWanted = 0;
    cardInfoStep = 0;
    // [not built yet: gsBackdrop::Init, gsCard::Init] the card pictures and
    // cards emptied, the 8 backdrops initialised with their index.
}

void GameShell::Init() { resetFields(); }

void GameShell::Init(const gsInput& in) {
    resetFields();
    input = in;
    game.frontendManager.init("scripts\\shell.txt");
    backdropPacket = memGetGrabAndHold(kPacketBytes, 16);
    game.frontendManager.fe_set_data("FrontEndEnableDifficulty", "0");
}

void GameShell::Run(gsOutput& out) {
    out.result = 0;
    waitForTheGs();
    if (!input.notFirstBoot) {
        Game::language = DemoData::GameLanguage(gDemoData.Language);
        LoadStringTables();
        if (Camera* c = game.cameraManager.getCamera()) c->initInfoSubtitles();
        game.stringTableManager.SetCurrentStringTable(Game::language);
        AudioStreamManager::ResolveStreams();
        startTitleMusic();
        // [not built yet: GameShell::ShowPublisherScreen, ShowStudioScreen,
        // ShowLegalScreen] the three logo screens at power-on.
    } else {
        LoadStringTables();
        startTitleMusic();
    }
    ShowFrontEnd();
}

// The table of Game::language, made current (none past language 6).
void GameShell::LoadStringTables() { game.loadStringTable(); }

void GameShell::ShowFrontEnd() {
    // [not built yet: the effects block, LoadCardImages, gsBackdrop::Startup]
    // the effects block taken, the 8 card pictures and the backdrop texture
    // loaded, the backdrops initialised with their index.
    frontEndState = 0;
    FrontendManager& fe = game.frontendManager;
    frontEndThread = fe.fe_spawn("SetupFrontEnd", -1);
    frontEndTime = 0.0f;
    Game::overridePlayer1SecretCodeFlags0 = Game::overridePlayer1SecretCodeFlags1 = 0;
    for (;;) {
        frontEndThread = fe.fe_spawn("FrontEnd", -1);
        ssSplashScreenSettings settings{};
        settings.timeout = kNever;
        settings.keyDelay = 0.0f;
        settings.exitKeys = 0;
        settings.update = LogoScreenUpdateCallback;
        settings.updateValue = static_cast<int>(reinterpret_cast<intptr_t>(this));
        settings.noInactivityTimeout = 0;
        // [not built yet: TattooEffect, LogoSpriteEffect] "sprite/tattoo.at"
        // and "sprite/logo0.at" at (0, 48), depths 500 and 600, with their
        // effects on the effects block, and its first targets (heights 48,
        // logo alpha 128, rates 0, logo alpha rate 0.025, stillTattoo).
        SplashScreen splash;
        splash.Init(settings, nullptr, 0);
        const int status = splash.Run();
        stopMusic();
        if (gSoundManager) gSoundManager->update();
        if (frontEndThread >= 0 && frontEndThread < FrontendManager::kThreads) {
            fe.threads[frontEndThread].line = -1;
            frontEndThread = -1;
        }
        if (status == kExitTimeout) {
            game_waitVSync();
            envYModel::ClearFrameBuffers();
            fe.fe_spawn("FrontEndCancelPressStart", -1);
            break;
        }
        if (status == 1 || status == kExitNewGame) break;
        if (status == kExitLoad) {
            setLoadResults();
            break;
        }
    }
    // [not built yet: DestroyCardImages, gsBackdrop::Shutdown] the card
    // pictures destroyed and the backdrop texture released.
    envYModel::ClearFrameBuffers();
}

void GameShell::setLoadResults() {
    game.loadFromCard = 1;
    game.cardSlot = 0;
    game.cardBufferIndex = variableInt("FrontEndSel");
    game.loadToSage = 0;
    if (hasVariable("FrontEndLoadToSage")) {
        const int sage = variableInt("FrontEndLoadToSage");
        if (sage == 0 || sage == 1) game.loadToSage = static_cast<u8>(sage);
    }
}

void GameShell::LogoScreenUpdateCallback(SplashScreen* splash, int value) {
    GameShell* shell = reinterpret_cast<GameShell*>(static_cast<intptr_t>(value));
    shell->ProcessLogoScreenKeys(splash);
    shell->UpdateState(splash);
    // [not built yet: GameShell::UpdateDrawFrontEnd, UpdateCardSprites]
    switch (shell->frontEndState) {
    case kStateLoadChosen:
        splash->RequestExit(kExitLoad);
        copyCardId();
        break;
    case kStateNewChosen:
        splash->RequestExit(kExitNewGame);
        Game::difficulty = 1;
        copyCardId();
        break;
    case kStateMenu:
        splash->RequestExit(kExitNewGame);
        break;
    case kStateLeaving:
        if (hasVariable("FrontEndTargetState") && gSoundManager) {
            const int target = variableInt("FrontEndTargetState");
            if (target == kStateLoadChosen || target == kStateNewChosen || target == kStateMenu)
                gSoundManager->startGlobalFade(gSoundManager->getGlobalFade(), 0.0f, 1.0f);
        }
        break;
    default:
        break;
    }
}

void GameShell::ProcessLogoScreenKeys(SplashScreen* splash) {
    if (--ktime <= 0) {
        ktime = kKeyTimeout;
        keypresses[0] = 0;
    }
    const u32 pressed = gPadManager ? static_cast<u32>(gPadManager->getNewKeyDown(0, true)) : 0;
    if (pressed && splash) splash->ResetTimeoutTimer();
    for (const auto& k : kKeyLetters) {
        if (!(pressed & k.bit)) continue;
        std::memmove(keypresses + 1, keypresses, kKeyHistory - 1);
        keypresses[0] = k.letter;
        keypresses[kKeyHistory] = 0;
    }
    for (const gsCheat& c : gsCheats) {
        const size_t n = std::strlen(c.keys);
        if (std::strlen(keypresses) < n) continue;
        bool match = true;
        for (size_t i = 0; i < n && match; i++) match = keypresses[i] == c.keys[n - 1 - i];
        if (!match) continue;
        Game::overridePlayer1SecretCodeFlags0 |= c.bit;
        if (gSoundManager) gSoundManager->playSound(c.sound, -1, -1, &SoundManager::defaultAdvancedSettings);
        keypresses[0] = 0;
    }
}

void GameShell::UpdateCardInfo() {
    if (cardInfoStep == 0) {
        if (!cardInfoWanted) {
            cardInfoValid = 0;
        } else if (mcgGetCardInfoNB(0)) {
            cardInfoStep = 1;
        }
        return;
    }
    mcgCommandResult r{};
    if (!mcgGetStatus(r)) return;
    cardInfo = r.cardInfo;
    cardInfoValid = 1;
    cardInfoStep = 0;
}

void GameShell::UpdateState(SplashScreen* splash) {
    UpdateCardInfo();
    if (!splash || !gFrontendManager || !hasVariable("FrontEndState")) return;
    const int s = variableInt("FrontEndState");
    if (s != frontEndState) {
        const u8 wanted = cardInfoWanted;
        cardInfoWanted = 0;
        if ((s == kStateMenu && majorState == kStatePressStart) || (s == kStatePressStart && majorState < 2)) {
            // [not built yet: the effects block's logo and tattoo targets]
            // leaving press start: logo alpha 48, heights 0; back to it:
            // alpha 128, heights 48; rates 0.05, alpha rate 0.025.
            splash->ChangeTimeout(kNever);
        }
        switch (s) {
        case kStateMenu:
            // [not built yet: ResetBackdrop, ChangeTextAlphaMode] "TEXT_NEW",
            // "TEXT_LOAD" and "TEXT_DELETE" framed by backdrops 0..2.
            break;
        case kStateNew:
        case kStateLoad:
        case kStateDelete:
            // [not built yet: GetCardGameTimes, GetCardCompletedText,
            // CreateCardSprites, ResetBackdrop, StartCardSpriteFade] the
            // cards, their texts and backdrops.
            for (int i = 0; i < 3; i++) {
                const mcgGameBufferSummary* sum = mcgGetSummaryData(i);
                const bool empty = !sum || !sum->used || cardPictureOf(sum->level) == 0;
                char name[32];
                std::snprintf(name, sizeof name, "FrontEndSelEnable%i", i);
                gFrontendManager->fe_set_data(name, empty ? "0" : "1");
            }
            break;
        case kStateLeaving:
            // [not built yet: gsBackdrop::StartFade, StartCardSpriteFade]
            if (hasVariable("FrontEndTargetState")) {
                const int target = variableInt("FrontEndTargetState");
                if (target == kStateLoadChosen || target == kStateNewChosen) stopMusic();
            }
            break;
        case kStateDialogue:
        case kStateDialogue2:
            if (wanted)
                while (cardInfoStep != 0) UpdateCardInfo();
            cardInfoWanted = 0;
            break;
        case kStatePressStart:
            // [not built yet: ChangeTextAlphaMode] "TEXT_PRESS_START" additive.
            Game::save_game_card_id = 0;
            break;
        default:
            // [not built yet: DestroyCardSprites, ResetBackdrop]
            break;
        }
        frontEndState = s;
        if (IsMajorState(s)) majorState = s;
    }
    slotScreenEveryFrame(s);
}

void GameShell::slotScreenEveryFrame(int s) {
    // [not built yet: the backdrop pulses of the selected line and cards]
    if (s < kStateNew || s > kStateDelete || !hasVariable("FrontEndSel")) return;
    cardInfoWanted = 1;
    FrontendManager& fe = *gFrontendManager;
    if (cardInfoValid && cardInfo.cardType != 2 && !std::strcmp(fe.fe_get_data("feScriptCardPresent"), "1"))
        fe.fe_set_data("feXCardRemoved", "1");
    const int sel = variableInt("FrontEndSel");
    const mcgGameBufferSummary* sum = mcgGetSummaryData(sel);
    int picture = -1;
    if (s == kStateLoad && sum) picture = sum->used ? cardPictureOf(sum->level) : 0;
    const bool sage = (sum && (sum->flags & 0x2)) || (picture >= 2 && picture <= 7) ||
                      Game::overridePlayer1SecretCodeFlags0 || Game::overridePlayer1SecretCodeFlags1;
    fe.fe_set_data("feLoadEnableSage", sage ? "1" : "0");
    // [not built yet: the level-name tables] "feLoadLevelName",
    // "feLoadLevelNameSel" and "feLoadLevelNameX" for pictures 0..6.
}

void GameShell::ConvertSecondsToTime(unsigned secs, char* out) {
    unsigned hours = secs / 3600, minutes = secs % 3600 / 60;
    if (hours >= 1000) {
        hours = 999;
        minutes = 59;
    }
    std::sprintf(out, "% 3i:%02i", static_cast<int>(hours), static_cast<int>(minutes));
}
