// Byte streams over file descriptors or memory, with the end-of-file and error semantics of C
// streams: end of input is noticed only by a read that asked for more bytes than were left, and
// it stays noticed until the stream is repositioned. Buffered so that sample-sized reads and
// writes cost a copy, not a system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tirk {

// Why a named file was not opened.
struct OpenFailure {
  enum class Cause { none, system, heldByAnotherRun, terminal };
  Cause cause = Cause::none;
  int error = 0;  // the system's error number (errno) when the cause is system
};

class SampleSource;

class InputStream {
 public:
  InputStream() = default;
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;
  ~InputStream();

  // Opens a named file for reading only. Returns false when the open fails (a folder too), or
  // when the file is a terminal (audio does not come from a keyboard); openFailure() then says
  // why.
  bool openFile(const std::string& path);
  const OpenFailure& openFailure() const { return openFailure_; }
  void attachStandardInput();
  // Reads from a copy of the given bytes; used by tests and fuzzers.
  void attachMemory(std::span<const std::uint8_t> bytes);

  // From here on the stream delivers what the source produces, from position 0, and cannot be
  // repositioned except forward by reading. The source's container() takes over what this
  // stream was reading, at the position it was at: the source decodes a container's samples
  // from there into the layout of a WAVE data chunk, so that the sample codec reads every
  // container as it reads WAVE.
  void decodeThrough(std::unique_ptr<SampleSource> source);
  // Moves what the other stream reads (descriptor, buffer, position and state) to this one and
  // leaves the other closed.
  void takeOver(InputStream& other);

  bool isOpen() const { return fd_ >= 0 || memory_ || source_ != nullptr; }
  // Delivers up to count bytes; fewer only at end of input (which sets eof) or on an error
  // (which sets error).
  std::size_t read(void* destination, std::size_t count);
  // Moves to an absolute position and clears end of input. A stream that cannot be
  // repositioned moves forward by reading and discarding; a short step back stays possible
  // because the most recent bytes are kept.
  bool seek(std::uint64_t position);
  std::uint64_t tell() const { return position_; }
  // False for a pipe, a FIFO or a socket, which seek() can only move forward through.
  bool seekable() const { return seekable_; }
  bool eof() const { return eof_; }
  bool error() const { return error_; }
  // Reads from the source until at least count unread bytes are buffered; false when the input
  // ends (which sets eof) or fails (which sets error) first, the bytes there were still unread.
  bool fill(std::size_t count);
  // The unread bytes the buffer holds, for decoders that take many samples at once; consume()
  // then moves past those used. Never refills: read() and fill() do.
  std::span<const std::uint8_t> buffered() const {
    return {buffer_.data() + begin_, end_ - begin_};
  }
  void consume(std::size_t count) {
    begin_ += count;
    position_ += count;
  }
  // Reads from a source that may keep them waiting (a pipe, a FIFO, a device) wait beside the
  // wake-up as well: once it is given, every read fails. Null for none. A decoded stream's
  // container waits so.
  void wakeWith(const platform::Wakeup* wakeup);
  // The open file's identity, to detect an output that is the input (a source's container's);
  // false for memory.
  bool identity(platform::FileIdentity& result) const;
  void close();

 private:
  bool refill();
  void clearState();

  int fd_ = -1;
  bool ownsFd_ = false;
  bool memory_ = false;
  bool seekable_ = false;
  std::unique_ptr<SampleSource> source_;
  const platform::Wakeup* wakeup_ = nullptr;
  OpenFailure openFailure_;
  bool eof_ = false;
  bool error_ = false;
  bool pastEnd_ = false;  // a seekable file positioned past what its file system can seek to
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;       // next unread byte in buffer_
  std::size_t end_ = 0;         // one past the last valid byte in buffer_
  std::uint64_t position_ = 0;  // stream position of buffer_[begin_]
};

// A decoder that turns a container's samples into WAVE-layout bytes (little-endian, 8-bit
// unsigned), read from the container's own stream.
class SampleSource {
 public:
  SampleSource() = default;
  SampleSource(const SampleSource&) = delete;
  SampleSource& operator=(const SampleSource&) = delete;
  virtual ~SampleSource() = default;

  // As a read of a descriptor: writes up to capacity bytes (never fewer than kMinimumCapacity
  // are offered) and returns how many; 0 once the samples have ended, and on every call after;
  // -1 when they cannot be decoded or read, which ends the input as a read error does. Where the
  // samples end is where the input ends: bytes of a frame left incomplete there are delivered
  // as they are, so that the end lands inside a frame as it would in a WAVE file.
  virtual std::ptrdiff_t produce(std::uint8_t* destination, std::size_t capacity) = 0;

  static constexpr std::size_t kMinimumCapacity = 4096;

  // The container's bytes, positioned at its first sample byte by decodeThrough.
  InputStream& container() { return container_; }
  const InputStream& container() const { return container_; }

