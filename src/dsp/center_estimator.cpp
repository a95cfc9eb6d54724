#include "dsp/center_estimator.h"

#include <cmath>

#include "cpu/kernel_level.h"
#include "dsp/fft_internal.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace tirk {
namespace {

// One bin from the left parts a, b and the right parts c, d.
inline void estimateBin(double a, double b, double c, double d, float& re, float& im) {
  const double sr = a + c;
  const double si = b + d;
  const double p = sr * sr + si * si;
  const double q = a * c + b * d;
  const double discriminant = p * p - (4.0 * p) * q;
  double real = 0.0;
  double imaginary = 0.0;
  // Written so that a NaN anywhere fails the test and gives no centre.
  if (discriminant >= 0.0 && p != 0.0) {
    const double k = (p - std::sqrt(discriminant)) / (p + p);
    real = sr * k;
    imaginary = si * k;
  }
  re = static_cast<float>(real);
  im = static_cast<float>(imaginary);
}

// Bins first..count-1, one at a time.
void estimateBins(const float* left, const float* right, float* center, std::int32_t first,
                  std::int32_t count) {
  for (std::int32_t bin = first; bin < count; ++bin) {
    estimateBin(left[2 * bin], left[2 * bin + 1], right[2 * bin], right[2 * bin + 1],
                center[2 * bin], center[2 * bin + 1]);
  }
}

#if defined(__x86_64__)

// Two bins per step. Square root and division are correctly rounded in the vector units too;
// a lane that fails the test is cleared to +0, as the scalar code leaves it.
void estimateSse2(const float* left, const float* right, float* center, std::int32_t count) {
  std::int32_t bin = 1;
  for (; bin + 2 <= count; bin += 2) {
    const __m128 l = _mm_loadu_ps(left + 2 * bin);
    const __m128 r = _mm_loadu_ps(right + 2 * bin);
    const __m128d l0 = _mm_cvtps_pd(l), l1 = _mm_cvtps_pd(_mm_movehl_ps(l, l));
    const __m128d r0 = _mm_cvtps_pd(r), r1 = _mm_cvtps_pd(_mm_movehl_ps(r, r));
    const __m128d a = _mm_unpacklo_pd(l0, l1), b = _mm_unpackhi_pd(l0, l1);
    const __m128d c = _mm_unpacklo_pd(r0, r1), d = _mm_unpackhi_pd(r0, r1);
    const __m128d sr = _mm_add_pd(a, c);
    const __m128d si = _mm_add_pd(b, d);
    const __m128d p = _mm_add_pd(_mm_mul_pd(sr, sr), _mm_mul_pd(si, si));
    const __m128d q = _mm_add_pd(_mm_mul_pd(a, c), _mm_mul_pd(b, d));
    const __m128d discriminant =
        _mm_sub_pd(_mm_mul_pd(p, p), _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(4.0), p), q));
    const __m128d keep = _mm_and_pd(_mm_cmpge_pd(discriminant, _mm_setzero_pd()),
                                    _mm_cmpneq_pd(p, _mm_setzero_pd()));
    const __m128d k = _mm_div_pd(_mm_sub_pd(p, _mm_sqrt_pd(discriminant)), _mm_add_pd(p, p));
    const __m128d real = _mm_and_pd(keep, _mm_mul_pd(sr, k));
    const __m128d imaginary = _mm_and_pd(keep, _mm_mul_pd(si, k));
    _mm_storeu_ps(center + 2 * bin, _mm_movelh_ps(_mm_cvtpd_ps(_mm_unpacklo_pd(real, imaginary)),
                                                  _mm_cvtpd_ps(_mm_unpackhi_pd(real, imaginary))));
  }
  estimateBins(left, right, center, bin, count);
}

#elif defined(__aarch64__)

// Two bins from their parts, as estimateBin forms each. Square root and division are correctly
// rounded in the vector unit too; a lane that fails the test is cleared to +0, as the scalar
// code leaves it.
inline void estimatePair(float64x2_t a, float64x2_t b, float64x2_t c, float64x2_t d,
                         float32x2_t& re, float32x2_t& im) {
  const float64x2_t sr = vaddq_f64(a, c);
  const float64x2_t si = vaddq_f64(b, d);
  const float64x2_t p = vaddq_f64(vmulq_f64(sr, sr), vmulq_f64(si, si));
  const float64x2_t q = vaddq_f64(vmulq_f64(a, c), vmulq_f64(b, d));
  const float64x2_t discriminant =
      vsubq_f64(vmulq_f64(p, p), vmulq_f64(vmulq_f64(vdupq_n_f64(4.0), p), q));
  // D >= 0 fails for a NaN, and P != 0 holds for one, as in the scalar test.
  const uint64x2_t keep = vbicq_u64(vcgezq_f64(discriminant), vceqzq_f64(p));
  const float64x2_t k = vdivq_f64(vsubq_f64(p, vsqrtq_f64(discriminant)), vaddq_f64(p, p));
  re =
      vcvt_f32_f64(vreinterpretq_f64_u64(vandq_u64(keep, vreinterpretq_u64_f64(vmulq_f64(sr, k)))));
  im =
      vcvt_f32_f64(vreinterpretq_f64_u64(vandq_u64(keep, vreinterpretq_u64_f64(vmulq_f64(si, k)))));
}

