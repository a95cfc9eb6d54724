// What the fuzzers share: the input from memory, a file, a pipe, or a pipe that delivers it in
// packets of awkward lengths; the messages kept as text; standard input put back after a run.
#include "fuzz_source.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tirk::fuzz {
namespace {

bool keepMessage(void* sink, MessageChannel, const char* format, std::va_list arguments) {
  std::va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.pop_back();
    *static_cast<std::string*>(sink) += text;
  }
  return true;
}

// Packet lengths, cycled: single bytes, lengths that split 2-, 3- and 4-byte samples and the
// 8-byte chunk headers, and a few longer runs.
constexpr std::size_t kPacketLengths[] = {1, 3, 7, 2, 16, 5, 61, 1, 250, 11};

struct Scratch {
  std::string folder;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tirk-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Installs the read end on descriptor 0 and closes both originals.
void installAsStandardInput(int readEnd, int writeEnd) {
  ::close(writeEnd);
  if (readEnd != STDIN_FILENO) {
    ::dup2(readEnd, STDIN_FILENO);
    ::close(readEnd);
  }
}

bool preparePipe(std::span<const std::uint8_t> bytes) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  // Everything must fit, since nothing drains the pipe until the run reads it.
  int capacity = ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  if (capacity < 0 || bytes.size() > static_cast<std::size_t>(capacity) ||
      !writeAll(ends[1], bytes.data(), bytes.size())) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  installAsStandardInput(ends[0], ends[1]);
  return true;
}

bool preparePackets(std::span<const std::uint8_t> bytes) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  int size = 8 << 20;
  ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size);
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  ::shutdown(ends[0], SHUT_WR);
  std::size_t done = 0;
  for (std::size_t i = 0; done < bytes.size(); ++i) {
    std::size_t length =
        std::min(kPacketLengths[i % std::size(kPacketLengths)], bytes.size() - done);
    if (::write(ends[1], bytes.data() + done, length) != static_cast<ssize_t>(length)) {
      ::close(ends[0]);
      ::close(ends[1]);
      return false;
    }
    done += length;
  }
  // Closing the writer makes the reader's next read after the last packet return 0: the end.
  installAsStandardInput(ends[0], ends[1]);
  return true;
}

}  // namespace

const char* sourceName(Source source) {
  switch (source) {
    case Source::memory:
      return "memory";
    case Source::file:
      return "file";
    case Source::pipe:
      return "pipe";
    case Source::packets:
      return "packets";
  }
  return "?";
}

std::string scratchPath(const std::string& name) {
  static Scratch scratch;
  return scratch.folder + "/" + name;
}

bool prepareSource(Source source, std::span<const std::uint8_t> bytes, const std::string& path) {
  switch (source) {
    case Source::memory:
      return true;
    case Source::file: {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) std::abort();
      bool ok = writeAll(fd, bytes.data(), bytes.size());
      ::close(fd);
      if (!ok) std::abort();
      return true;
    }
    case Source::pipe:
      return preparePipe(bytes);
    case Source::packets:
      return preparePackets(bytes);
  }
  return false;
}

void attachSource(Source source, std::span<const std::uint8_t> bytes, const std::string& path,
                  WaveInput& input) {
  switch (source) {
    case Source::memory:
      input.stream.attachMemory(bytes);
      break;
    case Source::file:
      if (!input.stream.openFile(path)) std::abort();
      break;
    case Source::pipe:
    case Source::packets:
      input.stream.attachStandardInput();
      break;
  }
}

void restoreStandardInput() {
  int fd = ::open("/dev/null", O_RDONLY);
  if (fd < 0) std::abort();
  if (fd != STDIN_FILENO) {
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
}

Messages messagesInto(std::string& sink) {
  return Messages(keepMessage, &sink);
}

}  // namespace tirk::fuzz
