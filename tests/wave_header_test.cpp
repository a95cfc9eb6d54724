// The header reader on in-memory streams: every refusal with its exact message, the format line,
// chunk skipping, and where the stream is left for the sample decoder.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace tirk::test {
namespace {

using namespace std::string_view_literals;

// Eight distinct nonzero bytes, two 16-bit stereo frames. A header reader that stops even one byte
// early or late gives a different remainder, so comparing against this body checks the stream
// position as well as the content.
const Bytes kBody = {1, 2, 3, 4, 5, 6, 7, 8};
// The line expected for the record that pcm16() builds. The two belong together: a new rate or
// depth there needs the same change here.
const std::string kPcmLine = "(Windows PCM, 8000 Hz, 16 bit, stereo)\n";

// Takes blockAlign on its own instead of deriving it, so a test can build a record whose fields
// contradict each other, such as 16-bit stereo with blockAlign 2. Only byteRate is computed, and
// it follows whatever rate and blockAlign were given.
WaveFormat formatOf(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                    std::uint16_t blockAlign, std::uint16_t bits) {
  WaveFormat f{};
  f.formatTag = tag;
  f.channels = channels;
  f.sampleRate = rate;
  f.byteRate = rate * blockAlign;
  f.blockAlign = blockAlign;
  f.bitsPerSample = bits;
  return f;
}

// The first argument is taken by value and extended, so the caller's bytes stay unchanged.
Bytes concatBytes(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

WaveFormat pcm16() {
  return stereoFormat(kFormatPcm, 16, 8000);
}

// Puts the record into an otherwise well-formed file, so that a refusal can come only from the
// fields of the record itself.
Bytes withFormat(const WaveFormat& f) {
  return WaveBuilder().riff().format(f).data(kBody).bytes();
}

// A format chunk that declares 14 bytes and holds only those 14.
Bytes shortFormatChunk() {
  // The declared size alone does not shorten the chunk. The two bytes cut off below are the
  // record's last field, bitsPerSample, so whatever the caller appends next lies where a 16-byte
  // read expects that field.
  Bytes b = WaveBuilder().riff().formatWithSize(pcm16(), 14, {}).bytes();
  b.resize(b.size() - 2);
  return b;
}

// A 16-bit stereo format chunk in the extensible form with the given extension.
Bytes extensible16(const Bytes& extension) {
  // The outer record is consistent (2 channels of 2 bytes, blockAlign 4), which leaves the
  // extension to decide whether the file is accepted.
  return WaveBuilder()
      .riff()
      .format(formatOf(kFormatExtensible, 2, 8000, 4, 16), extension)
      .data(kBody)
      .bytes();
}

struct Parsed {
  Status status = Status::ok;
  std::string messages;
  WaveFormat format{};
  WaveExtension extension{};
  std::uint64_t dataSize = 0;
  SampleEncoding encoding = SampleEncoding::u8;
  bool streamOpen = false;
  Bytes rest;  // what the stream still delivers after the header
};

Parsed parse(const Bytes& bytes, bool standardInput = false) {
  Parsed p;
  WaveInput input;
  input.isStandardInput = standardInput;
  input.stream.attachMemory(bytes);
  {
    CapturedMessages messages;
    p.status = readHeader("song.wav", messages, MessageChannel::standardOutput, input);
    p.messages = messages.text;
  }
  p.format = input.format;
  p.extension = input.extension;
  p.dataSize = input.dataSize;
  p.encoding = input.encoding;
  p.streamOpen = input.stream.isOpen();
  if (p.streamOpen) {
    std::uint8_t byte = 0;
    while (input.stream.read(&byte, 1) == 1) p.rest.push_back(byte);
  }
  return p;
}

// One input that must be turned down. The messages field is the complete expected text, so it
// includes the format line when the refusal comes after that line was printed.
struct Refusal {
  const char* name;
  Bytes bytes;
  Status status;
  std::string messages;
};

TEST(WaveHeader, RefusesWithTheExactMessageAndClosesTheStream) {
  // Errors 3 to 5 come before the format line, while the caller's "Input: name " line is still
  // unfinished, so they start with two newlines: one ends that line and one leaves a blank one.
  // From Error 6 on, the format line has already ended itself with a newline, and one more is
  // enough. The texts are compared byte for byte, spelling included.
  const std::string e3 = "\n\nError(3): \"song.wav\" is not a standrad RIFF file.\n";
  const std::string e4 = "\n\nError(4): Could not find correct WAVE header form \"song.wav\".\n";
  const std::string e5 = "\n\nError(5): Could not find correct chunk header form \"song.wav\".\n";
  const std::string e6 = "\nError(6): \"song.wav\" is not a PCM or IEEE float wave file.\n";
  const std::string e7 = "\nError(7): \"song.wav\" is not stereo.\n";
  const std::string e9 = "\nError(9): Tirk could not process non-standrad wave files.\n";
  const std::string e10 = "\nError(10): Could not find correct data header form \"song.wav\".\n";
  // The number printed is the one found in the record, however odd. In the case of the 14-byte
  // format chunk followed by data, the bytes 'd' and 'a' (0x64, 0x61) are read as little-endian
  // 0x6164, which gives 24932.
  auto e8 = [](int bits) {
    return "\nError(8): Tirk could not process " + std::to_string(bits) + " bit wave files.\n";
  };

  Bytes cutInBits = WaveBuilder().riff().format(pcm16()).data(kBody).bytes();
  // 12 bytes of RIFF header, 8 of chunk header and the 14 bytes of the record up to and including
  // blockAlign make 34.
  cutInBits.resize(34);  // ends after blockAlign: bitsPerSample is judged as 0

  // When the tag is not accepted, the reader prints neither a format name nor the opening
  // parenthesis, so those expected lines start with a comma. The blockAlign rule is channels times
  // bytes per sample: 64-bit float stereo needs 2 * 8 = 16, so 8 is refused as non-standard,
  // although 64-bit float itself is a supported depth.
  const std::vector<Refusal> cases = {
      {"empty input", {}, Status::notRiff, e3},
      {"cut inside RIFF id", {'R', 'I', 'F'}, Status::notRiff, e3},
      {"lower-case riff", WaveBuilder().riff("riff", "WAVE").format(pcm16()).data(kBody).bytes(),
       Status::notRiff, e3},
      {"form is not WAVE", WaveBuilder().riff("RIFF", "AVI ").format(pcm16()).data(kBody).bytes(),
       Status::notWave, e4},
      {"ends before the form", {'R', 'I', 'F', 'F', 4, 0, 0, 0}, Status::notWave, e4},
      // The format chunk is searched for, but must come before the data.
      {"data chunk before the format chunk",
       WaveBuilder().riff().data(kBody).format(pcm16()).bytes(), Status::noFormatChunk, e5},
      {"no format chunk", WaveBuilder().riff().chunk("LIST", {0, 0, 0, 0}).bytes(),
       Status::noFormatChunk, e5},
      {"ends after the form", WaveBuilder().riff().bytes(), Status::noFormatChunk, e5},
      {"chunk before the format chunk reaching past the end",
       WaveBuilder().riff().chunkWithSize("JUNK", 1000, {0, 0}).format(pcm16()).bytes(),
       Status::noFormatChunk, e5},
      {"extensible tag prints no tag text", withFormat(formatOf(0xFFFE, 2, 8000, 4, 16)),
       Status::notPcmOrFloat, ", 8000 Hz, 16 bit, stereo)\n" + e6},
      // An extension that names no format this program knows leaves the tag 0xFFFE.
      {"extensible chunk of 39 bytes",
       [] {
         // The extension is 24 bytes long: 2 for cbSize, 2 for the valid bits, 4 for the channel
         // mask and 16 for the GUID. Dropping the last GUID byte gives 16 + 23 = 39 bytes of
         // chunk, while cbSize in front stays as it was.
         Bytes extension = extensionFor(kFormatPcm, 16);
         extension.pop_back();
         return extensible16(extension);
       }(),
       Status::notPcmOrFloat, ", 8000 Hz, 16 bit, stereo)\n" + e6},
      {"extensible cbSize 21", extensible16(extensionFor(kFormatPcm, 16, 21)),
       Status::notPcmOrFloat, ", 8000 Hz, 16 bit, stereo)\n" + e6},
      {"extensible ADPCM", extensible16(extensionFor(2, 16)), Status::notPcmOrFloat,
       ", 8000 Hz, 16 bit, stereo)\n" + e6},
      {"extensible of another GUID family",
       [] {
         // The format code at the front of the GUID still says PCM and only its last byte changes.
         // The reader must compare the whole GUID, or this file would pass as ordinary PCM.
         Bytes extension = extensionFor(kFormatPcm, 16);
         extension.back() = 0x72;
         return extensible16(extension);
       }(),
       Status::notPcmOrFloat, ", 8000 Hz, 16 bit, stereo)\n" + e6},
      {"extensible with more valid bits than the container",
       extensible16(extensionFor(kFormatPcm, 17)), Status::nonStandard, kPcmLine + e9},
      {"extensible float of 16 bit", extensible16(extensionFor(kFormatFloat, 16)),
       Status::unsupportedBits, "(IEEE float, 8000 Hz, 16 bit, stereo)\n" + e8(16)},
      {"64-bit integers", withFormat(formatOf(kFormatPcm, 2, 8000, 16, 64)),
       Status::unsupportedBits, "(Windows PCM, 8000 Hz, 64 bit, stereo)\n" + e8(64)},
      {"64-bit float with blockAlign 8", withFormat(formatOf(kFormatFloat, 2, 8000, 8, 64)),
       Status::nonStandard, "(IEEE float, 8000 Hz, 64 bit, stereo)\n" + e9},
      {"mono", withFormat(formatOf(kFormatPcm, 1, 8000, 2, 16)), Status::notStereo,
       "(Windows PCM, 8000 Hz, 16 bit, mono)\n" + e7},
      {"six channels", withFormat(formatOf(kFormatPcm, 6, 8000, 12, 16)), Status::notStereo,
       "(Windows PCM, 8000 Hz, 16 bit, 6 channels)\n" + e7},
      {"12 bit", withFormat(formatOf(kFormatPcm, 2, 8000, 4, 12)), Status::unsupportedBits,
       "(Windows PCM, 8000 Hz, 12 bit, stereo)\n" + e8(12)},
      {"float of 16 bit", withFormat(formatOf(kFormatFloat, 2, 8000, 4, 16)),
       Status::unsupportedBits, "(IEEE float, 8000 Hz, 16 bit, stereo)\n" + e8(16)},
      {"blockAlign 2 for 16-bit stereo", withFormat(formatOf(kFormatPcm, 2, 8000, 2, 16)),
       Status::nonStandard, kPcmLine + e9},
      {"sample rate 0", withFormat(formatOf(kFormatPcm, 2, 0, 4, 16)), Status::nonStandard,
       "(Windows PCM, 0 Hz, 16 bit, stereo)\n" + e9},
      // The checks run in a fixed order; the first that fails decides.
      {"tag before channels", withFormat(formatOf(2, 1, 0, 7, 12)), Status::notPcmOrFloat,
       ", 0 Hz, 12 bit, mono)\n" + e6},
      {"channels before bits", withFormat(formatOf(kFormatPcm, 1, 8000, 7, 12)), Status::notStereo,
       "(Windows PCM, 8000 Hz, 12 bit, mono)\n" + e7},
      {"bits before blockAlign", withFormat(formatOf(kFormatPcm, 2, 8000, 7, 12)),
       Status::unsupportedBits, "(Windows PCM, 8000 Hz, 12 bit, stereo)\n" + e8(12)},
      {"header cut inside the format record", cutInBits, Status::unsupportedBits,
       "(Windows PCM, 8000 Hz, 0 bit, stereo)\n" + e8(0)},
      // The record is read whole, so the data header's first two bytes become bitsPerSample.
      {"14-byte format chunk followed by data",
       WaveBuilder().raw(shortFormatChunk()).data(kBody).bytes(), Status::unsupportedBits,
       "(Windows PCM, 8000 Hz, 24932 bit, stereo)\n" + e8(24932)},
      {"no data chunk", WaveBuilder().riff().format(pcm16()).chunk("LIST", {0, 0, 0, 0}).bytes(),
       Status::noDataChunk, kPcmLine + e10},
      {"ends after the format chunk", WaveBuilder().riff().format(pcm16()).bytes(),
       Status::noDataChunk, kPcmLine + e10},
      {"data header cut short",
       WaveBuilder().riff().format(pcm16()).raw({'d', 'a', 't', 'a', 8, 0}).bytes(),
       Status::noDataChunk, kPcmLine + e10},
      {"chunk reaching past the end",
       WaveBuilder()
           .riff()
           .format(pcm16())
           .chunkWithSize("LIST", 1000, {0, 0, 0, 0})
           .data(kBody)
           .bytes(),
       Status::noDataChunk, kPcmLine + e10},
      // Wrapping the skip target at 32 bits would land on this same header again, forever.
      {"chunk size near 2^32",
       WaveBuilder()
           .riff()
           .format(pcm16())
           .chunkWithSize("LIST", 0xFFFFFFF8u, {})
           .data(kBody)
           .bytes(),
       Status::noDataChunk, kPcmLine + e10},
  };
  // The last case can fail by hanging instead of by a wrong result. Its LIST header lies at offset
  // 36 (12 + 24) and its content starts at 44; 44 + 0xFFFFFFF8 in 32 bits is 36 again, so skip
  // targets need wider arithmetic.
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = parse(c.bytes);
    EXPECT_EQ(p.status, c.status);
    // Full equality, so an additional line such as a container hint fails the case too.
    EXPECT_EQ(p.messages, c.messages);
    EXPECT_TRUE(p.streamOpen);  // its owner closes it
  }
}

struct Accepted {
  const char* name;
  Bytes bytes;
  bool standardInput;
  std::string line;
  std::uint64_t dataSize;
};

TEST(WaveHeader, AcceptsAndLeavesTheStreamAtTheFirstDataByte) {
  WaveFormat anyByteRate = pcm16();
  anyByteRate.byteRate = 12345;
  const WaveFormat negativeRate = formatOf(kFormatPcm, 2, 0xFFFFFFFFu, 4, 16);

  const std::vector<Accepted> cases = {
      {"canonical 16-bit", canonicalWave(pcm16(), kBody), false, kPcmLine, 8},
      {"8-bit", canonicalWave(stereoFormat(kFormatPcm, 8, 22050), kBody), false,
       "(Windows PCM, 22050 Hz, 8 bit, stereo)\n", 8},
      {"24-bit", canonicalWave(stereoFormat(kFormatPcm, 24, 48000), kBody), false,
       "(Windows PCM, 48000 Hz, 24 bit, stereo)\n", 8},
      {"32-bit", canonicalWave(stereoFormat(kFormatPcm, 32, 96000), kBody), false,
       "(Windows PCM, 96000 Hz, 32 bit, stereo)\n", 8},
      {"float", canonicalWave(stereoFormat(kFormatFloat, 32, 44100), kBody), false,
       "(IEEE float, 44100 Hz, 32 bit, stereo)\n", 8},
      {"64-bit float", canonicalWave(stereoFormat(kFormatFloat, 64, 44100), kBody), false,
       "(IEEE float, 44100 Hz, 64 bit, stereo)\n", 8},
      {"extensible 24-bit", extensibleWave(stereoFormat(kFormatPcm, 24, 48000), kBody), false,
       "(Windows PCM, 48000 Hz, 24 bit, stereo)\n", 8},
      {"extensible float", extensibleWave(stereoFormat(kFormatFloat, 32, 44100), kBody), false,
       "(IEEE float, 44100 Hz, 32 bit, stereo)\n", 8},
      {"extensible 64-bit float", extensibleWave(stereoFormat(kFormatFloat, 64, 44100), kBody),
       false, "(IEEE float, 44100 Hz, 64 bit, stereo)\n", 8},
      {"extensible, fewer valid bits", extensible16(extensionFor(kFormatPcm, 12)), false, kPcmLine,
       8},
      {"extensible, valid bits 0", extensible16(extensionFor(kFormatPcm, 0)), false, kPcmLine, 8},
      {"extensible, cbSize above 22 and a longer chunk",
       extensible16(concatBytes(extensionFor(kFormatPcm, 16, 24), {7, 7})), false, kPcmLine, 8},
      {"extensible, odd chunk without pad byte",
       extensible16(concatBytes(extensionFor(kFormatPcm, 16), {7})), false, kPcmLine, 8},
      {"extensible on standard input", extensibleWave(stereoFormat(kFormatPcm, 16, 8000), kBody),
       true, kPcmLine, 8},
      // RIFF does not order the chunks: JUNK (ffmpeg's room for an RF64 header), bext
      // (broadcast WAVE) or anything else may come first.
      {"JUNK before the format chunk",
       WaveBuilder().riff().chunk("JUNK", Bytes(28, 0)).format(pcm16()).data(kBody).bytes(), false,
       kPcmLine, 8},
      {"bext and an odd chunk before the format chunk",
       WaveBuilder()
           .riff()
           .chunk("bext", Bytes(602, 'b'))
           .chunk("junk", {1, 2, 3})
           .format(pcm16())
           .chunk("LIST", {0, 0, 0, 0})
           .data(kBody)
           .bytes(),
       false, kPcmLine, 8},
      {"JUNK before the format chunk on standard input",
       WaveBuilder().riff().chunk("JUNK", Bytes(28, 0)).format(pcm16()).data(kBody).bytes(), true,
       kPcmLine, 8},
      {"byteRate is not examined", canonicalWave(anyByteRate, kBody), false, kPcmLine, 8},
      {"rate printed as signed", canonicalWave(negativeRate, kBody), false,
       "(Windows PCM, -1 Hz, 16 bit, stereo)\n", 8},
      {"declares more than it holds",
       WaveBuilder().riff().format(pcm16()).dataWithSize(100000, kBody).bytes(), false, kPcmLine,
       100000},
      {"LIST chunk skipped",
       WaveBuilder().riff().format(pcm16()).chunk("LIST", Bytes(26, 'x')).data(kBody).bytes(),
       false, kPcmLine, 8},
      {"fact and LIST skipped",
       WaveBuilder()
           .riff()
           .format(pcm16())
           .chunk("fact", {9, 0, 0, 0})
           .chunk("LIST", {'d', 'a', 't', 'a'})
           .data(kBody)
           .bytes(),
       false, kPcmLine, 8},
      {"identifiers are case-sensitive",
       WaveBuilder().riff().format(pcm16()).chunk("DATA", {9, 9}).data(kBody).bytes(), false,
       kPcmLine, 8},
      {"odd chunk followed by its pad byte",
       WaveBuilder().riff().format(pcm16()).chunk("junk", {1, 2, 3}).raw({0}).data(kBody).bytes(),
       false, kPcmLine, 8},
      {"odd chunk without pad byte",
       WaveBuilder().riff().format(pcm16()).chunk("junk", {1, 2, 3}).data(kBody).bytes(), false,
       kPcmLine, 8},
      // Each odd chunk on its own: one padded, the next not.
      {"odd chunks with and without pad byte",
       WaveBuilder()
           .riff()
           .format(pcm16())
           .chunk("junk", {1})
           .raw({0})
           .chunk("INST", {1, 2, 3, 4, 5, 6, 7})
           .data(kBody)
           .bytes(),
       false, kPcmLine, 8},
      {"odd format chunk followed by its pad byte",
       WaveBuilder().riff().format(pcm16(), {5}).raw({0}).data(kBody).bytes(), false, kPcmLine, 8},
      {"odd format chunk without pad byte",
       WaveBuilder().riff().format(pcm16(), {5}).data(kBody).bytes(), false, kPcmLine, 8},
      {"18-byte format chunk", WaveBuilder().riff().format(pcm16(), {0, 0}).data(kBody).bytes(),
       false, kPcmLine, 8},
      // The record's last two bytes (16, 0) are read again as the start of the next header.
      {"14-byte format chunk",
       WaveBuilder()
           .raw(shortFormatChunk())
           .raw({16, 0, 'x', 'x', 2, 0, 0, 0, 9, 9})
           .data(kBody)
           .bytes(),
       false, kPcmLine, 8},
      {"named file declaring 0", canonicalWave(pcm16(), {}), false, kPcmLine, 0},
      {"standard input declaring 0", canonicalWave(pcm16(), {}), true, kPcmLine, kUnknownLength},
      {"standard input declaring a size", canonicalWave(pcm16(), kBody), true, kPcmLine, 8},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = parse(c.bytes, c.standardInput);
    EXPECT_EQ(p.status, Status::ok);
    EXPECT_EQ(p.messages, c.line);
    EXPECT_EQ(p.dataSize, c.dataSize);
    EXPECT_TRUE(p.streamOpen);
    EXPECT_EQ(p.rest, c.dataSize == 0 || c.dataSize == kUnknownLength ? Bytes{} : kBody);
  }
}

// The extension is kept for the output, its code standing for the tag.
TEST(WaveHeader, KeepsAValidExtension) {
  Bytes extension = extensionFor(kFormatFloat, 20);
  setLe32At(extension, 4, 0x60F);
  WaveFormat f = stereoFormat(kFormatExtensible, 32, 44100);
  const Parsed p = parse(WaveBuilder().riff().format(f, extension).data(kBody).bytes());
  ASSERT_EQ(p.status, Status::ok);
  EXPECT_TRUE(p.extension.present);
  EXPECT_EQ(p.format.formatTag, kFormatFloat);
  EXPECT_EQ(p.encoding, SampleEncoding::f32);
  EXPECT_EQ(p.extension.validBits, 20);
  EXPECT_EQ(p.extension.channelMask, 0x60Fu);
  EXPECT_TRUE(std::equal(extension.begin() + 8, extension.end(), p.extension.subFormat));

  const Parsed plain = parse(canonicalWave(pcm16(), kBody));
  EXPECT_FALSE(plain.extension.present);
}

// The header chooses the encoding the run's codec reads and writes, the extensible form's by
// the code its extension names.
TEST(WaveHeader, ChoosesTheEncodingOnce) {
  const struct {
    Bytes bytes;
    SampleEncoding encoding;
  } cases[] = {
      {canonicalWave(stereoFormat(kFormatPcm, 8, 8000), kBody), SampleEncoding::u8},
      {canonicalWave(pcm16(), kBody), SampleEncoding::s16},
      {canonicalWave(stereoFormat(kFormatPcm, 24, 8000), kBody), SampleEncoding::s24},
      {canonicalWave(stereoFormat(kFormatPcm, 32, 8000), kBody), SampleEncoding::s32},
      {canonicalWave(stereoFormat(kFormatFloat, 32, 8000), kBody), SampleEncoding::f32},
      {canonicalWave(stereoFormat(kFormatFloat, 64, 8000), kBody), SampleEncoding::f64},
      {extensibleWave(stereoFormat(kFormatPcm, 24, 8000), kBody), SampleEncoding::s24},
      {extensibleWave(stereoFormat(kFormatFloat, 64, 8000), kBody), SampleEncoding::f64},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.bytes);
    ASSERT_EQ(p.status, Status::ok);
    EXPECT_EQ(p.encoding, c.encoding) << p.messages;
  }
}

