// The progress marks, computed only for the frames that reach the next twentieth.
#include "app/progress_line.h"

#include <algorithm>

namespace tirk {

ProgressLine::ProgressLine(Messages& messages, MessageChannel channel, std::uint64_t totalFrames)
    : messages_(messages),
      channel_(channel),
      totalFrames_(totalFrames),
      nextFrame_(firstFrameAfter(0)) {}

void ProgressLine::updateThrough(std::uint64_t first, std::uint64_t last) {
  while (nextFrame_ <= last) {
    const std::uint64_t before = nextFrame_;
    update(std::max(nextFrame_, first));
    if (nextFrame_ == before) return;
  }
}

void ProgressLine::update(std::uint64_t frame) {
  const auto q =
      static_cast<std::int16_t>(std::min<std::uint64_t>(frame * 20u / totalFrames_, 20u));
  if (step_ >= q) return;
  step_ = q;
  // One message per mark, so that each reaches the channel in one piece.
  if (step_ % 5 == 0) {
    printMessage(messages_, channel_, ".%d%c", step_ * 5, '%');
  } else {
    printMessage(messages_, channel_, ".");
  }
  nextFrame_ = step_ >= 20 ? UINT64_MAX : firstFrameAfter(step_);
}

// The first frame c with c * 20 / totalFrames above step: c * 20 >= (step + 1) * totalFrames,
// the product taken in two parts that cannot overflow for a length past 2^59 frames.
std::uint64_t ProgressLine::firstFrameAfter(std::int16_t step) const {
  const std::uint64_t steps = static_cast<std::uint64_t>(step) + 1u;
  return steps * (totalFrames_ / 20u) + (steps * (totalFrames_ % 20u) + 19u) / 20u;
}

}  // namespace tirk
