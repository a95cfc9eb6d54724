/*
 * Turns a stereo window into an estimated centre signal, then produces output one hop at a time.
 * analyseWindow fills centerSignal, which emitHop reads, so it must run first; the three rows
 * carry the later parts of earlier windows between calls.
 */
#include <algorithm>

#include "literal_kernels.h"

namespace tirk::literal {

void analyseWindow(const BlockBuffers& buffers) {
  const float* w = buffers.window;
  const float* inL = buffers.left;
  const float* inR = buffers.right;
  float* left = buffers.leftSpectrum;
  float* right = buffers.rightSpectrum;
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kFftSize); ++k) {
    // Sample k becomes the real part and its mirror the imaginary part, so point 0 holds the
    // window's first and last samples. The loop after the inverse transform unfolds them the same
    // way.
    const std::uint32_t mirror = kWindowLength - 1 - k;
    left[2 * k] = inL[k] * w[k];
    left[2 * k + 1] = inL[mirror] * w[mirror];
    right[2 * k] = inR[k] * w[k];
    right[2 * k + 1] = inR[mirror] * w[mirror];
  }
  literal::fftInPlace(left, kFftSize, -1);
  literal::fftInPlace(right, kFftSize, -1);
  float* center = buffers.centerSpectrum;
  literal::estimateCenter(left, right, center, kFftSize);
  literal::fftInPlace(center, kFftSize, +1);

  float* signal = buffers.centerSignal;
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kFftSize); ++k) {
    signal[k] = center[2 * k];
    signal[kWindowLength - 1 - k] = center[2 * k + 1];
  }
}

void emitHop(const BlockBuffers& buffers, BandSections& sections, std::uint32_t hop) {
  const float* inL = buffers.left;
  const float* inR = buffers.right;
  const float* signal = buffers.centerSignal;
  float* row0 = buffers.rows[0];
  float* row1 = buffers.rows[1];
  float* row2 = buffers.rows[2];
  // The rows hold kHopLength values each, so a larger hop would run past them.
  hop = std::min(hop, kHopLength);
  for (std::uint32_t i = 0; i < hop; ++i) {
    const double c = static_cast<double>(signal[i]) + static_cast<double>(row0[i]);
    const double lowOut = literal::stepBiquad(sections.low, sections.lowState, c);
    const double highOut = literal::stepBiquad(sections.high, sections.highState, c);
    // The centre leaves each channel, and only its two filtered parts return.
    const double outLeft =
        (((static_cast<double>(inL[i]) - signal[i]) - row0[i]) + lowOut) + highOut;
    const double outRight =
        (((static_cast<double>(inR[i]) - signal[i]) - row0[i]) + lowOut) + highOut;
    buffers.hopOutput[2 * i] = outLeft;
    buffers.hopOutput[2 * i + 1] = outRight;
    // Each row must be read before it is overwritten: a window's fourth quarter enters row2 and
    // reaches the output three hops later.
    row0[i] = row1[i] + signal[kHopLength + i];
    row1[i] = row2[i] + signal[2 * kHopLength + i];
    row2[i] = signal[3 * kHopLength + i];
  }
}

}  // namespace tirk::literal
