// AIFF, AIFF-C, CAF, Wave64, RF64 and BW64: each holds the samples of a plain WAVE file, so the
// program must write for it exactly the bytes it writes for that WAVE file (an RF64 input: the
// same audio under an RF64 header), by name, from a pipe and from a redirected file. The files
// are built here byte by byte, and made by sox, ffmpeg and sndfile-convert from the same WAVE
// sources.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tirk::test {
namespace {

// Past one block and the window, so that the output holds exactly the input's frames.
constexpr std::uint32_t kFrames = 30000;

// The high byte goes out first, whatever the host's own byte order; each cast keeps the low eight
// bits of what it is given. The wider big-endian writers are built on this one, so 0x12345678
// through putBe32 becomes 12 34 56 78.
void putBe16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void putBe32(Bytes& out, std::uint32_t v) {
  putBe16(out, static_cast<std::uint16_t>(v >> 16));
  putBe16(out, static_cast<std::uint16_t>(v));
}

void putBe64(Bytes& out, std::uint64_t v) {
  putBe32(out, static_cast<std::uint32_t>(v >> 32));
  putBe32(out, static_cast<std::uint32_t>(v));
}

// Low half first, the mirror of putBe64: Wave64 and ds64 sizes are little-endian, while CAF sizes
// and AIFF mantissas are big-endian.
void putLe64(Bytes& out, std::uint64_t v) {
  putLe32(out, static_cast<std::uint32_t>(v));
  putLe32(out, static_cast<std::uint32_t>(v >> 32));
}

std::uint64_t le64At(const Bytes& bytes, std::size_t at) {
  // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
  // undefined. The shift binds tighter than the or, so no further parentheses are needed.
  return le32At(bytes, at) | std::uint64_t{le32At(bytes, at + 4)} << 32;
}

// The id must have at least four characters, and exactly the first four are copied without a
// terminator. Short names therefore carry their own space, as in "fmt " and "aac ".
void putId(Bytes& out, const char* id) {
  out.insert(out.end(), id, id + 4);
}

void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// A two-tone signal with something in the centre and something on each side, in the encoding's
// units, as WAVE stores it.
Bytes waveSamples(const Encoding& e, std::uint32_t frames) {
  // Full scale for integers is the largest positive value: 2^15 - 1 = 32767 for 16 bits, 127 for 8
  // bits. Floats use 1.0. The left peak stays within 0.4 + 0.3 = 0.7 of it and the right within
  // 0.4 + 0.2 = 0.6, so no sample is out of range.
  const double scale = e.formatTag == kFormatFloat ? 1.0 : std::ldexp(1.0, e.bits - 1) - 1.0;
  std::vector<double> values;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = i / 44100.0;
    const double centre = 0.4 * std::sin(2 * 3.141592653589793 * 440.0 * t);
    const double left = scale * (centre + 0.3 * std::sin(2 * 3.14159 * 660.0 * t));
    const double right = scale * (centre - 0.2 * std::sin(2 * 3.14159 * 97.0 * t));
    // Integer samples are cut to whole numbers here, so the encoder is handed values that need no
    // rounding of its own.
    const bool integer = e.formatTag == kFormatPcm;
    values.push_back(integer ? std::trunc(left) : left);
    values.push_back(integer ? std::trunc(right) : right);
  }
  return encodeSamples(formatOf(e), values);
}

// WAVE's sample bytes as a container stores them: each sample's bytes reversed for a big-endian
// one, and an 8-bit sample signed (WAVE's unsigned byte less 128).
Bytes storedAs(const Bytes& wave, std::size_t sampleBytes, bool bigEndian) {
  // Works on a copy, because callers go on using the WAVE-layout samples for the reference file.
  // sampleBytes must be at least 1, or the loop would not advance; bytes after the last whole
  // sample stay as they are.
  Bytes out = wave;
  for (std::size_t at = 0; at + sampleBytes <= out.size(); at += sampleBytes) {
    if (sampleBytes == 1) {
      // Flipping the top bit equals subtracting 128 modulo 256: WAVE's silence 0x80 becomes 0x00,
      // and 0xFF becomes 0x7F. This is done before byte order is looked at, so one-byte samples
      // become signed in little-endian containers as well.
      out[at] ^= 0x80;
    } else if (bigEndian) {
      // A 24-bit sample stored as 01 02 03 becomes 03 02 01. Channels keep their order, as the
      // reversal never crosses a sample's border.
      std::reverse(out.begin() + static_cast<std::ptrdiff_t>(at),
                   out.begin() + static_cast<std::ptrdiff_t>(at + sampleBytes));
    }
  }
  return out;
}

// AIFF's 80-bit extended float, exact for any double.
Bytes extended80(double value) {
  Bytes out;
  // Zero needs its own branch: frexp returns exponent 0 for it, and the general path would write a
  // non-zero exponent field over a zero mantissa.
  if (value == 0.0) return Bytes(10, 0);
  int exponent = 0;
  // For 44100 this gives 0.6729 and exponent 16, since 44100 / 65536 = 0.6729.
  const double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1)
  // The format's mantissa has an explicit leading one and stands for a value in [1, 2), twice
  // frexp's fraction, so the exponent is lowered by one before the bias. For 44100 the field is 16
  // - 1 + 16383 = 16398, or 0x400E; a negative value also sets the top bit.
  putBe16(out, static_cast<std::uint16_t>((value < 0 ? 0x8000 : 0) | (exponent - 1 + 16383)));
  // As the fraction is at least 0.5 and below 1, the product has its top bit set and still fits in
  // 64 bits. A double's 53 significant bits all survive; 44100 gives AC 44 followed by six zero
  // bytes.
  putBe64(out, static_cast<std::uint64_t>(std::ldexp(fraction, 64)));
  return out;
}

// ---- The containers, built around WAVE-layout samples -----------------------------------------

struct Aiff {
  const char* compression = nullptr;  // AIFF-C's type; plain AIFF without one
  std::uint16_t channels = 2;
  // Written to COMM and also used to work out the width in which the samples are stored, so a
  // float type needs its true width here unless a test wants the two to disagree.
  std::uint16_t bits = 16;
  // Kept as raw bytes and not as a number, so that a case can give encodings that extended80 does
  // not produce, such as infinity or a zero mantissa under a large exponent.
  Bytes rate = extended80(44100.0);
  std::optional<std::uint32_t> frames{};  // COMM's count; the samples' own by default
  bool soundFirst = false;                // SSND before COMM
  // Also the number of filler bytes that aiffFile puts in, so the field and the layout agree.
  std::uint32_t offset = 0;               // SSND's offset: bytes before the first sample
};

// Builds the chunk bodies first and the FORM header last, because each size field precedes the
// bytes it counts. The input is always in WAVE layout; storedAs turns it into what the chosen
// compression type stores.
Bytes aiffFile(const Aiff& a, const Bytes& wave) {
  // Of the types used here, "sowt" is the one that keeps WAVE's byte order; plain AIFF and the
  // other types get reversed samples. The text is compared, not the pointer.
  const bool littleEndian = a.compression != nullptr && std::strcmp(a.compression, "sowt") == 0;
  // Rounded up to whole bytes: 12 bits take (12 + 7) / 8 = 2 bytes, as 16 bits do.
  const std::size_t sampleBytes = (a.bits + 7u) / 8u;
  // COMM's fields in their fixed order: channels, frames, bits, rate, which makes 2 + 4 + 2 + 10 =
  // 18 bytes. AIFF-C adds four bytes of type and two for the name.
  Bytes common;
  putBe16(common, a.channels);
  // 120000 bytes of 16-bit stereo give 120000 / (2 * 2) = 30000 frames. The maximum with 1 keeps a
  // channel count of 0 from dividing by zero.
  putBe32(common, a.frames.value_or(static_cast<std::uint32_t>(
                      wave.size() / (sampleBytes * std::max<std::uint16_t>(a.channels, 1)))));
  putBe16(common, a.bits);
  append(common, a.rate);
  if (a.compression != nullptr) {
    putId(common, a.compression);
    common.push_back(0);  // an empty name, padded to an even length
    common.push_back(0);
  }
  Bytes sound;
  putBe32(sound, a.offset);
  // The block size, 0 for samples that are not aligned in blocks. With the offset before it, SSND
  // has eight bytes ahead of any filler or sample.
  putBe32(sound, 0);
  // The filler is not zero, so a reader that ignores the offset takes audible garbage for samples.
  // An offset of 5 is also no multiple of the 6-byte frame of 24-bit stereo, so every later sample
  // would be split wrongly.
  sound.resize(sound.size() + a.offset, 0xEE);
  append(sound, storedAs(wave, sampleBytes, !littleEndian));
  const auto chunk = [](Bytes& out, const char* id, const Bytes& body) {
    putId(out, id);
    putBe32(out, static_cast<std::uint32_t>(body.size()));
    append(out, body);
    // The pad byte is not counted in the size written above. The 24-bit case with offset 5 needs
    // it: 8 + 5 + 180000 = 180013 bytes.
    if (body.size() % 2 != 0) out.push_back(0);
  };
  Bytes chunks;
  // This chunk belongs to AIFF-C alone and goes before COMM. It is one more chunk that a reader
  // has to pass over to reach the format.
  if (a.compression != nullptr) chunk(chunks, "FVER", {0xA2, 0x80, 0x51, 0x40});
  if (a.soundFirst) chunk(chunks, "SSND", sound);
  chunk(chunks, "COMM", common);
  if (!a.soundFirst) chunk(chunks, "SSND", sound);
  Bytes out;
  putId(out, "FORM");
  // FORM's size counts all that follows it: the four bytes of the form type and the chunks, but
  // not "FORM" or the size field itself.
  putBe32(out, static_cast<std::uint32_t>(chunks.size() + 4));
  putId(out, a.compression != nullptr ? "AIFC" : "AIFF");
  append(out, chunks);
  return out;
}

