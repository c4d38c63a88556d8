#pragma once

// Output files that are whole or untouched.
//
// A regular file (or a name that does not exist yet) is written to a
// temporary file in the same directory, which is renamed over it only when
// everything has been written and flushed. (A large file takes the old one's
// place by an exchange of the two names, and the old one's new name is then
// removed; the writeback of the new data is started on another thread, which
// the process waits for at exit, as the file system starts it at a rename.) Until then the old file
// is exactly as it was, also when a write fails, the disk fills, memory
// runs out or a fatal signal arrives (see signal_cleanup.h); the temporary
// file is removed on every failure. Since the old file is never opened for
// writing, an input read before the output is committed survives even when
// it is the output under another name (the same path, a hard link or a
// symbolic link).
//
// A symbolic link is followed to the file it leads to: that file is
// replaced and the link stays a link. A name that is not a regular file
// (a device such as /dev/full, a FIFO, a terminal) is opened and written
// directly; its write errors are reported at Commit.
//
// A name that stands for an open descriptor of this process (/dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N, a shell's process substitution)
// is written through that descriptor, whatever it holds: a pipe, a file
// opened for appending or at an offset, a file already deleted. Nothing is
// replaced then, and nothing is made whole. Another process's descriptor
// (/proc/PID/fd/N) is opened by that name, as a shell's "> NAME" would.
//
// A new file gets the mode 0666 less the umask; a replaced file keeps its
// mode, and its owner and group as far as the caller may give them (root
// may; others keep the group when they belong to it). Other hard links keep
// the old contents, and extended attributes and ACLs are not copied. A file
// the caller may not write is refused, not replaced; so is a file in a
// directory that takes no new file, which says so.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "grayedge/status.h"

namespace grayedge {

struct RegisteredFile;

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Discards what was not committed.
  ~OutputFile();

  // Prepares to write `path`. Fails with the system's reason (for example
  // "Is a directory", "No such file or directory" for a missing directory).
  Status Open(const char* path);
  // Where the data goes; null before Open succeeds and after Commit.
  std::FILE* stream() const { return stream_; }
  // Flushes and closes, then puts the new file in place. The data is not
  // synced to the disk first: a process that fails or is stopped leaves the
  // old file, and waiting for the disk on every frame would cost more than
  // the conversion itself. On failure
  // the temporary file is removed and the old file stays.
  Status Commit();
  // Closes and removes the temporary file; the old file stays.
  void Discard();
  // Makes room for the first `bytes` of the temporary file before they are
  // written, where the file system can, without changing its size: ext4
  // then skips its bookkeeping of delayed allocation for every page (a 4K
  // frame in about 1.5 ms instead of 2.2). Ignored below 256 KiB, for a
  // file written directly, and where the file system cannot. Room the file
  // did not fill is given back at Commit.
  void Reserve(std::uint64_t bytes);
  // True when the data goes straight to where it ends (a pipe, a device, a
  // descriptor) rather than to a temporary file: a stream of frames then
  // flushes each frame as it is done.
  bool direct() const { return stream_ && temporary_.empty(); }

 private:
  Status OpenDescriptor(int descriptor, const std::string& name);

  std::FILE* stream_ = nullptr;
  std::string target_;     // the file replaced at Commit
  std::string temporary_;  // empty when writing the target directly
  std::uint64_t reserved_ = 0;  // bytes made room for by Reserve
  RegisteredFile* registered_ = nullptr;
};

// Opens `path` as an OutputFile, calls write(stream) and commits when it
// succeeds; otherwise discards and returns its failure. `reserve`: bytes
// the writer is known to write at least (see Reserve).
Status WriteWholeFile(const char* path, const std::function<Status(std::FILE*)>& write,
                      std::uint64_t reserve = 0);

// Reserve's room for the first `bytes` of the file open as `fd`, for
// writers of a temporary file of their own; false where the file system
// gives none (nothing changes then) or below 256 KiB.
bool ReserveRoom(int fd, std::uint64_t bytes);

// Puts a temporary file that holds every byte of a new `target` at its
// name, as Commit does (over a large file by an exchange of names, the new
// file's writeback started and the old file let go of on a thread of
// their own), for writers that fill the temporary file themselves.
// `keep`, a descriptor of the temporary file that holds its lock (or -1),
// is closed by the call, once the file has its name. On failure the
// temporary file stays where it was.
Status PlaceFinishedFile(const std::string& temporary, const std::string& target, int keep);

// Waits until the writeback of every file put in place has started, as
// the process does at exit (for a process that leaves without its exit
// handlers, as a Python runner may).
void WaitForWritebackStarts();

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, the wrong
// way round (standard input write-only, the outputs read-only), so that a
// file opened later never takes a standard stream's number and writing to a
// closed standard output fails instead of landing in that file.
void ReserveStandardStreams();

}  // namespace grayedge
