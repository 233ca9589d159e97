// The sound driver's command set: each function packs its arguments into a
// payload of 32-bit words and hands it to a sender.
#include <cstring>

#include "snddrv/snddrv.h"

namespace {

// The extra 0 keeps the array from having no elements when a command takes no arguments. It is not
// counted in the size: no arguments give 0 bytes, six give 24. Signed arguments go through as
// their 32-bit two's complement pattern.
template <class... A>
u32 waitWords(int id, A... args) {
    const u32 w[] = {static_cast<u32>(args)..., 0};
    return snd_SendIOPCommandAndWait(id, static_cast<int>(sizeof...(A) * 4), w);
}
// The callback and its user value come before the words because the argument pack has to be last.
// The array is local, so its address means nothing once this function has returned.
template <class... A>
void queueWords(int id, SndCompleteProc cb, u64 user, A... args) {
    const u32 w[] = {static_cast<u32>(args)..., 0};
    snd_SendIOPCommandNoWait(id, static_cast<int>(sizeof...(A) * 4), w, cb, user);
}
// For commands whose result nobody wants: a null callback and a user value of 0 go along with the
// words.
template <class... A>
void sendWords(int id, A... args) {
    queueWords(id, nullptr, 0, args...);
}

// Packs nine arguments into seven words, 28 bytes, by letting p3 share a word with p5 and p4 share
// one with p6. Only the low 16 bits of those four survive.
void vagPayload(u32 (&w)[7], int p1, int p2, int p3, int p4, int p5, int p6, int p7, u32 p8, u32 p9) {
    w[0] = static_cast<u32>(p1);
    w[1] = static_cast<u32>(p2);
    // The mask stops a negative p3 from filling the upper half with ones: p5 = 2 and p3 = -1 give
    // 0x0002FFFF.
    w[2] = (static_cast<u32>(p5) << 16) | (static_cast<u32>(p3) & 0xFFFF);
    w[3] = (static_cast<u32>(p6) << 16) | (static_cast<u32>(p4) & 0xFFFF);
    w[4] = static_cast<u32>(p7);
    w[5] = p8;
    w[6] = p9;
}

// The by-name play block: only the named bytes are written.
void nameBlock(u8 (&b)[48], u32 bank, const char* bankName, const char* soundName, int volume, int pan, int pm,
               int pb) {
    // Bit 0 tells the two meanings of the first eight bytes apart: the flags are 0x3D when they
    // start with a bank handle and 0x3C when they hold a bank name.
    u32 flags = 0x3C;
    if (bank) {
        // Only four of the eight bytes are written here, so the caller has to pass in a zeroed
        // block. The same goes for bytes 36 to 39 and 44 to 47, which stay untouched on either
        // path.
        std::memcpy(b, &bank, 4);
        flags |= 1;
    } else {
        // strncpy pads a short name with zeros up to 8 bytes, but a name of 8 or more characters
        // fills the field without a terminator. The 16-byte sound name below behaves the same way.
        // A null pointer counts as an empty name.
        std::strncpy(reinterpret_cast<char*>(b), bankName ? bankName : "", 8);
    }
    std::memcpy(b + 8, &volume, 4);
    std::memcpy(b + 12, &pan, 4);
    std::strncpy(reinterpret_cast<char*>(b + 16), soundName ? soundName : "", 16);
    // These two fields are 16 bits wide, so larger values lose their upper bits, while a small
    // negative value keeps its pattern: -1 is stored as 0xFFFF.
    const u16 pm16 = static_cast<u16>(pm), pb16 = static_cast<u16>(pb);
    std::memcpy(b + 32, &pm16, 2);
    std::memcpy(b + 34, &pb16, 2);
    std::memcpy(b + 40, &flags, 4);
}

}  // namespace

