#include "kernels/kernel_set.h"

namespace tirk {
namespace {

#if defined(__x86_64__)
// Every x86-64 processor has SSE2; the AVX2 set also forms its products with fused
// multiply-adds.
const KernelSet* const kAllOfThisFamily[] = {&kPortableKernels, &kSse2Kernels, &kAvx2Kernels};
std::span<const KernelSet* const> runnable() {
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return std::span(kAllOfThisFamily).first(avx2 ? 3 : 2);
}
#elif defined(__aarch64__)
// Advanced SIMD is part of every AArch64 processor.
const KernelSet* const kAllOfThisFamily[] = {&kPortableKernels, &kNeonKernels};
std::span<const KernelSet* const> runnable() {
  return kAllOfThisFamily;
}
#else
const KernelSet* const kAllOfThisFamily[] = {&kPortableKernels};
std::span<const KernelSet* const> runnable() {
  return kAllOfThisFamily;
}
#endif

}  // namespace

std::span<const KernelSet* const> availableKernelSets() {
  static const std::span<const KernelSet* const> sets = runnable();
  return sets;
}

const KernelSet& bestKernelSet() {
  return *availableKernelSets().back();
}

}  // namespace tirk
