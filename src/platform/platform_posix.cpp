#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"

namespace tirk::platform {
namespace {

// A FIFO opened for update would make this process one of its own writers (or readers): the
// input would never end, and the output would never notice that its reader has gone.
bool isFifo(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

FileIdentity identityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

void prepareProcess() {}

std::vector<std::string> commandLine(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

int openInput(const std::string& path) {
  if (isFifo(path)) {
    // Read one way only, yet refused as a file would be when the user may not write it.
    if (::access(path.c_str(), W_OK) != 0) return -1;
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

int openOutput(const std::string& path) {
  const int direction = isFifo(path) ? O_WRONLY : O_RDWR;
  return ::open(path.c_str(), direction | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

std::ptrdiff_t readSome(int fd, void* destination, std::size_t count) {
  for (;;) {
    const ssize_t got = ::read(fd, destination, count);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

std::ptrdiff_t writeSome(int fd, const void* source, std::size_t count) {
  for (;;) {
    const ssize_t put = ::write(fd, source, count);
    if (put >= 0) return put;
    if (errno != EINTR) return -1;
  }
}

bool canReposition(int fd) {
  return ::lseek(fd, 0, SEEK_CUR) >= 0;
}

bool seekTo(int fd, std::uint64_t position) {
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return ::lseek(fd, static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool tellPosition(int fd, std::uint64_t& position) {
  const off_t here = ::lseek(fd, 0, SEEK_CUR);
  if (here < 0) return false;
  position = static_cast<std::uint64_t>(here);
  return true;
}

bool closeFile(int fd) {
  return ::close(fd) == 0;
}

bool identity(int fd, FileIdentity& result) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return false;
  result = identityOf(info);
  return true;
}

bool identity(const std::string& path, FileIdentity& result) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  result = identityOf(info);
  return true;
}

}  // namespace tirk::platform
