// The literal build's bulk codec: plain loops over readSample and writeSample, linked in place of
// src/wave/bulk_codec.cpp. The program's frame loop calls these, so the literal program reads and
// writes every sample through the one-sample definitions.
#include "wave/wave_format.h"

namespace tirk {

std::size_t readFrames(double* left, double* right, std::size_t maxFrames,
                       std::uint16_t bitsPerSample, std::uint16_t formatTag, InputStream& stream) {
  // Only whole frames the buffer holds, as the fast codec takes them: readSample then never
  // refills, and the frame that meets the end of the input is left to the driver.
  const std::size_t frameBytes = 2u * (bitsPerSample / 8u);
  std::size_t frames = 0;
  while (frames < maxFrames && stream.buffered().size() >= frameBytes) {
    if (readSample(left[frames], bitsPerSample, formatTag, stream) == 0) break;
    readSample(right[frames], bitsPerSample, formatTag, stream);
    ++frames;
  }
  return frames;
}

std::size_t writeSamples(const double* values, std::size_t count, std::uint16_t bitsPerSample,
                         std::uint16_t formatTag, OutputStream& stream) {
  std::size_t written = 0;
  for (std::size_t i = 0; i < count; ++i) {
    written += static_cast<std::size_t>(writeSample(values[i], bitsPerSample, formatTag, stream));
  }
  return written;
}

}  // namespace tirk
