// The progress line of a run: a dot for each twentieth of the input's frames read, every fifth
// with the percentage after it.
#pragma once

#include <cstdint>

#include "messages/messages.h"

namespace tirk {

class ProgressLine {
 public:
  // totalFrames is the declared length, or what a data size of all ones would hold when the
  // length is unknown; frames past it print nothing more.
  ProgressLine(Messages& messages, MessageChannel channel, std::uint64_t totalFrames);

  // Prints what frames first..last would, one at a time: frame c marks the step
  // q = c * 20 / totalFrames when q passes the step reached. Only the frames that reach the next
  // twentieth can, so only those are computed.
  void updateThrough(std::uint64_t first, std::uint64_t last);
  // The first frame that prints a mark; UINT64_MAX once the line is complete.
  std::uint64_t nextMarkFrame() const { return nextFrame_; }

 private:
  void update(std::uint64_t frame);
  std::uint64_t firstFrameAfter(std::int16_t step) const;

  Messages& messages_;
  MessageChannel channel_;
  std::uint64_t totalFrames_;
  std::int16_t step_ = 0;
  std::uint64_t nextFrame_;
};

}  // namespace tirk
