// Buffered byte streams over descriptors, memory or a decoder, with C streams' end-of-file
// rules.
#include "wave/byte_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace tirk {
namespace {

// A quarter MiB a read: a quarter the system calls of 64 KiB, well inside the memory budget.
constexpr std::size_t kInputBufferSize = 1 << 18;
constexpr std::size_t kOutputBufferSize = 1 << 16;
// The bytes of a file that truncate() emptied are handed to the disk every this many. Such a
// file the system writes out whole when it is closed (ext4, XFS and Btrfs do, for a file emptied
// and written again), before the close returns and with every other thread idle; handed on as
// they come, they go out while the run works. A new file's bytes are left to the system's time.
constexpr std::uint64_t kWritebackBytes = 4u << 20;
// The header's pages are rewritten after every block: they are left for the close.
constexpr std::uint64_t kHeaderPages = 8192;
// Bytes kept before the read position when the buffer is refilled, so that a short step back
// (a format chunk shorter than its record) works on a pipe too.
constexpr std::size_t kKeepBehind = 64;

OpenFailure systemFailure() {
  return {OpenFailure::Cause::system, errno};
}

// A regular file is locked for the run, so that two runs never write one file at once. Devices
// and FIFOs are shared as they are (many runs may write /dev/null). A file system that has no
// locks does not stop the run; a lock held elsewhere does.
OpenFailure lockIfRegular(int fd, bool& locked) {
  locked = platform::isRegularFile(fd);
  if (locked && !platform::lockForWriting(fd)) {
    locked = false;
    return {OpenFailure::Cause::heldByAnotherRun};
  }
  return {};
}

}  // namespace

// ---- InputStream -----------------------------------------------------------------------------

InputStream::~InputStream() {
  close();
}

bool InputStream::openFile(const std::string& path) {
  close();
  clearState();
  // Read only: the program never writes its source, and read-only files are welcome.
  const int fd = platform::openForReading(path);
  if (fd < 0) {
    openFailure_ = systemFailure();
    return false;
  }
  // A terminal by name (/dev/tty, /dev/stdin at one) would wait on the keyboard, unseen.
  if (platform::isTerminal(fd)) {
    platform::closeFile(fd);
    openFailure_ = {OpenFailure::Cause::terminal};
    return false;
  }
  openFailure_ = {};
  fd_ = fd;
  ownsFd_ = true;
  seekable_ = platform::canReposition(fd_);
  buffer_.assign(kInputBufferSize, 0);
  return true;
}

void InputStream::attachStandardInput() {
  close();
  clearState();
  fd_ = platform::kStandardInput;
  ownsFd_ = true;  // closed with the stream, as the run owns it
  std::uint64_t here = 0;
  seekable_ = platform::canReposition(fd_) && platform::tellPosition(fd_, here);
  position_ = seekable_ ? here : 0;
  buffer_.assign(kInputBufferSize, 0);
}

void InputStream::attachMemory(std::span<const std::uint8_t> bytes) {
  close();
  clearState();
  memory_ = true;
  seekable_ = true;
  buffer_.assign(bytes.begin(), bytes.end());
  end_ = buffer_.size();
}

// A stream that is opened again starts with no end of input, no error and position 0.
void InputStream::clearState() {
  eof_ = false;
  error_ = false;
  pastEnd_ = false;
  position_ = 0;
}

void InputStream::takeOver(InputStream& other) {
  close();
  fd_ = other.fd_;
  ownsFd_ = other.ownsFd_;
  memory_ = other.memory_;
  seekable_ = other.seekable_;
  source_ = std::move(other.source_);
  wakeup_ = other.wakeup_;
  eof_ = other.eof_;
  error_ = other.error_;
  pastEnd_ = other.pastEnd_;
  buffer_.swap(other.buffer_);
  begin_ = other.begin_;
  end_ = other.end_;
  position_ = other.position_;
  other.fd_ = -1;
  other.wakeup_ = nullptr;
  other.ownsFd_ = false;
  other.close();
  other.clearState();
}

