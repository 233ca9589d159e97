/*
 * Finds where each dialogue and effect track lies on the disc and plays tracks by sector in a
 * small set of slots. Static data fills the two track tables with names; Startup then turns the
 * names into sectors, reading archive directories through WadFileCache into the shared temp
 * buffer. This has to happen before anything is played, because a record without a sector is
 * refused. The Play methods clear a slot, pass the sectors to the sound system and keep its
 * handle, and Update frees the slot and tells its owner when the stream has ended.
 */
#include "sound/streams.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "flow/game.h"
#include "obj/obj3d.h"
#include "plt/kernel.h"
#include "tSystem/memGrabAndHold.h"
#include "tSystem/sysPrintf.h"
#include "tSystem/sysSound.h"
#include "tSystem/sysStatus.h"

const char kStreamArchive0[] = "\\VORUNDL\\STREAMS\\STREAM0.WAD";
const char kStreamArchive1[] = "\\VORUNDL\\STREAMS\\STREAM1.WAD";

namespace {

const char kEmptyName[] = "";
// Indexed by the game language. Entry 0 is not used for building names, since
// streamArchiveFileName leaves language 0 unprefixed.
const char* const kLanguagePrefixes[7] = {" ", "F", "I", "G", "S", "J", "K"};
enum { kLastArchive0Track = 152, kNameMax = 64, kMaxTakes = 4 };

// A record's source word holds a pointer and the kStreamSourceIsArchive flag together, so the
// address has to fit in 32 bits and leave the flag's bit clear.
u32 pointerWord(const char* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }
const char* wordPointer(u32 w) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(w)); }

// -1 means not found. Zeroed memory would not do, because 0 would pass PlayStream's check as a
// real sector.
void clearSectors(StreamData& r) {
    r.sector = r.sector2 = -1;
    for (int i = 0; i < kMaxTakes; i++) r.altSector[i] = r.altSector2[i] = -1;
}

StreamData emptyRecord() {
    StreamData r;
    std::memset(&r, 0, sizeof r);
    clearSectors(r);
    return r;
}

// Both tables are built before the game starts, as the module's static data.
struct TableBuilder {
    TableBuilder() {
        for (int i = 0; i < kNumSoundEffectTracks; i++) {
            StreamData& r = aSoundEffectStreams[i];
            r = emptyRecord();
            const StreamTrackName& t = kSoundEffectTrackNames[i];
            // A track without a name keeps alternatives at 0, which makes PlayStream refuse it.
            if (!t.name) continue;
            r.source = pointerWord(kEmptyName);
            r.fileName = t.name;
            r.alternatives = t.alternatives;
        }
        const StreamData empty = emptyRecord();
        for (int i = 0; i < kNumDialogTracks; i++) {
            StreamData& r = aDialogStreams[i];
            std::memset(&r, 0, sizeof r);
            if (!kDialogTrackNames[i]) {
                r = empty;
                continue;
            }
            // Tracks 0 to 152 come from the first archive and 153 onwards from the second. The
            // flag sends the record to ResolveFileSectorsFromWad.
            r.source = pointerWord(i <= kLastArchive0Track ? kStreamArchive0 : kStreamArchive1) | kStreamSourceIsArchive;
            r.fileName = kDialogTrackNames[i];
            r.alternatives = 1;
            clearSectors(r);
        }
    }
};

// The first disc sector of a file of the disc's own directory, -1 when it is
// absent. Stream files never live in the data archive, so the lookup is on
// the disc whatever the file system's archive mode.
s32 discFileSector(const char* name) {
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs || !name || !*name) return -1;
    sysFILE f = fs->Open(name, 1, 0, 0);
    if (f.size <= 0) return -1;
    const s32 sector = f.startSector;
    fs->Close(f);
    return sector;
}

// The name of numbered take `digit`: the character before the extension replaced.
bool takeName(const char* name, int digit, char* out, size_t size) {
    if (!name) return false;
    const size_t n = std::strlen(name);
    // Counting back from the end expects a dot and three letters: "DOOR1.VAG" has 9 characters, so
    // digit 3 replaces index 4 and gives "DOOR3.VAG".
    if (n < 5 || n >= size) return false;
    std::memcpy(out, name, n + 1);
    out[n - 5] = static_cast<char>('0' + digit);
    return true;
}