struct Caf {
  bool isFloat = false;
  bool littleEndian = false;
  std::uint32_t channels = 2;
  std::uint32_t bits = 16;
  double rate = 44100.0;
  const char* formatId = "lpcm";
  // Setting this makes the packet size disagree with channels and bits: 6 for 16-bit stereo means
  // three bytes per sample, where the default is 2 * (16 / 8) = 4.
  std::optional<std::uint32_t> bytesPerPacket{};  // the frame's bytes by default
  // With this set unknownSize has no effect: a chunk that runs to the end of the file cannot have
  // desc after it.
  bool dataFirst = false;
  bool unknownSize = false;  // data's size -1: to the end of the file
};

// Samples are big-endian unless littleEndian is set, while the header fields are big-endian in
// both cases. Chunks follow each other with no padding, unlike in aiffFile.
Bytes cafFile(const Caf& c, const Bytes& wave) {
  Bytes out;
  putId(out, "caff");
  // The version, then the flags. The version's low byte is byte 5 of the file, which headerCases
  // overwrites to get version 2.
  putBe16(out, 1);
  putBe16(out, 0);
  Bytes desc;
  std::uint64_t rateBits = 0;
  // The rate is stored as the bits of a double. Copying them into an integer lets putBe64 lay them
  // out without a cast between unrelated types.
  std::memcpy(&rateBits, &c.rate, 8);
  putBe64(desc, rateBits);
  putId(desc, c.formatId);
  // Bit 0 marks float samples and bit 1 little-endian ones, so little-endian float is 3 and
  // big-endian integer is 0.
  putBe32(desc, (c.isFloat ? 1u : 0u) | (c.littleEndian ? 2u : 0u));
  putBe32(desc, c.bytesPerPacket.value_or(c.channels * (c.bits / 8)));
  // One frame per packet, as uncompressed audio has; bytes per packet is therefore the size of a
  // frame.
  putBe32(desc, 1);
  putBe32(desc, c.channels);
  putBe32(desc, c.bits);
  // These four bytes are part of the chunk's body and so of its size: 16 bytes of samples give a
  // size of 20, and a reader must take 4 off to get the audio's length.
  Bytes data = {0, 0, 0, 0};  // the edit count
  append(data, storedAs(wave, c.bits / 8, !c.littleEndian));
  const auto chunk = [](Bytes& to, const char* id, const Bytes& body, bool unknown) {
    putId(to, id);
    // All ones is -1 when read as a signed 64-bit size.
    putBe64(to, unknown ? UINT64_MAX : body.size());
    append(to, body);
  };
  if (c.dataFirst) chunk(out, "data", data, false);
  chunk(out, "desc", desc, false);
  // A chunk of no use to the reader, placed so that it has to be skipped by its size to get from
  // one needed chunk to the other.
  chunk(out, "free", Bytes(12, 0), false);
  if (!c.dataFirst) chunk(out, "data", data, c.unknownSize);
  return out;
}

// Wave64's GUIDs: RIFF's id, then these twelve bytes (the riff GUID has its own).
const Bytes kGuidTail = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const Bytes kRiffGuid = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                         0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

struct Wave64 {
  WaveFormat format{};
  // Needed when the format's tag is the extensible one; empty for a plain record.
  Bytes extension{};  // after the 16-byte record
  bool dataFirst = false;
  // Written as given, with no change to the bytes that follow. The header takes 24 bytes, so 23 is
  // a size that no chunk can have.
  std::optional<std::uint64_t> dataSize{};  // the data chunk's size field, header included
};

// Sizes in Wave64 include the chunk's own header and chunks start at multiples of eight, which is
// where this builder differs most from rf64File.
Bytes wave64File(const Wave64& w, const Bytes& wave) {
  const auto chunk = [](Bytes& to, const char* id, const Bytes& body,
                        std::optional<std::uint64_t> size) {
    putId(to, id);
    append(to, kGuidTail);
    // 24 is the 16-byte GUID and the 8-byte size. Sixteen bytes of samples give 40; the padding
    // added below is not counted.
    putLe64(to, size.value_or(24 + body.size()));
    append(to, body);
    while (to.size() % 8 != 0) to.push_back(0);
  };
  Bytes format = WaveBuilder().format(w.format, w.extension).bytes();
  // The builder's chunk begins with WAVE's 4-byte id and 4-byte size. Wave64 writes its own longer
  // header, so only the record and its extension are kept.
  format.erase(format.begin(), format.begin() + 8);
  // Padding is worked out on this buffer alone. That also aligns the chunks in the file, because
  // the header put in front is 16 + 8 + 16 = 40 bytes, a multiple of eight.
  Bytes chunks;
  if (w.dataFirst) chunk(chunks, "data", wave, w.dataSize);
  chunk(chunks, "fmt ", format, std::nullopt);
  // A chunk to be skipped whose length needs padding: 24 + 20 = 44, so four zero bytes follow and
  // the next chunk starts at 48 from this one. A reader that steps by the bare size loses its
  // place.
  chunk(chunks, "levl", Bytes(20, 1), std::nullopt);
  if (!w.dataFirst) chunk(chunks, "data", wave, w.dataSize);
  Bytes out = kRiffGuid;
  // The whole file's length, with the 40 bytes of this header included, unlike the RIFF size,
  // which leaves out its first eight bytes.
  putLe64(out, 40 + chunks.size());
  putId(out, "wave");
  append(out, kGuidTail);
  append(out, chunks);
  return out;
}

struct Rf64 {
  const char* id = "RF64";
  WaveFormat format{};
  Bytes extension{};
  // Only the id changes; the body written under it is that of ds64, so a case can test that the
  // position of ds64 is enforced.
  const char* firstChunk = "ds64";
  std::optional<std::uint64_t> dataSize{};  // ds64's; the samples' own by default
  const char* form = "WAVE";
  // Leaves the whole chunk out when false; dataChunk does the same for the data chunk and the
  // samples.
  bool formatChunk = true;
  bool dataChunk = true;
};

// The file is a WAVE file with ds64 in front, and its 32-bit sizes hold 0xFFFFFFFF to send the
// reader to ds64. The declared length may differ from the samples present, so a 5 GiB file can be
// tested with 16 bytes.
Bytes rf64File(const Rf64& r, const Bytes& wave) {
  Bytes out;
  putId(out, r.id);
  putLe32(out, 0xFFFFFFFFu);
  putId(out, r.form);
  putId(out, r.firstChunk);
  // Three 64-bit values and one 32-bit value: 3 * 8 + 4 = 28.
  putLe32(out, 28);
  const std::uint64_t dataSize = r.dataSize.value_or(wave.size());
  putLe64(out, 0);  // the RIFF size, not read
  putLe64(out, dataSize);
  // The number of frames: 120000 bytes with a block of 4 give 30000. The maximum with 1 avoids a
  // division by zero when the format has no block size.
  putLe64(out, dataSize / std::max<std::uint16_t>(r.format.blockAlign, 1));
  // The length of the table of further chunk sizes: no entries follow.
  putLe32(out, 0);
  // Another chunk before the format, skipped as in WAVE.
  putId(out, "JUNK");
  putLe32(out, 4);
  putLe32(out, 0);
  if (r.formatChunk) append(out, Bytes(WaveBuilder().format(r.format, r.extension).bytes()));
  if (r.dataChunk) {
    putId(out, "data");
    // The true length is in ds64 alone. No other chunk follows, so the samples end with the file.
    putLe32(out, 0xFFFFFFFFu);
    append(out, wave);
  }
  return out;
}

