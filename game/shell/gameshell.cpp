// The boot shell and the title front end's frame (see gameshell.h). The
// front end's flow lives in "scripts\shell.txt": the shell only reacts to
// the state the script writes, once when it changes, and refreshes the
// highlights of the slot screens every frame.
#include "shell/gameshell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "camera/camera.h"
#include "eng/engUtil.h"
#include "flow/flow.h"
#include "flow/game.h"
#include "plt/dma.h"
#include "plt/gs.h"
#include "plt/kernel.h"
#include "script/frontend.h"
#include "shell/mcgame_save.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "sound/streams.h"
#include "tSystem/memGrabAndHold.h"

// The newest key comes first, and a zero ends the history, so strlen gives the number of keys
// held.
char GameShell::keypresses[GameShell::kKeyHistory + 1] = {};
// Frames left until the history is emptied; counted down by ProcessLogoScreenKeys.
s32 GameShell::ktime = GameShell::kKeyTimeout;
u32 GameShell::currentDemoMovie = static_cast<u32>(-1);

// Each row holds the letters in the order they are pressed, the bit set in
// overridePlayer1SecretCodeFlags0 and the sound that confirms it.
const gsCheat gsCheats[GameShell::kCheats] = {
    {"XLCRSLXRCLSR", 0x200, 360},   // AI off
    {"CRXLSRCLXRSL", 0x100, 363},   // tougher enemies
    {"SLSRXLXRCLCR", 0x2000, 362},  // unlimited arrows
    {"LXRCLSRXLCRS", 0x400, 359},   // invulnerable
    {"RSLXRCLS", 0x1000, 361},      // weaker enemies
    {"XRXLCRCLSRSL", 0x4000, 179},  // strong mode
};

namespace {

// The largest float, used as a time-out that is not reached.
constexpr float kNever = 3.4028235e38f;
constexpr int kTitleMusic = static_cast<int>(0x80010000u);

// The controller buttons that go into the key history, in the order they
// are recorded, with their letters (L1 and R1 in lower case, so they never
// match a sequence).
const struct {
    u32 bit;
    char letter;
} kKeyLetters[7] = {{0x40, 'X'}, {0x80, 'S'}, {0x20, 'C'}, {0x04, 'l'}, {0x01, 'L'}, {0x08, 'r'}, {0x02, 'R'}};

// Texts framed and pulsing behind the menu lines and the slot screens.
constexpr int kTextMarginX = 512, kTextMarginY = 384, kCardMarginX = 128, kCardMarginY = 768;
// showSlots picks the heading with s - kStateNew, so this order must stay that of the states
// kStateNew, kStateLoad and kStateDelete.
const char* const kMenuTexts[3] = {"TEXT_NEW", "TEXT_LOAD", "TEXT_DELETE"};

// Ask this before variableInt, which uses gFrontendManager without a test of its own.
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

// The id kept here is what AutoSaver compares with the card in the slot: while they agree it saves
// without asking for a file.
void copyCardId() {
    if (const mcgGlobalSummary* g = mcgGetGlobalSummaryData()) Game::save_game_card_id = g->cardId;
}

TextMessage* scriptText(const char* name) { return gFrontendManager ? gFrontendManager->fe_get_text(name) : nullptr; }

// Additive blending for the glyphs of a script text.
void additive(TextMessage* t) { ChangeTextAlphaMode(t, 0, 2, 0, 1, 0); }

// The VIF1 channel stopped, the GIF channel idle, a vertical blank and idle
// GS paths: nothing of the last level is still drawing when the shell starts.
void waitForTheGs() {
    engWaitD1();
    while (pltRead32(D2_CHCR) & kDmaChcrStr) pltSpinWait();
    pltGsSyncV(0);
    pltGsSyncPath(0, 0);
}

}  // namespace

GameShell::GameShell() { Init(); }

GameShell::~GameShell() {
    // The backdrops hold nothing of their own; a card's sprite is killed.
    DestroyCardSprites(cards);
}

// Overwrites the pointers without releasing what they lead to, so it belongs before ShowFrontEnd
// has built the effects or after it has taken them down.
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
    InitCardImages(cardImages);
    InitCardSprites(cards);
    for (u32 i = 0; i < kGsBackdrops; i++) backdrops[i].Init(static_cast<int>(i));
}

void GameShell::Init() { resetFields(); }

void GameShell::Init(const gsInput& in) {
    resetFields();
    // Stored after resetFields, which clears `input`.
    input = in;
    game.frontendManager.init("scripts\\shell.txt");
    // Aligned to 16 bytes because the update callback passes the block on as u128 data.
    backdropPacket = memGetGrabAndHold(kPacketBytes, 16);
    game.frontendManager.fe_set_data("FrontEndEnableDifficulty", "0");
}

