// The header reader on arbitrary bytes, through memory, a file, a pipe and a packet socket. All
// four must agree on the status, the messages, the format record and its extension, the data
// size (a data chunk declaring 0 has unknown length on the two that cannot be repositioned) and
// where the data begins, which a walk over the bytes themselves predicts (past any chunks before
// the format chunk); a failure must be reported with exactly one numbered message and leave the
// stream open for its owner to close.
#include <cstring>
#include <string>

#include "fuzz_source.h"

namespace tirk::fuzz {
namespace {

struct Outcome {
  Status status = Status::ok;
  std::string messages;
  WaveFormat format{};
  WaveExtension extension{};
  tirk::Container container = tirk::Container::wave;
  std::uint64_t dataSize = 0;
  std::uint64_t position = 0;
  bool streamOpen = false;
};

bool readHeader(Source source, std::span<const std::uint8_t> bytes, Outcome& outcome) {
  const std::string path = scratchPath("input.wav");
  if (!prepareSource(source, bytes, path)) return false;
  WaveInput input;
  attachSource(source, bytes, path, input);
  Messages messages = messagesInto(outcome.messages);
  outcome.status = readHeader("fuzz.wav", messages, MessageChannel::standardOutput, input);
  outcome.format = input.format;
  outcome.extension = input.extension;
  outcome.dataSize = input.dataSize;
  outcome.container = input.container;
  outcome.position = input.stream.tell();
  outcome.streamOpen = input.stream.isOpen();
  input.stream.close();
  restoreStandardInput();
  return true;
}

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::uint64_t>(i)];
  return v;
}

std::uint16_t le16(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Passes the chunk whose header is at at: its body by its size, and an odd size by one more
// byte when that byte is zero (the pad byte RIFF asks for).
std::uint64_t nextChunk(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  const std::uint32_t chunkSize = le32(bytes, at + 4);
  at += 8 + std::uint64_t{chunkSize};
  if (chunkSize % 2 != 0 && at < bytes.size() && bytes[at] == 0) ++at;
  return at;
}

// Where the header of the format chunk of an accepted header is: the first chunk after "WAVE"
// called "fmt ". Returns 0 when there is none.
std::uint64_t formatChunk(std::span<const std::uint8_t> bytes) {
  for (std::uint64_t at = 12; at + 8 <= bytes.size(); at = nextChunk(bytes, at)) {
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) return at;
  }
  return 0;
}

// Where the data of an accepted header begins: the chunks after the format chunk are passed
// until "data". Returns 0 when no whole "data" header is found.
std::uint64_t dataStart(std::span<const std::uint8_t> bytes) {
  const std::uint64_t format = formatChunk(bytes);
  if (format == 0) return 0;
  for (std::uint64_t at = nextChunk(bytes, format); at + 8 <= bytes.size();
       at = nextChunk(bytes, at)) {
    if (std::memcmp(bytes.data() + at, "data", 4) == 0) return at + 8;
  }
  return 0;
}

