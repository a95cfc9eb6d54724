// The fast bulk codec: whole runs of frames decoded straight from the input's buffer and runs of
// samples encoded straight into the output's, with vector paths at the levels that have them.
// Each gives the bytes and values of one readSample or writeSample per sample; the literal build
// links plain loops over those in place of this unit.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "cpu/kernel_level.h"
#include "wave/wave_format.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace tirk {
namespace {

// The decoders of readSample, one per encoding, inlined into the frame loop below.
struct Decode8 {
  static constexpr std::size_t kSize = 1;
  static double get(const std::uint8_t* p) { return static_cast<double>(p[0]) - 128.0; }
};

struct Decode16 {
  static constexpr std::size_t kSize = 2;
  static double get(const std::uint8_t* p) {
    return static_cast<double>(static_cast<std::int16_t>(p[0] | (p[1] << 8)));
  }
};

struct Decode24 {
  static constexpr std::size_t kSize = 3;
  static double get(const std::uint8_t* p) {
    std::int32_t v = p[2] * 65536 + p[1] * 256 + p[0];
    v -= v >= 8388608 ? 16777216 : 0;
    return static_cast<double>(v);
  }
};

struct Decode32 {
  static constexpr std::size_t kSize = 4;
  static double get(const std::uint8_t* p) {
    const std::uint32_t u =
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<double>(static_cast<std::int32_t>(u));
  }
};

struct DecodeFloat {
  static constexpr std::size_t kSize = 4;
  static double get(const std::uint8_t* p) {
    const std::uint32_t u =
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    float f;
    std::memcpy(&f, &u, 4);
    return static_cast<double>(f);
  }
};

// 64-bit float, a plain loop: the double as stored.
struct DecodeDouble {
  static constexpr std::size_t kSize = 8;
  static double get(const std::uint8_t* p) {
    std::uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
    return std::bit_cast<double>(u);
  }
};

#if defined(__x86_64__)
// Decode24 on four frames at a time: each sample's three bytes go to the top of a 32-bit lane,
// and the arithmetic shift back gives the same signed value. Reads up to four bytes past the
// frames it decodes, so it leaves the last frame or two to the caller; returns how many frames
// it decoded.
__attribute__((target("avx2"))) std::size_t decode24Avx2(const std::uint8_t* p, std::size_t frames,
                                                         double* left, double* right) {
  const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  std::size_t i = 0;
  for (; i + 5 <= frames; i += 4) {
    const std::uint8_t* at = p + 6 * i;
    const __m128i first = _mm_srai_epi32(
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), spread), 8);
    const __m128i second = _mm_srai_epi32(
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12)), spread), 8);
    const __m128 a = _mm_castsi128_ps(first);   // left 0, right 0, left 1, right 1
    const __m128 b = _mm_castsi128_ps(second);  // left 2, right 2, left 3, right 3
    const __m128i lefts = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i rights = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm256_storeu_pd(left + i, _mm256_cvtepi32_pd(lefts));
    _mm256_storeu_pd(right + i, _mm256_cvtepi32_pd(rights));
  }
  return i;
}
#elif defined(__aarch64__)
// decode24Avx2 in NEON: the same spreading of each sample to the top of a 32-bit lane (a table
// index past the register gives a zero byte), the same shift back and the same reach past the
// frames it decodes.
std::size_t decode24Neon(const std::uint8_t* p, std::size_t frames, double* left, double* right) {
  const std::uint8_t spreadBytes[16] = {255, 0, 1, 2, 255, 3, 4, 5, 255, 6, 7, 8, 255, 9, 10, 11};
  const uint8x16_t spread = vld1q_u8(spreadBytes);
  std::size_t i = 0;
  for (; i + 5 <= frames; i += 4) {
    const std::uint8_t* at = p + 6 * i;
    const int32x4_t first = vshrq_n_s32(vreinterpretq_s32_u8(vqtbl1q_u8(vld1q_u8(at), spread)), 8);
    const int32x4_t second =
        vshrq_n_s32(vreinterpretq_s32_u8(vqtbl1q_u8(vld1q_u8(at + 12), spread)), 8);
    const int32x4_t lefts = vuzp1q_s32(first, second);
    const int32x4_t rights = vuzp2q_s32(first, second);
    // Every 32-bit integer is a double exactly.
    vst1q_f64(left + i, vcvtq_f64_s64(vmovl_s32(vget_low_s32(lefts))));
    vst1q_f64(left + i + 2, vcvtq_f64_s64(vmovl_high_s32(lefts)));
    vst1q_f64(right + i, vcvtq_f64_s64(vmovl_s32(vget_low_s32(rights))));
    vst1q_f64(right + i + 2, vcvtq_f64_s64(vmovl_high_s32(rights)));
  }
  return i;
}
#endif

