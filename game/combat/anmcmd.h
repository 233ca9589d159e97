// Animation-command data: a fighting character's headers (one per combat
// animation) and their chains of frame-window cases, loaded once per name
// from "game\\NAME.cha" and shared by every object of that character.
#pragma once
#include <cstddef>
#include "plt/types.h"
#include "tSystem/memList.h"

static_assert(sizeof(void*) == 4, "records hold 32-bit pointers in place of file indexes");

// The height of a blow; a file carries 0 to 15 in four bits.
enum eAttackHeight : u32 {
    kAttackOverhead = 0,
    kAttackHighLeft = 1,
    kAttackMidLeft = 2,
    kAttackLowLeft = 3,
    kAttackTripLeft = 4,
    kAttackUpcutLeft = 5,
    kAttackUpcutRight = 6,
    kAttackSlashLeft = 7,
    kAttackSlashRight = 8,
    kAttackHighRight = 9,
    kAttackMidRight = 10,
    kAttackLowRight = 11,
    kAttackTripRight = 12,
    kAttackHighCenter = 13,
    kAttackMidCenter = 14,
    kAttackLowCenter = 15,
    kAttackTripCenter = 16,
};

enum eCaseType : u8 { kCaseHit = 0, kCaseAi = 1, kCaseKey = 2, kCaseCommand = 3 };

struct Header;
struct HeaderNode;
struct CaseNode;

// One frame-window case (32 bytes). In memory the next-header word holds the
// header's node instead of the file's index.
struct HeaderCase {
    enum : u8 { kTypeMask = 0x7f, kProcessed = 0x80 };
    u8 typeBits;   // bits 0-6 type, bit 7 processed (run-time only)
    u8 minFrame;
    u8 maxFrame;   // 255: until the animation has ended
    u8 lastCase;   // nonzero: the last case of its header's chain
    HeaderNode* nextHeader;
    u8 body[24];   // by type: HitCase, AiCase, CommandCase

    u8 type() const { return typeBits & kTypeMask; }
    bool processed() const { return (typeBits & kProcessed) != 0; }
    void setProcessed(bool on) { typeBits = static_cast<u8>(on ? typeBits | kProcessed : typeBits & ~kProcessed); }
    // The next case node of the list (the chain goes on through it).
    HeaderCase* next() const;
    Header* getNextHeader() const;
    bool init();
};
static_assert(sizeof(HeaderCase) == 32);
static_assert(offsetof(HeaderCase, nextHeader) == 4 && offsetof(HeaderCase, body) == 8);

// The hit view: the attack bones armed while the window is open.
struct HitCase : HeaderCase {
    enum : u32 { kHeightMask = 0xf, kSetTarget = 0x10 };
    enum : u8 { kNoBone = 255 };
    u8& bone0() { return body[0]; }
    u8& bone1() { return body[1]; }
    u8 power0() const { return body[2]; }
    u8 power1() const { return body[3]; }
    u32 flags() const;
    eAttackHeight attackHeight() const { return static_cast<eAttackHeight>(flags() & kHeightMask); }
    bool setTarget() const { return (flags() & kSetTarget) != 0; }
    u8 getAttackBone(unsigned int which) const { return which == 0 ? body[0] : body[1]; }
    // The height and set-target word as the defence code reads it.
    u32 attackCode() const { return flags() & 0xffff; }
};
static_assert(sizeof(HitCase) == 32);

// The AI view (an enemy's decision to go on with its move).
struct AiCase : HeaderCase {
    u16 command() const;
    u16 range() const;
    u32 data(unsigned i) const;
};

// The command view: a code 0 to 40 and five data words.
struct CommandCase : HeaderCase {
    u16 code() const;
    u32 data(unsigned i) const;
};

