#include "app/run_settings.h"
#include "platform/platform.h"
#include "wave/wave_writer.h"

namespace tirk {
namespace {

MessageChannel movedToStandardError(const RunSettings& settings) {
  if (settings.outputIsStandardOutput) return MessageChannel::standardError;
  // Standard output's own file as the output: the audio goes there, the messages must not. A
  // terminal or the null device carries both as '-' would not: /dev/null stays a sink.
  if (isStandardOutputFile(settings.outputName) &&
      platform::isFileOrPipe(platform::kStandardOutput)) {
    return MessageChannel::standardError;
  }
  // A closed stream named as the output is refused: where it can be seen.
  if (closedStreamNamed(settings.outputName) >= 0 &&
      !platform::startedClosed(platform::kStandardError)) {
    return MessageChannel::standardError;
  }
  return MessageChannel::standardOutput;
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

void routeMessages(RunSettings& settings) {
  settings.messages = movedToStandardError(settings);
  const int channel = settings.messages == MessageChannel::standardError
                          ? platform::kStandardError
                          : platform::kStandardOutput;
  platform::FileIdentity input;
  platform::FileIdentity output;
  if (inputIdentity(settings, input) && standsFor(channel, input)) {
    dropMessages(settings.messages);
  } else if (channel == platform::kStandardError &&
             (settings.outputIsStandardOutput || isStandardOutputFile(settings.outputName)) &&
             !platform::startedClosed(platform::kStandardOutput) &&
             platform::identity(platform::kStandardOutput, output) && standsFor(channel, output)) {
    // `- 2>&1`: until the output is accepted no message may land where its header goes.
    settings.messagesShareOutput = true;
    holdMessages(settings.messages);
  }
}

}  // namespace tirk