// Many commands come in two forms with the same number and payload: the plain one waits and
// returns the result, and the _CB one queues the command with a callback and a user value. A
// change to the arguments has to be made in both.
u32 snd_UnloadBank(u32 bank) { return waitWords(6, bank); }
void snd_UnloadBank_CB(u32 bank, SndCompleteProc cb, u64 user) { queueWords(6, cb, user, bank); }
u32 snd_UnloadMMD(u32 handle) { return waitWords(7, handle); }
void snd_UnloadMMD_CB(u32 handle, SndCompleteProc cb, u64 user) { queueWords(7, cb, user, handle); }
void snd_ResolveBankXREFS() { sendWords(8); }
void snd_SetMasterVolume(int group, int volume) { sendWords(9, group, volume); }
u32 snd_GetMasterVolume(int group) { return waitWords(10, group); }
void snd_GetMasterVolume_CB(int group, SndCompleteProc cb, u64 user) { queueWords(10, cb, user, group); }
void snd_SetPlaybackMode(int mode) { sendWords(11, mode); }
u32 snd_GetPlaybackMode() { return waitWords(12); }
void snd_GetPlaybackMode_CB(SndCompleteProc cb, u64 user) { queueWords(12, cb, user); }
void snd_SetMixerMode(int a, int b) { sendWords(13, a, b); }
void snd_SetReverbType(int core, int type) { sendWords(14, core, type); }
void snd_SetReverbDepth(int core, int left, int right) { sendWords(15, core, left, right); }
void snd_AutoReverb(int core, int depth, int rate, int mode) { sendWords(16, core, depth, rate, mode); }
u32 snd_PlaySoundVolPanPMPB(u32 bank, int sound, int volume, int pan, int pm, int pb) {
    return waitWords(17, bank, sound, volume, pan, pm, pb);
}
void snd_PlaySoundVolPanPMPB_CB(u32 bank, int sound, int volume, int pan, int pm, int pb, SndCompleteProc cb,
                                u64 user) {
    queueWords(17, cb, user, bank, sound, volume, pan, pm, pb);
}
// The form without a result has a command number of its own here, 18 instead of 17. The other _A
// functions reuse the number of their waiting form.
void snd_PlaySoundVolPanPMPB_A(u32 bank, int sound, int volume, int pan, int pm, int pb) {
    sendWords(18, bank, sound, volume, pan, pm, pb);
}
void snd_PauseSound(u32 handle) { sendWords(19, handle); }
void snd_ContinueSound(u32 handle) { sendWords(20, handle); }
void snd_StopSound(u32 handle) { sendWords(21, handle); }
void snd_PauseAllSoundsInGroup(u32 group) { sendWords(22, group); }
void snd_ContinueAllSoundsInGroup(u32 group) { sendWords(23, group); }
void snd_StopAllSounds() { sendWords(24); }
u32 snd_SoundIsStillPlaying(u32 handle) { return waitWords(25, handle); }
void snd_SoundIsStillPlaying_CB(u32 handle, SndCompleteProc cb, u64 user) { queueWords(25, cb, user, handle); }
u32 snd_IsSoundALooper(u32 a, u32 b) { return waitWords(26, a, b); }
void snd_IsSoundALooper_CB(u32 a, u32 b, SndCompleteProc cb, u64 user) { queueWords(26, cb, user, a, b); }
void snd_SetSoundVolPan(u32 handle, int volume, int pan) { sendWords(27, handle, volume, pan); }
u32 snd_GetSoundOriginalPitch(u32 a, u32 b) { return waitWords(28, a, b); }
void snd_GetSoundOriginalPitch_CB(u32 a, u32 b, SndCompleteProc cb, u64 user) { queueWords(28, cb, user, a, b); }
u32 snd_GetSoundCurrentPitch(u32 handle) { return waitWords(29, handle); }
void snd_GetSoundCurrentPitch_CB(u32 handle, SndCompleteProc cb, u64 user) { queueWords(29, cb, user, handle); }
void snd_SetSoundPitch(u32 handle, int pitch) { sendWords(30, handle, pitch); }
void snd_SetSoundPitchBend(u32 handle, int bend) { sendWords(31, handle, bend); }
void snd_SetSoundPitchModifier(u32 handle, int modifier) { sendWords(32, handle, modifier); }
u32 snd_SetSoundParams(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f) { return waitWords(33, a, b, c, d, e, f); }
void snd_SetSoundParams_CB(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, SndCompleteProc cb, u64 user) {
    queueWords(33, cb, user, a, b, c, d, e, f);
}
// Goes through the _CB form with a null callback, so the payload order is written down only there
// and in the waiting form.
void snd_SetSoundParams_A(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f) { snd_SetSoundParams_CB(a, b, c, d, e, f, nullptr, 0); }
void snd_AutoVol(u32 handle, int target, int rate, int mode) { sendWords(34, handle, target, rate, mode); }
// Unlike the other automatic ramps, this one carries a direction between the target and the rate,
// which makes five words instead of four.
void snd_AutoPan(u32 handle, int target, int direction, int rate, int mode) {
    sendWords(35, handle, target, direction, rate, mode);
}
void snd_AutoPitch(u32 handle, int target, int rate, int mode) { sendWords(36, handle, target, rate, mode); }
void snd_AutoPitchBend(u32 handle, int target, int rate, int mode) { sendWords(37, handle, target, rate, mode); }
u32 snd_GetGlobalExcite() { return waitWords(38); }
void snd_GetGlobalExcite_CB(SndCompleteProc cb, u64 user) { queueWords(38, cb, user); }
void snd_SetGlobalExcite(int value) { sendWords(39, value); }
u32 snd_GetMIDIRegister(u32 handle, int reg) { return waitWords(40, handle, reg); }
void snd_GetMIDIRegister_CB(u32 handle, int reg, SndCompleteProc cb, u64 user) { queueWords(40, cb, user, handle, reg); }
void snd_SetMIDIRegister(u32 handle, int reg, int value) { sendWords(41, handle, reg, value); }

