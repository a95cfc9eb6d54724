// The transform's passes on AArch64 Advanced SIMD: four floats or two doubles to a register,
// with fused multiply-adds. Every AArch64 processor has them, so this file needs no flags of its
// own. The interleaved transform of fftInPlace and the block kernels' split transforms both run
// here at the NEON level.
#if defined(__aarch64__)

#include <arm_neon.h>

#include "dsp/fft_passes.h"

namespace tirk::fft_detail {
namespace {

struct Neon {
  static constexpr int kLanes = 4;
  using Floats = float32x4_t;
  using Half = float32x2_t;
  using Doubles = float64x2_t;

  // loadInterleaved leaves point l in lane l.
  static constexpr int interleavedLane(int l) { return l; }

  static TIRK_ALWAYS_INLINE Floats load(const float* p) { return vld1q_f32(p); }
  static TIRK_ALWAYS_INLINE void store(float* p, Floats x) { vst1q_f32(p, x); }
  static TIRK_ALWAYS_INLINE Floats add(Floats a, Floats b) { return vaddq_f32(a, b); }
  static TIRK_ALWAYS_INLINE Floats sub(Floats a, Floats b) { return vsubq_f32(a, b); }
  static TIRK_ALWAYS_INLINE Floats mul(Floats a, Floats b) { return vmulq_f32(a, b); }
  static TIRK_ALWAYS_INLINE Floats zero() { return vdupq_n_f32(0.0f); }
  static TIRK_ALWAYS_INLINE Floats reverse(Floats x) {
    const float32x4_t pairs = vrev64q_f32(x);  // 1, 0, 3, 2
    return vextq_f32(pairs, pairs, 2);
  }

  static TIRK_ALWAYS_INLINE Half loadHalf(const float* p) { return vld1_f32(p); }
  static TIRK_ALWAYS_INLINE void storeHalf(float* p, Half x) { vst1_f32(p, x); }
  static TIRK_ALWAYS_INLINE Half addHalf(Half a, Half b) { return vadd_f32(a, b); }
  static TIRK_ALWAYS_INLINE Half subHalf(Half a, Half b) { return vsub_f32(a, b); }
  static TIRK_ALWAYS_INLINE Half low(Floats x) { return vget_low_f32(x); }
  static TIRK_ALWAYS_INLINE Half high(Floats x) { return vget_high_f32(x); }
  static TIRK_ALWAYS_INLINE Floats join(Half lo, Half hi) { return vcombine_f32(lo, hi); }
  static TIRK_ALWAYS_INLINE Half reverseHalf(Half x) { return vrev64_f32(x); }

  static TIRK_ALWAYS_INLINE Doubles widen(Half x) { return vcvt_f64_f32(x); }
  static TIRK_ALWAYS_INLINE Half narrow(Doubles x) { return vcvt_f32_f64(x); }
  static TIRK_ALWAYS_INLINE Doubles loadDoubles(const double* p) { return vld1q_f64(p); }
  static TIRK_ALWAYS_INLINE Doubles broadcast(double x) { return vdupq_n_f64(x); }
  // lr*wr - li*wi and lr*wi + li*wr with the second product inside a fused multiply-add. A
  // product of two floats is exact in double, so the fused operation rounds the same single
  // time as the sum of the two products does, and gives the same double. The NaN passed on is
  // the plain sum's too: the addend's before the multiplicands', and the multiplicand that the
  // subtracting form negates is the twiddle, which is never a NaN.
  static TIRK_ALWAYS_INLINE Doubles productRe(Doubles lr, Doubles li, Doubles wr, Doubles wi) {
    return vfmsq_f64(vmulq_f64(lr, wr), wi, li);
  }
  static TIRK_ALWAYS_INLINE Doubles productIm(Doubles lr, Doubles li, Doubles wr, Doubles wi) {
    return vfmaq_f64(vmulq_f64(lr, wi), li, wr);
  }

