#include "dsp/block_processor.h"

#include <algorithm>
#include <cmath>

namespace tirk {

BlockProcessor::BlockProcessor(const BiquadCoefficients& lowPass,
                               const BiquadCoefficients& highPass)
    : analysisWindow_(kWindowLength),
      inputLeft_(kWindowLength, 0.0f),
      inputRight_(kWindowLength, 0.0f),
      leftSpectrum_(kSpectrumFloats),
      rightSpectrum_(kSpectrumFloats),
      centerSpectrum_(kSpectrumFloats),
      centerSignal_(kWindowLength, 0.0f),
      hopOutput_(2 * kHopLength),
      hopCenter_(kHopLength),
      lowOut_(kHopLength),
      highOut_(kHopLength),
      sections_{lowPass, highPass, {}, {}},
      buffers_{} {
  for (auto& row : overlapRows_) row.assign(kHopLength, 0.0f);
  // Hann window with a half-sample offset, scaled so that four copies a hop apart sum to
  // 1/16384: the forward and inverse transforms together multiply by 16384.
  const double step = kPi / 16384.0;
  for (std::uint32_t i = 0; i < kWindowLength; ++i) {
    const double angle = (static_cast<double>(i) + 0.5) * step;
    analysisWindow_[i] = static_cast<float>(((1.0 - std::cos(angle)) / 16384.0) / 4.0);
  }
  buffers_.window = analysisWindow_.data();
  buffers_.left = inputLeft_.data();
  buffers_.right = inputRight_.data();
  buffers_.leftSpectrum = leftSpectrum_.data();
  buffers_.rightSpectrum = rightSpectrum_.data();
  buffers_.centerSpectrum = centerSpectrum_.data();
  buffers_.centerSignal = centerSignal_.data();
  for (std::uint32_t r = 0; r < kOverlapRows; ++r) buffers_.rows[r] = overlapRows_[r].data();
  buffers_.hopCenter = hopCenter_.data();
  buffers_.lowOut = lowOut_.data();
  buffers_.highOut = highOut_.data();
  buffers_.hopOutput = hopOutput_.data();
}

bool BlockProcessor::pushFrame(double left, double right) {
  inputLeft_[fillCount_] = static_cast<float>(left);
  inputRight_[fillCount_] = static_cast<float>(right);
  ++fillCount_;
  return fillCount_ == kWindowLength;
}

bool BlockProcessor::pushFrames(const double* left, const double* right, std::uint32_t count) {
  count = std::min(count, kWindowLength - fillCount_);
  float* toLeft = inputLeft_.data() + fillCount_;
  float* toRight = inputRight_.data() + fillCount_;
  for (std::uint32_t i = 0; i < count; ++i) toLeft[i] = static_cast<float>(left[i]);
  for (std::uint32_t i = 0; i < count; ++i) toRight[i] = static_cast<float>(right[i]);
  fillCount_ += count;
  return fillCount_ == kWindowLength;
}

std::span<const double> BlockProcessor::processBlock(std::uint32_t hop) {
  hop = std::min(hop, kHopLength);
  kernels::analyseWindow(buffers_, plan_);
  kernels::emitHop(buffers_, sections_, hop);
  return {hopOutput_.data(), 2 * static_cast<std::size_t>(hop)};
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

}  // namespace tirk
