#include "common/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "common/signal_cleanup.h"
#include "common/temporary_name.h"

namespace grayedge {

namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool AllDigits(const char* text, const char* end) {
  if (text == end || end - text > 9) return false;
  for (; text != end; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// "digits" + `tail` at `text`: the number, or -1.
long NumberBefore(const char*& text, const char* tail) {
  const char* start = text;
  while (*text >= '0' && *text <= '9') ++text;
  if (!AllDigits(start, text) || std::strncmp(text, tail, std::strlen(tail)) != 0) return -1;
  const long number = std::strtol(start, nullptr, 10);
  text += std::strlen(tail);
  return number;
}

// True when `name` is an entry of a process's descriptor table, as
// /dev/stdout, /dev/fd/N and /proc/self/fd/N are once /dev/fd and
// /proc/self are followed: `descriptor` is then N, and `own` tells whether
// the table is this process's (of any of its threads).
bool IsDescriptorName(const std::string& name, int& descriptor, bool& own) {
  const std::size_t slash = name.rfind('/');
  const char* base = name.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  if (!AllDigits(base, name.c_str() + name.size())) return false;
  char* real = realpath(DirectoryOf(name).c_str(), nullptr);
  if (!real) return false;
  // /proc/PID/fd or /proc/PID/task/TID/fd
  const char* at = real;
  long pid = -1;
  bool matched = false;
  if (std::strncmp(at, "/proc/", 6) == 0) {
    at += 6;
    const char* task = at;
    pid = NumberBefore(at, "/fd");
    if (pid >= 0 && *at == '\0') {
      matched = true;
    } else {
      at = task;
      pid = NumberBefore(at, "/task/");
      matched = pid >= 0 && NumberBefore(at, "/fd") >= 0 && *at == '\0';
    }
  }
  std::free(real);
  if (!matched) return false;
  descriptor = static_cast<int>(std::strtol(base, nullptr, 10));
  own = pid == getpid();
  return true;
}

// Where an output name leads: a file to replace (`target`, which need not
// exist yet), a descriptor of this process to write through, or another
// process's descriptor, opened by its name (`target`) in /proc.
struct Destination {
  std::string target;
  int descriptor = -1;
  bool foreign = false;
};

// Follows symbolic links from `path` until they end at a file or at a
// descriptor. A descriptor of another process is opened by its name in
// /proc: a file as the shell's "> FILE" opens it, a pipe as it is.
Status Resolve(const std::string& path, Destination& destination) {
  std::string name = path;
  for (int hops = 0; hops < 40; ++hops) {
    int descriptor = -1;
    bool own = false;
    if (IsDescriptorName(name, descriptor, own)) {
      destination.descriptor = own ? descriptor : -1;
      destination.foreign = !own;
      destination.target = name;
      return OkStatus();
    }
    struct stat info;
    if (lstat(name.c_str(), &info) != 0) {
      if (errno != ENOENT) return SystemError(errno);
      destination.target = name;  // a new file, or the missing end of a link
      return OkStatus();
    }
    if (!S_ISLNK(info.st_mode)) {
      destination.target = name;
      return OkStatus();
    }
    std::vector<char> link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) +
                           1);
    const ssize_t length = readlink(name.c_str(), link.data(), link.size());
    if (length < 0) return SystemError(errno);
    if (static_cast<std::size_t>(length) >= link.size()) return SystemError(ENAMETOOLONG);
    const std::string next(link.data(), static_cast<std::size_t>(length));
    name = next[0] == '/' ? next : DirectoryOf(name) + "/" + next;
  }
  return SystemError(ELOOP);
}

// Opens a temporary file beside `target`, registered for removal on a fatal
// signal and locked for as long as it is open (common/temporary_name.h);
// signals are held off until the name is registered, and none is made once
// a fatal signal is removing the registered files (EINTR). The file is
// created with mode 0666, so the umask and a default ACL apply as they
// would to the target itself.
int CreateTemporary(const std::string& target, std::string& temporary, RegisteredFile*& file) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  if (!BeginTemporaryFile()) {
    // A fatal signal is ending the process: wait for the end here rather
    // than fail one output after another in its last moments.
    const timespec pause = {0, 10000000};
    for (int waited = 0; waited < 500; ++waited) nanosleep(&pause, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = EINTR;
    return -1;
  }
  int fd = -1;
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = TemporaryName(target, attempt);
    fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENAMETOOLONG) {
      // The target's own name is near the limit: a short name in its directory.
      temporary = ShortTemporaryName(DirectoryOf(target), attempt);
      fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
      if (errno != EEXIST) break;
      continue;
    }
    file = RegisterTemporaryFile(temporary.c_str());
    // A remover of dead writers' files may have taken the new file before
    // it was locked: it is gone or about to go, so try another name. (Where
    // the file system has no locks, there is no such remover either.)
    struct stat opened, named;
    const bool taken = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (taken || fstat(fd, &opened) != 0 || opened.st_nlink == 0) {
      if (taken && lstat(temporary.c_str(), &named) == 0 && fstat(fd, &opened) == 0 &&
          named.st_ino == opened.st_ino && named.st_dev == opened.st_dev) {
        unlink(temporary.c_str());
      }
      UnregisterTemporaryFile(file);
      file = nullptr;
      close(fd);
      fd = -1;
      errno = EEXIST;
    }
  }
  const int saved = errno;
  EndTemporaryFile();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return fd;
}

