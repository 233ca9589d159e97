// The engine's sound system over the sound library: six bank slots loaded
// one per update, 50 sound records whose index is the game's sound handle,
// stop requests for starts still pending, looping streams and a queue of
// run-time bank swaps.
#pragma once
#include "plt/types.h"

// Declares the sound system's state and the calls that work on it. Banks are loaded into slots,
// sounds are started from a slot, and later calls name a sound by the int handle. Static callbacks
// take the sound library's answers, so a result can arrive after the request that asked for it.
// Bank swaps at run time are described by instruction entries that the object holds as a queue.
struct sysSoundSystemSettings {
    s32 words[4];
};

struct sysSoundHandle {
    // The sound library's own handle, distinct from the record index that the game holds.
    s32 driverHandle;
    s32 volume;
    u32 flags;  // bit 0 locked, bit 1 looping stream, bit 2 VAG stream
    s32 streamParams[9];
};

struct sysSoundInstruction {
    u8 flags;  // bit 0 queued or executing
    u8 type;   // 1 unload, 2 load
    // Room for 31 characters and the terminator, the same limit as kNameMax.
    char fileName[32];
    void (*callback)(unsigned int);
    u32 param;
};

class sysSoundSystem {
public:
    // Valid bank slots are 0 to 5 and valid sound records 0 to 49, since these values size the
    // arrays below.
    enum { kBanks = 6, kSounds = 50, kPendingStops = 16, kInstructions = 16, kNameMax = 31 };
    // Masks for sysSoundHandle::flags that combine by OR: a locked VAG stream has 1 | 4 = 5.
    enum { kLocked = 1, kLooping = 2, kStream = 4 };

    static sysSoundSystem* s_SoundSystem;
    static sysSoundSystemSettings settings;
    // Static, like the two flags after it, so callbacks that have no object can reach it.
    static int load_busy;
    static int got_valloc;
    static int tick_changed;

    s32 numBanks;
    s32 loadState;
    s32 voiceAllocation[2];
    char* bankFileName[kBanks];
    s32 loadIndex;
    s32 bankHandle[kBanks];
    char bankName[kBanks][32];
    sysSoundHandle sounds[kSounds];
    // Holds 16 entries against 50 sound records, so it cannot keep a stop for every record at
    // once.
    s32 pendingStop[kPendingStops];
    void (*finishCallback)(int);
    void (*failCallback)(int);
    s16 instructionCapacity;
    s16 currentInstruction;
    s16 nextInstruction;
    sysSoundInstruction* instructions;

    static void SetSettings(const sysSoundSystemSettings& s);
    sysSoundSystem();
    ~sysSoundSystem();

    void InitSoundSystem();
    void DestroySoundSystem();
    void Reset();
    void Update();

    int LoadSoundBank(char* fileName, int slot);
    void FinishBankLoad();
    int GetBank(int slot);
    int ReplaceBank(const char* oldName, const char* newName, void (*callback)(unsigned int), unsigned int param);
    bool IsInstructionQueueBusy();

    int PlaySound(int bankSlot, int sound, int volume, int pan, bool lock, int pitchModifier);
    int StopSound(int handle);
    bool IsSoundPlaying(int handle);
    void UnlockSoundHandle(int handle);
    sysSoundHandle* GetSoundHandle(int handle);
    int SetSoundVolPan(int handle, int volume, int pan);
    int SetSoundPitchBend(int handle, int bend);
    int SetSoundPitchModifier(int handle, int modifier);
    int SetSoundTargetVol(int handle, int target, int rate);
    int SetSoundTargetPan(int handle, int target, int direction, int rate);
    int SetSoundTargetPitch(int handle, int target, int rate);
    int SetSoundTargetPitchBend(int handle, int target, int rate);
    void SetVolume(int group, int volume);
    void PauseAllSoundsInGroup(unsigned int group);
    void ContinueAllSoundsInGroup(unsigned int group);
    // There is one pointer per event, so setting a callback replaces the earlier one.
    void SetSoundFailCallback(void (*cb)(int)) { failCallback = cb; }
    // Reads as a method without arguments that returns a pointer to a void(int) function.
    void (*GetSoundFailCallback())(int) { return failCallback; }
    void SetSoundFinishCallback(void (*cb)(int)) { finishCallback = cb; }
    void (*GetSoundFinishCallback())(int) { return finishCallback; }

    int PlayVAGStream(int p1, int p2, int p3, int p4, int p5, int p6, int p7, unsigned int p8, unsigned int p9,
                      bool loop, bool lock);
    int StopVAGStream(int handle);
    int PauseVAGStream(int handle);
    int ContinueVAGStream(int handle);

    // internal
    void LoadBank(const char* name, void (*callback)(unsigned int, unsigned long long), void** handleAddress);
    int AddInstruction(const sysSoundInstruction& in);
    void ExecuteInstruction(const sysSoundInstruction& in);
    void FinishCurrentInstruction();
    void AllocateInstructions();
    void DeallocateInstructions();
    void InitInstructions();
    void UpdateVallocAndTick();
    int FreeRecord();

    // These handlers share the callback type that LoadBank takes. The 64-bit second argument tells
    // which request is answered, as an address, a record or a slot.
    static void LoadCB(unsigned int handle, unsigned long long address);
    static void StartSoundCB(unsigned int handle, unsigned long long record);
    static void FreshenCB(unsigned int answer, unsigned long long record);
    static void GetVAllocCB(unsigned int value, unsigned long long address);
    static void GetTickCB(unsigned int value, unsigned long long address);
    static void BasicSoundCB(unsigned int value, unsigned long long address);
    static void siLoadBankCallback(unsigned int handle, unsigned long long address);
    static void siUnloadBankCallback(unsigned int value, unsigned long long slot);
};
