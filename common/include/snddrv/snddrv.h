// The sound library: the main processor's side of the sound driver on the
// I/O processor. Commands travel in batches to the driver's command server;
// banks load through its loader server; disc reads go through the driver
// once it streams. Everything runs on the main thread.
#pragma once
#include "plt/types.h"

// Receives a command's 32-bit result together with the caller's own 64-bit value. That value is
// wide enough to carry a pointer, so one procedure can serve many requests.
typedef void (*SndCompleteProc)(u32 value, u64 userData);

// The limits size the arrays below and have to change with them. kSndBatchBytes is the size of
// each command buffer, kSndBatchCommands the number of entries in each return table, and
// kSndSyncBytes equals the 16 words of gSyncSendBuffer and gSyncBuffer (16 * 4 = 64). A batch is
// bounded twice: 256 commands in 4096 bytes average 16 bytes each, so longer commands run out of
// bytes before entries.
enum : u32 {
    kSndCommandServer = 0x123456,
    kSndLoaderServer = 0x123457,
    kSndBatchFunction = 77,
    kSndBatchBytes = 4096,
    kSndBatchCommands = 256,
    kSndSyncBytes = 64,
    kSndLoadNameMax = 251,
    kSndLocalLoadError = 262,
};

// Remembers whom to tell when a request completes. The batch tables hold one entry per possible
// command, so a callback can be found again after the command itself has gone to the driver.
struct SndReturnDef {
    SndCompleteProc callback;
    u64 userData;
};

// ---- library state (named as the driver protocol names it) ----
extern u8 gSndCommandBuffer1[kSndBatchBytes];
// Second half of a double buffer. Commands, return definitions and return values each exist twice,
// so one batch can be filled while the other is still with the driver.
extern u8 gSndCommandBuffer2[kSndBatchBytes];
extern SndReturnDef gSndCommandReturnDef1[kSndBatchCommands];
extern SndReturnDef gSndCommandReturnDef2[kSndBatchCommands];
// 264 words, eight more than the 256 commands a batch may hold, so the array has room for more
// than one result word per command.
extern u32 gActualReturnValues1[264];
extern u32 gActualReturnValues2[264];
// The three pointer tables and gCommandBuffeBytesAvail have two entries each, one per batch. An
// index has to select the same batch in all four, or results would be matched with the wrong
// callbacks.
extern u8* gSndCommandBuffePtr[2];
extern SndReturnDef* gSndCommandReturnDefPtr[2];
extern u32* gReturnValuesPtr[2];
extern int gCommandBuffeBytesAvail[2];
extern int gCommandFillBuffer;
extern u32 gSyncSendBuffer[16];
extern u32 gSyncBuffer[16];
// The word pointed at is volatile, not the pointer. A loop waiting on it therefore rereads memory
// each time instead of keeping the first value in a register.
extern volatile u32* gCommBusy;
extern int gAwaitingInts;
extern int gCaching;
extern volatile u32 gStats[16];
extern int gLoadBusy;
extern volatile u32 gLoadReturnValue;
// A single record, unlike the per-command tables: there is room for one pending load's callback,
// so a second load must not replace it before the first has completed.
extern SndReturnDef gLoadReturnDef;
extern u32 gLoadParams[8];
// 256 bytes leave five beyond the 251 of kSndLoadNameMax: a terminating zero and one u32.
extern u8 gSyncStringBuffer[256];
extern int gLocalLoadError;
extern int gStreamingInited;
extern int gSSRead;
extern int gSSReadDone;
extern void (*gCdCallback)(int);

