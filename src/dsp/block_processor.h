// The sliding 32768-frame analysis window and everything that turns it into output frames:
// Hann window, fold, forward transforms, centre estimate, inverse transform, overlap-add and
// the band-keep sections, on the kernel set it is given. All storage is allocated once, at
// construction.
#pragma once

#include <cstddef>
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
  BlockProcessor(const BlockKernels& kernels, const BiquadCoefficients& lowPass,
                 const BiquadCoefficients& highPass);
  BlockProcessor(const BlockProcessor&) = delete;
  BlockProcessor& operator=(const BlockProcessor&) = delete;

  // Buffers frames (rounded to single precision) until the window is full; returns how many it
  // took, all count of them unless a block became ready.
  std::uint32_t push(const double* left, const double* right, std::size_t count);
  // The window is full: processBlock(kHopLength) gives the next hop.
  bool blockReady() const { return fillCount_ == kWindowLength; }
  // Analyses the whole window and gives back hop (1..8192) output frames as interleaved samples,
  // valid until the next call. A full window then moves on by a hop.
  std::span<const double> processBlock(std::uint32_t hop);

  template <typename EmitHop>
  friend void drainWindow(BlockProcessor& processor, EmitHop&& emitHop);

 private:
  BlockBuffers buffers();
  void analyseWindow();
  void emitHop(std::uint32_t hop);
  // Zeroes window positions first..32767.
  void clearFrom(std::uint32_t first);

  BlockKernels kernels_;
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
};

// The end of the input, for the program and the tests alike. Every frame read stays in the
// window and the positions after the last one become silence; three whole hops follow, the
// window moving on after each, and when the window held more than kKeepLength frames a last,
// shorter hop emits the rest without moving it. emitHop(hop) must call processBlock(hop) and
// take the hop's frames; the three whole hops are the ones of kHopLength frames.
template <typename EmitHop>
void drainWindow(BlockProcessor& processor, EmitHop&& emitHop) {
  const std::uint32_t endFill = processor.fillCount_;
  processor.clearFrom(endFill);
  for (int flush = 0; flush < 3; ++flush) {
    // The silence counts as frames: the window is full and moves on after the hop.
    processor.fillCount_ = kWindowLength;
    emitHop(kHopLength);
    processor.clearFrom(kKeepLength);
  }
  if (endFill > kKeepLength) emitHop(endFill - kKeepLength);
}

}  // namespace tirk