// The numbered takes of both files, looked up with `find`.
template <typename Find>
void resolveTakes(StreamData& r, Find find) {
    int taken = 0;
    // Bit 0 of alternatives stands for the track itself and bit k for take k + 1. With
    // alternatives 7, takes 2 and 3 go to altSector[0] and [1], and numChoices is 2 + 1 = 3. A
    // take whose file is missing still counts and keeps its place with -1. No more than four takes
    // are stored.
    for (int k = 1; k <= 7 && taken < kMaxTakes; k++) {
        if (!(r.alternatives & (1 << k))) continue;
        char name[256];
        if (takeName(r.fileName, k + 1, name, sizeof name)) r.altSector[taken] = find(name);
        if (takeName(r.fileName2, k + 1, name, sizeof name)) r.altSector2[taken] = find(name);
        taken++;
    }
    r.numChoices = static_cast<u8>(taken + (r.alternatives & 1));
}

}  // namespace

StreamData aSoundEffectStreams[kNumSoundEffectTracks];
StreamData aDialogStreams[kNumDialogTracks];
WadFileCache WadFileCache::s_Cache;
// Defined after both tables, so that they are set up before its constructor fills them.
static TableBuilder sTableBuilder;

// ---- the archive directory cache --------------------------------------------------------

WadFileCache::WadFileCache() : active(0), firstSector(-1), name{}, archiveSectors(0) {}

// The loaded directory lives in the temp buffer, which therefore stays locked until Destroy.
// Lookups are valid only between the two calls.
void WadFileCache::Init() {
    active = 1;
    firstSector = -1;
    name[0] = 0;
    archiveSectors = 0;
    memLockTempBuffer();
}

void WadFileCache::Destroy() {
    memUnlockTempBuffer();
    active = 0;
    firstSector = -1;
    name[0] = 0;
    archiveSectors = 0;
}

bool WadFileCache::LoadWadFile(const char* file) {
    if (!memIsTempBufferLocked()) sysStatus::Error("WadFileCache::LoadWadFile-temp buffer must be locked.\n");
    if (std::strlen(file) >= sizeof name) sysStatus::Error("WadFileCache::LoadWadFile-name too long '%s'\n", file);
    // Consecutive records from the same archive reuse the directory already in the buffer, so its
    // files are read again only when the archive changes or the last load failed.
    if (!strcasecmp(file, name)) return true;
    FileInterface* fs = FileInterface::pFileSystem;
    if (!fs) return false;
    sysFILE f = fs->Open(file, 1, 0, 0);
    if (f.size <= 0) return false;
    const u32 bufferSize = memGetTempBufferSize();
    if (bufferSize < kSysSectorSize) sysStatus::Error("WadFileCache::LoadWadFile-sector size is too big\n");
    u8* buffer = static_cast<u8*>(memGetTempBuffer());
    // From here the buffer no longer holds the previous directory.
    name[0] = 0;
    firstSector = -1;
    // The first sector is read just for the entry count. The file is then opened afresh, so that
    // the second read starts at the beginning again.
    const int firstRead = fs->Read(buffer, kSysSectorSize, f);
    fs->Close(f);
    if (firstRead != static_cast<int>(kSysSectorSize)) return false;
    u32 count;
    std::memcpy(&count, buffer, 4);
    // The directory is a 4-byte count and 16 bytes per entry. With 2048-byte sectors, 127 entries
    // take 2036 bytes and fit in one sector, while 128 take 2052 and give 128 / 128 + 1 = 2. The
    // 64-bit sum keeps a huge count from wrapping.
    const u64 dirSectors = 16ull * count + 4 <= kSysSectorSize ? 1 : count / 128u + 1;
    // The count comes from the file: a directory larger than the temp buffer
    // makes the archive unusable instead of being read past the buffer.
    if (dirSectors * kSysSectorSize > bufferSize) return false;
    f = fs->Open(file, 1, 0, 0);
    if (f.size <= 0) return false;
    const int dirBytes = static_cast<int>(dirSectors * kSysSectorSize);
    const int read = fs->Read(buffer, dirBytes, f);
    const s32 start = f.startSector;
    const u64 size = static_cast<u64>(f.size);
    fs->Close(f);
    if (read != dirBytes) return false;
    wad* directory = reinterpret_cast<wad*>(buffer);
    // Members follow the directory back to back, so each start is the sum of the sizes before it:
    // after a one-sector directory, members of 10 and 5 sectors start at 1 and 11.
    u32 running = static_cast<u32>(dirSectors);
    for (u32 i = 0; i < count; i++) {
        directory->entries[i].firstSector = running;
        running += directory->entries[i].sectors;
    }
    firstSector = start;
    // Rounds up, so a partly filled last sector still belongs to the archive.
    archiveSectors = static_cast<u32>((size + kSysSectorSize - 1) / kSysSectorSize);
    // The name is set last, because a non-empty name is what tells LoadWadFile and FindFile that a
    // complete directory is in the buffer.
    std::strcpy(name, file);
    return true;
}