void InputStream::decodeThrough(std::unique_ptr<SampleSource> source) {
  source->container().takeOver(*this);
  clearState();
  source_ = std::move(source);
  seekable_ = false;
  buffer_.assign(kInputBufferSize, 0);
  begin_ = end_ = 0;
}

void InputStream::wakeWith(const platform::Wakeup* wakeup) {
  if (source_ != nullptr) {
    source_->container().wakeWith(wakeup);
    return;
  }
  // A file's reads never wait for another program.
  wakeup_ = seekable_ ? nullptr : wakeup;
}

bool InputStream::refill() {
  if (memory_ || pastEnd_ || (fd_ < 0 && source_ == nullptr)) return false;
  // Keep a few bytes behind the read position for a short step back.
  std::size_t keep = std::min(begin_, kKeepBehind);
  std::size_t unread = end_ - begin_;
  std::memmove(buffer_.data(), buffer_.data() + begin_ - keep, keep + unread);
  begin_ = keep;
  end_ = keep + unread;
  if (source_ == nullptr && wakeup_ != nullptr && !platform::waitForInput(fd_, *wakeup_)) {
    error_ = true;
    return false;
  }
  const std::ptrdiff_t got =
      source_ != nullptr ? source_->produce(buffer_.data() + end_, buffer_.size() - end_)
                         : platform::readSome(fd_, buffer_.data() + end_, buffer_.size() - end_);
  if (got > 0) {
    end_ += static_cast<std::size_t>(got);
    return true;
  }
  if (got < 0) error_ = true;
  return false;
}

std::size_t InputStream::read(void* destination, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(destination);
  std::size_t delivered = 0;
  while (delivered < count) {
    if (begin_ == end_) {
      if (eof_ || error_ || !refill()) {
        if (!error_) eof_ = true;
        break;
      }
    }
    std::size_t take = std::min(count - delivered, end_ - begin_);
    std::memcpy(out + delivered, buffer_.data() + begin_, take);
    begin_ += take;
    position_ += take;
    delivered += take;
  }
  return delivered;
}

bool InputStream::fill(std::size_t count) {
  while (end_ - begin_ < count) {
    if (eof_ || error_ || !refill()) {
      if (!error_) eof_ = true;
      return false;
    }
  }
  return true;
}

bool InputStream::seek(std::uint64_t target) {
  if (!isOpen()) return false;
  // Inside what the buffer holds (always the case for memory, whose buffer begins at 0 even when
  // the position is past its end).
  const std::uint64_t bufferStart = memory_ ? 0 : position_ - begin_;
  if (target >= bufferStart && target - bufferStart <= end_) {
    begin_ = static_cast<std::size_t>(target - bufferStart);
    position_ = target;
    eof_ = false;
    return true;
  }
  if (memory_) {
    // Beyond the end: the next read meets end of input.
    begin_ = end_;
    position_ = target;
    eof_ = false;
    return true;
  }
  if (seekable_) {
    // A position past what the file system allows a file is past this file's end: the next read
    // meets end of input, as for memory.
    const bool moved = platform::seekTo(fd_, target);
    if (!moved && target <= position_) return false;
    pastEnd_ = !moved;
    begin_ = end_ = 0;
    position_ = target;
    eof_ = false;
    return true;
  }
  if (target < position_) return false;  // a pipe cannot go back further than it kept
  // A pipe moves forward by reading and discarding.
  eof_ = false;
  std::uint64_t remaining = target - position_;
  while (remaining > 0) {
    if (begin_ == end_ && !refill()) {
      if (!error_) eof_ = true;
      return false;
    }
    std::size_t take = static_cast<std::size_t>(
        std::min<std::uint64_t>(remaining, static_cast<std::uint64_t>(end_ - begin_)));
    begin_ += take;
    position_ += take;
    remaining -= take;
  }
  return true;
}

bool InputStream::identity(platform::FileIdentity& result) const {
  if (source_ != nullptr) return source_->container().identity(result);
  return !memory_ && platform::identity(fd_, result);
}

