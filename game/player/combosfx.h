// The staged finishing combo: slow motion, motion blur, the freeze when the
// blow lands and the shouted words on screen; the names of the special
// moves, their first-time check, and the training levels' move check list.
#pragma once
#include "camera/cam_reads.h"
#include "plt/types.h"

class Player;
struct ObjHandle;

// The special moves the animation commands report; 23: none.
enum ePlayerSpecialMove : u32 {
    kSpecialVudusu = 0,
    kSpecialFuaTokoRutu = 1,
    kSpecialFuaTokoFaahoo = 2,
    kSpecialFuaUsuRutu = 3,
    kSpecialFuaUsuFaahoo = 4,
    kSpecialFua = 5,
    kSpecialStealth1 = 6,
    kSpecialStealth2 = 7,
    kSpecialStealth3 = 8,
    kSpecialNailToWall = 9,
    kSpecialCounterSword0 = 10,
    kSpecialGroundAttack = 16,
    kSpecialLast = 21,
    kSpecialNone = 23,
};

// The moves of the training levels' check list: 0 the unarmed combo, 32 to 36
// the sword's, 64 to 68 the taiaha's, 96 to 100 the axe's; 129 an empty slot.
enum ePlayerMove : u32 {
    kPlayerMoveUnarmed = 0,
    kPlayerMoveSword = 32,
    kPlayerMoveTaiaha = 64,
    kPlayerMoveAxe = 96,
    kPlayerMoveCount = 128,
    kPlayerMoveEmpty = 129,
};

// The no-sound id of the words and the combo.
constexpr s32 kComboNoSound = 99999;

// Up to eight words shown one after another, each with its sound.
struct ComboSfxSoundText {
    enum { kMaxWords = 8, kMaxChars = 32 };
    u8 count;
    u8 current;
    s32 sounds[kMaxWords];
    char texts[kMaxWords][kMaxChars + 1];
    u32 messages[kMaxWords];  // the font manager's checked handles; 0: none shown
    float times[kMaxWords];
    float clock;
    u32 running;

    void init();
    // false (nothing kept) when eight are held; the text is cut at 32 characters.
    bool addSoundText(int sound, const char* text, float time);
    void start();
    void update();
    // Kills every shown word and empties the list.
    void clear();
    bool isRunning() const { return running != 0; }
};

struct ComboSfx {
    u32 userTriggered;
    u32 secondTrigger;
    u32 active;
    u32 hitLanded;
    u8 hitCountdown;
    ePlayerSpecialMove specialMove;
    s32 comboSound;
    u32 slowStartFrame, slowEndFrame;
    float slowFactor;
    u32 blurStartFrame;
    float blur;
    u32 hitFrame;
    float freezeTime;
    float pauseClock;
    char name[32];
    ObjHandle* target;
    u32 sprite;
    float scaleRate, solidTime;
    float displayWord;  // set to 0.02 when a combo with a sound lands
    ComboSfxCamera camera;  // the combo camera's four keyframes
    ComboSfxSoundText words;

    void reset();
};

// The name of a special move; false and an empty string for those without one.
bool vuduve_getSpecialMoveName(ePlayerSpecialMove move, char* buffer);
// True the first time the move is done with the weapon in hand; marks the
// check list and completes the move's level challenges.
bool vuduve_checkSpecialMoveFirstTime(Player* p, ePlayerSpecialMove move);
bool vuduve_checkComboSfxHit(Player* p, ObjHandle* target);
bool vuduve_checkComboSfxBlocked(Player* p, ObjHandle* target);
bool vuduve_endComboSfx(Player* p);

class PlayerMoveCheckList {
public:
    enum { kMaxCurrent = 16 };
    u32 done[kPlayerMoveCount];
    u32 current[kMaxCurrent];
    u32 currentCount;

    // At a new game: reset, and the game notes the list is set up.
    void init();
    void reset();
    // At most size - 1 characters; false for 128 or more and for moves without one.
    bool getDescription(ePlayerMove move, char* buffer, unsigned int size) const;
    void updateCurrentMoveList();
    bool isDone(u32 move) const { return move < kPlayerMoveCount && done[move]; }
    void setDone(u32 move) {
        if (move < kPlayerMoveCount) done[move] = 1;
    }
};

extern PlayerMoveCheckList gPlayerMoveCheckList;
