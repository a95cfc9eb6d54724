#include "dsp/block_kernels.h"

#include <algorithm>

#include "cpu/kernel_level.h"
#include "dsp/center_estimator.h"
#include "dsp/fft_internal.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace tirk::kernels {
namespace {

static_assert(kFftSize == fft_detail::kTableCount);
// The split layout: real parts first, the imaginary parts a little after them.
static_assert(kSpectrumFloats >=
              2 * static_cast<std::size_t>(kFftSize) + fft_detail::kScratchPadding);

// The element-wise loops of a block. Each value is formed exactly as in a frame-by-frame loop;
// only the order of independent elements differs, so the compiler may vectorise them.

// The first half of the window into the real parts, the second half backwards into the
// imaginary parts.
void fold(const BlockBuffers& b) {
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kFftSize); ++k) {
    b.leftSpectrum[2 * k] = b.left[k] * b.window[k];
    b.rightSpectrum[2 * k] = b.right[k] * b.window[k];
  }
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kFftSize); ++k) {
    const std::uint32_t mirror = kWindowLength - 1 - k;
    b.leftSpectrum[2 * k + 1] = b.left[mirror] * b.window[mirror];
    b.rightSpectrum[2 * k + 1] = b.right[mirror] * b.window[mirror];
  }
}

void unfold(const BlockBuffers& b) {
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kFftSize); ++k) {
    b.centerSignal[k] = b.centerSpectrum[2 * k];
  }
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kFftSize); ++k) {
    b.centerSignal[kWindowLength - 1 - k] = b.centerSpectrum[2 * k + 1];
  }
}

inline __attribute__((always_inline)) void centerBody(const BlockBuffers& b, std::uint32_t hop) {
  for (std::uint32_t i = 0; i < hop; ++i) {
    b.hopCenter[i] = static_cast<double>(b.centerSignal[i]) + static_cast<double>(b.rows[0][i]);
  }
}

void centerDefault(const BlockBuffers& b, std::uint32_t hop) {
  centerBody(b, hop);
}

// One output frame, the two centre terms subtracted one after the other, not as their sum.
inline double outputOf(float input, float signal, float row, double low, double high) {
  return (((static_cast<double>(input) - signal) - row) + low) + high;
}

// The frames a vector loop leaves at the end of a hop, one at a time: each frame reads its
// rows before it updates them.
[[maybe_unused]] void emitFramesFrom(const BlockBuffers& b, std::uint32_t i, std::uint32_t hop) {
  const float* signal = b.centerSignal;
  float* row0 = b.rows[0];
  float* row1 = b.rows[1];
  float* row2 = b.rows[2];
  for (; i < hop; ++i) {
    b.hopOutput[2 * i] = outputOf(b.left[i], signal[i], row0[i], b.lowOut[i], b.highOut[i]);
    b.hopOutput[2 * i + 1] = outputOf(b.right[i], signal[i], row0[i], b.lowOut[i], b.highOut[i]);
    row0[i] = row1[i] + signal[kHopLength + i];
    row1[i] = row2[i] + signal[2 * kHopLength + i];
    row2[i] = signal[3 * kHopLength + i];
  }
}

// The outputs of the hop, then the overlap rows: each row is read before the next step
// overwrites it.
void emitDefault(const BlockBuffers& b, std::uint32_t hop) {
  const float* signal = b.centerSignal;
  float* row0 = b.rows[0];
  float* row1 = b.rows[1];
  float* row2 = b.rows[2];
  for (std::uint32_t i = 0; i < hop; ++i) {
    b.hopOutput[2 * i] = outputOf(b.left[i], signal[i], row0[i], b.lowOut[i], b.highOut[i]);
    b.hopOutput[2 * i + 1] = outputOf(b.right[i], signal[i], row0[i], b.lowOut[i], b.highOut[i]);
  }
  for (std::uint32_t i = 0; i < hop; ++i) {
    row0[i] = row1[i] + signal[kHopLength + i];
    row1[i] = row2[i] + signal[2 * kHopLength + i];
    row2[i] = signal[3 * kHopLength + i];
  }
}

#if defined(__x86_64__)

__attribute__((target("avx2"))) void centerAvx2(const BlockBuffers& b, std::uint32_t hop) {
  centerBody(b, hop);
}

