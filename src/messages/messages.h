// The program's exit statuses and its messages: one table of each status with its text, and the
// channels every part of the program reports through (printed, held, dropped, or kept for a quiet
// run's transcript), whose state is one object the program's entry makes.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

#include "messages/status.h"

namespace tirk {

// Where user messages go: standard error whenever the audio itself goes to standard output.
enum class MessageChannel { standardOutput, standardError };

// The ways a command line can be wrong, each with its text of status 13.
enum class BadArgument {
  none,
  unknownFlag,
  notACutoff,
  notAKernelSet,
  notAThreadCount,      // the value of -T or --threads
  needsValue,           // a flag that takes a value, given none
  oneTooMany,           // an argument after the high-pass cut-off
  notAThreadsVariable,  // TIRK_THREADS
};

// Where a message that is printed goes in the end: the standard stream of its channel, flushed
// at once, or a writer of a test's own (to keep the messages as text), given the context it was
// set with. A writer returns false when the message could not be written.
using MessageWriter = bool (*)(void* context, MessageChannel channel, const char* format,
                               std::va_list arguments);

// The state of the program's messages, one for the process, made by its entry and passed to every
// part that prints: for each channel whether it prints, holds or drops its messages, what it
// holds and whether a write failed; a quiet run's transcript; the writer at the end. Its fields
// are the functions' below.
struct Messages {
  explicit Messages(MessageWriter writer = nullptr, void* context = nullptr);

  enum class Delivery { print, hold, drop };
  MessageWriter writer;
  void* context;
  Delivery deliveries[2] = {Delivery::print, Delivery::print};
  bool writeFailed[2] = {false, false};
  std::string held[2];
  // The messages of a quiet run, kept until it ends. One run prints on one channel.
  bool keeping = false;
  MessageChannel keptChannel = MessageChannel::standardOutput;
  std::vector<char> kept;  // reserved at the start; grown only past a generous estimate
  std::size_t keptLength = 0;
};

// printf-style output on the channel.
void printMessage(Messages& messages, MessageChannel channel, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// True once a message printed on the channel could not be written (a full disk, /dev/full):
// a run that prints nothing else, as the usage text, fails by it.
bool messagesFailed(const Messages& messages, MessageChannel channel);

// Quiet mode: from here on the messages are kept in storage reserved now for about capacity
// bytes, instead of printed. False when that storage cannot be had (nothing is kept then).
// A channel that drops or holds its messages does so before they reach the transcript.
bool startTranscript(Messages& messages, std::size_t capacity);
// Ends quiet mode: with print, everything kept goes to its channel in one write, so that the
// transcripts of parallel runs do not interleave; without, it is dropped.
void endTranscript(Messages& messages, bool print);
// A channel whose descriptor must not carry the messages (it is the input, or the very file the
// audio goes to) drops them, as a closed one would, from this call on; what it held is dropped
// too.
void dropMessages(Messages& messages, MessageChannel channel);
// Keeps the channel's messages in memory while it is not yet known whether the file it shares
// with the audio output will be accepted: dropMessages then forgets them, releaseMessages prints
// them all (an output refused, a run that failed before it) and lets later ones through.
void holdMessages(Messages& messages, MessageChannel channel);
void releaseMessages(Messages& messages, MessageChannel channel);

// Prints the numbered message of a failure status. name is the input or output file name the
// message quotes; bits the bits per sample for status 8.
void reportStatus(Messages& messages, MessageChannel channel, Status status,
                  const std::string& name, int bits = 0);
// Prints the message of status 13 for the given fault, quoting the argument.
void reportBadArgument(Messages& messages, MessageChannel channel, BadArgument fault,
                       const std::string& argument);
// The line after a status 13 whose argument is one of the program's own flags, given after the
// names where it is no flag.
void reportFlagsGoFirst(Messages& messages, MessageChannel channel);

// The line that follows a failure's message to say why, as "(i)reason.\n".
void reportReason(Messages& messages, MessageChannel channel, const char* reason);

}  // namespace tirk