// On the first boot the language comes from the launcher and the publisher, studio and legal
// screens are shown; later visits keep Game::language and go straight to the title.
void GameShell::Run(gsOutput& out) {
    out.result = 0;
    waitForTheGs();
    if (!input.notFirstBoot) {
        // Must be set before LoadStringTables, which loads the table of Game::language.
        Game::language = DemoData::GameLanguage(gDemoData.Language);
        LoadStringTables();
        if (Camera* c = game.cameraManager.getCamera()) c->initInfoSubtitles();
        game.stringTableManager.SetCurrentStringTable(Game::language);
        AudioStreamManager::ResolveStreams();
        startTitleMusic();
        ShowPublisherScreen();
        ShowStudioScreen();
        ShowLegalScreen();
    } else {
        LoadStringTables();
        startTitleMusic();
    }
    ShowFrontEnd();
}

// The table of Game::language, made current (none past language 6).
void GameShell::LoadStringTables() { game.loadStringTable(); }

// Builds the effects, images and backdrops, runs the title until a status that leaves it, and
// takes everything down again. The picks themselves are made by the script and arrive through
// UpdateState.
void GameShell::ShowFrontEnd() {
    effects = new (memGetGrabAndHold(sizeof(gsEffects), 16)) gsEffects();
    LoadCardImages(cardImages);
    gsBackdrop::Startup();
    frontEndState = 0;
    for (u32 i = 0; i < kGsBackdrops; i++) backdrops[i].Init(static_cast<int>(i));
    FrontendManager& fe = game.frontendManager;
    // Spawned once for the whole visit, while "FrontEnd" is spawned anew for each turn of the loop
    // below.
    frontEndThread = fe.fe_spawn("SetupFrontEnd", -1);
    frontEndTime = 0.0f;
    // Codes entered on an earlier visit to the title end here.
    Game::overridePlayer1SecretCodeFlags0 = Game::overridePlayer1SecretCodeFlags1 = 0;
    // A status that none of the tests at the end takes runs the title again with a fresh script
    // thread and splash screen.
    for (;;) {
        frontEndThread = fe.fe_spawn("FrontEnd", -1);
        ssSplashScreenSettings settings{};
        settings.timeout = kNever;
        settings.keyDelay = 0.0f;
        settings.exitKeys = 0;
        settings.update = LogoScreenUpdateCallback;
        // The callback turns this number back into the shell's pointer, which works only where a
        // pointer fits in an int.
        settings.updateValue = static_cast<int>(reinterpret_cast<intptr_t>(this));
        settings.noInactivityTimeout = 0;
        const int fx = static_cast<int>(reinterpret_cast<intptr_t>(effects));
        const ssStaticImageSettings images[2] = {{"sprite/tattoo.at", 0, 48, 500, TattooEffect, fx},
                                                 {"sprite/logo0.at", 0, 48, 600, LogoSpriteEffect, fx}};
        setTitleTargets(128, 48, 0.0f);
        effects->stillTattoo = input.stillTattoo;
        SplashScreen splash;
        splash.Init(settings, images, 2);
        const int status = splash.Run();
        stopMusic();
        if (gSoundManager) gSoundManager->update();
        // Ends the script thread of this turn; otherwise the next turn would run a second
        // "FrontEnd" beside it. The range test guards the array against a spawn that gave no
        // thread.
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
        // The script's choice is copied into `game` only for a load; the other exits leave the
        // load fields alone.
        if (status == kExitLoad) {
            setLoadResults();
            break;
        }
    }
    // The cards' sprites hold the pictures: they go first.
    DestroyCardSprites(cards);
    DestroyCardImages(cardImages);
    gsBackdrop::Shutdown();
    envYModel::ClearFrameBuffers();
    // The arena block goes with the level; the fog's texture goes now.
    effects->~gsEffects();
    // With a null pointer setTitleTargets returns without doing anything.
    effects = nullptr;
}

// FrontEndSel is the number of the chosen slot. FrontEndLoadToSage counts only as 0 or 1; a 2,
// like a missing variable, leaves loadToSage at 0.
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