// emitDefault four frames at a time: the same double operations in the same order per sample,
// the outputs interleaved in registers, and the rows updated once the frames have read them.
__attribute__((target("avx2"))) void emitAvx2(const BlockBuffers& b, std::uint32_t hop) {
  const float* signal = b.centerSignal;
  float* row0 = b.rows[0];
  float* row1 = b.rows[1];
  float* row2 = b.rows[2];
  std::uint32_t i = 0;
  for (; i + 4 <= hop; i += 4) {
    const __m256d s = _mm256_cvtps_pd(_mm_loadu_ps(signal + i));
    const __m256d r = _mm256_cvtps_pd(_mm_loadu_ps(row0 + i));
    const __m256d low = _mm256_loadu_pd(b.lowOut + i);
    const __m256d high = _mm256_loadu_pd(b.highOut + i);
    const __m256d inL = _mm256_cvtps_pd(_mm_loadu_ps(b.left + i));
    const __m256d inR = _mm256_cvtps_pd(_mm_loadu_ps(b.right + i));
    const __m256d outL =
        _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(inL, s), r), low), high);
    const __m256d outR =
        _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(inR, s), r), low), high);
    const __m256d even = _mm256_unpacklo_pd(outL, outR);  // frames 0 and 2
    const __m256d odd = _mm256_unpackhi_pd(outL, outR);   // frames 1 and 3
    _mm256_storeu_pd(b.hopOutput + 2 * i, _mm256_permute2f128_pd(even, odd, 0x20));
    _mm256_storeu_pd(b.hopOutput + 2 * i + 4, _mm256_permute2f128_pd(even, odd, 0x31));
    _mm_storeu_ps(row0 + i,
                  _mm_add_ps(_mm_loadu_ps(row1 + i), _mm_loadu_ps(signal + kHopLength + i)));
    _mm_storeu_ps(row1 + i,
                  _mm_add_ps(_mm_loadu_ps(row2 + i), _mm_loadu_ps(signal + 2 * kHopLength + i)));
    _mm_storeu_ps(row2 + i, _mm_loadu_ps(signal + 3 * kHopLength + i));
  }
  emitFramesFrom(b, i, hop);
}

#endif

#if defined(__x86_64__) || defined(__aarch64__)
fft_detail::SplitPoints split(float* points) {
  return {points, points + kFftSize + fft_detail::kScratchPadding};
}

// One instruction set's transforms and estimate on split spectra.
struct SplitKernels {
  void (*forwardFolded)(const fft_detail::Twiddles&, float*, const float*, const float*,
                        fft_detail::SplitPoints);
  void (*estimate)(fft_detail::SplitPoints, fft_detail::SplitPoints, fft_detail::SplitPoints,
                   std::int32_t);
  void (*inverseUnfolded)(const fft_detail::Twiddles&, float*, fft_detail::SplitPoints, float*);
};

// The fold writes the split layout the transforms work in and the unfold reads the inverse
// transform's last stage; in between the spectra stay as real parts and imaginary parts.
void analyseSplit(const BlockBuffers& b, FftPlan& plan, const SplitKernels& k) {
  const fft_detail::SplitPoints left = split(b.leftSpectrum);
  const fft_detail::SplitPoints right = split(b.rightSpectrum);
  const fft_detail::SplitPoints center = split(b.centerSpectrum);
  k.forwardFolded(plan.twiddles(-1), plan.scratch(), b.left, b.window, left);
  k.forwardFolded(plan.twiddles(-1), plan.scratch(), b.right, b.window, right);
  k.estimate(left, right, center, kFftSize);
  k.inverseUnfolded(plan.twiddles(+1), plan.scratch(), center, b.centerSignal);
}
#endif

#if defined(__aarch64__)

