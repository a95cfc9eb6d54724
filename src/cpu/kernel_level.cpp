#include "cpu/kernel_level.h"

namespace tirk {
namespace {

KernelLevel bestLevel() {
#if defined(__x86_64__)
  // The transform's AVX2 path also forms its products with fused multiply-adds.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return KernelLevel::avx2;
  return KernelLevel::sse2;
#elif defined(__aarch64__)
  // Advanced SIMD is part of every AArch64 processor.
  return KernelLevel::neon;
#else
  return KernelLevel::portable;
#endif
}

KernelLevel& currentLevel() {
  static KernelLevel level = bestLevel();
  return level;
}

}  // namespace

const char* kernelLevelName(KernelLevel level) {
  switch (level) {
    case KernelLevel::portable:
      return "portable";
    case KernelLevel::sse2:
      return "sse2";
    case KernelLevel::avx2:
      return "avx2";
    case KernelLevel::neon:
      return "neon";
  }
  return "unknown";
}

bool kernelLevelAvailable(KernelLevel level) {
  if (level == KernelLevel::portable) return true;
  // The x86 levels each include the ones below them; NEON stands alone.
  if (level == KernelLevel::neon || bestLevel() == KernelLevel::neon) return level == bestLevel();
  return static_cast<int>(level) <= static_cast<int>(bestLevel());
}

KernelLevel kernelLevel() {
  return currentLevel();
}

bool setKernelLevel(KernelLevel level) {
  if (!kernelLevelAvailable(level)) return false;
  currentLevel() = level;
  return true;
}

}  // namespace tirk