// One header (32 bytes): an animation and its chain of cases. In memory the
// first-case word holds the first case's node instead of the file's index.
struct Header {
    enum : u16 { kLookOffsetMask = 0x1ff, kCameraFreeze = 0x200, kNoBounce = 0x1000, kNoStick = 0x2000 };
    u32 animIdx;         // 0: no animation, the cases run at once
    CaseNode* firstCase;  // null: no cases
    char name[8];         // editor only
    u8 animSpeed;         // frames per second; 0 plays at 30
    u8 lookAtMode;
    u16 flags;
    u16 reactionAnim;
    u8 reserved[10];

    HeaderCase* getFirstCase() const;
    bool init();
    // The hit case whose window has not ended at frame with the smallest
    // first frame (the earlier on a tie); null when none.
    HeaderCase* findHitCase(unsigned int frame) const;
};
static_assert(sizeof(Header) == 32);
static_assert(offsetof(Header, firstCase) == 4 && offsetof(Header, name) == 8 && offsetof(Header, animSpeed) == 16 &&
              offsetof(Header, flags) == 18 && offsetof(Header, reactionAnim) == 20);

struct CaseNode {
    memNode node;
    HeaderCase rec;
};
struct HeaderNode {
    memNode node;
    Header rec;
};
static_assert(sizeof(CaseNode) == 48 && sizeof(HeaderNode) == 48);

// The character info block at the end of the file (256 bytes). Rates are
// 4-bit values 0 to 10, tens of percent.
struct CharacterInfo {
    u32 hitPoints;
    u8 armour;
    u8 multiRates;          // attack (bits 0-3), defend (bits 4-7) against several
    u8 unreadySidestep;     // unready defend, sidestep
    u8 backupCounter;       // back-up, counter
    u8 ctrAttackBackup;     // after a counter: attack, back-up
    u8 ctrSidestepTaunt;    // sidestep after a counter, taunt
    u8 switchAttackerTime;  // half-seconds
    u8 multipleLockTime;
    u32 minFightDistance;   // centimetres
    u32 maxFightDistance;
    u8 partArmour[7];       // head, torso front, torso back, left arm, right arm, left leg, right leg
    u8 arrowKillCount;
    u8 maxGroundAttackHeight;  // centimetres
    u8 minGrabHeight;
    u8 crawlCounterDefend;     // crawl, counter-defend
    u8 throwDefendCounterMax;  // throw-defend, counter-defend maximum
    u8 throwMaxRunAttack;      // throw-defend maximum, running attack (0: 100 percent)
    u8 singleRates;            // attack, defend against one (0: the several-enemy rate)
    u8 reserved[222];

    bool init();
    static u8 low(u8 b) { return b & 0xf; }
    static u8 high(u8 b) { return b >> 4; }
};
static_assert(sizeof(CharacterInfo) == 256);
static_assert(offsetof(CharacterInfo, armour) == 4 && offsetof(CharacterInfo, switchAttackerTime) == 10 &&
              offsetof(CharacterInfo, minFightDistance) == 12 && offsetof(CharacterInfo, partArmour) == 20 &&
              offsetof(CharacterInfo, arrowKillCount) == 27 && offsetof(CharacterInfo, crawlCounterDefend) == 30 &&
              offsetof(CharacterInfo, singleRates) == 33);

struct CaseData {
    enum { kMaxCases = 500 };
    u32 count;
    u32* records;  // inside the file image
    memListBuffer pool;

    bool init();
    // Copies count records into pool nodes (stopping when the pool is empty)
    // and returns the address just past them.
    u32* load(unsigned int* recs);
    HeaderCase* getCase(unsigned index) const;
    bool destroy() { return true; }
};

struct HeaderData {
    enum { kMaxHeaders = 250 };
    u32 count;
    u32* records;
    memListBuffer pool;

    bool init();
    u32* load(unsigned int* recs);
    // The header with that index; null when index >= count.
    Header* getHeaderNode(unsigned short index) const;
    bool destroy() { return true; }
};

