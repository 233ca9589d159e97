// Streamed dialogue and streamed sound effects: the stream archives (a
// directory of name hashes followed by VAG tracks on sector boundaries), the
// records of every streamed track with their disc sectors, and the stream
// manager that plays them through the sound system's VAG streams.
#pragma once
#include <cstddef>

#include "plt/types.h"
#include "tSystem/sysFile.h"

struct ObjHandle;

// One streamed track (or a pair played together) and its resolved sectors.
struct StreamData {
    u32 source;  // bit 31: the low bits point to the archive's name; else the track's display name or 0
    const char* fileName;
    s32 sectorOffset;
    s32 extra;
    const char* fileName2;
    s32 sectorOffset2;
    s32 extra2;
    s32 sector;   // -1 unresolved or missing
    s32 sector2;
    u8 alternatives;  // bit 0 the track itself, bit k the numbered take k + 1
    u8 numChoices;
    s32 altSector[4];
    s32 altSector2[4];
};
static_assert(sizeof(void*) == 4);
static_assert(sizeof(StreamData) == 72 && offsetof(StreamData, sector) == 28 &&
              offsetof(StreamData, alternatives) == 36 && offsetof(StreamData, altSector) == 40);

enum : u32 { kStreamSourceIsArchive = 0x80000000u };

// The directory of the loaded stream archive, kept in the temp buffer while
// a resolution pass holds it.
class WadFileCache {
public:
    s32 active;
    s32 firstSector;  // disc sector where the loaded archive begins; -1 none
    char name[64];
    u32 archiveSectors;  // the loaded archive's length, so no member reaches past it

    WadFileCache();
    ~WadFileCache() {}
    void Init();
    bool LoadWadFile(const char* name);
    wadEntry* FindFile(const char* name);
    void Destroy();
    // The disc sector of a member of the loaded archive; -1 when absent or
    // when its sectors run past the archive's end.
    s32 MemberSector(const char* name);

    static WadFileCache s_Cache;
};

// The language's one-letter archive prefix goes after the path's last
// separator; languages outside 0 to 6 count as 0.
void streamArchiveFileName(const char* archive, int language, char* out, size_t size);

void ResolveFileSectors(StreamData& record);
void ResolveFileSectorsFromDisc(StreamData& record);
void ResolveFileSectorsFromWad(StreamData& record);

// The two tables' track names, written by tools/gen_stream_tables.py.
enum { kNumSoundEffectTracks = 146, kNumDialogTracks = 181 };
struct StreamTrackName {
    const char* name;  // full disc path; null for an empty record
    u8 alternatives;
};
extern const StreamTrackName kSoundEffectTrackNames[kNumSoundEffectTracks];
extern const char* const kDialogTrackNames[kNumDialogTracks];
extern const char kStreamArchive0[];  // "\VORUNDL\STREAMS\STREAM0.WAD": dialogue tracks 0 to 152
extern const char kStreamArchive1[];  // "\VORUNDL\STREAMS\STREAM1.WAD": dialogue tracks 153 to 180

extern StreamData aSoundEffectStreams[kNumSoundEffectTracks];
extern StreamData aDialogStreams[kNumDialogTracks];

// Per-play settings of PlayStream.
struct StreamSettings {
    s32 volume;
    s32 group;  // 0 effects, 2 dialogue
    s32 pan;
    u32 driverWord;
    u32 streamFlags;  // bit 0 starts paused, bit 1 dialogue reverb
    u32 playMode;     // bit 0 lock the handle, bit 1 loop
};
static_assert(sizeof(StreamSettings) == 24);

struct AudioStream {
    s32 handle;  // sound system handle; -1 free
    u8 paused;
    u8 playing;  // seen playing by Update
    ObjHandle* owner;
};

class AudioStreamManager {
public:
    enum { kSlots = 3 };

    s32 active;
    AudioStream slots[kSlots];
    s32 dialogVolume;
    s32 effectVolume;

    AudioStreamManager();
    ~AudioStreamManager();
    void Init();
    void Reset();
    static void Startup();
    static void ResolveStreams();

    void PlaySoundEffect(int slot, int track, bool startPaused, int volume, int pan, bool loop, bool lock);
    void PlayDialog(int slot, int track, bool startPaused);
    void PlayStream(int slot, const StreamData& track, const StreamSettings& settings);
    void StopStream(int slot);
    void SetPauseState(bool paused);
    void Update();

    int GetFreeStreamSlot(int first, int last);
    AudioStream* GetActiveStream(int slot);
    void SetStreamOwner(int slot, ObjHandle* owner);
    void SetDialogVolume(int v) { dialogVolume = v; }
    void SetSoundEffectVolume(int v) { effectVolume = v; }
    static const char* GetSoundEffectTrackFilename(int track);
    static const char* GetSoundEffectTrackName(int track);
    static const char* GetDialogTrackName(int track);
    static int GetNumDialogTracks() { return kNumDialogTracks; }

private:
    void freeSlot(AudioStream& s);
    static void tellOwner(ObjHandle* owner);
};
