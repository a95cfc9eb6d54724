// Shared by the transform's instruction-set variants: the twiddle table and the scratch copy
// the first pass reads from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tirk::fft_detail {

// The table serves every power of two up to this many points, the program's 16384 included.
inline constexpr int kTableStages = 14;
inline constexpr std::int32_t kTableCount = std::int32_t{1} << kTableStages;

// Every twiddle factor of the single-precision recurrence, stage by stage, widened exactly to
// double: for half-span h, re[s][q] and im[s][q] for q = 0..h-1. The blocks are padded apart so
// that the streams one pass reads do not all fall into the same cache sets.
struct Twiddles {
  const double* re[kTableStages];
  const double* im[kTableStages];
};

// The table of one direction (-1 or +1), built on first use.
const Twiddles& twiddles(std::int32_t direction);

// A per-thread buffer of kTableCount points and some padding: the vector code keeps the points
// there during the middle stages, real parts first, then imaginary parts.
inline constexpr std::size_t kScratchPadding = 16;
float* scratchPoints();

// count a power of two from 16 to kTableCount, stages = log2(count).
void fftSse2(float* data, std::int32_t count, int stages, const Twiddles& table);
void fftAvx2(float* data, std::int32_t count, int stages, const Twiddles& table);

}  // namespace tirk::fft_detail