void InputStream::close() {
  if (fd_ >= 0 && ownsFd_) platform::closeFile(fd_);
  source_.reset();
  fd_ = -1;
  ownsFd_ = false;
  memory_ = false;
  wakeup_ = nullptr;
  begin_ = end_ = 0;
}

// ---- OutputStream ----------------------------------------------------------------------------

OutputStream::OutputStream() : buffer_(kOutputBufferSize) {}

OutputStream::~OutputStream() {
  close();
}

bool OutputStream::openFile(const std::string& path) {
  close();
  created_ = false;
  heldBytes_ = false;
  // Not emptied here: a file that another run is writing, or that the user is asked about,
  // must be left as it is.
  const int fd = platform::openForWriting(path, created_);
  if (fd < 0) {
    openFailure_ = systemFailure();
    return false;
  }
  openFailure_ = platform::isTerminal(fd) ? OpenFailure{OpenFailure::Cause::terminal}
                                          : lockIfRegular(fd, locked_);
  if (openFailure_.cause != OpenFailure::Cause::none) {
    if (locked_) platform::unlockFile(fd);
    locked_ = false;
    platform::closeFile(fd);
    return false;
  }
  // Measured under the lock: what the run would overwrite.
  heldBytes_ = platform::holdsBytes(fd);
  named_ = true;
  fd_ = fd;
  platform::FileIdentity own;
  if (created_ && platform::identity(fd, own)) removal_.arm(path, own);
  ownsFd_ = true;
  error_ = false;
  errorNumber_ = 0;
  // A FIFO or a device keeps no bytes to go back to.
  rewritable_ = platform::canReposition(fd);
  position_ = 0;
  writeback_ = false;
  writebackFrom_ = kHeaderPages;
  return true;
}

bool OutputStream::truncate() {
  // Only a regular file that openFile found (the one kind locked) holds bytes to lose; one just
  // created is empty, and standard output's file keeps what it holds before the run's bytes.
  if (!named_ || fd_ < 0 || !locked_ || created_) return true;
  if (!platform::truncateToEmpty(fd_)) {
    openFailure_ = systemFailure();
    return false;
  }
  writeback_ = heldBytes_;
  return true;
}

bool OutputStream::attachStandardOutput() {
  close();
  created_ = false;
  heldBytes_ = false;
  named_ = false;
  error_ = false;
  errorNumber_ = 0;
  rewritable_ = false;
  position_ = 0;
  // The file that holds a closed stream's place is nobody's: nothing is locked, and the writes
  // fail as on the closed stream.
  const bool closed = platform::startedClosed(platform::kStandardOutput);
  openFailure_ = closed ? OpenFailure{} : lockIfRegular(platform::kStandardOutput, locked_);
  if (openFailure_.cause != OpenFailure::Cause::none) return false;
  fd_ = platform::kStandardOutput;
  ownsFd_ = true;
  std::uint64_t here = 0;
  if (!closed && platform::isRegularFile(fd_) && !platform::isAppending(fd_) &&
      platform::tellPosition(fd_, here)) {
    rewritable_ = true;
    position_ = here;
  }
  return true;
}

void OutputStream::attachMemory() {
  close();
  memory_ = true;
  error_ = false;
  errorNumber_ = 0;
  rewritable_ = true;
  position_ = 0;
  memoryBytes_.clear();
}

std::size_t OutputStream::write(const void* source, std::size_t count) {
  if (error_ || !isOpen()) return 0;
  const auto* in = static_cast<const std::uint8_t*>(source);
  if (memory_) {
    std::size_t end = static_cast<std::size_t>(position_) + count;
    if (memoryBytes_.size() < end) memoryBytes_.resize(end);
    std::memcpy(memoryBytes_.data() + position_, in, count);
    position_ += count;
    return count;
  }
  std::size_t accepted = 0;
  while (accepted < count) {
    if (used_ == buffer_.size() && !flush()) return 0;
    std::size_t take = std::min(count - accepted, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, in + accepted, take);
    used_ += take;
    accepted += take;
    position_ += take;
  }
  return count;
}

