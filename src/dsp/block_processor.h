// The sliding 32768-frame analysis window and everything that turns it into output frames:
// Hann window, fold, forward transforms, centre estimate, inverse transform, overlap-add and
// the band-keep sections. All storage is allocated once, at construction.
#pragma once

#include <cstdint>
#include <span>

#include "dsp/biquad.h"
#include "dsp/block_geometry.h"
#include "dsp/block_kernels.h"
#include "dsp/cache_line_buffer.h"
#include "dsp/fft.h"

namespace tirk {

class BlockProcessor {
 public:
  BlockProcessor(const BiquadCoefficients& lowPass, const BiquadCoefficients& highPass);
  BlockProcessor(const BlockProcessor&) = delete;
  BlockProcessor& operator=(const BlockProcessor&) = delete;

  // Buffers one frame (rounded to single precision); true once the window is full.
  bool pushFrame(double left, double right);
  // Buffers count frames at once, count at most 32768 - fillCount(); true once the window is full.
  bool pushFrames(const double* left, const double* right, std::uint32_t count);
  // Analyses the whole window and gives back hop (1..8192) output frames as interleaved samples,
  // valid until the next call. Does not move the window.
  std::span<const double> processBlock(std::uint32_t hop);
  // Keeps the newest 24576 frames at the front of the window.
  void advanceWindow();
  // Zeroes window positions first..32767.
  void clearFrom(std::uint32_t first);
  std::uint32_t fillCount() const { return fillCount_; }

 private:
  CacheLineBuffer<float> analysisWindow_;
  CacheLineBuffer<float> inputLeft_;
  CacheLineBuffer<float> inputRight_;
  std::uint32_t fillCount_ = 0;
  CacheLineBuffer<float> leftSpectrum_;
  CacheLineBuffer<float> rightSpectrum_;
  CacheLineBuffer<float> centerSpectrum_;
  CacheLineBuffer<float> centerSignal_;
  CacheLineBuffer<float> overlapRows_[kOverlapRows];
  CacheLineBuffer<double> hopOutput_;
  CacheLineBuffer<double> hopCenter_;
  CacheLineBuffer<double> lowOut_;
  CacheLineBuffer<double> highOut_;
  BandSections sections_;
  FftPlan plan_;
  BlockBuffers buffers_;
};

}  // namespace tirk
