// The transform's passes on AVX2 with fused multiply-adds: eight floats to a register. The
// build compiles this file alone for AVX2 and FMA, so that the shared passes are too; the
// program enters it only at the AVX2 level. Everything here but the two entry points has
// internal linkage and it calls no inline function of another header, so no copy built for
// AVX2 can stand in for one that other units share. The block kernels' split transforms run
// here.
#if defined(__x86_64__)

#include <immintrin.h>

#include "dsp/fft_passes.h"

namespace tirk::fft_detail {
namespace {

struct Avx2 {
  static constexpr int kLanes = 8;
  using Floats = __m256;
  using Half = __m128;
  using Doubles = __m256d;

  // loadInterleaved takes the parts apart within each 128-bit half, without moving anything
  // across the halves: lanes 0 to 7 hold points 0, 1, 4, 5, 2, 3, 6, 7.
  static constexpr int interleavedLane(int l) { return (l & 1) | ((l & 2) << 1) | ((l & 4) >> 1); }

  static TIRK_ALWAYS_INLINE Floats load(const float* p) { return _mm256_loadu_ps(p); }
  static TIRK_ALWAYS_INLINE void store(float* p, Floats x) { _mm256_storeu_ps(p, x); }
  static TIRK_ALWAYS_INLINE Floats add(Floats a, Floats b) { return _mm256_add_ps(a, b); }
  static TIRK_ALWAYS_INLINE Floats sub(Floats a, Floats b) { return _mm256_sub_ps(a, b); }
  static TIRK_ALWAYS_INLINE Floats mul(Floats a, Floats b) { return _mm256_mul_ps(a, b); }
  static TIRK_ALWAYS_INLINE Floats zero() { return _mm256_setzero_ps(); }
  static TIRK_ALWAYS_INLINE Floats reverse(Floats x) {
    return _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
  }

  static TIRK_ALWAYS_INLINE Half loadHalf(const float* p) { return _mm_loadu_ps(p); }
  static TIRK_ALWAYS_INLINE void storeHalf(float* p, Half x) { _mm_storeu_ps(p, x); }
  static TIRK_ALWAYS_INLINE Half addHalf(Half a, Half b) { return _mm_add_ps(a, b); }
  static TIRK_ALWAYS_INLINE Half subHalf(Half a, Half b) { return _mm_sub_ps(a, b); }
  static TIRK_ALWAYS_INLINE Half low(Floats x) { return _mm256_castps256_ps128(x); }
  static TIRK_ALWAYS_INLINE Half high(Floats x) { return _mm256_extractf128_ps(x, 1); }
  static TIRK_ALWAYS_INLINE Floats join(Half lo, Half hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
  }
  static TIRK_ALWAYS_INLINE Half reverseHalf(Half x) {
    return _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3));
  }

  static TIRK_ALWAYS_INLINE Doubles widen(Half x) { return _mm256_cvtps_pd(x); }
  static TIRK_ALWAYS_INLINE Half narrow(Doubles x) { return _mm256_cvtpd_ps(x); }
  static TIRK_ALWAYS_INLINE Doubles loadDoubles(const double* p) { return _mm256_loadu_pd(p); }
  static TIRK_ALWAYS_INLINE Doubles broadcast(double x) { return _mm256_set1_pd(x); }
  // lr*wr - li*wi and lr*wi + li*wr with one product of each inside a fused multiply-add. A
  // product of two floats is exact in double, so the fused operation rounds the same single
  // time as the sum of the two products does, and gives the same double.
  static TIRK_ALWAYS_INLINE Doubles productRe(Doubles lr, Doubles li, Doubles wr, Doubles wi) {
    return _mm256_fmsub_pd(lr, wr, _mm256_mul_pd(li, wi));
  }
  static TIRK_ALWAYS_INLINE Doubles productIm(Doubles lr, Doubles li, Doubles wr, Doubles wi) {
    return _mm256_fmadd_pd(li, wr, _mm256_mul_pd(lr, wi));
  }

  static TIRK_ALWAYS_INLINE void loadInterleaved(const float* p, Floats& re, Floats& im) {
    const __m256 lo = _mm256_loadu_ps(p);
    const __m256 hi = _mm256_loadu_ps(p + 8);
    re = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  }
  static TIRK_ALWAYS_INLINE void storeInterleaved(float* p, Floats re, Floats im) {
    const __m256 lo = _mm256_unpacklo_ps(re, im);  // points 0, 1 | 4, 5
    const __m256 hi = _mm256_unpackhi_ps(re, im);  // points 2, 3 | 6, 7
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
  static TIRK_ALWAYS_INLINE void storeInterleavedHalves(float* p, Half re, Half im) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
  }

  // Lane l of x[0..7] is point 0..7 of a group; the group goes to points 8g[l]..8g[l]+7.
  static TIRK_ALWAYS_INLINE void storeGroups(Floats x[8], float* base, const std::int32_t* g) {
    __m256 t[8];
    for (int i = 0; i < 4; ++i) {
      t[2 * i] = _mm256_unpacklo_ps(x[2 * i], x[2 * i + 1]);
      t[2 * i + 1] = _mm256_unpackhi_ps(x[2 * i], x[2 * i + 1]);
    }
    __m256 u[8];
    for (int i = 0; i < 2; ++i) {
      u[4 * i + 0] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], _MM_SHUFFLE(1, 0, 1, 0));
      u[4 * i + 1] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], _MM_SHUFFLE(3, 2, 3, 2));
      u[4 * i + 2] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE(1, 0, 1, 0));
      u[4 * i + 3] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int i = 0; i < 4; ++i) {
      x[i] = _mm256_permute2f128_ps(u[i], u[4 + i], 0x20);
      x[4 + i] = _mm256_permute2f128_ps(u[i], u[4 + i], 0x31);
    }
    for (int l = 0; l < kLanes; ++l) {
      _mm256_storeu_ps(base + 8 * static_cast<std::size_t>(g[l]), x[l]);
    }
  }
};

constexpr std::size_t kSignalLast = 2 * static_cast<std::size_t>(kTableCount) - 1;

}  // namespace

// Both transforms are of kTableCount points: stages 3 to 12 in pairs, then 13 alone.
static_assert(kTableStages % 2 == 0);

void forwardFoldedAvx2(const Twiddles& table, float* scratch, const float* input,
                       const float* window, SplitPoints spectrum) {
  const Split folded{scratch, scratch + kTableCount + kScratchPadding};
  fold<Avx2>(FoldedSource<Avx2>{input, window, kSignalLast}, folded, kTableCount);
  const Split split{spectrum.re, spectrum.im};
  firstPass<Avx2>(SplitSource<Avx2>{folded.re, folded.im}, split, kTableCount, kTableStages, table);
  laterStages<Avx2>(split, InPlaceSink<Avx2>{split}, kTableCount, kTableStages, table);
}

void inverseUnfoldedAvx2(const Twiddles& table, float* scratch, SplitPoints spectrum,
                         float* signal) {
  const Split split{scratch, scratch + kTableCount + kScratchPadding};
  firstPass<Avx2>(SplitSource<Avx2>{spectrum.re, spectrum.im}, split, kTableCount, kTableStages,
                  table);
  laterStages<Avx2>(split, UnfoldedSink<Avx2>{signal, kSignalLast}, kTableCount, kTableStages,
                    table);
}

}  // namespace tirk::fft_detail

#endif  // __x86_64__
