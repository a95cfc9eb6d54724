// The sliding 32768-frame analysis window and everything that turns it into output frames:
// Hann window, fold, forward transforms, centre estimate, inverse transform, overlap-add and
// the band-keep sections. All storage is allocated once, at construction.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/biquad.h"
#include "dsp/block_geometry.h"
#include "dsp/cache_line_buffer.h"
#include "dsp/center_estimator.h"
#include "dsp/fft.h"
#include "wave/wave_format.h"

#if TIRK_LITERAL
#include "literal/literal_kernels.h"
#endif

namespace tirk {

#if TIRK_LITERAL
using BlockProcessor = literal::BlockProcessor;
#else
class BlockProcessor {
 public:
  BlockProcessor(const BiquadCoefficients& lowPass, const BiquadCoefficients& highPass);

  // Buffers one frame (rounded to single precision); true once the window is full.
  bool pushFrame(double left, double right);
  // Buffers count frames at once, count at most 32768 - fillCount(); true once the window is full.
  bool pushFrames(const double* left, const double* right, std::uint32_t count);
  // Analyses the whole window and writes hop (1..8192) output frames. Does not move the window.
  void processBlock(std::uint32_t hop, WaveOutput& output);
  // Keeps the newest 24576 frames at the front of the window.
  void advanceWindow();
  // Zeroes window positions first..32767.
  void clearFrom(std::uint32_t first);
  std::uint32_t fillCount() const { return fillCount_; }

  const CacheLineBuffer<float>& analysisWindow() const { return analysisWindow_; }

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
  CacheLineBuffer<double> hopOutput_;  // interleaved output samples of one hop
  CacheLineBuffer<double> hopCenter_;  // the overlap-added centre of each frame of the hop
  CacheLineBuffer<double> lowOut_;
  CacheLineBuffer<double> highOut_;
  BiquadQuotients lowPass_;
  BiquadState lowPassState_{};
  BiquadQuotients highPass_;
  BiquadState highPassState_{};
};
#endif

}  // namespace tirk
