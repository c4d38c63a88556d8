#include "cli/batch.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <utility>

#include "common/parallel.h"

namespace grayedge::cli {

namespace {

// The file name without its folder and without its last extension:
// "shots/frame001.ppm" gives "frame001"; ".hidden" stays ".hidden".
std::string Stem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

void ReportFailure(Progress& progress, const std::string& input, const Status& status) {
  progress.PrintLine("grayedge: " + input + ": " + status.reason + "\n");
}

}  // namespace

std::string OutputPath(const BatchFrame& frame, const char* extension) {
  return frame.outputStem + extension;
}

std::vector<BatchFrame> PlanBatch(const std::vector<std::string>& inputs,
                                  const std::string& outDir,
                                  std::vector<std::pair<std::string, Status>>& refused) {
  std::vector<BatchFrame> frames;
  std::map<std::string, std::string> claimed;  // stem -> the input that has it
  std::string folder = outDir;
  if (folder.empty() || folder.back() != '/') folder += '/';
  for (const std::string& input : inputs) {
    const std::string stem = folder + Stem(input);
    const auto [entry, fresh] = claimed.emplace(stem, input);
    if (!fresh) {
      refused.emplace_back(input, InvalidArgument("same output name as " + entry->second));
      continue;
    }
    frames.push_back({input, stem});
  }
  return frames;
}

int RunBatch(const std::vector<std::string>& inputs, const BatchSettings& settings,
             const FrameWork& work) {
  struct stat folder {};
  Status folderStatus = OkStatus();
  if (stat(settings.outDir.c_str(), &folder) != 0) {
    folderStatus = SystemError(errno);
  } else if (!S_ISDIR(folder.st_mode)) {
    folderStatus = InvalidArgument("not a folder");
  }
  if (!folderStatus) {
    std::fprintf(stderr, "grayedge: %s: %s\n", settings.outDir.c_str(),
                 folderStatus.reason.c_str());
    return 1;
  }

  std::vector<std::pair<std::string, Status>> refused;
  const std::vector<BatchFrame> frames = PlanBatch(inputs, settings.outDir, refused);
  const bool single = inputs.size() == 1;
  Progress progress = Progress::ForStderr(settings.quiet, single ? "rows" : "frames");
  for (const auto& [input, status] : refused) ReportFailure(progress, input, status);

  std::atomic<bool> failed{!refused.empty()};
  if (!single) progress.SetTotal(static_cast<std::int64_t>(frames.size()));
  WithThreads(settings.threads, [&] {
    ParallelFor(0, static_cast<int>(frames.size()), [&](int index) {
      const BatchFrame& frame = frames[static_cast<std::size_t>(index)];
      const Status status = work(frame, settings.skipExisting, single ? &progress : nullptr);
      if (!status) {
        failed = true;
        ReportFailure(progress, frame.input, status);
      }
      if (!single) progress.Advance();
    });
  });
  progress.Finish();
  return failed ? 1 : 0;
}

}  // namespace grayedge::cli