// ---- protocol ----
u32 snd_StartSoundSystem();
void snd_StopSoundSystem();
// Returns nothing, so a result can reach the caller through the callback alone; userData is handed
// over with it.
void snd_SendIOPCommandNoWait(int command, int size, const void* payload, SndCompleteProc callback, u64 userData);
// Takes no callback because the result is the return value. The caller is held up until the driver
// has answered, which makes this the costly form inside a frame.
u32 snd_SendIOPCommandAndWait(int command, int size, const void* payload);
void snd_PostMessage();
void snd_SendCurrentBatch();
int snd_FlushSoundCommands();
void snd_StartCaching();
void snd_SendCache();
int snd_GotReturns();
// The block is volatile because its contents can change outside the compiler's view.
void snd_PrepareReturnBuffer(volatile u32* block, int count);

// ---- command set ----
u32 snd_UnloadBank(u32 bank);
void snd_UnloadBank_CB(u32 bank, SndCompleteProc cb, u64 user);
u32 snd_UnloadMMD(u32 handle);
void snd_UnloadMMD_CB(u32 handle, SndCompleteProc cb, u64 user);
void snd_ResolveBankXREFS();
void snd_SetMasterVolume(int group, int volume);
u32 snd_GetMasterVolume(int group);
void snd_GetMasterVolume_CB(int group, SndCompleteProc cb, u64 user);
void snd_SetPlaybackMode(int mode);
u32 snd_GetPlaybackMode();
void snd_GetPlaybackMode_CB(SndCompleteProc cb, u64 user);
void snd_SetMixerMode(int a, int b);
void snd_SetReverbType(int core, int type);
void snd_SetReverbDepth(int core, int left, int right);
void snd_AutoReverb(int core, int depth, int rate, int mode);
u32 snd_PlaySoundVolPanPMPB(u32 bank, int sound, int volume, int pan, int pitchModifier, int pitchBend);
void snd_PlaySoundVolPanPMPB_CB(u32 bank, int sound, int volume, int pan, int pitchModifier, int pitchBend,
                                SndCompleteProc cb, u64 user);
// With no return value, the caller gets no handle from this form. Use another form if the sound
// must later be paused, stopped or changed on its own.
void snd_PlaySoundVolPanPMPB_A(u32 bank, int sound, int volume, int pan, int pitchModifier, int pitchBend);
void snd_PauseSound(u32 handle);
void snd_ContinueSound(u32 handle);
void snd_StopSound(u32 handle);
void snd_PauseAllSoundsInGroup(u32 group);
void snd_ContinueAllSoundsInGroup(u32 group);
void snd_StopAllSounds();
u32 snd_SoundIsStillPlaying(u32 handle);
void snd_SoundIsStillPlaying_CB(u32 handle, SndCompleteProc cb, u64 user);
u32 snd_IsSoundALooper(u32 a, u32 b);
void snd_IsSoundALooper_CB(u32 a, u32 b, SndCompleteProc cb, u64 user);
void snd_SetSoundVolPan(u32 handle, int volume, int pan);
u32 snd_GetSoundOriginalPitch(u32 a, u32 b);
void snd_GetSoundOriginalPitch_CB(u32 a, u32 b, SndCompleteProc cb, u64 user);
u32 snd_GetSoundCurrentPitch(u32 handle);
void snd_GetSoundCurrentPitch_CB(u32 handle, SndCompleteProc cb, u64 user);
void snd_SetSoundPitch(u32 handle, int pitch);
void snd_SetSoundPitchBend(u32 handle, int bend);
void snd_SetSoundPitchModifier(u32 handle, int modifier);
u32 snd_SetSoundParams(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f);
void snd_SetSoundParams_CB(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, SndCompleteProc cb, u64 user);
void snd_SetSoundParams_A(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f);
void snd_AutoVol(u32 handle, int target, int rate, int mode);
// Unlike the other ramps, this one needs a direction besides its target.
void snd_AutoPan(u32 handle, int target, int direction, int rate, int mode);
void snd_AutoPitch(u32 handle, int target, int rate, int mode);
void snd_AutoPitchBend(u32 handle, int target, int rate, int mode);
u32 snd_GetGlobalExcite();
void snd_GetGlobalExcite_CB(SndCompleteProc cb, u64 user);
void snd_SetGlobalExcite(int value);
u32 snd_GetMIDIRegister(u32 handle, int reg);
void snd_GetMIDIRegister_CB(u32 handle, int reg, SndCompleteProc cb, u64 user);
void snd_SetMIDIRegister(u32 handle, int reg, int value);
u32 snd_PlayVAGStreamByLoc(int p1, int p2, int p3, int p4, int p5, int p6, int p7, u32 p8, u32 p9);
void snd_PlayVAGStreamByLoc_CB(int p1, int p2, int p3, int p4, int p5, int p6, int p7, u32 p8, u32 p9,
                               SndCompleteProc cb, u64 user);
