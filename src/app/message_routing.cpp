// Where a run's messages go before the first is printed: the channel moved off the audio's
// stream, dropped when it is the input, held while it may be the output's file.
#include "app/run_settings.h"
#include "platform/platform.h"
#include "wave/wave_writer.h"

namespace tirk {
namespace {

// The output, or the vocals, as given: "-" or a name ("" for no vocals).
bool isStandardOutputName(const std::string& name, bool isStandardOutput) {
  return isStandardOutput || (!name.empty() && isStandardOutputFile(name));
}

// Each rule holds for the output and for the vocals alike: audio for either goes where the
// messages must not.
bool movesToStandardError(const std::string& name, bool isStandardOutput) {
  if (isStandardOutput) return true;
  if (name.empty()) return false;
  // Standard output's own file as the output: the audio goes there, the messages must not. A
  // terminal or the null device carries both as '-' would not: /dev/null stays a sink.
  if (isStandardOutputFile(name) && platform::isFileOrPipe(platform::kStandardOutput)) return true;
  // A closed stream named as the output is refused: where it can be seen.
  return closedStreamNamed(name) >= 0 && !platform::startedClosed(platform::kStandardError);
}

MessageChannel movedToStandardError(const RunSettings& settings) {
  return movesToStandardError(settings.outputName, settings.outputIsStandardOutput) ||
                 movesToStandardError(settings.vocalsName, settings.vocalsIsStandardOutput)
             ? MessageChannel::standardError
             : MessageChannel::standardOutput;
}

// A descriptor that stands for the given file: the same regular file, block device, FIFO or
// pipe. The null device holding a closed stream stands for none.
bool standsFor(int fd, const platform::FileIdentity& file) {
  return !platform::startedClosed(fd) && platform::isFileOrPipe(fd) && platform::isOpenOn(fd, file);
}

// The input's identity before it is opened.
bool inputIdentity(const RunSettings& settings, platform::FileIdentity& input) {
  return settings.inputIsStandardInput ? platform::identity(platform::kStandardInput, input)
                                       : platform::identity(settings.inputName, input);
}

}  // namespace

void routeMessages(RunSettings& settings, Messages& messages) {
  settings.channel = movedToStandardError(settings);
  const int channel = settings.channel == MessageChannel::standardError ? platform::kStandardError
                                                                        : platform::kStandardOutput;
  platform::FileIdentity input;
  platform::FileIdentity output;
  if (inputIdentity(settings, input) && standsFor(channel, input)) {
    dropMessages(messages, settings.channel);
  } else if (channel == platform::kStandardError &&
             (isStandardOutputName(settings.outputName, settings.outputIsStandardOutput) ||
              isStandardOutputName(settings.vocalsName, settings.vocalsIsStandardOutput)) &&
             !platform::startedClosed(platform::kStandardOutput) &&
             platform::identity(platform::kStandardOutput, output) && standsFor(channel, output)) {
    // `- 2>&1`: until the output is accepted no message may land where its header goes.
    settings.messagesShareOutput = true;
    holdMessages(messages, settings.channel);
  }
}

}  // namespace tirk
