// The I/O floor of the programs, without any of their code.
//
//   io_floor IN OUT
//     The floor of the conversion: read the whole input file, write a third
//     of its bytes to the output file, and nothing else.
//
//   io_floor write DIR [--width W] [--height H] [--runs N]
//     Ways of putting a W x H frame (3840 x 2160 by default, held as rows of
//     their own, as a raster holds them) into a file in DIR, each the best of
//     N (9) after two warm-up calls, with what it leaves (a file to remove,
//     the replaced file) undone outside the timing. Beside them: reading the
//     same bytes back, and what renaming over an existing file and removing
//     a file cost alone. Run it once on the file system of interest and once
//     on /dev/shm to tell the file system's share.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Learns the input's size by seeking to its end, reads it in one call and writes its first third:
// 300 bytes in give 100 out. The result is the exit status, 0 or 1.
int ConversionFloor(const char* inName, const char* outName) {
  std::FILE* in = std::fopen(inName, "rb");
  if (!in) return 1;
  std::fseek(in, 0, SEEK_END);
  const long size = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) return 1;
  std::fclose(in);
  std::FILE* out = std::fopen(outName, "wb");
  if (!out) return 1;
  const size_t third = bytes.size() / 3;
  if (std::fwrite(bytes.data(), 1, third, out) != third) return 1;
  // stdio may still hold bytes here, so a failed write can show up as late as the close.
  return std::fclose(out) == 0 ? 0 : 1;
}

// Set by Check and turned into the exit status at the end of WriteFloor. Check runs on the main
// thread, so a plain bool is enough.
bool failed = false;

// Reports a failure and lets the measurements go on. It prints errno, so call it directly after
// the operation it judges, before anything else can change errno.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "io_floor: %s: %s\n", what, std::strerror(errno));
    failed = true;
  }
}