// Two bins per step, their parts taken apart by the load and put back together by the store.
void estimateNeon(const float* left, const float* right, float* center, std::int32_t count) {
  std::int32_t bin = 1;
  for (; bin + 2 <= count; bin += 2) {
    const float32x2x2_t l = vld2_f32(left + 2 * bin);
    const float32x2x2_t r = vld2_f32(right + 2 * bin);
    float32x2x2_t out;
    estimatePair(vcvt_f64_f32(l.val[0]), vcvt_f64_f32(l.val[1]), vcvt_f64_f32(r.val[0]),
                 vcvt_f64_f32(r.val[1]), out.val[0], out.val[1]);
    vst2_f32(center + 2 * bin, out);
  }
  estimateBins(left, right, center, bin, count);
}

#endif

}  // namespace

#if defined(__aarch64__)
namespace fft_detail {

// Four bins per step, with each part in its own array.
void estimateSplitNeon(SplitPoints left, SplitPoints right, SplitPoints center,
                       std::int32_t count) {
  if (count <= 0) return;
  center.re[0] = 0.0f;
  center.im[0] = 0.0f;
  std::int32_t bin = 1;
  for (; bin + 4 <= count; bin += 4) {
    const float32x4_t a = vld1q_f32(left.re + bin), b = vld1q_f32(left.im + bin);
    const float32x4_t c = vld1q_f32(right.re + bin), d = vld1q_f32(right.im + bin);
    float32x2_t reLo, imLo, reHi, imHi;
    estimatePair(vcvt_f64_f32(vget_low_f32(a)), vcvt_f64_f32(vget_low_f32(b)),
                 vcvt_f64_f32(vget_low_f32(c)), vcvt_f64_f32(vget_low_f32(d)), reLo, imLo);
    estimatePair(vcvt_high_f64_f32(a), vcvt_high_f64_f32(b), vcvt_high_f64_f32(c),
                 vcvt_high_f64_f32(d), reHi, imHi);
    vst1q_f32(center.re + bin, vcombine_f32(reLo, reHi));
    vst1q_f32(center.im + bin, vcombine_f32(imLo, imHi));
  }
  for (; bin < count; ++bin) {
    estimateBin(left.re[bin], left.im[bin], right.re[bin], right.im[bin], center.re[bin],
                center.im[bin]);
  }
}

}  // namespace fft_detail
#endif

#if defined(__x86_64__)
namespace fft_detail {

// Four bins per step, with each part in its own array.
__attribute__((target("avx2"))) void estimateSplitAvx2(SplitPoints left, SplitPoints right,
                                                       SplitPoints center, std::int32_t count) {
  if (count <= 0) return;
  center.re[0] = 0.0f;
  center.im[0] = 0.0f;
  std::int32_t bin = 1;
  for (; bin + 4 <= count; bin += 4) {
    const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(left.re + bin));
    const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(left.im + bin));
    const __m256d c = _mm256_cvtps_pd(_mm_loadu_ps(right.re + bin));
    const __m256d d = _mm256_cvtps_pd(_mm_loadu_ps(right.im + bin));
    const __m256d sr = _mm256_add_pd(a, c);
    const __m256d si = _mm256_add_pd(b, d);
    const __m256d p = _mm256_add_pd(_mm256_mul_pd(sr, sr), _mm256_mul_pd(si, si));
    const __m256d q = _mm256_add_pd(_mm256_mul_pd(a, c), _mm256_mul_pd(b, d));
    const __m256d discriminant =
        _mm256_sub_pd(_mm256_mul_pd(p, p), _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(4.0), p), q));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d keep = _mm256_and_pd(_mm256_cmp_pd(discriminant, zero, _CMP_GE_OQ),
                                       _mm256_cmp_pd(p, zero, _CMP_NEQ_UQ));
    const __m256d k =
        _mm256_div_pd(_mm256_sub_pd(p, _mm256_sqrt_pd(discriminant)), _mm256_add_pd(p, p));
    _mm_storeu_ps(center.re + bin, _mm256_cvtpd_ps(_mm256_and_pd(keep, _mm256_mul_pd(sr, k))));
    _mm_storeu_ps(center.im + bin, _mm256_cvtpd_ps(_mm256_and_pd(keep, _mm256_mul_pd(si, k))));
  }
  for (; bin < count; ++bin) {
    estimateBin(left.re[bin], left.im[bin], right.re[bin], right.im[bin], center.re[bin],
                center.im[bin]);
  }
}

}  // namespace fft_detail
#endif

void estimateCenter(const float* leftSpectrum, const float* rightSpectrum,
                    ComplexBuffer centerSpectrum, std::int32_t count) {
  if (count <= 0) return;
  centerSpectrum[0] = 0.0f;
  centerSpectrum[1] = 0.0f;
#if defined(__x86_64__)
  // The AVX2 level estimates split spectra; on interleaved ones it runs the SSE2 loop too.
  if (kernelLevel() != KernelLevel::portable) {
    estimateSse2(leftSpectrum, rightSpectrum, centerSpectrum, count);
    return;
  }
#elif defined(__aarch64__)
  // The same: the NEON level estimates split spectra, and interleaved ones here.
  if (kernelLevel() == KernelLevel::neon) {
    estimateNeon(leftSpectrum, rightSpectrum, centerSpectrum, count);
    return;
  }
#endif
  estimateBins(leftSpectrum, rightSpectrum, centerSpectrum, 1, count);
}

}  // namespace tirk
