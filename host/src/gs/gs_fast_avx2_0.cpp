// The fast kernels for AVX2: part 0 of 3 (gs_fast_part.inl).
#define GS_KERNELS_NS avx2
#define GS_LANES_256 1
#define GS_KERNELS_PART 0
#define GS_KERNELS_FILL fillAvx2Kernels0
#include "gs_fast_part.inl"
