// The plain kernels, written line by line from their definitions and kept deliberately slow and
// obvious. The literal build of the program runs on them, and the tests hold every fast kernel
// to their output bit for bit.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/biquad.h"
#include "dsp/block_geometry.h"
#include "dsp/fft.h"
#include "wave/wave_format.h"

namespace tirk::literal {

void fftInPlace(ComplexBuffer data, std::int32_t count, std::int32_t direction);

void estimateCenter(const float* leftSpectrum, const float* rightSpectrum,
                    ComplexBuffer centerSpectrum, std::int32_t count);

void designLowPass(float sampleRate, float cutoff, double a[3], double b[3]);
void designHighPass(float sampleRate, float cutoff, double a[3], double b[3]);
// The quotients b/a0 and a/a0 are formed afresh at every step.
double stepBiquad(const BiquadCoefficients& coefficients, BiquadState& state, double x);

class BlockProcessor {
 public:
  BlockProcessor(const BiquadCoefficients& lowPass, const BiquadCoefficients& highPass);

  bool pushFrame(double left, double right);
  void processBlock(std::uint32_t hop, WaveOutput& output);
  void advanceWindow();
  void clearFrom(std::uint32_t first);
  std::uint32_t fillCount() const { return fillCount_; }

  const std::vector<float>& analysisWindow() const { return analysisWindow_; }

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
  std::vector<double> hopOutput_;  // interleaved output samples of one hop
  BiquadCoefficients lowPass_;
  BiquadState lowPassState_{};
  BiquadCoefficients highPass_;
  BiquadState highPassState_{};
};

}  // namespace tirk::literal
