#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>

#include "app/run_settings.h"
#include "dsp/block_processor.h"
#include "wave/sample_codec.h"
#include "wave/wave_writer.h"

namespace tirk {
namespace {

constexpr std::size_t kFrameBatch = 1024;

// Ends a run whose output could not be written: a full disk is a failure, not a success. The
// header keeps declaring the whole blocks that reached the file.
Status failWrite(const RunSettings& settings, WaveInput& input, WaveOutput& output) {
  restoreSizesAfterFailure(output);
  reportStatus(settings.messages, Status::outputWriteFailed, settings.outputName);
  input.stream.close();
  output.stream.close();
  return Status::outputWriteFailed;
}

class ProgressLine {
 public:
  // totalFrames is the declared length, or what a data size of all ones would hold when the
  // length is unknown; frames past it print nothing more.
  ProgressLine(MessageChannel channel, std::uint32_t totalFrames)
      : channel_(channel), totalFrames_(totalFrames), nextFrame_(firstFrameAfter(0)) {}

  // Prints what frames first..last would, one at a time: frame c marks the step
  // q = c * 20 / totalFrames when q passes the step reached. Only the frames that reach the next
  // twentieth can, so only those are computed.
  void updateThrough(std::uint64_t first, std::uint64_t last) {
    while (nextFrame_ <= last) {
      const std::uint64_t before = nextFrame_;
      update(std::max(nextFrame_, first));
      if (nextFrame_ == before) return;
    }
  }

 private:
  MessageChannel channel_;
  std::uint32_t totalFrames_;
  std::int16_t step_ = 0;
  std::uint64_t nextFrame_;

  void update(std::uint64_t frame) {
    const auto q =
        static_cast<std::int16_t>(std::min<std::uint64_t>(frame * 20u / totalFrames_, 20u));
    if (step_ >= q) return;
    step_ = q;
    // One message per mark, so that each reaches the channel in one piece.
    if (step_ % 5 == 0) {
      printMessage(channel_, ".%d%c", step_ * 5, '%');
    } else {
      printMessage(channel_, ".");
    }
    nextFrame_ = step_ >= 20 ? UINT64_MAX : firstFrameAfter(step_);
  }

  // The first frame c with c * 20 / totalFrames above step: c * 20 >= (step + 1) * totalFrames.
  std::uint64_t firstFrameAfter(std::int16_t step) const {
    const std::uint64_t target = (static_cast<std::uint64_t>(step) + 1u) * totalFrames_;
    return (target + 19u) / 20u;
  }
};

// Writes the output frames of one block, and the header's sizes for them.
void writeBlock(BlockProcessor& processor, std::uint32_t hop, const CodecKernels& codec,
                WaveOutput& output) {
  const std::span<const double> samples = processor.processBlock(hop);
  writeSamples(codec, samples.data(), samples.size(), output.format.bitsPerSample,
               output.format.formatTag, output.stream);
  patchSizes(output, static_cast<std::uint32_t>(samples.size() / 2));
}

// The end of every run that got past its frame loop, whether the input held all the frames it
// declared or ended early: the window is drained by three hops and a last shorter one, the
// header gets its final sizes, and only then is an early end reported.
Status finishRun(const RunSettings& settings, WaveInput& input, WaveOutput& output,
                 BlockProcessor& processor, const CodecKernels& codec, std::uint64_t finalDataSize,
                 bool inputEnded) {
  drainWindow(processor, [&](std::uint32_t hop) { writeBlock(processor, hop, codec, output); });
  writeFinalSizes(output, finalDataSize);
  if (!output.stream.flush()) return failWrite(settings, input, output);

  if (inputEnded) {
    reportStatus(settings.messages, Status::inputEnded, settings.inputName);
  } else {
    printMessage(settings.messages, "\n(i)Done processing file!\n");
  }
  input.stream.close();
  if (!output.stream.close()) {
    reportStatus(settings.messages, Status::outputWriteFailed, settings.outputName);
    return Status::outputWriteFailed;
  }
  return inputEnded ? Status::inputEnded : Status::ok;
}

}  // namespace

Status processFile(RunSettings& settings, WaveInput& input, const KernelSet& kernels) {
  const WaveFormat format = input.format;
  // Everything the run needs is allocated before the output is opened: a run that runs out of
  // memory leaves the output as it was.
  clampCutoffs(settings, format.sampleRate);
  const auto rate = static_cast<float>(format.sampleRate);
  BlockProcessor processor(kernels.block, designLowPass(rate, settings.lowpass),
                           designHighPass(rate, settings.highpass));
  WaveOutput output;

  Status status = openWaveOutput(settings.outputName, settings.outputIsStandardOutput,
                                 settings.messages, input, output);
  // The messages share the output's file: accepted, it holds the audio; refused, it is another
  // run's (the lock is the one refusal left for such a file).
  if (settings.messagesShareOutput) dropMessages(settings.messages);
  if (status != Status::ok) {
    input.stream.close();
    return status;
  }
  printMessage(settings.messages, "(i)Lowpass: %.1f Hz, Highpass: %.1f Hz\n",
               static_cast<double>(settings.lowpass), static_cast<double>(settings.highpass));

  printMessage(settings.messages, "(!)Press [Ctrl+C] to exit\n(i)Process: ");
  if (!output.stream.flush()) return failWrite(settings, input, output);

  // An unknown length has no frame limit: the frames are counted in 64 bits, and the sizes
  // written for them stop at 0xFFFFFFFF, itself an unknown length.
  const bool unknownLength = input.dataSize == kUnknownDataSize;
  const std::uint64_t totalFrames =
      unknownLength ? UINT64_MAX : std::uint64_t{input.dataSize / format.blockAlign};
  ProgressLine progress(settings.messages, input.dataSize / format.blockAlign);
  double lefts[kFrameBatch];
  double rights[kFrameBatch];
  std::uint64_t frame = 1;
  bool inputEnded = false;
  bool endedBetweenFrames = false;
  while (frame <= totalFrames) {
    const std::uint64_t framesLeft = totalFrames - frame + 1;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kFrameBatch, framesLeft));
    const FramesRead got = readFrames(kernels.codec, lefts, rights, wanted, format.bitsPerSample,
                                      format.formatTag, input.stream, wanted == framesLeft);
    const std::size_t count = got.frames;
    // Runs of frames up to the one that fills the window: nothing a frame does before then is
    // seen outside, so the progress dots of a run may all come first.
    for (std::size_t i = 0; i < count;) {
      const std::uint32_t n = processor.push(lefts + i, rights + i, count - i);
      progress.updateThrough(frame, frame + n - 1);
      i += n;
      frame += n;
      if (processor.blockReady()) {
        writeBlock(processor, kHopLength, kernels.codec, output);
        if (output.stream.error()) return failWrite(settings, input, output);
      }
    }
    if (got.end != InputEnd::notYet) {
      // A stream of unknown length ends where its writer stopped: after a whole frame that is
      // its normal end; inside one, or by a read error, it was cut. A declared length is owed.
      endedBetweenFrames = unknownLength && got.end == InputEnd::betweenFrames;
      inputEnded = !endedBetweenFrames;
      break;
    }
  }

  // When the input ended the header declares the whole frames read, as a truthful one would.
  const std::uint64_t finalDataSize = inputEnded || endedBetweenFrames
                                          ? (frame - 1) * format.blockAlign
                                          : std::uint64_t{input.dataSize};
  return finishRun(settings, input, output, processor, kernels.codec, finalDataSize, inputEnded);
}

}  // namespace tirk
