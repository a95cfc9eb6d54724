// The choice of kernel set: the portable set always runs, the best one is the last this
// processor can run, and every set has an entry for every kernel.
#include "kernels/kernel_set.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tirk {
namespace {

TEST(KernelSet, ThePortableSetComesFirstAndTheBestLast) {
  const auto sets = availableKernelSets();
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.front(), &kPortableKernels);
  EXPECT_EQ(&bestKernelSet(), sets.back());
#if defined(__aarch64__)
  EXPECT_EQ(&bestKernelSet(), &kNeonKernels);
#elif defined(__x86_64__)
  EXPECT_EQ(sets[1], &kSse2Kernels);
#endif
  std::set<std::string> names;
  for (const KernelSet* set : sets) {
    EXPECT_TRUE(names.insert(set->name).second) << set->name;
    const BlockKernels& b = set->block;
    EXPECT_TRUE(b.forwardFolded && b.estimateCenter && b.inverseUnfolded && b.centerOfHop &&
                b.stepSections && b.emitFrames)
        << set->name;
  }
}

}  // namespace
}  // namespace tirk