int countOf(const std::string& text, const char* word) {
  int count = 0;
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

void checkOutcome(const Outcome& outcome, std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  const int status = static_cast<int>(outcome.status);
  FUZZ_CHECK(status == 0 || (status >= 3 && status <= 10));
  if (outcome.status != Status::ok) {
    FUZZ_CHECK(outcome.streamOpen);  // its owner closes it
    FUZZ_CHECK(countOf(outcome.messages, "Error(") == 1);
    const std::string number = "Error(" + std::to_string(status) + ")";
    FUZZ_CHECK(outcome.messages.find(number) != std::string::npos);
    return;
  }
  FUZZ_CHECK(outcome.streamOpen);
  FUZZ_CHECK(countOf(outcome.messages, "Error(") == 0);
  const WaveFormat& f = outcome.format;
  FUZZ_CHECK(f.formatTag == kFormatPcm || f.formatTag == kFormatFloat);
  FUZZ_CHECK(f.channels == 2);
  const unsigned bits = f.bitsPerSample;
  FUZZ_CHECK(f.formatTag == kFormatFloat ? bits == 32 || bits == 64
                                         : bits == 8 || bits == 16 || bits == 24 || bits == 32);
  FUZZ_CHECK(f.blockAlign == f.bitsPerSample / 8 * 2);
  FUZZ_CHECK(f.sampleRate != 0);
  // The other containers' records are checked by the tests; here, only that they give a format
  // that WAVE's rules accept and a stream that their readers opened.
  if (outcome.container != tirk::Container::wave) {
    FUZZ_CHECK(size >= 12 && std::memcmp(bytes.data(), "RIFF", 4) != 0);
    return;
  }
  // The record is the one in the format chunk; an extensible one's SubFormat gives the tag.
  const std::uint64_t format = formatChunk(bytes);
  FUZZ_CHECK(format != 0);
  const std::uint64_t body = format + 8;
  FUZZ_CHECK(le16(bytes, body + 2) == f.channels && le32(bytes, body + 4) == f.sampleRate &&
             le32(bytes, body + 8) == f.byteRate && le16(bytes, body + 12) == f.blockAlign &&
             le16(bytes, body + 14) == f.bitsPerSample);
  const WaveExtension& x = outcome.extension;
  if (le16(bytes, body) == kFormatExtensible) {
    FUZZ_CHECK(x.present);
    FUZZ_CHECK(le32(bytes, format + 4) >= 40 && le16(bytes, body + 16) >= 22);
    FUZZ_CHECK(x.validBits == le16(bytes, body + 18) && x.validBits <= bits);
    FUZZ_CHECK(x.channelMask == le32(bytes, body + 20));
    FUZZ_CHECK(std::memcmp(x.subFormat, bytes.data() + body + 24, 16) == 0);
    FUZZ_CHECK(f.formatTag == le16(bytes, body + 24));
  } else {
    FUZZ_CHECK(!x.present);
    FUZZ_CHECK(f.formatTag == le16(bytes, body));
  }
  // The whole data chunk header was read, so the data cannot begin past the input's end.
  FUZZ_CHECK(outcome.position >= 44 - 16 && outcome.position <= size);
  FUZZ_CHECK(outcome.position == dataStart(bytes));
  const std::uint32_t declared = le32(bytes, outcome.position - 4);
  FUZZ_CHECK(outcome.dataSize ==
             (declared == tirk::kUnknownDataSize ? tirk::kUnknownLength : declared));
  // The format description opens with the tag text of one of the two accepted tags.
  FUZZ_CHECK(outcome.messages.starts_with("("));
}

}  // namespace
}  // namespace tirk::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tirk::fuzz::restoreStandardInput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tirk::fuzz;
  const std::span<const std::uint8_t> bytes(data, size);
  Outcome first;
  if (!readHeader(Source::memory, bytes, first)) std::abort();
  checkOutcome(first, bytes);
  for (Source source : kSources) {
    if (source == Source::memory) continue;
    Outcome other;
    if (!readHeader(source, bytes, other)) continue;
    // A container whose samples come before their format can only be read from a file.
    const bool isStream = source == Source::pipe || source == Source::packets;
    if (isStream && other.status == tirk::Status::notRiff &&
        other.messages.ends_with("(i)Give it as a file, not a pipe.\n")) {
      continue;
    }
    if (other.status != first.status || other.messages != first.messages) {
      std::fprintf(stderr, "%s: status %d, memory %d\n%s\n---\n%s\n", sourceName(source),
                   static_cast<int>(other.status), static_cast<int>(first.status),
                   other.messages.c_str(), first.messages.c_str());
      std::abort();
    }
    if (first.status != tirk::Status::ok) continue;
    FUZZ_CHECK(std::memcmp(&other.format, &first.format, sizeof first.format) == 0);
    FUZZ_CHECK(other.extension.present == first.extension.present &&
               other.extension.validBits == first.extension.validBits &&
               other.extension.channelMask == first.extension.channelMask &&
               std::memcmp(other.extension.subFormat, first.extension.subFormat, 16) == 0);
    FUZZ_CHECK(other.dataSize ==
               (isStream && first.dataSize == 0 ? tirk::kUnknownLength : first.dataSize));
    // Samples past the input's end: memory stands where they would begin, a pipe at its end.
    if (first.container == tirk::Container::wave) FUZZ_CHECK(other.position == first.position);
  }
  return 0;
}
