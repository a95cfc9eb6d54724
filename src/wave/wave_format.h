// RIFF WAVE records, the sample codec, the input reader and the output writer, plus the exit
// statuses and the message channel that every part of the program reports through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wave/byte_stream.h"

namespace tirk {

// ---- Messages and statuses -------------------------------------------------------------------

// Where user messages go: standard error whenever the audio itself goes to standard output.
enum class MessageChannel { standardOutput, standardError };

// The process exit statuses; each failure has exactly one message (see statusMessage).
enum class Status : int {
  ok = 0,
  inputOpenFailed = 1,
  outputOpenFailed = 2,
  notRiff = 3,
  notWave = 4,
  noFormatChunk = 5,
  notPcmOrFloat = 6,
  notStereo = 7,
  unsupportedBits = 8,
  nonStandard = 9,
  noDataChunk = 10,
  inputEnded = 11,
  outputWriteFailed = 12,
  // A command line that cannot be meant as written: an unknown flag, a cut-off that is no
  // number. Its messages name the argument, so they are printed where the argument is checked.
  badArguments = 13,
  outOfMemory = 14,
};

// printf-style output on the channel. Tests may divert every message into a string.
void printMessage(MessageChannel channel, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void captureMessages(std::string* sink);

// A channel whose descriptor must not carry the messages (it is the input, or the very file the
// audio goes to) drops them, as a closed one would, from this call on; what it held is dropped
// too.
void dropMessages(MessageChannel channel);
// Keeps the channel's messages in memory while it is not yet known whether the file it shares
// with the audio output will be accepted: dropMessages then forgets them, releaseMessages prints
// them all (an output refused, a run that failed before it) and lets later ones through.
void holdMessages(MessageChannel channel);
void releaseMessages(MessageChannel channel);

// Prints the numbered message of a failure status. name is the input or output file name the
// message quotes; bits the bits per sample for status 8.
void reportStatus(MessageChannel channel, Status status, const std::string& name, int bits = 0);

// The line that follows a failure's message to say why, as "(i)reason.\n".
void reportReason(MessageChannel channel, const char* reason);

// ---- Records ---------------------------------------------------------------------------------

inline constexpr std::uint16_t kFormatPcm = 1;
inline constexpr std::uint16_t kFormatFloat = 3;
inline constexpr std::uint32_t kHeaderLength = 44;
// A data size that gives no frame limit: the run reads until the input ends.
inline constexpr std::uint32_t kUnknownDataSize = 0xFFFFFFFFu;

struct ChunkHeader {
  char id[4];
  std::uint32_t size;
};

// The 16-byte format record, kept exactly as found in the input.
struct WaveFormat {
  std::uint16_t formatTag;
  std::uint16_t channels;
  std::uint32_t sampleRate;
  std::uint32_t byteRate;
  std::uint16_t blockAlign;
  std::uint16_t bitsPerSample;
};

// ---- Input -----------------------------------------------------------------------------------

struct WaveInput {
  InputStream stream;
  bool isStandardInput = false;
  WaveFormat format{};
  // Declared size of the data chunk; kUnknownDataSize for a stream that declares 0.
  std::uint32_t dataSize = 0;
};

// Opens the input (a named file, or standard input), reads and checks its header, completes
// the "Input: " line with the format description and leaves the stream at the first sample
// byte. On failure the message has been printed and the stream closed.
Status openWaveInput(const std::string& inputName, bool isStandardInput, MessageChannel messages,
                     WaveInput& input);

// The header checks on a stream that is already attached (a file, a pipe or memory).
Status readWaveHeader(const std::string& inputName, MessageChannel messages, WaveInput& input);

// ---- Samples ---------------------------------------------------------------------------------

// Decodes one sample in the encoding's own units. Returns 1 when the whole sample was read,
// 0 otherwise (end of input, read error, or an encoding that does not exist); a sample cut
// short by the end of input reads as 0.0.
int readSample(double& value, std::uint16_t bitsPerSample, std::uint16_t formatTag,
               InputStream& stream);

// Encodes one sample, clamped to the encoding's range. Returns 1 when written, else 0.
int writeSample(double value, std::uint16_t bitsPerSample, std::uint16_t formatTag,
                OutputStream& stream);

// Encodes count values in order, exactly as count calls of writeSample would; returns how many
// were written.
std::size_t writeSamples(const double* values, std::size_t count, std::uint16_t bitsPerSample,
                         std::uint16_t formatTag, OutputStream& stream);

// Decodes up to maxFrames whole frames (left sample, then right) straight from the bytes the
// stream has buffered, exactly as readSample would, and consumes them. Returns the frames
// decoded: 0 when not one whole frame is buffered or the encoding does not exist. It never
// reads from the source, so it never meets the end of the input; readSample takes the frames
// it leaves.
std::size_t readFrames(double* left, double* right, std::size_t maxFrames,
                       std::uint16_t bitsPerSample, std::uint16_t formatTag, InputStream& stream);

// ---- Output ----------------------------------------------------------------------------------

struct WaveOutput {
  OutputStream stream;
  bool isStandardOutput = false;
  WaveFormat format{};
  std::uint32_t dataSize = 0;
  // False once the stream proved unable to reposition, and from the start for standard output
  // that is not a regular file open for update: its header is then never rewritten.
  bool canRewriteHeader = true;
  // Where the header begins: standard output redirected to a file may hold bytes before it.
  std::uint64_t headerOffset = 0;
};

// Prints "Output: ", opens the output and writes its 44-byte header. On failure prints Error 2
// and closes the input stream. A named output that is standard output's own file is written
// through standard output; one that reaches a standard stream closed at start is refused.
Status openWaveOutput(const std::string& outputName, bool isStandardOutput, MessageChannel messages,
                      WaveInput& input, WaveOutput& output);

// True when the named output is the file standard output already is (/dev/stdout, or a path to
// the file it was redirected to).
bool isStandardOutputFile(const std::string& outputName);
// The standard stream (0, 1 or 2) closed at start that the named output reaches (/dev/stdout
// with standard output closed), or -1.
int closedStreamNamed(const std::string& outputName);

// Grows the recorded data size by the given frames (modulo 2^32, like every size) and rewrites
// the header's size fields.
void patchSizes(WaveOutput& output, std::uint32_t frames);

// Records the given data size (the input's declared size, or the bytes of the frames read when
// the input ended early) as the output's and rewrites the size fields.
void writeFinalSizes(WaveOutput& output, std::uint32_t dataSize);

}  // namespace tirk
