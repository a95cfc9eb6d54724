#include "cpu/kernel_level.h"

namespace tirk {
namespace {

KernelLevel bestLevel() {
#if defined(__x86_64__)
  // The vector kernels are written for x86-64 alone. The transform's AVX2 path also forms its
  // products with fused multiply-adds.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return KernelLevel::avx2;
  return KernelLevel::sse2;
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
  }
  return "unknown";
}

bool kernelLevelAvailable(KernelLevel level) {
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
