// Shared by the transform's instruction-set variants: the twiddle table and the scratch copy
// the first pass reads from; and the split-layout entry points the block processor calls.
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

// The block processor's transforms of kTableCount points on AVX2, with the points kept as real
// parts and imaginary parts in natural order, each the same bits as fftInPlace gives.
struct SplitPoints {
  float* re;
  float* im;
};
// The forward transform of the folded window of 2 * kTableCount samples: point n of its input is
// (input[n] * window[n], input[m] * window[m]), m = 2 * kTableCount - 1 - n.
void forwardFoldedAvx2(const float* input, const float* window, SplitPoints spectrum);
// The inverse transform, unfolded: real part k into signal[k], imaginary part k into
// signal[2 * kTableCount - 1 - k]. The spectrum is left as it was.
void inverseUnfoldedAvx2(SplitPoints spectrum, float* signal);
// estimateCenter on split spectra of count points.
void estimateSplitAvx2(SplitPoints left, SplitPoints right, SplitPoints center, std::int32_t count);

}  // namespace tirk::fft_detail
