// The boot and title shell: the text language, the logo screens at power-on,
// then the title front end of "scripts\shell.txt" on a splash screen whose
// per-frame callback reads the keys (and the cheat sequences typed on the
// title), follows the script's "FrontEndState" and hands the player's choice
// to the game flow in fields of Game. The start-up card check, the language
// screen and the movie players are operations the boot flow does not call.
#pragma once
#include "plt/types.h"
#include "shell/shellscreens.h"
#include "tSystem/mcAccess.h"

class SplashScreen;

struct gsInput {
    u32 notFirstBoot;  // 0 at power-on
    u32 stillTattoo;   // non-zero: the title's tattoo does not swing
};
struct gsOutput {
    u32 result;
};

class GameShell {
public:
    enum : int { kPacketBytes = kGsBackdropPacketBytes, kKeyHistory = 16, kKeyTimeout = 6000, kCheats = 6 };
    // Front-end states the script writes into "FrontEndState".
    enum : int {
        kStateMenu = 1,
        kStateNew = 2,
        kStateLoad = 3,
        kStateDelete = 4,
        kStateLeaving = 5,
        kStateDialogue = 6,
        kStateLoadChosen = 7,
        kStateNewChosen = 8,
        kStatePressStart = 9,
        kStateDialogue2 = 10,
    };
    // Splash exit statuses of the front end.
    enum : int { kExitTimeout = 2, kExitLoad = 3, kExitNewGame = 4 };

    gsInput input;
    s32 frontEndThread;  // the "SetupFrontEnd" or "FrontEnd" script thread; -1 none
    void* backdropPacket;  // 32,768 bytes from the level arena: the backdrops' GIF packet
    gsEffects* effects;    // the title's tattoo, fog and motion targets, from the level arena
    s32 frontEndState;
    s32 majorState;
    texQV2Image2* cardImages[kGsCardImages];  // the save-card pictures, null when not loaded
    gsCard cards[kGsCards];
    float frontEndTime;
    gsBackdrop backdrops[kGsBackdrops];
    MCCardInfo cardInfo;  // the last finished card-info answer for card slot 0
    u8 cardInfoValid;
    u8 cardInfoWanted;  // the front end shows the save slots
    u32 cardInfoStep;   // 1 while a card-info command is pending

    static char keypresses[kKeyHistory + 1];  // newest press first
    static s32 ktime;
    static u32 currentDemoMovie;

    GameShell();
    ~GameShell();
    GameShell(const GameShell&) = delete;
    GameShell& operator=(const GameShell&) = delete;

    void Init();
    void Init(const gsInput& in);
    void Run(gsOutput& out);
    void LoadStringTables();
    void ShowFrontEnd();

    // The front end's frame: keys, state, drawing and the leaving states.
    static void LogoScreenUpdateCallback(SplashScreen* splash, int shell);
    void ProcessLogoScreenKeys(SplashScreen* splash);
    void UpdateState(SplashScreen* splash);
    void UpdateCardInfo();
    static bool IsMajorState(int s) { return s < 5 || s == 9; }

    // Hours and minutes as "% 3i:%02i"; 999:59 from 1000 hours on.
    static void ConvertSecondsToTime(unsigned secs, char* out);

    // Start-up dialogues (not called by Run).
    void CheckMemoryCard();
    int ShowNoMemCardMessage(int needed);
    int MemoryCardWarningLoop(int needed);
    void ShowCheckingMessage();
    int CheckForCard();
    void GetLanguage();
    void ShowIntroMovie();
    void ShowDemoMovie();

private:
    void resetFields();
    void setLoadResults();
    void slotScreenEveryFrame(int s);
    void setTitleTargets(u8 logoAlpha, s32 height, float rate);
    void showMenuLines();
    void showSlots(int s);
    void setSlotEnables();
    // The slots' texts ("TEXT_A" .. "TEXT_COMPLETED_C") blended additively.
    void ForceAlphaMode();
    // The picture (0..7) the slot's card shows; -1 for no such slot.
    int cardPictureShown(int slot) const;
    // The pulse range of backdrop `i`; a running fade ends at the new low.
    void setPulse(int i, u8 low, u8 high);
};

// The cheat sequences typed on the title: keys, the cheat bit of
// Game::overridePlayer1SecretCodeFlags0 and the confirmation sound.
struct gsCheat {
    const char* keys;
    u32 bit;
    int sound;
};
extern const gsCheat gsCheats[GameShell::kCheats];