template <typename Decoder>
std::size_t decodeFrames(double* left, double* right, std::size_t maxFrames, InputStream& stream) {
  constexpr std::size_t frameSize = 2 * Decoder::kSize;
  const std::span<const std::uint8_t> bytes = stream.buffered();
  const std::size_t frames = std::min(maxFrames, bytes.size() / frameSize);
  const std::uint8_t* p = bytes.data();
  std::size_t i = 0;
#if defined(__x86_64__)
  if constexpr (std::is_same_v<Decoder, Decode24>) {
    if (kernelLevel() == KernelLevel::avx2) i = decode24Avx2(p, frames, left, right);
  }
#elif defined(__aarch64__)
  if constexpr (std::is_same_v<Decoder, Decode24>) {
    if (kernelLevel() == KernelLevel::neon) i = decode24Neon(p, frames, left, right);
  }
#endif
  for (; i < frames; ++i) {
    left[i] = Decoder::get(p + i * frameSize);
    right[i] = Decoder::get(p + i * frameSize + Decoder::kSize);
  }
  stream.consume(frames * frameSize);
  return frames;
}

}  // namespace

std::size_t readFrames(double* left, double* right, std::size_t maxFrames,
                       std::uint16_t bitsPerSample, std::uint16_t formatTag, InputStream& stream) {
  if (formatTag == kFormatFloat && bitsPerSample == 32) {
    return decodeFrames<DecodeFloat>(left, right, maxFrames, stream);
  }
  if (formatTag == kFormatFloat && bitsPerSample == 64) {
    return decodeFrames<DecodeDouble>(left, right, maxFrames, stream);
  }
  if (formatTag != kFormatPcm) return 0;
  switch (bitsPerSample) {
    case 8:
      return decodeFrames<Decode8>(left, right, maxFrames, stream);
    case 16:
      return decodeFrames<Decode16>(left, right, maxFrames, stream);
    case 24:
      return decodeFrames<Decode24>(left, right, maxFrames, stream);
    case 32:
      return decodeFrames<Decode32>(left, right, maxFrames, stream);
    default:
      return 0;
  }
}

