#pragma once

// The names of the temporary files an output is written to before it is
// renamed over the target (common/output_file.h).
//
// OUT is written to "OUT.tmp-" and six letters or digits in OUT's own
// directory; when that name would be too long for the file system, to
// ".grayedge.tmp-" and six in the same directory. While it writes, the writer
// holds an exclusive flock(2) on the file; the kernel drops the lock however
// the writer ends, kill -9 included. A temporary file nobody holds locked is
// therefore one a dead writer left (common/stale_temporaries.h).

#include <string>

namespace grayedge {

// A fresh name for a temporary file of `target` (a path); `attempt` makes
// names tried one after another differ.
std::string TemporaryName(const std::string& target, unsigned attempt);
// The short name in `directory`, for a target whose own name is near the limit.
std::string ShortTemporaryName(const std::string& directory, unsigned attempt);

// True when `name` (a directory entry, no slash) has the form of a temporary
// file; `target` is then the entry it stands in for, or empty for a short name.
bool ParseTemporaryName(const std::string& name, std::string& target);

}  // namespace grayedge