// The replaced file's owner, group and mode for the new one. Only root may
// give a file to another user; anyone may give it one of their own groups.
// The mode comes last, since a change of owner clears the set-ID bits.
bool KeepOwnerAndMode(int fd, const struct stat& old) {
  struct stat made;
  if (fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && made.st_gid != old.st_gid) {
      (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
  }
  return fchmod(fd, old.st_mode & 07777) == 0;
}

// Why an existing file the caller may write cannot be replaced.
Status CannotReplace(int error) {
  Status status = SystemError(error);
  if (error == EACCES || error == EPERM) {
    status.reason = "cannot be replaced whole: no new file may be made in its directory (" +
                    status.reason + ")";
  }
  return status;
}

// A file that a rename replaces goes when the last name and the last
// descriptor of it go, and freeing a large file's pages in the page cache
// takes about as long as writing them did (5 ms for 8 MB here). Held open
// across the rename, the old file is let go of on a thread of its own, and
// the writer returns as soon as the new file has its name. -1 when there is
// nothing worth holding (a new name, a small file, one not readable).
[[maybe_unused]] constexpr off_t kHoldReplacedFrom = off_t{256} << 10;

int HoldReplaced(const std::string& target) {
#ifdef __EMSCRIPTEN__
  (void)target;
  return -1;
#else
  const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
      info.st_size < kHoldReplacedFrom) {
    close(fd);
    return -1;
  }
  return fd;
#endif
}

// Releases still starting the writeback of a new file; the process waits
// for them at exit, so that no file it wrote is left for the periodic
// writeback alone (a fork's child has none of them).
std::atomic<int> startingWriteback{0};

void ForgetWritebackStartsInChild() { startingWriteback.store(0); }

// After the old file's name was taken by exchange: the new file's data goes
// on its way to the disk now, as a rename over the old file would have
// started it, then the descriptors of both files go.
void Release(int written, int replaced) {
  if (written >= 0) {
#ifdef __linux__
    (void)sync_file_range(written, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    startingWriteback.fetch_sub(1);
    close(written);
  }
  if (replaced >= 0) close(replaced);
}

void LetGo(int written, int replaced) {
  if (written < 0 && replaced < 0) return;
  if (written >= 0) {
    static const bool waitAtExit = [] {
      pthread_atfork(nullptr, nullptr, ForgetWritebackStartsInChild);
      return std::atexit(WaitForWritebackStarts) == 0;
    }();
    (void)waitAtExit;
    startingWriteback.fetch_add(1);
  }
  try {
    std::thread([written, replaced] { Release(written, replaced); }).detach();
  } catch (const std::system_error&) {  // no thread to be had: here, then
    Release(written, replaced);
  }
}

// Puts the temporary file at the target's name, as rename(2) does. Over a
// file held open (a large one), the two names are exchanged and the old
// file's new name removed: a rename over an existing file makes ext4 and
// btrfs start the new file's writeback before they return (against a file
// left empty by a power loss), which cost up to a quarter of the write
// here; LetGo starts it on its own thread instead. `exchanged` tells which was done.
int PutInPlace(const std::string& temporary, const std::string& target, bool held,
               bool& exchanged) {
  exchanged = false;
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  if (held && renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(),
                        RENAME_EXCHANGE) == 0) {
    struct stat old;
    if (lstat(temporary.c_str(), &old) == 0 && S_ISDIR(old.st_mode)) {
      // A directory took the file's place meanwhile, which a rename would
      // have refused: the names go back.
      (void)renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
      return EISDIR;
    }
    exchanged = true;
    unlink(temporary.c_str());
    return 0;
  }
#else
  (void)held;
#endif
  return std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}

}  // namespace

void WaitForWritebackStarts() {
  for (int waited = 0; startingWriteback.load() > 0 && waited < 2000; ++waited) usleep(500);
}

Status PlaceFinishedFile(const std::string& temporary, const std::string& target, int keep) {
  const int replaced = HoldReplaced(target);
  bool exchanged = false;
  const int error = PutInPlace(temporary, target, replaced >= 0, exchanged);
  if (error) {
    if (replaced >= 0) close(replaced);
    if (keep >= 0) close(keep);
    return SystemError(error);
  }
  if (exchanged) {
    LetGo(keep, replaced);
  } else {
    LetGo(-1, replaced);
    if (keep >= 0) close(keep);
  }
  return OkStatus();
}

