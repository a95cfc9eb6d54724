// RIFF WAVE records, the sample codec, the input reader and the output writer, plus the exit
// statuses and the message channel that every part of the program reports through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wave/byte_stream.h"
#include "wave/codec_kernels.h"

namespace tirk {

// ---- Messages and statuses -------------------------------------------------------------------

// Where user messages go: standard error whenever the audio itself goes to standard output.
enum class MessageChannel { standardOutput, standardError };

// The process exit statuses; each failure has one message (status 13 one for each BadArgument),
// all in one table (messages.cpp).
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

// The ways a command line can be wrong, each with its text of status 13.
enum class BadArgument { none, unknownFlag, notACutoff };

// printf-style output on the channel. Tests may divert every message into a string.
void printMessage(MessageChannel channel, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void captureMessages(std::string* sink);

// Quiet mode: from here on the messages are kept in storage reserved now for about capacity
// bytes, instead of printed. False when that storage cannot be had (nothing is kept then).
// A channel that drops or holds its messages does so before they reach the transcript.
bool startTranscript(std::size_t capacity);
// Ends quiet mode: with print, everything kept goes to its channel in one write, so that the
// transcripts of parallel runs do not interleave; without, it is dropped.
void endTranscript(bool print);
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
// Prints the message of status 13 for the given fault, quoting the argument.
void reportBadArgument(MessageChannel channel, BadArgument fault, const std::string& argument);

// The line that follows a failure's message to say why, as "(i)reason.\n".
void reportReason(MessageChannel channel, const char* reason);

// ---- Records ---------------------------------------------------------------------------------

inline constexpr std::uint16_t kFormatPcm = 1;
inline constexpr std::uint16_t kFormatFloat = 3;
// WAVE_FORMAT_EXTENSIBLE: the format chunk goes on with a WaveExtension naming the real format.
inline constexpr std::uint16_t kFormatExtensible = 0xFFFE;
inline constexpr std::uint32_t kHeaderLength = 44;
// The header of an output that mirrors an extensible input: its format chunk is 40 bytes.
inline constexpr std::uint32_t kExtensibleHeaderLength = 68;
// A data size that gives no frame limit: the run reads until the input ends. Streaming writers
// put it in a header they cannot bring up to date, and readers then read to the end.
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

// The 24 bytes after the format record of WAVE_FORMAT_EXTENSIBLE, kept to be written back.
struct WaveExtension {
  // True when a valid extension was read: the WaveFormat's formatTag then holds the code that
  // its SubFormat names (PCM or IEEE float), and the output mirrors the extensible form.
  bool present = false;
  std::uint16_t validBits = 0;
  std::uint32_t channelMask = 0;
  std::uint8_t subFormat[16] = {};
};

// ---- Input -----------------------------------------------------------------------------------

struct WaveInput {
  InputStream stream;
  bool isStandardInput = false;
  WaveFormat format{};
  WaveExtension extension{};
  // Declared size of the data chunk; kUnknownDataSize for a stream that declares 0.
  std::uint32_t dataSize = 0;
};

// Opens the input (a named file, or standard input), reads and checks its header, completes
// the "Input: " line with the format description and leaves the stream at the first sample
// byte. On failure the message (and, for Error 1, the line that says why) has been printed and
// the stream closed. Standard input that is a terminal is refused with Error 1.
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

// Encodes count values in order, exactly as count calls of writeSample would, with the kernel
// set's vector steps; returns how many were written.
std::size_t writeSamples(const CodecKernels& kernels, const double* values, std::size_t count,
                         std::uint16_t bitsPerSample, std::uint16_t formatTag,
                         OutputStream& stream);

// Decodes up to maxFrames whole frames (left sample, then right) straight from the bytes the
// stream has buffered, exactly as readSample would, and consumes them. Returns the frames
// decoded: 0 when not one whole frame is buffered or the encoding does not exist. It never
// reads from the source, so it never meets the end of the input; readSample takes the frames
// it leaves. Runs the kernel set's vector steps.
std::size_t readFrames(const CodecKernels& kernels, double* left, double* right,
                       std::size_t maxFrames, std::uint16_t bitsPerSample, std::uint16_t formatTag,
                       InputStream& stream);

// ---- Output ----------------------------------------------------------------------------------

struct WaveOutput {
  OutputStream stream;
  bool isStandardOutput = false;
  WaveFormat format{};
  WaveExtension extension{};
  // The data recorded so far, counted past 4 GiB; the header declares at most 0xFFFFFFFF.
  std::uint64_t dataSize = 0;
  // The data size the header last received, which a failed write leaves it declaring.
  std::uint64_t headerDataSize = 0;
  // False once the stream proved unable to reposition, and from the start for standard output
  // that is not a regular file open for update: its header is then never rewritten.
  bool canRewriteHeader = true;
  // Where the header begins: standard output redirected to a file may hold bytes before it.
  std::uint64_t headerOffset = 0;
};

// Prints "Output: ", opens the output and writes its header, 44 bytes or, for an extensible
// input, 68, with both sizes kUnknownDataSize until they are brought up to date. On failure
// prints Error 2 and the line that says why, and closes the input stream. Audio for a terminal
// is refused. A named output that is standard output's own file is written through standard
// output; one that reaches a standard stream closed at start is refused.
Status openWaveOutput(const std::string& outputName, bool isStandardOutput, MessageChannel messages,
                      WaveInput& input, WaveOutput& output);

// The header's length: 44 bytes, or 68 when it mirrors an extensible input.
std::uint32_t headerLength(const WaveOutput& output);

// True when the named output is the file standard output already is (/dev/stdout, or a path to
// the file it was redirected to).
bool isStandardOutputFile(const std::string& outputName);
// The standard stream (0, 1 or 2) closed at start that the named output reaches (/dev/stdout
// with standard output closed), or -1.
int closedStreamNamed(const std::string& outputName);

// Grows the recorded data size by the given frames and rewrites the header's size fields, each
// capped at 0xFFFFFFFF (an unknown length) rather than wrapped.
void patchSizes(WaveOutput& output, std::uint32_t frames);

// Records the given data size (the input's declared size, or the bytes of the frames read when
// the input ended) as the output's and rewrites the size fields.
void writeFinalSizes(WaveOutput& output, std::uint64_t dataSize);

// After a failed write: puts back in the header the sizes it last received (0 before the first
// block), in place of the placeholder, so that it declares only the whole blocks written.
void restoreSizesAfterFailure(WaveOutput& output);

}  // namespace tirk
