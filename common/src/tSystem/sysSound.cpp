/*
 * Keeps tables of sounds, streams and banks in step with the snd driver, which answers through
 * callbacks. A play call reserves a record and returns its index; StartSoundCB later stores the
 * driver's handle there, and Update keeps asking whether it still plays, so that FreshenCB can
 * free the record or restart a loop. Banks load either slot by slot from Update, driven by
 * loadState, or through a ring of instructions in which the end of one starts the next.
 * SetSettings belongs before construction, and InitSoundSystem before the first Update.
 */
#include "tSystem/sysSound.h"

#include <cstring>
#include <strings.h>

#include "plt/cdvd.h"
#include "plt/kernel.h"
#include "snddrv/snddrv.h"
#include "tSystem/sysFile.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysStatus.h"

sysSoundSystem* sysSoundSystem::s_SoundSystem = nullptr;
sysSoundSystemSettings sysSoundSystem::settings = {{6, 40960, 1, 1}};
int sysSoundSystem::load_busy = 0;
int sysSoundSystem::got_valloc = 0;
int sysSoundSystem::tick_changed = 0;

namespace {

// The driver hands back one 64-bit value with an answer, so pointers travel through it as integers
// and fromUser turns them back.
u64 addressOf(const void* p) { return static_cast<u64>(reinterpret_cast<uintptr_t>(p)); }
template <class T>
T* fromUser(u64 v) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(v));
}

void copyName(char (&out)[32], const char* name) {
    const size_t n = name ? strnlen(name, sysSoundSystem::kNameMax) : 0;
    // A null name gives an empty string and a long one is cut at kNameMax. memmove allows the
    // source to overlap the destination.
    if (n) std::memmove(out, name, n);
    out[n] = 0;
}

// The disc reads of the file system while the driver streams.
int streamSafeRead(u32 lsn, u32 sectors, void* buffer) {
    static const PltCdRMode kMode = {0, 1, 0, 0};
    return snd_StreamSafeCdRead(static_cast<int>(lsn), static_cast<int>(sectors), buffer, &kMode);
}
// A read the driver refused (a bad buffer, too many sectors) is a failed read.
int streamSafeSync() {
    snd_StreamSafeCdSync(0);
    return snd_StreamSafeCdGetError();
}

}  // namespace

void sysSoundSystem::SetSettings(const sysSoundSystemSettings& s) {
    if (s_SoundSystem)
        sysStatus::Error("sysSoundSystem::SetSettings must be called before creating a sysSoundSystem object\n");
    // InitSoundSystem passes these words to the driver when streaming starts, which is why they
    // must be set earlier.
    settings = s;
}

sysSoundSystem::sysSoundSystem()
    : numBanks(0), loadState(0), voiceAllocation{1024, 1024}, bankFileName{}, loadIndex(-1), bankHandle{},
      bankName{}, sounds{}, pendingStop{}, finishCallback(nullptr), failCallback(nullptr), instructionCapacity(0),
      currentInstruction(-1), nextInstruction(0), instructions(nullptr) {
    s_SoundSystem = this;
}

sysSoundSystem::~sysSoundSystem() {
    // Without the sound system the file system reads the disc itself again.
    sysSetStreamSafeCd(nullptr, nullptr);
    DeallocateInstructions();
    // Left alone if a newer object has already taken the pointer.
    if (s_SoundSystem == this) s_SoundSystem = nullptr;
}

