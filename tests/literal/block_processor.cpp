/*
 * Keeps a sliding stereo window and the overlap and filter state that successive blocks share. The
 * caller pushes frames until pushFrame returns true, takes a hop from processBlock, then calls
 * advanceWindow before pushing more. clearFrom silences the tail when input runs out early.
 */
#include <algorithm>
#include <cmath>

#include "literal_kernels.h"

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
      sections_{lowPass, highPass, {}, {}} {
  for (auto& row : overlapRows_) row.assign(kHopLength, 0.0f);
  const double step = kPi / 16384.0;
  for (std::uint32_t i = 0; i < kWindowLength; ++i) {
    // The half-sample offset centres the peak between samples 16383 and 16384, both about 2 /
    // 16384 / 4 = 1/32768. The scale sits here because fftInPlace applies none in either
    // direction.
    const double angle = (static_cast<double>(i) + 0.5) * step;
    analysisWindow_[i] = static_cast<float>(((1.0 - std::cos(angle)) / 16384.0) / 4.0);
  }
}

bool BlockProcessor::pushFrame(double left, double right) {
  // There is no bounds check: once this has returned true, another push before advanceWindow would
  // write past the end.
  inputLeft_[fillCount_] = static_cast<float>(left);
  inputRight_[fillCount_] = static_cast<float>(right);
  ++fillCount_;
  return fillCount_ == kWindowLength;
}

std::span<const double> BlockProcessor::processBlock(std::uint32_t hop) {
  BlockBuffers buffers{};
  buffers.window = analysisWindow_.data();
  buffers.left = inputLeft_.data();
  buffers.right = inputRight_.data();
  buffers.leftSpectrum = leftSpectrum_.data();
  buffers.rightSpectrum = rightSpectrum_.data();
  buffers.centerSpectrum = centerSpectrum_.data();
  buffers.centerSignal = centerSignal_.data();
  for (std::uint32_t r = 0; r < kOverlapRows; ++r) buffers.rows[r] = overlapRows_[r].data();
  buffers.hopOutput = hopOutput_.data();
  hop = std::min(hop, kHopLength);
  analyseWindow(buffers);
  emitHop(buffers, sections_, hop);
  // The span views hopOutput_, which the next call overwrites. It holds interleaved pairs, so a
  // hop of 100 gives 200 values.
  return {hopOutput_.data(), 2 * static_cast<std::size_t>(hop)};
}

void BlockProcessor::advanceWindow() {
  // The ranges may overlap; copying forwards is sound because the destination starts before the
  // source.
  std::copy(inputLeft_.begin() + kHopLength, inputLeft_.end(), inputLeft_.begin());
  std::copy(inputRight_.begin() + kHopLength, inputRight_.end(), inputRight_.begin());
  fillCount_ = kKeepLength;
}

void BlockProcessor::clearFrom(std::uint32_t first) {
  // A start at or past the window's end clears nothing; fillCount_ stays as it was.
  first = std::min(first, kWindowLength);
  std::fill(inputLeft_.begin() + first, inputLeft_.end(), 0.0f);
  std::fill(inputRight_.begin() + first, inputRight_.end(), 0.0f);
}

}  // namespace tirk::literal
