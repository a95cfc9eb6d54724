// Shared by the transform's instruction-set variants: the layout of a plan's scratch points,
// and the split-layout entry points the block kernels call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/fft.h"

namespace tirk::fft_detail {

inline constexpr int kTableStages = kFftMaxStages;
inline constexpr std::int32_t kTableCount = kFftMaxCount;

// The imaginary parts start this many floats after the last real part, so that a real part and
// its imaginary part do not fall into the same cache set.
inline constexpr std::size_t kScratchPadding = 16;
inline constexpr std::size_t kScratchFloats =
    2 * static_cast<std::size_t>(kTableCount) + kScratchPadding;

// count a power of two from 32 to kTableCount, stages = log2(count); scratch as a plan's.
void fftSse2(float* data, std::int32_t count, int stages, const Twiddles& table, float* scratch);
// The same on AArch64 Advanced SIMD.
void fftNeon(float* data, std::int32_t count, int stages, const Twiddles& table, float* scratch);

// The block kernels' transforms of kTableCount points on AVX2, with the points kept as real
// parts and imaginary parts in natural order, each the same bits as fftInPlace gives.
struct SplitPoints {
  float* re;
  float* im;
};
// The forward transform of the folded window of 2 * kTableCount samples: point n of its input is
// (input[n] * window[n], input[m] * window[m]), m = 2 * kTableCount - 1 - n.
// table and scratch are a plan's forward twiddles and scratch points.
void forwardFoldedAvx2(const Twiddles& table, float* scratch, const float* input,
                       const float* window, SplitPoints spectrum);
// The inverse transform, unfolded: real part k into signal[k], imaginary part k into
// signal[2 * kTableCount - 1 - k]. The spectrum is left as it was.
void inverseUnfoldedAvx2(const Twiddles& table, float* scratch, SplitPoints spectrum,
                         float* signal);
// estimateCenter on split spectra of count points.
void estimateSplitAvx2(SplitPoints left, SplitPoints right, SplitPoints center, std::int32_t count);

// The same three on AArch64 Advanced SIMD.
void forwardFoldedNeon(const Twiddles& table, float* scratch, const float* input,
                       const float* window, SplitPoints spectrum);
void inverseUnfoldedNeon(const Twiddles& table, float* scratch, SplitPoints spectrum,
                         float* signal);
void estimateSplitNeon(SplitPoints left, SplitPoints right, SplitPoints center, std::int32_t count);

}  // namespace tirk::fft_detail