// Best time in ms of `runs` calls of `timed` after two warm-up calls, each
// call between an untimed `before` and `after`.
double BestMs(int runs, const std::function<void()>& before, const std::function<void()>& timed,
              const std::function<void()>& after) {
  // Larger than any real time, so the first counted run replaces it.
  double best = 1e300;
  // With 9 runs this makes 11 rounds: 0 and 1 warm up, 2 to 10 count.
  for (int i = 0; i < runs + 2; ++i) {
    before();
    const auto start = std::chrono::steady_clock::now();
    timed();
    const auto end = std::chrono::steady_clock::now();
    after();
    if (i >= 2)
      best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

// One picture in two layouts: separately allocated rows for writev and the copying methods, and
// one block for the methods that need contiguous bytes. WriteFloor fills both, and they must stay
// equal for the times to be comparable.
struct Frame {
  std::vector<std::vector<unsigned char>> rows;
  std::vector<unsigned char> whole;  // the same bytes in one block
  std::size_t bytes = 0;
};

// Repeats write until all is taken, because a call may accept fewer bytes than it was given.
// `chunk` caps each call: 10000 bytes in chunks of 4096 go out as 4096, 4096 and 1808. A size of 0
// succeeds without a call.
bool WriteAll(int fd, const unsigned char* data, std::size_t size, std::size_t chunk) {
  while (size) {
    const ssize_t n = write(fd, data, std::min(size, chunk));
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The rows as they are, IOV_MAX of them a call.
bool WriteRows(int fd, const Frame& frame) {
  // The entries point straight at the rows, so nothing is copied in user space. writev only reads
  // through them, which is why the const_cast does no harm.
  std::vector<iovec> io(frame.rows.size());
  for (std::size_t i = 0; i < io.size(); ++i) {
    io[i].iov_base = const_cast<unsigned char*>(frame.rows[i].data());
    io[i].iov_len = frame.rows[i].size();
  }
  for (std::size_t first = 0; first < io.size();) {
    // With Linux's IOV_MAX of 1024, 2160 rows take three calls of 1024, 1024 and 112 rows.
    const int count = static_cast<int>(std::min<std::size_t>(IOV_MAX, io.size() - first));
    // The batch's full length, to compare with what writev reports. Unlike WriteAll, this does not
    // resume after a partial write.
    std::size_t want = 0;
    for (int i = 0; i < count; ++i) want += io[first + i].iov_len;
    if (writev(fd, &io[first], count) != static_cast<ssize_t>(want))
      return false;  // short: give up
    first += static_cast<std::size_t>(count);
  }
  return true;
}

// Rows gathered into blocks of `block` bytes, one write each.
bool WriteBlocks(int fd, const Frame& frame, std::size_t block) {
  std::vector<unsigned char> buffer(block);
  std::size_t used = 0;
  for (const auto& row : frame.rows) {
    // A row is not split between blocks: the buffer goes out when the next row would not fit. Of
    // 3840-byte rows, 273 fit in 1 MiB (1,048,320 bytes).
    if (used + row.size() > block) {
      if (!WriteAll(fd, buffer.data(), used, used)) return false;
      used = 0;
    }
    std::memcpy(buffer.data() + used, row.data(), row.size());
    used += row.size();
  }
  // The last block is usually partly filled. With 2160 rows, seven blocks take 1911 of them and
  // this call writes the other 249.
  return WriteAll(fd, buffer.data(), used, used);
}

// Copies the rows through a shared mapping of the file. `populate` has the kernel set up the pages
// in the mmap call instead of by faults during the copy.
bool ViaMmap(int fd, const Frame& frame, bool populate) {
  // The file must have its full length first: touching a mapped page beyond the end of the file
  // raises SIGBUS.
  if (ftruncate(fd, static_cast<off_t>(frame.bytes)) != 0) return false;
  // A shared writable mapping needs a descriptor open for reading and writing, which is why
  // NewFile uses O_RDWR.
  void* map = mmap(nullptr, frame.bytes, PROT_READ | PROT_WRITE,
                   MAP_SHARED | (populate ? MAP_POPULATE : 0), fd, 0);
  if (map == MAP_FAILED) return false;
  unsigned char* at = static_cast<unsigned char*>(map);
  for (const auto& row : frame.rows) {
    std::memcpy(at, row.data(), row.size());
    at += row.size();
  }
  return munmap(map, frame.bytes) == 0;
}

// Hands the block's pages to a pipe with vmsplice, then moves them from the pipe to the file with
// splice, which needs a pipe on one side.
bool ViaVmsplice(int fd, const Frame& frame) {
  int pipe_[2];
  if (pipe(pipe_) != 0) return false;
  // Asks for a pipe as large as the 1 MiB pieces offered below. The result is not needed, since
  // the loops go by the counts each call returns.
  fcntl(pipe_[1], F_SETPIPE_SZ, 1 << 20);
  const unsigned char* data = frame.whole.data();
  std::size_t left = frame.bytes;
  bool ok = true;
  while (left && ok) {
    iovec io{const_cast<unsigned char*>(data), std::min<std::size_t>(left, 1 << 20)};
    const ssize_t in = vmsplice(pipe_[1], &io, 1, 0);
    if (in <= 0) {
      ok = false;
      break;
    }
    // Empties the pipe of exactly what vmsplice put in before the next round. Nobody else reads
    // this pipe, so bytes left behind could make a later vmsplice block.
    for (ssize_t moved = 0; moved < in && ok;) {
      const ssize_t out =
          splice(pipe_[0], nullptr, fd, nullptr, static_cast<std::size_t>(in - moved), 0);
      // A result of 0 or less ends both loops, and the pipe is still closed below.
      ok = out > 0;
      moved += out;
    }
    data += in;
    left -= static_cast<std::size_t>(in);
  }
  close(pipe_[0]);
  close(pipe_[1]);
  return ok;
}

// An 8 MB file whose pages are in the page cache.
void MakeFile(const std::string& name, const Frame& frame) {
  // O_TRUNC lets this be called again for the same name before each run.
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  Check(fd >= 0 && WriteAll(fd, frame.whole.data(), frame.bytes, frame.bytes), "making a file");
  if (fd >= 0) close(fd);
}

// O_EXCL makes an existing name an error, so each run has to remove the file or rename it away
// before the next. The caller closes the descriptor.
int NewFile(const std::string& name) {
  const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  Check(fd >= 0, name.c_str());
  return fd;
}

// Builds the frame, then times reading, ways of writing a new file, removing and renaming, and
// last whole replacements, printing a line for each. The sections share three file names, so each
// must leave `name` free for the next NewFile.
int WriteFloor(const std::string& dir, int width, int height, int runs) {
  Frame frame;
  frame.rows.assign(static_cast<std::size_t>(height), std::vector<unsigned char>(width));
  for (int y = 0; y < height; ++y) {
    // A varying pattern, of which the cast keeps the low 8 bits: x = 100, y = 10 gives 830, stored
    // as 62.
    for (int x = 0; x < width; ++x) frame.rows[y][x] = static_cast<unsigned char>(x * 7 + y * 13);
  }
  // Joined in row order, so both layouts hold the same bytes: 8,294,400 at the default size.
  for (const auto& row : frame.rows) frame.whole.insert(frame.whole.end(), row.begin(), row.end());
  frame.bytes = frame.whole.size();
  // `name` is the file being made, `target` the one read or replaced, and `other` the one removed
  // or a free name to rename to.
  const std::string name = dir + "/io_floor.new";
  const std::string target = dir + "/io_floor.target";
  const std::string other = dir + "/io_floor.other";
  auto nothing = [] {};
  // Frees the name again, which the next run's O_EXCL needs.
  auto remove = [&] { unlink(name.c_str()); };

  std::printf("%d x %d, %zu bytes, in %s; best of %d, ms\n", width, height, frame.bytes,
              dir.c_str(), runs);
  auto row = [](const char* what, double ms) { std::printf("  %-58s %7.3f\n", what, ms); };

  // Reading, for the ratio: into a buffer already touched, and into a new one.
  MakeFile(target, frame);
  {
    // The constructor zeroes the vector, so its pages are already present before the first read.
    std::vector<unsigned char> into(frame.bytes);
    row("read into a touched buffer",
        BestMs(
            runs, nothing,
            [&] {
              // A fresh descriptor starts at offset 0, so each run reads the whole file. The open
              // and the close are part of the time.
              const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
              Check(read(fd, into.data(), frame.bytes) == static_cast<ssize_t>(frame.bytes),
                    "read");
              close(fd);
            },
            nothing));
    row("read into a new buffer (malloc, page faults)",
        BestMs(
            runs, nothing,
            [&] {
              const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
              // Allocating and freeing inside the timed part is the point of this line, in
              // contrast to the one before.
              unsigned char* fresh = static_cast<unsigned char*>(std::malloc(frame.bytes));
              Check(read(fd, fresh, frame.bytes) == static_cast<ssize_t>(frame.bytes), "read");
              std::free(fresh);
              close(fd);
            },
            nothing));
    row("memcpy of the rows into a touched buffer", BestMs(
                                                        runs, nothing,
                                                        [&] {
                                                          // No system call here: this is the bare cost of the
                                                          // copy that the block and mmap methods also make.
                                                          unsigned char* at = into.data();
                                                          for (const auto& r : frame.rows) {
                                                            std::memcpy(at, r.data(), r.size());
                                                            at += r.size();
                                                          }
                                                        },
                                                        nothing));
  }

  // A new file: create, write, close (the removal untimed).
  auto newFile = [&](const char* what, const std::function<bool(int)>& body) {
    row(what, BestMs(
                  runs, nothing,
                  [&] {
                    // Creation, body and close are timed together, and the descriptor is closed
                    // even when the body fails.
                    const int fd = NewFile(name);
                    Check(body(fd), what);
                    close(fd);
                  },
                  remove));
  };
  newFile("new file: one write of the whole frame",
          [&](int fd) { return WriteAll(fd, frame.whole.data(), frame.bytes, frame.bytes); });
  // At the default size this makes 2025 calls, against 127 for 64 KiB and 8 for 1 MiB, if no write
  // is short.
  newFile("new file: writes of 4 KiB",
          [&](int fd) { return WriteAll(fd, frame.whole.data(), frame.bytes, 4096); });
  newFile("new file: writes of 64 KiB",
          [&](int fd) { return WriteAll(fd, frame.whole.data(), frame.bytes, 64 << 10); });
  newFile("new file: writes of 1 MiB",
          [&](int fd) { return WriteAll(fd, frame.whole.data(), frame.bytes, 1 << 20); });
  newFile("new file: rows copied into 1 MiB blocks, one write each",
          [&](int fd) { return WriteBlocks(fd, frame, 1 << 20); });
  newFile("new file: writev of the rows (IOV_MAX a call)",
          [&](int fd) { return WriteRows(fd, frame); });
  // Mode 0 allocates the space and also sets the file's size, so writev then fills a file of its
  // final length.
  newFile("new file: fallocate, then writev of the rows", [&](int fd) {
    return fallocate(fd, 0, 0, static_cast<off_t>(frame.bytes)) == 0 && WriteRows(fd, frame);
  });
  // Here the space is reserved but the size stays 0, so writev still has to grow the file.
  newFile("new file: fallocate (FALLOC_FL_KEEP_SIZE), then writev", [&](int fd) {
    return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(frame.bytes)) == 0 &&
           WriteRows(fd, frame);
  });
  // A length of 0 means up to the end of the file. The WRITE flag starts the writeback without
  // waiting for it to complete.
  newFile("new file: writev, then sync_file_range(WRITE)", [&](int fd) {
    return WriteRows(fd, frame) && sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
  });
  newFile("new file: fallocate, writev, start the writeback", [&](int fd) {
    return fallocate(fd, 0, 0, static_cast<off_t>(frame.bytes)) == 0 && WriteRows(fd, frame) &&
           sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
  });
  // Sets the length without allocating space. The file offset stays at 0, so writev starts at the
  // beginning.
  newFile("new file: ftruncate, then writev of the rows", [&](int fd) {
    return ftruncate(fd, static_cast<off_t>(frame.bytes)) == 0 && WriteRows(fd, frame);
  });
  newFile("new file: mmap, copy the rows, munmap",
          [&](int fd) { return ViaMmap(fd, frame, false); });
  newFile("new file: mmap with MAP_POPULATE, copy, munmap",
          [&](int fd) { return ViaMmap(fd, frame, true); });
  newFile("new file: vmsplice + splice through a 1 MiB pipe",
          [&](int fd) { return ViaVmsplice(fd, frame); });
  {
    // Filled once, outside the timing, and used as the source of every run below.
    const int memfd = memfd_create("io_floor", MFD_CLOEXEC);
    Check(memfd >= 0 && WriteAll(memfd, frame.whole.data(), frame.bytes, frame.bytes), "memfd");
    newFile("new file: sendfile from a memfd that holds the bytes", [&](int fd) {
      // WriteAll left the memfd's own position at its end. With an explicit offset sendfile
      // ignores that position and advances this variable, so each run starts from byte 0.
      off_t offset = 0;
      std::size_t left = frame.bytes;
      while (left) {
        const ssize_t n = sendfile(fd, memfd, &offset, left);
        if (n <= 0) return false;
        left -= static_cast<std::size_t>(n);
      }
      return true;
    });
    close(memfd);
  }
  row("new file: O_TMPFILE, writev of the rows, linkat",
      BestMs(
          runs, nothing,
          [&] {
            // Creates a file without a name in the directory. It gets its name from linkat after
            // the rows are written.
            const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
            Check(fd >= 0 && WriteRows(fd, frame), "O_TMPFILE");
            // The entry in /proc is a symbolic link to the open file, so linkat needs
            // AT_SYMLINK_FOLLOW to link the file itself.
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            Check(linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0,
                  "linkat");
            close(fd);
          },
          remove));
  // The same pages again: a file kept from the last run, overwritten in place.
  MakeFile(name, frame);
  row("kept file: pwritev of the rows over its cached pages",
      BestMs(
          runs, nothing,
          [&] {
            // Opened without O_TRUNC, so the file keeps its pages and its length, and the rows
            // overwrite them from offset 0.
            const int fd = open(name.c_str(), O_WRONLY | O_CLOEXEC);
            Check(fd >= 0 && WriteRows(fd, frame), "kept file");
            close(fd);
          },
          nothing));
  // The kept file has to go, or the next NewFile of this name would fail.
  unlink(name.c_str());

  // Taking away a file of the frame's size, and renaming over one.
  row("unlink of a cached file of the frame's size",
      BestMs(
          runs, [&] { MakeFile(other, frame); },
          [&] { Check(unlink(other.c_str()) == 0, "unlink"); }, nothing));
  // The lambda, called on the spot, gives `fd` a place that outlives the single rounds: the
  // untimed step opens it and the timed step closes it. As the name is already gone, that close is
  // what lets the file be freed.
  row("close of the last descriptor of such an unlinked file", [&] {
    int fd = -1;
    return BestMs(
        runs,
        [&] {
          MakeFile(other, frame);
          fd = open(other.c_str(), O_RDONLY | O_CLOEXEC);
          unlink(other.c_str());
        },
        [&] { close(fd); }, nothing);
  }());
  // The renamed file is created and closed without a write, so what is timed is the change of
  // names and not any data.
  row("rename of a 1-byte file over a new name",
      BestMs(
          runs, [&] { close(NewFile(name)); },
          [&] { Check(rename(name.c_str(), other.c_str()) == 0, "rename"); },
          [&] { unlink(other.c_str()); }));
  // A rename uses up `name` and replaces `target`, so both are made anew before each run.
  auto makeBoth = [&] {
    MakeFile(target, frame);
    close(NewFile(name));
  };
  // Nothing holds the old target open here, so letting go of it is part of the rename's time.
  row("rename of a 1-byte file over a cached frame-sized file",
      BestMs(
          runs, makeBoth, [&] { Check(rename(name.c_str(), target.c_str()) == 0, "rename"); },
          nothing));
  {
    int held = -1;
    row("  same, the old file held open, closed on a thread",
        BestMs(
            runs, makeBoth,
            [&] {
              // The open descriptor keeps the old file alive through the rename, which moves the
              // freeing to the close on the other thread. Opening it and starting the thread are
              // timed.
              held = open(target.c_str(), O_RDONLY | O_CLOEXEC);
              Check(rename(name.c_str(), target.c_str()) == 0, "rename");
              // The thread gets its own copy of the descriptor, since the next run assigns `held`
              // again. The untimed sleep afterwards gives the thread time to finish.
              std::thread([fd = held] { close(fd); }).detach();
            },
            [] { usleep(20000); }));
  }
  auto makeTarget = [&] { MakeFile(target, frame); };
  // Leaves a complete file under `name`, which the timed step or the cleanup after it must take
  // away.
  auto writeNew = [&] {
    const int fd = NewFile(name);
    Check(WriteRows(fd, frame), "write");
    close(fd);
  };
  row("rename of a new frame file over a new name",
      BestMs(
          runs, writeNew, [&] { Check(rename(name.c_str(), other.c_str()) == 0, "rename"); },
          [&] { unlink(other.c_str()); }));
  auto targetAndNew = [&] {
    makeTarget();
    writeNew();
  };
  row("rename of a new frame file over a cached one (old held)",
      BestMs(
          runs, targetAndNew,
          [&] {
            const int held = open(target.c_str(), O_RDONLY | O_CLOEXEC);
            Check(rename(name.c_str(), target.c_str()) == 0, "rename");
            std::thread([held] { close(held); }).detach();
          },
          [] { usleep(20000); }));
  row("RENAME_EXCHANGE of a new frame file with a cached one",
      BestMs(
          runs, targetAndNew,
          [&] {
            // Both names stay in existence: the old file ends up under `name`, and `remove`
            // deletes it outside the timing.
            Check(renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0,
                  "exchange");
          },
          remove));

  // Whole replacements as a writer does them: a new file beside the target,
  // written, closed and renamed over it.
  auto replace = [&](const char* what, const std::function<void()>& body) {
    // Each run starts with a cached old target. The pause afterwards gives detached threads time
    // to finish before the next run.
    row(what, BestMs(runs, makeTarget, body, [] { usleep(20000); }));
  };
  // The old file held open across the new one's taking its name (renamed
  // over it, or the names exchanged and the old one removed); returns it.
  const auto putInPlace = [&](bool exchange) {
    // Has to come before the names change, because afterwards `target` leads to the new file.
    const int held = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (exchange) {
      Check(renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0,
            "exchange");
      // After the exchange this name belongs to the old file. The unlink takes its name away, but
      // the held descriptor keeps its data until the caller closes it.
      unlink(name.c_str());
    } else {
      Check(rename(name.c_str(), target.c_str()) == 0, "rename");
    }
    return held;
  };
  // A new file written by `write`, put in place, the old one let go of on
  // another thread.
  const auto replaceWith = [&](const char* what, bool (*write)(int, const Frame&),
                               bool exchange) {
    // The new file is closed before it takes the target's name, and only the old file's descriptor
    // goes to the thread.
    replace(what, [&, write, exchange] {
      const int fd = NewFile(name);
      Check(write(fd, frame), "write");
      close(fd);
      const int held = putInPlace(exchange);
      std::thread([held] { close(held); }).detach();
    });
  };
  // Wraps WriteBlocks with a fixed block size to give it WriteRows' signature. Without captures,
  // the lambda converts to the function pointer that replaceWith takes.
  replaceWith("replace: blocks of 1 MiB, rename, old held (as before)",
              [](int fd, const Frame& f) { return WriteBlocks(fd, f, 1 << 20); }, false);
  replaceWith("replace: writev of the rows, rename, old held", WriteRows, false);
  replaceWith("replace: writev, RENAME_EXCHANGE, unlink, old held", WriteRows, true);
  replace("  same, its writeback started on that thread (as now)", [&] {
    // Unlike in replaceWith, this descriptor stays open past the exchange, because the thread
    // starts the writeback through it.
    const int fd = NewFile(name);
    Check(WriteRows(fd, frame), "write");
    const int held = putInPlace(true);
    // The thread takes over both descriptors by value and closes them, as the body has returned by
    // then or soon will.
    std::thread([fd, held] {
      sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      close(fd);
      close(held);
    }).detach();
  });
  // The last replacement leaves its file under `target`. The other two names are removed in case a
  // failed step left them behind.
  unlink(target.c_str());
  unlink(other.c_str());
  unlink(name.c_str());
  return failed ? 1 : 0;
}

}  // namespace

// The word "write" with a directory selects the frame measurements, so it is tested before the
// plain form with two file names.
int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "write") == 0) {
    int width = 3840, height = 2160, runs = 9;
    for (int i = 3; i + 1 < argc; i += 2) {
      // atoi gives 0 for text that is not a number, which the range check after the loop rejects.
      const int value = std::atoi(argv[i + 1]);
      if (std::strcmp(argv[i], "--width") == 0)
        width = value;
      else if (std::strcmp(argv[i], "--height") == 0)
        height = value;
      else if (std::strcmp(argv[i], "--runs") == 0)
        runs = value;
      else
        return 2;
    }
    if (width <= 0 || height <= 0 || runs <= 0) return 2;
    return WriteFloor(argv[2], width, height, runs);
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: io_floor IN OUT\n"
                 "       io_floor write DIR [--width W] [--height H] [--runs N]\n");
    return 2;
  }
  return ConversionFloor(argv[1], argv[2]);
}