// ---- Running the program ----------------------------------------------------------------------

struct Runs {
  RunResult run;
  // Empty when the run made no out.wav, and also when it made one without bytes.
  Bytes output;
};

// By name and redirected, the program has a real file in which it can go back; a pipe can only be
// read forward. The two kinds on standard input also differ from the first in the name printed,
// "-".
enum class Way { byName, pipe, redirected };

const char* wayName(Way way) {
  return way == Way::byName ? "by name" : way == Way::pipe ? "from a pipe" : "redirected";
}

// One run on the file in dir; the output is out.wav there.
Runs runOn(const TempDir& dir, const std::string& file, Way way) {
  RunOptions options;
  options.workingDirectory = dir.path();
  // Several runs share one directory. Without this a run that creates nothing would appear to have
  // written the previous run's output. The result is not looked at, as there may be no file yet.
  std::remove(dir.file("out.wav").c_str());
  RunResult run;
  if (way == Way::byName) {
    run = runTirk({file, "out.wav"}, options);
  } else if (way == Way::redirected) {
    options.stdinPath = dir.file(file);
    run = runTirk({"-", "out.wav"}, options);
  } else {
    options.stdinBytes = readFile(dir.file(file));
    options.stdinIsPipe = true;
#ifndef _WIN32
    // A refused header ends the run before the pipe is drained.
    struct sigaction ignore {};
    struct sigaction previous {};
    // Writing to a pipe whose reader has gone raises SIGPIPE, which would by default kill the test
    // process. Ignored, it becomes a failed write, and the run's status and messages can still be
    // checked.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
#endif
    run = runTirk({"-", "out.wav"}, options);
#ifndef _WIN32
    // The earlier handling is put back at once, so the change covers just this run.
    sigaction(SIGPIPE, &previous, nullptr);
#endif
  }
  Runs result{run, {}};
  // Having no output is a valid result for a refused input, so the file is opened as a test before
  // readFile is called on it.
  std::FILE* exists = std::fopen(dir.file("out.wav").c_str(), "rb");
  if (exists != nullptr) {
    std::fclose(exists);
    result.output = readFile(dir.file("out.wav"));
  }
  return result;
}

// The output of the plain WAVE file of the same samples.
Bytes referenceOutput(const TempDir& dir, const WaveFormat& format, const Bytes& samples) {
  // The names differ from the in.bin and out.wav that the compared runs use, so the reference and
  // its source survive those runs in the same directory.
  writeFile(dir.file("plain.wav"), canonicalWave(format, samples));
  RunOptions options;
  options.workingDirectory = dir.path();
  const RunResult run = runTirk({"plain.wav", "plain.out"}, options);
  // An EXPECT and not an ASSERT, because an ASSERT returns without a value and this function has
  // to return one.
  EXPECT_EQ(run.status, 0) << run.out;
  return readFile(dir.file("plain.out"));
}

// The audio after an output's header; the header's length is where "data" and its size end.
Bytes audioOf(const Bytes& wave, std::size_t header) {
  // An output shorter than its header gives no audio instead of an iterator past the end, so a
  // failed run shows up as a difference and not as a crash.
  return wave.size() < header
             ? Bytes()
             : Bytes(wave.begin() + static_cast<std::ptrdiff_t>(header), wave.end());
}

// An RF64 output: "RF64", 0xFFFFFFFF, "WAVE", ds64 with the 64-bit sizes of the audio, then the
// format chunk as a WAVE output has it and "data" with 0xFFFFFFFF.
void expectRf64Output(const Bytes& out, const Bytes& waveOutput, std::size_t waveHeader) {
  // ds64 adds its 8-byte chunk header and 28-byte body. A WAVE header of 44 bytes becomes 80, one
  // of 68 becomes 104.
  const std::size_t header = waveHeader + 36;
  // Every fixed offset below lies within the header, so this has to stop the function first. It
  // returns from this function only; the calling test goes on.
  ASSERT_GE(out.size(), header);
  EXPECT_EQ(toString(Bytes(out.begin(), out.begin() + 4)), "RF64");
  EXPECT_EQ(le32At(out, 4), 0xFFFFFFFFu);
  EXPECT_EQ(toString(Bytes(out.begin() + 8, out.begin() + 16)), "WAVEds64");
  EXPECT_EQ(le32At(out, 16), 28u);
  const std::uint64_t data = out.size() - header;
  // The RIFF size leaves out the id and the old size field: 120080 bytes of file give 120072.
  EXPECT_EQ(le64At(out, 20), out.size() - 8);
  EXPECT_EQ(le64At(out, 28), data);
  // The format chunk starts at 48, and its block size is 20 bytes in: 8 of chunk header and 12 of
  // record. With 4 bytes a frame, 120000 bytes of audio must be counted as 30000 frames.
  EXPECT_EQ(le64At(out, 36), data / le16At(out, 48 + 20));
  EXPECT_EQ(le32At(out, 44), 0u);
  // From 48 up to the "data" id, against the WAVE output from 12, just after its "WAVE". For a
  // 44-byte header that is 24 bytes, for a 68-byte one 48.
  EXPECT_TRUE(std::equal(out.begin() + 48, out.begin() + static_cast<std::ptrdiff_t>(header) - 8,
                         waveOutput.begin() + 12))
      << "the format chunk is the WAVE output's";
  EXPECT_EQ(toString(Bytes(out.begin() + static_cast<std::ptrdiff_t>(header) - 8,
                           out.begin() + static_cast<std::ptrdiff_t>(header) - 4)),
            "data");
  EXPECT_EQ(le32At(out, header - 4), 0xFFFFFFFFu);
  EXPECT_TRUE(audioOf(out, header) == audioOf(waveOutput, waveHeader)) << "the audio differs";
}

// ---- Files built here: every encoding in every container --------------------------------------

struct Built {
  const char* name;
  // Describes the WAVE samples handed to make, not the stored form: the signed 8-bit containers
  // are listed with kU8.
  Encoding encoding;
  // The file for the WAVE-layout samples, and the format line it gives.
  Bytes (*make)(const Encoding&, const Bytes&);
  // What the program prints after the input's name. AIFF-C and plain AIFF give the same "AIFF"
  // wording, and BW64 and RF64 the same as WAVE.
  const char* line;
  bool rf64 = false;
};

// GoogleTest finds this by the argument's type and uses it when it prints a parameter, which would
// otherwise appear as raw bytes.
void PrintTo(const Built& b, std::ostream* out) {
  *out << b.name;
}

WaveFormat formatFor(const Encoding& e) {
  return formatOf(e);
}