 private:
  InputStream container_;
};

class OutputStream {
 public:
  // The buffer is allocated here, before any file is opened: a run that runs out of memory then
  // leaves the output as it was.
  OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  ~OutputStream();

  // Opens a named file for writing and update, creating it if missing, but not emptying it:
  // truncate() does, once every check of the output has passed. A regular file stays locked
  // against other runs until the stream is closed; false when another run holds it, when the name
  // is a terminal (audio is no text for a person), or when the system refuses the open.
  // openFailure() then says why.
  bool openFile(const std::string& path);
  // Empties the file openFile opened, unless this open created it; false when that fails
  // (openFailure() says why).
  bool truncate();
  // The bytes of a file truncate() emptied are handed to the disk every few MiB as they are
  // written; after this, only when the file is closed.
  void leaveWritebackToClose() { writeback_ = false; }
  // What openFile found: a file this open created (the run's own, to remove if the run is
  // refused), or a regular file that held at least one byte.
  bool created() const { return created_; }
  bool heldBytes() const { return heldBytes_; }
  const OpenFailure& openFailure() const { return openFailure_; }
  // Starts at the descriptor's own offset when it is a regular file, which may hold bytes
  // before ours. A regular file is locked as a named one is, never emptied; false when another
  // run holds it.
  bool attachStandardOutput();
  // Collects everything written in memory; used by tests and fuzzers.
  void attachMemory();

  bool isOpen() const { return fd_ >= 0 || memory_; }
  // Returns the bytes accepted: count, or 0 once the stream has failed.
  std::size_t write(const void* source, std::size_t count);
  // Hands everything buffered to the system; false on a write failure.
  bool flush();
  // Flushes, then moves to an absolute position. False when the stream cannot be
  // repositioned.
  bool seek(std::uint64_t position);
  std::uint64_t tell() const { return position_; }
  // True when bytes already written can be rewritten in place: not for a pipe, a terminal, a
  // device, or a file open for appending (whose every write lands at its end).
  bool rewritable() const { return rewritable_; }
  bool error() const { return error_; }
  // The system's error number (errno) of the write, repositioning or close that failed the
  // stream.
  int errorNumber() const { return errorNumber_; }
  // The open file's identity; false for memory.
  bool identity(platform::FileIdentity& result) const;
  // Writes count bytes at an absolute position of what is already written, after flushing what
  // is buffered, and leaves the stream's position as it was. False when the bytes were not
  // written: a write failure fails the stream, a stream that has no position (a FIFO) does not.
  bool writeAt(std::uint64_t position, const void* source, std::size_t count);
  // Room for an encoder to write into the buffer in place: sets where and returns how many of
  // the count bytes may go there, fewer when the buffer is nearly full and 0 when it is full or
  // the stream has failed. It never flushes: write() does that. commit() then appends the bytes
  // actually written, at most the room granted.
  std::size_t reserve(std::size_t count, std::uint8_t*& where);
  void commit(std::size_t count);
  // Writes count bytes at an absolute position of a rewritable stream, even after a failed
  // write: what the buffer still held is dropped, lost with that failure. Leaves the stream
  // failed if it was; it is then only fit for closing. False when the bytes were not written.
  bool overwriteAfterFailure(std::uint64_t position, const void* source, std::size_t count);
  // Cuts a rewritable file back to its first length bytes, even after a failed write (what the
  // buffer still held is dropped). False when it was not cut.
  bool cutAfterFailure(std::uint64_t length);
  // Flushes and closes; false when anything written was lost.
  bool close();
  const std::vector<std::uint8_t>& memoryBytes() const { return memoryBytes_; }

 private:
  // Fails the stream for good, remembering why.
  void fail(int errorNumber);
  // The bytes at an absolute position, the descriptor's own position unchanged; false when they
  // were not all written. Touches neither the buffer nor the error.
  bool writeAllAt(std::uint64_t position, const void* source, std::size_t count);

  int fd_ = -1;
  bool ownsFd_ = false;
  bool memory_ = false;
  bool error_ = false;
  int errorNumber_ = 0;
  bool rewritable_ = false;
  OpenFailure openFailure_;
  bool locked_ = false;
  bool created_ = false;
  // A file this stream created is removed by an interrupt until the first bytes reach it.
  platform::RemovalOnInterrupt removal_;
  bool heldBytes_ = false;
  bool named_ = false;  // opened by openFile, and so emptied by truncate()
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
  std::uint64_t position_ = 0;
  bool writeback_ = false;           // truncate() emptied the file: its bytes go out as they come
  std::uint64_t writebackFrom_ = 0;  // where the bytes not yet handed to the disk begin
  std::vector<std::uint8_t> memoryBytes_;
  std::size_t memorySizeBeforeReserve_ = 0;
};

}  // namespace tirk
