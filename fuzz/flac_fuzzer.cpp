// The FLAC decoder and encoder on arbitrary bytes. The first byte chooses: even, the rest is a
// FLAC stream (after "fLaC", which is put before it when missing), decoded frame by frame by
// the decoder and, as the program reads it, through the reader and its decoded input, which
// must deliver the same bytes and end the same way; odd, the rest is stereo samples of 8, 16 or
// 24 bits (bits 1-2 of the first byte), encoded and decoded again, which must give them back
// with the signature matching.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_source.h"
#include "wave/flac_decoder.h"
#include "wave/flac_encoder.h"
#include "wave/flac_format.h"

namespace tirk::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

void decodeStream(const Bytes& flac) {
  InputStream stream;
  stream.attachMemory(flac);
  std::uint8_t marker[4];
  stream.read(marker, 4);
  FlacStreamInfo info;
  if (!readFlacMetadata(stream, info)) return;
  FUZZ_CHECK(info.minBlockSize >= 16 && info.maxBlockSize >= info.minBlockSize);
  // Large blocks of many channels only take memory and time here.
  if (std::uint64_t{info.maxBlockSize} * info.channels > (1u << 17) ||
      info.maxFrameSize > (1u << 20)) {
    return;
  }
  FlacDecoder decoder(info);
  Bytes decoded;
  FlacDecoder::Result result;
  const std::size_t frameBytes = info.channels * ((info.bitsPerSample + 7) / 8);
  std::uint64_t frames = 0;
  while ((result = decoder.decodeFrame(stream)) == FlacDecoder::Result::frame) {
    FUZZ_CHECK(decoder.pcm().size() % frameBytes == 0);
    FUZZ_CHECK(decoder.pcm().size() <= std::size_t{info.maxBlockSize} * frameBytes);
    decoded.insert(decoded.end(), decoder.pcm().begin(), decoder.pcm().end());
    ++frames;
    FUZZ_CHECK(frames <= flac.size());  // every frame takes bytes of its own
  }
  FUZZ_CHECK(decoder.decodeFrame(stream) == result);
  FUZZ_CHECK(decoded.size() == decoder.samplesDecoded() * frameBytes);
  if (info.totalSamples != 0) FUZZ_CHECK(decoder.samplesDecoded() <= info.totalSamples);
  if (result == FlacDecoder::Result::end && info.totalSamples != 0) {
    FUZZ_CHECK(decoder.samplesDecoded() == info.totalSamples);
  }

  // The same through the reader, as the program takes it.
  WaveInput input;
  input.stream.attachMemory(flac);
  std::string text;
  Messages messages = messagesInto(text);
  const Status status = readHeader("fuzz.flac", messages, MessageChannel::standardOutput, input);
  const unsigned bits = info.bitsPerSample;
  const bool readable = info.channels == 2 && info.sampleRate != 0 &&
                        (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  FUZZ_CHECK((status == Status::ok) == readable);
  FUZZ_CHECK(text.starts_with("(FLAC, "));
  if (status != Status::ok) return;
  FUZZ_CHECK(input.container == Container::flac);
  Bytes read(decoded.size() + 1);
  const std::size_t got = input.stream.read(read.data(), read.size());
  FUZZ_CHECK(got == decoded.size());
  FUZZ_CHECK(got == 0 || std::memcmp(read.data(), decoded.data(), got) == 0);
  FUZZ_CHECK(input.stream.error() == (result == FlacDecoder::Result::failed));
}

void roundTrip(unsigned bits, const std::uint8_t* pcm, std::size_t size) {
  const std::size_t frameBytes = 2 * (bits / 8);
  const std::size_t frames = size / frameBytes;
  if (frames == 0) return;
  FlacEncoder encoder(bits, 44100);
  Bytes flac(FlacEncoder::kHeaderLength);
  for (std::size_t at = 0; at < frames; at += FlacEncoder::kBlockSize) {
    const auto n =
        static_cast<std::uint32_t>(std::min<std::size_t>(FlacEncoder::kBlockSize, frames - at));
    const auto frame = encoder.encodeFrame(pcm + at * frameBytes, n);
    flac.insert(flac.end(), frame.begin(), frame.end());
  }
  const auto header = encoder.header(true);
  std::copy(header.begin(), header.end(), flac.begin());

  InputStream stream;
  stream.attachMemory(flac);
  std::uint8_t marker[4];
  stream.read(marker, 4);
  FlacStreamInfo info;
  FUZZ_CHECK(readFlacMetadata(stream, info));
  FUZZ_CHECK(info.totalSamples == frames);
  FlacDecoder decoder(info);
  Bytes decoded;
  FlacDecoder::Result result;
  while ((result = decoder.decodeFrame(stream)) == FlacDecoder::Result::frame) {
    decoded.insert(decoded.end(), decoder.pcm().begin(), decoder.pcm().end());
  }
  FUZZ_CHECK(result == FlacDecoder::Result::end);  // the MD5 matched
  FUZZ_CHECK(decoded.size() == frames * frameBytes);
  FUZZ_CHECK(std::memcmp(decoded.data(), pcm, decoded.size()) == 0);
}

}  // namespace
}  // namespace tirk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tirk::fuzz;
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  ++data;
  --size;
  if (choice & 1) {
    constexpr unsigned kBits[4] = {8, 16, 24, 16};
    roundTrip(kBits[(choice >> 1) & 3], data, size);
    return 0;
  }
  Bytes flac;
  if (size < 4 || std::memcmp(data, tirk::kFlacMarker, 4) != 0) {
    flac.assign(tirk::kFlacMarker, tirk::kFlacMarker + 4);
  }
  flac.insert(flac.end(), data, data + size);
  decodeStream(flac);
  return 0;
}
