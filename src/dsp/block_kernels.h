// The two steps of a block that carry its arithmetic: analysing the window into a centre signal,
// and emitting a hop of output frames. The block processor owns the storage and calls them;
// the program links either the fast translation unit or the plain twin, and both give the same
// bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/biquad.h"
#include "dsp/block_geometry.h"
#include "dsp/fft.h"

namespace tirk {

// Each spectrum buffer holds this many floats: the fast kernels keep the real parts and the
// imaginary parts apart, with a gap between them.
inline constexpr std::size_t kSpectrumFloats = 2 * static_cast<std::size_t>(kFftSize) + 16;

// The block processor's storage as its kernels see it; the lengths are in elements.
struct BlockBuffers {
  const float* window;  // kWindowLength: the analysis window
  const float* left;    // kWindowLength each: the frames of the window
  const float* right;
  float* leftSpectrum;  // kSpectrumFloats each
  float* rightSpectrum;
  float* centerSpectrum;
  float* centerSignal;        // kWindowLength
  float* rows[kOverlapRows];  // kHopLength each: what the blocks before add to the coming hops
  double* hopCenter;          // kHopLength each: the kernels' own working values
  double* lowOut;
  double* highOut;
  double* hopOutput;  // 2 * kHopLength: the output samples of a hop, interleaved
};

// The band-keep sections and their histories.
struct BandSections {
  BiquadCoefficients low;
  BiquadCoefficients high;
  BiquadState lowState;
  BiquadState highState;
};

namespace kernels {

// Hann window, fold, both forward transforms, centre estimate, inverse transform and unfold:
// the window's frames into centerSignal.
void analyseWindow(const BlockBuffers& buffers, FftPlan& plan);

// hop (1..kHopLength) output frames into hopOutput: each input frame less the overlap-added
// centre, plus the centre's bass and treble; then the overlap rows move on by a hop.
void emitHop(const BlockBuffers& buffers, BandSections& sections, std::uint32_t hop);

}  // namespace kernels
}  // namespace tirk