// emitDefault four frames at a time, as emitAvx2 does, in two pairs of double lanes; the store
// interleaves each pair of frames.
void emitNeon(const BlockBuffers& b, std::uint32_t hop) {
  const float* signal = b.centerSignal;
  float* row0 = b.rows[0];
  float* row1 = b.rows[1];
  float* row2 = b.rows[2];
  std::uint32_t i = 0;
  for (; i + 4 <= hop; i += 4) {
    const float32x4_t s = vld1q_f32(signal + i);
    const float32x4_t r = vld1q_f32(row0 + i);
    const float32x4_t inL = vld1q_f32(b.left + i);
    const float32x4_t inR = vld1q_f32(b.right + i);
    const float64x2_t sides[2][4] = {
        {vcvt_f64_f32(vget_low_f32(s)), vcvt_f64_f32(vget_low_f32(r)),
         vcvt_f64_f32(vget_low_f32(inL)), vcvt_f64_f32(vget_low_f32(inR))},
        {vcvt_high_f64_f32(s), vcvt_high_f64_f32(r), vcvt_high_f64_f32(inL),
         vcvt_high_f64_f32(inR)}};
    for (std::uint32_t pair = 0; pair < 2; ++pair) {
      const float64x2_t* x = sides[pair];
      const float64x2_t low = vld1q_f64(b.lowOut + i + 2 * pair);
      const float64x2_t high = vld1q_f64(b.highOut + i + 2 * pair);
      const float64x2_t outL =
          vaddq_f64(vaddq_f64(vsubq_f64(vsubq_f64(x[2], x[0]), x[1]), low), high);
      const float64x2_t outR =
          vaddq_f64(vaddq_f64(vsubq_f64(vsubq_f64(x[3], x[0]), x[1]), low), high);
      const float64x2x2_t frames{{outL, outR}};
      vst2q_f64(b.hopOutput + 2 * (i + 2 * pair), frames);
    }
    vst1q_f32(row0 + i, vaddq_f32(vld1q_f32(row1 + i), vld1q_f32(signal + kHopLength + i)));
    vst1q_f32(row1 + i, vaddq_f32(vld1q_f32(row2 + i), vld1q_f32(signal + 2 * kHopLength + i)));
    vst1q_f32(row2 + i, vld1q_f32(signal + 3 * kHopLength + i));
  }
  emitFramesFrom(b, i, hop);
}

#endif

}  // namespace

void analyseWindow(const BlockBuffers& b, FftPlan& plan) {
#if defined(__x86_64__)
  if (kernelLevel() == KernelLevel::avx2) {
    analyseSplit(b, plan,
                 {fft_detail::forwardFoldedAvx2, fft_detail::estimateSplitAvx2,
                  fft_detail::inverseUnfoldedAvx2});
    return;
  }
#elif defined(__aarch64__)
  if (kernelLevel() == KernelLevel::neon) {
    analyseSplit(b, plan,
                 {fft_detail::forwardFoldedNeon, fft_detail::estimateSplitNeon,
                  fft_detail::inverseUnfoldedNeon});
    return;
  }
#endif
  fold(b);
  fftInPlace(plan, b.leftSpectrum, kFftSize, -1);
  fftInPlace(plan, b.rightSpectrum, kFftSize, -1);
  estimateCenter(b.leftSpectrum, b.rightSpectrum, b.centerSpectrum, kFftSize);
  fftInPlace(plan, b.centerSpectrum, kFftSize, +1);
  unfold(b);
}

void emitHop(const BlockBuffers& b, BandSections& sections, std::uint32_t hop) {
  hop = std::min(hop, kHopLength);
  // Formed afresh for each hop: the same quotients every time, at ten divisions a hop.
  const BiquadQuotients low = quotientsOf(sections.low);
  const BiquadQuotients high = quotientsOf(sections.high);
  void (*center)(const BlockBuffers&, std::uint32_t) = centerDefault;
  void (*emit)(const BlockBuffers&, std::uint32_t) = emitDefault;
#if defined(__x86_64__)
  if (kernelLevel() == KernelLevel::avx2) {
    center = centerAvx2;
    emit = emitAvx2;
  }
#elif defined(__aarch64__)
  // The centre needs no body of its own here: the default one is built for Advanced SIMD
  // already, which every AArch64 processor has.
  if (kernelLevel() == KernelLevel::neon) emit = emitNeon;
#endif
  center(b, hop);
  stepSections(low, sections.lowState, high, sections.highState, b.hopCenter, b.lowOut, b.highOut,
               hop);
  emit(b, hop);
}

}  // namespace tirk::kernels