void sysSoundSystem::InitSoundSystem() {
    loadIndex = -1;
    // Both flags start set so that the first Update sends its requests.
    got_valloc = tick_changed = 1;
    numBanks = 0;
    load_busy = 0;
    voiceAllocation[0] = voiceAllocation[1] = 1024;
    finishCallback = failCallback = nullptr;
    loadState = 0;
    for (int i = 0; i < kBanks; i++) {
        bankFileName[i] = nullptr;
        bankHandle[i] = 0;
        bankName[i][0] = 0;
    }
    for (sysSoundHandle& s : sounds) {
        s.driverHandle = 0;
        // The volume PlaySound falls back on when it is given -1.
        s.volume = 1024;
        s.flags = 0;
    }
    snd_StartSoundSystem();
    snd_InitVAGStreamingEx(settings.words[0], settings.words[1], settings.words[2], settings.words[3]);
    // Empty is -1 here because 0 is a valid record index.
    for (s32& p : pendingStop) p = -1;
    // Allocation comes first: InitInstructions clears instructionCapacity entries, which is 0
    // before it.
    AllocateInstructions();
    InitInstructions();
    // Installed after the driver has started, as these disc reads go through it.
    sysSetStreamSafeCd(streamSafeRead, streamSafeSync);
}

void sysSoundSystem::DestroySoundSystem() {
    // Unhooked first, so the file system does not send a read to a driver that is shutting down.
    sysSetStreamSafeCd(nullptr, nullptr);
    snd_StopAllStreams();
    snd_CloseVAGStreaming();
    snd_StopSoundSystem();
    DeallocateInstructions();
}

void sysSoundSystem::Reset() {
    // Clearing the flags before the stop keeps FreshenCB from restarting a looping stream, and
    // releases locked records.
    for (sysSoundHandle& s : sounds) s.flags = 0;
    snd_StopAllSounds();
    snd_StopAllStreams();
    // Every slot forgets its name, loaded or not: a bank that was missing
    // keeps no handle, and its name pointed into a buffer since reused, which
    // the next load would otherwise read for a slot it does not fill.
    for (int i = 0; i < kBanks; i++) {
        if (bankHandle[i]) snd_UnloadBank(static_cast<u32>(bankHandle[i]));
        bankHandle[i] = 0;
        bankFileName[i] = nullptr;
        bankName[i][0] = 0;
    }
    numBanks = 0;
}

void sysSoundSystem::UpdateVallocAndTick() {
    // The next pair of requests waits until GetVAllocCB has reported an answer, so they do not
    // pile up.
    if (got_valloc) {
        snd_StartCaching();
        snd_GetVoiceAllocation_CB(0, GetVAllocCB, addressOf(&voiceAllocation[0]));
        snd_GetVoiceAllocation_CB(1, GetVAllocCB, addressOf(&voiceAllocation[1]));
        snd_SendCache();
        got_valloc = 0;
    }
    if (tick_changed) {
        tick_changed = 0;
        snd_GetTick_CB(GetTickCB, 0);
    }
}

void sysSoundSystem::Update() {
    snd_FlushSoundCommands();
    UpdateVallocAndTick();
    // loadState runs from 1 (load requested) through 2 (loading) to 3 (done). In state 0,
    // loadIndex is -1 and nothing is loaded.
    if (loadState != 3) {
        if (loadState == 1) {
            loadIndex = 0;
            loadState = 2;
        }
        // load_busy allows one bank load at a time. LoadCB clears it, or LoadBank does when there
        // is nothing to load.
        if (!load_busy && loadIndex != -1) {
            load_busy = 1;
            // One past the last slot: references between banks are resolved once the slots have
            // been gone through.
            if (loadIndex == kBanks) {
                snd_ResolveBankXREFS();
                load_busy = 0;
                loadState = 3;
                loadIndex = -1;
            } else {
                // The index moves on before the load starts, so the Update after load_busy clears
                // takes the next slot. An empty slot clears it at once and costs one Update.
                const int i = loadIndex++;
                copyName(bankName[i], bankFileName[i]);
                LoadBank(bankFileName[i], LoadCB, reinterpret_cast<void**>(&bankHandle[i]));
            }
        }
    }
    // Handle 0 is a free or finished record and -1 a start not yet answered; neither can be asked
    // about.
    for (sysSoundHandle& s : sounds)
        if (s.driverHandle != 0 && s.driverHandle != -1)
            snd_SoundIsStillPlaying_CB(static_cast<u32>(s.driverHandle), FreshenCB, addressOf(&s));
    // Carries out stops that came before the driver had answered the start. They wait while the
    // handle is -1; if it has become 0 there is nothing left to stop and the request is just
    // removed.
    for (s32& p : pendingStop) {
        if (p == -1) continue;
        sysSoundHandle& s = sounds[p];
        if (s.driverHandle == -1) continue;
        if (s.driverHandle != 0) {
            // Must precede the stop, or FreshenCB would take the end of the sound for the end of a
            // loop and start it again.
            s.flags &= ~kLooping;
            snd_StopSound(static_cast<u32>(s.driverHandle));
        }
        p = -1;
    }
    snd_FlushSoundCommands();
}

