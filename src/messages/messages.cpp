// The exit statuses' one table of texts, and the message channel: printed, held, dropped, or
// kept for a quiet run's transcript.
#include "messages/messages.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tirk {
namespace {

// Each message is seen when it is printed, on a terminal, a pipe or a file alike: the progress
// line shows a run that is still going, and an interrupted run leaves its log.
bool writeToStandardStream(void*, MessageChannel channel, const char* format,
                           std::va_list arguments) {
  std::FILE* stream = channel == MessageChannel::standardError ? stderr : stdout;
  const int written = std::vfprintf(stream, format, arguments);
  return std::fflush(stream) == 0 && written >= 0;
}

void keep(Messages& messages, MessageChannel channel, const char* format, va_list arguments) {
  messages.keptChannel = channel;
  std::vector<char>& kept = messages.kept;
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(kept.data() + messages.keptLength,
                                    kept.size() - messages.keptLength, format, copy);
  va_end(copy);
  if (length <= 0) return;
  const auto needed = static_cast<std::size_t>(length);
  if (messages.keptLength + needed >= kept.size()) {
    kept.resize(messages.keptLength + needed + 1);
    std::vsnprintf(kept.data() + messages.keptLength, needed + 1, format, arguments);
  }
  messages.keptLength += needed;
}

std::size_t indexOf(MessageChannel channel) {
  return channel == MessageChannel::standardError ? 1 : 0;
}

// Out of memory while holding loses the message, not the run.
void hold(Messages& messages, MessageChannel channel, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return;
  std::string& held = messages.held[indexOf(channel)];
  try {
    const std::size_t start = held.size();
    held.resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(held.data() + start, static_cast<std::size_t>(length) + 1, format, arguments);
    held.pop_back();
  } catch (const std::bad_alloc&) {
  }
}

enum class Argument { none, name, bits };

struct StatusText {
  Status status;
  const char* format;
  Argument argument;
  BadArgument fault = BadArgument::none;  // which text of status 13
};

// Every failure status with its one message. The spelling is the program's own and is kept
// exactly, since users and scripts match on it.
constexpr StatusText kStatusTexts[] = {
    {Status::inputOpenFailed, "\n\nError(1): Could not open input file \"%s\".\n", Argument::name},
    {Status::outputOpenFailed, "\nError(2): Could not open output file \"%s\".\n", Argument::name},
    {Status::notRiff, "\n\nError(3): \"%s\" is not a standrad RIFF file.\n", Argument::name},
    {Status::notWave, "\n\nError(4): Could not find correct WAVE header form \"%s\".\n",
     Argument::name},
    {Status::noFormatChunk, "\n\nError(5): Could not find correct chunk header form \"%s\".\n",
     Argument::name},
    {Status::notPcmOrFloat, "\nError(6): \"%s\" is not a PCM or IEEE float wave file.\n",
     Argument::name},
    {Status::notStereo, "\nError(7): \"%s\" is not stereo.\n", Argument::name},
    {Status::unsupportedBits, "\nError(8): Tirk could not process %d bit wave files.\n",
     Argument::bits},
    {Status::nonStandard, "\nError(9): Tirk could not process non-standrad wave files.\n",
     Argument::none},
    {Status::noDataChunk, "\nError(10): Could not find correct data header form \"%s\".\n",
     Argument::name},
    {Status::inputEnded, "\nError(11): EOF(End of file) of input file detected.\n", Argument::none},
    {Status::outputWriteFailed, "\nError(12): Could not write output file \"%s\".\n",
     Argument::name},
    {Status::badArguments, "\nError(13): Unknown flag \"%s\".\n", Argument::name,
     BadArgument::unknownFlag},
    {Status::badArguments, "\nError(13): \"%s\" is not a cut-off frequency in Hz.\n",
     Argument::name, BadArgument::notACutoff},
    {Status::badArguments,
     "\nError(13): TIRK_KERNELS=%s is not a kernel set this processor runs.\n", Argument::name,
     BadArgument::notAKernelSet},
    {Status::badArguments, "\nError(13): \"%s\" is not a number of threads from 0 to 64.\n",
     Argument::name, BadArgument::notAThreadCount},
    {Status::badArguments, "\nError(13): \"%s\" needs a value.\n", Argument::name,
     BadArgument::needsValue},
    {Status::badArguments, "\nError(13): \"%s\" is one argument too many.\n", Argument::name,
     BadArgument::oneTooMany},
    {Status::badArguments,
     "\nError(13): TIRK_THREADS=%s is not a number of threads from 0 to 64.\n", Argument::name,
     BadArgument::notAThreadsVariable},
    {Status::outOfMemory, "\nError(14): Not enough memory.\n", Argument::none},
};

// Only on standard error, where the audio went to standard output and the input is often a
// pipe of unknown length.
constexpr const char* kInputEndedOnStandardError = "\nThis is not unexpected when using stdin.\n";

// After a status 13 that quotes one of the flags: a flag typed after the names.
constexpr const char* kFlagsGoFirst = "(i)Flags go before <infile>.\n";

}  // namespace