// The keys and the script's state come first, so the backdrops and cards are updated for the state
// of this frame, and an exit the script asks for is requested in the same frame.
void GameShell::LogoScreenUpdateCallback(SplashScreen* splash, int value) {
    GameShell* shell = reinterpret_cast<GameShell*>(static_cast<intptr_t>(value));
    shell->ProcessLogoScreenKeys(splash);
    shell->UpdateState(splash);
    UpdateDrawFrontEnd(shell->backdrops, shell->frontEndTime, static_cast<u128*>(shell->backdropPacket));
    UpdateCardSprites(shell->cards);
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
    // The countdown runs on whether or not keys are pressed, so a sequence has to be finished
    // before the next time it reaches zero.
    if (--ktime <= 0) {
        ktime = kKeyTimeout;
        // One zero at the front empties the history: the next key pushes it to place 1, and strlen
        // then counts a single key.
        keypresses[0] = 0;
    }
    const u32 pressed = gPadManager ? static_cast<u32>(gPadManager->getNewKeyDown(0, true)) : 0;
    if (pressed && splash) splash->ResetTimeoutTimer();
    for (const auto& k : kKeyLetters) {
        if (!(pressed & k.bit)) continue;
        // Moves the keys one place back and drops the oldest. Buttons pressed in the same frame
        // are recorded one by one in the order of kKeyLetters.
        std::memmove(keypresses + 1, keypresses, kKeyHistory - 1);
        keypresses[0] = k.letter;
        keypresses[kKeyHistory] = 0;
    }
    for (const gsCheat& c : gsCheats) {
        const size_t n = std::strlen(c.keys);
        if (std::strlen(keypresses) < n) continue;
        bool match = true;
        // The history runs backwards, so it is compared with the sequence from its end: for
        // "RSLXRCLS" keypresses[0] must be the final S and keypresses[7] the first R. Keys pressed
        // before the sequence do not matter.
        for (size_t i = 0; i < n && match; i++) match = keypresses[i] == c.keys[n - 1 - i];
        if (!match) continue;
        // The bits add up, so several codes can be on at once.
        Game::overridePlayer1SecretCodeFlags0 |= c.bit;
        if (gSoundManager) gSoundManager->playSound(c.sound, -1, -1, &SoundManager::defaultAdvancedSettings);
        // Keeps the same keys from matching again next frame, and ends the matching for this one,
        // as the remaining sequences are longer than an empty history.
        keypresses[0] = 0;
    }
}