void snd_PlayVAGStreamByLoc_A(int p1, int p2, int p3, int p4, int p5, int p6, int p7, u32 p8, u32 p9);
void snd_PauseVAGStream(u32 handle);
void snd_ContinueVAGStream(u32 handle);
void snd_StopVAGStream(u32 handle);
u32 snd_GetVAGStreamQueueCount(u32 a);
void snd_GetVAGStreamQueueCount_CB(u32 a, SndCompleteProc cb, u64 user);
u32 snd_GetVAGStreamLoc(u32 a);
void snd_GetVAGStreamLoc_CB(u32 a, SndCompleteProc cb, u64 user);
u32 snd_GetVAGStreamTimeRemaining(u32 a);
void snd_GetVAGStreamTimeRemaining_CB(u32 a, SndCompleteProc cb, u64 user);
u32 snd_GetVAGStreamTotalTime(u32 a);
void snd_GetVAGStreamTotalTime_CB(u32 a, SndCompleteProc cb, u64 user);
void snd_StopAllStreams();
u32 snd_StreamSafeCheckCDIdle(u32 a);
void snd_StreamSafeCheckCDIdle_CB(u32 a, SndCompleteProc cb, u64 user);
// The volume, two driver parameters and type correspond to the audio fields of movMovieSettings,
// where type 2 is 16-bit PCM and 3 is ADPCM.
u32 snd_InitMovieSoundEx(int size, int volume, int param1, int param2, int type);
void snd_CloseMovieSound();
void snd_ResetMovieSound();
// iopBuffer is an address in I/O-processor memory, passed as a plain number because the main
// processor cannot use it as an ordinary pointer.
void snd_StartMovieSoundEx(u32 iopBuffer, int size, int start, int rate, int channels);
u32 snd_PauseMovieSound();
u32 snd_GetTransStatus();
u32 snd_GetTick();
void snd_GetTick_CB(SndCompleteProc cb, u64 user);
u32 snd_GetVoiceAllocation(int core);
void snd_GetVoiceAllocation_CB(int core, SndCompleteProc cb, u64 user);
u32 snd_LockVoiceAllocator();
u32 snd_ExternVoiceAlloc(int a, int b);
void snd_ExternVoiceFree(int voice);
void snd_UnlockVoiceAllocator();
u32 snd_SRAMMalloc(u32 size);
u32 snd_SRAMMarkUsed(u32 address, u32 size);
// Needs the size as well as the address, so the owner of a block must keep both from the time it
// was allocated or marked.
void snd_SRAMFree(u32 address, u32 size);
u32 snd_SRAMGetFreeMem();
void snd_SRAMGetFreeMem_CB(SndCompleteProc cb, u64 user);
u32 snd_SRAMMaxFreeBlockSize();
void snd_SRAMMaxFreeBlockSize_CB(SndCompleteProc cb, u64 user);
u32 snd_DoExternCall(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g);
void snd_DoExternCall_A(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g);
void snd_DoExternCall_CB(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, SndCompleteProc cb, u64 user);
void snd_SetGroupVoiceRange(int group, int firstVoice, int lastVoice);
u32 snd_IsVAGStreamBuffered(u32 a);
void snd_IsVAGStreamBuffered_CB(u32 a, SndCompleteProc cb, u64 user);
void snd_SetReverbEx(u32 a, u32 b, u32 c, u32 d, u32 e);
void snd_PreAllocReverbWorkArea(u32 a, u32 b);
void snd_SetPanMode(int mode);
u32 snd_GetSoundUserData(u32 a, const char* b, u32 c, const char* d, u32 e);
void snd_GetSoundUserData_CB(u32 a, const char* b, u32 c, const char* d, u32 e, SndCompleteProc cb, u64 user);
void snd_SetMovieSoundVolPan(int volume, int pan);
u32 snd_UpdateMovieADPCM(int size, u32 spuOffset);
u32 snd_GetMovieNAX();
// No length is passed, so the compiler cannot check that the block has the layout and size the
// call expects.
u32 snd_PlaySoundEx(const void* block);
void snd_PlaySoundEx_A(const void* block);
void snd_PlaySoundEx_CB(const void* block, SndCompleteProc cb, u64 user);
u32 snd_PlaySoundByNameVolPanPMPB(u32 bank, const char* bankName, const char* soundName, int volume, int pan,
                                  int pitchModifier, int pitchBend);
