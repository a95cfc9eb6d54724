#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/run_settings.h"
#include "platform/platform.h"

namespace tirk {
namespace {

// The C library's conversion: leading blanks skipped, the longest numeric prefix taken, 0 when
// there is none; never a failure. "nan" counts as no number too: it would pass every clamp and
// make every filter coefficient not a number.
float cutoffArgument(const char* text) {
  const double value = std::strtod(text, nullptr);
  return std::isnan(value) ? 0.0f : static_cast<float>(value);
}

}  // namespace

RunSettings parseArguments(int argc, const char* const* argv) {
  RunSettings settings;
  settings.inputName = argv[1];
  settings.inputIsStandardInput = argv[1][0] == '-';
  if (argc > 2) {
    settings.outputName = argv[2];
    settings.outputIsStandardOutput = argv[2][0] == '-';
  } else {
    settings.outputName = settings.inputName + ".tirk.wav";
  }
  settings.messages = settings.outputIsStandardOutput ? MessageChannel::standardError
                                                      : MessageChannel::standardOutput;
  if (argc > 3) settings.lowpass = cutoffArgument(argv[3]);
  if (argc > 4) settings.highpass = cutoffArgument(argv[4]);
  return settings;
}

void printBanner(MessageChannel channel) {
  printMessage(channel, "Tirk Version %s\n", kVersion);
  printMessage(channel, "(%s)\n", kProjectAddress);
}

void printUsage(const char* invocationName) {
  printBanner(MessageChannel::standardOutput);
  printMessage(MessageChannel::standardOutput,
               "\nUsage: %s <infile> - for stdin [outfile] - for stdout [options]\n",
               invocationName);
  printMessage(MessageChannel::standardOutput, "\nOptions: <lowpass> <highpass>\n");
  printMessage(MessageChannel::standardOutput,
               "\n<lowpass>: Cutoff frequency (in Hz) for low-pass filter\n");
  printMessage(MessageChannel::standardOutput,
               "<highpass>: Cutoff frequency (in Hz) for high-pass filter\n");
  printMessage(MessageChannel::standardOutput, "\nExample: %s input.wav output.wav 200 8000\n",
               invocationName);
}

void clampCutoffs(RunSettings& settings, std::uint32_t sampleRate) {
  // Unsigned on purpose: a rate of 0 or 1 wraps to the largest limit.
  const std::uint32_t limit = sampleRate / 2u - 1u;
  // Both sides are exact as doubles, so these compare the real values; NaN fails them all.
  const double upper = static_cast<double>(limit);
  if (settings.lowpass < 1.0f || static_cast<double>(settings.lowpass) > upper) {
    settings.lowpass = 1.0f;
  }
  if (settings.highpass < 1.0f || static_cast<double>(settings.highpass) > upper) {
    settings.highpass = static_cast<float>(limit);
  }
  if (settings.lowpass > settings.highpass) settings.highpass = settings.lowpass;
}

int runProgram(int argc, const char* const* argv) {
  // Nothing may be opened before this: with no safe descriptor, no file is opened at all.
  if (!platform::prepareProcess()) return static_cast<int>(Status::inputOpenFailed);
  if (argc == 1) {
    printUsage(argv[0]);
    return 0;
  }
  if (argc < 1) return 0;
  RunSettings settings;
  Status status = Status::ok;
  // Every allocation of the run comes before its output is opened, so running out of memory
  // ends it with nothing written.
  try {
    settings = parseArguments(argc, argv);
    routeMessages(settings);
    printBanner(settings.messages);
    printMessage(settings.messages, "Input: %s ", settings.inputName.c_str());
    WaveInput input;
    status =
        openWaveInput(settings.inputName, settings.inputIsStandardInput, settings.messages, input);
    if (status == Status::ok) status = processFile(settings, input);
  } catch (const std::bad_alloc&) {
    status = Status::outOfMemory;
    reportStatus(settings.messages, status, "");
  }
  // Messages held for an output that was never accepted are the run's to show.
  releaseMessages(settings.messages);
  return static_cast<int>(status);
}

}  // namespace tirk
