#pragma once

// Temporary files that writers killed before they finished left behind.
//
// A fatal signal that can be caught removes its temporary file
// (common/signal_cleanup.h); SIGKILL, a crash of the machine or the loss of
// a cluster worker cannot. Such a file is recognised by its name and by the
// lock its writer held (common/temporary_name.h): a live writer's lock is
// still held, a dead one's is not. A file that cannot be opened or locked
// (another user's, a file system without locks) is left alone.
//
// On NFS, where flock(2) is a byte-range lock of the whole process, a process
// does not see its own writers' locks: call this before the process writes
// into `directory`, not while it does.

#include <functional>
#include <string>

namespace grayedge {

// Removes from `directory` the stale temporary files of the entries `ours`
// accepts (a name without the directory) and stale temporary files with the
// short name. Returns how many it removed.
int RemoveStaleTemporaries(const std::string& directory,
                           const std::function<bool(const std::string& name)>& ours);

}  // namespace grayedge