void snd_PlaySoundByNameVolPanPMPB_A(u32 bank, const char* bankName, const char* soundName, int volume, int pan,
                                     int pitchModifier, int pitchBend);
void snd_PlaySoundByNameVolPanPMPB_CB(u32 bank, const char* bankName, const char* soundName, int volume, int pan,
                                      int pitchModifier, int pitchBend, SndCompleteProc cb, u64 user);
u32 snd_GetSoundReg(u32 handle, int reg);
void snd_GetSoundReg_CB(u32 handle, int reg, SndCompleteProc cb, u64 user);
void snd_SetSoundReg(u32 handle, int reg, int value);
// Takes no count either; the array must cover the whole register set. Its values are s8, so they
// are limited to -128..127.
void snd_SetAllSoundReg(u32 handle, const s8* registers);
int snd_GetDopplerPitchMod(int speed);

// ---- loader, stream-safe reads, VAG streaming ----
u32 snd_BankLoad(const char* name, u32 word);
// Unlike the _CB forms of the command set, this returns an int, so the caller gets an immediate
// answer apart from the value given later to the callback.
int snd_BankLoad_CB(const char* name, u32 word, SndCompleteProc cb, u64 user);
u32 snd_BankLoadByLoc(int sector, int offset);
void snd_BankLoadByLoc_CB(int sector, int offset, SndCompleteProc cb, u64 user);
u32 snd_MMDLoad(const char* name, u32 word);
int snd_MMDLoad_CB(const char* name, u32 word, SndCompleteProc cb, u64 user);
u32 snd_MMDLoadByLoc(int sector, int offset);
void snd_MMDLoadByLoc_CB(int sector, int offset, SndCompleteProc cb, u64 user);
// Main-memory and I/O-processor addresses are both plain u32 here and in snd_BankLoadFromIOP.
// Mixing them up compiles without a warning.
u32 snd_BankLoadFromEE(u32 address);
void snd_BankLoadFromEE_CB(u32 address, SndCompleteProc cb, u64 user);
u32 snd_BankLoadFromIOP(u32 address);
void snd_BankLoadFromIOP_CB(u32 address, SndCompleteProc cb, u64 user);
u32 snd_GetLastLoadError();

// Naming the struct in the parameter list also declares it, so this header needs no disc header.
// The buffer's size is not passed; it must hold all the sectors requested.
int snd_StreamSafeCdRead(int sector, int count, void* buffer, const struct PltCdRMode* mode);
int snd_StreamSafeCdSync(int mode);
int snd_StreamSafeCdBreak();
int snd_StreamSafeCdGetError();
// Reads as a function taking a void(int) handler and returning a pointer to another, the same type
// as gCdCallback.
void (*snd_StreamSafeCdCallback(void (*callback)(int)))(int);

u32 snd_InitVAGStreamingEx(int a, int b, int c, int d);
void snd_CloseVAGStreaming();