// The packed halves do not fit the one-word-per-argument helpers, so the seven words are built by
// hand and sent with an explicit size of 28 bytes. The _CB form must keep the same number and
// size.
u32 snd_PlayVAGStreamByLoc(int p1, int p2, int p3, int p4, int p5, int p6, int p7, u32 p8, u32 p9) {
    u32 w[7];
    vagPayload(w, p1, p2, p3, p4, p5, p6, p7, p8, p9);
    return snd_SendIOPCommandAndWait(44, 28, w);
}
void snd_PlayVAGStreamByLoc_CB(int p1, int p2, int p3, int p4, int p5, int p6, int p7, u32 p8, u32 p9,
                               SndCompleteProc cb, u64 user) {
    u32 w[7];
    vagPayload(w, p1, p2, p3, p4, p5, p6, p7, p8, p9);
    snd_SendIOPCommandNoWait(44, 28, w, cb, user);
}
void snd_PlayVAGStreamByLoc_A(int p1, int p2, int p3, int p4, int p5, int p6, int p7, u32 p8, u32 p9) {
    snd_PlayVAGStreamByLoc_CB(p1, p2, p3, p4, p5, p6, p7, p8, p9, nullptr, 0);
}
void snd_PauseVAGStream(u32 handle) { sendWords(45, handle); }
void snd_ContinueVAGStream(u32 handle) { sendWords(46, handle); }
void snd_StopVAGStream(u32 handle) { sendWords(47, handle); }
u32 snd_GetVAGStreamQueueCount(u32 a) { return waitWords(48, a); }
void snd_GetVAGStreamQueueCount_CB(u32 a, SndCompleteProc cb, u64 user) { queueWords(48, cb, user, a); }
u32 snd_GetVAGStreamLoc(u32 a) { return waitWords(49, a); }
void snd_GetVAGStreamLoc_CB(u32 a, SndCompleteProc cb, u64 user) { queueWords(49, cb, user, a); }
u32 snd_GetVAGStreamTimeRemaining(u32 a) { return waitWords(50, a); }
void snd_GetVAGStreamTimeRemaining_CB(u32 a, SndCompleteProc cb, u64 user) { queueWords(50, cb, user, a); }
u32 snd_GetVAGStreamTotalTime(u32 a) { return waitWords(51, a); }
void snd_GetVAGStreamTotalTime_CB(u32 a, SndCompleteProc cb, u64 user) { queueWords(51, cb, user, a); }
void snd_StopAllStreams() { sendWords(52); }
u32 snd_StreamSafeCheckCDIdle(u32 a) { return waitWords(54, a); }
void snd_StreamSafeCheckCDIdle_CB(u32 a, SndCompleteProc cb, u64 user) { queueWords(54, cb, user, a); }
u32 snd_InitMovieSoundEx(int size, int volume, int param1, int param2, int type) {
    return waitWords(59, size, volume, param1, param2, type);
}
// Uses the waiting sender although the result is dropped, as do the reset and the start of movie
// sound below.
void snd_CloseMovieSound() { waitWords(60); }
void snd_ResetMovieSound() { waitWords(61); }
void snd_StartMovieSoundEx(u32 iopBuffer, int size, int start, int rate, int channels) {
    waitWords(62, iopBuffer, size, start, rate, channels);
}
u32 snd_PauseMovieSound() { return waitWords(63); }
u32 snd_GetTransStatus() { return waitWords(64); }
u32 snd_GetTick() { return waitWords(65); }
void snd_GetTick_CB(SndCompleteProc cb, u64 user) { queueWords(65, cb, user); }
u32 snd_GetVoiceAllocation(int core) { return waitWords(66, core); }
void snd_GetVoiceAllocation_CB(int core, SndCompleteProc cb, u64 user) { queueWords(66, cb, user, core); }
// Taking the lock waits and returns a result, whereas the unlock is queued without waiting for
// one.
u32 snd_LockVoiceAllocator() { return waitWords(67); }
u32 snd_ExternVoiceAlloc(int a, int b) { return waitWords(68, a, b); }
void snd_ExternVoiceFree(int voice) { sendWords(69, voice); }
void snd_UnlockVoiceAllocator() { sendWords(70); }
u32 snd_SRAMMalloc(u32 size) { return waitWords(71, size); }
u32 snd_SRAMMarkUsed(u32 address, u32 size) { return waitWords(72, address, size); }
// The size travels with the address, so the caller has to remember it along with the block.
void snd_SRAMFree(u32 address, u32 size) { sendWords(73, address, size); }
u32 snd_SRAMGetFreeMem() { return waitWords(74); }
void snd_SRAMGetFreeMem_CB(SndCompleteProc cb, u64 user) { queueWords(74, cb, user); }
u32 snd_SRAMMaxFreeBlockSize() { return waitWords(75); }
void snd_SRAMMaxFreeBlockSize_CB(SndCompleteProc cb, u64 user) { queueWords(75, cb, user); }
u32 snd_DoExternCall(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g) { return waitWords(76, a, b, c, d, e, f, g); }
void snd_DoExternCall_A(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g) { sendWords(76, a, b, c, d, e, f, g); }
void snd_DoExternCall_CB(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, SndCompleteProc cb, u64 user) {
    queueWords(76, cb, user, a, b, c, d, e, f, g);
}
void snd_SetGroupVoiceRange(int group, int first, int last) { sendWords(78, group, first, last); }
u32 snd_IsVAGStreamBuffered(u32 a) { return waitWords(79, a); }
void snd_IsVAGStreamBuffered_CB(u32 a, SndCompleteProc cb, u64 user) { queueWords(79, cb, user, a); }
void snd_SetReverbEx(u32 a, u32 b, u32 c, u32 d, u32 e) { sendWords(80, a, b, c, d, e); }
void snd_PreAllocReverbWorkArea(u32 a, u32 b) { sendWords(81, a, b); }
void snd_SetPanMode(int mode) { sendWords(83, mode); }