namespace {

// Little-endian stores; a plain copy where the host is little-endian lets the
// loops below vectorise.
template <typename Unsigned>
void storeLe(std::uint8_t* p, Unsigned u) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &u, sizeof u);
  } else {
    for (std::size_t i = 0; i < sizeof u; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
}

// The encoders of writeSample, one per encoding, small enough to be inlined
// into the loops below and written so that the compiler can turn their
// conditions into selects.
struct Encode8 {
  static constexpr std::size_t kSize = 1;
  // Clamping after the offset gives the same byte as clamping before it, as
  // adding 128 rounds monotonically: v >= 127 gives v + 128 >= 255, and a v
  // just below 127 whose sum rounds up to 255 is written as 255 either way;
  // likewise at 0. (Clamping first lets the compiler fold the offset into each
  // clamp, which leaves branches in the loop.)
  static void put(double v, std::uint8_t* p) {
    double t = v + 128.0;
    t = t >= 255.0 ? 255.0 : t;
    t = t <= 0.0 ? 0.0 : t;
    t = std::isnan(t) ? 128.0 : t;
    p[0] = static_cast<std::uint8_t>(static_cast<std::int32_t>(t));
  }
};

struct Encode16 {
  static constexpr std::size_t kSize = 2;
  static void put(double v, std::uint8_t* p) {
    v = v >= 32767.0 ? 32767.0 : v;
    v = v <= -32768.0 ? -32768.0 : v;
    v = std::isnan(v) ? 0.0 : v;
    storeLe(p, static_cast<std::uint16_t>(static_cast<std::int32_t>(v)));
  }
};

struct Encode24 {
  static constexpr std::size_t kSize = 3;
  static void put(double v, std::uint8_t* p) {
    v = v >= 8388607.0 ? 8388607.0 : v;
    v = v <= -8388608.0 ? -8388608.0 : v;
    v = std::isnan(v) ? 0.0 : v;
    v += v <= 0.0 ? 16777216.0 : 0.0;
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
    p[2] = static_cast<std::uint8_t>(u >> 16);
  }
};

// The same steps as Encode24::put, each in a loop of its own over a short run
// of values. Put in one loop, the compiler turns the conditional offset into a
// branch, which it cannot undo while an addition may raise a floating-point
// exception.
void put24(const double* values, std::size_t count, std::uint8_t* out) {
  constexpr std::size_t kRun = 256;
  double clamped[kRun];
  double offset[kRun];
  std::uint32_t integer[kRun];
  for (std::size_t first = 0; first < count; first += kRun) {
    const std::size_t n = std::min(kRun, count - first);
    const double* in = values + first;
    for (std::size_t i = 0; i < n; ++i) {
      double v = in[i];
      v = v >= 8388607.0 ? 8388607.0 : v;
      v = v <= -8388608.0 ? -8388608.0 : v;
      clamped[i] = std::isnan(v) ? 0.0 : v;
    }
    for (std::size_t i = 0; i < n; ++i) offset[i] = clamped[i] + 16777216.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = clamped[i] <= 0.0 ? offset[i] : clamped[i];
      integer[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    }
    std::uint8_t* p = out + first * 3;
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // Four bytes at a time; the next sample overwrites the fourth.
      for (; i + 1 < n; ++i) std::memcpy(p + i * 3, &integer[i], 4);
    }
    for (; i < n; ++i) {
      p[i * 3] = static_cast<std::uint8_t>(integer[i]);
      p[i * 3 + 1] = static_cast<std::uint8_t>(integer[i] >> 8);
      p[i * 3 + 2] = static_cast<std::uint8_t>(integer[i] >> 16);
    }
  }
}