wadEntry* WadFileCache::FindFile(const char* file) {
    if (!file) return nullptr;
    if (!name[0]) sysStatus::Error("WadFileCache::FindFile( %s )-wad file not loaded\n", file);
    FileInterface* fs = FileInterface::pFileSystem;
    return fs ? fs->getWadEntryData(file, static_cast<wad*>(memGetTempBuffer())) : nullptr;
}

s32 WadFileCache::MemberSector(const char* file) {
    const wadEntry* e = FindFile(file);
    if (!e) return -1;
    // A member that reaches past the archive's end would stream the next
    // file's data: it counts as missing.
    if (static_cast<u64>(e->firstSector) + e->sectors > archiveSectors) return -1;
    // Turns the position within the archive into one on the disc: an archive at sector 5000 with a
    // member at 11 gives 5011.
    return firstSector + static_cast<s32>(e->firstSector);
}

// ---- resolving a record's sectors -----------------------------------------------------------

void streamArchiveFileName(const char* archive, int language, char* out, size_t size) {
    // A language past the prefix table reads the unprefixed archive.
    if (language < 0 || language > 6) language = 0;
    const char* slash = std::strrchr(archive, '\\');
    const char* other = std::strrchr(archive, '/');
    if (!slash || (other && other > slash)) slash = other;
    if (language == 0 || !slash) {
        std::snprintf(out, size, "%s", archive);
        return;
    }
    // The prefix goes between the folder and the file name: for language 2, STREAM0.WAD becomes
    // ISTREAM0.WAD in the same folder.
    const int head = static_cast<int>(slash - archive) + 1;
    std::snprintf(out, size, "%.*s%s%s", head, archive, kLanguagePrefixes[language], archive + head);
}

void ResolveFileSectorsFromDisc(StreamData& r) {
    r.sector = discFileSector(r.fileName);
    r.sector2 = discFileSector(r.fileName2);
    resolveTakes(r, discFileSector);
}

void ResolveFileSectorsFromWad(StreamData& r) {
    char archive[256];
    streamArchiveFileName(wordPointer(r.source & ~kStreamSourceIsArchive), Game::language, archive, sizeof archive);
    WadFileCache& cache = WadFileCache::s_Cache;
    if (!cache.LoadWadFile(archive)) {
        // With all sectors at -1, PlayStream skips the track.
        clearSectors(r);
        return;
    }
    auto find = [&cache](const char* member) { return cache.MemberSector(member); };
    r.sector = r.fileName ? find(r.fileName) : -1;
    r.sector2 = r.fileName2 ? find(r.fileName2) : -1;
    resolveTakes(r, find);
}

void ResolveFileSectors(StreamData& r) {
    if (r.source & kStreamSourceIsArchive) ResolveFileSectorsFromWad(r);
    else ResolveFileSectorsFromDisc(r);
}

// ---- the stream manager -----------------------------------------------------------------------

AudioStreamManager::AudioStreamManager() : active(0) { Reset(); }

AudioStreamManager::~AudioStreamManager() {
    for (int i = 0; i < kSlots; i++) StopStream(i);
}

void AudioStreamManager::Reset() {
    // Forgets the slots without stopping their streams or telling their owners; StopStream does
    // both.
    for (AudioStream& s : slots) s = AudioStream{-1, 0, 0, nullptr};
    dialogVolume = effectVolume = 1024;
}

void AudioStreamManager::Init() {
    Reset();
    FileInterface* fs = FileInterface::pFileSystem;
    // On a file system of another type the manager stays inactive, and Update returns at once.
    active = fs && fs->GetType() == 1 ? 1 : 0;
}

void AudioStreamManager::Startup() { ResolveStreams(); }