OutputFile::~OutputFile() { Discard(); }

Status OutputFile::OpenDescriptor(int descriptor, const std::string& name) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0) return SystemError(errno);
  if ((flags & O_ACCMODE) == O_RDONLY) return SystemError(EBADF);
  const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return SystemError(errno);
  // What this process has printed there comes first.
  if (descriptor == STDOUT_FILENO) std::fflush(stdout);
  if (descriptor == STDERR_FILENO) std::fflush(stderr);
  stream_ = fdopen(copy, "wb");
  if (!stream_) {
    const int saved = errno;
    close(copy);
    return SystemError(saved);
  }
  target_ = name;
  return OkStatus();
}

Status OutputFile::Open(const char* path) {
  Discard();
  Destination destination;
  Status resolved = Resolve(path, destination);
  if (!resolved) return resolved;
  if (destination.descriptor >= 0) return OpenDescriptor(destination.descriptor, path);
  const std::string& target = destination.target;

  struct stat info;
  const bool exists = stat(target.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return SystemError(EISDIR);
  if (destination.foreign || (exists && !S_ISREG(info.st_mode))) {
    // Devices, FIFOs, terminals and what another process holds open cannot
    // be replaced: write them as they are.
    stream_ = std::fopen(target.c_str(), "wb");
    if (!stream_) return SystemError(errno);
    target_ = target;
    return OkStatus();
  }

  // Renaming would replace a file its owner made read-only; refuse, as
  // opening it for writing would.
  if (exists && access(target.c_str(), W_OK) != 0) return SystemError(errno);

  std::string temporary;
  RegisteredFile* registered = nullptr;
  const int fd = CreateTemporary(target, temporary, registered);
  if (fd < 0) return exists ? CannotReplace(errno) : SystemError(errno);
  std::FILE* stream = !exists || KeepOwnerAndMode(fd, info) ? fdopen(fd, "wb") : nullptr;
  if (!stream) {
    const int saved = errno;
    unlink(temporary.c_str());
    close(fd);
    UnregisterTemporaryFile(registered);
    return SystemError(saved);
  }
  stream_ = stream;
  target_ = target;
  temporary_ = temporary;
  registered_ = registered;
  return OkStatus();
}

Status OutputFile::Commit() {
  if (!stream_) return SystemError(EBADF);
  std::FILE* stream = stream_;
  stream_ = nullptr;
  // The lock stays on the temporary file until it has its final name, so
  // that no remover of dead writers' files takes it in between.
  const int keep = temporary_.empty() ? -1 : fcntl(fileno(stream), F_DUPFD_CLOEXEC, 3);
  int error = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream)) error = errno ? errno : EIO;
  // Room reserved and not filled goes back (a failure here costs only room).
  struct stat written;
  if (!error && reserved_ && fstat(fileno(stream), &written) == 0 &&
      static_cast<std::uint64_t>(written.st_size) < reserved_) {
    (void)!ftruncate(fileno(stream), written.st_size);
  }
  reserved_ = 0;
  if (std::fclose(stream) != 0 && !error) error = errno ? errno : EIO;
  if (error) {
    Discard();
    if (keep >= 0) close(keep);
    return SystemError(error);
  }
  if (!temporary_.empty()) {
    const Status placed = PlaceFinishedFile(temporary_, target_, keep);  // takes keep
    if (!placed) {
      Discard();
      return placed;
    }
  } else if (keep >= 0) {
    close(keep);
  }
  UnregisterTemporaryFile(registered_);
  registered_ = nullptr;
  temporary_.clear();
  return OkStatus();
}

void OutputFile::Discard() {
  if (!temporary_.empty()) unlink(temporary_.c_str());
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  UnregisterTemporaryFile(registered_);
  registered_ = nullptr;
  temporary_.clear();
  target_.clear();
  reserved_ = 0;
}

// The smallest file given a reservation: the bookkeeping one saves grows
// with the file, the cost of its call does not.
[[maybe_unused]] constexpr std::uint64_t kReserveFrom = std::uint64_t{256} << 10;

bool ReserveRoom(int fd, std::uint64_t bytes) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  if (fd < 0 || bytes < kReserveFrom ||
      bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return false;
  }
  return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0;
#else
  (void)fd;
  (void)bytes;
  return false;
#endif
}

void OutputFile::Reserve(std::uint64_t bytes) {
  if (stream_ && !temporary_.empty() && ReserveRoom(fileno(stream_), bytes)) {
    reserved_ = std::max(reserved_, bytes);
  }
}

Status WriteWholeFile(const char* path, const std::function<Status(std::FILE*)>& write,
                      std::uint64_t reserve) {
  OutputFile file;
  Status status = file.Open(path);
  if (!status) return status;
  file.Reserve(reserve);
  status = write(file.stream());
  if (!status) return status;  // the destructor discards
  return file.Commit();
}

void ReserveStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace grayedge
