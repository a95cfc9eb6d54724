// The operating system under the streams on POSIX systems: files, descriptors, identity, the
// output lock, closed standard streams, threads and the wake-up of a thread that waits for a
// pipe.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/platform.h"

namespace tirk::platform {
namespace {

// A FIFO opened for update would make this process one of its own readers: the output would
// never notice that its reader has gone.
bool isFifo(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

bool statOf(int fd, struct stat& info) {
  return fd >= 0 && ::fstat(fd, &info) == 0;
}

FileIdentity identityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool closedAtStart[3] = {false, false, false};

// The holds that live, and the interrupt that came. The handler sets the signal before it looks
// at the holds, and a hold's start and end change the count before they look at the signal: of
// an interrupt and a hold that meet, one sees the other, and the process ends outside the hold.
std::atomic<int> interruptHolds{0};
std::atomic<int> interruptCame{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The files an interrupt removes (RemovalOnInterrupt), in storage the handler can read: a place
// is free, taken (being filled or emptied, which the handler skips), or armed.
enum : int { kPlaceFree, kPlaceTaken, kPlaceArmed };
struct Removal {
  std::atomic<int> state{kPlaceFree};
  char path[PATH_MAX] = {};
  FileIdentity file;
};
Removal removals[4];

// Only what a signal handler may call: stat and unlink.
void removeArmedFiles() {
  for (Removal& removal : removals) {
    if (removal.state.load(std::memory_order_acquire) != kPlaceArmed) continue;
    struct stat info {};
    if (::stat(removal.path, &info) == 0 && identityOf(info) == removal.file) {
      ::unlink(removal.path);
    }
  }
}

// The signal's own ending, its status included: a shell sees the process killed by it.
void endBy(int signal) {
  removeArmedFiles();
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigemptyset(&plain.sa_mask);
  ::sigaction(signal, &plain, nullptr);
  ::raise(signal);
  // Raised inside its own handler the signal waits for the handler to return, and then ends it.
}

extern "C" void onInterrupt(int signal) {
  const int saved = errno;
  interruptCame.store(signal);
  if (interruptHolds.load() == 0) endBy(signal);
  errno = saved;
}

// Interrupts are caught where the process would have ended by them; one that is ignored (as
// under nohup) stays so. A system call that one held breaks off fails with EINTR, and every
// read, write and wait here repeats it. They are not resumed by the system (SA_RESTART): under
// ThreadSanitizer, whose runtime delivers a signal only when a call returns, a read of a pipe
// that never delivers would then never end.
void catchInterrupts() {
  for (const int signal : kInterrupts) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction caught {};
    caught.sa_handler = onInterrupt;
    ::sigemptyset(&caught.sa_mask);
    ::sigaction(signal, &caught, nullptr);
  }
}
// The identity of the file that holds each closed stream's place, when that file is the stream's
// own (see holdWithOwnFile).
FileIdentity placeholders[3];
bool placeholderIsOwn[3] = {false, false, false};

// Puts on the closed descriptor fd an empty file in memory of its own, opened the other way
// round. Unlike the null device, which the user may name as an output, no other file has its
// identity: whatever name reaches it (/dev/stdout, /proc/thread-self/fd/1) is known by the file
// it opens. False when the system has no such files, or no /proc to reopen them by.
bool holdWithOwnFile(int fd, int wrongWay) {
  // The lowest free descriptor, which is fd since those below it are open.
  const int memory =
      ::memfd_create(fd == kStandardInput ? "tirk-closed-stdin" : "tirk-closed", MFD_CLOEXEC);
  if (memory != fd) {
    if (memory >= 0) ::close(memory);
    return false;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(memory);
  const int reopened = ::open(path.c_str(), wrongWay | O_CLOEXEC);
  const bool moved = reopened >= 0 && ::dup2(reopened, fd) == fd;
  if (reopened >= 0) ::close(reopened);
  struct stat info {};
  if (!moved || ::fstat(fd, &info) != 0) {
    ::close(fd);
    return false;
  }
  placeholders[fd] = identityOf(info);
  placeholderIsOwn[fd] = true;
  return true;
}

}  // namespace

bool prepareProcess() {
  const int wrongWay[3] = {O_WRONLY, O_RDONLY, O_RDONLY};
  for (int fd = kStandardInput; fd <= kStandardError; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    closedAtStart[fd] = true;
    if (holdWithOwnFile(fd, wrongWay[fd])) continue;
    // The null device then, the lowest free descriptor too: the names that lead to the stream
    // are then known by their links alone (standardStreamNamed).
    const int held = ::open("/dev/null", wrongWay[fd]);
    if (held != fd) {
      if (held >= 0) ::close(held);
      return false;
    }
  }
  // Text and binary streams do not differ here.
  std::signal(SIGXFSZ, SIG_IGN);
  catchInterrupts();
  return true;
}

InterruptHold::InterruptHold(bool active) : active_(active) {
  // An interrupt that found no hold is ending the process on another thread: the first hold
  // must not begin a write that the ending would cut short.
  if (active_ && interruptHolds.fetch_add(1) == 0) {
    const int signal = interruptCame.load();
    if (signal != 0) endBy(signal);
  }
}

InterruptHold::~InterruptHold() {
  if (!active_ || interruptHolds.fetch_sub(1) != 1) return;
  const int signal = interruptCame.load();
  if (signal != 0) endBy(signal);
}

bool RemovalOnInterrupt::arm(const std::string& path, const FileIdentity& file) {
  disarm();
  if (path.size() >= sizeof removals[0].path) return false;
  for (int place = 0; place < static_cast<int>(std::size(removals)); ++place) {
    Removal& removal = removals[place];
    int free = kPlaceFree;
    if (!removal.state.compare_exchange_strong(free, kPlaceTaken)) continue;
    std::memcpy(removal.path, path.c_str(), path.size() + 1);
    removal.file = file;
    removal.state.store(kPlaceArmed, std::memory_order_release);
    place_ = place;
    return true;
  }
  return false;
}

void RemovalOnInterrupt::disarm() {
  if (place_ < 0) return;
  removals[place_].state.store(kPlaceFree, std::memory_order_release);
  place_ = -1;
}

bool startedClosed(int fd) {
  return fd >= kStandardInput && fd <= kStandardError && closedAtStart[fd];
}

int closedStreamHeldBy(const FileIdentity& file) {
  for (int fd = kStandardInput; fd <= kStandardError; ++fd) {
    if (closedAtStart[fd] && placeholderIsOwn[fd] && placeholders[fd] == file) return fd;
  }
  return -1;
}

// Follows the name's links one at a time: the step that lands in this process's descriptor
// folder (/proc/self/fd, which /dev/fd and /dev/stdout lead to) tells the descriptor, before the
// link there leads on to the file it holds.
int standardStreamNamed(const std::string& path) {
  struct stat descriptors {};
  if (::stat("/proc/self/fd", &descriptors) != 0 && ::stat("/dev/fd", &descriptors) != 0) {
    return -1;
  }
  std::string name = path;
  for (int step = 0; step < 40 && !name.empty(); ++step) {
    const std::size_t slash = name.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    struct stat folderInfo {};
    if (last.size() == 1 && last[0] >= '0' && last[0] <= '2' &&
        ::stat(folder.c_str(), &folderInfo) == 0 && folderInfo.st_dev == descriptors.st_dev &&
        folderInfo.st_ino == descriptors.st_ino) {
      return last[0] - '0';
    }
    char target[4096];
    const ssize_t length = ::readlink(name.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) return -1;
    const std::string next(target, static_cast<std::size_t>(length));
    name = next[0] == '/' ? next : folder + "/" + next;
  }
  return -1;
}

std::vector<std::string> commandLine(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

int openForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  struct stat info {};
  // A folder opens for reading here, but no read of it would succeed.
  if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

int openForWriting(const std::string& path) {
  bool created = false;
  return openForWriting(path, created);
}

// An existing file is opened as it is; a missing one is created with O_EXCL, so that the run
// knows the file is its own. A name that neither finds a file nor can be created exclusively (a
// link that leads nowhere, or a file removed in between) is opened as before, taken for not
// created: a file of unknown origin is never removed.
int openForWriting(const std::string& path, bool& created) {
  created = false;
  const int flags = (isFifo(path) ? O_WRONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY;
  int fd = ::open(path.c_str(), flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) {
    created = true;
    return fd;
  }
  if (errno != EEXIST) return fd;
  return ::open(path.c_str(), flags | O_CREAT, 0666);
}

bool removeFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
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

std::ptrdiff_t writeSomeAt(int fd, const void* source, std::size_t count, std::uint64_t position) {
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return -1;
  for (;;) {
    const ssize_t put = ::pwrite(fd, source, count, static_cast<off_t>(position));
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

// A file already empty (one just created) is left alone: truncating it changes nothing, but
// ext4 takes a truncation to zero for a file being replaced and writes the whole file out when
// it is closed, 40-60 ms for a 100 MB output that the run waits for.
bool truncateToEmpty(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) return true;
  return ::ftruncate(fd, 0) == 0;
}

bool truncateTo(int fd, std::uint64_t length) {
  return length <= static_cast<std::uint64_t>(INT64_MAX) &&
         ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}

void startWriteback(int fd, std::uint64_t from, std::uint64_t to) {
#if defined(__linux__)
  if (to > from && to <= static_cast<std::uint64_t>(INT64_MAX)) {
    ::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from),
                      SYNC_FILE_RANGE_WRITE);
  }
#else
  (void)fd;
  (void)from;
  (void)to;
#endif
}

bool closeFile(int fd) {
  return ::close(fd) == 0;
}

bool isRegularFile(int fd) {
  struct stat info {};
  return statOf(fd, info) && S_ISREG(info.st_mode);
}

bool isTerminal(int fd) {
  return ::isatty(fd) == 1;
}

bool inTerminalForeground() {
  const pid_t foreground = ::tcgetpgrp(kStandardInput);
  return foreground >= 0 && foreground == ::getpgrp();
}

bool holdsBytes(int fd) {
  struct stat info {};
  return statOf(fd, info) && S_ISREG(info.st_mode) && info.st_size > 0;
}

bool isFileOrPipe(int fd) {
  struct stat info {};
  return statOf(fd, info) &&
         (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode));
}

bool isCharacterDevice(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

bool isAppending(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags < 0 || (flags & O_APPEND) != 0;
}

namespace {

// A record lock of the whole file that belongs to the open file, as flock's does: other
// programs' fcntl and lockf locks meet it, and it ends with the run's last use of the file.
bool recordLock(int fd, short type) {
#ifdef F_OFD_SETLK
  struct flock whole {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &whole) == 0 || (errno != EAGAIN && errno != EACCES);
#else
  static_cast<void>(fd);
  static_cast<void>(type);
  return true;
#endif
}

}  // namespace

// Both kinds, since programs take one or the other and on Linux they do not meet: flock's, and
// a record lock. Where the file system or the descriptor takes no lock of a kind, the run goes
// on; only a lock held elsewhere stops it.
bool lockForWriting(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
  if (recordLock(fd, F_WRLCK)) return true;
  ::flock(fd, LOCK_UN);
  return false;
}

void unlockFile(int fd) {
  recordLock(fd, F_UNLCK);
  ::flock(fd, LOCK_UN);
}

bool identity(int fd, FileIdentity& result) {
  struct stat info {};
  if (!statOf(fd, info)) return false;
  result = identityOf(info);
  return true;
}

bool identity(const std::string& path, FileIdentity& result) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  result = identityOf(info);
  return true;
}

unsigned processorsAvailable() {
  // A mask wider than the set's 1024 processors fails here, and the run takes one.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

bool startThread(Thread& thread, std::size_t stackBytes, void (*entry)(void*), void* argument) {
  thread = {};
  thread.entry = entry;
  thread.argument = argument;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  const auto least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  pthread_t id{};
  const bool started = ::pthread_attr_setstacksize(&attributes, std::max(stackBytes, least)) == 0 &&
                       ::pthread_create(
                           &id, &attributes,
                           [](void* record) -> void* {
                             const Thread& t = *static_cast<const Thread*>(record);
                             t.entry(t.argument);
                             return nullptr;
                           },
                           &thread) == 0;
  ::pthread_attr_destroy(&attributes);
  if (!started) return false;
  std::memcpy(&thread.handle, &id, sizeof id);
  thread.started = true;
  return true;
}

void joinThread(Thread& thread) {
  if (!thread.started) return;
  pthread_t id{};
  std::memcpy(&id, &thread.handle, sizeof id);
  ::pthread_join(id, nullptr);
  thread.started = false;
}

bool openWakeup(Wakeup& wakeup) {
  int ends[2];
  if (::pipe(ends) != 0) return false;
  for (const int end : ends) {
    ::fcntl(end, F_SETFD, FD_CLOEXEC);
    ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
  }
  wakeup.waitEnd = ends[0];
  wakeup.wakeEnd = ends[1];
  return true;
}

void wake(const Wakeup& wakeup) {
  if (wakeup.wakeEnd < 0) return;
  // One byte, never read: the pipe stays readable, and a full one needs no more.
  const char byte = 1;
  while (::write(static_cast<int>(wakeup.wakeEnd), &byte, 1) < 0 && errno == EINTR) {
  }
}

void closeWakeup(Wakeup& wakeup) {
  for (std::intptr_t* end : {&wakeup.waitEnd, &wakeup.wakeEnd}) {
    if (*end >= 0) ::close(static_cast<int>(*end));
    *end = -1;
  }
}

bool waitForInput(int fd, const Wakeup& wakeup) {
  if (wakeup.waitEnd < 0 || isRegularFile(fd)) return true;
  pollfd watched[2] = {{fd, POLLIN, 0}, {static_cast<int>(wakeup.waitEnd), POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(watched, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // A failing poll leaves the read to find out what it can.
    if (ready < 0) return true;
    if (watched[1].revents != 0) return false;
    if (watched[0].revents != 0) return true;
  }
}

}  // namespace tirk::platform