struct Encode32 {
  static constexpr std::size_t kSize = 4;
  static void put(double v, std::uint8_t* p) {
    v = v >= 2147483647.0 ? 2147483647.0 : v;
    v = v <= -2147483648.0 ? -2147483648.0 : v;
    v = std::isnan(v) ? 0.0 : v;
    storeLe(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
  }
};

struct EncodeFloat {
  static constexpr std::size_t kSize = 4;
  static void put(double v, std::uint8_t* p) {
    const float f = static_cast<float>(v);
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    storeLe(p, u);
  }
};

struct EncodeDouble {
  static constexpr std::size_t kSize = 8;
  static void put(double v, std::uint8_t* p) { storeLe(p, std::bit_cast<std::uint64_t>(v)); }
};

#if defined(__x86_64__)
// Encode16::put on four values: the same clamps and NaN test as selects, then the truncation
// toward zero.
__attribute__((target("avx2"))) inline __m128i clamp16Avx2(__m256d v) {
  const __m256d upper = _mm256_set1_pd(32767.0);
  const __m256d lower = _mm256_set1_pd(-32768.0);
  v = _mm256_blendv_pd(v, upper, _mm256_cmp_pd(v, upper, _CMP_GE_OQ));
  v = _mm256_blendv_pd(v, lower, _mm256_cmp_pd(v, lower, _CMP_LE_OQ));
  v = _mm256_blendv_pd(v, _mm256_setzero_pd(), _mm256_cmp_pd(v, v, _CMP_UNORD_Q));
  return _mm256_cvttpd_epi32(v);
}

// Encode24::put on four values, as put24 takes its steps.
__attribute__((target("avx2"))) inline __m128i clamp24Avx2(__m256d v) {
  const __m256d upper = _mm256_set1_pd(8388607.0);
  const __m256d lower = _mm256_set1_pd(-8388608.0);
  const __m256d zero = _mm256_setzero_pd();
  v = _mm256_blendv_pd(v, upper, _mm256_cmp_pd(v, upper, _CMP_GE_OQ));
  v = _mm256_blendv_pd(v, lower, _mm256_cmp_pd(v, lower, _CMP_LE_OQ));
  v = _mm256_blendv_pd(v, zero, _mm256_cmp_pd(v, v, _CMP_UNORD_Q));
  const __m256d offset = _mm256_add_pd(v, _mm256_set1_pd(16777216.0));
  v = _mm256_blendv_pd(v, offset, _mm256_cmp_pd(v, zero, _CMP_LE_OQ));
  return _mm256_cvttpd_epi32(v);
}

// Eight values at a time, the low three bytes of each; every store writes four bytes past its
// twelve, which the next store overwrites, so the last few values are left to put24. Returns
// how many values it encoded.
__attribute__((target("avx2"))) std::size_t put24Avx2(const double* values, std::size_t count,
                                                      std::uint8_t* out) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  std::size_t i = 0;
  for (; i + 10 <= count; i += 8) {
    std::uint8_t* at = out + 3 * i;
    const __m128i low = _mm_shuffle_epi8(clamp24Avx2(_mm256_loadu_pd(values + i)), pack);
    const __m128i high = _mm_shuffle_epi8(clamp24Avx2(_mm256_loadu_pd(values + i + 4)), pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 12), high);
  }
  return i;
}

// Eight values at a time; the packing cannot saturate a value already in range. Returns how
// many values it encoded.
__attribute__((target("avx2"))) std::size_t put16Avx2(const double* values, std::size_t count,
                                                      std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i low = clamp16Avx2(_mm256_loadu_pd(values + i));
    const __m128i high = clamp16Avx2(_mm256_loadu_pd(values + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(low, high));
  }
  return i;
}
#elif defined(__aarch64__)
// The clamps of Encode16::put and Encode24::put on two values, as selects in the same order; the
// conversion truncates toward zero, and no value is out of range by then.
inline float64x2_t clampNeon(float64x2_t v, double upperValue, double lowerValue) {
  const float64x2_t upper = vdupq_n_f64(upperValue);
  const float64x2_t lower = vdupq_n_f64(lowerValue);
  v = vbslq_f64(vcgeq_f64(v, upper), upper, v);
  v = vbslq_f64(vcleq_f64(v, lower), lower, v);
  // Only a NaN differs from itself.
  return vbslq_f64(vceqq_f64(v, v), v, vdupq_n_f64(0.0));
}

inline int32x4_t clamp16Neon(const double* values) {
  const int64x2_t low = vcvtq_s64_f64(clampNeon(vld1q_f64(values), 32767.0, -32768.0));
  const int64x2_t high = vcvtq_s64_f64(clampNeon(vld1q_f64(values + 2), 32767.0, -32768.0));
  return vcombine_s32(vmovn_s64(low), vmovn_s64(high));
}

inline int32x4_t clamp24Neon(const double* values) {
  int64x2_t halves[2];
  for (int h = 0; h < 2; ++h) {
    float64x2_t v = clampNeon(vld1q_f64(values + 2 * h), 8388607.0, -8388608.0);
    const float64x2_t offset = vaddq_f64(v, vdupq_n_f64(16777216.0));
    v = vbslq_f64(vclezq_f64(v), offset, v);
    halves[h] = vcvtq_s64_f64(v);
  }
  return vcombine_s32(vmovn_s64(halves[0]), vmovn_s64(halves[1]));
}

