// The shape of a block: a 32768-frame window that moves on by 8192 frames and is folded into a
// 16384-point transform; and how the window is drained once the input has ended.
#pragma once

#include <cstdint>

namespace tirk {

inline constexpr std::uint32_t kWindowLength = 32768;
inline constexpr std::uint32_t kHopLength = 8192;
inline constexpr std::int32_t kFftSize = 16384;
inline constexpr std::uint32_t kKeepLength = kWindowLength - kHopLength;
inline constexpr std::uint32_t kOverlapRows = kWindowLength / kHopLength - 1;

// The end of the input, for the program and the tests alike. Every frame read stays in the
// window and the positions after the last one become silence; three whole hops follow, the
// window moving on after each, and when the window held more than kKeepLength frames a last,
// shorter hop emits the rest without moving it. emitHop(hop) must process the window and take
// the hop's frames; the three whole hops are the ones of kHopLength frames.
template <typename Processor, typename EmitHop>
void drainWindow(Processor& processor, EmitHop&& emitHop) {
  const std::uint32_t endFill = processor.fillCount();
  processor.clearFrom(endFill);
  for (int flush = 0; flush < 3; ++flush) {
    emitHop(kHopLength);
    processor.advanceWindow();
    processor.clearFrom(kKeepLength);
  }
  if (endFill > kKeepLength) emitHop(endFill - kKeepLength);
}

}  // namespace tirk
