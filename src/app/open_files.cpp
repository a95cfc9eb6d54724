// Opening the input and the outputs, with every line the user sees of it: the wave layer reads
// and opens and returns what happened, and this prints it on the run's channel, in the order the
// steps happen. The question before an overwrite is put here too.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/run_settings.h"
#include "platform/platform.h"

namespace tirk {
namespace {

// The line that completes "Input: ". WAVE's (RIFF, RF64, Wave64) shows its rate as a signed
// number, as it always has; a channel count fits in either form.
void printFormatLine(Messages& messages, MessageChannel channel, const FormatLine& format) {
  switch (format.container) {
    case Container::wave:
    case Container::rf64:
    case Container::wave64:
      if (format.formatTag == kFormatPcm) printMessage(messages, channel, "(Windows PCM");
      if (format.formatTag == kFormatFloat) printMessage(messages, channel, "(IEEE float");
      printMessage(messages, channel, ", %d Hz, %u bit, ",
                   static_cast<std::int32_t>(format.sampleRate), format.bits);
      break;
    case Container::aiff:
    case Container::caf:
      printMessage(messages, channel, "(%s %s, %u Hz, %u bit, ",
                   format.container == Container::aiff ? "AIFF" : "CAF",
                   format.formatTag == kFormatFloat ? "float" : "PCM", format.sampleRate,
                   format.bits);
      break;
    case Container::flac:
      printMessage(messages, channel, "(FLAC, %u Hz, %u bit, ", format.sampleRate, format.bits);
      break;
  }
  if (format.channels == 1) {
    printMessage(messages, channel, "mono)\n");
  } else if (format.channels == 2) {
    printMessage(messages, channel, "stereo)\n");
  } else {
    printMessage(messages, channel, "%u channels)\n", format.channels);
  }
}

// Error 2 and the line that says why, for a step that refused the output.
Status reportOutput(Messages& messages, MessageChannel channel, const std::string& outputName,
                    const OutputResult& result) {
  if (result.status != Status::ok) {
    reportStatus(messages, channel, result.status, outputName);
    reportReason(messages, channel, result.reason);
  }
  return result.status;
}

// Puts a question to the person at the terminal: printed on standard error whatever the channel
// and in quiet mode too (it is no message of the run, and is kept out of its transcript), then
// one line of answer read from standard input. True when the answer begins with 'y' or 'Y'; an
// end of input is no.
__attribute__((format(printf, 1, 2))) bool askOnTerminal(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fflush(stderr);
  // The whole line, one byte at a time, so that nothing typed after it is taken from the terminal.
  char first = '\0';
  for (bool any = false;;) {
    char c = '\0';
    if (platform::readSome(platform::kStandardInput, &c, 1) != 1) break;
    if (!any) first = c;
    any = true;
    if (c == '\n') break;
  }
  return first == 'y' || first == 'Y';
}

}  // namespace

Status reportInput(Messages& messages, MessageChannel channel, const std::string& inputName,
                   const InputResult& result) {
  if (result.formatRead) printFormatLine(messages, channel, result.format);
  if (result.status == Status::ok) return Status::ok;
  reportStatus(messages, channel, result.status, inputName, static_cast<int>(result.format.bits));
  if (result.reason != nullptr) reportReason(messages, channel, result.reason);
  if (result.lookalike != nullptr) {
    const std::string hint =
        std::string("It looks like ") + result.lookalike + " audio: convert it to WAVE first";
    reportReason(messages, channel, hint.c_str());
    if (result.needsFile) reportReason(messages, channel, "Give it as a file, not a pipe");
  }
  return result.status;
}

Status openInput(const std::string& inputName, bool isStandardInput, Messages& messages,
                 MessageChannel channel, WaveInput& input) {
  return reportInput(messages, channel, inputName,
                     openWaveInput(inputName, isStandardInput, input));
}

Status readHeader(const std::string& inputName, Messages& messages, MessageChannel channel,
                  WaveInput& input) {
  return reportInput(messages, channel, inputName, readWaveHeader(input));
}

Status openOutput(const std::string& outputName, bool isStandardOutput, Messages& messages,
                  MessageChannel channel, const WaveInput& input, WaveOutput& output) {
  return reportOutput(messages, channel, outputName,
                      openOutputStream(outputName, isStandardOutput, input, output));
}

Status settleOverwrite(const std::string& outputName, Overwrite overwrite, Messages& messages,
                       MessageChannel channel, WaveOutput& output) {
  // Only bytes a file held are at stake: not a new or empty file, a device, a FIFO, nor standard
  // output's own file, which is written after what it holds.
  if (!output.stream.heldBytes() || overwrite == Overwrite::yes) return Status::ok;
  bool overwritten = false;
  if (overwrite == Overwrite::ask) {
    // Scripts and batch runners have no terminal as standard input and overwrite as ever. Where
    // one is, a person may be asked only where they see it: standard error on a terminal, and
    // the process in the terminal's foreground (a background job reading it would be stopped).
    if (!platform::isTerminal(platform::kStandardInput)) {
      overwritten = true;
    } else if (platform::isTerminal(platform::kStandardError) && platform::inTerminalForeground()) {
      overwritten =
          askOnTerminal("File \"%s\" already exists. Overwrite? [y/N] ", outputName.c_str());
    }
  }
  if (overwritten) return Status::ok;
  abandonOutput(outputName, output);
  return reportOutput(messages, channel, outputName,
                      {Status::outputOpenFailed, "It already exists (-y overwrites it)"});
}

Status startOutput(const std::string& outputName, Messages& messages, MessageChannel channel,
                   const WaveInput& input, WaveOutput& output) {
  return reportOutput(messages, channel, outputName, startOutputStream(outputName, input, output));
}

Status openWaveOutput(const std::string& outputName, bool isStandardOutput, Overwrite overwrite,
                      Messages& messages, MessageChannel channel, const WaveInput& input,
                      WaveOutput& output) {
  printMessage(messages, channel, "Output: %s\n", outputName.c_str());
  Status status = openOutput(outputName, isStandardOutput, messages, channel, input, output);
  if (status == Status::ok)
    status = settleOverwrite(outputName, overwrite, messages, channel, output);
  if (status == Status::ok) status = startOutput(outputName, messages, channel, input, output);
  return status;
}

}  // namespace tirk
