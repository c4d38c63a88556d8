// Standard input for the banded runs: a frame over the budget is spooled to
// an unnamed file and read from there by offset; anything else goes on to
// the stream of frames with the bytes read ahead handed back.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/banded_job.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/waiting_input.h"
#include "grayedge/image_limits.h"
#include "grayedge/parallel.h"

namespace grayedge::cli {

namespace {

// Enough for any Netpbm header a writer makes (comments included).
constexpr std::size_t kHeaderAhead = 64 << 10;

// The header of what was read so far, and its length; false while it is
// incomplete (or no header at all).
bool HeaderOf(const std::string& bytes, ImageInfo& info, long& length) {
  std::FILE* stream = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (!stream) return false;
  const bool ok = ReadImageInfo(stream, info).ok();
  length = std::ftell(stream);
  std::fclose(stream);
  return ok;
}

Status WriteAll(int fd, const char* data, std::size_t bytes) {
  while (bytes > 0) {
    const ssize_t wrote = write(fd, data, bytes);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno);
    }
    data += wrote;
    bytes -= static_cast<std::size_t>(wrote);
  }
  return OkStatus();
}

// A file in TMPDIR that no name keeps, holding `ahead` and the rest of the
// frame from standard input: `total` bytes, or fewer when input ends first.
Status Spool(const std::string& ahead, long long total, int& fd) {
  const char* base = std::getenv("TMPDIR");
  std::string name = std::string(base && *base ? base : "/tmp") + "/grayedge-spool-XXXXXX";
  fd = mkstemp(name.data());
  if (fd < 0) return SystemError(errno);
  unlink(name.c_str());  // gone however the run ends, kill -9 included
  // A frame larger than the room left is refused before the disk fills.
  struct statvfs room;
  if (fstatvfs(fd, &room) == 0 &&
      static_cast<double>(room.f_bavail) * static_cast<double>(room.f_frsize) < static_cast<double>(total)) {
    char text[96];
    std::snprintf(text, sizeof text, "the frame takes %.1f GiB, more than the %.1f GiB free there",
                  static_cast<double>(total) / 1073741824.0,
                  static_cast<double>(room.f_bavail) * static_cast<double>(room.f_frsize) / 1073741824.0);
    return Rejected(text);
  }
  Status status = WriteAll(fd, ahead.data(), ahead.size());
  long long left = total - static_cast<long long>(ahead.size());
  std::string buffer(1 << 20, '\0');
  while (status && left > 0) {
    const long got = ReadStandardInput(
        buffer.data(), static_cast<std::size_t>(std::min<long long>(left, buffer.size())));
    if (got < 0) status = SystemError(errno);
    if (got <= 0) break;
    status = WriteAll(fd, buffer.data(), static_cast<std::size_t>(got));
    left -= got;
  }
  return status;
}

// The run of RunIfOverBudget on `path` with its own progress line.
bool RunFrom(const ImageWork& work, const CommonOptions& options, const std::string& out,
             const std::string& path, int& exitStatus) {
  bool handled = false;
  Progress progress = Progress::ForStderr(options.quiet, "rows");
  SetReportWriter([&progress](const std::string& line) { progress.PrintLine(line); });
  WithThreads(options.threads, [&] {
    const RowProgress rows = [&progress](int done, int total) { progress.Update(done, total); };
    handled = RunIfOverBudget(work, options, "-", out, rows, exitStatus, &path);
  });
  progress.Finish();
  SetReportWriter(nullptr);
  return handled;
}

}  // namespace

bool RunSpooledIfOverBudget(const ImageWork& work, const CommonOptions& options,
                            const std::string& out, int& exitStatus) {
  if (!work.bands.memory || !work.bands.run) return false;
  struct stat st;
  if (fstat(STDIN_FILENO, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) {
    // A file from its start is read in place; one read from elsewhere in it
    // (a shell that read part of it first) streams as always.
    if (lseek(STDIN_FILENO, 0, SEEK_CUR) != 0) return false;
    return RunFrom(work, options, out, "/proc/self/fd/0", exitStatus);
  }
  std::string ahead;
  ImageInfo info;
  long headerLength = 0;
  bool header = false;
  char buffer[4096];
  while (!header && ahead.size() < kHeaderAhead) {
    const long got = ReadStandardInput(buffer, sizeof buffer);
    if (got <= 0) break;
    ahead.append(buffer, static_cast<std::size_t>(got));
    if (ahead[0] != 'P') break;  // only Netpbm runs in bands
    header = HeaderOf(ahead, info, headerLength);
  }
  const double pixels = static_cast<double>(info.width) * static_cast<double>(info.height);
  const long long budget = MemoryBudget(options);
  const bool over = header && pixels > 0 &&
                    ((budget > 0 && work.bands.memory(info, work.load) > static_cast<double>(budget)) ||
                     pixels > static_cast<double>(kMaxPixels));
  if (!over) {
    HandBackToStandardInput(std::move(ahead));
    return false;
  }
  // What bands would refuse by the header is refused before a byte is
  // copied: a lying header must not fill TMPDIR.
  if (Status status = BandedSizeProblem(info); !status) {
    exitStatus = Fail(InputName("-"), status);
    return true;
  }
  const int channels = info.channels;
  const long long total = headerLength + static_cast<long long>(pixels) * channels *
                                             (info.maxVal > 255 ? 2 : 1);
  int fd = -1;
  const Status spooled = Spool(ahead, total, fd);
  if (!spooled) {
    if (fd >= 0) close(fd);
    exitStatus = Fail(InputName("-"), Rejected("cannot be spooled to TMPDIR to run in bands: " +
                                               spooled.reason));
    return true;
  }
  // A stream of frames runs its first in bands; the rest is said, not run.
  bool more = false;
  for (long got; !more && (got = ReadStandardInput(buffer, sizeof buffer)) > 0;) {
    for (long i = 0; i < got && !more; ++i) more = !std::isspace(static_cast<unsigned char>(buffer[i]));
  }
  if (more) {
    Warn(InputName("-"), "holds more than one image; only the first runs in bands (the frame is "
                         "over the memory budget)");
  }
  const bool handled =
      RunFrom(work, options, out, "/proc/self/fd/" + std::to_string(fd), exitStatus);
  close(fd);
  return handled;
}

}  // namespace grayedge::cli
