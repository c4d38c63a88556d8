#include "common/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <vector>

#include "common/signal_cleanup.h"

namespace grayedge {

namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links from `path` to the name of the file they end at,
// which need not exist yet.
Status FollowLinks(const std::string& path, std::string& target) {
  std::string name = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(name.c_str(), &info) != 0) {
      if (errno != ENOENT) return SystemError(errno);
      target = name;  // a new file, or the missing end of a link
      return OkStatus();
    }
    if (!S_ISLNK(info.st_mode)) {
      target = name;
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

// A name beside `target` that no file has: "TARGET.tmp-" and six letters.
std::string TemporaryName(const std::string& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long bits = static_cast<unsigned long long>(now.tv_nsec) ^
                            (static_cast<unsigned long long>(getpid()) << 20) ^
                            (static_cast<unsigned long long>(counter++) << 40) ^ attempt;
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = target + ".tmp-";
  for (int i = 0; i < 6; ++i, bits /= 62) name += letters[bits % 62];
  return name;
}

// Creates a temporary file beside `target`, registered for removal on a
// fatal signal; signals are held off until the name is registered. The file
// is created with mode 0666, so the umask and a default ACL apply as they
// would to the target itself.
int CreateTemporary(const std::string& target, std::string& temporary, int& slot) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  int fd = -1;
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = TemporaryName(target, attempt);
    fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENAMETOOLONG) {
      // The target's own name is near the limit: a short name in its directory.
      temporary = DirectoryOf(target) + "/.grayedge" + TemporaryName("", attempt);
      fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd < 0 && errno != EEXIST) break;
  }
  const int saved = errno;
  if (fd >= 0) slot = RegisterTemporaryFile(temporary.c_str());
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return fd;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

Status OutputFile::Open(const char* path) {
  Discard();
  std::string target;
  Status followed = FollowLinks(path, target);
  if (!followed) return followed;

  struct stat info;
  const bool exists = stat(target.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return SystemError(EISDIR);
  if (exists && !S_ISREG(info.st_mode)) {
    // Devices, FIFOs and terminals cannot be replaced: write them as they are.
    stream_ = std::fopen(target.c_str(), "wb");
    if (!stream_) return SystemError(errno);
    target_ = target;
    return OkStatus();
  }

  // Renaming would replace a file its owner made read-only; refuse, as
  // opening it for writing would.
  if (exists && access(target.c_str(), W_OK) != 0) return SystemError(errno);

  std::string temporary;
  int slot = -1;
  const int fd = CreateTemporary(target, temporary, slot);
  if (fd < 0) return SystemError(errno);
  // A replaced file keeps its mode.
  std::FILE* stream = !exists || fchmod(fd, info.st_mode & 07777) == 0 ? fdopen(fd, "wb") : nullptr;
  if (!stream) {
    const int saved = errno;
    close(fd);
    unlink(temporary.c_str());
    UnregisterTemporaryFile(slot);
    return SystemError(saved);
  }
  stream_ = stream;
  target_ = target;
  temporary_ = temporary;
  cleanupSlot_ = slot;
  return OkStatus();
}

Status OutputFile::Commit() {
  if (!stream_) return SystemError(EBADF);
  std::FILE* stream = stream_;
  stream_ = nullptr;
  int error = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream)) error = errno ? errno : EIO;
  if (std::fclose(stream) != 0 && !error) error = errno ? errno : EIO;
  if (!error && !temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = errno;
  }
  if (error) {
    Discard();
    return SystemError(error);
  }
  UnregisterTemporaryFile(cleanupSlot_);
  cleanupSlot_ = -1;
  temporary_.clear();
  return OkStatus();
}

void OutputFile::Discard() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  UnregisterTemporaryFile(cleanupSlot_);
  cleanupSlot_ = -1;
  temporary_.clear();
  target_.clear();
}

Status WriteWholeFile(const char* path, const std::function<Status(std::FILE*)>& write) {
  OutputFile file;
  Status status = file.Open(path);
  if (!status) return status;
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