// ---- banks ------------------------------------------------------------------------------

int sysSoundSystem::LoadSoundBank(char* fileName, int slot) {
    // With -1 the next slot in order is taken, and -1 comes back when the slots are used up.
    if (slot == -1) {
        if (numBanks >= kBanks) return -1;
        slot = numBanks++;
    }
    if (slot < 0 || slot >= kBanks) return -1;
    // Only the pointer is kept, so the caller's string has to stay valid until Update has loaded
    // the slot.
    bankFileName[slot] = fileName;
    return slot;
}

void sysSoundSystem::LoadBank(const char* name, void (*callback)(unsigned int, unsigned long long),
                              void** handleAddress) {
    // An empty slot is no error: clearing load_busy lets Update go on to the next one.
    if (!name || !*name) {
        load_busy = 0;
        return;
    }
    FileInterface* fs = FileInterface::pFileSystem;
    // The cast to sysCDFile further down relies on this mode.
    if (!fs || fs->GetWadMode() != 1)
        sysStatus::Error("sysSoundSystem::LoadBank-non-wad cd file system not supported yet.\n");
    // The wad is searched without a host prefix: "host0:sound/a.bnk" is looked up as
    // "sound/a.bnk".
    if (!strncasecmp(name, "host", 4)) {
        const char* colon = std::strchr(name, ':');
        if (colon) name = colon + 1;
    }
    wadEntry* e = fs->getWadEntryData(name, nullptr);
    if (!e) {
        load_busy = 0;
        // A bank that is not there finishes its instruction with an empty slot.
        if (callback == siLoadBankCallback) siLoadBankCallback(0, addressOf(handleAddress));
        return;
    }
    // An empty bank would load as nothing and leave its sounds silent.
    if (e->size == 0) sysStatus::Error("sysSoundSystem::LoadBank-the sound bank %s is empty\n", name);
    // Read before the call, because afterwards a set flag could also belong to an earlier load
    // that is still running.
    const int before = gLoadBusy;
    // The entry's sector counts from the start of the wad, so the wad's own position on the disc
    // is added: sector 120 in a wad at 5000 is 5120.
    snd_BankLoadByLoc_CB(static_cast<int>(e->firstSector + static_cast<sysCDFile*>(fs)->GetWadFileLsn()), 0, callback,
                         addressOf(handleAddress));
    // A load the library refused starts nothing and calls nothing back: go
    // on with an empty slot instead of waiting for it for ever.
    if (before || !gLoadBusy) {
        load_busy = 0;
        if (callback == siLoadBankCallback) siLoadBankCallback(0, addressOf(handleAddress));
    }
}

void sysSoundSystem::FinishBankLoad() {
    // Blocks until the slot-by-slot load is done, running Update itself. The load must already
    // have been requested, since Update does not leave state 0 on its own.
    while (loadState != 3) {
        Update();
        FlushCache(0);
        while (snd_FlushSoundCommands()) FlushCache(0);
    }
}

int sysSoundSystem::GetBank(int slot) { return slot >= 0 && slot < kBanks ? bankHandle[slot] : 0; }