namespace {

// An archive that is on the disc but gives none of the tracks looked for in
// it is not this game's (another file in its place, or a damaged directory):
// its tracks stay silent, and one line on the terminal names it.
void noteForeignArchives(FileInterface& fs) {
    for (const char* archive : {kStreamArchive0, kStreamArchive1}) {
        int looked = 0, found = 0;
        // Comparing addresses is enough, because TableBuilder stored these same two constants.
        for (const StreamData& r : aDialogStreams)
            if ((r.source & kStreamSourceIsArchive) && wordPointer(r.source & ~kStreamSourceIsArchive) == archive &&
                r.fileName) {
                looked++;
                found += r.sector != -1;
            }
        if (looked == 0 || found > 0) continue;
        char name[256];
        streamArchiveFileName(archive, Game::language, name, sizeof name);
        if (fs.GetFileSize(name, 0) <= 0) continue;  // absent: the disc has no such tracks
        Printf("AudioStreamManager::ResolveStreams-%s holds none of the %i tracks it should: not a stream archive "
               "of this game\n",
               name, looked);
    }
}

}  // namespace

void AudioStreamManager::ResolveStreams() {
    FileInterface* fs = FileInterface::pFileSystem;
    unsigned saved = 0;
    if (fs) {
        saved = fs->GetErrorBehavior();
        // Missing files are expected here, so the error behaviour is set to 0 for the whole
        // lookup, including the size query in noteForeignArchives, and put back afterwards.
        fs->SetErrorBehavior(0);
    }
    WadFileCache::s_Cache.Init();
    for (StreamData& r : aDialogStreams) ResolveFileSectors(r);
    for (StreamData& r : aSoundEffectStreams) ResolveFileSectors(r);
    if (fs) noteForeignArchives(*fs);
    if (fs) fs->SetErrorBehavior(saved);
    WadFileCache::s_Cache.Destroy();
    int dialogue = 0, effects = 0;
    for (const StreamData& r : aDialogStreams) dialogue += r.sector != -1;
    for (const StreamData& r : aSoundEffectStreams) effects += r.sector != -1;
    // One line on the debug terminal, so a run shows what the disc offers.
    Printf("AudioStreamManager::ResolveStreams-%i dialogue and %i effect tracks found\n", dialogue, effects);
}

void AudioStreamManager::tellOwner(ObjHandle* owner) {
    if (!owner || !owner->obj || owner->obj->objClass < kObj3D) return;
    static_cast<Obj3D*>(owner->obj)->dialogEnded();
}

void AudioStreamManager::freeSlot(AudioStream& s) {
    // The playing flag is set only by Update. A slot not yet seen playing gives no notice and
    // keeps its owner, so an owner set ahead of the Play call survives it.
    if (s.playing) {
        tellOwner(s.owner);
        s.owner = nullptr;
    }
    s.playing = 0;
    if (s.handle != -1 && sysSoundSystem::s_SoundSystem) {
        sysSoundSystem::s_SoundSystem->StopVAGStream(s.handle);
        s.handle = -1;
    }
}

void AudioStreamManager::PlaySoundEffect(int slot, int track, bool startPaused, int volume, int pan, bool loop,
                                         bool lock) {
    if (track < 0 || track >= kNumSoundEffectTracks || slot < 0 || slot >= kSlots) return;
    freeSlot(slots[slot]);
    StreamSettings s;
    // -1 asks for the default: the manager's effect volume here, and pan 0 below.
    s.volume = volume == -1 ? effectVolume : volume;
    s.group = 0;
    s.pan = pan == -1 ? 0 : pan;
    s.driverWord = 0;
    s.streamFlags = startPaused ? 1 : 0;
    s.playMode = (loop ? 2 : 0) | (lock ? 1 : 0);
    PlayStream(slot, aSoundEffectStreams[track], s);
}

void AudioStreamManager::PlayDialog(int slot, int track, bool startPaused) {
    if (track < 0 || track >= kNumDialogTracks || slot < 0 || slot >= kSlots) return;
    freeSlot(slots[slot]);
    StreamSettings s;
    s.volume = dialogVolume;
    s.group = 2;
    s.pan = 0;
    s.driverWord = 0;
    // Bit 0 starts the stream paused and bit 1 asks for reverb.
    s.streamFlags = (startPaused ? 1 : 0) | (Game::dialogReverb ? 2 : 0);
    s.playMode = 0;
    PlayStream(slot, aDialogStreams[track], s);
}

