#include "dsp/fft.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "dsp/fft_internal.h"
#include "wave/kernel_level.h"

#if TIRK_LITERAL
#include "literal/literal_kernels.h"
#endif

namespace tirk {
namespace fft_detail {
namespace {

constexpr double kLn2 = 0.6931471805599453;

// The twiddle step of a stage, exactly as each transform used to evaluate it.
struct Step {
  float wpr;
  float wpi;
};

Step stageStep(std::int32_t h, std::int32_t direction) {
  const float theta = static_cast<float>(kPi / h);
  return {
      static_cast<float>(std::cos(static_cast<double>(theta))),
      static_cast<float>(static_cast<double>(direction) * std::sin(static_cast<double>(theta)))};
}

void advance(float& wr, float& wi, const Step& step) {
  const float nextWr =
      static_cast<float>(static_cast<double>(wr) * step.wpr - static_cast<double>(wi) * step.wpi);
  const float nextWi =
      static_cast<float>(static_cast<double>(wr) * step.wpi + static_cast<double>(wi) * step.wpr);
  wr = nextWr;
  wi = nextWi;
}

void butterfly(float* upper, float* lower, double wr, double wi) {
  const double ur = upper[0], ui = upper[1];
  const double lr = lower[0], li = lower[1];
  const float tr = static_cast<float>(lr * wr - li * wi);
  const float ti = static_cast<float>(lr * wi + li * wr);
  lower[0] = static_cast<float>(ur - tr);
  lower[1] = static_cast<float>(ui - ti);
  upper[0] = static_cast<float>(ur + tr);
  upper[1] = static_cast<float>(ui + ti);
}

class TwiddleTable {
 public:
  explicit TwiddleTable(std::int32_t direction) {
    // Each block starts on a 64-byte boundary, and each stage a few lines further on than the
    // last, so that stages of 4 KB and more do not all start in the same cache sets.
    std::size_t re[kTableStages];
    std::size_t im[kTableStages];
    std::size_t total = 0;
    for (int s = 0; s < kTableStages; ++s) {
      const std::size_t h = std::size_t{1} << s;
      re[s] = total;
      im[s] = re[s] + (h + 7) / 8 * 8 + 8;
      total = im[s] + (h + 7) / 8 * 8 + 8 * static_cast<std::size_t>(s % 4 + 1);
    }
    storage_.assign(total + 8, 0.0);
    void* base = storage_.data();
    std::size_t space = storage_.size() * sizeof(double);
    auto* aligned = static_cast<double*>(std::align(64, total * sizeof(double), base, space));
    for (int s = 0; s < kTableStages; ++s) {
      const std::int32_t h = std::int32_t{1} << s;
      double* stageRe = aligned + re[s];
      double* stageIm = aligned + im[s];
      table_.re[s] = stageRe;
      table_.im[s] = stageIm;
      const Step step = stageStep(h, direction);
      float wr = 1.0f;
      float wi = 0.0f;
      for (std::int32_t q = 0; q < h; ++q) {
        stageRe[q] = wr;
        stageIm[q] = wi;
        advance(wr, wi, step);
      }
    }
  }
  const Twiddles& table() const { return table_; }

 private:
  std::vector<double> storage_;
  Twiddles table_{};
};

std::int32_t reverseBits(std::int32_t value, int bits) {
  std::int32_t reversed = 0;
  for (int b = 0; b < bits; ++b) {
    reversed = (reversed << 1) | ((value >> b) & 1);
  }
  return reversed;
}

void permute(float* data, std::int32_t count, int bits) {
  for (std::int32_t i = 1; i < count - 1; ++i) {
    const std::int32_t r = reverseBits(i, bits);
    if (i < r && r < count) {
      std::swap(data[2 * i], data[2 * r]);
      std::swap(data[2 * i + 1], data[2 * r + 1]);
    }
  }
}

// Any count and direction: the recurrence evaluated as the transform goes. A count that is not
// a power of two (never passed by the program) is transformed only as far as its points reach.
[[maybe_unused]] void fftAnyCount(float* data, std::int32_t count, std::int32_t direction) {
  int bits = 0;
  while (bits < 31 && (std::int32_t{1} << bits) < count) ++bits;
  permute(data, count, bits);
  const int stages = static_cast<int>(std::log(static_cast<double>(count)) / kLn2 + 0.5);
  for (int s = 0; s < stages; ++s) {
    const std::int32_t h = std::int32_t{1} << s;
    const Step step = stageStep(h, direction);
    float wr = 1.0f;
    float wi = 0.0f;
    for (std::int32_t q = 0; q < h; ++q) {
      for (std::int32_t g = 0; g + q + h < count; g += 2 * h) {
        butterfly(data + 2 * (g + q), data + 2 * (g + q + h), wr, wi);
      }
      advance(wr, wi, step);
    }
  }
}

// A power of two the table serves, one group after the other.
[[maybe_unused]] void fftPortable(float* data, std::int32_t count, int stages,
                                  const Twiddles& table) {
  permute(data, count, stages);
  for (int s = 0; s < stages; ++s) {
    const std::int32_t h = std::int32_t{1} << s;
    const double* wr = table.re[s];
    const double* wi = table.im[s];
    for (std::int32_t g = 0; g < count; g += 2 * h) {
      for (std::int32_t q = 0; q < h; ++q) {
        butterfly(data + 2 * (g + q), data + 2 * (g + q + h), wr[q], wi[q]);
      }
    }
  }
}

}  // namespace

const Twiddles& twiddles(std::int32_t direction) {
  static const TwiddleTable forward(-1);
  static const TwiddleTable inverse(+1);
  return direction < 0 ? forward.table() : inverse.table();
}

float* scratchPoints() {
  // A large block from the allocator starts 16 bytes past a page, so every other 32-byte load
  // would straddle two cache lines; the points start on a line of their own instead.
  constexpr std::size_t kLine = 64 / sizeof(float);
  thread_local std::vector<float> scratch(2 * static_cast<std::size_t>(kTableCount) +
                                          kScratchPadding + kLine);
  thread_local float* const aligned = [] {
    void* base = scratch.data();
    std::size_t space = scratch.size() * sizeof(float);
    return static_cast<float*>(
        std::align(64, (scratch.size() - kLine) * sizeof(float), base, space));
  }();
  return aligned;
}

}  // namespace fft_detail

void fftInPlace(ComplexBuffer data, std::int32_t count, std::int32_t direction) {
#if TIRK_LITERAL
  literal::fftInPlace(data, count, direction);
#else
  using namespace fft_detail;
  const bool tabled = count >= 1 && count <= kTableCount && (count & (count - 1)) == 0 &&
                      (direction == -1 || direction == +1);
  if (!tabled) {
    if (count >= 1) fftAnyCount(data, count, direction);
    return;
  }
  int stages = 0;
  while ((std::int32_t{1} << stages) < count) ++stages;
  const Twiddles& table = twiddles(direction);
  const KernelLevel level = count >= 16 ? kernelLevel() : KernelLevel::portable;
  switch (level) {
#if defined(__x86_64__)
    case KernelLevel::avx2:
      fftAvx2(data, count, stages, table);
      return;
    case KernelLevel::sse2:
      fftSse2(data, count, stages, table);
      return;
#endif
    default:
      fftPortable(data, count, stages, table);
      return;
  }
#endif
}

}  // namespace tirk
