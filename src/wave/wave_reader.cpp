#include <cstring>

#include "platform/platform.h"
#include "wave/wave_format.h"

namespace tirk {
namespace {

std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A header that the input cuts short is judged on zeros for the missing bytes, never on
// whatever the record held before.
ChunkHeader readChunkHeader(InputStream& stream) {
  std::uint8_t bytes[8] = {};
  stream.read(bytes, sizeof bytes);
  ChunkHeader header{};
  std::memcpy(header.id, bytes, 4);
  header.size = le32(bytes + 4);
  return header;
}

WaveFormat readFormat(InputStream& stream) {
  std::uint8_t bytes[16] = {};
  stream.read(bytes, sizeof bytes);
  WaveFormat format{};
  format.formatTag = le16(bytes);
  format.channels = le16(bytes + 2);
  format.sampleRate = le32(bytes + 4);
  format.byteRate = le32(bytes + 8);
  format.blockAlign = le16(bytes + 12);
  format.bitsPerSample = le16(bytes + 14);
  return format;
}

// RIFF pads an odd-sized chunk with one zero byte, which some writers leave out. A chunk id
// never begins with a zero byte, so a non-zero byte here is the next header's first, and the
// stream steps back over it (a pipe keeps the bytes it has just delivered).
void skipPadByte(InputStream& stream, std::uint32_t chunkSize) {
  if (chunkSize % 2 == 0) return;
  std::uint8_t pad = 0;
  if (stream.read(&pad, 1) == 1 && pad != 0) stream.seek(stream.tell() - 1);
}

bool hasId(const char* id, const char* expected) {
  return std::memcmp(id, expected, 4) == 0;
}

void printFormatDescription(MessageChannel messages, const WaveFormat& format) {
  if (format.formatTag == kFormatPcm) printMessage(messages, "(Windows PCM");
  if (format.formatTag == kFormatFloat) printMessage(messages, "(IEEE float");
  printMessage(messages, ", %d Hz, %d bit, ", static_cast<std::int32_t>(format.sampleRate),
               static_cast<int>(format.bitsPerSample));
  if (format.channels == 1) {
    printMessage(messages, "mono)\n");
  } else if (format.channels == 2) {
    printMessage(messages, "stereo)\n");
  } else {
    printMessage(messages, "%d channels)\n", static_cast<int>(format.channels));
  }
}

Status validateFormat(const WaveFormat& format) {
  if (format.formatTag != kFormatPcm && format.formatTag != kFormatFloat) {
    return Status::notPcmOrFloat;
  }
  if (format.channels != 2) return Status::notStereo;
  const unsigned bits = format.bitsPerSample;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return Status::unsupportedBits;
  // Float exists only as 32 bits; any other width could be neither read nor written.
  if (format.formatTag == kFormatFloat && bits != 32) return Status::unsupportedBits;
  if (format.blockAlign != (bits / 8u) * format.channels) return Status::nonStandard;
  // A rate of 0 would make every filter coefficient not a number.
  if (format.sampleRate == 0) return Status::nonStandard;
  return Status::ok;
}

Status fail(WaveInput& input, MessageChannel messages, Status status, const std::string& name) {
  reportStatus(messages, status, name, input.format.bitsPerSample);
  input.stream.close();
  return status;
}

}  // namespace

Status readWaveHeader(const std::string& inputName, MessageChannel messages, WaveInput& input) {
  InputStream& stream = input.stream;

  ChunkHeader header = readChunkHeader(stream);
  if (!hasId(header.id, "RIFF")) return fail(input, messages, Status::notRiff, inputName);

  char wave[4] = {};
  stream.read(wave, sizeof wave);
  if (!hasId(wave, "WAVE")) return fail(input, messages, Status::notWave, inputName);

  header = readChunkHeader(stream);
  if (!hasId(header.id, "fmt ")) return fail(input, messages, Status::noFormatChunk, inputName);

  input.format = readFormat(stream);
  // Skips the rest of a longer format chunk, or steps back for a shorter one so that the
  // bytes after it are read as the next chunk header.
  stream.seek(stream.tell() + static_cast<std::uint64_t>(header.size) - 16);
  skipPadByte(stream, header.size);

  printFormatDescription(messages, input.format);
  Status status = validateFormat(input.format);
  if (status != Status::ok) return fail(input, messages, status, inputName);

  header = readChunkHeader(stream);
  while (!hasId(header.id, "data") && !stream.eof() && !stream.error()) {
    stream.seek(stream.tell() + header.size);
    skipPadByte(stream, header.size);
    header = readChunkHeader(stream);
  }
  if (stream.eof() || stream.error()) {
    return fail(input, messages, Status::noDataChunk, inputName);
  }

  // A stream (standard input, or a named FIFO) may not know its length when it writes the
  // header: 0 there means "until the input ends", as the placeholder 0xFFFFFFFF does anywhere.
  input.dataSize = header.size;
  const bool isStream = input.isStandardInput || !stream.seekable();
  if (isStream && header.size == 0) input.dataSize = kUnknownDataSize;
  return Status::ok;
}

Status openWaveInput(const std::string& inputName, bool isStandardInput, MessageChannel messages,
                     WaveInput& input) {
  input.isStandardInput = isStandardInput;
  // Audio does not come from a keyboard: the run would wait, silent, for what nobody types.
  const bool fromTerminal = isStandardInput && platform::isTerminal(platform::kStandardInput);
  if (fromTerminal || (!isStandardInput && !input.stream.openFile(inputName))) {
    reportStatus(messages, Status::inputOpenFailed, inputName);
    reportReason(messages, fromTerminal ? "Standard input is a terminal"
                                        : std::strerror(input.stream.openFailure().error));
    return Status::inputOpenFailed;
  }
  if (isStandardInput) input.stream.attachStandardInput();
  return readWaveHeader(inputName, messages, input);
}

}  // namespace tirk