// One character's animation commands. Itself a node of the object
// manager's pool of 32.
struct CharacterData {
    enum { kFileHead = 32, kInfoSize = 256 };
    memNode node;
    char name[12];  // 8 characters used
    CharacterInfo info;
    CaseData cases;
    HeaderData headers;
    void* image;  // the loaded file, in level memory

    bool init();
    // Builds the character from "game\\NAME.cha"; 0 for a null name.
    int load(const char* name);
    // Writes over "host0:game\\NAME.cha"; 0 for a null or unsafe name, 1
    // after writing. A host copy that cannot be opened or written whole
    // ends the program, naming the file.
    int save(const char* name);
    bool resolveNextHeaders();
    bool resolveHeaderCases();
    bool destroy() { return true; }
    Header* getHeader(unsigned index) const { return headers.getHeaderNode(static_cast<unsigned short>(index)); }
    Header* getMainHeader() const { return getHeader(0); }
};

// Debug dumps to the terminal.
void temp_printCases(CaseData* cases);
void temp_printHeaders(HeaderData* headers);

// ---- running the commands ---------------------------------------------------------------

class Actor;
struct ObjHandle;
enum eLock : s32;
enum eDir : int;

enum { kAnmcmdCommandCount = 41 };

int anmcmd_runHeaders(ObjHandle* h);
int anmcmd_processMainHeader(ObjHandle* h);
int anmcmd_processHeader(ObjHandle* h, Header* header, bool runAll);
int anmcmd_processHitCase(ObjHandle* h, HeaderCase* c);
int anmcmd_processAiCase(ObjHandle* h, HeaderCase* c);
int anmcmd_processCommandCase(ObjHandle* h, HeaderCase* c);
int anmcmd_processKeyCase(ObjHandle* h, HeaderCase* c);
// 0 when the actor's header is locked (status bit 26), else 1.
int anmcmd_gotoNextHeader(ObjHandle* h, HeaderCase* c);
// Clears the processed bit from the header's first case to the end of the
// case list.
void anmcmd_resetCases(Header* header);
void anmcmd_exitHeader();
void anmcmd_exitMenu();
void anmcmd_exitProcessHeader();
u32 anmcmd_getKeySaved();
void anmcmd_setKeySaved(u32 keys);
void anmcmd_setNewLock(eLock g);
void anmcmd_setAttackDir(eDir d);
// The key capture of the attack list and commands 8 and 25: at the case's
// first frame the saved key becomes 0, on later frames new presses of pad 0
// replace it.
void anmcmd_captureKeys(Actor* a, CommandCase* c);
eLock anmcmd_getNewLock();
eDir anmcmd_getAttackDir();
void anmcmd_setUserTriggeredComboSfx(bool on);
bool anmcmd_checkUserTriggeredComboSfx();
const char* anmcmd_commandName(unsigned code);

bool command_checkFrame(Actor* a, unsigned int frame);

// The player's attack tests (command cases 0 to 3, 21, 26). Keys 64, 128 and
// 32 answer lock groups 0, 1 and 2.
class Player;
// The saved key: the oldest recorded press of pad 0 that is exactly one
// attack key (unarmed, only of a group with members); 0 when none.
void command_getFirstKeyPressed();
bool command_checkKeyF(Actor* a, HeaderCase* c);
bool command_checkKeyM1(Actor* a, HeaderCase* c);
bool command_checkKeyM2(Actor* a, HeaderCase* c);
void command_updateKeyM1(Actor* a);
void command_updateKeyM2(Actor* a);
// True without a lock group or when the player faces its centre within 50 degrees.
bool anmcmd_checkUnarmedAttackFacing(Player* p);
bool command_checkStealthAttacks(Actor* a, HeaderCase* c);
bool command_checkDistance(Actor* a, HeaderCase* c);
bool command_checkFacing(Actor* a, HeaderCase* c);
bool command_checkAttacks(ObjHandle* h, HeaderCase* c);
bool command_checkTrashSecondKey(Actor* a, CommandCase* c);

