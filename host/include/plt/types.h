// Fixed-size types shared by the platform and the game.
#pragma once
#include <cstdint>
#include "plt/target.h"

typedef std::uint8_t u8;
typedef std::uint16_t u16;
typedef std::uint32_t u32;
typedef std::uint64_t u64;
typedef std::int8_t s8;
typedef std::int16_t s16;
typedef std::int32_t s32;
typedef std::int64_t s64;
typedef float f32;

// A 128-bit quadword as the DMA controller and the vector units move it.
struct alignas(16) u128 {
    u64 lo;
    u64 hi;
};
static_assert(sizeof(u128) == 16);