Messages::Messages(MessageWriter writer, void* context)
    : writer(writer != nullptr ? writer : writeToStandardStream), context(context) {}

bool messagesFailed(const Messages& messages, MessageChannel channel) {
  return messages.writeFailed[indexOf(channel)];
}

void dropMessages(Messages& messages, MessageChannel channel) {
  messages.deliveries[indexOf(channel)] = Messages::Delivery::drop;
  std::string().swap(messages.held[indexOf(channel)]);
}

void holdMessages(Messages& messages, MessageChannel channel) {
  messages.deliveries[indexOf(channel)] = Messages::Delivery::hold;
  // Room for what comes before the output is accepted: the banner and the input, format and
  // output lines.
  try {
    messages.held[indexOf(channel)].reserve(4096);
  } catch (const std::bad_alloc&) {
  }
}

void releaseMessages(Messages& messages, MessageChannel channel) {
  const std::size_t index = indexOf(channel);
  if (messages.deliveries[index] != Messages::Delivery::hold) return;
  messages.deliveries[index] = Messages::Delivery::print;
  printMessage(messages, channel, "%s", messages.held[index].c_str());
  std::string().swap(messages.held[index]);
}

void printMessage(Messages& messages, MessageChannel channel, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const Messages::Delivery delivery = messages.deliveries[indexOf(channel)];
  if (delivery == Messages::Delivery::drop) {
  } else if (delivery == Messages::Delivery::hold) {
    hold(messages, channel, format, arguments);
  } else if (messages.keeping) {
    keep(messages, channel, format, arguments);
  } else if (!messages.writer(messages.context, channel, format, arguments)) {
    messages.writeFailed[indexOf(channel)] = true;
  }
  va_end(arguments);
}

bool startTranscript(Messages& messages, std::size_t capacity) {
  try {
    messages.kept.resize(capacity);
  } catch (const std::bad_alloc&) {
    return false;
  }
  messages.keptLength = 0;
  messages.keeping = true;
  return true;
}

void endTranscript(Messages& messages, bool print) {
  if (!messages.keeping) return;
  messages.keeping = false;
  const int fd = messages.keptChannel == MessageChannel::standardError ? platform::kStandardError
                                                                       : platform::kStandardOutput;
  // One write takes it all, except on a channel that accepts less at a time.
  for (std::size_t done = 0; print && done < messages.keptLength;) {
    const std::ptrdiff_t put =
        platform::writeSome(fd, messages.kept.data() + done, messages.keptLength - done);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  messages.keptLength = 0;
}

namespace {

void report(Messages& messages, MessageChannel channel, Status status, BadArgument fault,
            const std::string& name, int bits) {
  for (const StatusText& entry : kStatusTexts) {
    if (entry.status != status || entry.fault != fault) continue;
    switch (entry.argument) {
      case Argument::none:
        printMessage(messages, channel, entry.format, 0);
        break;
      case Argument::name:
        printMessage(messages, channel, entry.format, name.c_str());
        break;
      case Argument::bits:
        printMessage(messages, channel, entry.format, bits);
        break;
    }
    break;
  }
}

}  // namespace

void reportStatus(Messages& messages, MessageChannel channel, Status status,
                  const std::string& name, int bits) {
  report(messages, channel, status, BadArgument::none, name, bits);
  if (status == Status::inputEnded && channel == MessageChannel::standardError) {
    printMessage(messages, channel, "%s", kInputEndedOnStandardError);
  }
}

void reportBadArgument(Messages& messages, MessageChannel channel, BadArgument fault,
                       const std::string& argument) {
  report(messages, channel, Status::badArguments, fault, argument, 0);
}

void reportFlagsGoFirst(Messages& messages, MessageChannel channel) {
  printMessage(messages, channel, "%s", kFlagsGoFirst);
}

void reportReason(Messages& messages, MessageChannel channel, const char* reason) {
  printMessage(messages, channel, "(i)%s.\n", reason);
}

}  // namespace tirk
