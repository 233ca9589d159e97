// The build targets 32-bit x86: loaders turn u32 file offsets into pointers in
// place, DMA tags carry 32-bit addresses and records keep pointers at fixed
// offsets. All of that holds only when a pointer is four bytes.
#pragma once

// The GS alone (bench/scenes, the scene bench) holds no program addresses and
// also builds for the machine's own 64-bit architecture.
#ifndef VORUNDEL_GS_ALONE
static_assert(sizeof(void*) == 4, "Vorundel is built for a 32-bit target (-m32)");
static_assert(sizeof(long) == 4, "Vorundel expects 32-bit long");
#endif
