// What the program needs from the operating system, behind one small door: files and the
// standard streams as descriptors, their identity, the output lock, and the start-up of the
// process. The build links one implementation (platform_posix.cpp or platform_windows.cpp);
// no code above this layer asks which system it runs on.
//
// Names are UTF-8 on every system: on Windows they are converted to UTF-16 for the wide API,
// and the command line is taken as UTF-16 and converted to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tirk::platform {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Two open files are the same file when their identities are equal. POSIX: device and inode;
// Windows: volume serial number and file index.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The start-up of the process, before anything is opened. Each standard stream the process was
// started without is held by a file opened the other way round: no file opened later can take
// its place (and receive the audio or the messages), and the stream fails as a closed one would.
// On Linux the file is an empty one in memory, the stream's own, so that whatever name leads to
// it is known by its identity (closedStreamHeldBy); elsewhere, or when the system has none, the
// null device. Every standard stream is then in binary mode, so that no byte of the audio is
// translated, and a file-size limit makes the write that reaches it fail instead of killing the
// process. An interrupt (SIGINT, SIGTERM, SIGHUP) ends the process as before, with the status of
// the signal, but never inside a hold (InterruptHold). False when a standard stream could not be
// held.
bool prepareProcess();

// While one lives, an interrupt that comes waits for it to go, and then ends the process: a
// file's write and the header that declares it go together, never one without the other. A
// write that may wait for another program (a pipe's) is never held, or an interrupt could not
// end a run whose reader stalls. Holds may nest and live on several threads at once. POSIX only:
// on Windows a console's Ctrl+C ends the process as the system does.
class InterruptHold {
 public:
  explicit InterruptHold(bool active);
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;

 private:
  bool active_;
};

// While armed, a file this run created and no byte has reached yet is removed when an interrupt
// ends the process, as long as its name still leads to it: Ctrl+C at the question of
// overwriting another file, or while a message waits, leaves no empty file behind. A few at once;
// POSIX only (on Windows a console's Ctrl+C ends the process as the system does, and the file
// stays).
class RemovalOnInterrupt {
 public:
  RemovalOnInterrupt() = default;
  ~RemovalOnInterrupt() { disarm(); }
  RemovalOnInterrupt(const RemovalOnInterrupt&) = delete;
  RemovalOnInterrupt& operator=(const RemovalOnInterrupt&) = delete;
  // False, and nothing armed, for a name too long to keep or with every place taken.
  bool arm(const std::string& path, const FileIdentity& file);
  void disarm();

 private:
  int place_ = -1;
};
// True for a standard stream (0, 1 or 2) that prepareProcess found closed and holds by a file in
// its place: it has no file of the user's, whatever that file's identity says.
bool startedClosed(int fd);
// The standard stream (0, 1 or 2) closed at start whose place the given file holds, or -1; never
// the null device, which stands for no stream of its own.
int closedStreamHeldBy(const FileIdentity& file);
// The standard stream (0, 1 or 2) that a name reaches through the system's links to this
// process's own descriptors (/dev/stdout, /dev/fd/1, /proc/self/fd/1), or -1.
int standardStreamNamed(const std::string& path);

// The arguments as UTF-8, argv[0] first.
std::vector<std::string> commandLine(int argc, char** argv);

// Descriptors, or -1 when the file cannot be opened, with errno saying why; a folder is never
// opened (EISDIR, on every system). None is inherited by child processes, and a terminal opened
// by name does not become the process's controlling terminal.
int openForReading(const std::string& path);
// For writing and update, created if missing, not truncated: a file another run is writing must
// be left as it is (see lockForWriting).
int openForWriting(const std::string& path);
// The same, saying whether this open created the file (and the file is then the run's own).
int openForWriting(const std::string& path, bool& created);
// Removes a name; false when it is not removed.
bool removeFile(const std::string& path);

// Bytes transferred, 0 at the end of the input, or -1 on a failure. Interrupted calls are
// repeated; a write may transfer fewer bytes than asked.
std::ptrdiff_t readSome(int fd, void* destination, std::size_t count);
std::ptrdiff_t writeSome(int fd, const void* source, std::size_t count);
// Writes at an absolute position and leaves the descriptor's own position where it was. -1 on
// a failure, and for a descriptor that has no position (a pipe, a FIFO, a console).
std::ptrdiff_t writeSomeAt(int fd, const void* source, std::size_t count, std::uint64_t position);

