// The hot kernels of a block as one record of entry points: each kernel set fills one (see
// src/kernels), and the block processor runs the set it is given. Every set gives the same bits
// (the rules: kernels/kernel_set.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/biquad.h"
#include "dsp/block_geometry.h"
#include "dsp/fft.h"

namespace tirk {

// Each spectrum buffer holds this many floats: the real parts, the gap, then the imaginary parts.
inline constexpr std::size_t kSpectrumFloats =
    2 * static_cast<std::size_t>(kFftSize) + fft_detail::kScratchPadding;

// The block processor's storage as its kernels see it; the lengths are in elements.
struct BlockBuffers {
  const float* window;  // kWindowLength: the analysis window
  const float* left;    // kWindowLength each: the frames of the window
  const float* right;
  SplitPoints leftSpectrum;  // kFftSize points each, inside kSpectrumFloats
  SplitPoints rightSpectrum;
  SplitPoints centerSpectrum;
  float* centerSignal;        // kWindowLength
  float* rows[kOverlapRows];  // kHopLength each: what the blocks before add to the coming hops
  double* hopOutput;          // 2 * kHopLength: the output samples of a hop, interleaved
  double* hopVocals;          // 2 * kHopLength, or null: the vocals of a hop, as frames (v, v)
};

// The band-keep sections and their histories.
struct BandSections {
  BiquadCoefficients low;
  BiquadCoefficients high;
  BiquadState lowState;
  BiquadState highState;
};

struct BlockKernels {
  // The forward transform of the folded window of 2 * kFftSize samples: point n of its input is
  // (input[n] * window[n], input[m] * window[m]), m = 2 * kFftSize - 1 - n. table and scratch
  // are a plan's forward twiddles and scratch points.
  void (*forwardFolded)(const fft_detail::Twiddles& table, float* scratch, const float* input,
                        const float* window, SplitPoints spectrum);
  // The centre of count bins; bin 0 is always zero. Symmetric in its inputs bit for bit; a bin
  // whose inputs hold a NaN gives zero. center may be right itself: each bin is read before it
  // is written.
  void (*estimateCenter)(SplitPoints left, SplitPoints right, SplitPoints center,
                         std::int32_t count);
  // The inverse transform, unfolded, in two parts that may run on two threads: inverseBegin
  // takes the spectrum (left as it was) through the first pass into points, room for
  // kFftSize points as a plan's scratch points; inverseFinish takes those points through the
  // rest, in place, and unfolds them: real part k into signal[k], imaginary part k into
  // signal[2 * kFftSize - 1 - k]. table is a plan's inverse twiddles.
  void (*inverseBegin)(const fft_detail::Twiddles& table, SplitPoints spectrum, float* points);
  void (*inverseFinish)(const fft_detail::Twiddles& table, float* points, float* signal);
  // hop (1..kHopLength) output frames into hopOutput. The hop's centre is the centre signal
  // plus what the blocks before add to it (the first row); it runs through both sections
  // exactly as hop pairs of steps (low-pass first) would run it, and each frame is its input
  // frame less the two centre terms, plus the centre's bass and treble. Then the overlap rows
  // move on by a hop.
  void (*emitHop)(BandSections& sections, const BlockBuffers& buffers, std::uint32_t hop);
  // emitHop, and beside each output frame its vocals into hopVocals: what the sections leave of
  // the hop's centre, v = (centre - bass) - treble, as the frame (v, v). The output frames, the
  // rows and the sections come out as emitHop leaves them.
  void (*emitHopWithVocals)(BandSections& sections, const BlockBuffers& buffers, std::uint32_t hop);
};

}  // namespace tirk
