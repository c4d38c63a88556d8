#include "cli/batch.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <set>

#include "cli/banded_job.h"
#include "cli/heap_pages.h"
#include "cli/progress.h"
#include "cli/quote.h"
#include "cli/report.h"
#include "common/stale_temporaries.h"
#include "grayedge/parallel.h"

namespace grayedge::cli {

namespace {

// The file name without its folder and its last extension:
// "shots/frame001.ppm" gives "frame001"; ".hidden" stays ".hidden".
std::string Stem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// True when both names lead to one file: writing the output would replace
// the frame it was made from (`--out-dir .` over PGM frames).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The format the frame is written in when it is known before loading.
std::optional<FileFormat> KnownFormat(const ImageWork& work, const CommonOptions& options) {
  if (options.format) return options.format;
  if (work.grayOutput) return FileFormat::kPgm;
  return std::nullopt;  // the input's kind decides
}

// One frame: load, process and write DIR/NAME.EXT whole, unless its output
// exists and --skip-existing leaves it alone (`skipped` then says so).
Status RunFrame(const ImageWork& work, const CommonOptions& options, const BatchFrame& frame,
                const RowProgress& rows, bool& skipped) {
  skipped = false;
  const std::optional<FileFormat> known = KnownFormat(work, options);
  if (known && options.skipExisting && Exists(frame.outputStem + FormatExtension(*known))) {
    skipped = true;
    return OkStatus();
  }
  Status status = BatchFrameWithinBudget(work, options, frame.input);
  if (!status) return status;
  LoadedImage image;
  bool more = false;
  status = LoadInput(frame.input, image, &more, work.load);
  if (!status) return status;
  const FileFormat format = known ? *known : image.colour ? FileFormat::kPpm : FileFormat::kPgm;
  const std::string output = frame.outputStem + FormatExtension(format);
  if (!known && options.skipExisting && Exists(output)) {
    skipped = true;
    return OkStatus();
  }
  if (SameFile(frame.input, output)) {
    return InvalidArgument("its output " + QuoteName(output) +
                           " is this file itself; choose another --out-dir");
  }
  if (more) WarnOfMoreImages(frame.input);
  bool usage = false;
  status = ProcessImage(work, image, frame.input, rows, usage);
  if (status) status = GrayForFormat(work, image, format);
  if (!status) return status;
  status = SaveImage(output, image, format, options.quality);
  if (!status) status.reason = QuoteName(output) + ": " + status.reason;
  return status;
}

// Each thread's first frame maps its heap page by page: a fault for every
// 4 KiB of rows, planes and bands, all threads at once, one frame in eight
// of a 720p batch on 15 cores. Advised once, a thread's heap maps 2 MiB a
// fault for its frames.
void AdviseHugePagesOnce() {
  static thread_local bool advised = false;
  if (advised) return;
  advised = true;
  AdviseHugePagesForThisThread(std::size_t{24} << 20);
}

// Removes what writers of this batch's outputs left when they were killed
// (kill -9, a lost machine): a rerun, with --skip-existing or not, then
// leaves the folder as a whole run would. Another live writer's files stay.
void RemoveStaleOutputs(const std::string& folder, const std::vector<BatchFrame>& frames) {
  std::set<std::string> stems;
  for (const BatchFrame& frame : frames) stems.insert(Stem(frame.outputStem + ".x"));
  RemoveStaleTemporaries(folder, [&stems](const std::string& name) {
    return stems.count(Stem(name)) != 0;
  });
}

}  // namespace

std::string Summary(int written, int skipped, int failed) {
  std::string text = std::to_string(written) + " written";
  if (skipped) text += ", " + std::to_string(skipped) + " skipped";
  if (failed) text += ", " + std::to_string(failed) + " failed";
  return text;
}

// The folder and any of its parents that are missing, as mkdir -p makes
// them (with the permissions that the umask leaves).
Status MakeFolders(const std::string& folder) {
  std::size_t end = 0;
  while (end != std::string::npos) {
    end = folder.find('/', end + 1);
    const std::string prefix = folder.substr(0, end);
    if (prefix.empty() || prefix.back() == '/') continue;  // "//" or a trailing slash
    if (mkdir(prefix.c_str(), 0777) == 0) continue;
    const int error = errno;
    struct stat info;
    if (stat(prefix.c_str(), &info) != 0) return SystemError(error);
    if (!S_ISDIR(info.st_mode)) return SystemError(ENOTDIR);
  }
  return OkStatus();
}


std::vector<BatchFrame> PlanBatch(const std::vector<std::string>& inputs, const std::string& outDir,
                                  std::vector<std::pair<std::string, Status>>& refused) {
  std::vector<BatchFrame> frames;
  std::map<std::string, std::string> claimed;  // DIR/NAME -> the input that has it
  std::string folder = outDir;
  if (folder.back() != '/') folder += '/';
  for (const std::string& input : inputs) {
    const std::string stem = folder + Stem(input);
    const auto [entry, fresh] = claimed.emplace(stem, input);
    if (fresh) {
      frames.push_back({input, stem});
    } else {
      refused.emplace_back(input, InvalidArgument("same output name as " + QuoteName(entry->second)));
    }
  }
  return frames;
}

int RunBatch(const ImageWork& work, const CommonOptions& options) {
  if (options.files.empty()) return UsageError(work.command, "--out-dir: expected FILE...");
  for (const std::string& file : options.files) {
    if (file == "-") {
      return UsageError(work.command,
                        "--out-dir: '-' goes alone (its frames are numbered) or not at all");
    }
  }
  if (Status status = MakeFolders(options.outDir); !status) {
    return Fail(OutputName(options.outDir), status);
  }

  std::vector<std::pair<std::string, Status>> refused;
  const std::vector<BatchFrame> frames = PlanBatch(options.files, options.outDir, refused);
  RemoveStaleOutputs(options.outDir, frames);
  // One frame shows its rows; more show frames.
  const bool single = options.files.size() == 1;
  Progress progress = Progress::ForStderr(options.quiet, single ? "rows" : "frames");
  SetReportWriter([&progress](const std::string& line) { progress.PrintLine(line); });
  for (const auto& [input, status] : refused) ReportFile(InputName(input), status.reason);

  std::atomic<int> written{0}, skipped{0}, failed{static_cast<int>(refused.size())};
  if (!single) progress.SetTotal(static_cast<std::int64_t>(frames.size()));
  RowProgress rows;
  if (single) rows = [&progress](int done, int total) { progress.Update(done, total); };
  WithThreads(options.threads, [&] {
    // The frames in order until the work has what it needs from the first;
    // one that fails here is reported when it runs.
    for (std::size_t i = 0; work.lead && i < frames.size(); ++i) {
      LoadedImage image;
      if (LoadInput(frames[i].input, image, nullptr, work.load) && work.lead(image)) break;
    }
    ParallelFor(0, static_cast<int>(frames.size()), [&](int index) {
      const BatchFrame& frame = frames[static_cast<std::size_t>(index)];
      Status status;
      bool skip = false;
      AdviseHugePagesOnce();
      try {
        status = RunFrame(work, options, frame, rows, skip);
      } catch (const std::bad_alloc&) {
        // One frame too large for memory fails alone; its temporary output
        // went as the stack unwound.
        status = OutOfMemory("the frame");
      }
      if (!status) {
        ++failed;
        ReportFile(InputName(frame.input), status.reason);
      } else {
        ++(skip ? skipped : written);
      }
      if (!single) progress.Advance();
    });
  });
  progress.Finish();
  SetReportWriter(nullptr);
  if (!options.quiet) std::fprintf(stderr, "grayedge: %s\n", Summary(written, skipped, failed).c_str());
  return failed ? kExitFailure : kExitOk;
}

}  // namespace grayedge::cli
