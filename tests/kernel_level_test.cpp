// The choice of instruction-set level: the best one of this processor is in force at start-up,
// the portable one can always be forced, and the levels of another processor family never can.
#include "cpu/kernel_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace tirk {
namespace {

TEST(KernelLevel, StartsAtTheBestLevelAndRefusesOtherFamilies) {
  const KernelLevel chosen = kernelLevel();
  KernelLevel best = KernelLevel::portable;
  for (const KernelLevel level : kAllKernelLevels) {
    if (kernelLevelAvailable(level)) best = level;
  }
  EXPECT_EQ(chosen, best);
#if defined(__aarch64__)
  EXPECT_EQ(chosen, KernelLevel::neon);
#endif

  for (const KernelLevel level :
       {KernelLevel::portable, KernelLevel::sse2, KernelLevel::avx2, KernelLevel::neon}) {
    if (std::ranges::find(kAllKernelLevels, level) != std::end(kAllKernelLevels)) continue;
    EXPECT_FALSE(kernelLevelAvailable(level)) << kernelLevelName(level);
    EXPECT_FALSE(setKernelLevel(level)) << kernelLevelName(level);
    EXPECT_EQ(kernelLevel(), chosen);
  }

  EXPECT_TRUE(setKernelLevel(KernelLevel::portable));
  EXPECT_EQ(kernelLevel(), KernelLevel::portable);
  EXPECT_TRUE(setKernelLevel(chosen));
}

}  // namespace
}  // namespace tirk
