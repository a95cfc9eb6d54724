// One run from the accepted input to its status, set up: the cut-offs and the filters, every
// buffer and thread the run needs before anything is opened, the output and the vocals opened in
// their steps, and then the threads' work (run_threads.cpp) to the run's end (output_stage.cpp).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "app/output_stage.h"
#include "app/run_settings.h"
#include "app/run_threads.h"
#include "dsp/block_processor.h"
#include "platform/platform.h"
#include "wave/flac_writer.h"
#include "wave/sample_codec.h"
#include "wave/wave_writer.h"

namespace tirk {
namespace {

// The most threads a run takes by itself, one per processor it may run on up to this: past it
// the emission, which only one thread can do, sets the pace.
constexpr unsigned kMostThreadsByDefault = 8;
// Up to this many threads a file the run emptied has its bytes handed to the disk as they are
// written (see OutputStream); past it the emission and the writing set the pace, and a hint
// that waits for the disk's queue would hold up the writing: there the close writes the file
// out, as the system would (eight threads 0.120 s with the close's writeout, 0.131 s with the
// hints; two threads 0.242 against 0.227 s, four 0.160 against 0.151 s; the disk idle at the
// start of each run).
constexpr unsigned kMostThreadsHandingOnWriteback = 4;

// The threads the run asks for: 0 for one per processor the process may run on, at most
// kMostThreadsByDefault.
unsigned threadsWanted(const RunSettings& settings) {
  if (settings.threads != 0) return settings.threads;
  return std::clamp(platform::processorsAvailable(), 1u, kMostThreadsByDefault);
}

// The blocks whose samples stay in the emitter, emitted and waiting for the writing. With one
// the emission encodes them: below six threads, where the analyses set the pace, and with the
// vocals, whose places cost twice as much, that costs least memory (at four, the writing's
// encoding measured no faster; at five, and with the vocals, the places would cost more than
// 1 MB a thread). From six on, where the emission sets the pace, the writing encodes each block
// instead, taking the encoding off the emission, which only one thread at a time can do; the
// writing then takes nearly as long a block as the emission, and a few blocks between them
// absorb its uneven system calls (two measured slower than eight threads' emission encoding;
// 128 KiB each).
std::uint32_t emitterPlacesFor(unsigned threads, bool withVocals) {
  return threads < 6 || withVocals ? 1 : 5;
}

// The run's storage for its threads, or, where memory is short for them, for one.
std::unique_ptr<RunStorage> storageFor(unsigned& threads, std::uint16_t blockAlign,
                                       const BlockKernels& kernels, const BlockTables& tables,
                                       bool withVocals, std::uint32_t emitterPlaces) {
  if (threads > 1) {
    try {
      return std::make_unique<RunStorage>(threads, blockAlign, kernels, tables, withVocals,
                                          emitterPlaces);
    } catch (const std::bad_alloc&) {
      threads = 1;
    }
  }
  return std::make_unique<RunStorage>(threads, blockAlign, kernels, tables, withVocals,
                                      emitterPlaces);
}

constexpr const char* kFlacHoldsIntegers =
    "FLAC holds 8- to 24-bit integer samples: give a .wav name";

// Error 2 for a file the run will not write, and the line that says why.
Status refuseOutput(Messages& messages, const RunSettings& settings, const std::string& name,
                    const char* reason) {
  reportStatus(messages, settings.channel, Status::outputOpenFailed, name);
  reportReason(messages, settings.channel, reason);
  return Status::outputOpenFailed;
}

// The identity of the file the vocals' name leads to, before it is opened; false for none.
bool vocalsIdentity(const RunSettings& settings, platform::FileIdentity& identity) {
  return settings.vocalsIsStandardOutput ? platform::identity(platform::kStandardOutput, identity)
                                         : platform::identity(settings.vocalsName, identity);
}

// The vocals would go into the output's own file, both writing over each other: one file by two
// names (a link included), or standard output's file by name and as "-". A character device keeps
// no bytes, so the null device may take both.
bool isTheOutputFile(const RunSettings& settings, const WaveOutput& output,
                     const platform::FileIdentity& vocals) {
  platform::FileIdentity own;
  if (!output.stream.identity(own) || !(own == vocals)) return false;
  return settings.vocalsIsStandardOutput ? platform::isFileOrPipe(platform::kStandardOutput)
                                         : !platform::isCharacterDevice(settings.vocalsName);
}

// Every check of the vocals that needs no question, with the output open: its own refusals, and
// then the output's file. A closed standard stream the name leads to is refused for that.
Status openVocals(Messages& messages, const RunSettings& settings, const WaveInput& input,
                  const WaveOutput& output, WaveOutput& vocals, bool flacRefused) {
  const std::string& name = settings.vocalsName;
  if (flacRefused) return refuseOutput(messages, settings, name, kFlacHoldsIntegers);
  constexpr const char* kIsTheOutput = "It is the output file";
  platform::FileIdentity named;
  const bool closed = !settings.vocalsIsStandardOutput && closedStreamNamed(name) >= 0;
  const bool bothStandardOutput =
      settings.vocalsIsStandardOutput && settings.outputIsStandardOutput;
  if (bothStandardOutput ||
      (!closed && vocalsIdentity(settings, named) && isTheOutputFile(settings, output, named))) {
    return refuseOutput(messages, settings, name, kIsTheOutput);
  }
  const Status status =
      openOutput(name, settings.vocalsIsStandardOutput, messages, settings.channel, input, vocals);
  if (status != Status::ok) return status;
  // What was opened decides, should the name have led elsewhere a moment before.
  platform::FileIdentity opened;
  if (vocals.stream.identity(opened) && isTheOutputFile(settings, output, opened)) {
    abandonOutput(name, vocals);
    return refuseOutput(messages, settings, name, kIsTheOutput);
  }
  return Status::ok;
}

// Opens the output and the vocals, when the run writes them, in steps: the output's line and its
// checks, the vocals' line and theirs, the questions of overwriting (the output's first), and only
// then is each emptied and given its header. A run refused at either leaves both names as they
// were: an existing file untouched, a file this run created removed.
Status openOutputs(Messages& messages, const RunSettings& settings, const WaveInput& input,
                   WaveOutput& output, WaveOutput* vocals, bool vocalsFlacRefused) {
  const std::string& outputName = settings.outputName;
  const std::string& vocalsName = settings.vocalsName;
  const MessageChannel channel = settings.channel;
  const auto abandonVocals = [&] {
    if (vocals != nullptr) abandonOutput(vocalsName, *vocals);
  };
  printMessage(messages, channel, "Output: %s\n", outputName.c_str());
  Status status =
      openOutput(outputName, settings.outputIsStandardOutput, messages, channel, input, output);
  if (status != Status::ok) return status;
  if (vocals != nullptr) {
    printMessage(messages, channel, "Vocals: %s\n", vocalsName.c_str());
    status = openVocals(messages, settings, input, output, *vocals, vocalsFlacRefused);
    if (status != Status::ok) {
      abandonOutput(outputName, output);
      return status;
    }
    // Vocals for a closed standard output can never be written: the run ends as it would at
    // their first write, but before the output's file is emptied for nothing.
    if (settings.vocalsIsStandardOutput && platform::startedClosed(platform::kStandardOutput)) {
      abandonVocals();
      abandonOutput(outputName, output);
      reportStatus(messages, channel, Status::outputWriteFailed, vocalsName);
      reportReason(messages, channel, "Standard output is closed");
      return Status::outputWriteFailed;
    }
  }
  status = settleOverwrite(outputName, settings.overwrite, messages, channel, output);
  if (status != Status::ok) {
    abandonVocals();
    return status;
  }
  if (vocals != nullptr) {
    status = settleOverwrite(vocalsName, settings.overwrite, messages, channel, *vocals);
    if (status != Status::ok) {
      abandonOutput(outputName, output);
      return status;
    }
  }
  status = startOutput(outputName, messages, channel, input, output);
  if (status != Status::ok) {
    abandonVocals();
    return status;
  }
  if (vocals != nullptr) {
    status = startOutput(vocalsName, messages, channel, input, *vocals);
    if (status != Status::ok) abandonOutput(outputName, output);
  }
  return status;
}

}  // namespace

Status processFile(RunSettings& settings, Messages& messages, WaveInput& input,
                   const KernelSet& kernels) {
  // Everything the run needs is allocated before the output is opened, its threads' stacks
  // included: a run that runs out of memory leaves the output as it was.
  clampCutoffs(settings, input.format.sampleRate);
  // A .flac name asks for FLAC, which holds only integers of up to 24 bits: anything else is
  // refused before the output is opened. The vocals' name is refused so at their turn.
  std::optional<FlacWriter> flac;
  if (!settings.outputIsStandardOutput && isFlacOutputName(settings.outputName)) {
    if (!flacHolds(input.format)) {
      printMessage(messages, settings.channel, "Output: %s\n", settings.outputName.c_str());
      input.stream.close();
      return refuseOutput(messages, settings, settings.outputName, kFlacHoldsIntegers);
    }
    flac.emplace(input.format);
  }
  const bool withVocals = !settings.vocalsName.empty();
  std::optional<FlacWriter> vocalsFlac;
  bool vocalsFlacRefused = false;
  if (withVocals && !settings.vocalsIsStandardOutput && isFlacOutputName(settings.vocalsName)) {
    vocalsFlacRefused = !flacHolds(input.format);
    if (!vocalsFlacRefused) vocalsFlac.emplace(input.format);
  }
  const auto rate = static_cast<float>(input.format.sampleRate);
  const BlockTables tables;
  unsigned threads = threadsWanted(settings);
  const std::uint32_t emitterPlaces = emitterPlacesFor(threads, withVocals);
  BlockEmitter emitter(kernels.block, designLowPass(rate, settings.lowpass),
                       designHighPass(rate, settings.highpass), withVocals, emitterPlaces);
  const std::unique_ptr<RunStorage> storage = storageFor(
      threads, input.format.blockAlign, kernels.block, tables, withVocals, emitterPlaces);

  WaveOutput output;
  output.waveHeader = !flac;
  // The vocals' stream and its buffer only for a run that writes them.
  std::optional<WaveOutput> vocals;
  if (withVocals) {
    vocals.emplace();
    vocals->waveHeader = !vocalsFlac;
  }
  const OutputFile outputFile{settings.outputName, output, flac ? &*flac : nullptr};
  std::optional<OutputFile> vocalsFile;
  if (vocals) {
    vocalsFile.emplace(
        OutputFile{settings.vocalsName, *vocals, vocalsFlac ? &*vocalsFlac : nullptr});
  }
  // The input's encoding is the output's: one codec reads and writes, chosen here once.
  const FrameCodec codec = frameCodecFor(kernels.codec, input.encoding);
  OutputStage outputStage(messages, settings, input, outputFile, vocalsFile, emitter, codec);
  // A thread blocked in a read of a pipe must not hold the run once the output has failed.
  const InputWakeup wakeup(threads > 1);
  input.stream.wakeWith(wakeup.get());
  Run run(input, codec, *storage, outputStage, wakeup.get());
  Status status = Status::ok;
  {
    const Helpers helpers(run, *storage, threads);
    status = openOutputs(messages, settings, input, output, vocals ? &*vocals : nullptr,
                         vocalsFlacRefused);
    // The messages share a file the audio goes to: accepted, it holds the audio; refused, it is
    // another run's (the lock is the one refusal left for such a file).
    if (settings.messagesShareOutput) dropMessages(messages, settings.channel);
    if (status == Status::ok) {
      if (threads > kMostThreadsHandingOnWriteback) {
        output.stream.leaveWritebackToClose();
        if (vocals) vocals->stream.leaveWritebackToClose();
      }
      if (flac) flac->start(output);
      if (vocalsFlac) vocalsFlac->start(*vocals);
      printMessage(messages, settings.channel, "(i)Lowpass: %.1f Hz, Highpass: %.1f Hz\n",
                   static_cast<double>(settings.lowpass), static_cast<double>(settings.highpass));
      printMessage(messages, settings.channel, "(!)Press [Ctrl+C] to exit\n(i)Process: ");
      status = outputStage.start();
    }
    run.begin(status == Status::ok);
    if (status == Status::ok) run.work(storage->analysers[0]);
  }
  if (status != Status::ok) {
    input.stream.close();
    return status;
  }
  if (run.failed()) {
    input.stream.close();
    return outputStage.status();
  }
  return outputStage.finish(run.end());
}

}  // namespace tirk