// False for pipes, FIFOs, sockets, terminals and character devices, which have no position to go
// back to.
bool canReposition(int fd);
bool seekTo(int fd, std::uint64_t position);
// The current position, or false where there is none.
bool tellPosition(int fd, std::uint64_t& position);
// Empties a regular file. On POSIX one already empty is left as it is (see the .cpp).
bool truncateToEmpty(int fd);
// Cuts a regular file back to its first length bytes.
bool truncateTo(int fd, std::uint64_t length);
// Asks the system to start writing the file's bytes from..to out to the disk now, without
// waiting for them; only a hint, which changes nothing of the file (and where the system has no
// such request, does nothing).
void startWriteback(int fd, std::uint64_t from, std::uint64_t to);
// False when the system reports that something written was lost.
bool closeFile(int fd);

// A regular file (not a folder, device, FIFO or pipe).
bool isRegularFile(int fd);
// A terminal, where a person types and reads. POSIX: a tty; Windows: a console (GetConsoleMode
// succeeds), not any character device: the null device is none.
bool isTerminal(int fd);
// The process may put a question to the terminal of standard input: it is in the terminal's
// foreground (POSIX: tcgetpgrp(0) == getpgrp()); Windows has no background for a console.
bool inTerminalForeground();
// A regular file that holds at least one byte.
bool holdsBytes(int fd);
// A regular file, a block device, a FIFO or a pipe: whatever is written to it can reach whoever
// else holds it (not a terminal, another character device or a socket).
bool isFileOrPipe(int fd);
// A character device that a name leads to (the null device, a terminal): many may write it at
// once without harm to a file, as no bytes are kept.
bool isCharacterDevice(const std::string& path);
// Open for appending: every write lands at the end, wherever the position was.
bool isAppending(int fd);
// Locks the whole file for this process until the descriptor is closed, without waiting. False
// only when another process holds a lock on it; where the file system has no locks, the run goes
// on. POSIX: advisory locks of both kinds, flock's and a record lock of the open file (Linux's
// F_OFD_SETLK, which fcntl and lockf locks meet); Windows: LockFileEx, which other processes'
// reads and writes of the file respect too.
bool lockForWriting(int fd);
// Gives the lock back before the descriptor is closed: standard output's file may stay open in
// the shell after the run, and with it a lock that belongs to the open file.
void unlockFile(int fd);

bool identity(int fd, FileIdentity& result);
// The identity of the file a name refers to, without opening it for reading or writing; false
// when it does not exist.
bool identity(const std::string& path, FileIdentity& result);
// True when the descriptor is open on the given file: the one comparison of identities.
inline bool isOpenOn(int fd, const FileIdentity& file) {
  FileIdentity own;
  return identity(fd, own) && own == file;
}

// The processors this process may run on (its affinity mask, not the machine's count): 1 when
// the system cannot say.
unsigned processorsAvailable();

// A thread of the process started with a stack of the size asked for (or the system's least,
// where that is more): the standard library's threads take the system's default, megabytes of
// address space each.
struct Thread {
  std::uintptr_t handle = 0;
  bool started = false;
  void (*entry)(void*) = nullptr;
  void* argument = nullptr;
};
// Runs entry(argument) on a new thread; false, with nothing started, when the system has none
// to give. The record must stay where it is until the thread is joined.
bool startThread(Thread& thread, std::size_t stackBytes, void (*entry)(void*), void* argument);
// Waits for a started thread to end.
void joinThread(Thread& thread);

// A wake-up for a thread that waits for input, given by another: POSIX a pipe, Windows an
// event.
struct Wakeup {
  std::intptr_t waitEnd = -1;
  std::intptr_t wakeEnd = -1;
};
bool openWakeup(Wakeup& wakeup);
// Wakes every waitForInput on it, now and later.
void wake(const Wakeup& wakeup);
void closeWakeup(Wakeup& wakeup);
// Waits until a read of the descriptor would not wait (bytes, the end or a failure to report)
// or the wake-up is given; false for the wake-up. Returns at once for a file, whose reads never
// wait for another program.
bool waitForInput(int fd, const Wakeup& wakeup);

}  // namespace tirk::platform