// Directional attacks and changes of lock group. The new group of the keys
// pressed (4 none); a group found becomes the target lock and sets the
// attack direction.
eLock command_getNewLock(Actor* a);
bool command_checkComboDirAttacks(Actor* a, HeaderCase* c);
bool command_checkVuduveDirAttacks(Actor* a);
bool command_checkDirAttacks(Actor* a, HeaderCase* c);
bool command_checkDirAttack(Actor* a, HeaderCase* c, eDir dir);
// Commands 4 to 7, 27 and 28; 1 when it went on to the case's next header.
int command_executeDirAttackCommand(ObjHandle* h, HeaderCase* c, eDir dir);

// The grab, ground-attack and counter tests; the one found becomes the
// actor's target.
bool command_checkGrabAttack(Actor* a, HeaderCase* c);
ObjHandle* command_getGrabTargetWithLock(ObjHandle* h, eLock g, float maxDistance, float halfHeight, float maxAngle);
bool command_checkGroundAttack(ObjHandle* h, HeaderCase* c);
ObjHandle* command_getGroundAttackTargetWithLock(ObjHandle* h, eLock g, float maxDistance, float halfHeight,
                                                 float maxAngle);
bool command_checkCounterAttack(ObjHandle* h, HeaderCase* c);
// The comparison of the distance and facing tests: 0 equal, 1 greater, 2
// greater or equal, 3 less, 4 less or equal; others false.
bool command_compare(float value, float limit, u32 how);

// The enemies' attack choice: the list header's AI cases offer their
// attacks to the director's expert table and one is drawn; always 0.
int command_checkAiAttacks(ObjHandle* h, Header* list);
bool aiCommand_checkAttack(Actor* a, HeaderCase* c);
bool aiCommand_checkRunAttack(Actor* a, HeaderCase* c);
bool aiCommand_checkCombo(Actor* a, HeaderCase* c);
bool aiCommand_checkDorizezaAttack(Actor* a, HeaderCase* c);
bool aiCommand_checkDorizezaHitVuduve(Actor* a, HeaderCase* c);
bool aiCommand_giantCheckThrowRock(Actor* a, HeaderCase* c);

// The sound command's refusals and shout chances; true when id may play.
bool anmcmd_soundAllowed(Actor* a, int id);

// The counter count of a landed counter: the count grows; challenge 8 while
// it is nonzero, 32 from 3 on; message 24 when not yet shown at exactly 3.
struct AnmcmdCounterMarks {
    bool challenge8, challenge32, message24;
};
AnmcmdCounterMarks anmcmd_countCounter(u8* count, bool message24Shown);

struct AnmcmdShake {
    u32 type;  // 0 shake, 1 wobble
    float intensity, duration;
    bool lookPosition;
};
AnmcmdShake anmcmd_decodeShake(const CommandCase* c);
bool anmcmd_processCameraShakeCommand(Actor* a, CommandCase* c);

struct AnmcmdFlare {
    bool custom;  // data 1 nonzero: the settings below replace the defaults
    u8 r, g, b, maxAlpha;
    float startDist, endDist, tailWidth, innerAlpha;
    u32 sprite, length;
};
AnmcmdFlare anmcmd_decodeFlare(const CommandCase* c);
int anmcmd_processSfxCommand(Actor* a, HeaderCase* c, int kind);

struct ComboCameraSlot {
    float direction;  // radians in [0, 2pi)
    u32 target;       // 0 midpoint, 1 player, 2 enemy
    u32 freezeLookAt, trackTargetHeight;
    float distance, height, damping, time;
};
ComboCameraSlot anmcmd_decodeComboCamera(const CommandCase* c);
bool anmcmd_setComboCamera(ObjHandle* h, int slot, CommandCase* c);

// The combo end's enemy search by weapon: tuning slots 184-186 (sword),
// 187-189 (taiaha), 190-192 (axe), 193-195 (others).
struct AnmcmdComboSearch {
    float distance, height, angle;
};
AnmcmdComboSearch anmcmd_comboEndSearch(u32 weapon);
