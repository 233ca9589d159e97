// The fast kernels for SSE2 (any x86 CPU): part 1 of 3 (gs_fast_part.inl).
#define GS_KERNELS_NS sse2
#define GS_LANES_256 0
#define GS_KERNELS_PART 1
#define GS_KERNELS_FILL fillSse2Kernels1
#include "gs_fast_part.inl"