// The lambdas capture nothing, so that they convert to the plain function pointer in Built. A new
// row needs a unique name of letters, digits and underscores, as it becomes part of the test's
// name.
const Built kBuilt[] = {
    {"aiff_s8", kU8,
     [](const Encoding& e, const Bytes& s) { return aiffFile({.bits = e.bits}, s); },
     "(AIFF PCM, 44100 Hz, 8 bit, stereo)"},
    {"aiff_s16", kS16,
     [](const Encoding& e, const Bytes& s) { return aiffFile({.bits = e.bits}, s); },
     "(AIFF PCM, 44100 Hz, 16 bit, stereo)"},
    {"aiff_s24_offset", kS24,
     [](const Encoding& e, const Bytes& s) { return aiffFile({.bits = e.bits, .offset = 5}, s); },
     "(AIFF PCM, 44100 Hz, 24 bit, stereo)"},
    {"aiff_s32", kS32,
     [](const Encoding& e, const Bytes& s) { return aiffFile({.bits = e.bits}, s); },
     "(AIFF PCM, 44100 Hz, 32 bit, stereo)"},
    {"aifc_none_s24", kS24,
     [](const Encoding& e, const Bytes& s) {
       return aiffFile({.compression = "NONE", .bits = e.bits}, s);
     },
     "(AIFF PCM, 44100 Hz, 24 bit, stereo)"},
    {"aifc_twos_s8", kU8,
     [](const Encoding& e, const Bytes& s) {
       return aiffFile({.compression = "twos", .bits = e.bits}, s);
     },
     "(AIFF PCM, 44100 Hz, 8 bit, stereo)"},
    {"aifc_sowt_s16", kS16,
     [](const Encoding& e, const Bytes& s) {
       // The same samples as aiff_s16 but in WAVE's byte order, so a reader that always swaps
       // fails here.
       return aiffFile({.compression = "sowt", .bits = e.bits}, s);
     },
     "(AIFF PCM, 44100 Hz, 16 bit, stereo)"},
    {"aifc_sowt_s8", kU8,
     [](const Encoding& e, const Bytes& s) {
       // With one byte a sample the order makes no difference, but the samples are still signed.
       return aiffFile({.compression = "sowt", .bits = e.bits}, s);
     },
     "(AIFF PCM, 44100 Hz, 8 bit, stereo)"},
    {"aifc_fl32", kF32,
     [](const Encoding&, const Bytes& s) {
       return aiffFile({.compression = "fl32", .bits = 32}, s);
     },
     "(AIFF float, 44100 Hz, 32 bit, stereo)"},
    {"aifc_FL64", kF64,
     [](const Encoding&, const Bytes& s) {
       return aiffFile({.compression = "FL64", .bits = 64}, s);
     },
     "(AIFF float, 44100 Hz, 64 bit, stereo)"},
    {"caf_s8", kU8, [](const Encoding& e, const Bytes& s) { return cafFile({.bits = e.bits}, s); },
     "(CAF PCM, 44100 Hz, 8 bit, stereo)"},
    {"caf_s16_big", kS16,
     [](const Encoding& e, const Bytes& s) { return cafFile({.bits = e.bits}, s); },
     "(CAF PCM, 44100 Hz, 16 bit, stereo)"},
    {"caf_s24_little", kS24,
     [](const Encoding& e, const Bytes& s) {
       return cafFile({.littleEndian = true, .bits = e.bits}, s);
     },
     "(CAF PCM, 44100 Hz, 24 bit, stereo)"},
    {"caf_s32_big_to_the_end", kS32,
     [](const Encoding& e, const Bytes& s) {
       return cafFile({.bits = e.bits, .unknownSize = true}, s);
     },
     "(CAF PCM, 44100 Hz, 32 bit, stereo)"},
    {"caf_f32_big", kF32,
     [](const Encoding& e, const Bytes& s) {
       return cafFile({.isFloat = true, .bits = e.bits}, s);
     },
     "(CAF float, 44100 Hz, 32 bit, stereo)"},
    {"caf_f64_little", kF64,
     [](const Encoding& e, const Bytes& s) {
       return cafFile({.isFloat = true, .littleEndian = true, .bits = e.bits}, s);
     },
     "(CAF float, 44100 Hz, 64 bit, stereo)"},
    {"wave64_u8", kU8,
     [](const Encoding& e, const Bytes& s) { return wave64File({.format = formatFor(e)}, s); },
     "(Windows PCM, 44100 Hz, 8 bit, stereo)"},
    {"wave64_s24", kS24,
     [](const Encoding& e, const Bytes& s) { return wave64File({.format = formatFor(e)}, s); },
     "(Windows PCM, 44100 Hz, 24 bit, stereo)"},
    {"wave64_f64", kF64,
     [](const Encoding& e, const Bytes& s) { return wave64File({.format = formatFor(e)}, s); },
     "(IEEE float, 44100 Hz, 64 bit, stereo)"},
    {"rf64_s16", kS16,
     [](const Encoding& e, const Bytes& s) { return rf64File({.format = formatFor(e)}, s); },
     "(Windows PCM, 44100 Hz, 16 bit, stereo)", true},
    {"rf64_f32", kF32,
     [](const Encoding& e, const Bytes& s) { return rf64File({.format = formatFor(e)}, s); },
     "(IEEE float, 44100 Hz, 32 bit, stereo)", true},
    {"bw64_s24", kS24,
     [](const Encoding& e, const Bytes& s) {
       // The input's id is BW64, yet the output is held to the same rule as for RF64 and must
       // begin with "RF64".
       return rf64File({.id = "BW64", .format = formatFor(e)}, s);
     },
     "(Windows PCM, 44100 Hz, 24 bit, stereo)", true},
};

class BuiltFile : public ::testing::TestWithParam<Built> {};

TEST_P(BuiltFile, GivesThePlainWaveFilesOutputEveryWay) {
  // The same samples go through the program twice: in a plain WAVE file for the reference and in
  // the container. Comparing outputs this way needs no knowledge of what the program does to the
  // audio.
  const Built& b = GetParam();
  TempDir dir;
  const Bytes samples = waveSamples(b.encoding, kFrames);
  const Bytes reference = referenceOutput(dir, formatOf(b.encoding), samples);
  const Bytes file = b.make(b.encoding, samples);
  writeFile(dir.file("in.bin"), file);
  for (Way way : {Way::byName, Way::pipe, Way::redirected}) {
    SCOPED_TRACE(wayName(way));
    const Runs runs = runOn(dir, "in.bin", way);
    EXPECT_EQ(runs.run.status, 0) << runs.run.out;
    const std::string name = way == Way::byName ? "in.bin" : "-";
    // The search includes the closing newline, so extra text at the end of the format line fails
    // too.
    EXPECT_NE(runs.run.out.find("Input: " + name + " " + b.line + "\n"), std::string::npos)
        << runs.run.out;
    if (b.rf64) {
      // A plain PCM or float record gives the reference a 44-byte header: 12 for RIFF and WAVE, 24
      // for the format chunk, 8 for data's header.
      expectRf64Output(runs.output, reference, 44);
    } else {
      EXPECT_TRUE(runs.output == reference)
          << "outputs differ: " << runs.output.size() << " and " << reference.size() << " bytes";
    }
  }
  EXPECT_TRUE(readFile(dir.file("in.bin")) == file) << "the input was changed";
}

INSTANTIATE_TEST_SUITE_P(Containers, BuiltFile, ::testing::ValuesIn(kBuilt),
                         [](const auto& info) { return std::string(info.param.name); });

// An extensible format record is mirrored as for WAVE, in Wave64 and RF64 alike.
TEST(BuiltFile, AnExtensibleRecordIsMirrored) {
  TempDir dir;
  const WaveFormat format = formatOf(kS24);
  const Bytes samples = waveSamples(kS24, kFrames);
  const Bytes extension = extensionFor(kFormatPcm, 24);
  writeFile(dir.file("plain.wav"), extensibleWave(format, samples));
  // The extension goes with the extensible tag only; the samples and the other fields stay those
  // of the plain record.
  WaveFormat tagged = format;
  tagged.formatTag = kFormatExtensible;
  RunOptions options;
  options.workingDirectory = dir.path();
  ASSERT_EQ(runTirk({"plain.wav", "plain.out"}, options).status, 0);
  const Bytes reference = readFile(dir.file("plain.out"));
  // An extensible record has 40 bytes instead of 16, so the header is 44 + 24 = 68. With 6 bytes a
  // frame the output is 68 + 180000 bytes.
  ASSERT_EQ(reference.size(), 68u + 6u * kFrames);

  writeFile(dir.file("in.w64"), wave64File({.format = tagged, .extension = extension}, samples));
  const Runs wave64 = runOn(dir, "in.w64", Way::byName);
  EXPECT_EQ(wave64.run.status, 0) << wave64.run.out;
  EXPECT_TRUE(wave64.output == reference);

  writeFile(dir.file("in.rf64"), rf64File({.format = tagged, .extension = extension}, samples));
  const Runs rf64 = runOn(dir, "in.rf64", Way::byName);
  EXPECT_EQ(rf64.run.status, 0) << rf64.run.out;
  // 68 bytes of WAVE header and 36 of ds64.
  ASSERT_EQ(rf64.output.size(), 104u + 6u * kFrames);
  expectRf64Output(rf64.output, reference, 68);
}

// ---- Headers that a pipe cannot give in the order needed ---------------------------------------

TEST(ContainerOrder, SamplesBeforeTheirFormatAreReadFromAFileAndRefusedFromAPipe) {
  struct Case {
    const char* name;
    const char* container;
    Bytes bytes;
  };
  const Bytes samples = waveSamples(kS16, 2000);
  // RF64 has no entry, since its builder always puts the format before the samples.
  const Case cases[] = {
      {"AIFF, SSND before COMM", "AIFF", aiffFile({.soundFirst = true}, samples)},
      {"CAF, data before desc", "CAF", cafFile({.dataFirst = true}, samples)},
      {"Wave64, data before fmt", "Wave64",
       wave64File({.format = formatOf(kS16), .dataFirst = true}, samples)},
  };
  TempDir dir;
  const Bytes reference = referenceOutput(dir, formatOf(kS16), samples);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file("in.bin"), c.bytes);
    for (Way way : {Way::byName, Way::redirected}) {
      SCOPED_TRACE(wayName(way));
      const Runs runs = runOn(dir, "in.bin", way);
      EXPECT_EQ(runs.run.status, 0) << runs.run.out;
      EXPECT_TRUE(runs.output == reference);
    }
    // The format comes after the samples, and a pipe cannot be rewound to them once it is found.
    // The message names the container and adds the advice to give a file, which the refusals in
    // headerCases do not have.
    const Runs piped = runOn(dir, "in.bin", Way::pipe);
    EXPECT_EQ(piped.run.status, 3);
    EXPECT_TRUE(
        piped.run.out.ends_with(std::string("Input: - \n\nError(3): \"-\" is not a standrad "
                                            "RIFF file.\n(i)It looks like ") +
                                c.container +
                                " audio: convert it to WAVE first.\n(i)Give it as a "
                                "file, not a pipe.\n"))
        << piped.run.out;
    EXPECT_TRUE(piped.output.empty()) << "nothing is created";
  }
}