// Asks for the card in two steps: step 0 starts a command while the information is wanted, step 1
// polls it. The previous answer stays valid while a new one is on its way, and a finished command
// lets the next one start a frame later.
void GameShell::UpdateCardInfo() {
    if (cardInfoStep == 0) {
        if (!cardInfoWanted) {
            // Dropped here, so a screen that asks again later does not act on an old card.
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
    // Comes before the tests below, so a command that was started is collected even on frames
    // without a script state.
    UpdateCardInfo();
    if (!splash || !gFrontendManager || !hasVariable("FrontEndState")) return;
    const int s = variableInt("FrontEndState");
    if (s != frontEndState) {
        const u8 wanted = cardInfoWanted;
        // Each change of state stops the card polling; slotScreenEveryFrame turns it on again on
        // the slot screens.
        cardInfoWanted = 0;
        // Leaving press start the logo dims and the title rises; back to it they return.
        if (s == kStateMenu && majorState == kStatePressStart) {
            setTitleTargets(48, 0, 0.05f);
            splash->ChangeTimeout(kNever);
        } else if (s == kStatePressStart && majorState < 2) {
            setTitleTargets(128, 48, 0.05f);
            splash->ChangeTimeout(kNever);
        }
        switch (s) {
        case kStateMenu:
            showMenuLines();
            break;
        case kStateNew:
        case kStateLoad:
        case kStateDelete:
            showSlots(s);
            break;
        case kStateLeaving:
            for (u32 i = 0; i < kGsBackdrops; i++) {
                // The pulse range goes to zero together with the fade, so no pulse is left to
                // light the backdrops again.
                backdrops[i].settings.alphaLow = backdrops[i].settings.alphaHigh = 0;
                backdrops[i].StartFade(0, 0.5f);
            }
            StartCardSpriteFade(cards, 0, 0.5f);
            if (hasVariable("FrontEndTargetState")) {
                const int target = variableInt("FrontEndTargetState");
                if (target == kStateLoadChosen || target == kStateNewChosen) stopMusic();
            }
            break;
        case kStateDialogue:
        case kStateDialogue2:
            // Finishes a card command that is still running before the dialogue goes on. With
            // cardInfoWanted at 0 no new one is started, so the loop ends as soon as the result is
            // in.
            if (wanted)
                while (cardInfoStep != 0) UpdateCardInfo();
            cardInfoWanted = 0;
            break;
        case kStatePressStart:
            additive(scriptText("TEXT_PRESS_START"));
            // Back at press start the card is forgotten; a new game or a load records it again
            // through copyCardId.
            Game::save_game_card_id = 0;
            break;
        default:
            DestroyCardSprites(cards);
            for (u32 i = 0; i < kGsBackdrops; i++) backdrops[i].Init(static_cast<int>(i));
            break;
        }
        // Updated only after the switch, because showSlots reads the old state to see whether it
        // comes back from a dialogue.
        frontEndState = s;
        // Other states leave majorState alone, so the title tests above compare with the last
        // major screen and not with whatever was shown in between.
        if (IsMajorState(s)) majorState = s;
    }
    slotScreenEveryFrame(s);
}

// The logo and the tattoo share the height and its rate, so they move together; the fade of the
// logo has a fixed rate of its own.
void GameShell::setTitleTargets(u8 logoAlpha, s32 height, float rate) {
    if (!effects) return;
    effects->logoTargetAlpha = logoAlpha;
    effects->logoTargetY = effects->tattooTargetY = height;
    effects->logoRateY = effects->tattooRateY = rate;
    effects->logoAlphaRate = 0.025f;
}

void GameShell::setPulse(int i, u8 low, u8 high) {
    gsBackdrop& b = backdrops[i];
    b.settings.alphaLow = low;
    b.settings.alphaHigh = high;
    // A fade still under way is sent to the new low end, so it finishes where the pulse range
    // begins.
    if (b.fadeTime != 0.0f) b.fadeTo = low;
}

// New, Load and Delete, each framed by a pulsing backdrop.
void GameShell::showMenuLines() {
    DestroyCardSprites(cards);
    for (int i = 0; i < 3; i++) {
        TextMessage* t = scriptText(kMenuTexts[i]);
        // Backdrops 0 to 2 go with the menu lines in order, since slotScreenEveryFrame uses
        // FrontEndSel as an index into them.
        ResetBackdrop(backdrops[i], t, 1.0f, kTextMarginX, kTextMarginY, true, effects);
        additive(t);
    }
    for (u32 i = 3; i < kGsBackdrops; i++) backdrops[i].Init(static_cast<int>(i));
    for (int i = 0; i < 3; i++) {
        backdrops[i].settings.blend = gsBackdrop::kDefaultBlend;
        backdrops[i].StartFade(backdrops[i].settings.alphaLow, 0.5f);
    }
}

// The three save cards of a new game, a load or a deletion.
void GameShell::showSlots(int s) {
    // frontEndState is still the state being left. After a dialogue only the cards and their texts
    // are made anew; the frames around them are kept.
    if (frontEndState == kStateDialogue) {
        // Back from a dialogue over the slots: the card may have changed.
        DestroyCardSprites(cards);
        CreateCardSprites(cards, cardImages);
        GetCardGameTimes();
        GetCardCompletedText();
    } else {
        DestroyCardSprites(cards);
        GetCardGameTimes();
        GetCardCompletedText();
        for (u32 i = 0; i < kGsBackdrops; i++) backdrops[i].Init(static_cast<int>(i));
        TextMessage* heading = scriptText(kMenuTexts[s - kStateNew]);
        // Backdrops 0 to 2 belong to the cards, 3 to the heading and 4 to the way back.
        ResetBackdrop(backdrops[3], heading, 1.0f, kTextMarginX, kTextMarginY, true, effects);
        additive(heading);
        TextMessage* back = scriptText("TEXT_BACK");
        ResetBackdrop(backdrops[4], back, 1.0f, kTextMarginX, kTextMarginY, true, effects);
        additive(back);
        // The cards must exist before the loop below fits the first three backdrops to their
        // sprites.
        CreateCardSprites(cards, cardImages);
        for (int i = 0; i < 3; i++) {
            ResetBackdrop(backdrops[i], cards[i].sprite, kCardMarginX, kCardMarginY, effects);
            backdrops[i].settings.blend = gsBackdrop::kDefaultBlend;
        }
        // The card frames start a fade to 0, but when FrontEndSel exists setPulse turns it in the
        // same frame to 48 for the chosen slot and 8 for the others.
        for (u32 i = 0; i < kGsBackdrops; i++)
            backdrops[i].StartFade(i < 3 ? 0 : backdrops[i].settings.alphaHigh, 0.75f);
    }
    StartCardSpriteFade(cards, 32, 0.5f);
    setSlotEnables();
    ForceAlphaMode();
}

// Tells the script which slots can be picked. A slot gets "0" only when its picture is number 0,
// its summary holds no usable game and it is not damaged; one of these failing is enough for "1".
void GameShell::setSlotEnables() {
    for (int i = 0; i < 3; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "FrontEndSelEnable%i", i);
        // A damaged slot can be chosen: its load is refused with a word to the
        // player. So can a game saved where the card has no picture (the
        // sage's level, say), which shows the empty slot's.
        const mcgGameBufferSummary* s = mcgGetSummaryData(i);
        const bool saved = s && s->used && s->level < kLevelCount;
        gFrontendManager->fe_set_data(name, cardPictureShown(i) == 0 && !saved && !mcgSlotDamaged(i) ? "0" : "1");
    }
}

int GameShell::cardPictureShown(int slot) const {
    // The card of a slot shows the picture of the level its summary names.
    return slot >= 0 && slot < static_cast<int>(kGsCards) ? static_cast<int>(GetCardImageIndexOfSlot(slot)) : -1;
}

// Called every frame on the slot screens, so a text the script puts up later gets its blending
// too.
void GameShell::ForceAlphaMode() {
    static const char* const kTexts[] = {"TEXT_A",      "TEXT_B",           "TEXT_C",           "TEXT_TIME_A",
                                         "TEXT_TIME_B", "TEXT_TIME_C",      "TEXT_COMPLETED_A", "TEXT_COMPLETED_B",
                                         "TEXT_COMPLETED_C"};
    for (const char* name : kTexts) additive(scriptText(name));
}

void GameShell::slotScreenEveryFrame(int s) {
    // The range test needs kStateNew, kStateLoad and kStateDelete to stay next to each other in
    // the enum.
    if ((s != kStateMenu && (s < kStateNew || s > kStateDelete)) || !hasVariable("FrontEndSel")) return;
    FrontendManager& fe = *gFrontendManager;
    const int sel = variableInt("FrontEndSel");
    if (s == kStateMenu) {
        for (int i = 0; i < 3; i++) {
            if (i == sel) setPulse(i, 24, 32);
            else setPulse(i, 16, 24);
        }
        return;
    }
    for (int i = 0; i < 3; i++) {
        const bool chosen = i == sel;
        if (chosen) setPulse(i, 48, 64);
        else setPulse(i, 8, 16);
        const u8 to = chosen ? 128 : 32;
        // Starts a fade only when the target changes; started every frame, it would begin over and
        // over and not get to its end.
        if (cards[i].GetTargetAlpha() != to) cards[i].StartFade(to, 0.25f);
    }
    // Set every frame, because UpdateState clears it whenever the state changes.
    cardInfoWanted = 1;
    // Needs a finished card query, and speaks up only while the script itself believes that a card
    // is present.
    if (cardInfoValid && cardInfo.cardType != 2 && !std::strcmp(fe.fe_get_data("feScriptCardPresent"), "1"))
        fe.fe_set_data("feXCardRemoved", "1");
    // Only the load screen has a picture here; on the others -1 skips the level name below.
    const int picture = s == kStateLoad ? cardPictureShown(sel) : -1;
    const mcgGameBufferSummary* sum = mcgGetSummaryData(sel);
    // The sage is offered when the summary has flag 0x2, when the picture is one of 2 to 7, or
    // when a secret code is on.
    const bool sage = (sum && (sum->flags & 0x2)) || (picture >= 2 && picture <= 7) ||
                      Game::overridePlayer1SecretCodeFlags0 || Game::overridePlayer1SecretCodeFlags1;
    fe.fe_set_data("feLoadEnableSage", sage ? "1" : "0");
    // The range test protects the index into the language's table of level names.
    if (picture >= 0 && picture < static_cast<int>(kGsLevelNameImages)) {
        const gsLevelName& name = gsLevelNames(Game::language)[picture];
        char x[16];
        std::snprintf(x, sizeof x, "%i", static_cast<int>(name.x));
        fe.fe_set_data("feLoadLevelName", name.upper);
        fe.fe_set_data("feLoadLevelNameSel", name.lower);
        fe.fe_set_data("feLoadLevelNameX", x);
    }
    ForceAlphaMode();
}

// Writes hours and minutes and drops the seconds: 3725 gives "  1:02". From 3600000 on, which is
// 1000 hours, it stays at 999:59. The sign space makes that the longest result, so `out` needs 8
// bytes with the closing zero.
void GameShell::ConvertSecondsToTime(unsigned secs, char* out) {
    unsigned hours = secs / 3600, minutes = secs % 3600 / 60;
    if (hours >= 1000) {
        hours = 999;
        minutes = 59;
    }
    std::sprintf(out, "% 3i:%02i", static_cast<int>(hours), static_cast<int>(minutes));
}
