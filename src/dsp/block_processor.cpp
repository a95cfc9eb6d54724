// The block processor's parts: the tables every analysis reads, the ring of the windows'
// frames, an analyser's whole analysis of a window, and the emitter's overlap-add and sections.
#include "dsp/block_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/fft_guts.h"

namespace tirk {
namespace {

static_assert(kFftSize == kFftMaxCount);
// The split layout: real parts first, the imaginary parts a little after them.
static_assert(kSpectrumFloats >=
              2 * static_cast<std::size_t>(kFftSize) + fft_detail::kScratchPadding);
static_assert(kSpectrumFloats >= kWindowLength);
// The copies after the last place are of whole places.
static_assert(kWindowLength % kHopLength == 0);

SplitPoints split(float* points) {
  return {points, points + kFftSize + fft_detail::kScratchPadding};
}

}  // namespace

BlockTables::BlockTables() : window(kWindowLength) {
  // Hann window with a half-sample offset, scaled so that four copies a hop apart sum to
  // 1/kFftSize: the forward and inverse transforms together multiply by kFftSize.
  const double size = kFftSize;
  const double step = kPi / size;
  for (std::uint32_t i = 0; i < kWindowLength; ++i) {
    const double angle = (static_cast<double>(i) + 0.5) * step;
    window[i] = static_cast<float>(((1.0 - std::cos(angle)) / size) / 4.0);
  }
}

AnalysedBlock::AnalysedBlock() : center(kSpectrumFloats, 0.0f) {}

FrameRing::FrameRing(std::uint32_t hops)
    : hops_(std::max(hops, kWindowHops)),
      left_(static_cast<std::size_t>(hops_ + kWindowHops - 1) * kHopLength, 0.0f),
      right_(left_.size(), 0.0f) {}

WindowRoom FrameRing::room(std::uint64_t frame) {
  const std::size_t at = placeOf(frame / kHopLength) + frame % kHopLength;
  return {left_.data() + at, right_.data() + at,
          static_cast<std::uint32_t>(kHopLength - frame % kHopLength)};
}

void FrameRing::keep(std::uint64_t frame, std::uint32_t count) {
  const std::size_t at = placeOf(frame / kHopLength) + frame % kHopLength;
  // The first places, once more after the last, for the windows that run past it.
  if (at >= kKeepLength) return;
  const std::size_t copy = static_cast<std::size_t>(hops_) * kHopLength + at;
  std::memcpy(left_.data() + copy, left_.data() + at, count * sizeof(float));
  std::memcpy(right_.data() + copy, right_.data() + at, count * sizeof(float));
}

void FrameRing::silenceFrom(std::uint64_t frame) {
  const WindowRoom rest = room(frame);
  std::fill_n(rest.left, rest.frames, 0.0f);
  std::fill_n(rest.right, rest.frames, 0.0f);
  keep(frame, rest.frames);
}

BlockAnalyser::BlockAnalyser(const BlockKernels& kernels, const BlockTables& tables)
    : kernels_(kernels),
      tables_(tables),
      scratch_(fft_detail::kScratchFloats, 0.0f),
      leftSpectrum_(kSpectrumFloats, 0.0f) {}

// Hann window and fold, both forward transforms, the centre estimate, the inverse transform
// and the unfold. The right spectrum goes into the block, where the estimate replaces it bin by
// bin (an analyser keeps one spectrum of its own, 128 KiB less); its first pass back goes to
// the scratch points and the rest from there back into the block as the centre signal.
void BlockAnalyser::analyse(const float* left, const float* right, AnalysedBlock& block) {
  const fft_detail::Twiddles& forward = tables_.plan.twiddles(FftDirection::forward);
  const fft_detail::Twiddles& inverse = tables_.plan.twiddles(FftDirection::inverse);
  const SplitPoints leftSpectrum = split(leftSpectrum_.data());
  const SplitPoints centerSpectrum = split(block.center.data());
  const SplitPoints rightSpectrum = centerSpectrum;
  const float* window = tables_.window.data();
  kernels_.forwardFolded(forward, scratch_.data(), left, window, leftSpectrum);
  kernels_.forwardFolded(forward, scratch_.data(), right, window, rightSpectrum);
  kernels_.estimateCenter(leftSpectrum, rightSpectrum, centerSpectrum, kFftSize);
  kernels_.inverseBegin(inverse, centerSpectrum, scratch_.data());
  kernels_.inverseFinish(inverse, scratch_.data(), block.center.data());
}

BlockEmitter::BlockEmitter(const BlockKernels& kernels, const BiquadCoefficients& lowPass,
                           const BiquadCoefficients& highPass, bool withVocals,
                           std::uint32_t outputs)
    : kernels_(kernels),
      outputs_(std::max(outputs, 1u)),
      hopOutput_(std::size_t{2} * kHopLength * outputs_),
      hopVocals_(withVocals ? std::size_t{2} * kHopLength * outputs_ : 0),
      place_(outputs_ - 1),
      sections_{lowPass, highPass, {}, {}} {
  for (auto& row : overlapRows_) row.assign(kHopLength, 0.0f);
}

// The hop's centre with what the blocks before add to it, through the sections, into the output
// frames (and the vocals frames) of the next place; then the rows move on.
std::span<const double> BlockEmitter::emit(const float* left, const float* right,
                                           AnalysedBlock& block, std::uint32_t hop) {
  hop = std::min(hop, kHopLength);
  place_ = place_ + 1 == outputs_ ? 0 : place_ + 1;
  const std::size_t offset = std::size_t{2} * kHopLength * place_;
  BlockBuffers b{};
  b.left = left;
  b.right = right;
  b.centerSignal = block.center.data();
  for (std::uint32_t r = 0; r < kOverlapRows; ++r) b.rows[r] = overlapRows_[r].data();
  b.hopOutput = hopOutput_.data() + offset;
  b.hopVocals = hopVocals_.empty() ? nullptr : hopVocals_.data() + offset;
  (b.hopVocals == nullptr ? kernels_.emitHop : kernels_.emitHopWithVocals)(sections_, b, hop);
  emittedHop_ = hop;
  return {hopOutput_.data() + offset, 2 * static_cast<std::size_t>(hop)};
}

std::span<const double> BlockEmitter::vocals() const {
  if (hopVocals_.empty()) return {};
  return {hopVocals_.data() + std::size_t{2} * kHopLength * place_,
          2 * static_cast<std::size_t>(emittedHop_)};
}

}  // namespace tirk
