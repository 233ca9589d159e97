// Named access to the fields of a placed level-object record. The records
// are raw little-endian bytes of the level-object file (592, 108 or 252
// bytes by record kind); every field sits at a fixed byte offset.
#pragma once
#include <cstddef>
#include <cstring>

#include "env/envObjectData.h"
#include "plt/types.h"
#include "vecmath.h"

enum : u32 {
    kLobOffKind = 0,
    kLobOffName = 4,  // 16 bytes, not always terminated
    kLobOffPosition = 20,
    kLobOffRotation = 32,
    kLobOffFlags = 44,
    kLobOffFlagWord = 52,
    kLobOffAmbientStart = 56,   // kind 2: u16
    kLobOffModelOptions = 60,   // kind 0: u8
    kLobOffWaypointSet = 60,    // kind 2: s32
    kLobOffModelGroup = 61,     // kind 0: u8 visibility group
    kLobOffHome = 160,          // facing, x, z
    // A dead enemy's dropped pieces: angles and offset from the record's
    // position, three 6.4 values a word (msc_pack6D4Triple); horn, then weapon.
    kLobHornAngles = 172,
    kLobHornPose = 176,
    kLobWeaponAngles = 180,
    kLobWeaponPose = 184,
    kLobOffEnemySetting = 188,
    kLobOffEnemy0 = 192,
    kLobOffEnemy1 = 196,
    kLobOffWakeMark = 198,     // kind 2: u8, set for an enemy the hit trigger wakes
    kLobOffEnemy2 = 200,  // an enemy: fight type in bits 0-3; a sound: its audible radius
    kLobOffEnemy3 = 204,
    kLobOffEnemy4 = 216,
    kLobOffArcher = 228,       // 4 bytes
    kLobOffCharGroup = 231,    // kind 2: u8 visibility group
    kLobOffEnemy5 = 232,
    kLobOffRespawn = 236,
    kLobOffHalfWords = 240,    // 4 x u16
    kLobOffHalfUnits = 248,    // 2 x u8
};

// The tail of a private (592-byte, kind 0) record: the eight private
// waypoints (64 bytes each, x, y, z first; entries 0 and 1 are the machinery's
// stored positions), then the machinery words. The 108-byte and the 252-byte
// records carry none of them.
enum : u32 { kLobPrivateSize = 592, kLobOffPrivateWaypoints = 64, kLobPrivateWaypointSize = 64, kLobPrivateWaypoints = 8 };
struct LobMachinery {
    u32 id;                // a door's door id, a switch's switch number
    u32 visibilityGroups;  // a door's visibility groups, a switch's sconce tag
    u32 switchIds;         // the level switches waited for, one a byte from the lowest
    u16 cameraWaypos;      // 0 and 9999: none
    u16 zero;
};
enum : u32 { kLobOffMachinery = kLobOffPrivateWaypoints + kLobPrivateWaypointSize * kLobPrivateWaypoints };
static_assert(sizeof(LobMachinery) == 16 && offsetof(LobMachinery, switchIds) == 8 &&
              offsetof(LobMachinery, cameraWaypos) == 12);
static_assert(kLobOffMachinery == 576 && kLobOffMachinery + sizeof(LobMachinery) == kLobPrivateSize);
enum : u32 {
    kLobOffLevobjId = kLobOffMachinery + offsetof(LobMachinery, id),
    kLobOffVisibilityGroups = kLobOffMachinery + offsetof(LobMachinery, visibilityGroups),
    kLobOffSwitchIds = kLobOffMachinery + offsetof(LobMachinery, switchIds),
    kLobOffCameraWaypos = kLobOffMachinery + offsetof(LobMachinery, cameraWaypos),
};

// Flag byte (offset 44).
enum : u8 { kLobFlagSim = 0x20, kLobFlagKeepAlert = 0x40 };
// Flag word (offset 52).
enum : u16 { kLobWordDeathMask = 0x7, kLobWordPlaced = 0x8, kLobWordHomeFacing = 0x200, kLobWordNoGongReturn = 0x400 };

inline const u8* lob_bytes(const envLevelObjectBase* r) { return reinterpret_cast<const u8*>(r); }
inline u8* lob_bytes(envLevelObjectBase* r) { return reinterpret_cast<u8*>(r); }

template <class T>
inline T lob_read(const envLevelObjectBase* r, u32 offset) {
    T v;
    std::memcpy(&v, lob_bytes(r) + offset, sizeof v);
    return v;
}
template <class T>
inline void lob_write(envLevelObjectBase* r, u32 offset, T v) {
    std::memcpy(lob_bytes(r) + offset, &v, sizeof v);
}