// After Error 3, a line names the container the input's first bytes show.
TEST(WaveHeader, NamesTheContainerOfANonWaveInput) {
  const std::string e3 = "\n\nError(3): \"song.wav\" is not a standrad RIFF file.\n";
  // The hint follows directly on the newline that ends Error 3, with no blank line between them.
  auto hint = [](const std::string& what) {
    return "(i)It looks like " + what + " audio: convert it to WAVE first.\n";
  };
  // Literals with the zero bytes they hold.
  auto text = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  struct Case {
    const char* name;
    Bytes bytes;
    std::string hint;  // "" for none
  };
  // The sv suffix keeps the zero bytes that a plain C string would end at. The MP4 literal is
  // split because a hex escape takes every hex digit after it, so the "f" of "ftyp" would join
  // \x20. In the other FORM case, \08 is a zero byte and then the character 8, since 8 is no octal
  // digit. Some marks lie further in: "ftyp" at offset 4 and the AIFF type at offset 8, so 11
  // bytes of FORM name nothing, while two bytes are enough for an MPEG frame.
  const Case cases[] = {
      {"ID3 tag", text("ID3\x04\0\0\0\0\0\x21rest"sv), hint("MP3")},
      {"ID3 alone", text("ID3"sv), hint("MP3")},
      {"MPEG frame FB", {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0, 0, 0}, hint("MP3")},
      {"MPEG frame FA", {0xFF, 0xFA, 0x90}, hint("MP3")},
      {"MPEG frame F3", {0xFF, 0xF3, 0x90, 0x64, 0, 0, 0, 0, 0, 0, 0, 0}, hint("MP3")},
      {"MPEG frame F2", {0xFF, 0xF2}, hint("MP3")},
      {"FLAC", text("fLaC\0\0\0\x22\x12\0\x12\0"sv), hint("FLAC")},
      {"Ogg", text("OggS\0\x02\0\0\0\0\0\0"sv), hint("Ogg")},
      {"MP4",
       text("\0\0\0\x20"
            "ftypM4A \0\0\0\0"sv),
       hint("MP4")},
      {"AIFF", text("FORM\0\0\x10\0AIFFCOMM"sv), hint("AIFF")},
      {"AIFF-C", text("FORM\0\0\x10\0AIFCFVER"sv), hint("AIFF")},
      {"CAF", text("caff\0\x01\0\0desc"sv), hint("CAF")},
      {"RF64", text("RF64\xFF\xFF\xFF\xFFWAVEds64"sv), hint("RF64")},
      {"BW64", text("BW64\xFF\xFF\xFF\xFFWAVE"sv), hint("RF64")},
      {"Wave64",
       {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB},
       hint("Wave64")},
      // Near misses name nothing.
      {"another FORM", text("FORM\0\0\x10\08SVXVHDR"sv), ""},
      {"FORM cut short", text("FORM\0\0\x10\0AIF"sv), ""},
      {"riff without the GUID", text("riffWAVEfmt "sv), ""},
      {"FLAC cut short", text("fLa"sv), ""},
      {"MPEG-like byte pair", {0xFF, 0xFC, 0, 0, 0, 0, 0, 0}, ""},
      {"text", text("hello, world\n"sv), ""},
      {"empty", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = parse(c.bytes);
    // A recognized container changes only the text. The status stays that of any other input that
    // is not RIFF, so callers see no difference between a hint and none.
    EXPECT_EQ(p.status, Status::notRiff);
    EXPECT_EQ(p.messages, e3 + c.hint);
    EXPECT_TRUE(p.streamOpen);  // its owner closes it
  }
}

// The fields must come back as they stand in the file, with nothing corrected or recomputed.
TEST(WaveHeader, KeepsTheFormatRecordAsFound) {
  WaveFormat f = stereoFormat(kFormatFloat, 32, 44100);
  // A value that cannot result from the other fields, since 44100 * 8 is 352800. Getting 7 back
  // shows that the reader does not recompute it.
  f.byteRate = 7;
  // The two extra bytes lie where the extensible form has its cbSize and read as 22, yet no
  // extension follows. With the float tag they must be skipped as part of an 18-byte chunk and not
  // believed.
  Bytes bytes = WaveBuilder().riff().format(f, {0x16, 0}).data(kBody).bytes();
  const Parsed p = parse(bytes);
  ASSERT_EQ(p.status, Status::ok);
  EXPECT_EQ(p.format.formatTag, kFormatFloat);
  EXPECT_EQ(p.format.channels, 2);
  EXPECT_EQ(p.format.sampleRate, 44100u);
  EXPECT_EQ(p.format.byteRate, 7u);
  // Two channels of 4 bytes each.
  EXPECT_EQ(p.format.blockAlign, 8);
  EXPECT_EQ(p.format.bitsPerSample, 32);
}

}  // namespace
}  // namespace tirk::test