namespace {
// Writes the words a and c to bytes 0 to 7, bn to 8 to 15, d to 16 to 31 and e to 32 to 35. A null
// bn or d leaves its field as it was, so the caller must zero the block beforehand.
void userDataBlock(u8 (&b)[48], u32 a, const char* bn, u32 c, const char* d, u32 e) {
    std::memcpy(b, &a, 4);
    std::memcpy(b + 4, &c, 4);
    // memcpy does not stop at a terminator: bn must point to 8 readable bytes and d to 16, even
    // when the text in them is shorter.
    if (bn) std::memcpy(b + 8, bn, 8);
    if (d) std::memcpy(b + 16, d, 16);
    std::memcpy(b + 32, &e, 4);
}
}  // namespace

u32 snd_GetSoundUserData(u32 a, const char* b, u32 c, const char* d, u32 e) {
    u8 block[48] = {};
    userDataBlock(block, a, b, c, d, e);
    return snd_SendIOPCommandAndWait(86, 48, block);
}
void snd_GetSoundUserData_CB(u32 a, const char* b, u32 c, const char* d, u32 e, SndCompleteProc cb, u64 user) {
    u8 block[48] = {};
    userDataBlock(block, a, b, c, d, e);
    snd_SendIOPCommandNoWait(86, 48, block, cb, user);
}
void snd_SetMovieSoundVolPan(int volume, int pan) { sendWords(88, volume, pan); }
u32 snd_UpdateMovieADPCM(int size, u32 spuOffset) { return waitWords(90, size, spuOffset); }
u32 snd_GetMovieNAX() { return waitWords(91); }

