// The transform on SSE2 and AVX2. Every butterfly is the plain one, bit for bit:
//  - lr*wr, li*wi, lr*wi and li*wr are products of two floats, exact in double, and their sum
//    or difference is rounded to double and then to float as in the scalar code, so the
//    products are formed in double lanes; on AVX2 one product of each pair is formed inside a
//    fused multiply-add, which, the product being exact, rounds the same single time;
//  - ur + tr rounded from double to float equals the float sum, so the rest runs in float
//    lanes;
//  - butterflies of one stage touch disjoint points, so their order within the stage is free,
//    and two stages can share one pass over memory as long as each point sees them in turn.
// The first pass reads the points in bit-reversed order and runs stages 0 to 2 on eight points
// held in registers; it leaves them in the scratch buffer as real parts and imaginary parts,
// so that the middle stages, two per pass, need no shuffling. The last pass writes the points
// back interleaved, or, for the block processor, leaves them split or unfolds them.
#include "dsp/fft_internal.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define TIRK_AVX2 __attribute__((target("avx2,fma")))

namespace tirk::fft_detail {
namespace {

// Moves a point (two floats) without touching its bits.
inline __m128 loadPoint(const float* p) {
  return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

inline std::int32_t reverseBits(std::int32_t value, int bits) {
  std::int32_t reversed = 0;
  for (int b = 0; b < bits; ++b) reversed = (reversed << 1) | ((value >> b) & 1);
  return reversed;
}

// The i-th group of the first pass: it reads input points G + k * count/8 and writes points
// 8g..8g+7, g being G with its bits reversed. Taken in the order G, the writes would all fall
// into the same few cache sets, and taken in the order g the reads would; in tiles of 8 x 8
// groups both stay in cache. G = [a][m][b] with a and b of 3 bits, so g = [b'][m'][a'].
inline void groupAt(std::int32_t i, int bits, std::int32_t& G, std::int32_t& g) {
  if (bits < 6) {
    G = i;
    g = reverseBits(i, bits);
    return;
  }
  constexpr std::int32_t kReversed3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int mid = bits - 6;
  const std::int32_t a = i & 7;
  const std::int32_t b = (i >> 3) & 7;
  const std::int32_t m = i >> 6;
  G = (a << (mid + 3)) | (m << 3) | b;
  g = (kReversed3[b] << (mid + 3)) | (reverseBits(m, mid) << 3) | kReversed3[a];
}

// ---- SSE2 ----------------------------------------------------------------------------------

// Four points, interleaved: points 0 and 1, then 2 and 3.
struct Quad {
  __m128 a;
  __m128 b;
};

// Four consecutive points as real parts and imaginary parts.
struct Row4 {
  __m128 re;
  __m128 im;
};

inline __m128 product2(__m128d lr, __m128d li, __m128d wr, __m128d wi, bool imaginary) {
  return imaginary ? _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(lr, wi), _mm_mul_pd(li, wr)))
                   : _mm_cvtpd_ps(_mm_sub_pd(_mm_mul_pd(lr, wr), _mm_mul_pd(li, wi)));
}

// Two interleaved points as real parts and imaginary parts in double.
inline void split(__m128 first, __m128 second, __m128d& re, __m128d& im) {
  const __m128d d0 = _mm_cvtps_pd(first);
  const __m128d d1 = _mm_cvtps_pd(second);
  re = _mm_unpacklo_pd(d0, d1);
  im = _mm_unpackhi_pd(d0, d1);
}

// t = l * w for two points, each part rounded to float, interleaved.
inline __m128 product(__m128d lr, __m128d li, __m128d wr, __m128d wi) {
  const __m128d tr = _mm_sub_pd(_mm_mul_pd(lr, wr), _mm_mul_pd(li, wi));
  const __m128d ti = _mm_add_pd(_mm_mul_pd(lr, wi), _mm_mul_pd(li, wr));
  return _mm_movelh_ps(_mm_cvtpd_ps(_mm_unpacklo_pd(tr, ti)),
                       _mm_cvtpd_ps(_mm_unpackhi_pd(tr, ti)));
}

// Stage 0 on four points: (0, 1) and (2, 3), twiddle (1, 0).
inline void stage0(Quad& x) {
  __m128d lr, li;
  split(_mm_movehl_ps(x.a, x.a), _mm_movehl_ps(x.b, x.b), lr, li);
  const __m128 t = product(lr, li, _mm_set1_pd(1.0), _mm_setzero_pd());  // points 1 and 3
  const __m128 u = _mm_movelh_ps(x.a, x.b);                              // points 0 and 2
  const __m128 sum = _mm_add_ps(u, t);
  const __m128 difference = _mm_sub_ps(u, t);
  x.a = _mm_movelh_ps(sum, difference);
  x.b = _mm_movehl_ps(difference, sum);
}

// Stage 1 on four points: (0, 2) and (1, 3), twiddles of index 0 and 1.
inline void stage1(Quad& x, __m128d wr, __m128d wi) {
  __m128d lr, li;
  split(x.b, _mm_movehl_ps(x.b, x.b), lr, li);
  const __m128 t = product(lr, li, wr, wi);
  x.b = _mm_sub_ps(x.a, t);
  x.a = _mm_add_ps(x.a, t);
}

inline Row4 toRow(const Quad& x) {
  return {_mm_shuffle_ps(x.a, x.b, _MM_SHUFFLE(2, 0, 2, 0)),
          _mm_shuffle_ps(x.a, x.b, _MM_SHUFFLE(3, 1, 3, 1))};
}

// Four butterflies on rows: upper point j with lower point j, twiddles w[j] and w[h + j].
inline void butterflies(Row4& u, Row4& l, const double* wr, const double* wi) {
  const __m128d lrLo = _mm_cvtps_pd(l.re);
  const __m128d lrHi = _mm_cvtps_pd(_mm_movehl_ps(l.re, l.re));
  const __m128d liLo = _mm_cvtps_pd(l.im);
  const __m128d liHi = _mm_cvtps_pd(_mm_movehl_ps(l.im, l.im));
  const __m128d wrLo = _mm_loadu_pd(wr), wrHi = _mm_loadu_pd(wr + 2);
  const __m128d wiLo = _mm_loadu_pd(wi), wiHi = _mm_loadu_pd(wi + 2);
  const __m128 tr = _mm_movelh_ps(product2(lrLo, liLo, wrLo, wiLo, false),
                                  product2(lrHi, liHi, wrHi, wiHi, false));
  const __m128 ti =
      _mm_movelh_ps(product2(lrLo, liLo, wrLo, wiLo, true), product2(lrHi, liHi, wrHi, wiHi, true));
  l.re = _mm_sub_ps(u.re, tr);
  l.im = _mm_sub_ps(u.im, ti);
  u.re = _mm_add_ps(u.re, tr);
  u.im = _mm_add_ps(u.im, ti);
}

struct Split {
  float* re;
  float* im;
};

struct StageTwiddles {
  const double* re;
  const double* im;
};

inline StageTwiddles at(const Twiddles& table, int s) {
  return {table.re[s], table.im[s]};
}

inline Row4 loadRow(const Split& s, std::size_t at) {
  return {_mm_loadu_ps(s.re + at), _mm_loadu_ps(s.im + at)};
}
inline void storeRow(const Split& s, std::size_t at, const Row4& x) {
  _mm_storeu_ps(s.re + at, x.re);
  _mm_storeu_ps(s.im + at, x.im);
}
inline void storeInterleaved(float* data, std::size_t at, const Row4& x) {
  _mm_storeu_ps(data + 2 * at, _mm_unpacklo_ps(x.re, x.im));
  _mm_storeu_ps(data + 2 * at + 4, _mm_unpackhi_ps(x.re, x.im));
}

// The input points of the i-th group of the first pass, for groups of eight points below 512
// points: points 0, 4 and 2, 6 in a, points 1, 5 and 3, 7 in b (point 8g + j of the output is
// input point rev(j) * count/8 + G), and where the group goes.
struct GroupPoints {
  Quad a;
  Quad b;
  std::size_t at;  // 8g
};

inline GroupPoints loadGroup(const float* data, std::int32_t i, std::int32_t count, int stages) {
  std::int32_t G = 0;
  std::int32_t g = 0;
  groupAt(i, stages - 3, G, g);
  const std::size_t stride = 2 * static_cast<std::size_t>(count / 8);
  const float* p = data + 2 * static_cast<std::size_t>(G);
  return {{_mm_movelh_ps(loadPoint(p), loadPoint(p + 4 * stride)),
           _mm_movelh_ps(loadPoint(p + 2 * stride), loadPoint(p + 6 * stride))},
          {_mm_movelh_ps(loadPoint(p + stride), loadPoint(p + 5 * stride)),
           _mm_movelh_ps(loadPoint(p + 3 * stride), loadPoint(p + 7 * stride))},
          8 * static_cast<std::size_t>(g)};
}

void firstPassSse2(const float* data, Split out, std::int32_t count, int stages,
                   const Twiddles& table) {
  const __m128d w1r = _mm_loadu_pd(table.re[1]);
  const __m128d w1i = _mm_loadu_pd(table.im[1]);
  for (std::int32_t i = 0; i < count / 8; ++i) {
    GroupPoints group = loadGroup(data, i, count, stages);
    Quad& a = group.a;
    Quad& b = group.b;
    stage0(a);
    stage0(b);
    stage1(a, w1r, w1i);
    stage1(b, w1r, w1i);
    Row4 upper = toRow(a);
    Row4 lower = toRow(b);
    butterflies(upper, lower, table.re[2], table.im[2]);
    storeRow(out, group.at, upper);
    storeRow(out, group.at + 4, lower);
  }
}

// Stages s and s + 1 (half-span h) in one pass; the last pass writes the points interleaved.
void stagePairSse2(Split in, float* interleaved, std::int32_t count, std::int32_t h,
                   StageTwiddles ws, StageTwiddles wn) {
  for (std::int32_t g = 0; g < count; g += 4 * h) {
    for (std::int32_t q = 0; q < h; q += 4) {
      const std::size_t at[4] = {
          static_cast<std::size_t>(g + q), static_cast<std::size_t>(g + q + h),
          static_cast<std::size_t>(g + q + 2 * h), static_cast<std::size_t>(g + q + 3 * h)};
      Row4 x0 = loadRow(in, at[0]), x1 = loadRow(in, at[1]);
      Row4 x2 = loadRow(in, at[2]), x3 = loadRow(in, at[3]);
      butterflies(x0, x1, ws.re + q, ws.im + q);
      butterflies(x2, x3, ws.re + q, ws.im + q);
      butterflies(x0, x2, wn.re + q, wn.im + q);
      butterflies(x1, x3, wn.re + h + q, wn.im + h + q);
      const Row4* rows[4] = {&x0, &x1, &x2, &x3};
      for (int k = 0; k < 4; ++k) {
        if (interleaved != nullptr) {
          storeInterleaved(interleaved, at[k], *rows[k]);
        } else {
          storeRow(in, at[k], *rows[k]);
        }
      }
    }
  }
}

void lastStageSse2(Split in, float* interleaved, std::int32_t count, std::int32_t h,
                   StageTwiddles ws) {
  for (std::int32_t g = 0; g < count; g += 2 * h) {
    for (std::int32_t q = 0; q < h; q += 4) {
      const auto upper = static_cast<std::size_t>(g + q);
      const auto lower = static_cast<std::size_t>(g + q + h);
      Row4 x0 = loadRow(in, upper), x1 = loadRow(in, lower);
      butterflies(x0, x1, ws.re + q, ws.im + q);
      storeInterleaved(interleaved, upper, x0);
      storeInterleaved(interleaved, lower, x1);
    }
  }
}

// ---- AVX2 ----------------------------------------------------------------------------------

// Eight consecutive points as real parts and imaginary parts.
struct Row8 {
  __m256 re;
  __m256 im;
};

TIRK_AVX2 inline __m256 join(__m128 low, __m128 high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

// A row of eight points widened to double, halves apart: the form a lower row takes for its
// products.
struct WideRow8 {
  __m256d reLo, reHi, imLo, imHi;
};

// Straight from memory: the loads feed the conversions, with no shuffle.
TIRK_AVX2 inline WideRow8 widenFrom(const float* re, const float* im) {
  return {_mm256_cvtps_pd(_mm_loadu_ps(re)), _mm256_cvtps_pd(_mm_loadu_ps(re + 4)),
          _mm256_cvtps_pd(_mm_loadu_ps(im)), _mm256_cvtps_pd(_mm_loadu_ps(im + 4))};
}

// The products of eight butterflies, tr = lr*wr - li*wi and ti = lr*wi + li*wr, each part
// rounded to float, halves apart.
struct Products8 {
  __m128 reLo, reHi, imLo, imHi;
};

TIRK_AVX2 inline __m128 productRe4(__m256d lr, __m256d li, __m256d wr, __m256d wi) {
  return _mm256_cvtpd_ps(_mm256_fmsub_pd(lr, wr, _mm256_mul_pd(li, wi)));
}
TIRK_AVX2 inline __m128 productIm4(__m256d lr, __m256d li, __m256d wr, __m256d wi) {
  return _mm256_cvtpd_ps(_mm256_fmadd_pd(li, wr, _mm256_mul_pd(lr, wi)));
}

TIRK_AVX2 inline Products8 products8(const WideRow8& l, const double* wr, const double* wi) {
  const __m256d wrLo = _mm256_loadu_pd(wr), wrHi = _mm256_loadu_pd(wr + 4);
  const __m256d wiLo = _mm256_loadu_pd(wi), wiHi = _mm256_loadu_pd(wi + 4);
  return {productRe4(l.reLo, l.imLo, wrLo, wiLo), productRe4(l.reHi, l.imHi, wrHi, wiHi),
          productIm4(l.reLo, l.imLo, wrLo, wiLo), productIm4(l.reHi, l.imHi, wrHi, wiHi)};
}

// Eight butterflies on rows: upper point j with lower point j, twiddle (wr[j], wi[j]); the
// products in double lanes, the sums and differences in float lanes.
TIRK_AVX2 inline void butterflies8Widened(Row8& u, Row8& l, const WideRow8& lower, const double* wr,
                                          const double* wi) {
  const Products8 t = products8(lower, wr, wi);
  const __m256 tr = join(t.reLo, t.reHi);
  const __m256 ti = join(t.imLo, t.imHi);
  l.re = _mm256_sub_ps(u.re, tr);
  l.im = _mm256_sub_ps(u.im, ti);
  u.re = _mm256_add_ps(u.re, tr);
  u.im = _mm256_add_ps(u.im, ti);
}

// Eight butterflies whose two outputs are wanted only widened, as lower rows of the next stage:
// the sums and differences run on halves, so no register half is ever moved.
TIRK_AVX2 inline void butterflies8ToWide(const float* upperRe, const float* upperIm,
                                         const WideRow8& lower, const double* wr, const double* wi,
                                         WideRow8& u, WideRow8& l) {
  const Products8 t = products8(lower, wr, wi);
  const __m128 urLo = _mm_loadu_ps(upperRe), urHi = _mm_loadu_ps(upperRe + 4);
  const __m128 uiLo = _mm_loadu_ps(upperIm), uiHi = _mm_loadu_ps(upperIm + 4);
  u = {_mm256_cvtps_pd(_mm_add_ps(urLo, t.reLo)), _mm256_cvtps_pd(_mm_add_ps(urHi, t.reHi)),
       _mm256_cvtps_pd(_mm_add_ps(uiLo, t.imLo)), _mm256_cvtps_pd(_mm_add_ps(uiHi, t.imHi))};
  l = {_mm256_cvtps_pd(_mm_sub_ps(urLo, t.reLo)), _mm256_cvtps_pd(_mm_sub_ps(urHi, t.reHi)),
       _mm256_cvtps_pd(_mm_sub_ps(uiLo, t.imLo)), _mm256_cvtps_pd(_mm_sub_ps(uiHi, t.imHi))};
}

TIRK_AVX2 inline void storeRow8(const Split& s, std::size_t at, const Row8& x) {
  _mm256_storeu_ps(s.re + at, x.re);
  _mm256_storeu_ps(s.im + at, x.im);
}
// ---- AVX2 first pass for 512 points and more: eight groups at once, one group per lane ----

// One point of eight groups.
struct Lanes {
  __m256 re;
  __m256 im;
};

// With the twiddle (1, 0) the products are exact in float: lr * 1 is lr and li * 0 a signed
// zero (or NaN), so tr = lr - li * 0 and ti = lr * 0 + li, rounded once each as before, and
// nothing needs double lanes.
TIRK_AVX2 inline void unitButterflies(Lanes& u, Lanes& l) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 tr = _mm256_sub_ps(l.re, _mm256_mul_ps(l.im, zero));
  const __m256 ti = _mm256_add_ps(_mm256_mul_ps(l.re, zero), l.im);
  l.re = _mm256_sub_ps(u.re, tr);
  l.im = _mm256_sub_ps(u.im, ti);
  u.re = _mm256_add_ps(u.re, tr);
  u.im = _mm256_add_ps(u.im, ti);
}

TIRK_AVX2 inline void laneButterflies(Lanes& u, Lanes& l, __m256d wr, __m256d wi) {
  const __m256d lrLo = _mm256_cvtps_pd(_mm256_castps256_ps128(l.re));
  const __m256d lrHi = _mm256_cvtps_pd(_mm256_extractf128_ps(l.re, 1));
  const __m256d liLo = _mm256_cvtps_pd(_mm256_castps256_ps128(l.im));
  const __m256d liHi = _mm256_cvtps_pd(_mm256_extractf128_ps(l.im, 1));
  const __m256 tr = join(productRe4(lrLo, liLo, wr, wi), productRe4(lrHi, liHi, wr, wi));
  const __m256 ti = join(productIm4(lrLo, liLo, wr, wi), productIm4(lrHi, liHi, wr, wi));
  l.re = _mm256_sub_ps(u.re, tr);
  l.im = _mm256_sub_ps(u.im, ti);
  u.re = _mm256_add_ps(u.re, tr);
  u.im = _mm256_add_ps(u.im, ti);
}

// Rows of eight floats into columns.
TIRK_AVX2 inline void transpose8(__m256 r[8]) {
  __m256 t[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm256_unpacklo_ps(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm256_unpackhi_ps(r[2 * i], r[2 * i + 1]);
  }
  __m256 u[8];
  for (int i = 0; i < 2; ++i) {
    u[4 * i + 0] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], _MM_SHUFFLE(1, 0, 1, 0));
    u[4 * i + 1] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], _MM_SHUFFLE(3, 2, 3, 2));
    u[4 * i + 2] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE(1, 0, 1, 0));
    u[4 * i + 3] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm256_permute2f128_ps(u[i], u[4 + i], 0x20);
    r[4 + i] = _mm256_permute2f128_ps(u[i], u[4 + i], 0x31);
  }
}

