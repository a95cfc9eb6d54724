#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include "wave/wave_format.h"

namespace tirk {
namespace {

std::string* capturedMessages = nullptr;

// Whether each channel (standard output, standard error) prints, holds or drops its messages.
enum class Delivery { print, hold, drop };
Delivery deliveries[2] = {Delivery::print, Delivery::print};
std::string heldMessages[2];

std::size_t indexOf(MessageChannel channel) {
  return channel == MessageChannel::standardError ? 1 : 0;
}

// Out of memory while holding loses the message, not the run.
void hold(MessageChannel channel, const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return;
  std::string& held = heldMessages[indexOf(channel)];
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
    {Status::outOfMemory, "\nError(14): Not enough memory.\n", Argument::none},
};

// Only on standard error, where the audio went to standard output and the input is often a
// pipe of unknown length.
constexpr const char* kInputEndedOnStandardError = "\nThis is not unexpected when using stdin.\n";

}  // namespace

void captureMessages(std::string* sink) {
  capturedMessages = sink;
}

void dropMessages(MessageChannel channel) {
  deliveries[indexOf(channel)] = Delivery::drop;
  std::string().swap(heldMessages[indexOf(channel)]);
}

void holdMessages(MessageChannel channel) {
  deliveries[indexOf(channel)] = Delivery::hold;
  // Room for what comes before the output is accepted: the banner and the input, format and
  // output lines.
  try {
    heldMessages[indexOf(channel)].reserve(4096);
  } catch (const std::bad_alloc&) {
  }
}

void releaseMessages(MessageChannel channel) {
  const std::size_t index = indexOf(channel);
  if (deliveries[index] != Delivery::hold) return;
  deliveries[index] = Delivery::print;
  printMessage(channel, "%s", heldMessages[index].c_str());
  std::string().swap(heldMessages[index]);
}

void printMessage(MessageChannel channel, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const Delivery delivery = deliveries[indexOf(channel)];
  if (delivery == Delivery::drop) {
  } else if (delivery == Delivery::hold) {
    hold(channel, format, arguments);
  } else if (capturedMessages != nullptr) {
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
      std::string text(static_cast<std::size_t>(length) + 1, '\0');
      std::vsnprintf(text.data(), text.size(), format, arguments);
      text.pop_back();
      *capturedMessages += text;
    }
  } else {
    // Each message is seen when it is printed, on a terminal, a pipe or a file alike: the
    // progress line shows a run that is still going, and an interrupted run leaves its log.
    std::FILE* stream = channel == MessageChannel::standardError ? stderr : stdout;
    std::vfprintf(stream, format, arguments);
    std::fflush(stream);
  }
  va_end(arguments);
}

void reportStatus(MessageChannel channel, Status status, const std::string& name, int bits) {
  for (const StatusText& entry : kStatusTexts) {
    if (entry.status != status) continue;
    switch (entry.argument) {
      case Argument::none:
        printMessage(channel, entry.format, 0);
        break;
      case Argument::name:
        printMessage(channel, entry.format, name.c_str());
        break;
      case Argument::bits:
        printMessage(channel, entry.format, bits);
        break;
    }
    break;
  }
  if (status == Status::inputEnded && channel == MessageChannel::standardError) {
    printMessage(channel, "%s", kInputEndedOnStandardError);
  }
}

void reportReason(MessageChannel channel, const char* reason) {
  printMessage(channel, "(i)%s.\n", reason);
}

}  // namespace tirk
