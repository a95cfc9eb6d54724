// The plain kernels, written line by line from their definitions and kept deliberately slow and
// obvious. The literal build of the program runs on them (program_kernels.cpp gives them the
// names the program calls), and the tests hold every fast kernel to their output bit for bit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dsp/biquad.h"
#include "dsp/block_geometry.h"
#include "dsp/block_kernels.h"
#include "dsp/fft.h"

namespace tirk::literal {

void fftInPlace(ComplexBuffer data, std::int32_t count, std::int32_t direction);

void estimateCenter(const float* leftSpectrum, const float* rightSpectrum,
                    ComplexBuffer centerSpectrum, std::int32_t count);

void designLowPass(float sampleRate, float cutoff, double a[3], double b[3]);
void designHighPass(float sampleRate, float cutoff, double a[3], double b[3]);
// The quotients b/a0 and a/a0 are formed afresh at every step.
double stepBiquad(const BiquadCoefficients& coefficients, BiquadState& state, double x);

// The block kernels, on interleaved spectra.
void analyseWindow(const BlockBuffers& buffers);
void emitHop(const BlockBuffers& buffers, BandSections& sections, std::uint32_t hop);

// The block processor's window, frame by frame, on the kernels above: the plain reference for
// the fast processor as a whole.
class BlockProcessor {
 public:
  BlockProcessor(const BiquadCoefficients& lowPass, const BiquadCoefficients& highPass);

  bool pushFrame(double left, double right);
  std::span<const double> processBlock(std::uint32_t hop);
  void advanceWindow();
  void clearFrom(std::uint32_t first);
  std::uint32_t fillCount() const { return fillCount_; }

 private:
  std::vector<float> analysisWindow_;
  std::vector<float> inputLeft_;
  std::vector<float> inputRight_;
  std::uint32_t fillCount_ = 0;
  std::vector<float> leftSpectrum_;
  std::vector<float> rightSpectrum_;
  std::vector<float> centerSpectrum_;
  std::vector<float> centerSignal_;
  std::vector<float> overlapRows_[kOverlapRows];
  std::vector<double> hopOutput_;
  BandSections sections_;
};

}  // namespace tirk::literal
