// FLAC material for the tests: the samples they share and their WAVE forms, the flac tool run in
// a folder, a stream's frames found by their headers, and a stream of two block sizes spliced
// from the tool's.
#include "support/flac_files.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "wave/flac_format.h"
#include "wave/md5.h"

namespace tirk::test {

const std::string kFlacCommand = "flac -s -f --no-padding -o x.flac ";

std::vector<std::int64_t> flacTestSamples(std::uint32_t frames, unsigned channels, unsigned bits,
                                          unsigned shiftedOut) {
  std::vector<std::int64_t> out(std::size_t{frames} * channels);
  const double full = std::ldexp(1.0, static_cast<int>(bits) - 1);
  const auto high = static_cast<std::int64_t>(full) - 1;
  const auto low = -static_cast<std::int64_t>(full);
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  const auto noise = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / 9007199254740992.0 * 2.0 - 1.0;
  };
  for (std::uint32_t i = 0; i < frames; ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      const double t = i / 44100.0;
      double v = 0.0;
      if (i < frames / 3) {
        v = 0.5 * std::sin(2 * std::numbers::pi * (440 + 110 * c) * t) +
            0.2 * std::sin(2 * std::numbers::pi * 60 * t);
      } else if (i < frames / 3 + 5000) {
        v = 0.0;
      } else if (i < frames / 3 + 9000) {
        v = noise();
      } else {
        v = 0.3 * std::sin(2 * std::numbers::pi * (700 - 50 * c) * t) + 0.05 * noise();
      }
      auto s = static_cast<std::int64_t>(std::llround(v * full));
      s = std::min(high, std::max(low, s));
      s = static_cast<std::int64_t>(static_cast<std::uint64_t>(s >> shiftedOut) << shiftedOut);
      out[std::size_t{i} * channels + c] = s;
    }
  }
  return out;
}

Bytes waveDataOf(const std::vector<std::int64_t>& samples, unsigned bits) {
  Bytes out;
  const unsigned bytes = bits / 8;
  out.reserve(samples.size() * bytes);
  for (std::int64_t s : samples) {
    const auto u = static_cast<std::uint64_t>(bits == 8 ? s + 128 : s);
    for (unsigned k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
  }
  return out;
}

Bytes plainWaveFile(const Bytes& data, unsigned channels, unsigned bits, std::uint32_t rate) {
  const WaveFormat f{kFormatPcm,
                     static_cast<std::uint16_t>(channels),
                     rate,
                     rate * channels * (bits / 8),
                     static_cast<std::uint16_t>(channels * (bits / 8)),
                     static_cast<std::uint16_t>(bits)};
  return WaveBuilder().riff().format(f).data(data).bytes();
}

int runInFolder(const std::string& folder, const std::string& command) {
  return std::system(("cd '" + folder + "' && " + command + " >/dev/null 2>&1").c_str());
}

namespace {

std::size_t firstFrame(const Bytes& flac) {
  std::size_t at = 4;
  for (;;) {
    const bool last = flac[at] & 0x80;
    at += 4 + ((std::size_t{flac[at + 1]} << 16) | (flac[at + 2] << 8) | flac[at + 3]);
    if (last) return at;
  }
}

}  // namespace

std::vector<std::size_t> flacFrameStarts(const Bytes& flac) {
  const std::size_t first = firstFrame(flac);
  std::vector<std::size_t> starts{first};
  // A whole frame, its CRC-16 included, has a CRC-16 of 0.
  for (std::size_t at = first, next = first + 2; next + 1 < flac.size(); ++next) {
    if (flac[next] == 0xFF && (flac[next + 1] & 0xFE) == 0xF8 &&
        flacCrc16(flac.data() + at, next - at) == 0) {
      starts.push_back(next);
      at = next;
      ++next;
    }
  }
  starts.push_back(flac.size());
  return starts;
}

Bytes splicedVariableBlockFlac(const std::string& folder, const Bytes& data, std::uint32_t split) {
  const auto frames = static_cast<std::uint32_t>(data.size() / 4);
  writeFile(folder + "/a.wav",
            plainWaveFile(Bytes(data.begin(), data.begin() + split * 4), 2, 16, 44100));
  writeFile(folder + "/b.wav",
            plainWaveFile(Bytes(data.begin() + split * 4, data.end()), 2, 16, 44100));
  if (runInFolder(folder,
                  "flac -s -f --no-padding -5 -b 1152 -o a.flac a.wav && "
                  "flac -s -f --no-padding -5 -b 4096 -o b.flac b.wav") != 0) {
    return {};
  }
  const Bytes a = readFile(folder + "/a.flac");
  const Bytes b = readFile(folder + "/b.flac");

  Bytes out(a.begin(), a.begin() + 8 + kStreamInfoLength);
  out[4] = 0x80;  // STREAMINFO, the last block
  std::uint64_t sample = 0;
  for (const Bytes* part : {&a, &b}) {
    const std::vector<std::size_t> starts = flacFrameStarts(*part);
    const std::uint32_t block = part == &a ? 1152 : 4096;
    const std::uint32_t partFrames = part == &a ? split : frames - split;
    for (std::size_t f = 0; f + 1 < starts.size(); ++f) {
      const std::uint8_t* frame = part->data() + starts[f];
      const std::size_t length = starts[f + 1] - starts[f];
      // The old number's length from its first byte, after the four bytes of codes.
      const unsigned lead = frame[4];
      const std::size_t numberLength =
          lead < 0x80 ? 1 : std::countl_one(static_cast<std::uint8_t>(lead));
      Bytes rewritten(frame, frame + 4);
      rewritten[1] |= 1;  // the variable strategy
      std::uint8_t coded[7];
      rewritten.insert(rewritten.end(), coded, coded + flacCodedNumber(sample, coded));
      // An uncommon block size (here only the last, shorter frame's) follows the number.
      const unsigned blockCode = frame[2] >> 4;
      const std::size_t extra = blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
      std::size_t at = 4 + numberLength;
      rewritten.insert(rewritten.end(), frame + at, frame + at + extra);
      rewritten.push_back(flacCrc8(rewritten.data(), rewritten.size()));
      at += extra + 1;
      rewritten.insert(rewritten.end(), frame + at, frame + length - 2);
      const std::uint16_t crc = flacCrc16(rewritten.data(), rewritten.size());
      rewritten.push_back(static_cast<std::uint8_t>(crc >> 8));
      rewritten.push_back(static_cast<std::uint8_t>(crc));
      out.insert(out.end(), rewritten.begin(), rewritten.end());
      sample += std::min<std::uint64_t>(block, partFrames - f * block);
    }
  }
  if (sample != frames) return {};
  // STREAMINFO: blocks 1152 to 4096, frame sizes unknown, the total and the MD5.
  std::uint8_t* info = out.data() + 8;
  info[0] = 1152 >> 8;
  info[1] = 1152 & 0xFF;
  info[2] = 4096 >> 8;
  info[3] = 0;
  std::memset(info + 4, 0, 6);
  info[13] &= 0xF0;  // the total is below 2^32
  for (int k = 0; k < 4; ++k) info[14 + k] = static_cast<std::uint8_t>(frames >> (24 - 8 * k));
  Md5 md5;
  md5.update(data.data(), data.size());
  const auto digest = md5.finish();
  std::memcpy(info + 18, digest.data(), 16);
  return out;
}

}  // namespace tirk::test
