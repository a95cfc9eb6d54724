#include <algorithm>
#include <cstdio>
#include <span>

#include "app/run_settings.h"
#include "dsp/block_processor.h"

namespace tirk {
namespace {

constexpr std::size_t kFrameBatch = 1024;

// Ends a run whose output could not be written: a full disk is a failure, not a success.
Status failWrite(const RunSettings& settings, WaveInput& input, WaveOutput& output) {
  reportStatus(settings.messages, Status::outputWriteFailed, settings.outputName);
  input.stream.close();
  output.stream.close();
  return Status::outputWriteFailed;
}

class ProgressLine {
 public:
  ProgressLine(MessageChannel channel, std::uint32_t totalFrames)
      : channel_(channel), totalFrames_(totalFrames), nextFrame_(firstFrameAfter(0)) {}

  void update(std::uint32_t frame) {
#if !TIRK_LITERAL
    // Saves a division per frame: no frame before nextFrame_ reaches the next twentieth.
    if (frame < nextFrame_) return;
#endif
    const auto q =
        static_cast<std::int16_t>(static_cast<std::uint64_t>(frame) * 20u / totalFrames_);
    if (step_ >= q) return;
    step_ = q;
    printMessage(channel_, ".");
    if (step_ % 5 == 0) printMessage(channel_, "%d%c", step_ * 5, '%');
    nextFrame_ = firstFrameAfter(step_);
  }

  // The same as update for each frame first..last in turn: only the frames that reach the next
  // twentieth print anything.
  void updateThrough(std::uint64_t first, std::uint64_t last) {
    while (nextFrame_ <= last) {
      const std::uint64_t before = nextFrame_;
      update(static_cast<std::uint32_t>(std::max(nextFrame_, first)));
      if (nextFrame_ == before) return;
    }
  }

 private:
  MessageChannel channel_;
  std::uint32_t totalFrames_;
  std::int16_t step_ = 0;
  std::uint64_t nextFrame_;

  // The first frame c with c * 20 / totalFrames above step: c * 20 >= (step + 1) * totalFrames.
  std::uint64_t firstFrameAfter(std::int16_t step) const {
    const std::uint64_t target = (static_cast<std::uint64_t>(step) + 1u) * totalFrames_;
    return (target + 19u) / 20u;
  }
};

// Writes the output frames of one block.
void writeBlock(BlockProcessor& processor, std::uint32_t hop, WaveOutput& output) {
  const std::span<const double> samples = processor.processBlock(hop);
  writeSamples(samples.data(), samples.size(), output.format.bitsPerSample, output.format.formatTag,
               output.stream);
}

}  // namespace

Status processFile(RunSettings& settings, WaveInput& input) {
  WaveOutput output;
  Status status = openWaveOutput(settings.outputName, settings.outputIsStandardOutput,
                                 settings.messages, input, output);
  if (status != Status::ok) return status;
  const WaveFormat format = input.format;

  clampCutoffs(settings, format.sampleRate);
  printMessage(settings.messages, "(i)Lowpass: %.1f Hz, Highpass: %.1f Hz\n",
               static_cast<double>(settings.lowpass), static_cast<double>(settings.highpass));
  const auto rate = static_cast<float>(format.sampleRate);
  BiquadCoefficients lowPass{};
  BiquadCoefficients highPass{};
  designLowPass(rate, settings.lowpass, lowPass.a, lowPass.b);
  designHighPass(rate, settings.highpass, highPass.a, highPass.b);
  BlockProcessor processor(lowPass, highPass);

  printMessage(settings.messages, "(!)Press [Ctrl+C] to exit\n(i)Process: ");
  if (!output.stream.flush()) return failWrite(settings, input, output);

  const std::uint32_t totalFrames = input.dataSize / format.blockAlign;
  ProgressLine progress(settings.messages, totalFrames);
  // Frames decoded a batch at a time from the input's buffer; readSample takes each frame that
  // straddles a refill of the buffer or runs into the end of the input.
  double lefts[kFrameBatch];
  double rights[kFrameBatch];
  std::uint64_t frame = 1;
  while (frame <= totalFrames) {
    // A read error is no more silence than the end of the input is. Only a read changes these
    // indicators, and none happens inside a batch, so this test holds for each of its frames.
    if (input.stream.eof() || input.stream.error()) {
      reportStatus(settings.messages, Status::inputEnded, settings.inputName);
      input.stream.close();
      output.stream.close();
      return Status::inputEnded;
    }
    std::size_t count = 0;
#if !TIRK_LITERAL
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kFrameBatch, totalFrames - frame + 1));
    count = readFrames(lefts, rights, wanted, format.bitsPerSample, format.formatTag, input.stream);
#endif
    if (count == 0) {
      lefts[0] = 0.0;
      rights[0] = 0.0;
      readSample(lefts[0], format.bitsPerSample, format.formatTag, input.stream);
      readSample(rights[0], format.bitsPerSample, format.formatTag, input.stream);
      count = 1;
    }
#if TIRK_LITERAL
    for (std::size_t i = 0; i < count; ++i, ++frame) {
      progress.update(static_cast<std::uint32_t>(frame));
      if (processor.pushFrame(lefts[i], rights[i])) {
        writeBlock(processor, kHopLength, output);
        processor.advanceWindow();
        patchSizes(output);
        if (output.stream.error()) return failWrite(settings, input, output);
      }
    }
#else
    // Runs of frames up to the one that fills the window: nothing a frame does before then is
    // seen outside, so the progress dots of a run may all come first.
    for (std::size_t i = 0; i < count;) {
      const std::size_t room = kWindowLength - processor.fillCount();
      const auto n = static_cast<std::uint32_t>(std::min(count - i, room));
      progress.updateThrough(frame, frame + n - 1);
      const bool full = processor.pushFrames(lefts + i, rights + i, n);
      i += n;
      frame += n;
      if (full) {
        writeBlock(processor, kHopLength, output);
        processor.advanceWindow();
        patchSizes(output);
        if (output.stream.error()) return failWrite(settings, input, output);
      }
    }
#endif
  }

  const std::uint32_t endFill = processor.fillCount();
  processor.clearFrom(endFill);
  for (int flush = 0; flush < 3; ++flush) {
    writeBlock(processor, kHopLength, output);
    processor.advanceWindow();
    processor.clearFrom(kKeepLength);
    patchSizes(output);
  }
  if (endFill > kKeepLength) writeBlock(processor, endFill - kKeepLength, output);
  writeFinalSizes(output, input.dataSize);
  if (!output.stream.flush()) return failWrite(settings, input, output);

  printMessage(settings.messages, "\n(i)Done processing file!\n");
  input.stream.close();
  if (!output.stream.close()) {
    reportStatus(settings.messages, Status::outputWriteFailed, settings.outputName);
    return Status::outputWriteFailed;
  }
  return Status::ok;
}

}  // namespace tirk