// The block is taken as it stands, and 48 bytes are passed on whatever the pointer refers to.
// nameBlock builds one in the layout that the by-name functions send through here.
u32 snd_PlaySoundEx(const void* block) { return snd_SendIOPCommandAndWait(92, 48, block); }
void snd_PlaySoundEx_A(const void* block) { snd_SendIOPCommandNoWait(92, 48, block, nullptr, 0); }
void snd_PlaySoundEx_CB(const void* block, SndCompleteProc cb, u64 user) {
    snd_SendIOPCommandNoWait(92, 48, block, cb, user);
}
u32 snd_PlaySoundByNameVolPanPMPB(u32 bank, const char* bankName, const char* soundName, int volume, int pan, int pm,
                                  int pb) {
    // The zeroing matters, because nameBlock leaves gaps that would otherwise carry stack contents
    // to the driver.
    u8 b[48] = {};
    nameBlock(b, bank, bankName, soundName, volume, pan, pm, pb);
    return snd_PlaySoundEx(b);
}
void snd_PlaySoundByNameVolPanPMPB_A(u32 bank, const char* bankName, const char* soundName, int volume, int pan,
                                     int pm, int pb) {
    u8 b[48] = {};
    nameBlock(b, bank, bankName, soundName, volume, pan, pm, pb);
    snd_PlaySoundEx_A(b);
}
void snd_PlaySoundByNameVolPanPMPB_CB(u32 bank, const char* bankName, const char* soundName, int volume, int pan,
                                      int pm, int pb, SndCompleteProc cb, u64 user) {
    u8 b[48] = {};
    nameBlock(b, bank, bankName, soundName, volume, pan, pm, pb);
    snd_PlaySoundEx_CB(b, cb, user);
}
u32 snd_GetSoundReg(u32 handle, int reg) { return waitWords(93, handle, reg); }
void snd_GetSoundReg_CB(u32 handle, int reg, SndCompleteProc cb, u64 user) { queueWords(93, cb, user, handle, reg); }
void snd_SetSoundReg(u32 handle, int reg, int value) {
    // The value is cut to a signed byte and then widened again with its sign: 200 becomes -56 and
    // is sent as 0xFFFFFFC8.
    sendWords(94, handle, reg, static_cast<s32>(static_cast<s8>(value)));
}
// Sends 20 bytes: the handle and then sixteen register values as raw bytes, not widened to words
// as in the single-register call. registers must point to at least 16 bytes.
void snd_SetAllSoundReg(u32 handle, const s8* registers) {
    u8 b[20];
    std::memcpy(b, &handle, 4);
    std::memcpy(b + 4, registers, 16);
    snd_SendIOPCommandNoWait(95, 20, b, nullptr, 0);
}
// Multiplying first keeps the precision: a speed of 100 gives 152400 / 741 = 205, while dividing
// first would give 0. The division drops the fraction towards zero for both signs. With a 32-bit
// int the product fits up to a speed of 1409110.
int snd_GetDopplerPitchMod(int speed) { return speed * 1524 / 741; }
