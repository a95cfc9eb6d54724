// The reader's side of a run: the input decoded straight into the ring, a hop at most at a time,
// the silence after its end, how it ended, and the wake-up that ends a read blocked on a pipe
// once the output has failed.
#include <cstdint>
#include <mutex>

#include "app/run_threads.h"

namespace tirk {

// The blocks emitted so far let the reader put the frames of this hop into the ring.
bool Run::placeFree(std::uint64_t frame) const {
  return frame / kHopLength < emitted_ + storage_.ring.hops();
}

bool Run::canRead() const {
  if (inputDone_ && filled_ >= windowEnd(blocks_ - 1)) return false;
  return placeFree(filled_);
}

// A read that may have to wait for the input's writer: no whole frame is buffered and the
// source is no file. Asked only while no thread reads.
bool Run::readMayWait() const {
  return !inputDone_ && !input_.stream.seekable() &&
         input_.stream.buffered().size() < input_.format.blockAlign;
}

// Reads and decodes what the input has buffered straight into the ring, never past the end of
// a hop (so that a window is handed on before a read that may wait), or, past the input's
// end, a hop of silence. Up to a hop at a time, so that the lock is taken the fewer times.
void Run::read(std::unique_lock<std::mutex>& lock) {
  reading_ = true;
  const std::uint64_t frame = filled_;
  const bool silence = inputDone_;
  const bool wake = share(false);
  lock.unlock();
  if (wake) changed_.notify_one();
  if (silence) {
    storage_.ring.silenceFrom(frame);
    lock.lock();
    reading_ = false;
    filled_ = (frame / kHopLength + 1) * kHopLength;
    return;
  }
  const std::uint64_t framesLeft = totalFrames_ - frame;
  const WindowRoom room = storage_.ring.room(frame);
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(room.frames, framesLeft));
  const FramesRead got =
      readFrames(codec_, room.left, room.right, wanted, input_.stream, wanted == framesLeft);
  storage_.ring.keep(frame, static_cast<std::uint32_t>(got.frames));
  const std::uint64_t read = frame + got.frames;
  bool ended = false;
  bool betweenFrames = false;
  if (got.end != InputEnd::notYet) {
    // A stream of unknown length ends where its writer stopped: after a whole frame that is
    // its normal end; inside one, or by a read error, it was cut. A declared length is owed.
    betweenFrames = unknownLength_ && got.end == InputEnd::betweenFrames;
    ended = !betweenFrames;
  }
  const bool done = ended || betweenFrames || read == totalFrames_;
  // The rest of the hop is silence (the end's hops of silence come whole).
  if (done && read % kHopLength != 0) storage_.ring.silenceFrom(read);
  lock.lock();
  reading_ = false;
  framesSeen_ = read;
  filled_ = read;
  if (done) endInput(read, ended, betweenFrames);
}

void Run::endInput(std::uint64_t framesRead, bool ended, bool betweenFrames) {
  end_.framesRead = framesRead;
  end_.finalDataSize = ended || betweenFrames ? framesRead * input_.format.blockAlign
                                              : std::uint64_t{input_.dataSize};
  end_.ended = ended;
  inputDone_ = true;
  blocks_ = blocksOf(framesRead);
  if (framesRead % kHopLength != 0) filled_ = (framesRead / kHopLength + 1) * kHopLength;
}

InputWakeup::InputWakeup(bool wanted) : open_(wanted && platform::openWakeup(wakeup_)) {}

InputWakeup::~InputWakeup() {
  if (open_) platform::closeWakeup(wakeup_);
}

}  // namespace tirk
