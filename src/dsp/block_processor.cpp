#include "dsp/block_processor.h"

#include <algorithm>
#include <cmath>

#include "dsp/fft_internal.h"
#include "wave/kernel_level.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The literal build uses the plain processor of tests/literal in place of this one.
#if !TIRK_LITERAL

namespace tirk {
namespace {

// The element-wise loops of a block. Each value is formed exactly as in a frame-by-frame loop;
// only the order of independent elements differs, so the compiler may vectorise them, and
// compiles them a second time for AVX2.
struct BlockLoops {
  const float* w;
  const float* inL;
  const float* inR;
  float* left;
  float* right;
  const float* center;
  float* signal;
  float* rows[kOverlapRows];
  double* hopCenter;
  const double* lowOut;
  const double* highOut;
  double* out;
};

// The first half of the window into the real parts, the second half backwards into the
// imaginary parts.
inline __attribute__((always_inline)) void foldBody(const BlockLoops& b) {
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kFftSize); ++k) {
    b.left[2 * k] = b.inL[k] * b.w[k];
    b.right[2 * k] = b.inR[k] * b.w[k];
  }
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kFftSize); ++k) {
    const std::uint32_t mirror = kWindowLength - 1 - k;
    b.left[2 * k + 1] = b.inL[mirror] * b.w[mirror];
    b.right[2 * k + 1] = b.inR[mirror] * b.w[mirror];
  }
}

inline __attribute__((always_inline)) void unfoldBody(const BlockLoops& b) {
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kFftSize); ++k) {
    b.signal[k] = b.center[2 * k];
  }
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kFftSize); ++k) {
    b.signal[kWindowLength - 1 - k] = b.center[2 * k + 1];
  }
}

inline __attribute__((always_inline)) void centerBody(const BlockLoops& b, std::uint32_t hop) {
  for (std::uint32_t i = 0; i < hop; ++i) {
    b.hopCenter[i] = static_cast<double>(b.signal[i]) + static_cast<double>(b.rows[0][i]);
  }
}

// The outputs of the hop, then the overlap rows: each row is read before the next step
// overwrites it.
inline __attribute__((always_inline)) void emitBody(const BlockLoops& b, std::uint32_t hop) {
  const float* signal = b.signal;
  float* row0 = b.rows[0];
  float* row1 = b.rows[1];
  float* row2 = b.rows[2];
  for (std::uint32_t i = 0; i < hop; ++i) {
    // The two centre terms are subtracted one after the other, not as c.
    b.out[2 * i] =
        (((static_cast<double>(b.inL[i]) - signal[i]) - row0[i]) + b.lowOut[i]) + b.highOut[i];
    b.out[2 * i + 1] =
        (((static_cast<double>(b.inR[i]) - signal[i]) - row0[i]) + b.lowOut[i]) + b.highOut[i];
  }
  for (std::uint32_t i = 0; i < hop; ++i) {
    row0[i] = row1[i] + signal[kHopLength + i];
    row1[i] = row2[i] + signal[2 * kHopLength + i];
    row2[i] = signal[3 * kHopLength + i];
  }
}

enum class Loop { fold, unfold, center, emit };

inline __attribute__((always_inline)) void runBody(Loop loop, const BlockLoops& b,
                                                   std::uint32_t hop) {
  switch (loop) {
    case Loop::fold:
      foldBody(b);
      return;
    case Loop::unfold:
      unfoldBody(b);
      return;
    case Loop::center:
      centerBody(b, hop);
      return;
    case Loop::emit:
      emitBody(b, hop);
      return;
  }
}

#if defined(__x86_64__)
// emitBody four frames at a time: the same double operations in the same order per sample,
// the outputs interleaved in registers, and the rows updated once the frames have read them.
__attribute__((target("avx2"))) void emitAvx2(const BlockLoops& b, std::uint32_t hop) {
  const float* signal = b.signal;
  float* row0 = b.rows[0];
  float* row1 = b.rows[1];
  float* row2 = b.rows[2];
  std::uint32_t i = 0;
  for (; i + 4 <= hop; i += 4) {
    const __m256d s = _mm256_cvtps_pd(_mm_loadu_ps(signal + i));
    const __m256d r = _mm256_cvtps_pd(_mm_loadu_ps(row0 + i));
    const __m256d low = _mm256_loadu_pd(b.lowOut + i);
    const __m256d high = _mm256_loadu_pd(b.highOut + i);
    const __m256d inL = _mm256_cvtps_pd(_mm_loadu_ps(b.inL + i));
    const __m256d inR = _mm256_cvtps_pd(_mm_loadu_ps(b.inR + i));
    const __m256d outL =
        _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(inL, s), r), low), high);
    const __m256d outR =
        _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(inR, s), r), low), high);
    const __m256d even = _mm256_unpacklo_pd(outL, outR);  // frames 0 and 2
    const __m256d odd = _mm256_unpackhi_pd(outL, outR);   // frames 1 and 3
    _mm256_storeu_pd(b.out + 2 * i, _mm256_permute2f128_pd(even, odd, 0x20));
    _mm256_storeu_pd(b.out + 2 * i + 4, _mm256_permute2f128_pd(even, odd, 0x31));
    _mm_storeu_ps(row0 + i,
                  _mm_add_ps(_mm_loadu_ps(row1 + i), _mm_loadu_ps(signal + kHopLength + i)));
    _mm_storeu_ps(row1 + i,
                  _mm_add_ps(_mm_loadu_ps(row2 + i), _mm_loadu_ps(signal + 2 * kHopLength + i)));
    _mm_storeu_ps(row2 + i, _mm_loadu_ps(signal + 3 * kHopLength + i));
  }
  for (; i < hop; ++i) {
    b.out[2 * i] =
        (((static_cast<double>(b.inL[i]) - signal[i]) - row0[i]) + b.lowOut[i]) + b.highOut[i];
    b.out[2 * i + 1] =
        (((static_cast<double>(b.inR[i]) - signal[i]) - row0[i]) + b.lowOut[i]) + b.highOut[i];
    row0[i] = row1[i] + signal[kHopLength + i];
    row1[i] = row2[i] + signal[2 * kHopLength + i];
    row2[i] = signal[3 * kHopLength + i];
  }
}
#endif

