#include <algorithm>
#include <cmath>

#include "literal/literal_kernels.h"

namespace tirk::literal {

BlockProcessor::BlockProcessor(const BiquadCoefficients& lowPass,
                               const BiquadCoefficients& highPass)
    : analysisWindow_(kWindowLength),
      inputLeft_(kWindowLength, 0.0f),
      inputRight_(kWindowLength, 0.0f),
      leftSpectrum_(2 * kFftSize),
      rightSpectrum_(2 * kFftSize),
      centerSpectrum_(2 * kFftSize),
      centerSignal_(kWindowLength, 0.0f),
      hopOutput_(2 * kHopLength),
      lowPass_(lowPass),
      highPass_(highPass) {
  for (auto& row : overlapRows_) row.assign(kHopLength, 0.0f);
  const double step = kPi / 16384.0;
  for (std::uint32_t i = 0; i < kWindowLength; ++i) {
    const double angle = (static_cast<double>(i) + 0.5) * step;
    analysisWindow_[i] = static_cast<float>(((1.0 - std::cos(angle)) / 16384.0) / 4.0);
  }
}

bool BlockProcessor::pushFrame(double left, double right) {
  inputLeft_[fillCount_] = static_cast<float>(left);
  inputRight_[fillCount_] = static_cast<float>(right);
  ++fillCount_;
  return fillCount_ == kWindowLength;
}

void BlockProcessor::processBlock(std::uint32_t hop, WaveOutput& output) {
  const float* w = analysisWindow_.data();
  const float* inL = inputLeft_.data();
  const float* inR = inputRight_.data();
  float* left = leftSpectrum_.data();
  float* right = rightSpectrum_.data();
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kFftSize); ++k) {
    const std::uint32_t mirror = kWindowLength - 1 - k;
    left[2 * k] = inL[k] * w[k];
    left[2 * k + 1] = inL[mirror] * w[mirror];
    right[2 * k] = inR[k] * w[k];
    right[2 * k + 1] = inR[mirror] * w[mirror];
  }
  literal::fftInPlace(left, kFftSize, -1);
  literal::fftInPlace(right, kFftSize, -1);
  float* center = centerSpectrum_.data();
  literal::estimateCenter(left, right, center, kFftSize);
  literal::fftInPlace(center, kFftSize, +1);

  float* signal = centerSignal_.data();
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kFftSize); ++k) {
    signal[k] = center[2 * k];
    signal[kWindowLength - 1 - k] = center[2 * k + 1];
  }

  float* row0 = overlapRows_[0].data();
  float* row1 = overlapRows_[1].data();
  float* row2 = overlapRows_[2].data();
  const std::uint16_t bits = output.format.bitsPerSample;
  const std::uint16_t tag = output.format.formatTag;
  hop = std::min(hop, kHopLength);
  for (std::uint32_t i = 0; i < hop; ++i) {
    const double c = static_cast<double>(signal[i]) + static_cast<double>(row0[i]);
    const double lowOut = literal::stepBiquad(lowPass_, lowPassState_, c);
    const double highOut = literal::stepBiquad(highPass_, highPassState_, c);
    const double outLeft =
        (((static_cast<double>(inL[i]) - signal[i]) - row0[i]) + lowOut) + highOut;
    const double outRight =
        (((static_cast<double>(inR[i]) - signal[i]) - row0[i]) + lowOut) + highOut;
    hopOutput_[2 * i] = outLeft;
    hopOutput_[2 * i + 1] = outRight;
    row0[i] = row1[i] + signal[kHopLength + i];
    row1[i] = row2[i] + signal[2 * kHopLength + i];
    row2[i] = signal[3 * kHopLength + i];
  }
  writeSamples(hopOutput_.data(), 2 * static_cast<std::size_t>(hop), bits, tag, output.stream);
}

void BlockProcessor::advanceWindow() {
  std::copy(inputLeft_.begin() + kHopLength, inputLeft_.end(), inputLeft_.begin());
  std::copy(inputRight_.begin() + kHopLength, inputRight_.end(), inputRight_.begin());
  fillCount_ = kKeepLength;
}

void BlockProcessor::clearFrom(std::uint32_t first) {
  first = std::min(first, kWindowLength);
  std::fill(inputLeft_.begin() + first, inputLeft_.end(), 0.0f);
  std::fill(inputRight_.begin() + first, inputRight_.end(), 0.0f);
}

}  // namespace tirk::literal