int sysSoundSystem::ReplaceBank(const char* oldName, const char* newName, void (*callback)(unsigned int),
                                unsigned int param) {
    // Names must fit 32 bytes with their terminator; a cut name would no longer match in the
    // comparisons on bankName.
    if (std::strlen(oldName) >= 32)
        sysStatus::Error("sysSoundSystem::ReplaceBank-old filename %s is too long (max is %i)\n", oldName, 31);
    if (std::strlen(newName) >= 32)
        sysStatus::Error("sysSoundSystem::ReplaceBank-new filename %s is too long (max is %i)\n", newName, 31);
    bool found = false;
    for (int i = 0; i < kBanks; i++)
        if (bankHandle[i] && !strcasecmp(bankName[i], oldName)) found = true;
    // Nothing is queued and the callback is not called when the old bank is not loaded.
    if (!found) return 0;
    // The unload goes first so that its slot is free when the load looks for one. Only the load
    // carries the callback, so the caller hears once, after the whole swap.
    sysSoundInstruction unload{};
    unload.type = 1;
    copyName(*reinterpret_cast<char(*)[32]>(unload.fileName), oldName);
    AddInstruction(unload);
    sysSoundInstruction load{};
    load.type = 2;
    copyName(*reinterpret_cast<char(*)[32]>(load.fileName), newName);
    load.callback = callback;
    load.param = param;
    AddInstruction(load);
    return 1;
}

bool sysSoundSystem::IsInstructionQueueBusy() { return currentInstruction != -1; }

void sysSoundSystem::AllocateInstructions() {
    // Frees an earlier ring first, so a second InitSoundSystem does not leak it.
    DeallocateInstructions();
    instructions = new sysSoundInstruction[kInstructions];
    instructionCapacity = kInstructions;
}

void sysSoundSystem::DeallocateInstructions() {
    delete[] instructions;
    instructions = nullptr;
    instructionCapacity = 0;
}

void sysSoundSystem::InitInstructions() {
    for (int i = 0; i < instructionCapacity; i++) instructions[i] = sysSoundInstruction{};
    currentInstruction = -1;
    nextInstruction = 0;
}

int sysSoundSystem::AddInstruction(const sysSoundInstruction& in) {
    // Bit 0 of flags marks an entry in use. If the next entry still has it the ring is full, and 0
    // tells the caller that the instruction was not taken.
    if (!instructions || (instructions[nextInstruction].flags & 1)) return 0;
    const int at = nextInstruction;
    instructions[at] = in;
    instructions[at].flags |= 1;
    nextInstruction = static_cast<s16>((nextInstruction + 1) % instructionCapacity);
    // An idle queue starts the instruction right here; otherwise FinishCurrentInstruction reaches
    // it in turn.
    if (currentInstruction == -1) {
        currentInstruction = static_cast<s16>(at);
        ExecuteInstruction(instructions[at]);
    }
    return 1;
}

void sysSoundSystem::ExecuteInstruction(const sysSoundInstruction& in) {
    // Type 1 unloads a bank by name and type 2 loads one. Either path has to end in
    // FinishCurrentInstruction, directly or from a driver callback, or the queue would stand
    // still.
    if (in.type == 1) {
        for (int i = 0; i < kBanks; i++)
            if (bankHandle[i] && !strcasecmp(bankName[i], in.fileName)) {
                snd_UnloadBank_CB(static_cast<u32>(bankHandle[i]), siUnloadBankCallback, static_cast<u64>(i));
                // The slot is emptied without waiting for the driver, whose callback only moves
                // the queue on.
                bankName[i][0] = 0;
                bankHandle[i] = 0;
                bankFileName[i] = nullptr;
                return;
            }
        FinishCurrentInstruction();
    } else if (in.type == 2) {
        // Takes the lowest empty slot, which need not be the one just unloaded. If slots 1 and 4
        // are empty, the bank goes into 1.
        for (int i = 0; i < kBanks; i++)
            if (bankHandle[i] == 0) {
                copyName(bankName[i], in.fileName);
                LoadBank(bankName[i], siLoadBankCallback, reinterpret_cast<void**>(&bankHandle[i]));
                return;
            }
        // With no empty slot the instruction still finishes, so its callback runs and the queue
        // goes on.
        FinishCurrentInstruction();
    } else {
        sysStatus::Error("sysSoundSystem::ExecuteInstruction-invalid instruction %i\n", in.type);
    }
}

