#include "common/stale_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/temporary_name.h"

namespace grayedge {

namespace {

// Removes `path` when it is a regular file no process holds locked.
bool RemoveIfStale(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened, named;
  // Holding the lock while the name is removed: a writer that creates the
  // file just now and then finds it unlinked starts again under another name.
  if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    removed = unlink(path.c_str()) == 0;
  }
  close(fd);
  return removed;
}

}  // namespace

int RemoveStaleTemporaries(const std::string& directory,
                           const std::function<bool(const std::string& name)>& ours) {
  DIR* listing = opendir(directory.c_str());
  if (!listing) return 0;
  int removed = 0;
  std::string target;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (!ParseTemporaryName(name, target)) continue;
    if (!target.empty() && !ours(target)) continue;
    if (RemoveIfStale(directory + "/" + name)) ++removed;
  }
  closedir(listing);
  return removed;
}

}  // namespace grayedge
