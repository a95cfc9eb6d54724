// Everything that turns the input's frames into output frames, in parts that share nothing they
// write: a ring of the frames of the windows in flight; the analysers, each of which turns a
// window into its centre signal (Hann window, fold, both forward transforms, the centre
// estimate, the inverse transform and its unfold) with scratch of its own; and the one emitter,
// which takes the analysed windows in order through the overlap-add and the band-keep sections
// into output frames. The tables (the window and the transforms' twiddles) are shared and only
// read. Any number of analysers may run side by side, on the windows in any order; the emitter
// takes each block once its analysis is done and every block before it has been emitted.
// All storage is allocated at construction.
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

// What every analysis reads and none writes: the analysis window and the transform's plan.
struct BlockTables {
  BlockTables();
  CacheLineBuffer<float> window;  // kWindowLength weights
  FftPlan plan;
};

// A window once analysed, on its way to the emitter.
struct AnalysedBlock {
  AnalysedBlock();
  // kSpectrumFloats: the window's centre signal in the first kWindowLength floats; the centre's
  // spectrum on the way there.
  CacheLineBuffer<float> center;
};

// Where frames go: room for up to frames of them in each channel.
struct WindowRoom {
  float* left;
  float* right;
  std::uint32_t frames;
};

// The frames of the input, hops places of kHopLength frames each, frame f in place
// (f / kHopLength) % hops: each frame is written once and read where it is by the analysis of
// every window that holds it and by the emission of its hop. A window that runs past the last
// place goes on into copies of the first kWindowHops - 1 places kept after it, so that every
// window is one run of frames. A hop's place may take the frames of the hop `hops` later once
// its block has been emitted (so every window in flight, of the blocks before, is analysed).
class FrameRing {
 public:
  explicit FrameRing(std::uint32_t hops);  // at least kWindowHops
  FrameRing(const FrameRing&) = delete;
  FrameRing& operator=(const FrameRing&) = delete;

  std::uint32_t hops() const { return hops_; }
  // Room for the frames of frame's hop from frame on, up to the hop's end.
  WindowRoom room(std::uint64_t frame);
  // count frames have been written at room(frame).
  void keep(std::uint64_t frame, std::uint32_t count);
  // Silence for the frames of frame's hop from frame on.
  void silenceFrom(std::uint64_t frame);
  // Block `block`'s window: kWindowLength frames of each channel; its first hop is the frames
  // the block emits.
  const float* left(std::uint64_t block) const { return left_.data() + placeOf(block); }
  const float* right(std::uint64_t block) const { return right_.data() + placeOf(block); }

 private:
  std::size_t placeOf(std::uint64_t block) const {
    return static_cast<std::size_t>(block % hops_) * kHopLength;
  }
  std::uint32_t hops_;
  CacheLineBuffer<float> left_;
  CacheLineBuffer<float> right_;
};

class BlockAnalyser {
 public:
  BlockAnalyser(const BlockKernels& kernels, const BlockTables& tables);
  BlockAnalyser(const BlockAnalyser&) = delete;
  BlockAnalyser& operator=(const BlockAnalyser&) = delete;

  // The centre signal of the window of kWindowLength frames of each channel from left and
  // right on, read where they are, into block. In between, the spectra stay as real parts and
  // imaginary parts.
  void analyse(const float* left, const float* right, AnalysedBlock& block);

 private:
  BlockKernels kernels_;
  const BlockTables& tables_;
  CacheLineBuffer<float> scratch_;
  CacheLineBuffer<float> leftSpectrum_;
};

class BlockEmitter {
 public:
  // With withVocals, each emitted block has its vocals too (vocals()), in storage of their own.
  // The emitter writes its blocks' samples into `outputs` places in turn, so that each block's
  // stay valid while the next outputs - 1 are emitted.
  BlockEmitter(const BlockKernels& kernels, const BiquadCoefficients& lowPass,
               const BiquadCoefficients& highPass, bool withVocals = false,
               std::uint32_t outputs = 1);
  BlockEmitter(const BlockEmitter&) = delete;
  BlockEmitter& operator=(const BlockEmitter&) = delete;

  // hop (1..kHopLength) output frames of the window whose frames start at left and right,
  // analysed as block, as interleaved samples valid until `outputs` calls later: the hop's
  // centre overlap-added to those of the blocks before, through the sections. Blocks must come
  // in the order of their windows.
  std::span<const double> emit(const float* left, const float* right, AnalysedBlock& block,
                               std::uint32_t hop);
  // The vocals of the block emitted last, frame for frame beside its output frames, as
  // interleaved samples (v, v) valid as long as its output frames; empty for an emitter without
  // vocals and before the first block.
  std::span<const double> vocals() const;

 private:
  BlockKernels kernels_;
  CacheLineBuffer<float> overlapRows_[kOverlapRows];
  std::uint32_t outputs_;
  CacheLineBuffer<double> hopOutput_;  // outputs_ places of 2 * kHopLength
  CacheLineBuffer<double> hopVocals_;  // the same, empty without vocals
  std::uint32_t emittedHop_ = 0;
  std::uint32_t place_ = 0;  // of the block emitted last
  BandSections sections_;
};

}  // namespace tirk