void sysSoundSystem::FinishCurrentInstruction() {
    if (currentInstruction < 0 || !instructions) return;
    sysSoundInstruction& in = instructions[currentInstruction];
    // Runs while this entry is still marked and current, so an instruction added by the callback
    // is queued behind it and picked up below instead of starting in the middle of this step.
    if (in.callback) in.callback(in.param);
    in.flags &= ~1;
    currentInstruction = static_cast<s16>((currentInstruction + 1) % instructionCapacity);
    // The ring is filled in order, so an unmarked next entry means the queue is empty.
    if (instructions[currentInstruction].flags & 1)
        ExecuteInstruction(instructions[currentInstruction]);
    else
        currentInstruction = -1;
}

// ---- sounds -----------------------------------------------------------------------------

int sysSoundSystem::FreeRecord() {
    for (int i = 0; i < kSounds; i++) {
        const sysSoundHandle& s = sounds[i];
        // A looping stream has handle 0 between the end of one pass and the start of the next, and
        // a locked record belongs to its caller after the sound ends; neither may be given away.
        if (s.driverHandle == 0 && !(s.flags & (kLocked | kLooping))) return i;
    }
    return -1;
}

// Returns the record's index, not the driver's handle, or -3 when the slot is out of range, no
// record is free or the start has already failed.
int sysSoundSystem::PlaySound(int bankSlot, int sound, int volume, int pan, bool lock, int pitchModifier) {
    // Past the six slots the bank handle would be read from the records.
    if (bankSlot < 0 || bankSlot >= kBanks) return -3;
    const int i = FreeRecord();
    if (i < 0) return -3;
    sysSoundHandle& s = sounds[i];
    if (volume == -1) volume = s.volume;
    // -1 means started but not yet answered. It keeps the record from being reused and makes
    // StopSound queue its request.
    s.driverHandle = -1;
    s.flags = lock ? kLocked : 0;
    snd_StartCaching();
    snd_PlaySoundVolPanPMPB_CB(static_cast<u32>(bankHandle[bankSlot]), sound, volume, pan, pitchModifier, 0,
                               StartSoundCB, addressOf(&s));
    s.driverHandle = -1;
    snd_SendCache();
    // StartSoundCB may already have answered while the cache was sent; a 0 from it means that the
    // driver refused the sound.
    return s.driverHandle == 0 ? -3 : i;
}

int sysSoundSystem::StopSound(int handle) {
    if (handle < 0 || handle >= kSounds) return -4;
    sysSoundHandle& s = sounds[handle];
    // The driver's handle is not known yet, so the index is left for Update to stop later.
    if (s.driverHandle == -1) {
        for (s32& p : pendingStop)
            if (p == -1) {
                p = handle;
                return 0;
            }
        // The stop is dropped: the game goes on and the sound plays out.
        sysStatus::WarningHold("sysSoundSystem::StopSound-too many stop requests\n");
        return 0;
    }
    if (s.driverHandle == 0) return 0;
    s.flags &= ~kLooping;
    snd_StopSound(static_cast<u32>(s.driverHandle));
    return 0;
}

bool sysSoundSystem::IsSoundPlaying(int handle) {
    if (handle < 0 || handle >= kSounds) return false;
    // A start still waiting for its answer (-1) counts as playing.
    return sounds[handle].driverHandle != 0;
}

void sysSoundSystem::UnlockSoundHandle(int handle) {
    if (handle < 0 || handle >= kSounds) return;
    // The index may go to another sound once this one has ended, so the caller should not use it
    // after that.
    sounds[handle].flags &= ~kLocked;
}

sysSoundHandle* sysSoundSystem::GetSoundHandle(int handle) {
    if (handle < 0 || handle >= kSounds) return nullptr;
    return &sounds[handle];
}

