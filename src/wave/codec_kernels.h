// The bulk codec's vector steps, one record per kernel set (see src/kernels). Each step does
// what it can of a run from its start and returns how many frames or values it did; the bulk
// codec does the rest one at a time, so a step may stop short anywhere. A set without a step
// leaves it null.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tirk {

struct CodecKernels {
  // 24-bit frames from their bytes into left and right.
  std::size_t (*decode24)(const std::uint8_t* bytes, std::size_t frames, float* left, float* right);
  // Values into 16-bit and 24-bit samples, each as writeSample would encode it.
  std::size_t (*encode16)(const double* values, std::size_t count, std::uint8_t* out);
  std::size_t (*encode24)(const double* values, std::size_t count, std::uint8_t* out);
};

}  // namespace tirk