// put24Avx2 in NEON: eight values at a time, the same sixteen-byte stores reaching four bytes
// past their twelve, the last few values left to put24.
std::size_t put24Neon(const double* values, std::size_t count, std::uint8_t* out) {
  const std::uint8_t packBytes[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 255, 255, 255, 255};
  const uint8x16_t pack = vld1q_u8(packBytes);
  std::size_t i = 0;
  for (; i + 10 <= count; i += 8) {
    std::uint8_t* at = out + 3 * i;
    vst1q_u8(at, vqtbl1q_u8(vreinterpretq_u8_s32(clamp24Neon(values + i)), pack));
    vst1q_u8(at + 12, vqtbl1q_u8(vreinterpretq_u8_s32(clamp24Neon(values + i + 4)), pack));
  }
  return i;
}

// Eight values at a time; each is in range, so narrowing keeps its low sixteen bits exactly as
// the scalar store does.
std::size_t put16Neon(const double* values, std::size_t count, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const int16x8_t both =
        vcombine_s16(vmovn_s32(clamp16Neon(values + i)), vmovn_s32(clamp16Neon(values + i + 4)));
    vst1q_u8(out + 2 * i, vreinterpretq_u8_s16(both));
  }
  return i;
}
#endif

// Encodes straight into the stream's buffer as long as whole samples fit. A
// sample that would straddle the buffer's end, or meets a full buffer, goes
// through write(), so the stream is flushed at exactly the bytes and with
// exactly the outcome of one writeSample per value.
template <typename Encoder>
std::size_t encodeInPlace(const double* values, std::size_t count, OutputStream& stream) {
  constexpr std::size_t size = Encoder::kSize;
  std::size_t done = 0;
  while (done < count) {
    std::uint8_t* where = nullptr;
    const std::size_t fit = stream.reserve((count - done) * size, where) / size;
    if (fit == 0) {
      std::uint8_t bytes[size];
      Encoder::put(values[done], bytes);
      // A failed stream stays failed: no later value would be written either.
      if (stream.write(bytes, size) != size) return done;
      ++done;
      continue;
    }
    const double* in = values + done;
    std::uint8_t* out = where;  // a local the stores cannot alias
    if constexpr (std::is_same_v<Encoder, Encode24>) {
      std::size_t i = 0;
#if defined(__x86_64__)
      if (kernelLevel() == KernelLevel::avx2) i = put24Avx2(in, fit, out);
#elif defined(__aarch64__)
      if (kernelLevel() == KernelLevel::neon) i = put24Neon(in, fit, out);
#endif
      put24(in + i, fit - i, out + 3 * i);
    } else if constexpr (std::is_same_v<Encoder, Encode16> &&
                         std::endian::native == std::endian::little) {
      std::size_t i = 0;
#if defined(__x86_64__)
      if (kernelLevel() == KernelLevel::avx2) i = put16Avx2(in, fit, out);
#elif defined(__aarch64__)
      if (kernelLevel() == KernelLevel::neon) i = put16Neon(in, fit, out);
#endif
      for (; i < fit; ++i) Encoder::put(in[i], out + i * size);
    } else {
      for (std::size_t i = 0; i < fit; ++i) Encoder::put(in[i], out + i * size);
    }
    stream.commit(fit * size);
    done += fit;
  }
  return done;
}

}  // namespace

std::size_t writeSamples(const double* values, std::size_t count, std::uint16_t bitsPerSample,
                         std::uint16_t formatTag, OutputStream& stream) {
  if (formatTag == kFormatFloat && bitsPerSample == 32) {
    return encodeInPlace<EncodeFloat>(values, count, stream);
  }
  if (formatTag == kFormatFloat && bitsPerSample == 64) {
    return encodeInPlace<EncodeDouble>(values, count, stream);
  }
  if (formatTag != kFormatPcm) return 0;
  switch (bitsPerSample) {
    case 8:
      return encodeInPlace<Encode8>(values, count, stream);
    case 16:
      return encodeInPlace<Encode16>(values, count, stream);
    case 24:
      return encodeInPlace<Encode24>(values, count, stream);
    case 32:
      return encodeInPlace<Encode32>(values, count, stream);
    default:
      return 0;
  }
}

}  // namespace tirk