void AudioStreamManager::PlayStream(int slot, const StreamData& t, const StreamSettings& s) {
    sysSoundSystem* ss = sysSoundSystem::s_SoundSystem;
    // A refused track leaves the slot as freeSlot left it, normally with handle -1 and free for
    // the next request.
    if (slot < 0 || slot >= kSlots || t.alternatives == 0 || t.sector == -1 || !ss) return;
    int first = t.sector + t.sectorOffset;
    const int p3 = t.extra;
    // 0 tells the driver call that there is no second file.
    int second = 0, p4 = 0;
    if (t.sector2 != -1) {
        second = t.sector2 + t.sectorOffset2;
        p4 = t.extra2;
    }
    // With alternatives 7 and three choices, c = 0 keeps the track itself and c = 2 gives k = 1,
    // the second stored take. With alternatives 6 the track itself is not a choice, so own is 0
    // and c = 0 already means altSector[0].
    if (t.alternatives != 1 && t.numChoices > 0) {
        const int c = pltRand() % t.numChoices;
        const int own = t.alternatives & 1;
        if (c != 0 || !own) {
            const int k = c - own;
            // A take that is missing on the disc plays the track itself
            // rather than asking the driver for sector -1.
            if (t.altSector[k] != -1) {
                first = t.altSector[k];
                second = t.altSector2[k] == -1 ? 0 : t.altSector2[k];
            }
        }
    }
    AudioStream& a = slots[slot];
    a.handle = ss->PlayVAGStream(first, second, p3, p4, s.volume, s.pan, s.group, s.driverWord, s.streamFlags,
                                 (s.playMode & 2) != 0, (s.playMode & 1) != 0);
    a.paused = s.streamFlags & 1;
}

void AudioStreamManager::StopStream(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    freeSlot(slots[slot]);
}

void AudioStreamManager::SetPauseState(bool paused) {
    if (!sysSoundSystem::s_SoundSystem) return;
    for (AudioStream& s : slots)
        if (s.handle != -1 && (s.paused != 0) != paused) s.paused = paused ? 1 : 0;
}

void AudioStreamManager::Update() {
    if (!active) return;
    sysSoundSystem* ss = sysSoundSystem::s_SoundSystem;
    for (AudioStream& s : slots) {
        if (ss && ss->IsSoundPlaying(s.handle)) {
            s.playing = 1;
            continue;
        }
        // The stream was playing at an earlier update and has now ended, so the owner hears of it
        // once. Clearing the handle is what lets GetFreeStreamSlot hand the slot out again.
        if (s.playing) {
            tellOwner(s.owner);
            s.owner = nullptr;
        }
        s.handle = -1;
        s.playing = 0;
    }
}

int AudioStreamManager::GetFreeStreamSlot(int first, int last) {
    // Both ends are included, and slots outside the array are skipped.
    for (int i = first; i <= last; i++)
        if (i >= 0 && i < kSlots && slots[i].handle == -1) return i;
    return -1;
}

AudioStream* AudioStreamManager::GetActiveStream(int slot) {
    // An idle slot is returned as well; null only means that the number is out of range.
    return slot >= 0 && slot < kSlots ? &slots[slot] : nullptr;
}

void AudioStreamManager::SetStreamOwner(int slot, ObjHandle* owner) {
    if (slot < 0 || slot >= kSlots) return;
    AudioStream& s = slots[slot];
    // An owner that is replaced, even by null, is told that its dialogue has ended, so it does not
    // wait for a stream it no longer owns. Setting the same owner again changes nothing.
    if (s.owner && s.owner != owner) {
        sysStatus::WarningHold("AudioStreamManager::SetStreamOwner-owner of slot %i is already set (%p)\n", slot,
                               static_cast<void*>(s.owner));
        tellOwner(s.owner);
    }
    s.owner = owner;
}

const char* AudioStreamManager::GetSoundEffectTrackFilename(int track) {
    return track >= 0 && track < kNumSoundEffectTracks ? aSoundEffectStreams[track].fileName : nullptr;
}

const char* AudioStreamManager::GetSoundEffectTrackName(int track) {
    if (track < 0 || track >= kNumSoundEffectTracks) return nullptr;
    const u32 source = aSoundEffectStreams[track].source;
    // With the archive flag set, the word points to an archive path and not to a track name, so
    // the result is null.
    return source & kStreamSourceIsArchive ? nullptr : wordPointer(source);
}

const char* AudioStreamManager::GetDialogTrackName(int track) {
    if (track < 0 || track >= kNumDialogTracks) return nullptr;
    const u32 source = aDialogStreams[track].source;
    // Dialogue records from TableBuilder either carry the archive flag or have source 0, and both
    // give null.
    return source & kStreamSourceIsArchive ? nullptr : wordPointer(source);
}