struct SplitSource {
  static constexpr int lane[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  const float* re;
  const float* im;
  TIRK_AVX2 Lanes load(std::size_t n) const {
    return {_mm256_loadu_ps(re + n), _mm256_loadu_ps(im + n)};
  }
};

TIRK_AVX2 inline __m256 reversed8(__m256 x) {
  return _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// The folded window of 2 * count samples: point n is (input[n] * w[n], input[m] * w[m]) with
// m = 2 * count - 1 - n. A product of two floats rounded once is the float product.
struct FoldedSource {
  const float* input;
  const float* window;
  std::size_t last;  // 2 * count - 1
  TIRK_AVX2 Lanes load(std::size_t n) const {
    const std::size_t mirror = last - n - 7;
    const __m256 re = _mm256_mul_ps(_mm256_loadu_ps(input + n), _mm256_loadu_ps(window + n));
    const __m256 im =
        _mm256_mul_ps(_mm256_loadu_ps(input + mirror), _mm256_loadu_ps(window + mirror));
    return {re, reversed8(im)};
  }
};

// Stages 0 to 2 on one point of eight groups each, then the groups into the split buffer:
// group g of x goes to points 8g..8g+7.
TIRK_AVX2 inline __attribute__((always_inline)) void firstStagesLanes(
    Lanes x[8], Split out, const std::int32_t* g, const __m256d& w11r, const __m256d& w11i,
    const __m256d* w2r, const __m256d* w2i) {
  for (int j = 0; j < 8; j += 2) unitButterflies(x[j], x[j + 1]);
  unitButterflies(x[0], x[2]);
  unitButterflies(x[4], x[6]);
  laneButterflies(x[1], x[3], w11r, w11i);
  laneButterflies(x[5], x[7], w11r, w11i);
  unitButterflies(x[0], x[4]);
  for (int q = 1; q < 4; ++q) laneButterflies(x[q], x[q + 4], w2r[q], w2i[q]);
  __m256 re[8], im[8];
  for (int j = 0; j < 8; ++j) {
    re[j] = x[j].re;
    im[j] = x[j].im;
  }
  transpose8(re);
  transpose8(im);
  for (int l = 0; l < 8; ++l) {
    const std::size_t at = 8 * static_cast<std::size_t>(g[l]);
    _mm256_storeu_ps(out.re + at, re[l]);
    _mm256_storeu_ps(out.im + at, im[l]);
  }
}

// Groups G0..G0+15 (G0 a multiple of 16) read eight runs of sixteen consecutive input points,
// one run per k, so every line read is used whole. The tiles of the group order keep the
// writes of neighbouring batches together as well.
template <typename Source>
TIRK_AVX2 void firstPassLanesAvx2(Source source, Split out, std::int32_t count, int stages,
                                  const Twiddles& table) {
  const __m256d w11r = _mm256_set1_pd(table.re[1][1]), w11i = _mm256_set1_pd(table.im[1][1]);
  __m256d w2r[4], w2i[4];
  for (int q = 1; q < 4; ++q) {
    w2r[q] = _mm256_set1_pd(table.re[2][q]);
    w2i[q] = _mm256_set1_pd(table.im[2][q]);
  }
  constexpr std::int32_t kReversed3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int bits = stages - 3;
  const int mid = bits - 6;
  const std::size_t eighth = static_cast<std::size_t>(count / 8);
  for (std::int32_t m = 0; m < (std::int32_t{1} << mid); m += 2) {
    // m + 1 has the top bit of the mid bits set once reversed.
    const std::int32_t mReversed = reverseBits(m, mid);
    const std::int32_t nextReversed = mReversed | (std::int32_t{1} << (mid - 1));
    for (std::int32_t a = 0; a < 8; ++a) {
      const std::int32_t G0 = (a << (mid + 3)) | (m << 3);
      Lanes x[8];
      Lanes y[8];
      // Point j of each group is input k = rev(j).
      for (int k = 0; k < 8; ++k) {
        x[kReversed3[k]] = source.load(G0 + k * eighth);
        y[kReversed3[k]] = source.load(G0 + 8 + k * eighth);
      }
      std::int32_t g[8];
      for (int l = 0; l < 8; ++l)
        g[l] = (kReversed3[Source::lane[l]] << (mid + 3)) | (mReversed << 3) | kReversed3[a];
      firstStagesLanes(x, out, g, w11r, w11i, w2r, w2i);
      for (int l = 0; l < 8; ++l)
        g[l] = (kReversed3[Source::lane[l]] << (mid + 3)) | (nextReversed << 3) | kReversed3[a];
      firstStagesLanes(y, out, g, w11r, w11i, w2r, w2i);
    }
  }
}

// Where the last pass leaves its rows of eight points, which come as 128-bit halves so that no
// register half is moved: back in the split buffer, or unfolded into a signal of 2 * count
// samples (real parts forwards from the start, imaginary parts backwards from the end).
struct Row8h {
  __m128 reLo, reHi, imLo, imHi;
};

struct InPlaceSink {
  Split to;
  TIRK_AVX2 void store(std::size_t at, const Row8h& x) const {
    _mm_storeu_ps(to.re + at, x.reLo);
    _mm_storeu_ps(to.re + at + 4, x.reHi);
    _mm_storeu_ps(to.im + at, x.imLo);
    _mm_storeu_ps(to.im + at + 4, x.imHi);
  }
};

struct UnfoldedSink {
  float* signal;
  std::size_t last;  // 2 * count - 1
  TIRK_AVX2 void store(std::size_t at, const Row8h& x) const {
    _mm_storeu_ps(signal + at, x.reLo);
    _mm_storeu_ps(signal + at + 4, x.reHi);
    float* mirror = signal + (last - at - 7);
    _mm_storeu_ps(mirror, _mm_shuffle_ps(x.imHi, x.imHi, _MM_SHUFFLE(0, 1, 2, 3)));
    _mm_storeu_ps(mirror + 4, _mm_shuffle_ps(x.imLo, x.imLo, _MM_SHUFFLE(0, 1, 2, 3)));
  }
};

TIRK_AVX2 void stagePairAvx2(Split in, std::int32_t count, std::int32_t h, StageTwiddles ws,
                             StageTwiddles wn) {
  const auto span = static_cast<std::size_t>(h);
  const double* const wsr = ws.re;
  const double* const wsi = ws.im;
  const double* const wnr0 = wn.re;
  const double* const wni0 = wn.im;
  const double* const wnr1 = wn.re + span;
  const double* const wni1 = wn.im + span;
  for (std::size_t g = 0; g < static_cast<std::size_t>(count); g += 4 * span) {
    // One base per row and one index for all: the loop keeps no other addresses.
    float* const r0 = in.re + g;
    float* const r1 = r0 + span;
    float* const r2 = r1 + span;
    float* const r3 = r2 + span;
    float* const i0 = in.im + g;
    float* const i1 = i0 + span;
    float* const i2 = i1 + span;
    float* const i3 = i2 + span;
    for (std::size_t q = 0; q < span; q += 8) {
      // Rows 2 and 3 of the first stage are only the lower rows of the second.
      Row8 x0 = {_mm256_loadu_ps(r0 + q), _mm256_loadu_ps(i0 + q)}, x1, x2, x3;
      butterflies8Widened(x0, x1, widenFrom(r1 + q, i1 + q), wsr + q, wsi + q);
      WideRow8 w2, w3;
      butterflies8ToWide(r2 + q, i2 + q, widenFrom(r3 + q, i3 + q), wsr + q, wsi + q, w2, w3);
      butterflies8Widened(x0, x2, w2, wnr0 + q, wni0 + q);
      butterflies8Widened(x1, x3, w3, wnr1 + q, wni1 + q);
      storeRow8(Split{r0, i0}, q, x0);
      storeRow8(Split{r1, i1}, q, x1);
      storeRow8(Split{r2, i2}, q, x2);
      storeRow8(Split{r3, i3}, q, x3);
    }
  }
}

// One stage on 128-bit halves: the products come out of the conversions as halves, so the sums
// stay halves too and no join is needed.
template <typename Sink>
TIRK_AVX2 void lastStageAvx2(Split in, Sink sink, std::int32_t count, std::int32_t h,
                             StageTwiddles ws) {
  const auto span = static_cast<std::size_t>(h);
  for (std::size_t g = 0; g < static_cast<std::size_t>(count); g += 2 * span) {
    const float* const r0 = in.re + g;
    const float* const r1 = r0 + span;
    const float* const i0 = in.im + g;
    const float* const i1 = i0 + span;
    for (std::size_t q = 0; q < span; q += 8) {
      const Products8 t = products8(widenFrom(r1 + q, i1 + q), ws.re + q, ws.im + q);
      const __m128 urLo = _mm_loadu_ps(r0 + q), urHi = _mm_loadu_ps(r0 + q + 4);
      const __m128 uiLo = _mm_loadu_ps(i0 + q), uiHi = _mm_loadu_ps(i0 + q + 4);
      sink.store(g + q, Row8h{_mm_add_ps(urLo, t.reLo), _mm_add_ps(urHi, t.reHi),
                              _mm_add_ps(uiLo, t.imLo), _mm_add_ps(uiHi, t.imHi)});
      sink.store(g + q + span, Row8h{_mm_sub_ps(urLo, t.reLo), _mm_sub_ps(urHi, t.reHi),
                                     _mm_sub_ps(uiLo, t.imLo), _mm_sub_ps(uiHi, t.imHi)});
    }
  }
}

// Stages 3 to 12 of kTableCount points, two to a pass in the split buffer, and the last stage,
// which hands its rows to the sink. (Three stages to a pass need more registers than there are
// and come out no faster.)
template <typename Sink>
TIRK_AVX2 void laterStagesAvx2(Split points, Sink sink, const Twiddles& table) {
  static_assert(kTableStages % 2 == 0);
  int s = 3;
  for (; s + 1 < kTableStages; s += 2) {
    stagePairAvx2(points, kTableCount, std::int32_t{1} << s, at(table, s), at(table, s + 1));
  }
  lastStageAvx2(points, sink, kTableCount, std::int32_t{1} << s, at(table, s));
}

// The stages after the first pass: pairs in the scratch buffer, and a last pass of one or two
// stages that writes the points back.
template <typename Pair, typename Last>
void laterStages(float* data, Split scratch, std::int32_t count, int stages, const Twiddles& table,
                 Pair pair, Last last) {
  int s = 3;
  for (; stages - s > 2; s += 2) {
    pair(scratch, nullptr, count, std::int32_t{1} << s, at(table, s), at(table, s + 1));
  }
  if (stages - s == 2) {
    pair(scratch, data, count, std::int32_t{1} << s, at(table, s), at(table, s + 1));
  } else {
    last(scratch, data, count, std::int32_t{1} << s, at(table, s));
  }
}

// The folded window into the split buffer, in order.
TIRK_AVX2 void foldAvx2(const FoldedSource& fold, Split out) {
  for (std::size_t n = 0; n < static_cast<std::size_t>(kTableCount); n += 8) {
    const Lanes x = fold.load(n);
    _mm256_storeu_ps(out.re + n, x.re);
    _mm256_storeu_ps(out.im + n, x.im);
  }
}

}  // namespace

void fftSse2(float* data, std::int32_t count, int stages, const Twiddles& table, float* scratch) {
  const Split split{scratch, scratch + count + kScratchPadding};
  firstPassSse2(data, split, count, stages, table);
  laterStages(data, split, count, stages, table, stagePairSse2, lastStageSse2);
}

void forwardFoldedAvx2(FftPlan& plan, const float* input, const float* window,
                       SplitPoints spectrum) {
  // The fold first, in order, into the scratch points: read in bit-reversed order, the two ends
  // of the window and of its table would be sixteen streams at once.
  float* scratch = plan.scratch();
  const Split folded{scratch, scratch + kTableCount + kScratchPadding};
  foldAvx2(FoldedSource{input, window, 2 * static_cast<std::size_t>(kTableCount) - 1}, folded);
  const Split split{spectrum.re, spectrum.im};
  const Twiddles& table = plan.twiddles(-1);
  firstPassLanesAvx2(SplitSource{folded.re, folded.im}, split, kTableCount, kTableStages, table);
  laterStagesAvx2(split, InPlaceSink{split}, table);
}

void inverseUnfoldedAvx2(FftPlan& plan, SplitPoints spectrum, float* signal) {
  float* scratch = plan.scratch();
  const Split split{scratch, scratch + kTableCount + kScratchPadding};
  const Twiddles& table = plan.twiddles(+1);
  firstPassLanesAvx2(SplitSource{spectrum.re, spectrum.im}, split, kTableCount, kTableStages,
                     table);
  laterStagesAvx2(split, UnfoldedSink{signal, 2 * static_cast<std::size_t>(kTableCount) - 1},
                  table);
}

}  // namespace tirk::fft_detail

#endif  // __x86_64__
