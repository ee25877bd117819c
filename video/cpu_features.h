// What the host processor has, read once as the program starts: the renderers' kernels are
// chosen from it then (see VideoKernelsSelect), and the display writers pick their vector paths
// from it.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MORVEX_X86 1
#endif

#if defined(MORVEX_X86)
inline const bool kCpuHasSsse3 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();
inline const bool kCpuHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
// The 512-bit word permutation (byte and word lanes).
inline const bool kCpuHasAvx512bw = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512bw") != 0;
}();
// The 512-bit kernels with their 128- and 256-bit forms and mask registers.
inline const bool kCpuHasAvx512 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl");
}();
#endif
