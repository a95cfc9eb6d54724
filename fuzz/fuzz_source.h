// Feeds one fuzz input to the program through each kind of stream it reads in real use: memory,
// a regular file, a pipe, and a socket that hands the bytes over in small packets, so that the
// buffering of a stream that cannot be repositioned meets short reads at every offset.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "app/run_settings.h"
#include "messages/messages.h"
#include "wave/sample_codec.h"
#include "wave/wave_reader.h"
#include "wave/wave_records.h"
#include "wave/wave_writer.h"

namespace tirk::fuzz {

enum class Source { memory, file, pipe, packets };
inline constexpr Source kSources[] = {Source::memory, Source::file, Source::pipe, Source::packets};

const char* sourceName(Source source);

// A scratch folder of this process, removed at exit.
std::string scratchPath(const std::string& name);

// Makes the input available as `source`. For file, writes it to `path`, which the caller then
// opens by name; for pipe and packets, puts it on standard input. Returns false when this
// source cannot take the input (too large for the pipe or socket buffer).
bool prepareSource(Source source, std::span<const std::uint8_t> bytes, const std::string& path);

// Attaches a prepared source to input.stream: memory copies the bytes, file opens `path`,
// pipe and packets attach standard input.
void attachSource(Source source, std::span<const std::uint8_t> bytes, const std::string& path,
                  WaveInput& input);

// The program's messages, kept in sink in place of the standard streams.
Messages messagesInto(std::string& sink);

// Puts /dev/null back on standard input once the stream that owned it has been closed, so that
// no file opened later takes descriptor 0.
void restoreStandardInput();

[[noreturn]] inline void failCheck(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace tirk::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::tirk::fuzz::failCheck(#condition, __FILE__, __LINE__))