inline u32 lob_kind(const envLevelObjectBase* r) { return lob_read<u32>(r, kLobOffKind); }
inline float lob_rotation(const envLevelObjectBase* r, int axis) {
    return lob_read<float>(r, kLobOffRotation + 4u * static_cast<u32>(axis));
}
inline u8 lob_flags(const envLevelObjectBase* r) { return lob_read<u8>(r, kLobOffFlags); }
inline void lob_setFlags(envLevelObjectBase* r, u8 f) { lob_write<u8>(r, kLobOffFlags, f); }
inline u16 lob_flagWord(const envLevelObjectBase* r) { return lob_read<u16>(r, kLobOffFlagWord); }
inline void lob_setFlagWord(envLevelObjectBase* r, u16 w) { lob_write<u16>(r, kLobOffFlagWord, w); }
inline u32 lob_deathCount(const envLevelObjectBase* r) { return lob_flagWord(r) & kLobWordDeathMask; }
inline u16 lob_ambientStart(const envLevelObjectBase* r) { return lob_read<u16>(r, kLobOffAmbientStart); }
inline u8 lob_modelOptions(const envLevelObjectBase* r) { return lob_read<u8>(r, kLobOffModelOptions); }
inline s32 lob_waypointSet(const envLevelObjectBase* r) { return lob_read<s32>(r, kLobOffWaypointSet); }
// The visibility group of a kind 0 or kind 2 record (0: none).
inline u8 lob_visibilityGroup(const envLevelObjectBase* r, int recordKind) {
    return recordKind == 0 ? lob_read<u8>(r, kLobOffModelGroup) : lob_read<u8>(r, kLobOffCharGroup);
}
inline float lob_homeFacing(const envLevelObjectBase* r) { return lob_read<float>(r, kLobOffHome); }
inline float lob_homeX(const envLevelObjectBase* r) { return lob_read<float>(r, kLobOffHome + 4); }
inline float lob_homeZ(const envLevelObjectBase* r) { return lob_read<float>(r, kLobOffHome + 8); }
inline void lob_setHome(envLevelObjectBase* r, float facing, float x, float z) {
    lob_write<float>(r, kLobOffHome, facing);
    lob_write<float>(r, kLobOffHome + 4, x);
    lob_write<float>(r, kLobOffHome + 8, z);
}
inline u32 lob_word(const envLevelObjectBase* r, u32 offset) { return lob_read<u32>(r, offset); }

// The enemy word at 192.
inline u32 lob_groupId(const envLevelObjectBase* r) { return lob_word(r, kLobOffEnemy0) & 0xFF; }
inline u32 lob_behaviour(const envLevelObjectBase* r) { return (lob_word(r, kLobOffEnemy0) >> 8) & 0xF; }
inline u32 lob_range(const envLevelObjectBase* r) {
    const u32 v = (lob_word(r, kLobOffEnemy0) >> 12) & 0xFF;
    return v ? v : 45;
}
inline bool lob_gong(const envLevelObjectBase* r) { return (lob_word(r, kLobOffEnemy0) >> 20) & 1; }
inline u32 lob_doorId(const envLevelObjectBase* r) { return (lob_word(r, kLobOffEnemy0) >> 21) & 0xFF; }
inline bool lob_armour(const envLevelObjectBase* r) { return (lob_word(r, kLobOffEnemy0) >> 29) & 1; }
inline bool lob_endOfLevel(const envLevelObjectBase* r) { return (lob_word(r, kLobOffEnemy0) >> 30) & 1; }
inline bool lob_simMove(const envLevelObjectBase* r) { return (lob_word(r, kLobOffEnemy0) >> 31) & 1; }
// The enemy word at 196: the door a horn alerts and whose opening waits for
// this enemy (bits 16-23), and bit 24, the enemy must die before it opens.
inline u32 lob_alertDoorId(const envLevelObjectBase* r) { return (lob_word(r, kLobOffEnemy1) >> 16) & 0xFF; }
inline bool lob_alertDoorMustDie(const envLevelObjectBase* r) { return (lob_word(r, kLobOffEnemy1) >> 24) & 1; }
// The sound's audible radius (word 200, integer units).
inline float lob_audibleRadius(const envLevelObjectBase* r) {
    return static_cast<float>(lob_word(r, kLobOffEnemy2));
}
// Created only while its group is the director's current group (word 216).
inline bool lob_currentGroupOnly(const envLevelObjectBase* r) { return (lob_word(r, kLobOffEnemy4) >> 8) & 1; }
// The respawn word at 236.
inline u32 lob_respawnCount(const envLevelObjectBase* r) { return lob_word(r, kLobOffRespawn) & 0xFF; }
inline u32 lob_respawnIfFewer(const envLevelObjectBase* r) { return (lob_word(r, kLobOffRespawn) >> 8) & 0x1F; }
inline u32 lob_stealthSingle(const envLevelObjectBase* r) { return (lob_word(r, kLobOffRespawn) >> 16) & 0x7; }
inline u8 lob_archerByte(const envLevelObjectBase* r, int i) {
    return lob_read<u8>(r, kLobOffArcher + static_cast<u32>(i));
}

// The machinery words of a private record; a record of another kind answers
// as if there were no record (0, false).
inline bool lob_hasMachinery(const envLevelObjectBase* r, u32 recordKind) { return r && recordKind == 0; }
inline LobMachinery lob_machinery(const envLevelObjectBase* r, u32 recordKind) {
    return lob_hasMachinery(r, recordKind) ? lob_read<LobMachinery>(r, kLobOffMachinery) : LobMachinery{};
}
// Private waypoint i's position (w 1.0).
inline Point4d lob_privateWaypoint(const envLevelObjectBase* r, u32 i) {
    const u32 at = kLobOffPrivateWaypoints + kLobPrivateWaypointSize * i;
    return Point4d(lob_read<float>(r, at), lob_read<float>(r, at + 4), lob_read<float>(r, at + 8), 1.0f);
}