// Shared opening of the setters below: it returns -4 for a bad index and 0 for a record with no
// sound, and otherwise declares s and dh for the code after it. The setters then return 1.
#define SND_HANDLE_CHECK(h)                       \
    if ((h) < 0 || (h) >= kSounds) return -4;     \
    sysSoundHandle& s = sounds[h];                \
    if (s.driverHandle == 0) return 0;            \
    const u32 dh = static_cast<u32>(s.driverHandle)

int sysSoundSystem::SetSoundVolPan(int handle, int volume, int pan) {
    SND_HANDLE_CHECK(handle);
    snd_SetSoundVolPan(dh, volume, pan);
    // FreshenCB restarts a loop from streamParams, so the new volume and pan are stored there too;
    // otherwise the next pass would go back to the old ones.
    if (s.flags & kLooping) {
        s.streamParams[4] = volume;
        s.streamParams[5] = pan;
    }
    return 1;
}
int sysSoundSystem::SetSoundPitchBend(int handle, int bend) {
    SND_HANDLE_CHECK(handle);
    snd_SetSoundPitchBend(dh, bend);
    return 1;
}
int sysSoundSystem::SetSoundPitchModifier(int handle, int modifier) {
    SND_HANDLE_CHECK(handle);
    snd_SetSoundPitchModifier(dh, modifier);
    return 1;
}
int sysSoundSystem::SetSoundTargetVol(int handle, int target, int rate) {
    SND_HANDLE_CHECK(handle);
    snd_AutoVol(dh, target, rate, 2);
    return 1;
}
int sysSoundSystem::SetSoundTargetPan(int handle, int target, int direction, int rate) {
    SND_HANDLE_CHECK(handle);
    snd_AutoPan(dh, target, direction, rate, 2);
    return 1;
}
int sysSoundSystem::SetSoundTargetPitch(int handle, int target, int rate) {
    SND_HANDLE_CHECK(handle);
    snd_AutoPitch(dh, target, rate, 2);
    return 1;
}
int sysSoundSystem::SetSoundTargetPitchBend(int handle, int target, int rate) {
    SND_HANDLE_CHECK(handle);
    snd_AutoPitchBend(dh, target, rate, 2);
    return 1;
}
#undef SND_HANDLE_CHECK

void sysSoundSystem::SetVolume(int group, int volume) { snd_SetMasterVolume(group, volume); }
void sysSoundSystem::PauseAllSoundsInGroup(unsigned int group) { snd_PauseAllSoundsInGroup(group); }
void sysSoundSystem::ContinueAllSoundsInGroup(unsigned int group) { snd_ContinueAllSoundsInGroup(group); }

// ---- VAG streams ------------------------------------------------------------------------

int sysSoundSystem::PlayVAGStream(int p1, int p2, int p3, int p4, int p5, int p6, int p7, unsigned int p8,
                                  unsigned int p9, bool loop, bool lock) {
    const int i = FreeRecord();
    if (i < 0) return -3;
    sysSoundHandle& s = sounds[i];
    s.driverHandle = -1;
    // Only a loop needs its arguments again. The two unsigned ones are kept as signed words and
    // cast back on restart, which leaves their bits unchanged.
    if (loop) {
        const s32 p[9] = {p1, p2, p3, p4, p5, p6, p7, static_cast<s32>(p8), static_cast<s32>(p9)};
        std::memcpy(s.streamParams, p, sizeof p);
    }
    // Set before the request, so the flags are in place whenever the driver answers.
    s.flags = kStream | (loop ? kLooping : 0) | (lock ? kLocked : 0);
    snd_PlayVAGStreamByLoc_CB(p1, p2, p3, p4, p5, p6, p7, p8, p9, StartSoundCB, addressOf(&s));
    return i;
}

int sysSoundSystem::StopVAGStream(int handle) {
    if (handle < 0 || handle >= kSounds) return -4;
    sysSoundHandle& s = sounds[handle];
    if (s.driverHandle == 0) return 0;
    // Without the flag FreshenCB does not start another pass. The handle is zeroed below without
    // waiting for the driver, so Update no longer asks about this record.
    s.flags &= ~kLooping;
    snd_StopVAGStream(static_cast<u32>(s.driverHandle));
    s.driverHandle = 0;
    return 0;
}