std::size_t OutputStream::reserve(std::size_t count, std::uint8_t*& where) {
  where = nullptr;
  if (error_ || !isOpen()) return 0;
  if (memory_) {
    memorySizeBeforeReserve_ = memoryBytes_.size();
    const std::size_t end = static_cast<std::size_t>(position_) + count;
    if (memoryBytes_.size() < end) memoryBytes_.resize(end);
    where = memoryBytes_.data() + position_;
    return count;
  }
  where = buffer_.data() + used_;
  return std::min(count, buffer_.size() - used_);
}

void OutputStream::commit(std::size_t count) {
  if (memory_) {
    // Room reserved but not used is given back.
    const std::size_t end = static_cast<std::size_t>(position_) + count;
    memoryBytes_.resize(std::max(memorySizeBeforeReserve_, end));
  } else {
    used_ += count;
  }
  position_ += count;
}

bool OutputStream::flush() {
  if (memory_) return !error_;
  std::size_t done = 0;
  while (done < used_ && !error_) {
    const std::ptrdiff_t put = platform::writeSome(fd_, buffer_.data() + done, used_ - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else {
      fail(put < 0 ? errno : EIO);
    }
  }
  used_ = 0;
  // Once bytes of the run's are in a file it created, an interrupt leaves the file with them.
  if (done > 0) removal_.disarm();
  // Every byte up to position_ is in the file now.
  if (writeback_ && !error_ && position_ >= writebackFrom_ + kWritebackBytes) {
    platform::startWriteback(fd_, writebackFrom_, position_);
    writebackFrom_ = position_;
  }
  return !error_;
}

void OutputStream::fail(int errorNumber) {
  if (!error_) errorNumber_ = errorNumber;
  error_ = true;
}

bool OutputStream::identity(platform::FileIdentity& result) const {
  return !memory_ && platform::identity(fd_, result);
}

bool OutputStream::seek(std::uint64_t target) {
  if (!isOpen() || !flush()) return false;
  if (memory_) {
    if (target > memoryBytes_.size()) memoryBytes_.resize(static_cast<std::size_t>(target));
    position_ = target;
    return true;
  }
  if (!platform::seekTo(fd_, target)) return false;
  position_ = target;
  return true;
}

bool OutputStream::writeAllAt(std::uint64_t target, const void* source, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(source);
  errno = 0;
  if (memory_) {
    if (memoryBytes_.size() < target + count) return false;
    std::memcpy(memoryBytes_.data() + target, in, count);
    return true;
  }
  // The descriptor's offset stays where it was: the audio goes on there, and a shell may write
  // after this program.
  std::size_t done = 0;
  while (done < count) {
    const std::ptrdiff_t put = platform::writeSomeAt(fd_, in + done, count - done, target + done);
    if (put <= 0) return false;
    removal_.disarm();
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool OutputStream::writeAt(std::uint64_t target, const void* source, std::size_t count) {
  if (!isOpen() || !flush()) return false;
  if (writeAllAt(target, source, count)) return true;
  const int why = errno != 0 ? errno : EIO;
  // Only a failure where a position exists is a failure of the output.
  if (platform::canReposition(fd_)) fail(why);
  return false;
}

bool OutputStream::overwriteAfterFailure(std::uint64_t position, const void* source,
                                         std::size_t count) {
  if (!rewritable_ || !isOpen()) return false;
  used_ = 0;
  return writeAllAt(position, source, count);
}

bool OutputStream::cutAfterFailure(std::uint64_t length) {
  if (!rewritable_ || fd_ < 0) return false;
  used_ = 0;
  return platform::truncateTo(fd_, length);
}

bool OutputStream::close() {
  removal_.disarm();
  bool ok = true;
  if (fd_ >= 0) {
    ok = flush();
    if (locked_) platform::unlockFile(fd_);
    if (ownsFd_ && !platform::closeFile(fd_)) {
      // Bytes lost at the close (a full disk seen late, on some file systems).
      fail(errno);
      ok = false;
    }
  }
  fd_ = -1;
  ownsFd_ = false;
  locked_ = false;
  named_ = false;
  writeback_ = false;
  memory_ = false;
  used_ = 0;
  return ok && !error_;
}

}  // namespace tirk