// ---- Early ends: the frames before the end, as for WAVE ----------------------------------------

// A container cut inside its samples gives the output of the plain WAVE file cut after the same
// sample bytes: Error 11 and every whole frame before the end, the last one's whole samples too.
TEST(ContainerEarlyEnd, CutWhereAWaveFileWouldBe) {
  struct Case {
    const char* name;
    Encoding encoding;
    Bytes (*make)(const Encoding&, const Bytes&);
    bool rf64 = false;
  };
  const Case cases[] = {
      {"AIFF 24-bit", kS24,
       [](const Encoding& e, const Bytes& s) { return aiffFile({.bits = e.bits}, s); }},
      {"AIFF 8-bit", kU8,
       [](const Encoding& e, const Bytes& s) { return aiffFile({.bits = e.bits}, s); }},
      {"CAF big-endian float", kF32,
       [](const Encoding& e, const Bytes& s) {
         return cafFile({.isFloat = true, .bits = e.bits}, s);
       }},
      {"CAF little-endian 16-bit", kS16,
       [](const Encoding& e, const Bytes& s) {
         return cafFile({.littleEndian = true, .bits = e.bits}, s);
       }},
      {"Wave64 32-bit", kS32,
       [](const Encoding& e, const Bytes& s) { return wave64File({.format = formatOf(e)}, s); }},
      {"RF64 16-bit", kS16,
       [](const Encoding& e, const Bytes& s) { return rf64File({.format = formatOf(e)}, s); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes samples = waveSamples(c.encoding, kFrames);
    const Bytes whole = c.make(c.encoding, samples);
    // Correct because the samples are the last bytes of each file here: the chunk bodies have
    // lengths that need no padding. An odd body in AIFF, or one off a multiple of eight in Wave64,
    // would make this too large.
    const std::size_t header = whole.size() - samples.size();
    // Two channels of bits / 8 bytes each: 24 bits give 6.
    const std::size_t frameBytes = c.encoding.bits / 4u;
    // After a frame's first sample, inside that sample (past 8 bits), and after a whole frame;
    // past the frames every output holds, so that the output is just the frames read.
    for (std::size_t cut :
         {frameBytes * 25000 + frameBytes / 2, frameBytes * 26000 + 1, frameBytes * 27000}) {
      // For 24-bit samples the cuts fall at 150003, 156001 and 162000 bytes. With 8 bits the first
      // two both land after a frame's first sample, at 50001 and 52001.
      SCOPED_TRACE(cut);
      TempDir dir;
      Bytes plain = canonicalWave(formatOf(c.encoding), samples);
      // The 44-byte header still declares the full length, which is what makes the end an early
      // one.
      plain.resize(44 + cut);
      writeFile(dir.file("plain.wav"), plain);
      RunOptions options;
      options.workingDirectory = dir.path();
      const RunResult plainRun = runTirk({"plain.wav", "plain.out"}, options);
      ASSERT_EQ(plainRun.status, 11) << plainRun.out;
      const Bytes reference = readFile(dir.file("plain.out"));
      // The same number of sample bytes remains as in the cut WAVE file. In a split big-endian
      // sample these are its high bytes, and in WAVE its low ones, so the two files end
      // differently although their whole samples agree.
      writeFile(dir.file("in.bin"), Bytes(whole.begin(), whole.begin() + header + cut));
      for (Way way : {Way::byName, Way::pipe}) {
        SCOPED_TRACE(wayName(way));
        const Runs runs = runOn(dir, "in.bin", way);
        EXPECT_EQ(runs.run.status, 11) << runs.run.out;
        if (c.rf64) {
          // The sizes checked there are those of the audio written, not the longer ones that the
          // cut input declares.
          expectRf64Output(runs.output, reference, 44);
        } else {
          EXPECT_TRUE(runs.output == reference);
        }
      }
    }
  }
}

// ---- The header's rules ------------------------------------------------------------------------

struct HeaderCase {
  const char* name;
  Bytes bytes;
  Status status;
  std::string messages;  // everything printed after "Input: name "
  // The audio bytes declared, checked only when the status is ok. For "fl32 declaring 16 bits"
  // COMM counts 16 / 4 = 4 frames, and at the type's real 8 bytes a frame that makes 32, though
  // the file holds 16.
  std::uint64_t dataSize = 0;
  bool standardInput = false;
};

void PrintTo(const HeaderCase& c, std::ostream* out) {
  *out << c.name;
}

// The message for a container that is recognised but not read. It starts with a line end because
// no format line was printed after the name. BW64 input is expected to be called RF64 here.
std::string hint(const char* container) {
  return std::string("\n\nError(3): \"song\" is not a standrad RIFF file.\n(i)It looks like ") +
         container + " audio: convert it to WAVE first.\n";
}

// Four frames of 16-bit stereo, 16 bytes: the value expected as dataSize wherever a header
// declares the samples' true length.
const Bytes kFour = waveSamples(kS16, 4);

std::vector<HeaderCase> headerCases() {
  const std::string pcm = "(Windows PCM, 44100 Hz, 16 bit, stereo)\n";
  // Channels and block size are changed together, so that the record agrees with itself and the
  // channel count is its only reason to be refused.
  WaveFormat mono = formatOf(kS16);
  mono.channels = 1;
  mono.blockAlign = 2;
  // The size is declared only; the file still holds 16 bytes of samples. Its first 40 bytes, which
  // are the file header with no chunk, also serve below as the file without a format.
  Bytes unknownWave64 = wave64File({.format = formatOf(kS16), .dataSize = INT64_MAX}, kFour);
  Bytes hugeWave64 = wave64File({.format = formatOf(kS16), .dataSize = UINT64_MAX}, kFour);
  Bytes cafNoVersion = cafFile({}, kFour);
  cafNoVersion[5] = 2;
  Bytes aiffCut = aiffFile({}, kFour);
  // COMM's body starts at 12 + 8 = 20, so 10 of its 18 bytes are left and the cut falls inside the
  // rate.
  aiffCut.resize(30);
  Bytes aiffNoSound = aiffFile({}, kFour);
  // Takes off the samples and the 16 bytes before them: SSND's id and size, then its offset and
  // block size. The file then ends right after COMM.
  aiffNoSound.resize(aiffNoSound.size() - kFour.size() - 16);
  // Errors found after the format was read follow the printed format line, so the expected text is
  // that line and then the error, starting with an empty line.
  const std::string notStereo = "\nError(7): \"song\" is not stereo.\n";
  const std::string bits12 = "\nError(8): Tirk could not process 12 bit wave files.\n";
  const std::string bits16 = "\nError(8): Tirk could not process 16 bit wave files.\n";
  const std::string nonStandard = "\nError(9): Tirk could not process non-standrad wave files.\n";
  // Limits come in pairs where they can: 2^32 - 1 is the highest AIFF rate accepted and 2^32 is
  // refused. Lengths come from the header and not from the bytes present: 1000 declared frames
  // give 4000. A declared 0 means no frames for a named file but an unknown length on standard
  // input.
  return {
      // AIFF: the 80-bit rate taken toward zero; the counts of COMM and of the file.
      {"AIFF rate 44100.9", aiffFile({.rate = extended80(44100.9)}, kFour), Status::ok,
       "(AIFF PCM, 44100 Hz, 16 bit, stereo)\n", 16},
      {"AIFF rate 0.75", aiffFile({.rate = extended80(0.75)}, kFour), Status::nonStandard,
       "(AIFF PCM, 0 Hz, 16 bit, stereo)\n" + nonStandard},
      {"AIFF rate -44100", aiffFile({.rate = extended80(-44100.0)}, kFour), Status::notRiff,
       hint("AIFF")},
      {"AIFF rate 2^32", aiffFile({.rate = extended80(4294967296.0)}, kFour), Status::notRiff,
       hint("AIFF")},
      {"AIFF rate 2^32 - 1", aiffFile({.rate = extended80(4294967295.0)}, kFour), Status::ok,
       "(AIFF PCM, 4294967295 Hz, 16 bit, stereo)\n", 16},
      {"AIFF rate zero, exponent 2^188",
       aiffFile({.rate = {0x40, 0xF8, 0, 0, 0, 0, 0, 0, 0, 0}}, kFour), Status::nonStandard,
       "(AIFF PCM, 0 Hz, 16 bit, stereo)\n" + nonStandard},
      {"AIFF rate infinite", aiffFile({.rate = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}}, kFour),
       Status::notRiff, hint("AIFF")},
      {"AIFF declaring more frames", aiffFile({.frames = 1000}, kFour), Status::ok,
       "(AIFF PCM, 44100 Hz, 16 bit, stereo)\n", 4000},
      {"AIFF declaring 0 frames by name", aiffFile({.frames = 0}, kFour), Status::ok,
       "(AIFF PCM, 44100 Hz, 16 bit, stereo)\n", 0},
      {"AIFF declaring 0 frames on standard input", aiffFile({.frames = 0}, kFour), Status::ok,
       "(AIFF PCM, 44100 Hz, 16 bit, stereo)\n", kUnknownLength, true},
      {"AIFF mono", aiffFile({.channels = 1}, kFour), Status::notStereo,
       "(AIFF PCM, 44100 Hz, 16 bit, mono)\n" + notStereo},
      {"AIFF 6 channels", aiffFile({.channels = 6}, kFour), Status::notStereo,
       "(AIFF PCM, 44100 Hz, 16 bit, 6 channels)\n" + notStereo},
      {"AIFF 12-bit", aiffFile({.bits = 12}, kFour), Status::unsupportedBits,
       "(AIFF PCM, 44100 Hz, 12 bit, stereo)\n" + bits12},
      {"AIFF-C fl32 declaring 16 bits", aiffFile({.compression = "fl32", .bits = 16}, kFour),
       Status::ok, "(AIFF float, 44100 Hz, 32 bit, stereo)\n", 32},
      {"AIFF-C ulaw", aiffFile({.compression = "ulaw"}, kFour), Status::notRiff, hint("AIFF")},
      {"AIFF-C ima4", aiffFile({.compression = "ima4"}, kFour), Status::notRiff, hint("AIFF")},
      {"AIFF without SSND", aiffNoSound, Status::notRiff, hint("AIFF")},
      {"AIFF cut in COMM", aiffCut, Status::notRiff, hint("AIFF")},
      // CAF: the float rate toward zero; packets of one frame; -1 to the end.
      {"CAF rate 48000.99", cafFile({.rate = 48000.99}, kFour), Status::ok,
       "(CAF PCM, 48000 Hz, 16 bit, stereo)\n", 16},
      {"CAF rate 0", cafFile({.rate = 0.0}, kFour), Status::nonStandard,
       "(CAF PCM, 0 Hz, 16 bit, stereo)\n" + nonStandard},
      {"CAF rate not a number", cafFile({.rate = std::nan("")}, kFour), Status::notRiff,
       hint("CAF")},
      {"CAF rate -1", cafFile({.rate = -1.0}, kFour), Status::notRiff, hint("CAF")},
      {"CAF size -1", cafFile({.unknownSize = true}, kFour), Status::ok,
       "(CAF PCM, 44100 Hz, 16 bit, stereo)\n", kUnknownLength},
      {"CAF aac", cafFile({.formatId = "aac "}, kFour), Status::notRiff, hint("CAF")},
      {"CAF version 2", cafNoVersion, Status::notRiff, hint("CAF")},
      {"CAF mono", cafFile({.channels = 1}, kFour), Status::notStereo,
       "(CAF PCM, 44100 Hz, 16 bit, mono)\n" + notStereo},
      {"CAF float 16-bit", cafFile({.isFloat = true}, kFour), Status::unsupportedBits,
       "(CAF float, 44100 Hz, 16 bit, stereo)\n" + bits16},
      {"CAF 16 bits in 3-byte packets", cafFile({.bytesPerPacket = 6}, kFour), Status::nonStandard,
       "(CAF PCM, 44100 Hz, 16 bit, stereo)\n" + nonStandard},
      // Wave64: WAVE's record and its checks; 2^63 - 1 and more is an unknown length.
      {"Wave64 size 2^63 - 1", unknownWave64, Status::ok, pcm, kUnknownLength},
      {"Wave64 size 2^64 - 1", hugeWave64, Status::ok, pcm, kUnknownLength},
      {"Wave64 mono", wave64File({.format = mono}, kFour), Status::notStereo,
       "(Windows PCM, 44100 Hz, 16 bit, mono)\n" + notStereo},
      {"Wave64 size below its header",
       wave64File({.format = formatOf(kS16), .dataSize = 23}, kFour), Status::notRiff,
       hint("Wave64")},
      {"Wave64 without fmt", Bytes(unknownWave64.begin(), unknownWave64.begin() + 40),
       Status::notRiff, hint("Wave64")},
      // RF64 and BW64: ds64 first, then WAVE's rules.
      {"RF64 5 GiB", rf64File({.format = formatOf(kS16), .dataSize = 5ull << 30}, kFour),
       Status::ok, pcm, 5ull << 30},
      {"RF64 2^64 - 1", rf64File({.format = formatOf(kS16), .dataSize = UINT64_MAX}, kFour),
       Status::ok, pcm, kUnknownLength},
      {"RF64 0 by name", rf64File({.format = formatOf(kS16), .dataSize = 0}, kFour), Status::ok,
       pcm, 0},
      {"RF64 0 on standard input", rf64File({.format = formatOf(kS16), .dataSize = 0}, kFour),
       Status::ok, pcm, kUnknownLength, true},
      {"RF64 first chunk not ds64",
       rf64File({.format = formatOf(kS16), .firstChunk = "JUNK"}, kFour), Status::notRiff,
       hint("RF64")},
      {"BW64 first chunk not ds64",
       rf64File({.id = "BW64", .format = formatOf(kS16), .firstChunk = "fmt "}, kFour),
       Status::notRiff, hint("RF64")},
      {"RF64 not WAVE", rf64File({.format = formatOf(kS16), .form = "AVI "}, kFour),
       Status::notWave, "\n\nError(4): Could not find correct WAVE header form \"song\".\n"},
      {"RF64 without fmt", rf64File({.format = formatOf(kS16), .formatChunk = false}, kFour),
       Status::noFormatChunk, "\n\nError(5): Could not find correct chunk header form \"song\".\n"},
      {"RF64 without data", rf64File({.format = formatOf(kS16), .dataChunk = false}, kFour),
       Status::noDataChunk,
       pcm + "\nError(10): Could not find correct data header form \"song\".\n"},
      {"RF64 mono", rf64File({.format = mono}, kFour), Status::notStereo,
       "(Windows PCM, 44100 Hz, 16 bit, mono)\n" + notStereo},
  };
}

class ContainerHeader : public ::testing::TestWithParam<HeaderCase> {};

// Calls readHeader directly on bytes in memory, without starting the program, so many small
// headers can be tried and the exact status, messages and length compared.
TEST_P(ContainerHeader, IsReadOrRefusedAsWaveIs) {
  const HeaderCase& c = GetParam();
  WaveInput input;
  input.isStandardInput = c.standardInput;
  input.stream.attachMemory(c.bytes);
  CapturedMessages messages;
  const Status status = readHeader("song", messages, MessageChannel::standardOutput, input);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(messages.text, c.messages);
  if (status == Status::ok) {
    EXPECT_EQ(input.dataSize, c.dataSize);
    // The stream delivers the samples as WAVE stores them.
    Bytes rest(kFour.size() + 1);
    // One byte more than the samples is asked for, so surplus bytes after them would make the
    // comparison fail as surely as missing ones. The samples must come out whole even where the
    // declared length is 0 or 4000.
    rest.resize(input.stream.read(rest.data(), rest.size()));
    const std::size_t sampleBytes = input.format.bitsPerSample / 8u;
    // kFour is 16-bit PCM and can only be compared in that form. The fl32 case regroups the same
    // bytes in fours and gives others.
    if (sampleBytes == 2 && input.format.formatTag == kFormatPcm) {
      EXPECT_TRUE(rest == kFour);
    }
  }
}

// GoogleTest accepts only letters, digits and underscores in these names, so the readable ones are
// rewritten: "AIFF rate 2^32 - 1" becomes AIFF_rate_2_32___1. Names must still differ after that.
INSTANTIATE_TEST_SUITE_P(Containers, ContainerHeader, ::testing::ValuesIn(headerCases()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char may have.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// ---- Files made by sox, ffmpeg and sndfile-convert from plain WAVE sources -------------------

RunResult shell(const std::string& command, const std::string& folder) {
  // Uses the program runner with the shell in the program's place, so a command's status and
  // output are captured in the same way. Relative file names in the command refer to folder.
  RunOptions options;
  options.binary = "/bin/sh";
  options.workingDirectory = folder;
  return runTirk({"-c", command}, options);
}

bool haveTool(const std::string& tool) {
  // The shell's own lookup is used, so the answer holds for the commands that shell() runs later.
  return shell("command -v " + tool + " >/dev/null", "/").status == 0;
}

std::string ffmpeg(const std::string& options) {
  // Errors alone are printed, standard input is left untouched, and existing files are overwritten
  // without a question, so a run cannot stop to wait for an answer.
  return "ffmpeg -v error -nostdin -y -i src.wav " + options;
}

struct ToolCase {
  const char* name;
  const char* tool;
  Encoding encoding;  // of src.wav, the plain WAVE file the tool reads
  std::string command;
  const char* file;  // what the command writes
  const char* line;
  // For RF64 this is the length without ds64; the test adds the 36 bytes itself.
  std::size_t header = 44;  // the output's: 68 for an extensible record
  bool rf64 = false;
  // Made on a pipe, which leaves the length undeclared (0): read to the end from a pipe only,
  // as a named WAVE file declaring 0 is a file of no frames.
  bool pipeOnly = false;
};

void PrintTo(const ToolCase& c, std::ostream* out) {
  *out << c.name;
}

// Each command runs in a fresh directory that holds src.wav and must leave the file named in its
// row. Sending the output through cat gives ffmpeg a pipe, in which it cannot go back to fill in
// sizes. For BW64, tail starts at the fifth byte, so just the four-byte id is replaced.
const ToolCase kToolCases[] = {
    {"sox_aiff_s8", "sox", kU8, "sox -V1 src.wav in.aiff", "in.aiff",
     "(AIFF PCM, 44100 Hz, 8 bit, stereo)"},
    {"sox_aiff_s16", "sox", kS16, "sox -V1 src.wav in.aiff", "in.aiff",
     "(AIFF PCM, 44100 Hz, 16 bit, stereo)"},
    {"sox_aiff_s24", "sox", kS24, "sox -V1 src.wav in.aiff", "in.aiff",
     "(AIFF PCM, 44100 Hz, 24 bit, stereo)"},
    {"sox_aiff_s32", "sox", kS32, "sox -V1 src.wav in.aiff", "in.aiff",
     "(AIFF PCM, 44100 Hz, 32 bit, stereo)"},
    {"sox_aifc_s16", "sox", kS16, "sox -V1 src.wav -t aifc in.aifc", "in.aifc",
     "(AIFF PCM, 44100 Hz, 16 bit, stereo)"},
    {"ffmpeg_aiff_s8", "ffmpeg", kU8, ffmpeg("-c:a pcm_s8 in.aiff"), "in.aiff",
     "(AIFF PCM, 44100 Hz, 8 bit, stereo)"},
    {"ffmpeg_aiff_s24", "ffmpeg", kS24, ffmpeg("-c:a pcm_s24be in.aiff"), "in.aiff",
     "(AIFF PCM, 44100 Hz, 24 bit, stereo)"},
    {"ffmpeg_aifc_sowt_s16", "ffmpeg", kS16, ffmpeg("-c:a pcm_s16le in.aiff"), "in.aiff",
     "(AIFF PCM, 44100 Hz, 16 bit, stereo)"},
    {"ffmpeg_aifc_fl32", "ffmpeg", kF32, ffmpeg("-c:a pcm_f32be in.aiff"), "in.aiff",
     "(AIFF float, 44100 Hz, 32 bit, stereo)"},
    {"ffmpeg_aifc_fl64", "ffmpeg", kF64, ffmpeg("-c:a pcm_f64be in.aiff"), "in.aiff",
     "(AIFF float, 44100 Hz, 64 bit, stereo)"},
    {"ffmpeg_aiff_s16_pipe", "ffmpeg", kS16, ffmpeg("-c:a pcm_s16be -f aiff - | cat > in.aiff"),
     "in.aiff", "(AIFF PCM, 44100 Hz, 16 bit, stereo)", 44, false, true},
    {"sndfile_aiff_s16", "sndfile-convert", kS16, "sndfile-convert src.wav in.aiff", "in.aiff",
     "(AIFF PCM, 44100 Hz, 16 bit, stereo)"},
    {"sndfile_aiff_s8", "sndfile-convert", kU8, "sndfile-convert -pcms8 src.wav in.aiff", "in.aiff",
     "(AIFF PCM, 44100 Hz, 8 bit, stereo)"},
    {"sndfile_aifc_f32", "sndfile-convert", kF32, "sndfile-convert -float32 src.wav in.aifc",
     "in.aifc", "(AIFF float, 44100 Hz, 32 bit, stereo)"},
    {"sox_caf_s16", "sox", kS16, "sox -V1 src.wav in.caf", "in.caf",
     "(CAF PCM, 44100 Hz, 16 bit, stereo)"},
    {"ffmpeg_caf_s8", "ffmpeg", kU8, ffmpeg("-c:a pcm_s8 in.caf"), "in.caf",
     "(CAF PCM, 44100 Hz, 8 bit, stereo)"},
    {"ffmpeg_caf_s16le", "ffmpeg", kS16, ffmpeg("-c:a pcm_s16le in.caf"), "in.caf",
     "(CAF PCM, 44100 Hz, 16 bit, stereo)"},
    {"ffmpeg_caf_s24be", "ffmpeg", kS24, ffmpeg("-c:a pcm_s24be in.caf"), "in.caf",
     "(CAF PCM, 44100 Hz, 24 bit, stereo)"},
    {"ffmpeg_caf_s32be", "ffmpeg", kS32, ffmpeg("-c:a pcm_s32be in.caf"), "in.caf",
     "(CAF PCM, 44100 Hz, 32 bit, stereo)"},
    {"ffmpeg_caf_f32le", "ffmpeg", kF32, ffmpeg("-c:a pcm_f32le in.caf"), "in.caf",
     "(CAF float, 44100 Hz, 32 bit, stereo)"},
    {"ffmpeg_caf_f32be", "ffmpeg", kF32, ffmpeg("-c:a pcm_f32be in.caf"), "in.caf",
     "(CAF float, 44100 Hz, 32 bit, stereo)"},
    {"ffmpeg_caf_f64be", "ffmpeg", kF64, ffmpeg("-c:a pcm_f64be in.caf"), "in.caf",
     "(CAF float, 44100 Hz, 64 bit, stereo)"},
    // On a pipe ffmpeg gives the data chunk the size -1: to the end, by name as from a pipe.
    {"ffmpeg_caf_s16be_pipe", "ffmpeg", kS16, ffmpeg("-c:a pcm_s16be -f caf - | cat > in.caf"),
     "in.caf", "(CAF PCM, 44100 Hz, 16 bit, stereo)"},
    {"sndfile_caf_s24", "sndfile-convert", kS24, "sndfile-convert src.wav in.caf", "in.caf",
     "(CAF PCM, 44100 Hz, 24 bit, stereo)"},
    {"sndfile_caf_f64", "sndfile-convert", kF64, "sndfile-convert -float64 src.wav in.caf",
     "in.caf", "(CAF float, 44100 Hz, 64 bit, stereo)"},
    {"sox_w64_s16", "sox", kS16, "sox -V1 src.wav -t w64 in.w64", "in.w64",
     "(Windows PCM, 44100 Hz, 16 bit, stereo)"},
    {"ffmpeg_w64_s24", "ffmpeg", kS24, ffmpeg("-c:a pcm_s24le in.w64"), "in.w64",
     "(Windows PCM, 44100 Hz, 24 bit, stereo)", 68},
    {"ffmpeg_w64_s16_pipe", "ffmpeg", kS16, ffmpeg("-c:a pcm_s16le -f w64 - | cat > in.w64"),
     "in.w64", "(Windows PCM, 44100 Hz, 16 bit, stereo)"},
    {"sndfile_w64_f32", "sndfile-convert", kF32, "sndfile-convert src.wav in.w64", "in.w64",
     "(IEEE float, 44100 Hz, 32 bit, stereo)"},
    {"ffmpeg_rf64_s16", "ffmpeg", kS16, ffmpeg("-c:a pcm_s16le -rf64 always in.wav"), "in.wav",
     "(Windows PCM, 44100 Hz, 16 bit, stereo)", 44, true},
    {"ffmpeg_rf64_s24", "ffmpeg", kS24, ffmpeg("-c:a pcm_s24le -rf64 always in.wav"), "in.wav",
     "(Windows PCM, 44100 Hz, 24 bit, stereo)", 68, true},
    {"ffmpeg_rf64_f32_pipe", "ffmpeg", kF32,
     ffmpeg("-c:a pcm_f32le -rf64 always -f wav - | cat > in.wav"), "in.wav",
     "(IEEE float, 44100 Hz, 32 bit, stereo)", 68, true, true},
    {"sndfile_rf64_s16", "sndfile-convert", kS16, "sndfile-convert src.wav in.rf64", "in.rf64",
     "(Windows PCM, 44100 Hz, 16 bit, stereo)", 68, true},
    // No tool here writes BW64: ffmpeg's RF64 under BW64's id.
    {"ffmpeg_bw64_s16", "ffmpeg", kS16,
     ffmpeg("-c:a pcm_s16le -rf64 always rf.wav") +
         " && { printf BW64; tail -c +5 rf.wav; } > in.wav",
     "in.wav", "(Windows PCM, 44100 Hz, 16 bit, stereo)", 44, true},
};

class ToolFile : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolFile, GivesThePlainWaveFilesOutput) {
  TIRK_SKIP_ON_WINDOWS("sox, ffmpeg and libsndfile are run here as Linux programs, by a shell");
  const ToolCase& c = GetParam();
  // A missing tool skips its rows and does not fail them, so the tests built from bytes above
  // still cover the containers on such a machine.
  if (!haveTool(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
  TempDir dir;
  const Bytes samples = waveSamples(c.encoding, kFrames);
  const Bytes reference = referenceOutput(dir, formatOf(c.encoding), samples);
  writeFile(dir.file("src.wav"), canonicalWave(formatOf(c.encoding), samples));
  const RunResult made = shell(c.command, dir.path());
  // Stops here if the tool failed, as the checks below would only report a missing or broken
  // input.
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const Bytes input = readFile(dir.file(c.file));
  std::vector<Way> ways = {Way::pipe};
  // An undeclared length would be taken as no frames in a real file, so those rows run on the pipe
  // alone.
  if (!c.pipeOnly) ways = {Way::byName, Way::pipe, Way::redirected};
  for (Way way : ways) {
    SCOPED_TRACE(wayName(way));
    const Runs runs = runOn(dir, c.file, way);
    EXPECT_EQ(runs.run.status, 0) << runs.run.out;
    const std::string name = way == Way::byName ? c.file : "-";
    EXPECT_NE(runs.run.out.find("Input: " + name + " " + c.line + "\n"), std::string::npos)
        << runs.run.out;
    if (c.rf64) {
      // 36 is ds64 and 44 the reference's header. For 32-bit float with an extensible record that
      // is 68 + 36 + 240000 = 240104 bytes. expectRf64Output is not used, as the tool's format
      // record may differ from the reference's.
      ASSERT_EQ(runs.output.size(), c.header + 36 + reference.size() - 44);
      // The format tag: the chunk starts at 48 and its record 8 bytes later. In a WAVE output
      // without ds64 the same field is at 20.
      EXPECT_EQ(le16At(runs.output, 56), c.header == 68 ? kFormatExtensible : c.encoding.formatTag);
      const Bytes audio = audioOf(reference, 44);
      EXPECT_TRUE(audioOf(runs.output, c.header + 36) == audio);
      EXPECT_EQ(le64At(runs.output, 28), audio.size());
      EXPECT_EQ(le64At(runs.output, 36), kFrames);
    } else if (c.header == 68) {
      // The tool chose an extensible record and the reference has a plain one, so the headers
      // differ by 24 bytes and only the audio can be compared.
      ASSERT_EQ(runs.output.size(), 68 + reference.size() - 44);
      EXPECT_EQ(le16At(runs.output, 20), kFormatExtensible);
      EXPECT_TRUE(audioOf(runs.output, 68) == audioOf(reference, 44));
    } else {
      EXPECT_TRUE(runs.output == reference)
          << "outputs differ: " << runs.output.size() << " and " << reference.size() << " bytes";
    }
  }
  EXPECT_TRUE(readFile(dir.file(c.file)) == input) << "the input was changed";
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolFile, ::testing::ValuesIn(kToolCases),
                         [](const auto& info) { return std::string(info.param.name); });

// sox and ffmpeg read an RF64 output with its true length, whether its ds64 sizes were written
// back during the run or only at its end.
TEST(Rf64Output, ReadsBackInSoxAndFfmpegWithItsLength) {
  TIRK_SKIP_ON_WINDOWS("sox and ffmpeg are run here as Linux programs, by a shell");
  if (!haveTool("sox") || !haveTool("ffmpeg")) GTEST_SKIP() << "sox and ffmpeg are needed";
  TempDir dir;
  const std::uint32_t frames = 100000;  // several blocks, so several write-backs
  writeFile(dir.file("src.wav"), canonicalWave(formatOf(kS24), waveSamples(kS24, frames)));
  ASSERT_EQ(shell(ffmpeg("-c:a pcm_s24le -rf64 always in.wav"), dir.path()).status, 0);
  const Runs runs = runOn(dir, "in.wav", Way::byName);
  ASSERT_EQ(runs.run.status, 0) << runs.run.out;
  // Prints the sample count per channel and then the bits, one on each line, which gives the two
  // lines expected below.
  const RunResult sox = shell("sox --i -s out.wav && sox --i -b out.wav", dir.path());
  EXPECT_EQ(sox.out, std::to_string(frames) + "\n24\n") << sox.err;
  const RunResult probe =
      shell("ffprobe -v error -show_entries stream=codec_name,duration_ts -of csv=p=0 out.wav",
            dir.path());
  // The duration is in units of the stream's time base, one sample for this file, so it equals the
  // number of frames.
  EXPECT_EQ(probe.out, "pcm_s24le," + std::to_string(frames) + "\n") << probe.err;
  // The same samples as ffmpeg's own reading of the input, through the decoding either way.
  const RunResult same = shell(
      "sox out.wav -t raw a.raw && ffmpeg -v error -nostdin -i out.wav -f s24le b.raw && cmp a.raw "
      "b.raw",
      dir.path());
  // The commands are joined so that the first failure decides the status; cmp returns 0 only when
  // the two raw files are the same in every byte.
  EXPECT_EQ(same.status, 0) << same.out << same.err;
}

TEST(ToolFile, MonoIsNotStereo) {
  TIRK_SKIP_ON_WINDOWS("sox and ffmpeg are run here as Linux programs, by a shell");
  if (!haveTool("sox") || !haveTool("ffmpeg")) GTEST_SKIP() << "sox and ffmpeg are needed";
  struct Case {
    const char* command;
    const char* file;
    const char* line;
  };
  // In sox the length 1000s means 1000 samples, not seconds. ffmpeg's sine source gives one
  // channel at 44100 Hz by default, so its command names neither.
  const Case cases[] = {
      {"sox -V1 -n -r 44100 -c 1 -b 16 in.aiff synth 1000s sine 440", "in.aiff",
       "(AIFF PCM, 44100 Hz, 16 bit, mono)"},
      {"sox -V1 -n -r 44100 -c 1 -b 16 in.caf synth 1000s sine 440", "in.caf",
       "(CAF PCM, 44100 Hz, 16 bit, mono)"},
      {"sox -V1 -n -r 44100 -c 1 -b 16 -t w64 in.w64 synth 1000s sine 440", "in.w64",
       "(Windows PCM, 44100 Hz, 16 bit, mono)"},
      {"ffmpeg -v error -nostdin -f lavfi -i 'sine=d=0.1' -c:a pcm_s16le -rf64 always in.wav",
       "in.wav", "(Windows PCM, 44100 Hz, 16 bit, mono)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    ASSERT_EQ(shell(c.command, dir.path()).status, 0);
    for (Way way : {Way::byName, Way::pipe}) {
      SCOPED_TRACE(wayName(way));
      const Runs runs = runOn(dir, c.file, way);
      EXPECT_EQ(runs.run.status, 7);
      const std::string name = way == Way::byName ? c.file : "-";
      // The format line has to come before the error: the file is understood first and refused for
      // its channels after that.
      EXPECT_TRUE(runs.run.out.ends_with(name + " " + c.line + "\n\nError(7): \"" + name +
                                         "\" is not stereo.\n"))
          << runs.run.out;
      // The refusal comes before any output is written.
      EXPECT_TRUE(runs.output.empty());
    }
  }
}

}  // namespace
}  // namespace tirk::test