  static TIRK_ALWAYS_INLINE void loadInterleaved(const float* p, Floats& re, Floats& im) {
    const float32x4x2_t parts = vld2q_f32(p);
    re = parts.val[0];
    im = parts.val[1];
  }
  // The pairs are named first: some compilers make these stores macros, which a braced list
  // would split into arguments.
  static TIRK_ALWAYS_INLINE void storeInterleaved(float* p, Floats re, Floats im) {
    const float32x4x2_t parts{{re, im}};
    vst2q_f32(p, parts);
  }
  static TIRK_ALWAYS_INLINE void storeInterleavedHalves(float* p, Half re, Half im) {
    const float32x2x2_t parts{{re, im}};
    vst2_f32(p, parts);
  }

  // Lane l of x[0..7] is point 0..7 of a group; the group goes to points 8g[l]..8g[l]+7.
  static TIRK_ALWAYS_INLINE void storeGroups(Floats x[8], float* base, const std::int32_t* g) {
    Floats rows[8];
    for (int i = 0; i < 8; i += 4) {
      // Pairs of lanes, then pairs of pairs as 64-bit pieces: a 4 x 4 transpose.
      const float64x2_t t0 = vreinterpretq_f64_f32(vtrn1q_f32(x[i], x[i + 1]));
      const float64x2_t t1 = vreinterpretq_f64_f32(vtrn2q_f32(x[i], x[i + 1]));
      const float64x2_t t2 = vreinterpretq_f64_f32(vtrn1q_f32(x[i + 2], x[i + 3]));
      const float64x2_t t3 = vreinterpretq_f64_f32(vtrn2q_f32(x[i + 2], x[i + 3]));
      rows[i] = vreinterpretq_f32_f64(vtrn1q_f64(t0, t2));
      rows[i + 1] = vreinterpretq_f32_f64(vtrn1q_f64(t1, t3));
      rows[i + 2] = vreinterpretq_f32_f64(vtrn2q_f64(t0, t2));
      rows[i + 3] = vreinterpretq_f32_f64(vtrn2q_f64(t1, t3));
    }
    for (int l = 0; l < kLanes; ++l) {
      float* p = base + 8 * static_cast<std::size_t>(g[l]);
      vst1q_f32(p, rows[l]);
      vst1q_f32(p + 4, rows[4 + l]);
    }
  }
};

constexpr std::size_t kSignalLast = 2 * static_cast<std::size_t>(kTableCount) - 1;

}  // namespace

void fftNeon(float* data, std::int32_t count, int stages, const Twiddles& table, float* scratch) {
  const Split split{scratch, scratch + count + kScratchPadding};
  firstPass<Neon>(InterleavedSource<Neon>{data}, split, count, stages, table);
  laterStages<Neon>(split, InterleavedSink<Neon>{data}, count, stages, table);
}

// Both split transforms are of kTableCount points: stages 3 to 12 in pairs, then 13 alone.
static_assert(kTableStages % 2 == 0);

void forwardFoldedNeon(const Twiddles& table, float* scratch, const float* input,
                       const float* window, SplitPoints spectrum) {
  const Split folded{scratch, scratch + kTableCount + kScratchPadding};
  fold<Neon>(FoldedSource<Neon>{input, window, kSignalLast}, folded, kTableCount);
  const Split split{spectrum.re, spectrum.im};
  firstPass<Neon>(SplitSource<Neon>{folded.re, folded.im}, split, kTableCount, kTableStages, table);
  laterStages<Neon>(split, InPlaceSink<Neon>{split}, kTableCount, kTableStages, table);
}

void inverseUnfoldedNeon(const Twiddles& table, float* scratch, SplitPoints spectrum,
                         float* signal) {
  const Split split{scratch, scratch + kTableCount + kScratchPadding};
  firstPass<Neon>(SplitSource<Neon>{spectrum.re, spectrum.im}, split, kTableCount, kTableStages,
                  table);
  laterStages<Neon>(split, UnfoldedSink<Neon>{signal, kSignalLast}, kTableCount, kTableStages,
                    table);
}

}  // namespace tirk::fft_detail

#endif  // __aarch64__
