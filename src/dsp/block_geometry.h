// The shape of a block: a 32768-frame window that moves on by 8192 frames and is folded into a
// 16384-point transform.
#pragma once

#include <cstdint>

namespace tirk {

inline constexpr std::uint32_t kWindowLength = 32768;
inline constexpr std::uint32_t kHopLength = 8192;
inline constexpr std::int32_t kFftSize = 16384;
inline constexpr std::uint32_t kKeepLength = kWindowLength - kHopLength;
inline constexpr std::uint32_t kOverlapRows = kWindowLength / kHopLength - 1;

}  // namespace tirk