void runDefault(Loop loop, const BlockLoops& b, std::uint32_t hop) {
  runBody(loop, b, hop);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void runAvx2(Loop loop, const BlockLoops& b, std::uint32_t hop) {
  runBody(loop, b, hop);
}
#endif

void run(Loop loop, const BlockLoops& b, std::uint32_t hop = 0) {
#if defined(__x86_64__)
  if (kernelLevel() == KernelLevel::avx2) {
    runAvx2(loop, b, hop);
    return;
  }
#endif
  runDefault(loop, b, hop);
}

}  // namespace

BlockProcessor::BlockProcessor(const BiquadCoefficients& lowPass,
                               const BiquadCoefficients& highPass)
    : analysisWindow_(kWindowLength),
      inputLeft_(kWindowLength, 0.0f),
      inputRight_(kWindowLength, 0.0f),
      // Room for the split layout, whose imaginary parts start a little after the real ones.
      leftSpectrum_(2 * kFftSize + fft_detail::kScratchPadding),
      rightSpectrum_(2 * kFftSize + fft_detail::kScratchPadding),
      centerSpectrum_(2 * kFftSize + fft_detail::kScratchPadding),
      centerSignal_(kWindowLength, 0.0f),
      hopOutput_(2 * kHopLength),
      hopCenter_(kHopLength),
      lowOut_(kHopLength),
      highOut_(kHopLength),
      lowPass_(quotientsOf(lowPass)),
      highPass_(quotientsOf(highPass)) {
  for (auto& row : overlapRows_) row.assign(kHopLength, 0.0f);
  // Hann window with a half-sample offset, scaled so that four copies a hop apart sum to
  // 1/16384: the forward and inverse transforms together multiply by 16384.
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

bool BlockProcessor::pushFrames(const double* left, const double* right, std::uint32_t count) {
  count = std::min(count, kWindowLength - fillCount_);
  float* toLeft = inputLeft_.data() + fillCount_;
  float* toRight = inputRight_.data() + fillCount_;
  for (std::uint32_t i = 0; i < count; ++i) toLeft[i] = static_cast<float>(left[i]);
  for (std::uint32_t i = 0; i < count; ++i) toRight[i] = static_cast<float>(right[i]);
  fillCount_ += count;
  return fillCount_ == kWindowLength;
}

void BlockProcessor::processBlock(std::uint32_t hop, WaveOutput& output) {
  BlockLoops b{};
  b.w = analysisWindow_.data();
  b.inL = inputLeft_.data();
  b.inR = inputRight_.data();
  b.left = leftSpectrum_.data();
  b.right = rightSpectrum_.data();
  b.center = centerSpectrum_.data();
  b.signal = centerSignal_.data();
  for (std::uint32_t r = 0; r < kOverlapRows; ++r) b.rows[r] = overlapRows_[r].data();
  b.hopCenter = hopCenter_.data();
  b.lowOut = lowOut_.data();
  b.highOut = highOut_.data();
  b.out = hopOutput_.data();

#if defined(__x86_64__)
  if (kernelLevel() == KernelLevel::avx2) {
    // The fold writes the split layout the transforms work in and the unfold reads the inverse
    // transform's last stage; in between the spectra stay as real parts and imaginary parts.
    using fft_detail::SplitPoints;
    static_assert(kFftSize == fft_detail::kTableCount);
    const auto split = [](CacheLineBuffer<float>& points) {
      return SplitPoints{points.data(), points.data() + kFftSize + fft_detail::kScratchPadding};
    };
    const SplitPoints left = split(leftSpectrum_);
    const SplitPoints right = split(rightSpectrum_);
    const SplitPoints center = split(centerSpectrum_);
    fft_detail::forwardFoldedAvx2(b.inL, b.w, left);
    fft_detail::forwardFoldedAvx2(b.inR, b.w, right);
    fft_detail::estimateSplitAvx2(left, right, center, kFftSize);
    fft_detail::inverseUnfoldedAvx2(center, b.signal);
  } else
#endif
  {
    run(Loop::fold, b);
    fftInPlace(b.left, kFftSize, -1);
    fftInPlace(b.right, kFftSize, -1);
    estimateCenter(b.left, b.right, centerSpectrum_.data(), kFftSize);
    fftInPlace(centerSpectrum_.data(), kFftSize, +1);
    run(Loop::unfold, b);
  }

  hop = std::min(hop, kHopLength);
  run(Loop::center, b, hop);
  stepSections(lowPass_, lowPassState_, highPass_, highPassState_, hopCenter_.data(),
               lowOut_.data(), highOut_.data(), hop);
#if defined(__x86_64__)
  if (kernelLevel() == KernelLevel::avx2) {
    emitAvx2(b, hop);
  } else
#endif
  {
    run(Loop::emit, b, hop);
  }
  writeSamples(hopOutput_.data(), 2 * static_cast<std::size_t>(hop), output.format.bitsPerSample,
               output.format.formatTag, output.stream);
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

#endif  // !TIRK_LITERAL
