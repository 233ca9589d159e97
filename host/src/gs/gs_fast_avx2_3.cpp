// The fast kernels for AVX2: part 3 of 4 (gs_fast_part.inl).
#define GS_KERNELS_NS avx2
#define GS_LANES_256 1
#define GS_KERNELS_PART 3
#define GS_KERNELS_FILL fillAvx2Kernels3
#include "gs_fast_part.inl"
