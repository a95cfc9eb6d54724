// Which instruction set the fast kernels run on. The best one the processor offers is chosen at
// start-up; every level gives the same bits, and tests force each one in turn to prove it. It
// is a module of its own because the sample codec and the transforms both choose by it.
#pragma once

namespace tirk {

enum class KernelLevel { portable, sse2, avx2, neon };

// The levels a build for this processor family has.
#if defined(__x86_64__)
inline constexpr KernelLevel kAllKernelLevels[] = {KernelLevel::portable, KernelLevel::sse2,
                                                   KernelLevel::avx2};
#elif defined(__aarch64__)
inline constexpr KernelLevel kAllKernelLevels[] = {KernelLevel::portable, KernelLevel::neon};
#else
inline constexpr KernelLevel kAllKernelLevels[] = {KernelLevel::portable};
#endif

const char* kernelLevelName(KernelLevel level);
bool kernelLevelAvailable(KernelLevel level);
KernelLevel kernelLevel();
// Returns false, and changes nothing, when this processor cannot run the level.
bool setKernelLevel(KernelLevel level);

}  // namespace tirk