int sysSoundSystem::PauseVAGStream(int handle) {
    if (handle < 0 || handle >= kSounds) return -4;
    // A record without a stream gives -1 here, whereas StopVAGStream treats it as already done and
    // returns 0.
    if (sounds[handle].driverHandle == 0) return -1;
    snd_PauseVAGStream(static_cast<u32>(sounds[handle].driverHandle));
    return 0;
}

int sysSoundSystem::ContinueVAGStream(int handle) {
    if (handle < 0 || handle >= kSounds) return -4;
    if (sounds[handle].driverHandle == 0) return -1;
    snd_ContinueVAGStream(static_cast<u32>(sounds[handle].driverHandle));
    return 0;
}

// ---- driver callbacks ------------------------------------------------------------------

void sysSoundSystem::LoadCB(unsigned int handle, unsigned long long address) {
    *fromUser<s32>(address) = static_cast<s32>(handle);
    // Lets the next Update start on the following slot.
    load_busy = 0;
}

void sysSoundSystem::BasicSoundCB(unsigned int value, unsigned long long address) {
    *fromUser<u32>(address) = value;
}

void sysSoundSystem::StartSoundCB(unsigned int handle, unsigned long long record) {
    sysSoundHandle* s = fromUser<sysSoundHandle>(record);
    // A handle of 0 means the start failed; storing it ends the wait, and failCallback gets the
    // record's index.
    s->driverHandle = static_cast<s32>(handle);
    if (handle == 0 && s_SoundSystem && s_SoundSystem->failCallback)
        s_SoundSystem->failCallback(static_cast<int>(s - s_SoundSystem->sounds));
}

// The answer is nonzero while the sound plays and 0 once it has ended.
void sysSoundSystem::FreshenCB(unsigned int answer, unsigned long long record) {
    sysSoundHandle* s = fromUser<sysSoundHandle>(record);
    sysSoundSystem* sys = s_SoundSystem;
    const int index = sys ? static_cast<int>(s - sys->sounds) : 0;
    // A 0 for a sound whose start is still unanswered is ignored, as storing it would make the
    // record look free too early.
    if (answer == 0 && s->driverHandle == -1) {
        Printf("**** FreshenCB-sound %i freshen returns 0 but sound hasn't yet started.\n", index);
        return;
    }
    s->driverHandle = static_cast<s32>(answer);
    if (answer) return;
    // Starts the next pass of a loop, unless the first two arguments are both -1. The handle was
    // set to 0 above, and StartSoundCB fills in the new one.
    if ((s->flags & kLooping) && (s->streamParams[0] != -1 || s->streamParams[1] != -1)) {
        const s32* p = s->streamParams;
        snd_PlayVAGStreamByLoc_CB(p[0], p[1], p[2], p[3], p[4], p[5], p[6], static_cast<u32>(p[7]),
                                  static_cast<u32>(p[8]), StartSoundCB, record);
    }
    // Also reached after a loop has been restarted, so the callback runs at the end of each pass.
    if (sys && sys->finishCallback) sys->finishCallback(index);
}

void sysSoundSystem::GetVAllocCB(unsigned int value, unsigned long long address) {
    *fromUser<u32>(address) = value;
    got_valloc = 1;
}

void sysSoundSystem::GetTickCB(unsigned int, unsigned long long) {}

void sysSoundSystem::siLoadBankCallback(unsigned int handle, unsigned long long address) {
    *fromUser<s32>(address) = static_cast<s32>(handle);
    // A bank loaded by an instruction has its references resolved at once; the slot-by-slot load
    // does this once at its end.
    snd_ResolveBankXREFS();
    if (s_SoundSystem) s_SoundSystem->FinishCurrentInstruction();
}

void sysSoundSystem::siUnloadBankCallback(unsigned int, unsigned long long) {
    // ExecuteInstruction has already emptied the slot, so only the queue has to move on.
    if (s_SoundSystem) s_SoundSystem->FinishCurrentInstruction();
}
