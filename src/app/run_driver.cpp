#include <cstdio>

#include "app/run_settings.h"
#include "dsp/block_processor.h"

namespace tirk {
namespace {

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
      : channel_(channel), totalFrames_(totalFrames) {}

  void update(std::uint32_t frame) {
    const auto q = static_cast<std::int16_t>(static_cast<std::uint64_t>(frame) * 20u /
                                             totalFrames_);
    if (step_ >= q) return;
    step_ = q;
    printMessage(channel_, ".");
    if (step_ % 5 == 0) printMessage(channel_, "%d%c", step_ * 5, '%');
  }

 private:
  MessageChannel channel_;
  std::uint32_t totalFrames_;
  std::int16_t step_ = 0;
};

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
  for (std::uint64_t frame = 1; frame <= totalFrames; ++frame) {
    // A read error is no more silence than the end of the input is.
    if (input.stream.eof() || input.stream.error()) {
      reportStatus(settings.messages, Status::inputEnded, settings.inputName);
      input.stream.close();
      output.stream.close();
      return Status::inputEnded;
    }
    double left = 0.0;
    double right = 0.0;
    readSample(left, format.bitsPerSample, format.formatTag, input.stream);
    readSample(right, format.bitsPerSample, format.formatTag, input.stream);
    progress.update(static_cast<std::uint32_t>(frame));
    if (processor.pushFrame(left, right)) {
      processor.processBlock(kHopLength, output);
      processor.advanceWindow();
      patchSizes(output);
      if (output.stream.error()) return failWrite(settings, input, output);
    }
  }

  const std::uint32_t endFill = processor.fillCount();
  processor.clearFrom(endFill);
  for (int flush = 0; flush < 3; ++flush) {
    processor.processBlock(kHopLength, output);
    processor.advanceWindow();
    processor.clearFrom(kKeepLength);
    patchSizes(output);
  }
  if (endFill > kKeepLength) processor.processBlock(endFill - kKeepLength, output);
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
